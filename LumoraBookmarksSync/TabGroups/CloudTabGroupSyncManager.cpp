/*
 * Runs tab group syncing for one collection: it decides whether a sync may start, merges requests
 * that come close together, leaves the work to the sync coordinator and reports the outcome. A
 * request passes the gates, waits on a timer and then reaches the delegate; a later call to
 * beginSyncing starts the coordinator. Syncs, migration and sharing use the same coordinator and
 * bookmark store, which are made only when the store owner is one that syncs. Delayed steps run on
 * the main queue and hold the manager weakly, so they do nothing to a manager that is gone.
 */
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupSyncManager.h"

#include <mutex>
#include <utility>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkAccountPropertiesStore.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkDatabaseAccessProvider.h"
#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "LumoraBookmarksSync/Support/SyncAgentNotifications.h"
#include "LumoraBookmarksSync/SyncController/CloudBookmarkSyncEngine.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupLogs.h"
#include "Outside/Marrowin/Support/KRTApplicationIdentifiers.h"
#include "Outside/Marrowin/Support/KRTCloudBookmarksError.h"
#include "Outside/Nimbra/QSError.h"
#include "Outside/Velloway/SyncSupport/KRTPerSitePreferencesSQLiteStore.h"

using outside::Value;
using outside::dispatch::Queue;
using outside::log::Pub;

namespace {

outside::Error managerError(std::int64_t code, const char* reason = nullptr) {
    Value::Dictionary info;
    if (reason) info.emplace(std::string(outside::ErrorKey::localizedFailureReason), Value(reason));
    return outside::Error(KRTCloudBookmarksErrorDomain, code, std::move(info));
}

std::string ownerText(std::int64_t storeOwner) { return QNDesqStringFromCollectionStoreOwner(storeOwner); }

}  // namespace

std::shared_ptr<CloudTabGroupSyncManager> CloudTabGroupSyncManager::make(QNCollectionConfiguration configuration, std::shared_ptr<QSContainer> container,
                                                                         std::shared_ptr<LumoraAccountStore> accountStore, Options options) {
    // Made in a statement of its own because the call below moves `configuration`; within one call
    // the move might come before the activity had read it.
    auto activity = CloudTabGroupMaintenanceActivity::make(configuration);
    return make(std::move(configuration), std::move(container), std::move(accountStore), std::move(options), std::move(activity));
}

std::shared_ptr<CloudTabGroupSyncManager> CloudTabGroupSyncManager::make(QNCollectionConfiguration configuration, std::shared_ptr<QSContainer> container,
                                                                         std::shared_ptr<LumoraAccountStore> accountStore, Options options,
                                                                         std::shared_ptr<CloudTabGroupMaintenanceActivity> maintenanceActivity) {
    // Construction takes two steps because weak_from_this() is empty until a shared_ptr owns the
    // object. Handlers and delegates set from the constructor would hold an empty pointer and
    // never reach the manager.
    auto manager = std::shared_ptr<CloudTabGroupSyncManager>(
        new CloudTabGroupSyncManager(std::move(configuration), std::move(container), std::move(accountStore), std::move(options)));
    manager->setUp(std::move(maintenanceActivity));
    return manager;
}

// The testing options are copied once, here. Exchanging them later does not change a manager that
// already exists, so a test must put its options in place before it calls make().
CloudTabGroupSyncManager::CloudTabGroupSyncManager(QNCollectionConfiguration configuration, std::shared_ptr<QSContainer> container,
                                                   std::shared_ptr<LumoraAccountStore> accountStore, Options options)
    : QNTabGroupSyncAgent(std::move(configuration)),
      container_(std::move(container)),
      accountStore_(std::move(accountStore)),
      options_(std::move(options)),
      testing_(testingOptionsInPlace()) {}

namespace {

// The testing options in place (none but in tests), guarded by the mutex.
std::mutex testingOptionsMutex;

}  // namespace

// Returns the options that were in place before, so a test can restore them with a second
// exchange.
CloudTabGroupSyncManager::TestingOptions CloudTabGroupSyncManager::exchangeTestingOptions(TestingOptions options) {
    std::lock_guard lock(testingOptionsMutex);
    std::swap(testingOptionsStorage(), options);
    return options;
}

CloudTabGroupSyncManager::TestingOptions CloudTabGroupSyncManager::testingOptionsInPlace() {
    std::lock_guard lock(testingOptionsMutex);
    return testingOptionsStorage();
}

// Hands out a reference to the shared options, so the caller must hold testingOptionsMutex for as
// long as it uses the reference; both callers above do.
CloudTabGroupSyncManager::TestingOptions& CloudTabGroupSyncManager::testingOptionsStorage() {
    static TestingOptions inPlace;
    return inPlace;
}

// Needs a manager already owned by a shared_ptr. The maintenance activity gets its delegate before
// it is registered, so that a run which finishes early has someone to tell.
void CloudTabGroupSyncManager::setUp(std::shared_ptr<CloudTabGroupMaintenanceActivity> maintenanceActivity) {
    // A share the person saved or stopped in the system sharing interface is synced soon.
    sharedTabGroupsObserver_ = QSSharingInterfaceObserver::make(container_);
    // One handler serves both a stopped and a saved share. It moves to the main queue before
    // touching the manager and goes straight to the inner scheduling method, so the entitlement
    // check of the public scheduleSyncIfNeeded() does not apply. A failed save or stop asks for no
    // sync.
    auto shareChanged = [weak = weak_from_this()](const QSRecordID&, const std::optional<outside::Error>& error) {
        if (error) return;
        Queue::main()->async([weak] {
            if (auto self = weak.lock()) self->_scheduleSyncIfNeeded();
        });
    };
    sharedTabGroupsObserver_->setShareStoppedHandler(shareChanged);
    sharedTabGroupsObserver_->setShareSavedHandler(
        [shareChanged](const QSRecordID& recordID, const std::optional<QSRecord>&, const std::optional<outside::Error>& error) { shareChanged(recordID, error); });
    maintenanceActivity->setDelegate(weak_from_this());
    if (_shouldSync()) _setUpSyncObjects();
    // The maintenance is the collection's, whether or not it syncs.
    maintenanceActivity_ = std::move(maintenanceActivity);
    // Without a scheduler the activity is kept, with its delegate set, but not registered.
    if (options_.scheduler) maintenanceActivity_->registerActivity(*options_.scheduler);
}

