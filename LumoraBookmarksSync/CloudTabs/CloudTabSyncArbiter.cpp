/*
 * Takes calls from their callers' threads onto one serial queue, finds or builds the engine that
 * suits the account's state there, and passes the work on. Work that needs an engine meets in
 * determineCloudTabSyncCoordinator, where callers arriving during a determination wait in one list
 * and are answered together. A determination asks the observer for the state, compares the
 * resulting choice with the flag stored in the cache, resets the cache on a mismatch and builds
 * the engine last. Errors of saves, record deletions and fetches pass through
 * handleMorwenErrorIfNeeded before the caller hears of them. The engine, the waiting lists and the
 * flags have no lock, so code that touches them must be on the queue.
 */
#include "LumoraBookmarksSync/CloudTabs/CloudTabSyncArbiter.h"

#include <cstdio>

#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "LumoraBookmarksSync/Support/SyncAgentNotifications.h"
#include "LumoraBookmarksSync/Support/ZanticAccountInformationProvider.h"
#include "LumoraBookmarksSync/SyncController/KRTSkyledgerContainerMorwenObserver.h"
#include "Outside/IPC/Transaction.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/SyncAgent/KRTLumoraBookmarksSyncAgentProtocol.h"
#include "Outside/SQLite/KRTSQLiteDatabase.h"

using outside::Error;
using outside::dispatch::Queue;
using outside::ipc::Transaction;
using outside::log::Pub;

namespace {

// The starting value 0 counts as the end-to-end choice too, so a move from 0 to 2 keeps the same
// container while a move from 2 to 1 changes it.
bool arbiterMorwenChoice(std::int64_t state) { return state != 1; }

// The address in the label tells the queues of several arbiters in one process apart.
std::string arbiterQueueLabel(const void* arbiter) {
    char address[32];
    std::snprintf(address, sizeof address, "%p", arbiter);
    return std::string("com.zantic.LumoraBookmarksSyncAgent.CloudTabSyncArbiter.") + address;
}

// The fallback is as lasting as a found path: once the lookup has failed, later arbiters of this
// process also get the in-memory database.
const std::filesystem::path& arbiterDefaultDatabaseURL() {
    // Computed once per process.
    static const std::filesystem::path url = [] {
        if (auto found = SkyledgerSQLiteStore::databaseURLForFilename("CloudTabs.db")) return *found;
        lumora_cloudTabsLog().error("Failed to get Nimbra Tabs database URL, falling back to in-memory database");
        return KRTSQLiteDatabase::inMemoryDatabaseURL();
    }();
    return url;
}

}  // namespace

// Only the address of `this` is read for the queue label, so it does not matter that no member
// exists yet. The observer is not hooked up here, because weak_from_this gives nothing until a
// shared_ptr owns the object; start does that afterwards.
CloudTabSyncArbiter::CloudTabSyncArbiter(std::shared_ptr<LumoraAccountStore> accountStore, std::shared_ptr<CloudTabMorwenStateObserving> observer,
                                         const std::filesystem::path& databaseURL)
    : queue_(Queue::makeSerial(arbiterQueueLabel(this), outside::dispatch::QoS::Utility)),
      accountStore_(std::move(accountStore)),
      cloudTabLocalStore_(std::make_shared<CloudTabSQLiteStore>(databaseURL, CloudTabRemoteStore::cloudTabsRecordZoneID())),
      containerMorwenObserver_(std::move(observer)) {}

std::shared_ptr<CloudTabSyncArbiter> CloudTabSyncArbiter::initWithAccountStore(std::shared_ptr<LumoraAccountStore> accountStore) {
    auto observer = std::make_shared<KRTSkyledgerContainerMorwenObserver>(KRTCloudTabMorwenContainerIdentifier, std::make_shared<ZanticAccountInformationProvider>());
    return initWithAccountStore(std::move(accountStore), std::move(observer), arbiterDefaultDatabaseURL());
}

