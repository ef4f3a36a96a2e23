/*
 * Brings the extension zone's changes into the local SQLite cache and turns the cached devices
 * into the dictionaries the browser receives. A request waits in an admission queue, suspends that
 * queue and hops to the main queue, where continueFetchingExtensionStates picks each step and
 * every step returns to it when done. The fields that carry tokens, records and completions
 * between steps belong to one fetch at a time. Severe store errors travel beside the normal
 * callbacks, through a mutex-guarded field. finishedFetching empties the fields, hands over the
 * result and resumes the queue; without that resume no later fetch would start.
 */
#include "LumoraBookmarksSync/CloudExtensions/CloudExtensionSyncCoordinator.h"

#include "LumoraBookmarksSync/CloudTabs/SkyledgerZoneRemoteStore.h"
#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "Outside/Velloway/SyncSupport/KRTOperationGroupFactory.h"
#include "Outside/Log/Log.h"
#include "Outside/Nimbra/QSError.h"
#include "Outside/SQLite/KRTSQLiteDatabase.h"

using outside::Error;
using outside::Value;
using outside::dispatch::Queue;
using outside::log::Priv;
using outside::log::Pub;

namespace {

const std::filesystem::path& extensionDatabaseURL() {
    // Computed once per process.
    static const std::filesystem::path url = [] {
        // The result of the first call is kept for the life of the process, the in-memory fallback
        // included, so a folder that becomes available later is not picked up until the next
        // launch.
        if (auto found = SkyledgerSQLiteStore::databaseURLForFilename("CloudExtensions.db")) return *found;
        lumora_cloudExtensionsLog().error("Failed to get extensions database URL, falling back to in-memory database");
        return KRTSQLiteDatabase::inMemoryDatabaseURL();
    }();
    return url;
}

}  // namespace

// MARK: - Admission queue

CloudExtensionAdmissionQueue::CloudExtensionAdmissionQueue(std::string label)
    : queue_(outside::dispatch::Queue::makeSerial(std::move(label), outside::dispatch::QoS::Utility)) {}

// Work is kept in waiting_ and not handed straight to queue_, so that suspend() can hold items
// already submitted. While suspended the item is only stored; while a drain is active that drain
// will reach it. The object must be owned by a shared_ptr, because the scheduled block keeps it
// alive through shared_from_this().
void CloudExtensionAdmissionQueue::async(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    waiting_.push_back(std::move(work));
    if (suspended_ || draining_) return;
    // Set under the lock, before the drain is scheduled, so that two callers cannot each schedule
    // one. At most one drain is pending or running at any time.
    draining_ = true;
    queue_->async([self = shared_from_this()] { self->drain(); });
}

// Does not interrupt an item that is already running; it only stops the drain from taking the next
// one. Calling it twice has the effect of calling it once, and a single resume() undoes both.
void CloudExtensionAdmissionQueue::suspend() {
    std::lock_guard lock(mutex_);
    suspended_ = true;
}

void CloudExtensionAdmissionQueue::resume() {
    std::lock_guard lock(mutex_);
    if (!suspended_) return;
    suspended_ = false;
    // If the item that suspended the queue is still running, its drain is still active and will
    // see suspended_ cleared on its next pass, so scheduling another one here would break the
    // one-at-a-time order.
    if (draining_ || waiting_.empty()) return;
    draining_ = true;
    queue_->async([self = shared_from_this()] { self->drain(); });
}

void CloudExtensionAdmissionQueue::drain() {
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(mutex_);
            // The test for more work and the clearing of draining_ share one critical section. An
            // async() or resume() that comes just after therefore sees draining_ as false and
            // schedules a new drain, and no item is left stranded.
            if (suspended_ || waiting_.empty()) {
                draining_ = false;
                return;
            }
            work = std::move(waiting_.front());
            waiting_.pop_front();
        }
        // Runs without the lock, since the item may call suspend(), resume() or async() on this
        // same queue and the mutex is not recursive.
        work();
    }
}

// MARK: - Construction and state

CloudExtensionSyncCoordinator::CloudExtensionSyncCoordinator(std::shared_ptr<LumoraAccountStore> accountStore, std::shared_ptr<CloudExtensionStore> store,
                                                             std::shared_ptr<CloudExtensionSQLiteStore> localStore)
    : cloudExtensionStore_(std::move(store)),
      cloudExtensionLocalStore_(std::move(localStore)),
      savingQueue_(std::make_shared<CloudExtensionAdmissionQueue>("com.zantic.Lumora.CloudBookmarks.CloudExtensionSyncCoordinator.extensionStateSavingQueue")),
      fetchingQueue_(std::make_shared<CloudExtensionAdmissionQueue>("com.zantic.Lumora.CloudBookmarks.CloudExtensionSyncCoordinator.extensionStateFetchingQueue")),
      accountStore_(std::move(accountStore)) {}