void CloudTabGroupSyncManager::_setUpSyncObjects() {
    // Runs only when _shouldSync() holds, so elsewhere in this class a null store, coordinator or
    // lock arbiter means that the collection does not sync. The order follows the dependencies:
    // the arbiter is built on the accessor, and the coordinator and presence updater on the store.
    // The observers can register only once the coordinator exists.
    databaseAccessor_ = CloudBookmarkDatabaseAccessProvider::tabGroupDatabaseAccessorWithStoreOwner(configuration().storeOwner());
    databaseLockArbiter_ = std::make_shared<CloudBookmarkDatabaseLockArbiter>(*databaseAccessor_);
    std::shared_ptr<CloudBookmarkStoreLocalStorage> storage;
    if (options_.cloudBookmarksDefaults) {
        storage = std::make_shared<CloudBookmarkStoreUserDefaultsStorage>(options_.cloudBookmarksDefaults, CloudBookmarkStoreType::CloudBookmarkStoreTypeTabGroups);
    }
    cloudBookmarkStore_ = CloudBookmarkStore::make(CloudBookmarkStoreType::CloudBookmarkStoreTypeTabGroups, container_, storage);
    syncCoordinator_ = CloudTabGroupSyncCoordinator::make(cloudBookmarkStore_, configuration(), accountStore_);
    syncCoordinator_->setDataSource(weak_from_this());
    syncCoordinator_->setDelegate(weak_from_this());
    // Observers are told in the order they registered: the profile data first, then the debugger.
    _registerTabGroupSyncObserver();
    identitiesObservation_ = outside::NotificationCenter::defaultCenter().addObserver(
        QSIdentitiesDidUpdateNotification, nullptr, outside::dispatch::Queue::main(), [weak = weak_from_this()](const outside::Notification&) {
            auto self = weak.lock();
            // The manager or its delegate may be gone by the time the notification arrives; either
            // one gives null here and the change is dropped.
            if (auto delegate = self ? self->delegate_.lock() : nullptr) delegate->cloudTabGroupSyncManagerPCSIdentitiesDidChange(*self);
        });
    tabGroupPresenceUpdater_ = CloudTabGroupPresenceUpdater::initWithCloudBookmarkStore(cloudBookmarkStore_);
    _startProcessMonitor();
    // A testing value wins over isEnabled(), in both directions. With a testing directory,
    // persistence is passed as true, because the debugger's default would follow isEnabled() and
    // might write nothing.
    if (testing_.makesSyncDebugger.value_or(CloudTabGroupSyncDebugger::isEnabled())) {
        syncDebugger_ = testing_.syncDebuggerDirectory.empty()
                            ? std::make_shared<CloudTabGroupSyncDebugger>()
                            : std::make_shared<CloudTabGroupSyncDebugger>(testing_.syncDebuggerDirectory, true);
        syncCoordinator_->registerSyncObserver(syncDebugger_);
    }
}

void CloudTabGroupSyncManager::_registerTabGroupSyncObserver() {
    // The manager's tab collection, opened here and kept: the observer asks it whether the user has
    // profiles besides the default one.
    std::shared_ptr<const KRTProfileProvider> provider = QNTabCollection::initWithConfiguration(configuration(), true);
    // With neither testing override the short constructor builds the usual services. With just
    // one, the other is filled in here with the same defaults, so a test can replace the
    // preferences and keep the real directory, or the reverse. The provider is copied in this
    // branch, as both the preferences and the observer need it.
    if (!testing_.profilePreferenceManager && testing_.profileDataDirectory.empty()) {
        tabGroupSyncObserver_ = std::make_shared<CloudTabGroupSyncObserver>(std::move(provider));
    } else {
        auto preferences = testing_.profilePreferenceManager
                               ? testing_.profilePreferenceManager
                               : std::make_shared<KRTProfilePreferenceManager>(KRTPerSitePreferencesSQLiteStore::sharedStore(), provider);
        const auto directory = testing_.profileDataDirectory.empty() ? QNLumoraContainerPath() / "Profiles" : testing_.profileDataDirectory;
        tabGroupSyncObserver_ =
            std::make_shared<CloudTabGroupSyncObserver>(provider, std::move(preferences), std::make_shared<KRTProfileDataManager>(directory));
    }
    syncCoordinator_->registerSyncObserver(tabGroupSyncObserver_);
}

CloudTabGroupSyncManager::~CloudTabGroupSyncManager() {
    // There is no monitor when syncing is off or when making it failed. An update already on its
    // way finds the weak pointer expired and does nothing.
    if (processMonitor_) processMonitor_->invalidate();
}

void CloudTabGroupSyncManager::_startProcessMonitor() {
    const std::string browser = testing_.browserBundleIdentifier.empty() ? std::string(lumora_lumoraApplicationPlatformBundleIdentifier())
                                                                         : testing_.browserBundleIdentifier;
    // Keeps canUseDiscretionarySync_ as the opposite of "the browser is running". Updates arrive
    // on the main queue and the handler holds the manager weakly, since the manager owns the
    // monitor and a strong pointer would form a cycle.
    auto monitor = outside::ipc::ProcessMonitor::make(browser, Queue::main(), [weak = weak_from_this()](const outside::ipc::ProcessStateUpdate& update) {
        if (auto self = weak.lock()) self->canUseDiscretionarySync_ = !update.isRunning;
    });
    // A failure is logged and setup goes on. The handler above then never runs, so the flag keeps
    // the value it started with and no update can turn discretionary syncs on.
    if (!monitor) {
        lumora_tabGroupsLog().error("Cannot watch {}, so it counts as running: {}", {Pub(browser), Pub(monitor.error().localizedDescription())});
        return;
    }
    processMonitor_ = *monitor;
}