std::shared_ptr<CloudTabSyncArbiter> CloudTabSyncArbiter::initWithAccountStore(std::shared_ptr<LumoraAccountStore> accountStore,
                                                                               std::shared_ptr<CloudTabMorwenStateObserving> observer,
                                                                               const std::filesystem::path& databaseURL) {
    // The constructor is private, which rules out make_shared. start must follow the creation of
    // the shared_ptr, or the observer would hold an empty weak pointer and state changes would be
    // dropped.
    std::shared_ptr<CloudTabSyncArbiter> arbiter(new CloudTabSyncArbiter(std::move(accountStore), std::move(observer), databaseURL));
    arbiter->start();
    return arbiter;
}

// The handler captures nothing, since the arbiter is gone by the time the close may finish.
CloudTabSyncArbiter::~CloudTabSyncArbiter() { cloudTabLocalStore_->closeDatabaseWithCompletionHandler([] {}); }

std::shared_ptr<QSContainer> CloudTabSyncArbiter::container() const {
    std::lock_guard lock(containerMutex_);
    return container_;
}

void CloudTabSyncArbiter::start() {
    // The arbiter owns the observer, so a strong capture here would form a cycle and keep both
    // alive for good.
    containerMorwenObserver_->setStateChangeObserver([weak = weak_from_this()](std::int64_t state) {
        if (auto self = weak.lock()) self->stateDidChange(state);
    });
}

// The reported state is used just to see whether anything changed; the determination then asks the
// observer again and acts on that answer. The transaction is captured by the queued block and by
// the determination's handler, so it lasts until an engine has been settled, not merely until this
// method returns.
void CloudTabSyncArbiter::stateDidChange(std::int64_t state) {
    auto transaction = Transaction::begin("CloudTabSyncArbiter state change");
    queue_->async([self = shared_from_this(), state, transaction] {
        lumora_cloudTabsLog().notice("Received Sorrel change notification with state {}", {Pub(std::to_string(state))});
        if (state == self->currentMorwenState_) {
            lumora_cloudTabsLog().notice("Ignoring Sorrel state change notification because it is the same as the current state {}", {Pub(std::to_string(state))});
            return;
        }
        lumora_cloudTabsLog().notice("Determining CloudTab sync coordinator in response to Sorrel change notification with state {}", {Pub(std::to_string(state))});
        // Without this flag an existing engine would be handed back at once and the new state
        // would not be looked at.
        self->morwenStateNeedsUpdate_ = true;
        self->determineCloudTabSyncCoordinator([transaction](std::shared_ptr<CloudTabSyncCoordinator>) {});
    });
}

// Must run on queue_. With an engine and no pending state change the completion runs before this
// returns; otherwise it is stored and runs later on the queue. The engine it receives can be null,
// which callers have to handle.
void CloudTabSyncArbiter::determineCloudTabSyncCoordinator(CoordinatorHandler completion) {
    if (syncCoordinator_ && !morwenStateNeedsUpdate_) return completion(syncCoordinator_);
    syncCoordinatorDeterminationCompletionBlocks_.push_back(std::move(completion));
    // One determination serves everyone waiting, so two cannot reset or reopen the cache at the
    // same time.
    if (determiningSyncCoordinator_) return;
    determiningSyncCoordinator_ = true;
    auto finish = [self = shared_from_this()] {
        self->determiningSyncCoordinator_ = false;
        self->morwenStateNeedsUpdate_ = false;
        // The list is emptied before the handlers run, with both flags already down. A handler
        // that asks for the engine again therefore takes the direct path or starts a fresh list,
        // and does not change the vector being walked.
        auto waiting = std::exchange(self->syncCoordinatorDeterminationCompletionBlocks_, {});
        for (auto& handler : waiting) handler(self->syncCoordinator_);
    };
    auto determined = [self = shared_from_this(), finish](std::int64_t state) {
        lumora_cloudTabsLog().notice("Determined Sorrel state to be {}", {Pub(std::to_string(state))});
        // The observer may answer on a thread of its own, while the transition reads and writes
        // members that belong to the queue.
        self->queue_->async([self, state, finish] { self->transitionToMorwenState(state, finish); });
    };
    containerMorwenObserver_->determineAccountStateWithCompletion(determined);
}