std::shared_ptr<CloudExtensionSyncCoordinator> CloudExtensionSyncCoordinator::initWithAccountStore(std::shared_ptr<LumoraAccountStore> accountStore,
                                                                                                   std::shared_ptr<CloudExtensionStore> store,
                                                                                                   std::shared_ptr<CloudExtensionSQLiteStore> localStore) {
    // A store passed in by the caller is used as it is; the shared database path is worked out
    // only when there is none.
    if (!localStore) localStore = std::make_shared<CloudExtensionSQLiteStore>(extensionDatabaseURL(), CloudExtensionStore::cloudExtensionsRecordZoneID());
    // The constructor is private, so make_shared cannot reach it. localStore is copied in, not
    // moved, because the next line still needs it.
    std::shared_ptr<CloudExtensionSyncCoordinator> coordinator(new CloudExtensionSyncCoordinator(std::move(accountStore), std::move(store), localStore));
    // Comes after construction because the delegate is the finished shared_ptr. Without a delegate
    // the store's severe errors would not reach cloudExtensionStoreError_, and the steps would
    // take a failed call for a good one.
    localStore->setDelegate(coordinator);
    return coordinator;
}

// Always posts, even from the main queue, so the work never runs inside the caller. Blocks run in
// the order they were posted, which lets record callbacks fill the lists before a completion
// posted after them reads those lists. The locked pointer keeps the coordinator alive until the
// work returns.
void CloudExtensionSyncCoordinator::mainHop(std::weak_ptr<CloudExtensionSyncCoordinator> weak, std::function<void(CloudExtensionSyncCoordinator&)> work) {
    Queue::main()->async([weak = std::move(weak), work = std::move(work)] {
        if (auto self = weak.lock()) work(*self);
    });
}

void CloudExtensionSyncCoordinator::userAccountChanged() {
    lumora_cloudExtensionsLog().notice("User account changed for extension syncing");
    // Only marks the cached answer as stale. A running operation is not cancelled here; it meets
    // the new account at its next gate check.
    mainHop(weakSelf(), [](CloudExtensionSyncCoordinator& self) { self.needsDataclassEnabledCheck_ = true; });
}

void CloudExtensionSyncCoordinator::cloudExtensionSQLiteStoreStoreHadSevereError(CloudExtensionSQLiteStore&, const Error& error) {
    lumora_cloudExtensionsLog().error("Severe SQLite store error: {}", {Pub(lumora_errors::privacyPreservingDescription(error))});
    // Called on the store's queue, so it only records the error. The step that made the store call
    // finds it in its own completion on the main queue and decides there whether to rebuild the
    // database.
    set_cloudExtensionStoreError(error);
}

std::optional<Error> CloudExtensionSyncCoordinator::_cloudExtensionStoreError() const {
    std::lock_guard lock(cloudExtensionStoreErrorMutex_);
    return cloudExtensionStoreError_;
}

void CloudExtensionSyncCoordinator::set_cloudExtensionStoreError(std::optional<Error> error) {
    std::lock_guard lock(cloudExtensionStoreErrorMutex_);
    cloudExtensionStoreError_ = std::move(error);
}

// Answers from the cache until userAccountChanged() asks for a new look, so the gate before every
// step does not query the account store each time. A null account store counts as nobody signed
// in. Uses unguarded fields and must stay on the main queue.
bool CloudExtensionSyncCoordinator::isDataclassEnabled(const QSOperationGroup& group) {
    if (!needsDataclassEnabledCheck_) return dataclassEnabled_;
    needsDataclassEnabledCheck_ = false;
    auto account = accountStore_ ? accountStore_->lumora_primaryZanticAccount() : std::nullopt;
    if (!account) {
        lumora_cloudExtensionsLog().notice("Extension syncing not available because user is not signed in with {}", {Pub(lumora_logDescription(group))});
        dataclassEnabled_ = false;
        return false;
    }
    dataclassEnabled_ = account->isBookmarksDataclassEnabled;
    if (!dataclassEnabled_) {
        lumora_cloudExtensionsLog().notice("Extension syncing not available because Lumora's dataclass isn't enabled with {}", {Pub(lumora_logDescription(group))});
    }
    return dataclassEnabled_;
}

// The order matters: while a deletion is running the account is not consulted, so a pending
// account check stays pending until the first gate after the deletion.
bool CloudExtensionSyncCoordinator::shouldContinueSyncOperation(const QSOperationGroup& group) { return !isDeletingDatabase() && isDataclassEnabled(group); }

// Looks only at the error's own domain and code. An error that merely wraps one of these codes
// does not match, unlike the missing zone test, which also searches inside the error.
bool CloudExtensionSyncCoordinator::shouldDeleteDatabaseForError(const Error& error) {
    return error.domain == QSErrorDomain && (error.code == 21 || error.code == 26 || error.code == 28);
}

