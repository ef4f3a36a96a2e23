/*
 * Directs the sync service: client calls, pushes, local notices and account changes come in, and
 * the engines they concern are asked to sync. A push or notice is matched to a container by its
 * topic; a fetch of that container's database changes then tells which zones changed, and so which
 * engines start. Setting saves pass through one serial queue to the settings coordinator, and a
 * successful save tells the other local clients. Push and account handlers hop to the main queue,
 * holding the controller weakly, before they touch the shared state. A controller is ready for use
 * only after finishMaking has returned true.
 */
#include "LumoraBookmarksSync/SyncController/LumoraSyncController.h"

#include <cerrno>
#include <cstdio>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "LumoraBookmarksSync/BookmarkStore/CloudBookmarkStore.h"
#include "LumoraBookmarksSync/CloudExtensions/CloudExtensionSyncCoordinator.h"
#include "LumoraBookmarksSync/CloudTabs/CloudTabRemoteStore.h"
#include "LumoraBookmarksSync/CloudTabs/CloudTabSyncArbiter.h"
#include "LumoraBookmarksSync/CloudTabs/SkyledgerZoneRemoteStore.h"
#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "LumoraBookmarksSync/Support/RecordGenerations.h"
#include "LumoraBookmarksSync/Support/RunningVersions.h"
#include "LumoraBookmarksSync/Support/SyncAgentNotifications.h"
#include "LumoraBookmarksSync/CloudExtensions/CloudExtensionRecords.h"
#include "LumoraBookmarksSync/Support/SyncLogs.h"
#include "LumoraBookmarksSync/SyncController/IPCActivityCheckIn.h"
#include "LumoraBookmarksSync/SyncController/KRTSkyledgerContainerMorwenObserver.h"
#include "LumoraBookmarksSync/Service/LumoraSyncControllerConnections.h"
#include "Outside/Folioset/TabCollection/QNTabGroupSyncAgentProtocol.h"
#include "Outside/Marrowin/Support/SkyledgerErrorUserInfo.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupLogs.h"
#include "LumoraBookmarksSync/VimbleExtensions/CloudVimbleExtensionSyncCoordinator.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/DataEncoding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/POSIXError.h"
#include "Outside/Base/UUID.h"
#include "Outside/IPC/Transaction.h"
#include "Outside/Log/Log.h"
#include "Outside/Velloway/SyncSupport/KRTOperationGroupFactory.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Marrowin/Support/KRTCloudBookmarksError.h"
#include "Outside/Marrowin/Support/KRTDiagnosticStateCollector.h"
#include "Outside/Marrowin/SyncAgent/KRTLumoraBookmarksSyncAgentProtocol.h"
#include "Outside/Marrowin/SyncAgent/KRTLumoraLaunchAgentProtocol.h"
#include "Outside/Nimbra/Client/QSDatabase.h"
#include "Outside/Nimbra/Client/QSFetchDatabaseChangesOperation.h"
#include "Outside/Nimbra/QSError.h"
#include "Outside/Nimbra/QSRecordArchive.h"
#include "Outside/Velloway/Profiles/KRTProfileServices.h"
#include "Outside/Velloway/StartPageBackgrounds/KRTStartPageBackgroundFiles.h"
#include "Outside/Velloway/SyncSupport/KRTCloudSettingKeys.h"
#include "Outside/Marrowin/SyncAgent/KRTLocalMigrationState.h"
#include "Outside/Velloway/SyncSupport/KRTSkyledgerOperationRetryManager.h"

using outside::Value;
using outside::log::Hashed;
using outside::log::Priv;
using outside::log::Pub;