// Brings the engine and the cache in line with `state`, then calls `completion` on the queue. Each
// asynchronous answer of the store is sent back to the queue before members are touched, and
// determiningSyncCoordinator_ stays set throughout, so no second transition runs in between.
void CloudTabSyncArbiter::transitionToMorwenState(std::int64_t state, std::function<void()> completion) {
    const std::int64_t old = std::exchange(currentMorwenState_, state);
    // An engine survives a change of state that leaves the choice alone: from 0 to 2 both sides
    // give true and nothing is rebuilt. When there is no engine yet, the work goes on even if the
    // state is the same as before.
    if (syncCoordinator_ && arbiterMorwenChoice(old) == arbiterMorwenChoice(state)) return completion();
    const bool usingMorwen = arbiterMorwenChoice(state);
    cloudTabLocalStore_->openDatabaseIfNecessary();
    cloudTabLocalStore_->getUseMorwenContainerForSyncing([self = shared_from_this(), state, usingMorwen, completion](bool stored, int status) {
        self->queue_->async([self, state, usingMorwen, completion, stored, status] {
            if (status != skyledger_sqlite::kDone) {
                lumora_cloudTabsLog().error("Failed to read whether to use Sorrel cloud container for syncing with sqlite error code {}", {Pub(std::to_string(status))});
            }
            lumora_cloudTabsLog().notice(stored ? "CloudTabs database has Sorrel container sync properties" : "CloudTabs database has normal container sync properties");
            // A failed read counts as a mismatch, whatever `stored` holds, because the contents
            // cannot be shown to belong to the chosen container. With state 1 and a stored flag of
            // true, for example, usingMorwen is false and the cache is reset.
            if (status == skyledger_sqlite::kDone && stored == usingMorwen) {
                lumora_cloudTabsLog().notice("Database should not be reset because it's using the correct container");
                self->instantiateCoordinator(usingMorwen);
                return completion();
            }
            lumora_cloudTabsLog().notice("CloudTabs database needs to reset because sync properties are not compatible with Sorrel state {}", {Pub(std::to_string(state))});
            // The old engine can no longer read or write the file being replaced.
            if (self->localStoreShim_) self->localStoreShim_->setDisabled(true);
            // The steps are chained because each needs the one before: the file is gone before a
            // new one is opened, and the new one carries its flag before an engine uses it.
            self->cloudTabLocalStore_->deleteDatabaseWithCompletionHandler([self, usingMorwen, completion] {
                lumora_cloudTabsLog().notice("Finished resetting CloudTabs database");
                self->queue_->async([self, usingMorwen, completion] {
                    self->cloudTabLocalStore_->openDatabaseIfNecessary();
                    // Records the choice in the fresh database, so that the next transition,
                    // perhaps in a later run of the process, finds it matching and keeps the
                    // contents.
                    self->cloudTabLocalStore_->setUseMorwenContainerForSyncing(usingMorwen, [self, usingMorwen, completion](int) {
                        self->queue_->async([self, usingMorwen, completion] {
                            self->instantiateCoordinator(usingMorwen);
                            completion();
                        });
                    });
                });
            });
        });
    });
}

// Runs on queue_ with currentMorwenState_ already updated. It builds a complete new set of remote
// store, shim and engine, since an engine keeps the stores it was created with; the local store
// underneath is the one object carried over.
void CloudTabSyncArbiter::instantiateCoordinator(bool usingMorwen) {
    lumora_cloudTabsLog().notice("Instantiating sync coordinator using Sorrel state {}", {Pub(std::to_string(currentMorwenState_))});
    cloudTabLocalStore_->openDatabaseIfNecessary();
    auto delegate = delegate_.lock();
    // With no delegate left, the remote store is created with a null container.
    remoteStore_ = CloudTabRemoteStore::initWithContainer(delegate ? delegate->tabSyncArbiterContainerUsingMorwen(*this, usingMorwen) : nullptr);
    {
        // The lock covers just this assignment, because container() reads the pointer from its
        // caller's thread without going through the queue.
        std::lock_guard lock(containerMutex_);
        container_ = remoteStore_->container();
    }
    localStoreShim_ = CloudTabLocalStoreShim::make(cloudTabLocalStore_);
    // Tearing down the old engine releases the requests still waiting in it, so that they are
    // answered instead of being left behind when it is replaced. Callers that ask the arbiter from
    // now on get the new one.
    if (syncCoordinator_) syncCoordinator_->tearDown();
    syncCoordinator_ = CloudTabSyncCoordinator::initWithCloudRemoteStore(remoteStore_, localStoreShim_, accountStore_);
}