// The caller must have put its own state counter back to 0 first, or its own operation would keep
// the database open. A cache refresh made during a save finds saveState_ above 0, leaves the store
// open and delivers at once, inside this call; otherwise delivery comes later, on the main queue.
void CloudExtensionSyncCoordinator::deliverClosingStoreIfPossible(std::function<void()> delivery) {
    if (!canCloseCloudExtensionStoreDatabase()) return delivery();
    cloudExtensionLocalStore_->closeDatabaseWithCompletionHandler([delivery = std::move(delivery)] { Queue::main()->async(delivery); });
}

void CloudExtensionSyncCoordinator::deleteDatabase(std::function<void()> completion) {
    lumora_cloudExtensionsLog().notice("Deleting the CloudExtensions database");
    // A count and not a flag, so overlapping deletions each keep the gate shut. With two running
    // it goes 2, 1, 0, and operations may continue only after the second has finished.
    ++deletingDatabaseCount_;
    cloudExtensionLocalStore_->deleteDatabaseWithCompletionHandler([weak = weakSelf(), completion = std::move(completion)] {
        Queue::main()->async([weak, completion] {
            // Lowered before the completion runs, because completions go straight on to
            // continueFetchingExtensionStates, whose gate would otherwise still see a deletion and
            // stop the fetch. The completion is called even when the coordinator is gone.
            if (auto self = weak.lock()) --self->deletingDatabaseCount_;
            if (completion) completion();
        });
    });
}

// MARK: - Fetching

void CloudExtensionSyncCoordinator::getCloudExtensionStates(StatesCompletion completion) {
    auto group = lumora_operationGroupWithKind(502, QSOperationConfiguration::QualityOfService::Utility);
    fetchingQueue_->async([weak = weakSelf(), group, completion = std::move(completion)] {
        auto self = weak.lock();
        if (!self) return;
        lumora_cloudExtensionsLog().notice("Fetching extension state data from Skyledger with {}", {Pub(lumora_logDescription(group))});
        // Must happen inside the admitted item, before it returns. If it were left to the main
        // queue block, the drain could already have admitted the next fetch, which would overwrite
        // the completion and the step counter of this one.
        self->suspendFetchingQueue();
        mainHop(weak, [group, completion](CloudExtensionSyncCoordinator& me) {
            me.fetchExtensionStatesCompletion_ = completion;
            // Type 1 is the browser's request: the devices are loaded from SQLite at the end and
            // go to fetchExtensionStatesCompletion_. finishedFetching puts the type back to 0.
            me.fetchOperationType_ = 1;
            me.beginFetchingExtensionStates(group);
        });
    });
}

// The same machine as the browser's fetch, but it stops short of loading devices and reports only
// an error. It shares the fetching queue, so a refresh asked for while the browser's fetch is
// running waits for that to finish. It works under the caller's operation group.
void CloudExtensionSyncCoordinator::updateSQLiteStoreFromSkyledger(QSOperationGroup group, CloudErrorCompletion completion) {
    fetchingQueue_->async([weak = weakSelf(), group = std::move(group), completion = std::move(completion)] {
        auto self = weak.lock();
        if (!self) return;
        self->suspendFetchingQueue();
        mainHop(weak, [group, completion](CloudExtensionSyncCoordinator& me) {
            me.updateSQLiteStoreFromSkyledgerCompletion_ = completion;
            me.fetchOperationType_ = 2;
            me.beginFetchingExtensionStates(group);
        });
    });
}

void CloudExtensionSyncCoordinator::beginFetchingExtensionStates(const QSOperationGroup& group) {
    cloudExtensionLocalStore_->openDatabaseIfNecessary();
    continueFetchingExtensionStates(group);
}

// The hub of the fetch: every step comes back here, directly or through a main queue hop. Must be
// called exactly once per finished step, since each call moves the machine on by one.
void CloudExtensionSyncCoordinator::continueFetchingExtensionStates(const QSOperationGroup& group) {
    // An error left by the previous step and a closed gate end the fetch the same way. When only
    // the gate closed it, fetchError_ is empty, so the browser's completion gets neither
    // dictionaries nor an error.
    if (fetchError_ || !shouldContinueSyncOperation(group)) {
        lumora_cloudExtensionsLog().notice("Stopping fetch of extension states with {}", {Pub(lumora_logDescription(group))});
        fetchedDevices_.reset();
        fetchState_ = 7;
        return finishedFetching(group);
    }
    // The counter moves on before the step runs, because a step with nothing to do calls back at
    // once. With no deleted records, for example, state 2 becomes 3,
    // removeDeletedRecordsFromSQLiteStore returns here directly, and the switch takes case 3
    // within the same call chain.
    switch (fetchState_++) {
    case 0: return getServerChangeTokenFromSQLiteStore(group);
    case 1: return fetchChangesFromSkyledgerCreatingCloudExtensionsZoneIfMissing(true, group);
    case 2: return removeDeletedRecordsFromSQLiteStore(group);
    case 3: return saveModifiedRecordsToSQLiteStore(group);
    case 4: return setServerChangeTokenInSQLiteStore(group);
    case 5: return loadDevicesAndStatesFromSQLiteStore(group);
    case 6: return finishedFetching(group);
    default: return;
    }
}