// Every operation group of this class is made here, so syncs, migration, sharing and presence
// moves all get the same quality of service and the same 30 second request timeout. Only the kind
// differs between them.
QSOperationGroup CloudTabGroupSyncManager::_createOperationGroupWithKind(std::int64_t kind) {
    QSOperationGroup group = lumora_operationGroupWithKind(kind);
    group.defaultConfiguration.qualityOfService = QSOperationConfiguration::QualityOfService::Utility;
    group.defaultConfiguration.timeoutIntervalForRequest = std::chrono::seconds(30);
    return group;
}

bool CloudTabGroupSyncManager::_shouldSync() const {
    // Owners 1, 2 and 3 sync; 0 and 4 do not. The answer decides at setup whether the sync objects
    // are made and is asked again before each sync, so both uses must keep agreeing.
    const std::int64_t owner = configuration().storeOwner();
    return owner >= 1 && owner <= 3;
}

std::optional<QSRecordZoneID> CloudTabGroupSyncManager::recordZoneID() const {
    // No store means the collection does not sync, so there is no zone to name.
    if (!cloudBookmarkStore_) return std::nullopt;
    return cloudBookmarkStore_->bookmarksRecordZoneID();
}

bool CloudTabGroupSyncManager::handlesRecordChangesToRecordZoneWithID(const QSRecordZoneID& zoneID) const {
    return cloudBookmarkStore_ && cloudBookmarkStore_->handlesRecordChangesToRecordZoneWithID(zoneID);
}

std::filesystem::path CloudTabGroupSyncManager::databasePath() { return QNTabCollection::databasePathForConfiguration(configuration()); }

// MARK: Gates

bool CloudTabGroupSyncManager::_hasEntitlementForSensitiveOperation() {
    // A missing delegate counts as no entitlement, the opposite of the two checks that follow.
    // Entitled calls are therefore refused once the delegate is gone.
    auto delegate = delegate_.lock();
    return delegate && delegate->hasEntitlementForSensitiveOperationInCloudTabGroupSyncManager(*this);
}

bool CloudTabGroupSyncManager::_deviceToDeviceEncryptionEnabled() {
    auto delegate = delegate_.lock();
    // Only a delegate that answers no blocks here; with no delegate the check passes. The account
    // terms check below works the same way.
    return !delegate || delegate->isDeviceToDeviceEncryptionEnabledForCloudTabGroupSyncManager(*this);
}

bool CloudTabGroupSyncManager::_accountTermsVerified() {
    auto delegate = delegate_.lock();
    return !delegate || delegate->areAccountTermsVerifiedForCloudTabGroupSyncManager(*this);
}

// The common gate for scheduling a sync, starting one and accepting a share from metadata. It is
// more than a question: a refusal during a migration is remembered in syncRefusedDuringMigration_,
// and the end of the migration then schedules a sync. The migration is checked before encryption
// and terms, so a request those would also refuse is remembered too; the later attempt asks about
// them again.
bool CloudTabGroupSyncManager::_readyToScheduleSync() {
    auto& log = lumora_tabGroupsLog();
    if (!_shouldSync()) {
        log.info("Not scheduling a sync being syncing is not enabled for this platform");
        return false;
    }
    if (isMigrating_) {
        log.info("Not scheduling a sync being we are currently migrating");
        syncRefusedDuringMigration_ = true;
        return false;
    }
    if (!_deviceToDeviceEncryptionEnabled()) {
        log.info("Not scheduling a sync because morwen is not available");
        return false;
    }
    if (!_accountTermsVerified()) {
        log.info("Not scheduling a sync because user did not accept terms and conditions on their account.");
        return false;
    }
    return true;
}

// MARK: Requesting a sync

void CloudTabGroupSyncManager::scheduleSyncIfNeeded() {
    // The entitlement is checked at once, on the caller's queue, and the other gates later on the
    // main queue. Callers inside the class use _scheduleSyncIfNeeded() directly and so skip this
    // check.
    if (!_hasEntitlementForSensitiveOperation()) {
        lumora_tabGroupsLog().info("Not scheduling a sync because entitlement is missing");
        return;
    }
    Queue::main()->async([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->_scheduleSyncIfNeeded();
    });
}

// Merges requests: each new one cancels the waiting timer and starts the full delay again. Three
// requests that each come before the previous timer fires thus lead to one call of the delegate,
// kScheduledSyncDelay after the third. Must run on the main queue, where the timer fires. No timer
// is started for a delegate that does not answer the update call.
void CloudTabGroupSyncManager::_scheduleSyncIfNeeded() {
    if (!_readyToScheduleSync()) return;
    auto delegate = delegate_.lock();
    if (!delegate || !delegate->answersUserDidUpdateCloudTabGroupSyncManagerDatabase()) return;
    lumora_tabGroupsLog().info("Scheduling a tab group sync operation");
    _cancelSyncTimer();
    scheduledSyncTimer_ = outside::dispatch::Timer::make(Queue::main(), kScheduledSyncDelay, false, [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        // Opens the period for discretionary syncs, counted from the moment the timer fires and
        // not from the request. It is set before the delegate is told, so that a delegate which
        // asks shouldScheduleDiscretionarySync() during the call already gets the new answer.
        self->dateToUseDiscrectionarySync_ = outside::dispatch::now() + kDiscretionarySyncPeriod;
        // The delegate is looked up again because it may have gone, or been replaced, during the
        // delay.
        if (auto owner = self->delegate_.lock(); owner && owner->answersUserDidUpdateCloudTabGroupSyncManagerDatabase()) {
            owner->userDidUpdateCloudTabGroupSyncManagerDatabase(*self);
        }
        self->_cancelSyncTimer();
    });
    scheduledSyncTimer_->setTolerance(kScheduledSyncLeeway);
}

void CloudTabGroupSyncManager::_cancelSyncTimer() {
    // Works with no timer waiting too, as on the first request. Dropping the pointer makes a set
    // timer mean that a request is pending.
    if (scheduledSyncTimer_) scheduledSyncTimer_->cancel();
    scheduledSyncTimer_.reset();
}