namespace {

// The controller's queues are named after its class (the service's own subclass, or this
// class) and its address.
std::string addressText(const void* controller) {
    // On a 64-bit system "0x", up to 16 digits and the terminator need 19 bytes; snprintf would
    // cut a longer text short instead of writing past the buffer.
    char address[32];
    std::snprintf(address, sizeof address, "%p", controller);
    return address;
}

std::string operationQueueName(const std::string& className, const void* controller) {
    return "com.zantic.Lumora.CloudBookmarks.LumoraBookmarksSyncAgent." + className + "." + addressText(controller) + ".operationQueue";
}

std::string operationDispatchQueueName(const std::string& className, const void* controller) {
    return "com.zantic.Lumora.CloudBookmarks.LumoraBookmarksSyncAgent.LumoraSyncController." + className + "." + addressText(controller) +
           "._operationDispatchQueue";
}


// A settings fetch or sync ended: `failed` (result, error, group) when it gave an error, else
// `finished` (result, group).
void logSettingsResult(std::string_view failed, std::string_view finished, CloudSettingSyncResult result, const CloudSettingStore::Err& error,
                       const QSOperationGroup& group) {
    // The error alone chooses the line: any result that comes without one is logged as finished,
    // whatever the result says.
    if (error) {
        KRTOSLogCloudSettings().error(failed, {Pub(descriptionForCloudSettingSyncResult(result)), Pub(lumora_errors::privacyPreservingDescription(*error)),
                                       Pub(lumora_logDescription(group))});
    } else {
        KRTOSLogCloudSettings().notice(finished, {Pub(descriptionForCloudSettingSyncResult(result)), Pub(lumora_logDescription(group))});
    }
}

// The device class written into per-site setting records.
constexpr const char* kDeviceClass = "Halvo";
// An emptied per-site record (the setting back at its default) is deleted this many seconds after its save.
constexpr std::int64_t kEmptiedPerSiteRecordLifetime = 2592000;

// Null both for an absent key and for a value that is not a string, so callers treat a wrongly
// typed entry as missing. The pointer leads into the dictionary and must not outlive it.
const std::string* stringIn(const Value::Dictionary& d, const char* key) {
    auto it = d.find(key);
    return it == d.end() ? nullptr : it->second.asString();
}

// Null only for an absent key; whether the value has a usable type is left to the caller, unlike
// in stringIn.
const Value* valueIn(const Value::Dictionary& d, const char* key) {
    auto it = d.find(key);
    return it == d.end() ? nullptr : &it->second;
}

// The per-site value as a record value: a dictionary is stored encoded, other values as they are.
std::optional<QSRecordValue> perSiteRecordValue(const Value& value) {
    // A dictionary that fails to encode gives nullopt. setEncrypted then leaves the record without
    // the key, so no half-written value is stored under it.
    if (value.asDictionary()) {
        auto bytes = outside::cbor::encode(value);
        if (!bytes.ok()) {
            KRTOSLogCloudSettings().error("Failed to archive per-site setting value: {}", {Pub(bytes.error().localizedDescription())});
            return std::nullopt;
        }
        return QSRecordValue(std::move(*bytes));
    }
    return KRTBrowserDefaultsSettingsSyncEngine::recordValueFromValue(value);
}

// An absent value erases the key instead of leaving it alone. This matters for a record built on
// an earlier one, where a field missing from the new setting would otherwise keep its old content.
void setEncrypted(QSRecord& record, const char* key, std::optional<QSRecordValue> value) {
    if (value) {
        record.encryptedValues().insert_or_assign(key, std::move(*value));
    } else {
        record.encryptedValues().erase(key);
    }
}

// The largest start page background image uploaded.
constexpr std::size_t kMaxBackgroundImageBytes = 64 * 1024 * 1024;

// `path` opened for reading, refusing a link as its last part and anything but a regular file.
std::shared_ptr<const outside::OwnedFd> openBackgroundImageFile(const std::filesystem::path& path) {
    // O_NOFOLLOW refuses a link only as the last part of the path; links among the folders above
    // it are still followed. O_CLOEXEC keeps the descriptor out of programs this process may
    // start.
    auto fd = std::make_shared<outside::OwnedFd>(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    // The file type is read from the open descriptor, not from the path, so the file tested is the
    // one whose bytes are read later even if another takes its name in between.
    if (!fd->valid() || ::fstat(fd->get(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
    return fd;
}

// The whole content of the open file `fd`, from its start; EFBIG past `maxBytes`.
outside::Result<outside::Data> readOpenFile(const outside::OwnedFd& fd, std::size_t maxBytes) {
    // Each read names its own offset, the number of bytes gathered so far, so the descriptor's
    // file position is neither used nor moved. After one full chunk of 65536 bytes the next read
    // starts at offset 65536.
    outside::Data bytes;
    std::uint8_t buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::pread(fd.get(), buffer, sizeof buffer, static_cast<off_t>(bytes.size()));
        if (n < 0) {
            // A signal interrupted the read before any byte came; since nothing was appended, the
            // next round asks for the same offset again.
            if (errno == EINTR) continue;
            return outside::posixError(errno, "pread");
        }
        // Zero bytes mean the end of the file, and this is the only successful way out. A short
        // read is not taken for the end: the loop simply goes on from where it stopped.
        if (n == 0) return bytes;
        // Tested before the chunk is appended, so the result never grows past the limit. With a
        // limit of 64 MiB, a file of exactly that size passes: 1024 full chunks reach the limit
        // and the next read returns zero. One byte more ends in EFBIG.
        if (bytes.size() + static_cast<std::size_t>(n) > maxBytes) return outside::posixError(EFBIG, "pread");
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
}

}  // namespace

// The switch has no default label, so a compiler that warns about unhandled enumerators can point
// here when a trigger is added. The text after the switch serves numbers that match no enumerator,
// which can occur because triggers also travel as plain integers and are cast back.
const char* descriptionForLumoraSyncTrigger(LumoraSyncTrigger trigger) {
    switch (trigger) {
        case LumoraSyncTrigger::UserDidUpdateDatabase: return "User Did Update Database";
        case LumoraSyncTrigger::ReceivedPushNotification: return "Received Push Notification";
        case LumoraSyncTrigger::LocalClientFinishedSyncing: return "Local Client Finished Syncing";
        case LumoraSyncTrigger::AccountAdded: return "Account Added";
        case LumoraSyncTrigger::AccountModified: return "Account Modified";
        case LumoraSyncTrigger::PCSIdentitiesChanged: return "PCS Identities Changed";
        case LumoraSyncTrigger::UpdateMigration: return "Update Migration";
    }
    return "Unknown";
}

void LumoraSyncController::postNotification(const std::string& name) { postSyncAgentNotification(name, {}); }

void LumoraSyncController::postSyncAgentNotification(const std::string& name, Value::Dictionary details) {
    // A poster in the configuration replaces the shared one entirely: one of the two runs, never
    // both.
    if (configuration_.postSyncAgentNotification) return configuration_.postSyncAgentNotification(name, details);
    lumora_postSyncAgentNotification(name, std::move(details));
}

std::string LumoraSyncController::runningLumoraVersion() { return lumora_runningVersions().browserVersion; }

std::string LumoraSyncController::runningOSVersion() { return lumora_runningVersions().operatingSystemVersion; }

outside::ipc::ActivityScheduler& LumoraSyncController::activityScheduler() {
    return configuration_.scheduler ? *configuration_.scheduler : outside::ipc::ActivityScheduler::shared();
}

outside::dispatch::QueuePtr LumoraSyncController::activityCheckInQueue() { return lumora_activityCheckInQueue(); }

std::shared_ptr<LumoraSyncController> LumoraSyncController::make(Configuration configuration) {
    // The shared pointer has to exist before finishMaking runs, since that step hands weak
    // references to the controller to delegates, observers and handlers.
    auto controller = std::shared_ptr<LumoraSyncController>(new LumoraSyncController(std::move(configuration)));
    return finishMaking(controller) ? controller : nullptr;
}

// The second half of construction, kept out of the constructor because it needs a shared pointer
// that already owns the controller. Subclass factories call it too. The test for the three
// settings parts comes before anything is connected, so a false result leaves no delegate,
// observer or launch agent connection behind, and the caller must drop the controller.
bool LumoraSyncController::finishMaking(const std::shared_ptr<LumoraSyncController>& controller) {
    const auto& configuration = controller->configuration_;
    // Mended fault: a controller is not made without its settings store, coordinator and
    // engine. Made with a null one and asked to do nothing with it, as a null engine would be
    // quietly ignored where messages to nothing do nothing, it would here dereference null (and
    // crash the service) at the first settings push, account change or settings request, which
    // reach them unguarded. The program always has all three; only a test configuration can
    // leave one out.
    if (!configuration.settingsStore || !configuration.settingsSyncCoordinator || !configuration.settingsSyncEngine) return false;
    configuration.settingsSyncCoordinator->setDelegate(controller);
    // invoke looks up client calls in these two tables. Until they are set it finds no handler and
    // leaves a call unanswered, so they have to be in place before a connection is accepted.
    controller->connectionMethods_ = LumoraSyncControllerConnections::controllerMethods(controller);
    controller->tabGroupSyncManagerMethods_ = LumoraSyncControllerConnections::tabGroupSyncManagerMethods(controller);
    // Detected bookmark sync problems are collected from now on, and the periodic hierarchy
    // check starts when its debug switch is on.
    controller->startObservingDetectedBugs();
    controller->scheduleHierarchyCheckTimer();
    // The extension state engine lives in the settings container and is kept for the
    // controller's whole life; its local cache is the service's own file.
    controller->extensionStore_ = CloudExtensionStore::initWithContainer(configuration.settingsStore->container());
    controller->extensionsSyncCoordinator_ = CloudExtensionSyncCoordinator::initWithAccountStore(configuration.accountStore, controller->extensionStore_, nullptr);
    // The generated extension engine, also in the settings container, on the user's
    // generated-extension database.
    auto vimbleDatabase = configuration.vimbleExtensionsDatabaseController ? configuration.vimbleExtensionsDatabaseController
                                                                           : KRTVimbleExtensionsDatabaseController::shared();
    // The database check reads this store's zone ID to recognise a changed zone as the one of
    // generated extensions; without the store such a zone would be logged as not handled.
    controller->vimbleExtensionStore_ = CloudVimbleExtensionStore::initWithContainer(configuration.settingsStore->container());
    controller->vimbleExtensionSyncCoordinator_ =
        CloudVimbleExtensionSyncCoordinator::initWithAccountStore(configuration.accountStore, controller->vimbleExtensionStore_, vimbleDatabase);
    // The cloud tab engine: in the bookmarks container, or in the end-to-end one while the
    // account's security state allows it (the arbiter watches that state with an observer of its
    // own; the controller's observer serves the controller's account state). The controller is
    // its delegate.
    if (configuration.cloudTabsMorwenContainer) {
        // Only a service with this container has an account state to watch. Without it the
        // observer stays null, which is why determineAccountState is called from this branch and
        // from the observer's own reports.
        controller->cloudTabsContainerMorwenObserver_ = std::make_shared<KRTSkyledgerContainerMorwenObserver>(
            configuration.cloudTabsMorwenContainer->containerIdentifier(), std::make_shared<ZanticAccountInformationProvider>());
        controller->cloudTabsContainerMorwenObserver_->addAccountStateObserver(
            [weak = std::weak_ptr<LumoraSyncController>(controller)](std::int64_t state, std::int64_t termsState) {
                // The hop brings the report to the main queue, where the two stored states are
                // also written, so comparing a report with them needs no lock.
                outside::dispatch::Queue::main()->async([weak, state, termsState] {
                    if (auto self = weak.lock()) self->accountStateDidChange(state, termsState);
                });
            });
        // Asks for the starting values. Later reports are compared with what this answer stores,
        // and a report that comes before the answer is compared with the initial values.
        controller->determineAccountState();
    }
    auto arbiter = CloudTabSyncArbiter::initWithAccountStore(configuration.accountStore);
    arbiter->setDelegate(controller);
    controller->tabSyncArbiter_ = arbiter;
    // Read when a diagnostics report is collected (on the main queue): the bookmark engine's
    // local migration state, by its name, when the service runs that engine.
    controller->stateCollector_ = KRTDiagnosticStateCollector::registeredStateCollectorWithLogLabel(
        "Bookmarks Sync Agent State", [weak = std::weak_ptr<LumoraSyncController>(controller)]() -> Value::Dictionary {
            auto self = weak.lock();
            // The engine has to be asked for first: localMigrationState goes straight through the
            // engine pointer, which is null in a service that runs none. An empty dictionary then
            // stands for no state to report.
            if (!self || !self->runsBookmarkEngine()) return {};
            return {{"localMigrationState", Value(stringFromLocalMigrationState(self->localMigrationState()))}};
        });
    // An empty service name means that there is no launch agent. The connection stays null,
    // launchAgentProxy returns an empty proxy, and telling other clients becomes a step that does
    // nothing.
    if (!configuration.launchAgentServiceName.empty()) {
        auto connection = outside::ipc::Connection::makeForService(configuration.launchAgentServiceName);
        connection->setRemoteObjectInterface(KRTLumoraLaunchAgentProtocol::interface());
        // Invalidated, the connection is never made again: later registrations and notices to
        // other clients quietly do nothing.
        connection->setInvalidationHandler([weak = std::weak_ptr<LumoraSyncController>(controller)] {
            if (auto self = weak.lock()) {
                // The lock is shared with lumoraLaunchAgentConnection, which may be copying the
                // pointer on another thread while this handler clears it.
                std::lock_guard lock(self->launchAgentMutex_);
                self->lumoraLaunchAgentConnection_.reset();
            }
        });
        connection->resume();
        std::lock_guard lock(controller->launchAgentMutex_);
        controller->lumoraLaunchAgentConnection_ = std::move(connection);
    }
    return true;
}

// Returns a copy made under the lock. The caller's copy keeps the connection object alive even
// when the invalidation handler clears the member a moment later.
std::shared_ptr<outside::ipc::Connection> LumoraSyncController::lumoraLaunchAgentConnection() const {
    std::lock_guard lock(launchAgentMutex_);
    return lumoraLaunchAgentConnection_;
}

// An empty proxy tests false, and that is how callers notice a connection that was never made or
// has been invalidated. Errors met later, while a call is under way, are only logged.
outside::ipc::RemoteProxy LumoraSyncController::launchAgentProxy() const {
    auto connection = lumoraLaunchAgentConnection();
    if (!connection) return {};
    return connection->remoteObjectProxyWithErrorHandler([](const outside::Error& error) {
        lumora_cloudBookmarksLog().error("Failed to get remote object proxy for LumoraLaunchAgent with error {}", {Pub(error.debugDescription())});
    });
}

void LumoraSyncController::syncOtherClientsWithPushTopic(const std::string& topic) const {
    if (auto proxy = launchAgentProxy()) proxy.call(KRTLumoraLaunchAgentProtocol::syncOtherClientsWithPushTopic, {outside::Value(topic)});
}

// Wraps a save's success handler so that the client's own handler runs first and the other local
// clients are told after it. A null handler is allowed and leaves just the notice. The controller
// is held weakly: when a save outlives it, the client still hears of the success but no notice
// goes out.
std::function<void()> LumoraSyncController::tellingOtherClients(std::function<void()> successCompletionHandler) const {
    return [weak = weak_from_this(), successCompletionHandler = std::move(successCompletionHandler)] {
        if (successCompletionHandler) successCompletionHandler();
        auto self = weak.lock();
        if (self) self->syncOtherClientsWithPushTopic(pushTopicForContainer(*self->configuration_.settingsStore->container()));
    };
}

// The account store is asked only while the check flag is set; the answer is then kept and
// returned until setNeedsDataclassEnabledCheck has it asked again. Code that reacts to an account
// change must therefore set the flag before it calls this, or it gets the earlier account's
// answer.
bool LumoraSyncController::isSyncEnabled() {
    if (needsDataclassEnabledCheck_) {
        // Without an account store there is no primary account to ask, and so no sync.
        auto account = configuration_.accountStore ? configuration_.accountStore->lumora_primaryZanticAccount() : std::nullopt;
        cachedDataclassEnabled_ = account && account->isBookmarksDataclassEnabled;
        needsDataclassEnabledCheck_ = false;
    }
    return cachedDataclassEnabled_;
}

// Judges the connection whose call is being handled right now. Outside such a call there is no
// current connection, and the answer is false, so a method must ask this before it hands its work
// to another queue.
bool LumoraSyncController::_hasEntitlementForSensitiveOperation() const {
    auto connection = outside::ipc::Connection::current();
    if (connection && LumoraSyncControllerConnections::hasEntitlement(*connection)) {
        return true;
    }
    // Process 0 in this line means that there was no current connection at all, not that a process
    // with that number called.
    lumora_cloudBookmarksLog().error("Connection to bookmarks sync agent by {} was denied: Missing entitlement",
                                     {Pub(static_cast<std::int64_t>(connection ? connection->processIdentifier() : 0))});
    return false;
}

std::shared_ptr<CloudVimbleExtensionSyncCoordinating> LumoraSyncController::vimbleExtensionSyncEngine() { return vimbleExtensionSyncCoordinator_; }

std::shared_ptr<outside::Defaults> LumoraSyncController::standardDefaults() { return outside::Defaults::standard(); }

outside::Result<outside::ipc::Listener::Ptr> LumoraSyncController::startListening() {
    auto listener = outside::ipc::Listener::makeForService(KRTLumoraBookmarksSyncAgentProtocol::serviceName);
    if (!listener.ok()) return listener.error();
    // Kept as a bare address, only for shouldAcceptNewConnection to compare with; the caller gets
    // the owning pointer and has to hold on to it. It is set before the listener is resumed,
    // because a connection arriving earlier would be refused as coming from an unknown listener.
    ipcListener_ = listener->get();
    (*listener)->setDelegate(weak_from_this());
    (*listener)->resume();
    return *listener;
}

// The entitlement is tested once per connection, at this point, before any object is exported on
// it. A connection from a listener other than the one startListening made is turned down without a
// log line.
bool LumoraSyncController::shouldAcceptNewConnection(outside::ipc::Listener& listener, const outside::ipc::Connection::Ptr& connection) {
    if (&listener != ipcListener_.load()) return false;
    if (!LumoraSyncControllerConnections::hasEntitlement(*connection)) {
        lumora_cloudBookmarksLog().error("Rejecting IPC connection from process {}: Missing entitlement",
                                         {Pub(static_cast<std::int64_t>(connection->processIdentifier()))});
        return false;
    }
    _setUpSyncAgentInterfaceOnConnection(connection);
    return true;
}

void LumoraSyncController::_setUpSyncAgentInterfaceOnConnection(const outside::ipc::Connection::Ptr& connection) {
    // Works on a copy of the shared interface description: the tab group methods are added to the
    // copy, so the description other users of the shared one see does not change.
    auto interface = std::make_shared<outside::ipc::Interface>(*LumoraSyncControllerConnectionHandling::interface());
    QNSetupTabGroupSyncAgentProtocolInterface(*interface);
    connection->setExportedInterface(std::move(interface));
    connection->setExportedObject(shared_from_this());
    // Resumed last, so that the interface and the exported object are in place before the first
    // call can be delivered.
    connection->resume();
}

void LumoraSyncController::invoke(outside::ipc::Invocation& invocation) {
    // A selector names a method. This language finds no method by its selector at run time, so
    // the controller keeps a table of handlers for the methods it implements, each calling the
    // method of that name, and the tab group manager's table answers for the manager: the
    // controller's own first, then those the manager responds to, while there is a manager.
    // Without one the call is forwarded nowhere and nothing answers it, as for any selector an
    // exported object does not implement; a caller waiting for a reply is not left waiting, as the
    // connection tells it "The service did not reply" once the call is dropped unanswered.
    if (connectionMethods_ && connectionMethods_->respondsToSelector(invocation.selector)) return connectionMethods_->invoke(invocation);
    // Both are tested because they come at different times: the table exists from finishMaking on,
    // the manager only once makeTabGroupSyncManager has run.
    if (tabGroupSyncManager_ && tabGroupSyncManagerMethods_ && tabGroupSyncManagerMethods_->respondsToSelector(invocation.selector)) {
        return tabGroupSyncManagerMethods_->invoke(invocation);
    }
}

// operationQueue_ is built on operationDispatchQueue_, so the class has to declare the dispatch
// queue first: members are initialised in the order of their declaration, not in the order of this
// list. No shared pointer owns the object yet, so work that hands out weak references waits for
// finishMaking.
LumoraSyncController::LumoraSyncController(Configuration configuration, const std::string& className)
    : configuration_(std::move(configuration)),
      operationDispatchQueue_(outside::dispatch::Queue::makeSerial(operationDispatchQueueName(className, this), outside::dispatch::QoS::UserInitiated)),
      operationQueue_(std::make_shared<QSOperationQueue>(operationQueueName(className, this), outside::dispatch::QoS::Utility, operationDispatchQueue_)),
      customizationSyncQueue_(outside::dispatch::Queue::makeSerial("com.zantic.LumoraBookmarksSyncAgent.CustomizationSyncQueue")) {
    // Once per process, when the first controller (of this class or a subclass) is made: the
    // record database's errors are logged with only what of their details may be shown.
    static std::once_flag classInitialised;
    std::call_once(classInitialised, [] { lumora_setUpSkyledgerPrivacyPreservingUserInfoProvider(); });
    // Filled in here once, because the account hash check and the database fetches dereference
    // these defaults without testing them.
    if (!configuration_.serviceDefaults) configuration_.serviceDefaults = outside::Defaults::standard();
    // A new identifier at every launch: generations order changes by their counter first, so
    // a device needs no identifier of its own across launches.
    if (configuration_.perSiteSettingsDeviceIdentifier.empty()) configuration_.perSiteSettingsDeviceIdentifier = outside::UUID::random().uuidString();
    // The subscriptions of the containers the service has. The cloud tabs container also holds
    // the tab groups: the tab groups shared with this account are in its shared database.
    Databases databases;
    // A container the service does not have leaves no entry in the map, so no subscription is set
    // up for its databases.
    if (const auto& bookmarks = configuration_.bookmarksContainer) databases[BookmarksPrivateDatabase] = bookmarks->privateCloudDatabase();
    if (const auto& cloudTabs = configuration_.cloudTabsMorwenContainer) {
        databases[CloudTabsPrivateDatabase] = cloudTabs->privateCloudDatabase();
        databases[CloudTabsSharedDatabase] = cloudTabs->sharedCloudDatabase();
    }
    // The settings store is tested here although finishMaking insists on it: the constructor runs
    // first, and a configuration without a store must get through it to be refused there.
    if (configuration_.settingsStore && configuration_.settingsStore->container()) {
        databases[SettingsPrivateDatabase] = configuration_.settingsStore->container()->privateCloudDatabase();
    }
    setUpSubscriptionRegistration(std::move(databases), configuration_.scheduler, operationDispatchQueue_, operationQueue_);
}

// Drops the cached answer first, so that a registration is decided by the account as it is now and
// not as it was when sync was last asked about.
bool LumoraSyncController::isSyncAvailableForSubscriptionRegistration() {
    setNeedsDataclassEnabledCheck();
    return isSyncEnabled();
}

// No account, an account without a hash and an account with one give three different kinds of
// text. Neither fixed phrase can equal a hash, since both contain letters that no hexadecimal text
// has.
std::string LumoraSyncController::accountDescriptionForSubscriptionRegistration() {
    auto account = configuration_.accountStore ? configuration_.accountStore->lumora_primaryZanticAccount() : std::nullopt;
    if (!account) return "none";
    if (!account->accountHash) return "an account without a hash";
    return outside::hexEncode(*account->accountHash);
}

// Callers pass a container identifier as `database`. Each identifier gets one delay object, made
// at first use and kept in the map, so that repeated pushes for one container meet in the same
// object while other containers keep their own pace. The trigger goes through it as a plain
// integer and is cast back when the check starts.
PushNotificationSyncDelay& LumoraSyncController::pushNotificationSyncDelay(const std::string& database) {
    auto& delay = pushNotificationSyncDelays_[database];
    if (!delay) {
        delay = std::make_unique<PushNotificationSyncDelay>(
            [this](const std::string& checked, std::uint64_t trigger) {
                fetchUpdatedZonesInPushNotificationForContainer(checked, static_cast<LumoraSyncTrigger>(trigger));
            },
            configuration_.pushSyncDelay);
    }
    return *delay;
}

// While this is false, requests to save a setting, a per-site setting or a background image return
// without running their success handlers, an image deletion answers with an error, and a sync down
// replies without starting a sync.
void LumoraSyncController::setDeviceToDeviceEncryptionEnabled(bool enabled) { isDeviceToDeviceEncryptionEnabled_ = enabled; }

// A dictionary without a name would give a record with an empty name. The callers leave such
// dictionaries out beforehand. A dictionary without a value gives a record that has no value
// field.
QSRecord LumoraSyncController::settingRecordFromDictionary(const Value::Dictionary& setting) const {
    const auto* name = stringIn(setting, KRTCloudSettingRecordName);
    QSRecord record(KRTCloudSettingRecordType, QSRecordID(name ? *name : "", CloudSettingStore::cloudSettingsRecordZoneID()));
    if (const auto* value = valueIn(setting, KRTCloudSettingValue)) {
        setEncrypted(record, KRTCloudSettingValue, KRTBrowserDefaultsSettingsSyncEngine::recordValueFromValue(*value));
    }
    return record;
}

void LumoraSyncController::saveCloudSettingWithDictionaryRepresentation(Value::Dictionary setting, std::function<void()> successCompletionHandler) {
    // The request is dropped here and its success handler never runs: that handler reports a
    // finished save, not an answered request.
    if (!isDeviceToDeviceEncryptionEnabled_) return;
    const auto* name = stringIn(setting, KRTCloudSettingRecordName);
    // The dictionary comes from a client: one that names no record would make a record the
    // server refuses (and its failure would end the running settings sync), so it goes no further.
    if (!name || name->empty()) {
        KRTOSLogCloudSettings().error("Ignoring a setting without a record name");
        return;
    }
    auto group = CloudSettingStore::createOperationGroupWithKind(402, false);
    auto record = settingRecordFromDictionary(setting);
    auto coordinator = configuration_.settingsSyncCoordinator;
    // The transaction is captured by the success handler, which the coordinator holds while it
    // works. The process is thus held until the handler is let go, which happens after a failed
    // save as well as after a successful one.
    auto transaction = outside::ipc::Transaction::begin();
    auto held = [transaction, successCompletionHandler = std::move(successCompletionHandler)] {
        if (successCompletionHandler) successCompletionHandler();
    };
    // The queue is serial, so saves reach the coordinator in the order in which they were asked
    // for.
    customizationSyncQueue_->async([coordinator, record, group, saved = tellingOtherClients(std::move(held))] {
        // The record server hints the account's other devices itself once the save commits.
        coordinator->saveRecords({record}, group, saved);
    });
}

void LumoraSyncController::saveCloudPerSiteSettingWithDictionaryRepresentation(Value::Dictionary setting,
                                                                               std::function<void()> successCompletionHandler) {
    saveCloudPerSiteSetting(std::move(setting), CloudSettingStore::createOperationGroupWithKind(403, false), std::move(successCompletionHandler));
}

// The record name is a hash made from the preference name and the domain, so the same pair leads
// back to the same record. Completion runs with nullopt when no hash can be made, and the callers
// then save nothing.
void LumoraSyncController::perSiteRecordName(const Value::Dictionary& setting, const QSOperationGroup& group,
                                             std::function<void(std::optional<std::string>)> completion) {
    const auto* name = stringIn(setting, KRTCloudPerSiteSettingName);
    const auto* domain = stringIn(setting, KRTCloudPerSiteSettingDomain);
    // An absent and an empty domain count as the same thing: a setting "A" with either hashes the
    // pair "A" and "default", while "A" for "b.example" hashes those two texts.
    std::vector<std::string> components{name ? *name : "", domain && !domain->empty() ? *domain : "default"};
    configuration_.settingsStore->generateEncryptedHashStringWithComponents(
        components, group, [completion, group](std::optional<std::string> recordName, CloudSettingStore::Err error) {
            if (!recordName || error) {
                // No name, no save: a record under a made-up name would never meet its twin.
                KRTOSLogCloudSettings().error("Failed to generate Per-Site Settings record name with error: {} with {}",
                                      {Pub(error ? lumora_errors::privacyPreservingDescription(*error) : "no hash generator"),
                                       Pub(lumora_logDescription(group))});
                completion(std::nullopt);
                return;
            }
            completion(recordName);
        });
}

// Puts a setting's new content into the record stored earlier, so that the save updates that
// record instead of competing with it. The result is nullopt only when the stored bytes do not
// decode; the callers then make a new record. A setting marked as using its default empties the
// record, and any other setting fills it again.
std::optional<QSRecord> LumoraSyncController::modifyExistingPerSiteRecord(const outside::Data& data, const Value::Dictionary& setting) const {
    auto record = QSUnarchiveRecord(data);
    if (!record) {
        const auto* name = stringIn(setting, KRTCloudPerSiteSettingName);
        const auto* domain = stringIn(setting, KRTCloudPerSiteSettingDomain);
        KRTOSLogCloudSettings().error("Failed to decode the earlier record of per-site setting {} for {}",
                              {Hashed(name ? *name : ""), Hashed(domain ? *domain : "")});
        return std::nullopt;
    }
    const Value* useDefault = valueIn(setting, KRTCloudPerSiteSettingUseDefaultValue);
    // Written before the two cases part. A setting without this key clears the field, so the mark
    // of an earlier emptying does not stay on a record that holds a value again.
    record->setObject(KRTCloudPerSiteSettingUseDefaultValue,
                      useDefault ? KRTBrowserDefaultsSettingsSyncEngine::recordValueFromValue(*useDefault) : std::nullopt);
    // An absent mark, or one that is not a boolean, counts as false, and the setting's own value
    // is then written.
    if (useDefault && useDefault->asBool().value_or(false)) {
        for (const char* key : {KRTCloudPerSiteSettingName, KRTCloudPerSiteSettingDomain, KRTCloudPerSiteSettingDeviceClass,
                                KRTCloudPerSiteSettingValue}) {
            record->encryptedValues().erase(key);
        }
        // Nothing in the emptied record says anything about the site; the server deletes it
        // 30 days after this save unless a device saves it again before.
        record->setExpirationAfterTimeInterval(kEmptiedPerSiteRecordLifetime);
    } else {
        // A record emptied before carries its 30 days: the value it holds again must not go with it.
        record->setExpirationAfterTimeInterval(std::nullopt);
        const auto* name = stringIn(setting, KRTCloudPerSiteSettingName);
        const auto* domain = stringIn(setting, KRTCloudPerSiteSettingDomain);
        // Name and domain are set from the new setting alone: one that is missing there is erased
        // from the record, even when the earlier record had it.
        setEncrypted(*record, KRTCloudPerSiteSettingName, name ? std::optional(QSRecordValue(*name)) : std::nullopt);
        setEncrypted(*record, KRTCloudPerSiteSettingDomain, domain ? std::optional(QSRecordValue(*domain)) : std::nullopt);
        setEncrypted(*record, KRTCloudPerSiteSettingDeviceClass, QSRecordValue(kDeviceClass));
        const Value* value = valueIn(setting, KRTCloudPerSiteSettingValue);
        setEncrypted(*record, KRTCloudPerSiteSettingValue, value ? perSiteRecordValue(*value) : std::nullopt);
    }
    // The next generation is worked out from the record's own, so a record at counter 4 goes to 5
    // under this device's identifier. This is done after both cases, because emptying a record is
    // a change too and has to rank above the value it replaces.
    lumora_setGeneration(*record,
                         lumora_generationForKey(*record, KRTCloudPerSiteSettingValue)
                             .nextGenerationForDeviceIdentifier(configuration_.perSiteSettingsDeviceIdentifier),
                         KRTCloudPerSiteSettingValue);
    return record;
}

// Used when there is no earlier record to build on. The name field is written even if the setting
// has none, as an empty text, whereas use-default mark, value and domain are written only when the
// setting brings them.
QSRecord LumoraSyncController::createNewPerSiteRecord(const Value::Dictionary& setting, const std::string& recordName) const {
    QSRecord record(KRTCloudPerSiteSettingRecordType, QSRecordID(recordName, CloudSettingStore::cloudSettingsRecordZoneID()));
    const auto* name = stringIn(setting, KRTCloudPerSiteSettingName);
    setEncrypted(record, KRTCloudPerSiteSettingName, QSRecordValue(name ? *name : ""));
    setEncrypted(record, KRTCloudPerSiteSettingDeviceClass, QSRecordValue(kDeviceClass));
    if (const Value* useDefault = valueIn(setting, KRTCloudPerSiteSettingUseDefaultValue)) {
        record.setObject(KRTCloudPerSiteSettingUseDefaultValue, KRTBrowserDefaultsSettingsSyncEngine::recordValueFromValue(*useDefault));
    }
    if (const Value* value = valueIn(setting, KRTCloudPerSiteSettingValue)) setEncrypted(record, KRTCloudPerSiteSettingValue, perSiteRecordValue(*value));
    // A new record starts at counter 1; when it is changed later, modifyExistingPerSiteRecord
    // counts on from there to 2.
    lumora_setGeneration(record, KRTCRDTGeneration(configuration_.perSiteSettingsDeviceIdentifier, 1), KRTCloudPerSiteSettingValue);
    if (const auto* domain = stringIn(setting, KRTCloudPerSiteSettingDomain)) setEncrypted(record, KRTCloudPerSiteSettingDomain, QSRecordValue(*domain));
    return record;
}

// The success handler runs only when the save gave no error. After a failure it is merely
// released, which also ends the transaction that saveCloudPerSiteSetting put into it.
void LumoraSyncController::savePerSiteRecord(QSRecord record, QSOperationGroup group, std::function<void()> successCompletionHandler) {
    auto coordinator = configuration_.settingsSyncCoordinator;
    customizationSyncQueue_->async([coordinator, record = std::move(record), group, saved = tellingOtherClients(std::move(successCompletionHandler))] {
        coordinator->savePerSiteRecords({record}, group, [saved](CloudSettingStore::Err error) {
            if (!error) saved();
        });
    });
}

// Finds the record to build on, then saves. Sync data sent with the setting comes first; page zoom
// looks in the settings engine; other settings look in the preferences store for the live entry
// and then for a deleted record of the same name. With none of these a new record is made. Data
// that does not decode leads to a new record, not to the next source. The steps are asynchronous
// and each takes the controller from a weak reference, so answers that arrive after it has gone
// save nothing.
void LumoraSyncController::saveCloudPerSiteSetting(Value::Dictionary setting, QSOperationGroup group,
                                                   std::function<void()> successCompletionHandler) {
    if (!isDeviceToDeviceEncryptionEnabled_) return;
    // Held until the save is over (the handler goes once it has run or the save failed), for
    // a single save and for each save of an upload of them all.
    auto transaction = outside::ipc::Transaction::begin("LumoraSyncController save Per-Site Setting transaction");
    successCompletionHandler = [transaction, handler = std::move(successCompletionHandler)] {
        if (handler) handler();
    };
    auto weak = weak_from_this();
    auto save = [weak, group, successCompletionHandler](QSRecord record) {
        if (auto self = weak.lock()) self->savePerSiteRecord(std::move(record), group, successCompletionHandler);
    };
    // Making the name is asynchronous, so the controller is looked up a second time when the name
    // arrives. Without a name nothing is saved.
    auto nameThenCreate = [weak, setting, group, save] {
        auto self = weak.lock();
        if (!self) return;
        self->perSiteRecordName(setting, group, [weak, setting, save](std::optional<std::string> name) {
            auto me = weak.lock();
            if (me && name) save(me->createNewPerSiteRecord(setting, *name));
        });
    };
    // Builds on the earlier record when there is one that decodes, else makes a new one.
    auto updateOrCreate = [weak, setting, save, nameThenCreate](const std::optional<outside::Data>& earlier) {
        auto self = weak.lock();
        if (!self) return;
        // Empty data is treated like none. It can get this far when a client sends an empty sync
        // data field.
        if (earlier && !earlier->empty()) {
            if (auto record = self->modifyExistingPerSiteRecord(*earlier, setting)) {
                save(std::move(*record));
                return;
            }
        }
        nameThenCreate();
    };

    // The presence of the field decides, not its content: with an empty one the stores are not
    // consulted and updateOrCreate goes on to make a new record.
    if (const Value* syncData = valueIn(setting, KRTCloudPerSiteSettingSyncData); syncData && syncData->asData()) {
        updateOrCreate(*syncData->asData());
        return;
    }
    const auto* preference = stringIn(setting, KRTCloudPerSiteSettingName);
    // The engine keeps page zoom sync data under record names, so the name has to be worked out
    // before the lookup. The same name then serves a new record if nothing usable is found.
    if (preference && *preference == KRTPerSitePreferenceNamePageZoomHalvoOS) {
        perSiteRecordName(setting, group, [weak, setting, save](std::optional<std::string> name) {
            auto self = weak.lock();
            if (!self || !name) return;
            if (auto data = self->configuration_.settingsSyncEngine->pageZoomSyncDataForRecordName(*name)) {
                if (auto record = self->modifyExistingPerSiteRecord(*data, setting)) {
                    save(std::move(*record));
                    return;
                }
            }
            save(self->createNewPerSiteRecord(setting, *name));
        });
        return;
    }
    auto store = configuration_.perSitePreferencesStore;
    // Without a preferences store there is nowhere to look for an earlier record, so a new one is
    // made at once.
    if (!store) {
        nameThenCreate();
        return;
    }
    const auto* domain = stringIn(setting, KRTCloudPerSiteSettingDomain);
    auto fromStore = [weak, setting, group, store, save, updateOrCreate](std::optional<outside::Data> data, bool success) {
        auto self = weak.lock();
        if (!self) return;
        // A failed lookup, no data and empty data are all taken as no live entry, and the search
        // goes on among the deleted records.
        if (success && data && !data->empty()) {
            updateOrCreate(data);
            return;
        }
        // No live record: a deleted one under the same name may still be on the server.
        self->perSiteRecordName(setting, group, [weak, setting, store, save](std::optional<std::string> name) {
            if (!name) return;
            // Deleted records are found by record name, which is why the hash has to be made first
            // on this path; the live entry was found by preference and domain alone.
            store->getDeletedSkyledgerSyncDataForRecordName(*name, [weak, setting, save, name](std::optional<outside::Data> deleted, bool ok) {
                auto me = weak.lock();
                if (!me) return;
                if (ok && deleted && !deleted->empty()) {
                    if (auto record = me->modifyExistingPerSiteRecord(*deleted, setting)) {
                        save(std::move(*record));
                        return;
                    }
                }
                save(me->createNewPerSiteRecord(setting, *name));
            });
        });
    };
    // A setting without a domain asks the store with nullopt, although perSiteRecordName turns the
    // same absence into the word "default" for the hash.
    store->getSyncDataForPreference(preference ? *preference : "", domain ? std::optional(*domain) : std::nullopt, fromStore);
}

void LumoraSyncController::fetchCloudSettingsChangesImmediately() {
    outside::dispatch::Queue::main()->async([weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            // Treated as if a push had come, so the usual rule applies: while a settings sync is
            // running this request is dropped, not queued.
            self->attemptCloudSettingsSyncForTrigger(LumoraSyncTrigger::ReceivedPushNotification,
                                                     CloudSettingStore::createOperationGroupWithKind(406, false));
        }
    });
}

void LumoraSyncController::scheduleCloudBackgroundImageSaveWithURL(std::filesystem::path url, bool isLightAppearance,
                                                                   std::function<void()> successCompletionHandler) {
    if (!isDeviceToDeviceEncryptionEnabled_) return;
    // The file is opened at the time of the request, not when the delay is over. The open
    // descriptor keeps hold of the file the client meant, even if the path is removed or given to
    // another file before the upload starts.
    auto image = openBackgroundImageFile(url);
    if (!image) {
        KRTOSLogCloudSettings().error("Failed to open the background image to upload: {}", {Priv(url.string())});
        return;
    }
    scheduleCloudBackgroundImageSave(std::move(image), isLightAppearance, std::move(successCompletionHandler));
}

void LumoraSyncController::scheduleCloudBackgroundImageSave(std::shared_ptr<const outside::OwnedFd> image, bool isLightAppearance,
                                                            std::function<void()> successCompletionHandler) {
    // Checked again here because a caller that already has an open file comes in at this point
    // without passing the check in the URL variant.
    if (!isDeviceToDeviceEncryptionEnabled_ || !image || !image->valid()) return;
    auto group = CloudSettingStore::createOperationGroupWithKind(404, true);
    outside::dispatch::Queue::main()->async([weak = weak_from_this(), url = std::move(image), isLightAppearance, group, successCompletionHandler] {
        auto self = weak.lock();
        if (!self) return;
        // Each new request starts the delay afresh. With two requests closer together than the
        // delay, the first one's timer never fires and the second image goes up one full delay
        // after its own request.
        if (self->delayBeforeSavingBackgroundImageTimer_) self->delayBeforeSavingBackgroundImageTimer_->cancel();
        // A newer image replaces the pending one: only the last is uploaded.
        self->pendingBackgroundImageSave_ = [weak, url, isLightAppearance, group, successCompletionHandler] {
            if (auto me = weak.lock()) me->saveCloudBackgroundImage(url, isLightAppearance, group, successCompletionHandler);
        };
        self->delayBeforeSavingBackgroundImageTimer_ =
            outside::dispatch::Timer::make(outside::dispatch::Queue::main(), self->configuration_.backgroundImageSaveDelay, false, [weak] {
                auto me = weak.lock();
                if (!me) return;
                // The timer is cleared before the save runs, so that a request for an immediate
                // save finds nothing pending any more.
                me->delayBeforeSavingBackgroundImageTimer_.reset();
                // The save is moved out and the member then set to null explicitly, because a
                // std::function that was moved from is left in an unspecified state and could
                // still test as callable.
                auto save = std::move(me->pendingBackgroundImageSave_);
                me->pendingBackgroundImageSave_ = nullptr;
                if (save) save();
            });
    });
}

void LumoraSyncController::triggerImmediateBackgroundImageSaveIfApplicable() {
    // On the main queue, where the timer lives, so firing and scheduling never overlap.
    outside::dispatch::Queue::main()->async([weak = weak_from_this()] {
        auto self = weak.lock();
        // No timer means no image is waiting: either none was scheduled or the delay has already
        // run out and its save was started.
        if (!self || !self->delayBeforeSavingBackgroundImageTimer_) return;
        // The timer is cancelled and cleared before the save is taken, so the delayed path cannot
        // start the same save a second time.
        self->delayBeforeSavingBackgroundImageTimer_->cancel();
        self->delayBeforeSavingBackgroundImageTimer_.reset();
        auto save = std::move(self->pendingBackgroundImageSave_);
        self->pendingBackgroundImageSave_ = nullptr;
        if (save) save();
    });
}

// Reads the image, writes a private copy and hands a record that refers to the copy to the
// coordinator. A failure in any of these file steps is logged and ends the save without running
// the success handler.
void LumoraSyncController::saveCloudBackgroundImage(std::shared_ptr<const outside::OwnedFd> image, bool isLightAppearance, QSOperationGroup group,
                                                    std::function<void()> successCompletionHandler) {
    // The bytes of the file opened at the request, copied where only this service writes; the
    // copy goes once the save is over.
    auto bytes = readOpenFile(*image, kMaxBackgroundImageBytes);
    if (!bytes.ok()) {
        KRTOSLogCloudSettings().error("Failed to read the background image to upload: {}", {Pub(bytes.error().localizedDescription())});
        return;
    }
    auto directory = configuration_.backgroundImageUploadDirectory;
    // The folder is chosen in three steps: the configured upload folder as it is, else "Uploads"
    // inside the container's asset cache folder, else "Uploads" inside a folder named after the
    // container under "nimbra" in the user's cache folder.
    if (directory.empty()) {
        const auto& cache = configuration_.settingsStore->container()->options().assetCacheDirectory;
        directory = (cache.empty() ? outside::xdg::cacheHome() / "nimbra" / configuration_.settingsStore->container()->containerIdentifier() : cache) / "Uploads";
    }
    // Removes its file when it is destroyed. The form of remove that fills an error code is used
    // because a destructor must not throw, and a file that is already gone is no trouble.
    struct RemovedWhenDone {
        std::filesystem::path path;
        ~RemovedWhenDone() {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
    };
    // The guard has to be made before the file is written. The temporary it is copied from is
    // destroyed at the end of this line and tries to remove the same path, which finds nothing
    // only because the copy does not exist yet. From here on every early return cleans up through
    // the guard.
    auto copy = std::make_shared<RemovedWhenDone>(RemovedWhenDone{directory / (outside::UUID::random().uuidString() + ".image")});
    if (auto made = outside::createDirectories(directory); !made) {
        KRTOSLogCloudSettings().error("Failed to make the background image upload folder: {}", {Pub(made.error().localizedDescription())});
        return;
    }
    if (auto written = outside::writeFileAtomically(copy->path, *bytes); !written) {
        KRTOSLogCloudSettings().error("Failed to copy the background image to upload: {}", {Pub(written.error().localizedDescription())});
        return;
    }
    // The record name is fixed, so the zone holds one background image: each upload is for the
    // same record, which is also the one that the deletion below names.
    QSRecord record(KRTCloudBackgroundImageRecordType, QSRecordID(KRTLumoraBackgroundImageKey, CloudSettingStore::cloudSettingsRecordZoneID()));
    // The asset only names the file, so the copy must stay on disk until the coordinator has
    // finished with the record.
    record.setObject("data", QSRecordValue(QSAsset(copy->path)));
    record.encryptedValues().insert_or_assign("isLightAppearance", QSRecordValue(static_cast<std::int64_t>(isLightAppearance)));
    auto coordinator = configuration_.settingsSyncCoordinator;
    // Capturing the guard ties the copy's life to the success handler. When the coordinator lets
    // go of the handler, after a success or a failure, the last reference goes and the file is
    // removed.
    auto saved = [copy, tell = tellingOtherClients(std::move(successCompletionHandler))] { tell(); };
    customizationSyncQueue_->async([coordinator, record = std::move(record), group, saved = std::move(saved)] {
        coordinator->saveImageRecord(record, group, saved);
    });
}

void LumoraSyncController::deleteBackgroundImageFromSkyledgerWithCompletionHandler(std::function<void(std::optional<outside::Error>)> completion) {
    // Unlike the save methods, this one answers while encryption is off: the completion takes an
    // error, so the caller can be told why nothing was deleted.
    if (!isDeviceToDeviceEncryptionEnabled_) {
        outside::Error error(KRTCloudBookmarksErrorDomain, 2);
        error.set(outside::ErrorKey::localizedFailureReason, Value("Morwen is currently unavailable on the current account."));
        if (completion) completion(error);
        return;
    }
    auto group = CloudSettingStore::createOperationGroupWithKind(405, false);
    auto coordinator = configuration_.settingsSyncCoordinator;
    auto transaction = outside::ipc::Transaction::begin("LumoraSyncController delete Lumora background image transaction");
    // Goes through the same serial queue as the saves, so an image save that is already queued
    // there reaches the coordinator before this deletion does.
    customizationSyncQueue_->async([weak = weak_from_this(), coordinator, group, completion, transaction] {
        coordinator->deleteRecords({QSRecordID(KRTLumoraBackgroundImageKey, CloudSettingStore::cloudSettingsRecordZoneID())}, group,
                                   [weak, completion, transaction](CloudSettingStore::Err error) {
                                       if (completion) completion(error);
                                       // Whatever the outcome: the other local clients look again.
                                       if (auto self = weak.lock()) {
                                           self->syncOtherClientsWithPushTopic(pushTopicForContainer(*self->configuration_.settingsStore->container()));
                                       }
                                   });
    });
}

void LumoraSyncController::deleteBackgroundImageDirectory() { configuration_.settingsSyncEngine->deleteBackgroundImageDirectory(); }

// Entry for a push that reached this service directly. Whether sync is enabled is asked on the
// main queue when the push is handled, not when it arrives, and a push refused for that reason is
// not passed on to the other clients either.
void LumoraSyncController::didReceivePushNotificationWithTopic(const std::string& topic, const std::string& subscriptionID) {
    outside::dispatch::Queue::main()->async([weak = weak_from_this(), topic, subscriptionID] {
        auto self = weak.lock();
        if (!self) return;
        lumora_cloudBookmarksLog().info("Received a push notification");
        if (!self->isSyncEnabled()) {
            lumora_cloudBookmarksLog().info("Ignoring push notification because sync is disabled");
            return;
        }
        self->didReceiveIncomingMessageWithNotification(topic, subscriptionID);
        // The launch agent passes the change on to the other local clients.
        self->syncOtherClientsWithPushTopic(topic);
    });
}

void LumoraSyncController::didReceivePushNotificationWithTopic(const std::string& topic, const outside::Value::Dictionary& userInfo) {
    const auto found = userInfo.find("subscriptionID");
    const auto* subscriptionID = found == userInfo.end() ? nullptr : found->second.asString();
    // The push goes on only with a subscription identifier that is a string. An absent or
    // differently typed one ends in the log lines below, even if the topic is known.
    if (subscriptionID) return didReceivePushNotificationWithTopic(topic, *subscriptionID);
    outside::dispatch::Queue::main()->async([] {
        lumora_cloudBookmarksLog().info("Received a push notification");
        lumora_cloudBookmarksLog().info("Ignoring push notification because notification is nil");
    });
}

// This message comes from the launch agent, so it is not passed on to the other local clients as a
// direct push is; doing so would send the notice back to where it came from.
void LumoraSyncController::didReceiveIncomingMessageForSubscriptionID(const std::string& subscriptionID, const std::string& topic,
                                                                      const outside::Value::Dictionary&) {
    outside::dispatch::Queue::main()->async([weak = weak_from_this(), topic, subscriptionID] {
        auto self = weak.lock();
        if (!self) return;
        lumora_cloudBookmarksLog().info("Received a push notification from Lumora Launch Agent");
        if (!self->isSyncEnabled()) {
            lumora_cloudBookmarksLog().info("Ignoring push notification because sync is disabled");
            return;
        }
        self->didReceiveIncomingMessageWithNotification(topic, subscriptionID);
    });
}

// Main queue. A push for the tab group manager's container is a tab group sync (the manager
// fetches that container's private and shared database changes itself, and hands back the cloud
// tabs zone's). Every other container's push goes through the check of its private database's
// changed zones, whichever subscription it is for.
void LumoraSyncController::didReceiveIncomingMessageWithNotification(const std::string& topic, const std::string& /*subscriptionID*/) {
    // The topic alone chooses the container. One that matches none of this controller's containers
    // is logged and dropped.
    auto container = updatedContainerForPushTopic(topic);
    if (!container) {
        lumora_cloudBookmarksLog().info("Ignoring push notification {} because it does not match any known push topic", {Pub(topic)});
        return;
    }
    // The containers are compared as objects, not by identifier. The manager must have been made
    // with the very container of the configuration for this shortcut to be taken; otherwise the
    // push goes through the zone check, which can start a tab group sync as well.
    if (tabGroupSyncManager_ && tabGroupSyncRuns_ && container == tabGroupSyncManager_->container()) {
        lumora_tabGroupsLog().info("Attempting to sync Tab Groups in response to a database subscription push notification");
        tabGroupSyncRuns_->attemptTabGroupsSyncForTrigger(static_cast<std::uint64_t>(LumoraSyncTrigger::ReceivedPushNotification));
        return;
    }
    const auto identifier = container->containerIdentifier();
    lumora_cloudBookmarksLog().info("Push notification {} received for container {}, fetching database changes", {Pub(topic), Pub(identifier)});
    // A push only says that something changed: the check of the container's zones decides what.
    pushNotificationSyncDelay(identifier).attempt(identifier, static_cast<std::uint64_t>(LumoraSyncTrigger::ReceivedPushNotification));
}

// Entry for a notice that another local client has finished syncing. Matching the topic happens on
// the calling queue and the sync starts on the main queue. For containers other than the tab group
// manager's, whether sync is enabled is asked later, when the delayed check begins.
void LumoraSyncController::didReceiveLocalNotificationWithPushTopic(const std::string& topic) {
    auto container = updatedContainerForPushTopic(topic);
    if (!container) {
        lumora_cloudBookmarksLog().info("Ignoring local notification because it does not match any known push topic");
        return;
    }
    if (auto manager = tabGroupSyncManager_; manager && container == manager->container()) {
        lumora_tabGroupsLog().info("Attempting to sync Tab Groups in response to a local push notification");
        outside::dispatch::Queue::main()->async([weak = weak_from_this()] {
            auto self = weak.lock();
            if (self && self->tabGroupSyncRuns_) {
                // Calls the perform method directly, with the local client trigger and no
                // completion, where a push goes through the attempt method.
                self->tabGroupSyncRuns_->performTabGroupSyncForTrigger(static_cast<std::uint64_t>(LumoraSyncTrigger::LocalClientFinishedSyncing), nullptr);
            }
        });
        return;
    }
    const auto identifier = container->containerIdentifier();
    lumora_cloudBookmarksLog().info("Local notification received for container {}, fetching database changes", {Pub(identifier)});
    outside::dispatch::Queue::main()->async([weak = weak_from_this(), identifier] {
        if (auto self = weak.lock()) {
            self->pushNotificationSyncDelay(identifier).attempt(identifier, static_cast<std::uint64_t>(LumoraSyncTrigger::LocalClientFinishedSyncing));
        }
    });
}

// Entries can be null, and both lookups below test for that. The settings store itself is not
// tested, which relies on finishMaking having refused a controller without one.
std::vector<std::shared_ptr<QSContainer>> LumoraSyncController::pushContainers() const {
    // In matching order: the first container whose topic matches takes the push.
    return {configuration_.bookmarksContainer, configuration_.cloudTabsMorwenContainer, configuration_.settingsStore->container()};
}

std::shared_ptr<QSContainer> LumoraSyncController::updatedContainerForPushTopic(const std::string& topic) const {
    for (const auto& container : pushContainers()) {
        if (container && topicMatchesPushTopicForContainer(topic, *container)) return container;
    }
    return nullptr;
}

// The topic only has to end with the identifier, whatever prefix stands before it: "prefix.abc"
// matches the identifier "abc". A topic ending in a longer identifier that itself ends in "abc"
// would match too, and then the order of pushContainers decides.
bool LumoraSyncController::topicMatchesPushTopicForContainer(const std::string& topic, const QSContainer& container) {
    const auto& bundleIdentifier = container.options().pushTopicBundleIdentifier;
    return topic.ends_with(bundleIdentifier.empty() ? container.containerIdentifier() : bundleIdentifier);
}

// Compares the whole identifier, unlike the topic match above, because the delay objects hand back
// the exact identifier they were given.
std::shared_ptr<QSContainer> LumoraSyncController::containerWithIdentifier(const std::string& identifier) const {
    for (const auto& container : pushContainers()) {
        if (container && container->containerIdentifier() == identifier) return container;
    }
    return nullptr;
}

// The text before the identifier has to stay equal to kDatabaseTokenPrefix.
// checkAccountHashIfNeeded removes the tokens by that prefix, and a key spelled otherwise would
// survive a change of account.
std::string LumoraSyncController::databaseTokenKey(const std::string& containerIdentifier) { return "LastDatabaseServerChangeToken." + containerIdentifier; }

void LumoraSyncController::fetchUpdatedZonesInPushNotificationForContainer(const std::string& database, LumoraSyncTrigger trigger) {
    // One check runs per container at a time. The mark is set when a fetch begins and erased on
    // the main queue when it ends, so different containers can be checked side by side.
    if (containersCheckedForDatabaseChanges_.contains(database)) {
        lumora_cloudBookmarksLog().info("Ignoring attempt at checking database changes since a request is already running - container: {}", {Pub(database)});
        return;
    }
    if (!isSyncEnabled()) {
        lumora_cloudBookmarksLog().info("Ignoring attempt at checking database changes since syncing is disabled - container: {}", {Pub(database)});
        return;
    }
    auto updated = containerWithIdentifier(database);
    if (!updated) return;
    // This has to come before the fetch, which starts from the stored token: when the account is
    // another one, the check removes that token and the fetch begins from nothing.
    checkAccountHashIfNeeded();
    beginFetchingUpdatedZonesInContainer(updated, false, trigger, lumora_operationGroupWithKind(1));
}

namespace {
constexpr const char* kDatabaseTokenPrefix = "LastDatabaseServerChangeToken.";
constexpr const char* kAccountHashKey = "LastSavedAccountDSIDHash";
constexpr const char* kDeprecatedAccountHashKey = "LastSavedAccountHash";
}  // namespace

// Decides whether the stored change tokens still belong to the current account. Equal hashes keep
// them; a different hash, or no account where a hash was stored, removes them. With no hash
// stored, a match with the older kind of hash keeps them and any other case removes them. Unless
// the hashes were equal, the current hash is then stored, or an empty value when there is none.
void LumoraSyncController::checkAccountHashIfNeeded() {
    // The comparison is made once and then skipped until an account change clears the flag, so
    // repeated pushes do not read the account each time.
    if (didCheckAccountHash_) return;
    didCheckAccountHash_ = true;
    auto& defaults = *configuration_.serviceDefaults;
    auto account = configuration_.accountStore ? configuration_.accountStore->lumora_primaryZanticAccount() : std::nullopt;
    const auto current = account ? account->accountHash : std::nullopt;
    auto forgetTokens = [&] { lumora_removeObjectsForKeysWithPrefix(defaults, kDatabaseTokenPrefix); };
    auto storeCurrent = [&] { defaults.setObject(current ? Value(*current) : Value(), kAccountHashKey); };
    if (auto stored = defaults.dataForKey(kAccountHashKey)) {
        // Any other hash (also one of another length or secret's tag) may be another account's:
        // the tokens go, since keeping another account's would skip its changes.
        if (current && *stored == *current) {
            lumora_cloudBookmarksLog().notice("Current Account Hash is the same as saved hash.");
            return;
        }
        lumora_cloudBookmarksLog().notice("Account hash has changed, reset all last database server change tokens");
        forgetTokens();
        return storeCurrent();
    }
    auto deprecated = defaults.dataForKey(kDeprecatedAccountHashKey);
    // The stored value is tested first, so that a missing stored hash and an account without the
    // older hash do not pass as two equal ones.
    if (deprecated && account && deprecated == account->deprecatedUsernameAccountHash) {
        lumora_cloudBookmarksLog().notice("Migrating deprecated account hash. Account has not changed.");
    } else {
        lumora_cloudBookmarksLog().notice("Account hash has changed, reset all last database server change tokens.");
        forgetTokens();
    }
    storeCurrent();
}

// The block holds the transaction, which keeps the process held from this call until the change
// has been handled on the main queue.
void LumoraSyncController::userAccountDidChange(std::int64_t type) {
    auto transaction = outside::ipc::Transaction::begin();
    outside::dispatch::Queue::main()->async([weak = weak_from_this(), type, transaction] {
        if (auto self = weak.lock()) self->_userAccountDidChange(type);
    });
}

// First puts right what the controller keeps about the account, then tells each engine and last
// renews the push topics. The order counts: the engines and the topics ask isSyncEnabled, whose
// cached answer has to be dropped before. The engine updates below take 0 as an added account and
// 2 as a modified one.
void LumoraSyncController::_userAccountDidChange(std::int64_t type) {
    lumora_cloudBookmarksLog().notice("User account changed");
    // Makes the next database check compare the account hash again. Without this, a new account
    // would go on from the earlier one's tokens.
    didCheckAccountHash_ = false;
    // A tab group migration started for the earlier account says nothing of the new one.
    if (type == 0 || type == 1) {
        // The set is shared with the tab group sync runs, which were handed the same pointer, so
        // clearing it here clears it for them too.
        managerMigrationAccountHashes_->clear();
        lumora_tabGroupsLog().info("Cleared migration tracking due to account change type: {}", {Pub(type)});
    }
    auto cancelPushDelays = [this] {
        // No sync waits on a pending push any more; the stored tokens stay for the hash check.
        for (auto& [container, delay] : pushNotificationSyncDelays_) delay->cancel();
    };
    auto& center = outside::NotificationCenter::defaultCenter();
    switch (type) {
        case static_cast<std::int64_t>(LumoraAccountChangeType::Modified):
            lumora_cloudBookmarksLog().notice("Received account Modified notification");
            center.post("cloudBookmarkAccountPropertiesDidChange");
            // A modification may be the user turning bookmarks on or off, so the account is asked
            // anew before the two cases part.
            setNeedsDataclassEnabledCheck();
            if (isSyncEnabled()) {
                registerSubscriptions(true, false, 0, QSOperationConfiguration::QualityOfService::Background, 5);
            } else {
                cancelPushDelays();
            }
            break;
        case static_cast<std::int64_t>(LumoraAccountChangeType::Deleted):
            lumora_cloudBookmarksLog().notice("Received account Deleted notification");
            // Without this the answer of the account that went would stay, and its push
            // topics with it.
            setNeedsDataclassEnabledCheck();
            // After a deletion there is no account left to sync, so nothing is registered here;
            // the remembered registrations are dropped so that they are not taken for a later
            // account's.
            forgetRegisteredSubscriptions();
            cancelPushDelays();
            break;
        case static_cast<std::int64_t>(LumoraAccountChangeType::Added):
            lumora_cloudBookmarksLog().notice("Received account Added notification");
            center.post("cloudBookmarkAccountIdentityDidChange");
            setNeedsDataclassEnabledCheck();
            registerForPushNotificationsIfNeeded();
            break;
        default: break;
    }
    // The engines, in order: cloud tabs, settings, extension states, generated extensions,
    // bookmarks, tab groups.
    updateCloudTabsSyncCoordinatorAfterUserAccountChange(type);
    updateCloudSettingsSyncCoordinatorAfterUserAccountChange(type);
    updateCloudExtensionsSyncCoordinatorAfterUserAccountChange(type);
    updateVimbleExtensionSyncCoordinatorAfterUserAccountChange(type);
    updateCloudBookmarksSyncCoordinatorAfterUserAccountChange(type);
    updateTabGroupsSyncCoordinatorAfterUserAccountChange(type);
    // Whatever the type: sync may have been turned on or off.
    updatePushTopicSubscriptions();
}

void LumoraSyncController::updateVimbleExtensionSyncCoordinatorAfterUserAccountChange(std::int64_t type) {
    // Generated extensions sync only in a service that runs the bookmark engine. A change other
    // than an addition or a modification starts no sync.
    if (!runsBookmarkEngine() || (type != 0 && type != 2)) return;
    attemptVimbleExtensionSyncForTrigger(
        static_cast<std::uint64_t>(type == 0 ? LumoraSyncTrigger::AccountAdded : LumoraSyncTrigger::AccountModified));
}

void LumoraSyncController::updateTabGroupsSyncCoordinatorAfterUserAccountChange(std::int64_t type) {
    const auto manager = tabGroupSyncRuns_ ? tabGroupSyncRuns_->manager() : nullptr;
    if (!manager) return;
    switch (type) {
        case 0:
            // The cached zone belongs to the earlier account and goes before the sync starts, so
            // that the sync does not work on it.
            manager->clearCachedRecordZoneAfterAccountChange();
            tabGroupSyncRuns_->attemptTabGroupsSyncForTrigger(static_cast<std::uint64_t>(LumoraSyncTrigger::AccountAdded));
            break;
        case 1: manager->clearCachedRecordZoneAfterAccountChange(); break;
        // A modified account is still the same account, so its cached zone is kept and only a sync
        // is started.
        case 2: tabGroupSyncRuns_->attemptTabGroupsSyncForTrigger(static_cast<std::uint64_t>(LumoraSyncTrigger::AccountModified)); break;
        default: break;
    }
}

void LumoraSyncController::updateCloudBookmarksSyncCoordinatorAfterUserAccountChange(std::int64_t type) {
    const auto& store = configuration_.bookmarkStore;
    // The cached zone belongs to the earlier account.
    if (store && (type == 0 || type == 1)) store->clearCachedRecordZone();
    // The cached zone above is cleared even in a service without a bookmark engine, since the
    // store can be there without it; only the sync needs the engine.
    if (!runsBookmarkEngine() || (type != 0 && type != 2)) return;
    attemptSyncAndFallBackToMigrationIfPossibleForTrigger(
        static_cast<std::uint64_t>(type == 0 ? LumoraSyncTrigger::AccountAdded : LumoraSyncTrigger::AccountModified));
}

// Asks the container's private database which zones have changed since the stored token, page
// after page, and then starts the engines of those zones on the main queue. `isRetry` marks a
// second run that began without a token and prevents a third. Main queue only, because it changes
// the set and the map that record running checks.
void LumoraSyncController::beginFetchingUpdatedZonesInContainer(const std::shared_ptr<QSContainer>& container, bool isRetry,
                                                                 LumoraSyncTrigger trigger, QSOperationGroup group) {
    const auto identifier = container->containerIdentifier();
    const auto& checked = identifier;
    // Marks the container as being checked. The final block erases the mark, and a run started
    // again from there passes this line and sets it anew.
    containersCheckedForDatabaseChanges_.insert(checked);
    // A token that does not decode means a fetch from the beginning.
    std::optional<QSServerChangeToken> token;
    if (auto stored = configuration_.serviceDefaults->dataForKey(databaseTokenKey(checked)); stored && !stored->empty()) {
        if (auto read = SkyledgerZoneRemoteStore::serverChangeTokenFromStoredData(*stored)) token = std::move(*read);
    }
    lumora_cloudBookmarksLog().info("Beginning fetch database change operation for container with identifier: {}, server change token: {}, {}",
                         {Pub(checked), Pub(token ? token->opaque : "(null)"), Pub(lumora_logDescription(group))});
    // One set of flags serves all pages and repeated attempts, so a zone reported on the first
    // page still counts after the last one. The flags are atomic because the operation's blocks
    // set them away from the main queue, where they are read at the end.
    struct Progress {
        std::atomic<bool> changesFound{false};
        std::atomic<bool> bookmarksChanged{false};
        std::atomic<bool> settingsChanged{false};
        std::atomic<bool> vimbleExtensionsChanged{false};
        std::atomic<bool> tabGroupsChanged{false};
        std::atomic<bool> cloudTabsChanged{false};
        std::atomic<bool> extensionStatesChanged{false};
    };
    auto progress = std::make_shared<Progress>();
    // Fetches every page of changes, then reports on the main queue.
    auto fetch = std::make_shared<std::function<void(std::optional<QSServerChangeToken>)>>();
    // The function refers to itself only through this weak pointer: a strong one captured inside
    // it would form a cycle that is never freed.
    std::weak_ptr<std::function<void(std::optional<QSServerChangeToken>)>> weakFetch = fetch;
    // A page that fails for a passing reason (network, busy or rate-limited server) is asked
    // for again, as the settings store does with its fetches.
    auto retry = std::make_shared<KRTSkyledgerOperationRetryManager>(lumora_cloudBookmarksLog(), std::chrono::seconds(30), 5, operationDispatchQueue_);
    *fetch = [weak = weak_from_this(), operationQueue = operationQueue_, container, progress, weakFetch, retry, isRetry, trigger, group, started = token,
              bookmarksZone = configuration_.bookmarksRecordZoneID, tabGroups = tabGroupSyncManager_,
              vimbleZone = vimbleExtensionStore_ ? std::optional(vimbleExtensionStore_->recordZoneID()) : std::nullopt](std::optional<QSServerChangeToken> from) {
        // Each page and each repeated attempt takes a fresh operation that starts from the token
        // it was given.
        auto operation = std::make_shared<QSFetchDatabaseChangesOperation>(from);
        operation->setGroup(group);
        auto zoneChanged = [progress, group, bookmarksZone, tabGroups, vimbleZone](const QSRecordZoneID& zone) {
            lumora_cloudBookmarksLog().info("recordZoneChangedBlock for zone ID: {}, {}", {Pub(zone.description()), Pub(lumora_logDescription(group))});
            // Set for every reported zone, even one that no branch below knows. Such a push still
            // counts as explained by a change, so the token is stored and the search from the
            // beginning is not made.
            progress->changesFound = true;
            // The first branch that accepts a zone takes it and the later ones are not asked. The
            // bookmarks zone is thus settled before the tab group manager has its say, and that
            // manager before the fixed zones.
            if (bookmarksZone && zone == *bookmarksZone) {
                lumora_cloudBookmarksLog().info("Bookmarks zone changed with {}", {Pub(lumora_logDescription(group))});
                progress->bookmarksChanged = true;
            } else if (tabGroups && tabGroups->handlesRecordChangesToRecordZoneWithID(zone)) {
                lumora_cloudBookmarksLog().info("Tab Groups zone changed with {}", {Pub(lumora_logDescription(group))});
                progress->tabGroupsChanged = true;
            } else if (zone == CloudTabRemoteStore::cloudTabsRecordZoneID()) {
                lumora_cloudBookmarksLog().info("Cloud Tabs zone changed with {}", {Pub(lumora_logDescription(group))});
                progress->cloudTabsChanged = true;
            } else if (zone == CloudSettingStore::cloudSettingsRecordZoneID()) {
                lumora_cloudBookmarksLog().info("Cloud Settings zone changed with {}", {Pub(lumora_logDescription(group))});
                progress->settingsChanged = true;
            } else if (zone == CloudExtensionStore::cloudExtensionsRecordZoneID()) {
                lumora_cloudBookmarksLog().info("Cloud Extensions zone changed with {}", {Pub(lumora_logDescription(group))});
                progress->extensionStatesChanged = true;
            } else if (vimbleZone && zone == *vimbleZone) {
                lumora_vimbleExtensionsSyncLog().info("Vimble Extensions zone changed with {}", {Pub(lumora_logDescription(group))});
                progress->vimbleExtensionsChanged = true;
            } else {
                lumora_cloudBookmarksLog().notice("recordZoneChangedBlock did not handle zone ID: {}, {}", {Pub(zone.description()), Pub(lumora_logDescription(group))});
            }
        };
        // One block for every kind of zone change.
        operation->recordZoneWithIDChangedBlock = zoneChanged;
        // A zone that was deleted, purged or reset sets the same flag as a changed one, so its
        // engine is started and can find out for itself what happened.
        operation->recordZoneWithIDWasDeletedBlock = zoneChanged;
        operation->recordZoneWithIDWasPurgedBlock = zoneChanged;
        operation->recordZoneWithIDWasDeletedDueToUserEncryptedDataResetBlock = zoneChanged;
        operation->fetchDatabaseChangesCompletionBlock = [weak, weakFetch, retry, from, container, progress, isRetry, trigger, group, started](
                                                             std::optional<QSServerChangeToken> newToken, bool moreComing,
                                                             std::optional<outside::Error> error) {
            // The next page follows straight from here. Its token is not stored yet: only the last
            // page's is, so a check broken off in the middle begins again from the token stored
            // before it.
            if (!error && newToken && moreComing) {
                if (auto next = weakFetch.lock()) return (*next)(newToken);
            }
            // An expired token is kept away from the retry manager, because asking again with the
            // same token cannot help; the final block handles it by dropping the token. Other
            // passing errors repeat just the page that failed, from its own starting token.
            if (error && !QSErrorIs(*error, QSErrorCode::ChangeTokenExpired) &&
                retry->scheduleRetryIfNeededForError(*error, [weakFetch, from] {
                    if (auto again = weakFetch.lock()) (*again)(from);
                }) == KRTSkyledgerOperationRetryManager::Decision::RetryScheduled) {
                return;
            }
            outside::dispatch::Queue::main()->async([weak, container, progress, isRetry, trigger, group, started, newToken, error] {
                auto self = weak.lock();
                if (!self) return;
                const auto identifier = container->containerIdentifier();
                // Both entries go before anything below can start the check again, since a new run
                // enters the same container in them once more and erasing later would remove the
                // new run's entries.
                self->containersCheckedForDatabaseChanges_.erase(identifier);
                self->pendingDatabaseFetches_.erase(identifier);
                auto& defaults = *self->configuration_.serviceDefaults;
                // Dropping the stored token makes the new run begin from nothing, and the true
                // passed for isRetry keeps that run from starting over itself.
                auto refetch = [&] {
                    defaults.removeObject(databaseTokenKey(identifier));
                    self->beginFetchingUpdatedZonesInContainer(container, true, trigger, group);
                };
                // Mended fault: a check already started again from the beginning does not start
                // again. Starting over on every expired token would loop for ever, without a
                // pause, against a server that keeps answering one.
                if (error && QSErrorIs(*error, QSErrorCode::ChangeTokenExpired) && !isRetry) {
                    lumora_cloudBookmarksLog().error("Server change token expired for container with identifier: {}. Reset it and run the request again with {}",
                                          {Pub(identifier), Pub(lumora_logDescription(group))});
                    return refetch();
                }
                // A failure that gave no token leaves the stored one as it was, so the next check
                // covers the same stretch of changes again.
                if (!newToken) {
                    lumora_cloudBookmarksLog().error("Failed to fetch database changes for container: {} with error: {}, {}",
                                          {Pub(identifier), Pub(error ? lumora_errors::privacyPreservingDescription(*error) : "none"),
                                           Pub(lumora_logDescription(group))});
                    // Once the device has taken on the account's new identities, every engine
                    // syncs again, which fetches what this check would have found.
                    if (error && QSErrorIs(*error, QSErrorCode::IdentitiesNeedUpdate)) {
                        self->didReceiveUnsyncedVaultringSkyledgerError();
                    }
                    return;
                }
                // Kept as a keyed archive of the token (securely coded); one that cannot be
                // archived is not kept, so the next check starts from the beginning.
                auto store = [&] {
                    auto archive = SkyledgerZoneRemoteStore::serverChangeTokenArchive(*newToken);
                    if (archive) return defaults.setObject(Value(std::move(*archive)), databaseTokenKey(identifier));
                    lumora_cloudBookmarksLog().error("Failed to archive server change token for container with identifier: {} with error: {}",
                                          {Pub(identifier), Pub(lumora_errors::privacyPreservingDescription(archive.error()))});
                    defaults.removeObject(databaseTokenKey(identifier));
                };
                if (progress->changesFound) {
                    lumora_cloudBookmarksLog().info("Did finish fetching database change operations for container with identifier: {}, new server change token: {}, {}",
                                         {Pub(identifier), Pub(newToken->opaque), Pub(lumora_logDescription(group))});
                    // Stored before the engines are started: the token only records which zone
                    // changes this check has seen, and the next check then reports zones changed
                    // after it.
                    store();
                    if (progress->bookmarksChanged && self->runsBookmarkEngine()) {
                        lumora_cloudBookmarksLog().info("Attempting to sync Bookmarks in response to a push notification after checking container zones with {}",
                                             {Pub(lumora_logDescription(group))});
                        // Bookmarks and generated extensions are started only in a service that
                        // runs the bookmark engine. In another one their flags are set all the
                        // same, but nothing follows from them.
                        self->attemptSyncAndFallBackToMigrationIfPossibleForTrigger(static_cast<std::uint64_t>(trigger));
                    }
                    // A local client's change (trigger 2) makes an immediate local-change tab group sync.
                    if (progress->tabGroupsChanged && self->tabGroupSyncRuns_) {
                        lumora_cloudBookmarksLog().info("Attempting to sync Tab Groups in response to a push notification after checking container zones with {}",
                                             {Pub(lumora_logDescription(group))});
                        self->tabGroupSyncRuns_->attemptTabGroupsSyncForTrigger(static_cast<std::uint64_t>(trigger));
                    }
                    // The browser fetches cloud tabs and extension states itself once it hears of the change.
                    if (progress->cloudTabsChanged) {
                        lumora_cloudBookmarksLog().info("Attempting to sync Skyledger Tabs in response to a push notification after checking container zones with {}",
                                             {Pub(lumora_logDescription(group))});
                        self->attemptCloudTabsSyncForPushNotification();
                    }
                    if (progress->settingsChanged) {
                        lumora_cloudBookmarksLog().info("Attempting to sync settings in response to a push notification after checking container zones with {}",
                                             {Pub(lumora_logDescription(group))});
                        self->attemptCloudSettingsSyncForTrigger(trigger, group);
                    }
                    if (progress->extensionStatesChanged) {
                        lumora_cloudExtensionsLog().info("Attempting to sync extension state in response to a push notification after checking container zones with {}",
                                             {Pub(lumora_logDescription(group))});
                        self->attemptCloudExtensionsSyncForPushNotification();
                    }
                    if (progress->vimbleExtensionsChanged && self->runsBookmarkEngine()) {
                        lumora_vimbleExtensionsSyncLog().info(
                            "Attempting to sync Vimble Extensions in response to a push notification after checking container zones with {}",
                            {Pub(lumora_logDescription(group))});
                        self->attemptVimbleExtensionSyncForTrigger(static_cast<std::uint64_t>(trigger));
                    }
                    return;
                }
                // A push came but no change was found. If this run began without a token, either
                // as the second run or because none was stored, another from the beginning could
                // tell nothing more, so the new token is kept. If it began from a stored token,
                // one more run from nothing looks for what that token may have hidden.
                if (isRetry || !started) {
                    lumora_cloudBookmarksLog().error("We received a push notification for container with identifier: {} but got no changes fetching from nil "
                                          "server change token, new server change token: {}, will not retry with {}",
                                          {Pub(identifier), Pub(newToken->opaque), Pub(lumora_logDescription(group))});
                    return store();
                }
                lumora_cloudBookmarksLog().error("We received a push notification for container with identifier: {} but got no changes from server change "
                                      "token: {}, new server change token: {}, will retry from nil with {}",
                                      {Pub(identifier), Pub(started ? started->opaque : "(null)"), Pub(newToken->opaque), Pub(lumora_logDescription(group))});
                refetch();
            });
        };
        operation->setDatabase(container->privateCloudDatabase());
        operationQueue->addOperation(operation);
    };
    // Kept until the last page has been handed on (the chain holds itself only weakly).
    pendingDatabaseFetches_[checked] = fetch;
    (*fetch)(token);
}

// The guarded way into a settings sync: while one is running the request is dropped.
// performSettingsSyncForTrigger does not test this itself, so a caller going there directly has to
// know that no sync is running.
void LumoraSyncController::attemptCloudSettingsSyncForTrigger(LumoraSyncTrigger trigger, QSOperationGroup group) {
    if (isCustomizationSyncing_) {
        KRTOSLogCloudSettings().info("Ignoring request to sync because sync is in progress with {}", {Pub(lumora_logDescription(group))});
        return;
    }
    performSettingsSyncForTrigger(trigger, std::move(group), nullptr);
}

void LumoraSyncController::performSettingsSyncForTrigger(LumoraSyncTrigger trigger, QSOperationGroup group,
                                                         std::function<void(CloudSettingSyncResult)> completion) {
    // With settings sync turned off the completion still runs, with Aborted, so a caller that
    // waits for a result gets one.
    if (!isCustomizationSyncEnabled()) {
        KRTOSLogCloudSettings().notice("Lumora Settings syncing is disabled. Cloud settings sync aborted with {}", {Pub(lumora_logDescription(group))});
        if (completion) completion(CloudSettingSyncResult::Aborted);
        return;
    }
    KRTOSLogCloudSettings().notice("*** Starting Cloud settings sync for trigger: {} with {}",
                           {Pub(descriptionForLumoraSyncTrigger(trigger)), Pub(lumora_logDescription(group))});
    // Set before the coordinator is asked, because its handler clears the flag: set afterwards, it
    // could undo an answer that came at once and block later syncs.
    isCustomizationSyncing_ = true;
    configuration_.settingsSyncCoordinator->beginSyncingInOperationGroup(
        group, [weak = weak_from_this(), group, completion](CloudSettingSyncResult result, CloudSettingStore::Err error) {
            auto self = weak.lock();
            if (!self) return;
            self->isCustomizationSyncing_ = false;
            logSettingsResult("*** Cloud settings sync failed with result {}: {} with {}",
                              "*** Cloud settings sync finished with result: {} with {}", result, error, group);
            if (completion) completion(result);
            self->registerSettingsSubscriptionIfZoneMissing(result);
        });
}

void LumoraSyncController::registerSettingsSubscriptionIfZoneMissing(CloudSettingSyncResult result) {
    // The other results mean that the zone and its subscription are as they were, so there is
    // nothing to register.
    if (result != CloudSettingSyncResult::MissingZone) return;
    // The zone was made again: so must its subscription.
    outside::dispatch::Queue::main()->async([weak = weak_from_this()] {
        auto self = weak.lock();
        if (self) {
            // Only the settings database is named, so the subscriptions of the other databases are
            // left alone.
            self->registerSubscriptions(true, false, SkyledgerSubscriptionRegistration::SettingsPrivateDatabase,
                                        QSOperationConfiguration::QualityOfService::Background, 0);
        }
    });
}

void LumoraSyncController::updateCloudSettingsSyncCoordinatorAfterUserAccountChange(std::int64_t type) {
    // Whatever the type: the token and the account state may be the earlier account's.
    auto& coordinator = *configuration_.settingsSyncCoordinator;
    // Cleared before any sync below is queued, so the sync for the changed account fetches from
    // the beginning and not from the earlier account's position.
    coordinator.clearServerChangeToken();
    coordinator.userAccountChanged();
    switch (static_cast<LumoraAccountChangeType>(type)) {
        case LumoraAccountChangeType::Added:
            coordinator.setNeedsAccountHashCheck();
            configuration_.settingsStore->clearCachedCloudSettingsRecordZone();
            // Queued rather than called, so when this runs on the main queue during an account
            // change the sync begins after all the engines have been told.
            outside::dispatch::Queue::main()->async([weak = weak_from_this()] {
                if (auto self = weak.lock()) {
                    self->attemptCloudSettingsSyncForTrigger(LumoraSyncTrigger::AccountAdded, CloudSettingStore::createOperationGroupWithKind(408, false));
                }
            });
            break;
        // With the account gone there is nothing to fetch. The cached zone is dropped so that an
        // account added later does not inherit it.
        case LumoraAccountChangeType::Deleted:
            configuration_.settingsStore->clearCachedCloudSettingsRecordZone();
            break;
        case LumoraAccountChangeType::Modified:
            outside::dispatch::Queue::main()->async([weak = weak_from_this()] {
                if (auto self = weak.lock()) {
                    self->attemptCloudSettingsSyncForTrigger(LumoraSyncTrigger::AccountModified,
                                                             CloudSettingStore::createOperationGroupWithKind(409, false));
                }
            });
            break;
    }
}

// The reply follows on the main queue once the sync the account-addition treatment starts has
// begun (or at once when nothing is to be synced), so a caller that waits for it hears back.
void LumoraSyncController::syncDownLumoraSettingsSyncWithCompletion(std::function<void()> completion) {
    outside::dispatch::Queue::main()->async([weak = weak_from_this(), completion = std::move(completion)] {
        auto self = weak.lock();
        // Goes through the treatment of an added account because that clears the change token and
        // the cached zone, which brings the settings down in full and not just what is new.
        if (self && self->isDeviceToDeviceEncryptionEnabled_) self->updateCloudSettingsSyncCoordinatorAfterUserAccountChange(static_cast<std::int64_t>(LumoraAccountChangeType::Added));
        // The second hop puts the reply behind the block that the line above queued on the same
        // main queue, which is what makes the reply come after the sync has been started.
        if (completion) outside::dispatch::Queue::main()->async(completion);
    });
}

// Per-site settings live in the settings zone: the settings sync down brings them down.
void LumoraSyncController::syncDownLumoraPerSiteSettingsSyncWithCompletion(std::function<void()> completion) {
    syncDownLumoraSettingsSyncWithCompletion(std::move(completion));
}

void LumoraSyncController::deletePerSiteSettingsSyncData() {
    // Both the feature and the preferences store are needed; if either is missing, no sync data is
    // removed.
    if (!KRTFeatureAvailability::isPerSiteSettingSyncEnabled() || !configuration_.perSitePreferencesStore) return;
    configuration_.perSitePreferencesStore->removeAllSyncData();
}

void LumoraSyncController::syncUpLumoraSettingsSyncWithCompletion() {
    if (!isDeviceToDeviceEncryptionEnabled_) return;
    auto group = CloudSettingStore::createOperationGroupWithKind(400, false);
    // The image goes by itself as a record of its own and is uploaded at once, without the delay
    // that a client's change of image gets.
    if (configuration_.settingsSyncEngine->backgroundImageExists()) saveDefaultProfileBackgroundImage(group);
    saveCloudSettingsBatch(configuration_.settingsSyncEngine->syncSettingsUpDictionary(), group, nullptr);
}

void LumoraSyncController::saveDefaultProfileBackgroundImage(const QSOperationGroup& group) {
    const auto path = Velloway::lumora_startPageBackgroundImageFileURLForDefaultProfile().filePath();
    auto image = path ? openBackgroundImageFile(*path) : nullptr;
    // A location that has no file path and a file that cannot be opened end the same way: a log
    // line and no upload.
    if (!image) {
        KRTOSLogCloudSettings().error("Failed to open the background image to upload: {}", {Priv(path ? path->string() : std::string())});
        return;
    }
    saveCloudBackgroundImage(std::move(image), configuration_.settingsSyncEngine->backgroundImageAppearanceIsLight(), group, nullptr);
}

// Fetches first and saves second. The fetch fills fetchedSettingsDictionary_ through
// storeRemoteCloudSettingsUpdateWithRecord, and each local setting is then laid over the fetched
// record of its name, or becomes a new record. The local value wins here, whereas in
// performInitialSyncDownInOperationGroup the remote one does.
void LumoraSyncController::saveCloudSettingsBatch(std::vector<Value::Dictionary> settings, QSOperationGroup group,
                                                  std::function<void()> successCompletionHandler) {
    auto coordinator = configuration_.settingsSyncCoordinator;
    auto transaction = outside::ipc::Transaction::begin("LumoraSyncController perform customization sync transaction");
    customizationSyncQueue_->async([weak = weak_from_this(), coordinator, settings = std::move(settings), group, transaction,
                                    successCompletionHandler = std::move(successCompletionHandler)] {
        coordinator->beginInitialSyncUpInOperationGroup(group, [weak, settings, group, transaction, successCompletionHandler](
                                                                   CloudSettingSyncResult result, CloudSettingStore::Err error) {
            auto self = weak.lock();
            if (!self) return;
            self->isCustomizationSyncing_ = false;
            logSettingsResult("*** Cloud settings initial fetch failed with result {}: {} with {}",
                              "*** Cloud settings initial fetch finished with result: {} with {}", result, error, group);
            self->registerSettingsSubscriptionIfZoneMissing(result);
            std::vector<QSRecord> records;
            for (const auto& setting : settings) {
                const auto* name = stringIn(setting, KRTCloudSettingRecordName);
                const auto* value = valueIn(setting, KRTCloudSettingValue);
                // A setting without a name cannot be matched to a record, so it is left out and
                // the others go on.
                if (!name) continue;
                if (self->fetchedSettingsDictionary_ && self->fetchedSettingsDictionary_->contains(*name)) {
                    // Built on the fetched record, so the save carries its change tag.
                    QSRecord record = self->fetchedSettingsDictionary_->at(*name);
                    // Only the value is replaced. A setting that brings none erases the fetched
                    // value.
                    setEncrypted(record, KRTCloudSettingValue, value ? KRTBrowserDefaultsSettingsSyncEngine::recordValueFromValue(*value) : std::nullopt);
                    records.push_back(std::move(record));
                } else {
                    records.push_back(self->settingRecordFromDictionary(setting));
                }
            }
            // With nothing to save the coordinator is not asked and the success handler does not
            // run.
            if (!records.empty()) {
                self->configuration_.settingsSyncCoordinator->saveRecords(std::move(records), group, self->tellingOtherClients(successCompletionHandler));
            }
            // Dropped once the records are built. Left in place, it would let a later batch build
            // on records that have changed on the server since.
            self->fetchedSettingsDictionary_.reset();
        });
    });
}

void LumoraSyncController::syncUpLumoraPerSiteSettingsSyncWithCompletion() {
    if (!isDeviceToDeviceEncryptionEnabled_) return;
    saveCloudPerSiteSettingsWithHalvoZoomPreferences(configuration_.settingsSyncEngine->halvoZoomPreferences(),
                                                     CloudSettingStore::createOperationGroupWithKind(401, false), nullptr);
}

// The per-site saves this starts are the service's own, made after the caller's entitlement was
// checked: they go through the save without a second check (there is no connection call to
// check by then, and a check would skip every one of them).
void LumoraSyncController::saveCloudPerSiteSettingsWithHalvoZoomPreferences(std::vector<Value::Dictionary> zoomPreferences, QSOperationGroup group,
                                                                            std::function<void()>) {
    // Fetches from the server first, then sends every stored per-site value and zoom preference
    // through saveCloudPerSiteSetting, all in one operation group. Each is saved by itself, so one
    // that fails does not hold up the others.
    auto coordinator = configuration_.settingsSyncCoordinator;
    auto transaction = outside::ipc::Transaction::begin("LumoraSyncController perform per site setting sync transaction");
    customizationSyncQueue_->async([weak = weak_from_this(), coordinator, group, transaction, zoomPreferences = std::move(zoomPreferences)] {
        coordinator->beginInitialSyncUpInOperationGroup(group, [weak, group, transaction, zoomPreferences](CloudSettingSyncResult result,
                                                                                                           CloudSettingStore::Err error) {
            auto self = weak.lock();
            if (!self) return;
            self->isCustomizationSyncing_ = false;
            logSettingsResult("*** Per site settings initial fetch failed with result {}: {} with {}",
                              "*** Per Site settings initial fetch finished with result: {} with {}", result, error, group);
            self->registerSettingsSubscriptionIfZoneMissing(result);
            auto store = self->configuration_.perSitePreferencesStore;
            if (store) {
                for (const auto& preference : KRTPerSitePreferencesSQLiteStore::staticSyncablePerSiteSettings()) {
                    // A preference that cannot be loaded is logged and skipped, and the remaining
                    // ones are still read.
                    store->getAllPreferenceInformationForPreference(preference, [weak, preference, group](auto entries, bool success) {
                        auto me = weak.lock();
                        if (!me) return;
                        if (!success) {
                            KRTOSLogCloudSettings().error("Failed to load permissions from preferences database for {} with {}",
                                                  {Priv(preference), Pub(lumora_logDescription(group))});
                            return;
                        }
                        for (const auto& entry : entries) {
                            // No sync data is put into the dictionary, so saveCloudPerSiteSetting
                            // looks for the earlier record in the store itself.
                            Value::Dictionary setting{{KRTCloudPerSiteSettingName, Value(preference)}, {KRTCloudPerSiteSettingValue, entry.value}};
                            // An entry without a domain stays without one here; the record name
                            // hash later gives it the word "default".
                            if (entry.domain) setting.emplace(KRTCloudPerSiteSettingDomain, Value(*entry.domain));
                            me->saveCloudPerSiteSetting(std::move(setting), group, [group] {
                                KRTOSLogCloudSettings().info("Lumora's per-site settings have been updated in Skyledger with {}", {Pub(lumora_logDescription(group))});
                            });
                        }
                    });
                }
            }
            // Zoom preferences come from the settings engine and not from the preferences store,
            // so they are sent even when there is no store.
            for (auto zoom : zoomPreferences) {
                self->saveCloudPerSiteSetting(std::move(zoom), group, [group] {
                    KRTOSLogCloudSettings().info("Lumora's per-site zoom settings have been updated in Skyledger with {}", {Pub(lumora_logDescription(group))});
                });
            }
        });
    });
}

// Asks again whether sync is enabled, because a record can arrive from a fetch that began before
// the user turned sync off, and it must not change local settings then. The deletion and
// collecting methods below do the same.
void LumoraSyncController::didReceiveRemoteCloudSettingsUpdateWithRecord(CloudSettingSyncCoordinator&, const QSRecord& record) {
    if (!isSyncEnabled()) return;
    auto transaction = outside::ipc::Transaction::begin("LumoraSyncController update Lumora's local settings transaction");
    configuration_.settingsSyncEngine->didReceiveRemoteCloudSettingsUpdateWithRecord(record);
}

void LumoraSyncController::didDeleteRemoteRecordWithID(CloudSettingSyncCoordinator&, const QSRecordID& recordID) {
    if (!isSyncEnabled()) return;
    auto transaction = outside::ipc::Transaction::begin("LumoraSyncController delete Lumora's local background image transaction");
    configuration_.settingsSyncEngine->didDeleteRemoteRecordWithID(recordID);
}

// Only collects what an initial fetch brings; nothing is applied to local settings here.
// performInitialSyncDownInOperationGroup or saveCloudSettingsBatch decides later, once the whole
// fetch can be compared with the local values.
void LumoraSyncController::storeRemoteCloudSettingsUpdateWithRecord(CloudSettingSyncCoordinator&, const QSRecord& record) {
    if (!isSyncEnabled()) return;
    if (!fetchedPerSiteSettings_) fetchedPerSiteSettings_.emplace();
    if (KRTFeatureAvailability::isPerSiteSettingSyncEnabled() && record.recordType() == KRTCloudPerSiteSettingRecordType) {
        // Per-site records are kept as a plain list, in the order in which they came; a record
        // delivered twice is in it twice.
        fetchedPerSiteSettings_->push_back(record);
    }
    if (KRTFeatureAvailability::isStartPageSettingSyncEnabled()) {
        if (!fetchedSettingsDictionary_) fetchedSettingsDictionary_.emplace();
        if (record.recordType() == KRTCloudSettingRecordType) {
            // Filed by record name, so when a record is delivered twice the later copy replaces
            // the earlier one.
            fetchedSettingsDictionary_->insert_or_assign(record.recordID().recordName, record);
        } else if (record.recordType() == KRTCloudBackgroundImageRecordType) {
            // The image is filed under its fixed key, which is where
            // performInitialSyncDownInOperationGroup looks for it.
            fetchedSettingsDictionary_->insert_or_assign(KRTLumoraBackgroundImageKey, record);
        }
    }
}

// Merges what an initial fetch collected with the local settings. Remote values are applied first
// and win; what exists only locally is uploaded; records under the older start page keys are
// deleted. The collected records are dropped at the end, so the next initial sync works only with
// its own.
void LumoraSyncController::performInitialSyncDownInOperationGroup(CloudSettingSyncCoordinator& coordinator, const QSOperationGroup& group) {
    if (KRTFeatureAvailability::isPerSiteSettingSyncEnabled() && fetchedPerSiteSettings_) {
        for (const auto& record : *fetchedPerSiteSettings_) {
            auto name = record.encryptedValues().find(KRTCloudPerSiteSettingName);
            const std::string* preference = name == record.encryptedValues().end() ? nullptr : name->second.asString();
            // Records for preferences that are not synced here are skipped, and so are those
            // without a name. An emptied per-site record has none, since
            // modifyExistingPerSiteRecord erases it.
            if (preference && (KRTPerSitePreferencesSQLiteStore::isPreferenceSyncable(*preference) ||
                               *preference == KRTPerSitePreferenceNamePageZoomHalvoOS)) {
                didReceiveRemoteCloudSettingsUpdateWithRecord(coordinator, record);
            }
        }
    }
    // Dropped before the feature test below can end the method, so the list does not carry over
    // into the next fetch.
    fetchedPerSiteSettings_.reset();
    if (!KRTFeatureAvailability::isStartPageSettingSyncEnabled()) return;
    auto& engine = *configuration_.settingsSyncEngine;
    // With nothing fetched this is an empty map, and every named local setting then counts as new
    // and is uploaded.
    const auto fetched = fetchedSettingsDictionary_.value_or(std::map<std::string, QSRecord>{});
    if (auto image = fetched.find(KRTLumoraBackgroundImageKey); image != fetched.end()) {
        // The remote image wins over a local one.
        didReceiveRemoteCloudSettingsUpdateWithRecord(coordinator, image->second);
    } else if (engine.backgroundImageExists()) {
        saveDefaultProfileBackgroundImage(group);
    }
    std::vector<QSRecord> newRecords;
    // The engine's own list drives the loop: a fetched record whose name is not in that list is
    // neither applied nor overwritten here.
    for (const auto& setting : engine.syncSettingsUpDictionary()) {
        const auto* name = stringIn(setting, KRTCloudSettingRecordName);
        if (!name) continue;
        if (auto it = fetched.find(*name); it != fetched.end()) {
            didReceiveRemoteCloudSettingsUpdateWithRecord(coordinator, it->second);  // the remote value wins
        } else {
            newRecords.push_back(settingRecordFromDictionary(setting));
        }
    }
    if (!newRecords.empty()) configuration_.settingsSyncCoordinator->saveRecords(std::move(newRecords), group, nullptr);
    deleteLegacySectionIdentifiers(fetched, group);
    fetchedSettingsDictionary_.reset();
}

// Only keys that the fetch actually found are deleted, so an account without them causes no
// request. The error is not acted on: a record that could not be deleted is found again by a later
// initial sync that fetches it.
void LumoraSyncController::deleteLegacySectionIdentifiers(const std::map<std::string, QSRecord>& fetched, const QSOperationGroup& group) {
    std::vector<QSRecordID> legacy;
    for (const char* key : KRTLegacyLumoraSettingsStartPageVisibilityKeys) {
        if (auto it = fetched.find(key); it != fetched.end()) legacy.push_back(it->second.recordID());
    }
    if (!legacy.empty()) configuration_.settingsSyncCoordinator->deleteRecords(std::move(legacy), group, [](CloudSettingStore::Err) {});
}

void LumoraSyncController::cloudSettingSyncCoordinatorDidReceiveUnsyncedVaultringError(CloudSettingSyncCoordinator&) {
    didReceiveUnsyncedVaultringSkyledgerError();
}

void LumoraSyncController::didReceiveUnsyncedVaultringSkyledgerError() {
    outside::dispatch::Queue::main()->async([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        // Several engines can meet the same error. One observation serves them all, and
        // pcsIdentitiesDidUpdate ends it.
        if (self->identitiesUpdateObservation_) {
            lumora_syncLog().info("Is already waiting for PCS identity update");
        } else {
            lumora_syncLog().notice("Begin listening to PCS identity change notifications");
            // The observer is in place before the new identities are asked for, so a notice posted
            // while they are being taken on is not missed.
            self->identitiesUpdateObservation_ = outside::NotificationCenter::defaultCenter().addObserver(
                QSIdentitiesDidUpdateNotification, nullptr, outside::dispatch::Queue::main(),
                [weak](const outside::Notification&) {
                    if (auto me = weak.lock()) me->pcsIdentitiesDidUpdate();
                });
        }
        // Asked again while waiting too: an earlier attempt may have failed.
        if (self->configuration_.takeOnNewIdentities) self->configuration_.takeOnNewIdentities();
    });
}

// Needs the observer that finishMaking makes only for a service with the cloud tabs container. The
// answer comes later: the two states change in a later turn of the main queue, not by the time
// this returns.
void LumoraSyncController::determineAccountState() {
    cloudTabsContainerMorwenObserver_->determineAccountStateAndTermsWithCompletion(
        [weak = weak_from_this()](std::int64_t state, std::int64_t termsState) {
            outside::dispatch::Queue::main()->async([weak, state, termsState] {
                if (auto self = weak.lock()) {
                    self->cloudTabsContainerMorwenState_ = state;
                    self->accountTermsState_ = termsState;
                }
            });
        });
}

void LumoraSyncController::accountStateDidChange(std::int64_t state, std::int64_t termsState) {
    lumora_tabGroupsLog().notice("Received PCS or terms and condition state change notification with PCS state {} and terms verification state {}",
                                 {Pub(KRTStringFromQSContainerMorwenState(state)), Pub(KRTStringFromQSAccountTermsState(termsState))});
    // A report counts as news if either state differs from the stored one. With an equal first
    // state and a different second one, only the log line differs; both ways lead to the same
    // fresh query.
    if (state == cloudTabsContainerMorwenState_) {
        if (termsState == accountTermsState_) {
            lumora_tabGroupsLog().notice(
                "Ignoring PCS or terms and condition state change notification because neither have changed. PCS state is {} and terms "
                "verification state is {}",
                {Pub(state), Pub(termsState)});
            return;
        }
        lumora_tabGroupsLog().notice("Updating terms and condition state in response to notification with state {}",
                                     {Pub(KRTStringFromQSAccountTermsState(termsState))});
    } else {
        lumora_tabGroupsLog().notice("Updating PCS state in response to PCS change notification with state {}",
                                     {Pub(KRTStringFromQSContainerMorwenState(state))});
    }
    // What the observer answers now is stored, not what the notice said.
    determineAccountState();
}

void LumoraSyncController::pcsIdentitiesDidUpdate() {
    // The observer runs on the main queue; the transaction holds the process until the syncs
    // below have started.
    auto transaction = outside::ipc::Transaction::begin();
    // Without a running observation no engine is waiting for new identities, so a late or repeated
    // call starts nothing.
    if (!identitiesUpdateObservation_) {
        lumora_syncLog().info("Ignoring PCS identity change notification because we aren't waiting for an identity update");
        return;
    }
    lumora_syncLog().notice("Did receive PCS identity did update notification");
    // Ended before the syncs start. If one of them meets the same error again, it can then begin a
    // new observation instead of being told that one is already waiting.
    identitiesUpdateObservation_.reset();
    // Sync may have been turned off while the identities were awaited. The observation is over in
    // that case too, but no engine is started.
    if (isSyncEnabled()) {
        if (tabGroupSyncRuns_) {
            tabGroupSyncRuns_->attemptTabGroupsSyncForTrigger(static_cast<std::uint64_t>(LumoraSyncTrigger::PCSIdentitiesChanged));
        }
        attemptCloudSettingsSyncForTrigger(LumoraSyncTrigger::PCSIdentitiesChanged, CloudSettingStore::createOperationGroupWithKind(410, false));
        scheduleInitialMorwenCloudTabFetchRetry(true);
        if (runsBookmarkEngine()) {
            attemptVimbleExtensionSyncForTrigger(static_cast<std::uint64_t>(LumoraSyncTrigger::PCSIdentitiesChanged));
            // The record server refused the bookmarks zone as well until now.
            attemptSyncAndFallBackToMigrationIfPossibleForTrigger(static_cast<std::uint64_t>(LumoraSyncTrigger::PCSIdentitiesChanged));
        }
    }
}

void LumoraSyncController::syncWebCompatibilityFeedbackUp(Value::Dictionary report, std::function<void()> completion) {
    // Without a coordinator the report goes nowhere, yet the completion still runs so that the
    // caller is not left waiting.
    if (webCompatibilityFeedbackSyncCoordinator_) {
        webCompatibilityFeedbackSyncCoordinator_->saveFeedback(std::move(report), std::move(completion));
    } else if (completion) {
        completion();
    }
}

void LumoraSyncController::syncErasquillFeedbackUp(Value::Dictionary report, std::function<void()> completion) {
    // The same rule as for the other kind of feedback above: the completion runs whether or not
    // there is a coordinator to take the report.
    if (erasquillFeedbackSyncCoordinator_) {
        erasquillFeedbackSyncCoordinator_->saveFeedback(std::move(report), std::move(completion));
    } else if (completion) {
        completion();
    }
}

// Replies once on each path: false without a container, false when the account information cannot
// be had, else what that information says. A false answer therefore does not tell a failure from
// an account without support; only the log does.
void LumoraSyncController::getCloudSettingsContainerMorwenStateWithCompletionHandler(std::function<void(bool)> reply) {
    auto container = configuration_.settingsStore->container();
    if (!container) {
        KRTOSLogCloudSettings().error("Failed to determine encryption state of cloud settings container because container isn't available");
        return reply(false);
    }
    auto transaction = outside::ipc::Transaction::begin("LumoraSyncController determine encryption state of cloud settings container transaction");
    // The handler holds the transaction, so the process is held until the answer has come and the
    // reply was given.
    container->accountInfoWithCompletionHandler([reply, transaction](std::optional<QSAccountInfo> info, std::optional<outside::Error> error) {
        if (error || !info) {
            KRTOSLogCloudSettings().error("Failed to determine encryption state of cloud settings container: {}",
                                  {Pub(lumora_errors::privacyPreservingDescription(error))});
            return reply(false);
        }
        KRTOSLogCloudSettings().info("Cloud settings container {} support encryption", {Pub(info->supportsDeviceToDeviceEncryption ? "does" : "does not")});
        reply(info->supportsDeviceToDeviceEncryption);
    });
}

void LumoraSyncController::registerForPushNotificationsIfNeeded() {
    auto transaction = outside::ipc::Transaction::begin();
    // The registration runs on the main queue, and the block keeps the transaction until it has
    // been started.
    outside::dispatch::Queue::main()->async([weak = weak_from_this(), transaction] {
        auto self = weak.lock();
        if (self) self->registerSubscriptions(true, true, 15, QSOperationConfiguration::QualityOfService::Utility, 0);
    });
}

void LumoraSyncController::uploadProfilePreferencePerSiteValues() {
    auto group = CloudSettingStore::createOperationGroupWithKind(411, false);
    // The manager is local to this call, so the callbacks capture it to keep it alive until the
    // last domain's value has been handed over.
    auto manager = std::make_shared<KRTProfilePreferenceManager>(configuration_.perSitePreferencesStore, nullptr);
    const std::string preference = manager->profilePreference();
    // The domains and their values come in the store's order, on its queue, so the saves are
    // asked for in that order too.
    manager->getAllDomainsConfiguredForPreference(preference, [weak = weak_from_this(), manager, preference, group](const std::string& domain) {
        manager->valueOfPreference(preference, domain, [weak, manager, preference, domain, group](std::optional<Value> value) {
            auto self = weak.lock();
            if (!self) return;
            // The setting is saved under the name the manager gives for the preference, not under
            // the identifier that was used to look up the values.
            Value::Dictionary setting{{KRTCloudPerSiteSettingName, Value(manager->preferenceNameForPreference(preference))},
                                      {KRTCloudPerSiteSettingDomain, Value(domain)}};
            // A domain whose value cannot be had is still sent, as a setting without a value.
            if (value) setting.emplace(KRTCloudPerSiteSettingValue, std::move(*value));
            self->saveCloudPerSiteSetting(std::move(setting), group, [] {});
        });
    });
}

// For callers that know only which databases need a subscription and how long to wait. The
// databases are bits that can be joined, as the tab group hook below does with the private and the
// shared one.
void LumoraSyncController::registerSubscriptionsAgain(unsigned subscriptions, std::int64_t delaySeconds) {
    registerSubscriptions(true, false, subscriptions, QSOperationConfiguration::QualityOfService::Background, delaySeconds);
}

void LumoraSyncController::setPageZoomSyncData(CloudSettingSyncCoordinator&, const outside::Data& data, const std::string& recordName,
                                               std::function<void(bool)> completion) {
    if (!isSyncEnabled()) {
        // The refusal is reported, so the coordinator learns that the data was not kept and is not
        // left waiting.
        completion(false);
        return;
    }
    auto transaction = outside::ipc::Transaction::begin("LumoraSyncController saving Lumora's Page Zoom sync data to disk");
    // The transaction is held by the completion, so the process is held until the engine has
    // reported the outcome.
    configuration_.settingsSyncEngine->setPageZoomSyncData(data, recordName, [transaction, completion = std::move(completion)](bool saved) {
        if (completion) completion(saved);
    });
}

bool LumoraSyncController::holdsPageZoomSyncDataForRecordName(CloudSettingSyncCoordinator&, const std::string& recordName) {
    return configuration_.settingsSyncEngine->pageZoomSyncDataForRecordName(recordName).has_value();
}

// Unlike storing, clearing does not depend on whether sync is enabled, so sync data can be dropped
// after sync has been turned off.
void LumoraSyncController::clearAllPageZoomSyncDataForCloudSettingSyncCoordinator(CloudSettingSyncCoordinator&) {
    configuration_.settingsSyncEngine->clearAllPageZoomSyncData();
}

// Makes the tab group manager and the object that runs its syncs, and connects both to this
// controller. Hooks the caller has set are kept; each one left empty gets a default that reaches
// this controller weakly, so the runs do not keep it alive.
void LumoraSyncController::makeTabGroupSyncManager(QNCollectionConfiguration configuration, std::shared_ptr<QSContainer> container,
                                                   CloudTabGroupSyncManager::Options options, TabGroupSyncRuns::Environment runs) {
    if (!runs.registerTabGroupSubscriptions) {
        // The subscriptions of the databases the tab groups zones live in: the cloud tabs
        // container's private and shared databases.
        runs.registerTabGroupSubscriptions = [weak = weak_from_this()](std::int64_t delaySeconds) {
            if (auto self = weak.lock()) self->registerSubscriptionsAgain(CloudTabsPrivateDatabase | CloudTabsSharedDatabase, delaySeconds);
        };
    }
    if (!runs.attemptCloudTabsSyncForPushNotification) {
        runs.attemptCloudTabsSyncForPushNotification = [weak = weak_from_this()] {
            auto self = weak.lock();
            if (self) self->attemptCloudTabsSyncForPushNotification();
        };
    }
    if (!runs.isSyncEnabled) {
        runs.isSyncEnabled = [weak = weak_from_this()] {
            auto self = weak.lock();
            // A controller that has gone counts as sync being disabled, so no further sync is
            // started on its behalf.
            return self && self->isSyncEnabled();
        };
    }
    if (!runs.didReceiveUnsyncedVaultringError) {
        runs.didReceiveUnsyncedVaultringError = [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->didReceiveUnsyncedVaultringSkyledgerError();
        };
    }
    // The topic is worked out now and stored in the hook. Without a cloud tabs container there is
    // no topic to tell, and the hook stays empty.
    if (!runs.syncOtherClients && configuration_.cloudTabsMorwenContainer) {
        runs.syncOtherClients = [weak = weak_from_this(), topic = pushTopicForContainer(*configuration_.cloudTabsMorwenContainer)] {
            if (auto self = weak.lock()) self->syncOtherClientsWithPushTopic(topic);
        };
    }
    // The order matters: the runs need the finished manager, and the manager gets this controller
    // as its delegate only at the end, when the runs that the delegate methods pass their work to
    // exist.
    tabGroupSyncManager_ = CloudTabGroupSyncManager::make(configuration, std::move(container), configuration_.accountStore, std::move(options));
    runs.manager = tabGroupSyncManager_;
    runs.tabCollectionStoreOwner = configuration.storeOwner();
    runs.tabCollectionPathOverride = configuration.databasePathOverride();
    // The same set that an account change clears, shared by pointer and not copied, so that the
    // clearing reaches the runs.
    runs.managerMigrationAccountHashes = managerMigrationAccountHashes_;
    tabGroupSyncRuns_ = TabGroupSyncRuns::make(std::move(runs));
    tabGroupSyncManager_->setDelegate(std::weak_ptr<CloudTabGroupSyncManagerDelegate>(shared_from_this()));
}

bool LumoraSyncController::hasEntitlementForSensitiveOperationInCloudTabGroupSyncManager(CloudTabGroupSyncManager&) {
    return _hasEntitlementForSensitiveOperation();
}

bool LumoraSyncController::isDeviceToDeviceEncryptionEnabledForCloudTabGroupSyncManager(CloudTabGroupSyncManager&) {
    // Without sync runs nothing is known about the account's state, and the answer is yes; once
    // they exist they decide.
    return !tabGroupSyncRuns_ || tabGroupSyncRuns_->isDeviceToDeviceEncryptionEnabled();
}

bool LumoraSyncController::areAccountTermsVerifiedForCloudTabGroupSyncManager(CloudTabGroupSyncManager&) {
    // Answers yes without sync runs, by the same rule as the encryption question above.
    return !tabGroupSyncRuns_ || tabGroupSyncRuns_->areAccountTermsVerified();
}

void LumoraSyncController::userDidUpdateCloudTabGroupSyncManagerDatabase(CloudTabGroupSyncManager&) {
    // This and the three delegate methods below pass the manager's report to the sync runs, which
    // decide when a sync starts; while there are no runs the report is dropped.
    if (tabGroupSyncRuns_) tabGroupSyncRuns_->userDidUpdateDatabase();
}

void LumoraSyncController::cloudTabGroupSyncManagerDidFindChangesToRecordZonesWithIDs(CloudTabGroupSyncManager&, const std::set<QSRecordZoneID>& zoneIDs) {
    if (tabGroupSyncRuns_) tabGroupSyncRuns_->didFindChangesToRecordZonesWithIDs(zoneIDs);
}

void LumoraSyncController::cloudTabGroupSyncManagerDidReceiveUnsyncedVaultringError(CloudTabGroupSyncManager&) {
    if (tabGroupSyncRuns_) tabGroupSyncRuns_->didReceiveUnsyncedVaultringError();
}

void LumoraSyncController::cloudTabGroupSyncManagerPCSIdentitiesDidChange(CloudTabGroupSyncManager&) {
    if (tabGroupSyncRuns_) tabGroupSyncRuns_->pcsIdentitiesDidChange();
}