void CloudExtensionSyncCoordinator::getServerChangeTokenFromSQLiteStore(const QSOperationGroup& group) {
    lumora_cloudExtensionsLog().info("Reading server change token from SQLite with {}", {Pub(lumora_logDescription(group))});
    // Cleared before the store call so that an error found in the completion belongs to this call
    // and not to an earlier step.
    set_cloudExtensionStoreError(std::nullopt);
    cloudExtensionLocalStore_->getServerChangeTokenDataWithCompletionHandler([weak = weakSelf(), group](std::optional<outside::Data> data) {
        mainHop(weak, [group, data](CloudExtensionSyncCoordinator& me) {
            lumora_cloudExtensionsLog().info("Finished reading server change token from the SQLite database with {}", {Pub(lumora_logDescription(group))});
            if (auto severe = me._cloudExtensionStoreError()) {
                lumora_cloudExtensionsLog().error("Severe SQLite store error occurred while reading server change token: {} with {}",
                                         {Pub(lumora_errors::privacyPreservingDescription(*severe)), Pub(lumora_logDescription(group))});
                return me.handleSevereSQLiteErrorWhileFetching(*severe, group);
            }
            // Normal for a new database. serverChangeToken_ stays empty and the next step asks for
            // changes without a starting point.
            if (!data || data->empty()) {
                lumora_cloudExtensionsLog().info("No server change token found in the SQLite database with {}", {Pub(lumora_logDescription(group))});
                return me.continueFetchingExtensionStates(group);
            }
            if (auto token = SkyledgerZoneRemoteStore::unarchivedServerChangeToken(*data, lumora_cloudExtensionsLog(), lumora_logDescription(group))) {
                lumora_cloudExtensionsLog().info("Found server change token data in the SQLite database with {}", {Pub(lumora_logDescription(group))});
                me.serverChangeToken_ = std::move(token);
                return me.continueFetchingExtensionStates(group);
            }
            lumora_cloudExtensionsLog().error("Found server change token data in the SQLite database, but couldn't unarchive it with {}", {Pub(lumora_logDescription(group))});
            // An unreadable token is cured by a rebuild, but only once per fetch. If the rebuilt
            // database gives an unreadable token again, fetchError_ gets code 2 and the next call
            // of the hub ends the fetch, so the two cannot loop forever.
            if (!me.isRefetchingAfterDeletingDatabase_) return me.deleteDatabaseAndRestartFetch(group);
            lumora_cloudExtensionsLog().error("Found server change token data in the SQLite database, but couldn't unarchive it, even after deleting the database with {}",
                                     {Pub(lumora_logDescription(group))});
            me.fetchError_ = Error(KRTCloudTabsErrorDomain, 2);
            me.continueFetchingExtensionStates(group);
        });
    });
}

void CloudExtensionSyncCoordinator::fetchChangesFromSkyledgerCreatingCloudExtensionsZoneIfMissing(bool createZoneIfMissing, const QSOperationGroup& group) {
    lumora_cloudExtensionsLog().info("Fetching changes from Skyledger with {}", {Pub(lumora_logDescription(group))});
    // The lists are emptied here because this method runs a second time after the zone has been
    // created, and records from the first attempt must not be mixed with those of the second.
    modifiedDevices_.clear();
    modifiedStates_.clear();
    namesOfDeletedRecords_.clear();
    cloudExtensionStore_->fetchCloudExtensionsRecordChangesSinceServerChangeToken(
        serverChangeToken_, group,
        [weak = weakSelf(), group](const QSRecord& record) { mainHop(weak, [group, record](CloudExtensionSyncCoordinator& me) { me.didFetchModifiedRecord(record, group); }); },
        [weak = weakSelf()](const QSRecordID& id) { mainHop(weak, [name = id.recordName](CloudExtensionSyncCoordinator& me) { me.namesOfDeletedRecords_.push_back(name); }); },
        [weak = weakSelf(), group, createZoneIfMissing](std::optional<QSServerChangeToken> token, std::optional<outside::Data>, std::optional<Error> error) {
            mainHop(weak, [group, createZoneIfMissing, token, error](CloudExtensionSyncCoordinator& me) {
                if (error) {
                    lumora_cloudExtensionsLog().error("Failed to fetch changes with error: {} with {}",
                                             {Pub(lumora_errors::privacyPreservingDescription(*error)), Pub(lumora_logDescription(group))});
                    // Tested before the database codes, and only on the first attempt. The retry
                    // passes false, so a zone that is still missing after its creation becomes an
                    // ordinary fetch error and not another creation.
                    if (createZoneIfMissing && lumora_errors::isOrContainsSkyledgerMissingZoneError(*error)) {
                        lumora_cloudExtensionsLog().notice("Attempting to create CloudExtensions zone before retrying fetch with {}", {Pub(lumora_logDescription(group))});
                        me.cloudExtensionStore_->createCloudExtensionsRecordZoneInOperationGroup(group, [weak = me.weakSelf(), group](std::optional<Error> zoneError) {
                            Queue::main()->async([weak, group, zoneError] {
                                if (auto self = weak.lock()) self->retryFetchChangesFromSkyledgerIfPossibleAfterCreatingCloudExtensionsZoneCompletedWithError(zoneError, group);
                            });
                        });
                        return;
                    }
                    if (!me.isRefetchingAfterDeletingDatabase_ && shouldDeleteDatabaseForError(*error)) return me.deleteDatabaseAndRestartFetch(group);
                    me.fetchError_ = error;
                } else {
                    lumora_cloudExtensionsLog().info("Finished fetching changes from Skyledger with {}", {Pub(lumora_logDescription(group))});
                    // Held in memory for now. It is written to SQLite two steps after the
                    // deletions, so a fetch that stops earlier leaves the previously stored token
                    // in place and the next one starts from there.
                    me.serverChangeToken_ = token;
                }
                me.continueFetchingExtensionStates(group);
            });
        });
}