bool CloudTabGroupSyncManager::shouldScheduleDiscretionarySync() {
    // True only while the browser is known not to run and the period is open. Before the first
    // timer has fired there is no date, and the browser's state alone decides. Once the date has
    // passed the answer is false until another scheduled sync fires and sets a new one.
    return canUseDiscretionarySync_ && (!dateToUseDiscrectionarySync_ || *dateToUseDiscrectionarySync_ > outside::dispatch::now());
}

// MARK: Syncs and migration

void CloudTabGroupSyncManager::beginSyncingWithOperationGroupKind(std::int64_t kind, bool isLocalChange,
                                                                  std::function<void(std::uint64_t, std::optional<outside::Error>)> completion) {
    auto& log = lumora_tabGroupsLog();
    const QSOperationGroup group = _createOperationGroupWithKind(kind);
    const std::string owner = ownerText(configuration().storeOwner());
    log.notice("••• Starting TabGroups sync for manager {} with {}", {Pub(owner), Pub(group.name)});
    // A refusal calls the completion before this method returns, with result 4 and no error. A
    // caller must therefore look at the result, since a missing error does not mean that a sync
    // ran. No finish notification is sent in this case.
    if (!_readyToScheduleSync()) {
        log.error("••• TabGroups sync failed for manager {} with result <Aborted>, {}", {Pub(owner), Pub(group.name)});
        return completion(4, std::nullopt);
    }
    // Set only after the gates have passed, because the one place that clears it is the
    // coordinator's completion below, which a refused sync never reaches.
    setSyncing(true);
    syncCoordinator_->beginSyncing(group, isLocalChange, [weak = weak_from_this(), owner, group, completion = std::move(completion)](std::uint64_t result,
                                                                                                                                  std::optional<outside::Error> error) {
        auto& doneLog = lumora_tabGroupsLog();
        // This error is only logged here, in addition to the general failure line. The delegate
        // hears of it by another way, when the coordinator calls
        // cloudTabGroupSyncCoordinatorDidReceiveUnsyncedVaultringError.
        if (error && lumora_errors::isSkyledgerErrorWithCode(*error, static_cast<std::int64_t>(QSErrorCode::IdentitiesNeedUpdate))) {
            doneLog.notice("Received unsynced Vaultring error with {}", {Pub(group.name)});
        }
        if (error) {
            doneLog.error("••• TabGroups sync failed for manager {} with result <{}>: {}, {}",
                          {Pub(owner), Pub(KRTStringFromCloudBookmarksSyncResult(result)), Pub(lumora_errors::privacyPreservingDescription(error)),
                           Pub(group.name)});
        } else {
            doneLog.notice("••• TabGroups sync finished for manager {} with result: {}, {}",
                           {Pub(owner), Pub(KRTStringFromCloudBookmarksSyncResult(result)), Pub(group.name)});
        }
        // The flag is cleared before the completion runs, so a completion that asks sees the sync
        // as over. The completion is called even if the manager has gone meanwhile; otherwise its
        // caller would wait forever.
        auto self = weak.lock();
        if (self) self->setSyncing(false);
        completion(result, error);
        // Sent after failures as well as successes, with the result telling them apart. The hop to
        // the main queue is always made, so the notification goes out in a later turn even when
        // the coordinator finishes there.
        Queue::main()->async([weak, result] {
            if (auto again = weak.lock()) again->sendSyncDidFinishNotificationWithResult(result);
        });
    });
}

void CloudTabGroupSyncManager::beginSyncing(std::int64_t operationGroupKind, bool isLocalChange, std::function<void(std::uint64_t)> completion) {
    // Drops the error: a caller of this form can tell a failure only by the result.
    beginSyncingWithOperationGroupKind(operationGroupKind, isLocalChange,
                                       [completion = std::move(completion)](std::uint64_t result, std::optional<outside::Error>) { completion(result); });
}

void CloudTabGroupSyncManager::startMigrationIfNeeded() {
    // A second call during a migration does nothing, and neither does a call for a collection that
    // does not sync. From here until the coordinator finishes, isMigrating_ also makes
    // _readyToScheduleSync() refuse every sync.
    if (isMigrating_ || !syncCoordinator_) return;
    isMigrating_ = true;
    auto& log = lumora_tabGroupsLog();
    const QSOperationGroup group = _createOperationGroupWithKind(200);
    const std::string owner = ownerText(configuration().storeOwner());
    log.notice("*•• Starting TabGroups migration for manager {} with {}", {Pub(owner), Pub(group.name)});
    syncCoordinator_->beginMigration(group, [weak = weak_from_this(), owner, group](std::uint64_t result, std::optional<outside::Error> error) {
        auto& doneLog = lumora_tabGroupsLog();
        if (error) {
            doneLog.error("*•• TabGroups migration failed for manager {} with result <{}>: {}, {}",
                          {Pub(owner), Pub(KRTStringFromCloudBookmarksSyncResult(result)), Pub(lumora_errors::privacyPreservingDescription(error)),
                           Pub(group.name)});
        } else {
            doneLog.notice("*•• TabGroups migration finished for manager {} with result: {}, {}",
                           {Pub(owner), Pub(KRTStringFromCloudBookmarksSyncResult(result)), Pub(group.name)});
        }
        auto self = weak.lock();
        // There is no caller's completion to serve here, unlike in a sync, so a manager that has
        // gone ends the matter.
        if (!self) return;
        // Must be cleared before the block below runs: with the flag still set, the new request
        // would be refused and remembered again, with no migration left to pick it up. However
        // many requests were refused, they are made good by one scheduled sync, and a failed
        // migration releases them as well.
        self->isMigrating_ = false;
        Queue::main()->async([weak, result] {
            auto again = weak.lock();
            if (!again) return;
            again->sendSyncDidFinishNotificationWithResult(result);
            // Dropping a refused request for good would leave a change made during the migration
            // unsent (or a push's changes unfetched) until some later sync.
            if (std::exchange(again->syncRefusedDuringMigration_, false)) again->_scheduleSyncIfNeeded();
        });
    });
}