// The tests run in order and the first match wins, so an error that satisfied both 112 and 111
// would be treated as 112.
std::optional<std::int64_t> CloudTabSyncArbiter::morwenErrorCode(const std::optional<Error>& error) {
    if (!error) return std::nullopt;
    if (lumora_errors::isSkyledgerErrorWithCode(*error, 110)) return 110;
    if (lumora_errors::isSkyledgerErrorWithCode(*error, 112)) return 112;
    if (lumora_errors::isSkyledgerInternalErrorWithCode(*error, 5004)) return 5004;
    if (lumora_errors::isSkyledgerErrorWithCode(*error, 111)) return 111;
    return std::nullopt;
}

// An error without one of the known codes, or no error, runs `completion` at once on the current
// thread; otherwise it runs later from the queue. Callers that need the queue in their completion
// must go there themselves. The error itself is not changed or swallowed here.
void CloudTabSyncArbiter::handleMorwenErrorIfNeeded(const std::optional<Error>& error, std::function<void()> completion) {
    const auto code = morwenErrorCode(error);
    if (!code) return completion();
    queue_->async([self = shared_from_this(), code = *code, completion] {
        switch (code) {
        case 110:
            lumora_cloudTabsLog().notice("Received Sorrel unavailable error from Skyledger. Marking Sorrel state needs updating");
            // Nothing is rebuilt now. The flag makes the next request determine the state anew
            // before it gets an engine.
            self->morwenStateNeedsUpdate_ = true;
            return completion();
        case 111:
            lumora_cloudTabsLog().notice("Received unsynced Vaultring error. Observing notification to start fetching CloudTabs when Sorrel identities change");
            if (auto delegate = self->delegate_.lock()) delegate->cloudTabSyncArbiterDidReceiveUnsyncedVaultringError(*self);
            return completion();
        default:
            lumora_cloudTabsLog().notice("Received unrecoverable Sorrel error {} from Skyledger. Deleting the CloudTabs zone and creating a new one",
                                         {Pub(std::to_string(code))});
            // Codes 112 and 5004 end here. The outcome of the zone deletion is dropped, as the
            // caller is still to be told of the error that led to it.
            return self->deleteCloudTabsZoneOnQueue([completion](std::optional<Error>) { completion(); });
        }
    });
}

// Shared path of the saves and record deletions.
void CloudTabSyncArbiter::request(std::function<void(CloudTabSyncCoordinator&, CloudErrorCompletion)> operation, CloudErrorCompletion completion) {
    queue_->async([self = shared_from_this(), operation = std::move(operation), completion = std::move(completion)] {
        self->determineCloudTabSyncCoordinator([self, operation, completion](std::shared_ptr<CloudTabSyncCoordinator> coordinator) {
            // Having no engine is reported as a completion without an error, so a caller cannot
            // tell it from success.
            if (!coordinator) return completion(std::nullopt);
            operation(*coordinator, [self, completion](std::optional<Error> error) {
                self->handleMorwenErrorIfNeeded(error, [completion, error] { completion(error); });
            });
        });
    });
}

// Storing no token makes the next fetch ask the server for everything again. It needs no engine,
// so it does not cause one to be determined.
void CloudTabSyncArbiter::clearServerChangeToken(std::function<void()> completion) {
    cloudTabLocalStore_->setServerChangeTokenData(std::nullopt, [completion = std::move(completion)](int) {
        if (completion) completion();
    });
}

void CloudTabSyncArbiter::deleteDatabase(std::function<void()> completion) {
    queue_->async([self = shared_from_this(), completion = std::move(completion)] {
        self->determineCloudTabSyncCoordinator([completion](std::shared_ptr<CloudTabSyncCoordinator> coordinator) {
            // The engine counts its running deletions without a lock and lowers the count on the
            // main queue, so the call that raises it has to be made there as well.
            Queue::main()->async([coordinator, completion] {
                if (!coordinator) return completion();
                coordinator->deleteDatabase(completion);
            });
        });
    });
}