void CloudExtensionSyncCoordinator::retryFetchChangesFromSkyledgerIfPossibleAfterCreatingCloudExtensionsZoneCompletedWithError(std::optional<Error> error, const QSOperationGroup& group) {
    if (error) {
        lumora_cloudExtensionsLog().error("Failed to create CloudExtensions zone when fetching changes with error: {} with {}",
                                 {Pub(lumora_errors::privacyPreservingDescription(*error)), Pub(lumora_logDescription(group))});
        fetchError_ = error;
        // Unlike deleteDatabaseAndRestartFetch, this does not begin again: fetchError_ is set
        // beforehand and the callback leaves it alone, so the hub goes directly to
        // finishedFetching and the caller receives the zone error.
        return deleteDatabase([weak = weakSelf(), group] {
            auto self = weak.lock();
            if (!self) return;
            self->cloudExtensionLocalStore_->openDatabaseIfNecessary();
            self->continueFetchingExtensionStates(group);
        });
    }
    lumora_cloudExtensionsLog().notice("Fetching changes from Skyledger again after creating CloudExtensions zone with {}", {Pub(lumora_logDescription(group))});
    // Calls the step itself and not the hub. fetchState_ is already 2 from the first attempt, so
    // when the retry succeeds the machine goes on with the deletions as if there had been one
    // attempt.
    fetchChangesFromSkyledgerCreatingCloudExtensionsZoneIfMissing(false, group);
}

// Sorts one record into the device or state list. A record that cannot be parsed, or is of another
// type, is logged and left out without failing the fetch. Runs on the main queue, before the
// fetch's completion is handled.
void CloudExtensionSyncCoordinator::didFetchModifiedRecord(const QSRecord& record, const QSOperationGroup& group) {
    if (lumora_isCloudExtensionDeviceRecord(record)) {
        if (auto device = CloudExtensionDevice::cloudExtensionDeviceWithQSRecord(record)) return modifiedDevices_.push_back(std::move(*device));
        return lumora_cloudExtensionsLog().error("Fetched an invalid extension device record from Skyledger with {}", {Pub(lumora_logDescription(group))});
    }
    if (lumora_isCloudExtensionStateRecord(record)) {
        if (auto state = CloudExtensionState::cloudExtensionStateWithQSRecord(record)) return modifiedStates_.push_back(std::move(*state));
        return lumora_cloudExtensionsLog().error("Fetched an invalid extension state record from Skyledger with {}", {Pub(lumora_logDescription(group))});
    }
    lumora_cloudExtensionsLog().error("Fetched an unrecognized record from Skyledger of type {} with {}", {Pub(record.recordType()), Pub(lumora_logDescription(group))});
}

void CloudExtensionSyncCoordinator::removeDeletedRecordsFromSQLiteStore(const QSOperationGroup& group) {
    if (namesOfDeletedRecords_.empty()) {
        lumora_cloudExtensionsLog().info("No records to delete from SQLite with {}", {Pub(lumora_logDescription(group))});
        return continueFetchingExtensionStates(group);
    }
    lumora_cloudExtensionsLog().info("Removing {} deleted records from SQLite with {}", {Pub(std::to_string(namesOfDeletedRecords_.size())), Pub(lumora_logDescription(group))});
    set_cloudExtensionStoreError(std::nullopt);
    cloudExtensionLocalStore_->deleteRecordsWithPrimaryKeys(namesOfDeletedRecords_, [weak = weakSelf(), group](int) {
        mainHop(weak, [group](CloudExtensionSyncCoordinator& me) {
            if (auto severe = me._cloudExtensionStoreError()) {
                lumora_cloudExtensionsLog().error("Severe SQLite store error occurred while deleting records: {} with {}",
                                         {Pub(lumora_errors::privacyPreservingDescription(*severe)), Pub(lumora_logDescription(group))});
                return me.handleSevereSQLiteErrorWhileFetching(*severe, group);
            }
            lumora_cloudExtensionsLog().info("Finished removing deleted records from SQLite with {}", {Pub(lumora_logDescription(group))});
            // The names have been dealt with. After a severe error this line is not reached, but
            // both ways on from there clear the list as well.
            me.namesOfDeletedRecords_.clear();
            me.continueFetchingExtensionStates(group);
        });
    });
}