void CloudTabGroupSyncManager::sendSyncDidFinishNotificationWithResult(std::uint64_t result) {
    lumora_tabGroupsLog().info("Sending notification of tab group sync result: {}", {Pub(result)});
    // The test's hook takes the place of the notification, so nothing is posted outside the
    // process when it is set.
    if (testing_.postSyncResult) return testing_.postSyncResult(result);
    lumora_postSyncAgentNotification(QNTabGroupSyncAgentDidFinishSyncNotificationName,
                                     {{QNTabGroupSyncAgentSyncResultKey, Value(static_cast<std::int64_t>(result))}});
}

void CloudTabGroupSyncManager::clearCachedRecordZone() {
    // For callers from outside, who need the entitlement; without it the call silently does
    // nothing.
    if (!cloudBookmarkStore_ || !_hasEntitlementForSensitiveOperation()) return;
    cloudBookmarkStore_->clearCachedRecordZone();
}

void CloudTabGroupSyncManager::clearCachedRecordZoneAfterAccountChange() {
    // Clears the zone whatever the delegate says about the entitlement, and even with no delegate.
    if (cloudBookmarkStore_) cloudBookmarkStore_->clearCachedRecordZone();
}

// MARK: Sharing and presence

std::optional<outside::Error> CloudTabGroupSyncManager::_sharingGateError() {
    // Gives the first obstacle as an error ready for the caller, the entitlement before the
    // encryption. It does not look at migration, account terms or the store owner, so each sharing
    // method must handle a null coordinator or store itself.
    if (!_hasEntitlementForSensitiveOperation()) return managerError(kErrorMissingEntitlement, "The attempted operation requires an entitlement");
    if (!_deviceToDeviceEncryptionEnabled()) return managerError(kErrorMorwenUnavailable, "Morwen is currently unavailable on the current account.");
    return std::nullopt;
}

namespace {

outside::Error notSyncingError() { return managerError(CloudTabGroupSyncManager::kErrorSharingUnavailable, "Tab groups do not sync in this store."); }

// A coordinator run that ended without a share and without an error (a migration still to be
// done, say) is no success: the caller gets the not-ready error rather than nothing at all.
std::optional<outside::Error> shareFailure(const std::optional<QSRecord>& share, std::optional<outside::Error> error) {
    // Only the case with neither share nor error is changed. An error is passed on as it is, even
    // next to a share.
    if (!share && !error) return managerError(CloudTabGroupSyncManager::kErrorNotReady);
    return error;
}

std::string zoneText(const QSRecordZoneID& zone) { return zone.zoneName + ":" + zone.ownerName; }

// The metadata as logged: where it points, never its token.
std::string metadataText(const QSShareMetadata& metadata) {
    return "<share " + metadata.shareRecordName + " in " + zoneText(metadata.zoneID) + " of " + metadata.ownerName + ">";
}

}  // namespace

void CloudTabGroupSyncManager::beginSharingTabGroupWithUUID(const std::string& uuid, ShareReply reply) {
    // Refusals reply before this method returns; the real answer comes from the coordinator's
    // completion. A caller must be ready for both.
    if (auto error = _sharingGateError()) return reply(std::nullopt, error);
    if (!syncCoordinator_) return reply(std::nullopt, notSyncingError());
    const QSOperationGroup group = _createOperationGroupWithKind(290);
    lumora_tabGroupsLog().notice("••* Will begin sharing tab group with UUID: {}, with {}", {Pub(uuid), Pub(group.name)});
    syncCoordinator_->beginSharingTabGroupWithUUID(
        uuid, group, [uuid, group, reply = std::move(reply)](std::uint64_t result, std::optional<QSRecord> share, std::optional<outside::Error> error) {
            auto& log = lumora_tabGroupsLog();
            // The log goes by the result and the reply by the share and the error. A result of 0
            // without a share is therefore logged with zone "(none)", while the caller gets the
            // not-ready error from shareFailure().
            if (result != 0) {
                log.error("••* Failed to begin sharing tab group with UUID: {}, result: {}, error: {}, {}",
                          {Pub(uuid), Pub(KRTStringFromCloudBookmarksSyncResult(result)), Pub(lumora_errors::privacyPreservingDescription(error)),
                           Pub(group.name)});
            } else {
                log.notice("••* Did successfully begin sharing tab group with UUID: {}, in shared zone: {}, {}",
                           {Pub(uuid), Pub(share ? zoneText(share->recordID().zoneID) : std::string("(none)")), Pub(group.name)});
            }
            // Worked out first because the next line gives the share away.
            auto failure = shareFailure(share, std::move(error));
            reply(std::move(share), std::move(failure));
        });
}

void CloudTabGroupSyncManager::acceptShareForURL(const std::string& url, std::optional<outside::Data> invitationTokenData, ShareReply reply) {
    if (auto error = _sharingGateError()) return reply(std::nullopt, error);
    if (!syncCoordinator_) return reply(std::nullopt, notSyncingError());
    // Neither the URL nor the invitation token goes into this log line. The coordinator's result
    // code is ignored below; the share and the error alone decide the reply.
    lumora_tabGroupsLog().info("Will begin accepting share");
    syncCoordinator_->acceptShareForURL(url, std::move(invitationTokenData), _createOperationGroupWithKind(292),
                                        [reply = std::move(reply)](std::uint64_t, std::optional<QSRecord> share, std::optional<outside::Error> error) {
                                            auto failure = shareFailure(share, std::move(error));
                                            reply(std::move(share), std::move(failure));
                                        });
}