void CloudTabSyncArbiter::saveTabsForCurrentDevice(outside::Value::Dictionary device, std::string uuid, CloudErrorCompletion completion) {
    request([device = std::move(device), uuid = std::move(uuid)](CloudTabSyncCoordinator& c, CloudErrorCompletion done) { c.saveTabsForCurrentDevice(device, uuid, done); },
            std::move(completion));
}

void CloudTabSyncArbiter::saveCloudTabCloseRequest(outside::Value::Dictionary request, std::string uuid, CloudErrorCompletion completion) {
    // The parameter `request` hides the member function of that name, hence the explicit this.
    this->request([request = std::move(request), uuid = std::move(uuid)](CloudTabSyncCoordinator& c, CloudErrorCompletion done) { c.saveCloudTabCloseRequest(request, uuid, done); },
                  std::move(completion));
}

void CloudTabSyncArbiter::deleteDevices(std::vector<std::string> uuidStrings, CloudErrorCompletion completion) {
    request([uuidStrings = std::move(uuidStrings)](CloudTabSyncCoordinator& c, CloudErrorCompletion done) { c.deleteDevices(uuidStrings, done); }, std::move(completion));
}

void CloudTabSyncArbiter::deleteCloudTabCloseRequests(std::vector<std::string> uuidStrings, CloudErrorCompletion completion) {
    request([uuidStrings = std::move(uuidStrings)](CloudTabSyncCoordinator& c, CloudErrorCompletion done) { c.deleteCloudTabCloseRequests(uuidStrings, done); },
            std::move(completion));
}

void CloudTabSyncArbiter::deleteCloudTabsZone(CloudErrorCompletion completion) {
    queue_->async([self = shared_from_this(), completion = std::move(completion)] { self->deleteCloudTabsZoneOnQueue(completion); });
}

// For callers already on queue_. It does not go through `request`, so an error of the deletion is
// not fed back into handleMorwenErrorIfNeeded; as that method calls this one for codes 112 and
// 5004, a zone that keeps failing would otherwise be deleted over and over.
void CloudTabSyncArbiter::deleteCloudTabsZoneOnQueue(CloudErrorCompletion completion) {
    determineCloudTabSyncCoordinator([self = shared_from_this(), completion](std::shared_ptr<CloudTabSyncCoordinator> coordinator) {
        if (!coordinator) return completion(std::nullopt);
        coordinator->deleteCloudTabsZone([self, completion](std::optional<Error> error) {
            if (error) return completion(error);
            self->queue_->async([self, completion] {
                // The delegate hears of it after a successful deletion and before the completion
                // runs; a failed one returns above without telling it.
                if (auto delegate = self->delegate_.lock()) delegate->cloudTabSyncArbiterDidChangeSkyledgerContainer(*self);
                completion(std::nullopt);
            });
        });
    });
}

void CloudTabSyncArbiter::userAccountChanged() {
    // The observer learns of the change here; a new state reaches the arbiter as a state change.
    containerMorwenObserver_->accountDidChange();
    // The engine is told even if the end-to-end state stays the same, because its remembered
    // answer on whether bookmarks syncing is enabled belongs to the old account.
    queue_->async([self = shared_from_this()] {
        self->determineCloudTabSyncCoordinator([](std::shared_ptr<CloudTabSyncCoordinator> coordinator) {
            if (coordinator) Queue::main()->async([coordinator] { coordinator->userAccountChanged(); });
        });
    });
}

void CloudTabSyncArbiter::deleteDatabaseAndSyncDataForAccountChange() {
    queue_->async([self = shared_from_this()] {
        self->determineCloudTabSyncCoordinator([self](std::shared_ptr<CloudTabSyncCoordinator> coordinator) {
            if (!coordinator) return;
            Queue::main()->async([self, coordinator] {
                // The notification goes out once the deletion has finished, not when it is
                // requested.
                coordinator->deleteDatabase([] { lumora_postSyncAgentNotification(KRTLumoraBookmarksSyncAgentCloudTabsWereUpdatedOnServerNotificationName, {}); });
            });
        });
    });
}