void CloudExtensionSyncCoordinator::saveModifiedRecordsToSQLiteStore(const QSOperationGroup& group) {
    // Both lists have to be empty to skip the store, since states can arrive without their device
    // and a device without states.
    if (modifiedDevices_.empty() && modifiedStates_.empty()) {
        lumora_cloudExtensionsLog().info("No modified devices or extension states to save to SQLite with {}", {Pub(lumora_logDescription(group))});
        return continueFetchingExtensionStates(group);
    }
    lumora_cloudExtensionsLog().info("Saving {} device records and {} extension state records to SQLite with {}",
                            {Pub(std::to_string(modifiedDevices_.size())), Pub(std::to_string(modifiedStates_.size())), Pub(lumora_logDescription(group))});
    set_cloudExtensionStoreError(std::nullopt);
    cloudExtensionLocalStore_->saveCloudExtensionDevices(modifiedDevices_, modifiedStates_, [weak = weakSelf(), group](int status) {
        mainHop(weak, [group, status](CloudExtensionSyncCoordinator& me) {
            me.modifiedDevices_.clear();
            me.modifiedStates_.clear();
            if (auto severe = me._cloudExtensionStoreError()) {
                lumora_cloudExtensionsLog().error("Severe SQLite store error occurred while saving records: {} with {}",
                                         {Pub(lumora_errors::privacyPreservingDescription(*severe)), Pub(lumora_logDescription(group))});
                return me.handleSevereSQLiteErrorWhileFetching(*severe, group);
            }
            if (status == skyledger_sqlite::kDone) {
                lumora_cloudExtensionsLog().info("Finished saving modified device and extension state records to the SQLite database with {}", {Pub(lumora_logDescription(group))});
            } else {
                lumora_cloudExtensionsLog().error("Failed to save modified device and extension state records to the SQLite database with error: {} with {}",
                                         {Pub(std::to_string(status)), Pub(lumora_logDescription(group))});
            }
            me.continueFetchingExtensionStates(group);
        });
    });
}

void CloudExtensionSyncCoordinator::setServerChangeTokenInSQLiteStore(const QSOperationGroup& group) {
    lumora_cloudExtensionsLog().info("Saving server change token to SQLite with {}", {Pub(lumora_logDescription(group))});
    std::optional<outside::Data> data;
    // Without a token, data stays empty and is still passed to the store, so the stored value
    // follows what the server last returned.
    if (serverChangeToken_) data = SkyledgerZoneRemoteStore::archivedServerChangeToken(*serverChangeToken_, lumora_logDescription(group));
    set_cloudExtensionStoreError(std::nullopt);
    cloudExtensionLocalStore_->setServerChangeTokenData(std::move(data), [weak = weakSelf(), group](int status) {
        mainHop(weak, [group, status](CloudExtensionSyncCoordinator& me) {
            if (auto severe = me._cloudExtensionStoreError()) {
                lumora_cloudExtensionsLog().error("Severe SQLite store error occurred while saving server change token: {} with {}",
                                         {Pub(lumora_errors::privacyPreservingDescription(*severe)), Pub(lumora_logDescription(group))});
                return me.handleSevereSQLiteErrorWhileFetching(*severe, group);
            }
            // Failing to store the token is not fatal when no severe error was reported: it is
            // logged, and the browser still gets the devices loaded in the next step.
            if (status == skyledger_sqlite::kDone) {
                lumora_cloudExtensionsLog().info("Done saving server change token to SQLite with {}", {Pub(lumora_logDescription(group))});
            } else {
                lumora_cloudExtensionsLog().error("Failed to save server change token to SQLite with error: {} with {}", {Pub(std::to_string(status)), Pub(lumora_logDescription(group))});
            }
            me.continueFetchingExtensionStates(group);
        });
    });
}