void CloudTabGroupSyncManager::userDidAcceptTabGroupShareWithMetadata(QSShareMetadata metadata, const std::string& containerIdentifier,
                                                                      std::optional<std::string> profileIdentifier, ShareReply reply) {
    // Checked before the hop, so this refusal replies on the caller's queue. The checks after it
    // reply from the main queue.
    if (auto error = _sharingGateError()) return reply(std::nullopt, error);
    Queue::main()->async([weak = weak_from_this(), metadata = std::move(metadata), containerIdentifier, profileIdentifier = std::move(profileIdentifier),
                          reply = std::move(reply)]() mutable {
        auto self = weak.lock();
        // A manager that has gone still owes an answer, so the caller gets the not-ready error and
        // is not left waiting.
        if (!self) return reply(std::nullopt, managerError(kErrorNotReady));
        // Stricter than the other two ways to share: this one also stops during a migration or
        // with unverified terms. A refusal during a migration brings a sync afterwards but does
        // not accept the share, so the caller has to ask again. Passing this gate also means the
        // owner syncs, which is why the coordinator is used below with no null check.
        if (!self->_readyToScheduleSync()) return reply(std::nullopt, managerError(kErrorNotReady));
        auto& log = lumora_tabGroupsLog();
        const std::string& ours = self->container_->containerIdentifier();
        // The metadata must come from the very container this manager was made with. The
        // comparison is exact, and the error names both containers so that a mix-up can be seen
        // from its text.
        if (containerIdentifier != ours) {
            log.error("Ignoring QSShareMetadata because it is not part of the Tab Groups container: {}", {Pub(containerIdentifier)});
            const std::string reason = "Only container " + ours + " is supported, received share metadata from container " + containerIdentifier;
            return reply(std::nullopt, managerError(kErrorWrongContainer, reason.c_str()));
        }
        const QSOperationGroup group = _createOperationGroupWithKind(291);
        // The empty text is for the log only. The coordinator gets the optional itself, so that no
        // profile stays distinct from an empty identifier.
        const std::string profile = profileIdentifier.value_or("");
        log.notice("*•* Will accept tab group share with zone {} in profile with UUID {}, metadata {}, {}",
                   {Pub(zoneText(metadata.zoneID)), Pub(profile), outside::log::Priv(metadataText(metadata)), Pub(group.name)});
        self->syncCoordinator_->acceptTabGroupShareForShareMetadata(
            metadata, profileIdentifier, group,
            [weak, metadata, profile, group, reply = std::move(reply)](std::uint64_t, std::optional<QSRecord> share, std::optional<outside::Error> error) {
                auto& doneLog = lumora_tabGroupsLog();
                if (share) {
                    doneLog.notice("*•* Did accept tab group share with zone {} in profile with UUID {}, metadata {}, {}",
                                   {Pub(zoneText(share->recordID().zoneID)), Pub(profile), outside::log::Priv(metadataText(metadata)), Pub(group.name)});
                    // An accepted share is announced like a successful sync, with result 0, and
                    // before the reply is made. A failed one sends no notification, unlike a
                    // failed sync.
                    if (auto again = weak.lock()) again->sendSyncDidFinishNotificationWithResult(0);
                } else {
                    doneLog.error("*•* Failed to accept tab group share with zone {} in profile with UUID {}, metadata {}, error: {}, {}",
                                  {Pub(zoneText(metadata.zoneID)), Pub(profile), outside::log::Priv(metadataText(metadata)),
                                   Pub(lumora_errors::privacyPreservingDescription(error)), Pub(group.name)});
                }
                auto failure = shareFailure(share, std::move(error));
                reply(std::move(share), std::move(failure));
            });
    });
}

void CloudTabGroupSyncManager::addParticipants(std::vector<std::string> emailAddresses, const QSRecord& share,
                                               CloudBookmarkStore::AddParticipantsCompletion completion) {
    // Without a store no one is added, and the completion gets the addresses back together with
    // the error.
    if (!cloudBookmarkStore_) return completion(std::nullopt, {}, emailAddresses, notSyncingError());
    cloudBookmarkStore_->addParticipantsWithEmailAddresses(std::move(emailAddresses), share.recordID().zoneID, _createOperationGroupWithKind(293),
                                                           std::move(completion));
}

void CloudTabGroupSyncManager::processLocalTabOperation(const LocalTabOperation& operation,
                                                        const std::function<void(bool, std::optional<outside::Error>)>& completion) {
    // Runs one change on the local tab collection under the database lock, in strict order: lock,
    // open if needed, operate, drop the collection, save and close if opened here, unlock. The
    // whole of it happens before the method returns. The completion is called while the lock is
    // still held, so it should be short.
    static constexpr const char* kClient = "Sync Manager";
    auto& log = lumora_tabGroupsLog();
    log.info("Processing local tab operation");
    // This is the one exit that does not unlock, as the lock was not obtained. A collection that
    // does not sync has no arbiter and also ends here, with the lock error.
    if (!databaseLockArbiter_ || !databaseLockArbiter_->lockForClient(kClient)) {
        log.error("Failed to acquire local tab collection lock");
        return completion(false, QNLockError());
    }
    // Remembered so that a database which was already open stays open afterwards; closing it would
    // take it away from whoever opened it.
    const bool wasOpen = databaseLockArbiter_->isDatabaseOpen();
    if (!wasOpen && !databaseLockArbiter_->openDatabase()) {
        log.error("Failed to open local tab database");
        completion(false, QNDatabaseOpenError());
        return databaseLockArbiter_->unlockForClient(kClient);
    }
    auto collection = QNTabCollection::initWithTabCollection(configuration(), databaseLockArbiter_->databaseAccessor(), databaseLockArbiter_->databaseRef());
    if (!collection) {
        log.error("Failed to open local tab database");
        completion(false, QNDatabaseOpenError());
    } else if (operation(*collection)) {
        completion(true, std::nullopt);
    } else {
        // The error is read from the collection itself, so this has to come before the reset
        // below.
        completion(false, collection->error());
    }
    // The collection works on the arbiter's database reference and must be gone before that
    // database is closed.
    collection.reset();
    if (!wasOpen) databaseLockArbiter_->closeDatabaseAndSave(true);
    databaseLockArbiter_->unlockForClient(kClient);
}