void CloudTabSyncArbiter::getCloudTabRemoteStore(std::function<void(std::shared_ptr<CloudTabRemoteStore>)> completion) {
    queue_->async([self = shared_from_this(), completion = std::move(completion)] {
        self->determineCloudTabSyncCoordinator([completion](std::shared_ptr<CloudTabSyncCoordinator> coordinator) {
            completion(coordinator ? coordinator->cloudRemoteStore() : nullptr);
        });
    });
}

// Reads what the cache holds without asking for an engine, so it neither contacts the server nor
// picks a container. A load that yields no devices value is answered with an empty list, the same
// as an empty cache.
void CloudTabSyncArbiter::getCachedDevices(std::function<void(std::vector<CloudTabDevice>)> completion) {
    queue_->async([self = shared_from_this(), completion = std::move(completion)] {
        self->cloudTabLocalStore_->openDatabaseIfNecessary();
        self->cloudTabLocalStore_->loadCloudTabData([completion](std::optional<std::vector<CloudTabDevice>> devices, auto) {
            completion(devices.value_or(std::vector<CloudTabDevice>{}));
        });
    });
}

// MARK: - Fetching

void CloudTabSyncArbiter::fetchDevices(DevicesCompletion completion) {
    queue_->async([self = shared_from_this(), completion = std::move(completion)] {
        // A non-empty current list is the sign that a fetch is running. If A asks first, it moves
        // to the current list and a fetch starts; B and C, asking meanwhile, stay in the next list
        // and share one fetch afterwards. They are not given A's result, which may have been read
        // before they asked.
        self->completionHandlersForNextDeviceFetchRequest_.push_back(completion);
        if (!self->completionHandlersForCurrentDeviceFetchRequest_.empty()) return;
        self->completionHandlersForCurrentDeviceFetchRequest_ = std::exchange(self->completionHandlersForNextDeviceFetchRequest_, {});
        self->performFetchDevices();
    });
}

// Expects the current list to be filled already. The transaction travels through every stage, so
// it ends after the answer has been handed out and the lists have been dealt with.
void CloudTabSyncArbiter::performFetchDevices() {
    auto transaction = Transaction::begin("CloudTabSyncArbiter fetch devices");
    determineCloudTabSyncCoordinator([self = shared_from_this(), transaction](std::shared_ptr<CloudTabSyncCoordinator> coordinator) {
        auto answered = [self, transaction](std::optional<std::vector<CloudTabDevice>> devices, std::optional<std::vector<CloudTabCloseRequest>> closeRequests,
                                            std::optional<Error> error) {
            self->handleMorwenErrorIfNeeded(error, [self, transaction, devices, closeRequests, error] {
                // The previous step may call back on the engine's thread, and the handler lists
                // belong to the queue.
                self->queue_->async([self, transaction, devices, closeRequests, error] {
                    for (const auto& handler : self->completionHandlersForCurrentDeviceFetchRequest_) handler(devices, closeRequests, error);
                    // The list is cleared one turn later on purpose of order: a handler that calls
                    // fetchDevices has queued its block before this one, so that block still sees
                    // a running fetch and joins the next list, which is then served below.
                    self->queue_->async([self, transaction] {
                        self->completionHandlersForCurrentDeviceFetchRequest_.clear();
                        if (self->completionHandlersForNextDeviceFetchRequest_.empty()) return;
                        lumora_cloudTabsLog().notice("Performing a fetch to fulfill request from {} outstanding callers",
                                                     {Pub(std::to_string(self->completionHandlersForNextDeviceFetchRequest_.size()))});
                        self->completionHandlersForCurrentDeviceFetchRequest_ = std::exchange(self->completionHandlersForNextDeviceFetchRequest_, {});
                        self->performFetchDevices();
                    });
                });
            });
        };
        // Without an engine the waiting handlers still get an answer, with no devices, no close
        // requests and no error; otherwise the current list would stay filled and block later
        // fetches.
        if (!coordinator) return answered(std::nullopt, std::nullopt, std::nullopt);
        coordinator->fetchDevices(answered);
    });
}