void CloudExtensionSyncCoordinator::loadDevicesAndStatesFromSQLiteStore(const QSOperationGroup& group) {
    // A refresh only has to bring the cache up to date; nobody receives the devices, so reading
    // them back would be wasted work.
    if (fetchOperationType_ == 2) {
        lumora_cloudExtensionsLog().info("Skipping loading devices and extension states from SQLite with {}", {Pub(lumora_logDescription(group))});
        return continueFetchingExtensionStates(group);
    }
    lumora_cloudExtensionsLog().info("Loading devices and extension states from SQLite with {}", {Pub(lumora_logDescription(group))});
    set_cloudExtensionStoreError(std::nullopt);
    cloudExtensionLocalStore_->loadCloudExtensionData([weak = weakSelf(), group](std::optional<std::vector<CloudExtensionDevice>> devices) {
        mainHop(weak, [group, devices = std::move(devices)](CloudExtensionSyncCoordinator& me) {
            if (auto severe = me._cloudExtensionStoreError()) {
                lumora_cloudExtensionsLog().error("Severe SQLite store error occurred while loading records: {} with {}",
                                         {Pub(lumora_errors::privacyPreservingDescription(*severe)), Pub(lumora_logDescription(group))});
                return me.handleSevereSQLiteErrorWhileFetching(*severe, group);
            }
            lumora_cloudExtensionsLog().info("Finished loading devices and extension states from SQLite with {}", {Pub(lumora_logDescription(group))});
            // An empty optional is kept as it is and reaches the browser as missing dictionaries,
            // which differs from an empty list of devices.
            me.fetchedDevices_ = devices;
            me.continueFetchingExtensionStates(group);
        });
    });
}

// The single exit of the fetch, for success, error and closed gate alike. It moves the results
// into locals and resets every field before anything is delivered, so the next fetch starts clean
// and the delivery does not depend on the coordinator.
void CloudExtensionSyncCoordinator::finishedFetching(const QSOperationGroup& group) {
    lumora_cloudExtensionsLog().notice("Finished fetching extension data from Skyledger with {}", {Pub(lumora_logDescription(group))});
    // Has to come before deliverClosingStoreIfPossible, which closes the database only when
    // fetchState_ is 0.
    fetchState_ = 0;
    isRefetchingAfterDeletingDatabase_ = false;
    serverChangeToken_.reset();
    modifiedDevices_.clear();
    modifiedStates_.clear();
    namesOfDeletedRecords_.clear();
    auto error = std::exchange(fetchError_, std::nullopt);
    // Read and reset together: the type decides below which completion is taken, and the other one
    // is left untouched.
    const auto type = std::exchange(fetchOperationType_, 0);
    CloudErrorCompletion refreshCompletion;
    StatesCompletion statesCompletion;
    std::optional<std::vector<CloudExtensionDevice>> devices;
    if (type == 2) refreshCompletion = std::exchange(updateSQLiteStoreFromSkyledgerCompletion_, nullptr);
    if (type == 1) {
        devices = std::exchange(fetchedDevices_, std::nullopt);
        statesCompletion = std::exchange(fetchExtensionStatesCompletion_, nullptr);
    }
    // Captures the queue itself and not the coordinator. If the coordinator goes away while the
    // store is closing, the completion is still called and the queue still resumed.
    auto delivery = [fetchingQueue = fetchingQueue_, refreshCompletion, statesCompletion, devices = std::move(devices), error, group] {
        if (refreshCompletion) refreshCompletion(error);
        if (statesCompletion) {
            statesCompletion(cloudExtensionStatesDictionaryFromCloudExtensionDevices(devices, group),
                             cloudExtensionDevicesDictionaryFromCloudExtensionDevices(devices), error);
        }
        // Last on purpose: the next fetch is admitted only after the completions have returned. A
        // completion that asks for another fetch just adds it to the waiting list, and this resume
        // starts it.
        fetchingQueue->resume();
    };
    deliverClosingStoreIfPossible(std::move(delivery));
}

// Allows one rebuild per fetch. The first severe error deletes the database and starts over; a
// second one, in any step of the new pass, is stored in fetchError_ and ends the fetch with that
// error.
void CloudExtensionSyncCoordinator::handleSevereSQLiteErrorWhileFetching(const Error& error, const QSOperationGroup& group) {
    if (isRefetchingAfterDeletingDatabase_) {
        fetchError_ = error;
        return continueFetchingExtensionStates(group);
    }
    deleteDatabaseAndRestartFetch(group);
}

void CloudExtensionSyncCoordinator::deleteDatabaseAndRestartFetch(const QSOperationGroup& group) {
    lumora_cloudExtensionsLog().notice("Deleting database and restarting fetch with {}", {Pub(lumora_logDescription(group))});
    // The completion and the operation type are not reset, so the caller waits through the rebuild
    // and gets the answer of the second pass. The fetching queue stays suspended meanwhile.
    deleteDatabase([weak = weakSelf(), group] {
        auto self = weak.lock();
        if (!self) return;
        // Stays set until finishedFetching and is what limits the fetch to one rebuild.
        self->isRefetchingAfterDeletingDatabase_ = true;
        self->fetchState_ = 0;
        self->fetchError_.reset();
        // Needed because the token step leaves this field alone when the database holds no token.
        // An old token would make the new, empty database receive only the changes made after it,
        // and older records would be missing.
        self->serverChangeToken_.reset();
        self->modifiedDevices_.clear();
        self->modifiedStates_.clear();
        self->namesOfDeletedRecords_.clear();
        self->cloudExtensionLocalStore_->openDatabaseIfNecessary();
        self->continueFetchingExtensionStates(group);
    });
}