void CloudTabGroupSyncManager::movePresenceForParticipantToTabWithUUID(const std::string& uuid) {
    // The method has no completion, so a refusal is silent and the caller never learns of it.
    if (_sharingGateError()) return;
    Queue::main()->async([weak = weak_from_this(), uuid] {
        auto self = weak.lock();
        if (!self || !self->tabGroupPresenceUpdater_) return;
        auto& log = lumora_tabGroupsLog();
        // The checks go from cheap to costly: the account's setting first, then the opening of a
        // collection to see whether presence matters at all.
        if (!CloudBookmarkAccountPropertiesStore(self->accountStore_).isDataclassEnabled()) {
            log.info("Skipping updating user's presence because Lumora syncing is not enabled");
            return;
        }
        auto collection = QNTabCollection::initWithConfiguration(self->configuration(), true);
        if (!collection || !collection->shouldUpdatePresence()) {
            log.info("Skipping updating user's presence since there are no shared tab groups in the user's database");
            return;
        }
        log.info("Will update user's presence to tab");
        auto recordID = self->_tabRecordIDFromTabUUID(uuid, *collection);
        // The record ID may be missing here, for an empty UUID or a tab outside the shared groups,
        // and the updater is called all the same, with none. The test's hook is copied into the
        // callback, which therefore does not need the manager to live on.
        self->tabGroupPresenceUpdater_->setPresenceToTabWithRecordID(std::move(recordID), _createOperationGroupWithKind(294),
                                                                     [told = self->testing_.presenceMoveDidFinish](bool done) {
                                                                         if (told) told(done);
                                                                     });
    });
}

std::optional<QSRecordID> CloudTabGroupSyncManager::_tabRecordIDFromTabUUID(const std::string& uuid, QNTabCollection& collection) {
    // An empty UUID is a legitimate "no tab" and is not logged, whereas the other ways to end with
    // no ID are logged as errors.
    if (uuid.empty()) return std::nullopt;
    auto& log = lumora_tabGroupsLog();
    auto tab = collection.bookmarkWithUUID(uuid);
    if (!tab) {
        log.error("Could not find tab for UUID: {}", {Pub(uuid)});
        return std::nullopt;
    }
    // The record ID comes from the sync data stored with the tab. If there is none, if it cannot
    // be read or if it holds no record, `recordID` stays empty and the error below logs "(none)".
    auto bytes = collection.accessor().copySyncDataWithItem(tab);
    auto syncData = bytes ? QNBookmarkSyncData::syncDataWithContentsOfData(*bytes) : std::nullopt;
    std::optional<QSRecordID> recordID;
    if (syncData && syncData->record()) recordID = syncData->record()->recordID();
    // Having a record is not enough: it must lie in one of the store's secondary zones, which is
    // how a tab of a shared group is told from one of the user's own.
    if (recordID && cloudBookmarkStore_->isSecondaryRecordZoneID(recordID->zoneID)) return recordID;
    log.error("Tab with UUID {} and recordID {} is not in a shared tab group, ignoring",
              {Pub(uuid), Pub(recordID ? recordID->recordName + " in " + zoneText(recordID->zoneID) : std::string("(none)"))});
    return std::nullopt;
}

// MARK: Remote sync observers

namespace {

// The observer set lives on the main queue; a caller already there runs at once.
void onMainQueue(const outside::dispatch::Work& work) {
    if (Queue::main()->isCurrent()) return work();
    // Waits until the work is done, which is what lets the callers below capture a plain `this`.
    // The test before it is needed because waiting on the queue one is running on would never end.
    Queue::main()->sync(work);
}

}  // namespace

void CloudTabGroupSyncManager::addSyncObserver(const std::shared_ptr<QNTabGroupSyncAgentSyncObserver>& observer) {
    if (!observer || !_hasEntitlementForSensitiveOperation()) return;
    onMainQueue([this, observer] {
        // Adding an observer twice has no effect; a second proxy would make it hear each event
        // twice.
        if (syncObserversToProxyObservers_.count(observer)) return;
        // The error handler must name a proxy that exists only after the call that takes the
        // handler. The cell is handed over empty and filled afterwards, and it is weak so that a
        // proxy which keeps its handler does not keep itself alive.
        auto cell = std::make_shared<std::weak_ptr<QNTabGroupSyncAgentSyncObserver>>();
        // The map holds the observer; the handler only names it, so that an observer that
        // keeps its handler makes no cycle.
        std::weak_ptr<QNTabGroupSyncAgentSyncObserver> named = observer;
        auto proxy = observer->remoteObjectProxyWithErrorHandler([named, weak = weak_from_this(), cell] {
            // The proxy's own connection failing: leave on the main queue, where the set lives.
            Queue::main()->async([named, weak, cell] {
                auto self = weak.lock();
                if (!self) return;
                if (auto observer = named.lock()) self->syncObserversToProxyObservers_.erase(observer);
                if (auto proxy = cell->lock()) self->syncObservers_.erase(proxy);
            });
        });
        // Nothing has been stored yet, so an observer without a proxy can simply be added again
        // later.
        if (!proxy) return;
        *cell = proxy;
        // The set is what events are sent to, and the map finds the proxy when its observer
        // leaves. Both must change together: a proxy left in the set alone would go on being told,
        // with no way to remove it.
        syncObservers_.insert(proxy);
        syncObserversToProxyObservers_.emplace(observer, proxy);
    });
}

void CloudTabGroupSyncManager::removeSyncObserver(const std::shared_ptr<QNTabGroupSyncAgentSyncObserver>& observer) {
    if (!observer || !_hasEntitlementForSensitiveOperation()) return;
    onMainQueue([this, observer] {
        auto found = syncObserversToProxyObservers_.find(observer);
        if (found == syncObserversToProxyObservers_.end()) return;
        // Copied out before the erase, which destroys the entry that `found` points to.
        auto proxy = found->second;
        syncObserversToProxyObservers_.erase(found);
        if (proxy) syncObservers_.erase(proxy);
    });
}

void CloudTabGroupSyncManager::_forEachSyncObserver(const std::function<void(QNTabGroupSyncAgentSyncObserver&)>& tell) {
    // A copy: an observer told may leave meanwhile.
    const auto observers = syncObservers_;
    // The copy also keeps the proxies alive, so one removed during the loop is still told of this
    // event and misses only later ones.
    for (const auto& proxy : observers) tell(*proxy);
}

void CloudTabGroupSyncManager::cloudTabGroupSyncCoordinatorDidUpdateShareForTabGroupWithUUID(CloudTabGroupSyncCoordinator&, const std::string& uuid) {
    // This and the similar callbacks below leave out the coordinator and pass the event on at
    // once, without a change of queue. The arguments can be captured by reference because
    // _forEachSyncObserver() returns only after all have been told.
    _forEachSyncObserver([&](auto& o) { o.shareDidUpdateForTabGroupWithUUID(uuid); });
}