// MARK: - The browser's forms

std::optional<Value::Dictionary> CloudExtensionSyncCoordinator::cloudExtensionStatesDictionaryFromCloudExtensionDevices(
    const std::optional<std::vector<CloudExtensionDevice>>& devices, const QSOperationGroup& group) {
    // No devices loaded gives no dictionary, while a loaded but empty list gives an empty
    // dictionary, so the receiver can tell the two apart.
    if (!devices) return std::nullopt;
    Value::Dictionary out;
    for (const auto& device : *devices) {
        for (const auto& state : device.cloudExtensionStates()) {
            // A state always has its dictionary form (its record's fields, made when the state is):
            // there is no state without one to leave out with "Could not create extension state
            // dictionary when getting extension states from CloudExtensionState … with …", which
            // the group is kept for.
            (void)group;
            Value::Dictionary candidate = state.dictionaryRepresentation();
            // A state without a profile is filed under the default profile, so it still gets an
            // entry in the profiles dictionary.
            const std::string profile = state.profileIdentifier().value_or(std::string(KRTDefaultProfileIdentifier));
            Value::Dictionary profileEntry{{std::string(KRTLumoraExtensionStateEnabledKey), Value(state.isEnabled())},
                                           {std::string(KRTLumoraExtensionStateEnabledByUserGestureKey), Value(state.wasEnabledByUserGesture())}};
            // A record without its date leaves the date out rather than claiming the reference date.
            if (auto date = state.lastModifiedDate()) profileEntry.emplace(std::string(KRTLumoraExtensionStateLastEnabledModificationDate), Value(*date));
            // These values differ from profile to profile. They are taken off the device's entry
            // because they now stand in profileEntry, or, for the identifier, serve as its key.
            for (auto key : {KRTLumoraExtensionStateEnabledKey, KRTLumoraExtensionStateEnabledByUserGestureKey, KRTLumoraExtensionStateLastEnabledModificationDate,
                             KRTLumoraExtensionStateProfileIdentifier}) {
                candidate.erase(std::string(key));
            }
            // The result maps an extension's composed identifier to an array with one entry per
            // device. operator[] makes a blank value for an identifier seen for the first time,
            // which the next line turns into an array.
            auto& entries = out[state.composedIdentifier()];
            if (!entries.asArray()) entries = Value(Value::Array{});
            auto& array = *entries.asArray();
            const std::string deviceUUID = device.deviceUUIDString();
            // Looks for an entry this device already has for the extension. One device with the
            // extension in profiles A and B gives two states: the first adds an entry with
            // profiles {A}, the second finds that entry and makes it {A, B}, so the array still
            // holds one entry.
            auto existing = std::find_if(array.begin(), array.end(), [&deviceUUID](const Value& entry) {
                const auto* d = entry.asDictionary();
                // The default iterator for a value that is not a dictionary is never compared,
                // because the return expression tests d first.
                auto it = d ? d->find(KRTLumoraExtensionStateDeviceUUIDString) : Value::Dictionary::const_iterator{};
                return d && it != d->end() && it->second.asString() && *it->second.asString() == deviceUUID;
            });
            if (existing == array.end()) {
                candidate.insert_or_assign(std::string(KRTLumoraExtensionStateProfilesKey), Value(Value::Dictionary{{profile, Value(profileEntry)}}));
                array.push_back(Value(std::move(candidate)));
                continue;
            }
            // The entry is copied, changed and written back whole. Its fields outside the profiles
            // stay those of the first state met; a later state for the same profile replaces the
            // earlier one.
            Value::Dictionary entry = *existing->asDictionary();
            Value::Dictionary profiles;
            if (auto it = entry.find(KRTLumoraExtensionStateProfilesKey); it != entry.end() && it->second.asDictionary()) profiles = *it->second.asDictionary();
            profiles.insert_or_assign(profile, Value(profileEntry));
            entry.insert_or_assign(std::string(KRTLumoraExtensionStateProfilesKey), Value(std::move(profiles)));
            *existing = Value(std::move(entry));
        }
    }
    return out;
}

std::optional<Value::Array> CloudExtensionSyncCoordinator::cloudExtensionDevicesDictionaryFromCloudExtensionDevices(
    const std::optional<std::vector<CloudExtensionDevice>>& devices) {
    if (!devices) return std::nullopt;
    Value::Array out;
    // Keeps devices that have no extension states. They do not appear in the states dictionary, so
    // this array is where the browser learns of them.
    for (const auto& device : *devices) out.push_back(Value(device.dictionaryRepresentation()));
    return out;
}