void CloudTabGroupSyncManager::cloudTabGroupSyncCoordinatorParticipantsDidJoinSharedTabGroupWithUUID(CloudTabGroupSyncCoordinator&,
                                                                                                    const std::set<std::string>& participants,
                                                                                                    const std::string& uuid) {
    _forEachSyncObserver([&](auto& o) { o.participantsDidJoinSharedTabGroupWithUUID(participants, uuid); });
}

void CloudTabGroupSyncManager::cloudTabGroupSyncCoordinatorParticipantsDidLeaveSharedTabGroupWithUUID(CloudTabGroupSyncCoordinator&,
                                                                                                     const std::set<std::string>& participants,
                                                                                                     const std::string& uuid) {
    _forEachSyncObserver([&](auto& o) { o.participantsDidLeaveSharedTabGroupWithUUID(participants, uuid); });
}

void CloudTabGroupSyncManager::cloudTabGroupSyncCoordinatorActiveParticipantsDidUpdateInTabGroupWithUUID(CloudTabGroupSyncCoordinator&,
                                                                                                        const std::string& uuid) {
    _forEachSyncObserver([&](auto& o) { o.activeParticipantsDidUpdateInTabGroupWithUUID(uuid); });
}

void CloudTabGroupSyncManager::cloudTabGroupSyncCoordinatorActiveParticipantsDidUpdateInTabWithUUID(CloudTabGroupSyncCoordinator&, const std::string& uuid) {
    _forEachSyncObserver([&](auto& o) { o.activeParticipantsDidUpdateInTabWithUUID(uuid); });
}

void CloudTabGroupSyncManager::cloudTabGroupSyncCoordinatorDidFetchRecentlyAcceptedSharedTabGroupWithUUID(CloudTabGroupSyncCoordinator&,
                                                                                                         const std::string& uuid, outside::Date date) {
    _forEachSyncObserver([&](auto& o) { o.didFetchRecentlyAcceptedSharedTabGroupWithUUID(uuid, date); });
}

void CloudTabGroupSyncManager::cloudTabGroupSyncCoordinatorDidAddTabWithUUID(CloudTabGroupSyncCoordinator&, const std::string& tabUUID,
                                                                             const std::string& title, const std::string& tabGroupUUID,
                                                                             const std::string& participant) {
    _forEachSyncObserver([&](auto& o) { o.didAddTabWithUUID(tabUUID, title, tabGroupUUID, participant); });
}

void CloudTabGroupSyncManager::cloudTabGroupSyncCoordinatorDidNavigateInTabWithUUID(CloudTabGroupSyncCoordinator&, const std::string& tabUUID,
                                                                                    const std::string& title, const std::string& tabGroupUUID,
                                                                                    const std::string& participant) {
    _forEachSyncObserver([&](auto& o) { o.didNavigateInTabWithUUID(tabUUID, title, tabGroupUUID, participant); });
}

void CloudTabGroupSyncManager::cloudTabGroupSyncCoordinatorDidRemoveTabWithUUID(CloudTabGroupSyncCoordinator&, const std::string& tabUUID,
                                                                                const std::string& title, const std::string& tabGroupUUID,
                                                                                const std::string& participant) {
    _forEachSyncObserver([&](auto& o) { o.didRemoveTabWithUUID(tabUUID, title, tabGroupUUID, participant); });
}

void CloudTabGroupSyncManager::cloudTabGroupSyncCoordinatorDidChangeScopedFavoritesInSharedTabGroupWithUUID(CloudTabGroupSyncCoordinator&,
                                                                                                           const std::string& tabGroupUUID,
                                                                                                           const std::string& participant) {
    _forEachSyncObserver([&](auto& o) { o.didChangeScopedFavoritesInSharedTabGroupWithUUID(tabGroupUUID, participant); });
}

void CloudTabGroupSyncManager::cloudTabGroupSyncCoordinatorDidChangeBackgroundImageInTabGroupWithUUID(CloudTabGroupSyncCoordinator&,
                                                                                                     const std::string& uuid,
                                                                                                     const std::string& participant) {
    _forEachSyncObserver([&](auto& o) { o.didChangeBackgroundImageInSharedTabGroupWithUUID(uuid, participant); });
}

void CloudTabGroupSyncManager::tabGroupMaintenanceActivityDidFinish(CloudTabGroupMaintenanceActivity&) {
    Queue::main()->async([weak = weak_from_this()] {
        // The request takes the usual path, with gates and delay, so for a collection that does
        // not sync, whose maintenance still runs, it stops at the first gate.
        if (auto self = weak.lock()) self->_scheduleSyncIfNeeded();
    });
}

// MARK: Coordinator delegate and data source

void CloudTabGroupSyncManager::cloudTabGroupSyncCoordinatorDidReceiveUnsyncedVaultringError(CloudTabGroupSyncCoordinator&) {
    if (auto delegate = delegate_.lock()) delegate->cloudTabGroupSyncManagerDidReceiveUnsyncedVaultringError(*this);
}

void CloudTabGroupSyncManager::cloudTabGroupSyncCoordinatorDidReceiveChangesForUnhandledRecordZoneIDs(CloudTabGroupSyncCoordinator&,
                                                                                                     const std::set<QSRecordZoneID>& zoneIDs) {
    // Zones the coordinator reports as unhandled are not fetched here but left to the delegate,
    // which gets the whole set in one call.
    if (auto delegate = delegate_.lock()) delegate->cloudTabGroupSyncManagerDidFindChangesToRecordZonesWithIDs(*this, zoneIDs);
}

std::shared_ptr<CloudTabGroupAccountPropertiesStore> CloudTabGroupSyncManager::accountPropertiesStoreForCollection(
    CloudTabGroupSyncCoordinator&, std::shared_ptr<FoliosetCollection> collection) {
    // Makes a new store for each request, tied to the collection given, while the account store is
    // shared by all of them.
    return std::make_shared<CloudTabGroupAccountPropertiesStore>(accountStore_, std::move(collection));
}
