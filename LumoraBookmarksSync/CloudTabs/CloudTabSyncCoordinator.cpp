/*
 * Brings the server's record changes into the local cache and, where asked, loads the result for
 * the caller. fetchDevices and updateSQLiteStoreFromSkyledger enter through the same admission
 * queue, which stays suspended until the running cycle has delivered, because both use the same
 * set of members. The cycle runs on the main queue: each step starts some work, its answer hops
 * back there, and continueFetching picks the next step from fetchState_. A severe store error, an
 * unreadable token or certain server errors delete the cache and start the cycle over, at most
 * once before the caller is given the error. Account changes, deletions and tear-down take effect
 * between steps.
 */
#include "LumoraBookmarksSync/CloudTabs/CloudTabSyncCoordinator.h"

#include <algorithm>

#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "Outside/Log/Log.h"
#include "Outside/Nimbra/QSError.h"
#include "Outside/Velloway/SyncSupport/KRTOperationGroupFactory.h"

using outside::Error;
using outside::dispatch::Queue;
using outside::log::Pub;

namespace {

std::string tabErrorText(const Error& error) { return lumora_errors::privacyPreservingDescription(error); }

}  // namespace

// Saving and fetching have an admission queue each, so a suspended fetch queue does not hold back
// a save.
CloudTabSyncCoordinator::CloudTabSyncCoordinator(std::shared_ptr<CloudTabRemoteStore> remoteStore, std::shared_ptr<CloudTabLocalStore> localStore,
                                                 std::shared_ptr<LumoraAccountStore> accountStore)
    : cloudTabStore_(std::move(localStore)),
      accountStore_(std::move(accountStore)),
      savingQueue_(std::make_shared<CloudExtensionAdmissionQueue>("com.zantic.Lumora.CloudBookmarks.CloudBookmarkStore.tabSavingQueue")),
      fetchingQueue_(std::make_shared<CloudExtensionAdmissionQueue>("com.zantic.Lumora.CloudBookmarks.CloudBookmarkStore.tabFetchingQueue")),
      cloudRemoteStore_(std::move(remoteStore)) {}

// Gives null when either store is missing; the account store may be null and then counts as no
// account being signed in.
std::shared_ptr<CloudTabSyncCoordinator> CloudTabSyncCoordinator::initWithCloudRemoteStore(std::shared_ptr<CloudTabRemoteStore> remoteStore,
                                                                                           std::shared_ptr<CloudTabLocalStore> localStore,
                                                                                           std::shared_ptr<LumoraAccountStore> accountStore) {
    if (!remoteStore || !localStore) return nullptr;
    std::shared_ptr<CloudTabSyncCoordinator> coordinator(new CloudTabSyncCoordinator(std::move(remoteStore), localStore, std::move(accountStore)));
    // The delegate can be set just here, after a shared_ptr owns the engine. `localStore` was
    // copied into the constructor, not moved, because it is still needed for this.
    localStore->setDelegate(coordinator);
    return coordinator;
}

// Work is silently dropped if the engine is gone by the time the main queue gets to it. During an
// admitted operation that does not happen, since the engine holds itself until endOperation.
void CloudTabSyncCoordinator::mainHop(std::weak_ptr<CloudTabSyncCoordinator> weak, std::function<void(CloudTabSyncCoordinator&)> work) {
    Queue::main()->async([weak = std::move(weak), work = std::move(work)] {
        if (auto self = weak.lock()) work(*self);
    });
}

outside::Error CloudTabSyncCoordinator::engineGoneError() { return Error(KRTCloudTabsErrorDomain, 1); }

// The first operation in flight stores a strong reference to the engine in the engine itself, a
// deliberate cycle that keeps the weak callbacks of the steps working even after the owner lets
// go. The count lets overlapping operations share it: with two started, the first end takes it
// from 2 to 1 and the hold stays, the second takes it to 0 and releases it.
void CloudTabSyncCoordinator::startAdmittedOperation(std::shared_ptr<CloudTabSyncCoordinator> self, std::function<void(CloudTabSyncCoordinator&)> work) {
    Queue::main()->async([self = std::move(self), work = std::move(work)] {
        if (self->operationsInFlight_++ == 0) self->heldWhileRunning_ = self;
        work(*self);
    });
}

// Must be called on the main queue, once for each startAdmittedOperation. One call too few would
// keep the engine alive for good; one too many would release it under a running operation.
void CloudTabSyncCoordinator::endOperation() {
    if (--operationsInFlight_ != 0) return;
    // Let go in a later turn, never inside a step of this engine.
    Queue::main()->async([held = std::move(heldWhileRunning_)] {});
}

void CloudTabSyncCoordinator::tearDown() {
    // The flag goes up before the queues are resumed. A fetch let through by the resume then sees
    // it and is answered at once with no data and no error, and an operation already running stops
    // at its next check.
    set_isBeingTornDown(true);
    resumeSavingQueue();
    resumeFetchingQueue();
}

void CloudTabSyncCoordinator::userAccountChanged() {
    // Called on the main queue, so the next step of any operation checks again.
    lumora_cloudTabsLog().notice("User account changed for Nimbra Tabs");
    // Makes isDataclassEnabled read the account again in place of its remembered answer.
    needsDataclassEnabledCheck_ = true;
}

void CloudTabSyncCoordinator::cloudTabLocalStoreDidOpen(CloudTabLocalStore& store) {
    // Stamps each database that opens with the kind of container this engine uses, including the
    // new one after a reset by a fetch. The arbiter compares this flag with the account's state,
    // and a missing or wrong one would make it discard the cache.
    store.setUseMorwenContainerForSyncing(cloudRemoteStore_->usesMorwenContainer(), [](int) {});
}

void CloudTabSyncCoordinator::cloudTabLocalStoreHadSevereError(CloudTabLocalStore&, const Error& error) {
    lumora_cloudTabsLog().error("Severe SQLite store error: {}", {Pub(tabErrorText(error))});
    // A severe error reaches the steps through this member, not through their store callbacks.
    // Each step clears it before its store call and looks at it in the answer, so what it finds
    // there belongs to its own call.
    set_cloudTabStoreError(error);
}

std::optional<Error> CloudTabSyncCoordinator::_cloudTabStoreError() const {
    std::lock_guard lock(cloudTabStoreErrorMutex_);
    return cloudTabStoreError_;
}

void CloudTabSyncCoordinator::set_cloudTabStoreError(std::optional<Error> error) {
    std::lock_guard lock(cloudTabStoreErrorMutex_);
    cloudTabStoreError_ = std::move(error);
}

// Asks the account store once and remembers the answer, as this runs between all steps of a fetch.
// The answer, including false for a missing account, stays until userAccountChanged asks for a new
// check.
bool CloudTabSyncCoordinator::isDataclassEnabled(const QSOperationGroup& group) {
    if (!needsDataclassEnabledCheck_) return dataclassEnabled_;
    needsDataclassEnabledCheck_ = false;
    auto account = accountStore_ ? accountStore_->lumora_primaryZanticAccount() : std::nullopt;
    if (!account) {
        lumora_cloudTabsLog().notice("Nimbra Tab syncing not available because user is not signed in with {}", {Pub(lumora_logDescription(group))});
        dataclassEnabled_ = false;
        return false;
    }
    dataclassEnabled_ = account->isBookmarksDataclassEnabled;
    if (!dataclassEnabled_) lumora_cloudTabsLog().notice("Nimbra Tab syncing not available because Lumora's dataclass isn't enabled with {}", {Pub(lumora_logDescription(group))});
    return dataclassEnabled_;
}

bool CloudTabSyncCoordinator::shouldContinueSyncOperation(const QSOperationGroup& group) {
    // The dataclass check is skipped while a deletion runs, so a pending account check stays
    // pending for the next call.
    return !isDeletingDatabase() && isDataclassEnabled(group) && !_isBeingTornDown();
}

// Compares the error's own domain and code, so one of these codes wrapped inside another error
// does not count.
bool CloudTabSyncCoordinator::shouldDeleteDatabaseForError(const Error& error) {
    return error.domain == QSErrorDomain && (error.code == 21 || error.code == 26 || error.code == 28);
}

// Keeps the order and any duplicates; each name is placed in the cloud tabs zone.
std::vector<QSRecordID> CloudTabSyncCoordinator::recordIDsFromUUIDStrings(const std::vector<std::string>& uuidStrings) {
    std::vector<QSRecordID> ids;
    ids.reserve(uuidStrings.size());
    for (const auto& uuid : uuidStrings) ids.emplace_back(uuid, CloudTabRemoteStore::cloudTabsRecordZoneID());
    return ids;
}

// Runs `delivery` right away when the database has to stay open, otherwise on the main queue after
// it has closed. In the second case the caller is not answered until the close has finished.
void CloudTabSyncCoordinator::deliverClosingStoreIfPossible(std::function<void()> delivery) {
    if (!canCloseCloudTabStoreDatabase()) return delivery();
    cloudTabStore_->closeDatabaseWithCompletionHandler([delivery = std::move(delivery)] { Queue::main()->async(delivery); });
}

void CloudTabSyncCoordinator::deleteDatabase(std::function<void()> completion) {
    lumora_cloudTabsLog().notice("Deleting the Nimbra Tabs database");
    // A count, not a flag, so that when two deletions overlap, the end of the first does not look
    // like the end of both.
    ++deletingDatabaseCount_;
    cloudTabStore_->deleteDatabaseWithCompletionHandler([weak = weakSelf(), completion = std::move(completion)] {
        Queue::main()->async([weak, completion] {
            // The count drops before the completion runs, because a restarted fetch goes on from
            // that completion and would be stopped by shouldContinueSyncOperation if its own
            // deletion still counted. The completion runs even when the engine is gone, and may be
            // empty.
            if (auto self = weak.lock()) --self->deletingDatabaseCount_;
            if (completion) completion();
        });
    });
}

// MARK: - Fetching

void CloudTabSyncCoordinator::fetchDevices(DevicesCompletion completion) {
    fetchingQueue_->async([weak = weakSelf(), completion = std::move(completion)] {
        auto self = weak.lock();
        // The caller gets an answer in each case: an error when the engine no longer exists,
        // nothing at all when it is being torn down.
        if (!self) return completion(std::nullopt, std::nullopt, engineGoneError());
        if (self->_isBeingTornDown()) return completion(std::nullopt, std::nullopt, std::nullopt);
        auto group = self->cloudRemoteStore_->createOperationGroupOfKind(300);
        lumora_cloudTabsLog().notice("Fetching Nimbra Tab data from Skyledger with {}", {Pub(lumora_logDescription(group))});
        // Suspending inside the admitted block keeps the next waiting fetch from entering before
        // this one is done. The matching resume is in the delivery built by finishedFetching.
        self->suspendFetchingQueue();
        // `self` is moved away here, so the group had to be created from it first and it must not
        // be used below.
        startAdmittedOperation(std::move(self), [group, completion](CloudTabSyncCoordinator& me) {
            me.fetchDevicesCompletion_ = completion;
            // Type 1 means the caller wants the devices and close requests; type 2, set by
            // updateSQLiteStoreFromSkyledger, means the cache is to be brought up to date and just
            // an error reported.
            me.fetchOperationType_ = 1;
            me.beginFetching(group);
        });
    });
}

// Runs the same cycle as fetchDevices, but in the caller's operation group and without loading the
// result. It waits behind a running fetch and holds back later ones in the same way.
void CloudTabSyncCoordinator::updateSQLiteStoreFromSkyledger(QSOperationGroup group, CloudErrorCompletion completion) {
    fetchingQueue_->async([weak = weakSelf(), group = std::move(group), completion = std::move(completion)] {
        auto self = weak.lock();
        if (!self) return completion(engineGoneError());
        if (self->_isBeingTornDown()) return completion(std::nullopt);
        self->suspendFetchingQueue();
        startAdmittedOperation(std::move(self), [group, completion](CloudTabSyncCoordinator& me) {
            me.updateSQLiteStoreFromSkyledgerCompletion_ = completion;
            me.fetchOperationType_ = 2;
            me.beginFetching(group);
        });
    });
}

// The steps expect an open database, as the previous delivery may have closed it.
void CloudTabSyncCoordinator::beginFetching(const QSOperationGroup& group) {
    cloudTabStore_->openDatabaseIfNecessary();
    continueFetching(group);
}

// Called on the main queue after each step. A step must lead to one further call, directly or
// through a restart; if none came, the caller would not be answered and the fetching queue would
// stay suspended.
void CloudTabSyncCoordinator::continueFetching(const QSOperationGroup& group) {
    // A stop for a reason other than an error leaves fetchError_ empty, so the caller then gets
    // neither data nor an error. Results already loaded are dropped, and changes already written
    // to the cache stay.
    if (fetchError_ || !shouldContinueSyncOperation(group)) {
        lumora_cloudTabsLog().notice("Stopping fetch of tabs with {}", {Pub(lumora_logDescription(group))});
        fetchedDevices_.reset();
        fetchedCloseRequests_.reset();
        fetchState_ = 7;
        return finishedFetching(group);
    }
    // The state advances before the step runs, because a step with nothing to do calls back into
    // this method directly. With state 2 and no deleted records, the state is already 3 when the
    // call comes, and the modified records are saved next.
    switch (fetchState_++) {
    case 0: return getServerChangeTokenFromSQLiteStore(group);
    case 1: return fetchChangesFromSkyledger(true, group);
    case 2: return removeDeletedRecordsFromSQLiteStore(group);
    case 3: return saveModifiedRecordsToSQLiteStore(group);
    case 4: return setServerChangeTokenInSQLiteStore(group);
    case 5: return loadDevicesAndTabsFromSQLiteStore(group);
    case 6: return finishedFetching(group);
    default: return;
    }
}

void CloudTabSyncCoordinator::getServerChangeTokenFromSQLiteStore(const QSOperationGroup& group) {
    lumora_cloudTabsLog().notice("Reading server change token from SQLite with {}", {Pub(lumora_logDescription(group))});
    // Clears what an earlier step or operation left behind, which would otherwise be taken for a
    // failure of this read.
    set_cloudTabStoreError(std::nullopt);
    cloudTabStore_->getServerChangeTokenDataWithCompletionHandler([weak = weakSelf(), group](std::optional<outside::Data> data) {
        mainHop(weak, [group, data](CloudTabSyncCoordinator& me) {
            lumora_cloudTabsLog().notice("Finished reading server change token from the SQLite database with {}", {Pub(lumora_logDescription(group))});
            if (auto severe = me._cloudTabStoreError()) {
                lumora_cloudTabsLog().error("Severe SQLite store error occurred while reading server change token: {} with {}",
                                            {Pub(tabErrorText(*severe)), Pub(lumora_logDescription(group))});
                return me.handleSevereSQLiteErrorWhileFetching(*severe, group);
            }
            // No token and empty data are treated alike: serverChangeToken_ stays empty and the
            // next step asks for all records instead of the changes.
            if (!data || data->empty()) {
                lumora_cloudTabsLog().notice("No server change token found in the SQLite database with {}", {Pub(lumora_logDescription(group))});
                return me.continueFetching(group);
            }
            if (auto token = SkyledgerZoneRemoteStore::unarchivedServerChangeToken(*data, lumora_cloudTabsLog(), lumora_logDescription(group))) {
                lumora_cloudTabsLog().notice("Found server change token data in the SQLite database with {}", {Pub(lumora_logDescription(group))});
                me.serverChangeToken_ = std::move(token);
                return me.continueFetching(group);
            }
            lumora_cloudTabsLog().error("Found server change token data in the SQLite database, but couldn't unarchive it with {}", {Pub(lumora_logDescription(group))});
            // An unreadable token is cured by starting with an empty cache. If the token is
            // unreadable again after that, the cycle ends with an error, as another deletion would
            // not help and the fetch could go round without end.
            if (!me.isRefetchingAfterDeletingDatabase_) return me.deleteDatabaseAndRestartFetch(group);
            lumora_cloudTabsLog().error("Found server change token data in the SQLite database, but couldn't unarchive it, even after deleting the database with {}",
                                        {Pub(lumora_logDescription(group))});
            me.fetchError_ = Error(KRTCloudTabsErrorDomain, 2);
            me.continueFetching(group);
        });
    });
}

// Collects the changes in memory; the cache is not touched until the server has reported success.
// `createZoneIfMissing` is true for the first try and false for the one after the zone was
// created.
void CloudTabSyncCoordinator::fetchChangesFromSkyledger(bool createZoneIfMissing, const QSOperationGroup& group) {
    lumora_cloudTabsLog().notice("Fetching changes from Skyledger with {}", {Pub(lumora_logDescription(group))});
    // This step can run twice in one cycle, and records left from the first try would be applied
    // along with those of the second.
    modifiedDevices_.clear();
    modifiedTabs_.clear();
    modifiedCloseRequests_.clear();
    namesOfDeletedRecords_.clear();
    cloudRemoteStore_->fetchCloudTabsRecordChangesSinceServerChangeToken(
        serverChangeToken_, group,
        [weak = weakSelf(), group](const QSRecord& record) { mainHop(weak, [group, record](CloudTabSyncCoordinator& me) { me.didFetchModifiedRecord(record, group); }); },
        [weak = weakSelf()](const QSRecordID& id) { mainHop(weak, [name = id.recordName](CloudTabSyncCoordinator& me) { me.namesOfDeletedRecords_.push_back(name); }); },
        [weak = weakSelf(), group, createZoneIfMissing](std::optional<QSServerChangeToken> token, std::optional<outside::Data>, std::optional<Error> error) {
            mainHop(weak, [group, createZoneIfMissing, token, error](CloudTabSyncCoordinator& me) {
                if (!error) {
                    lumora_cloudTabsLog().notice("Finished fetching changes from Skyledger with {}, modified {} tabs, closed {} tabs and deleted {} records.",
                                               {Pub(lumora_logDescription(group)), Pub(std::to_string(me.modifiedTabs_.size())),
                                                Pub(std::to_string(me.modifiedCloseRequests_.size())), Pub(std::to_string(me.namesOfDeletedRecords_.size()))});
                    // Held in memory for now; it reaches the cache after the records it stands
                    // for.
                    me.serverChangeToken_ = token;
                    return me.continueFetching(group);
                }
                lumora_cloudTabsLog().error("Failed to fetch changes with error: {} with {}", {Pub(tabErrorText(*error)), Pub(lumora_logDescription(group))});
                // A missing zone is looked for first, since creating it is enough to go on. On the
                // second try this is skipped, and a zone still missing is handled like other
                // errors, so zones are not created in a loop.
                if (createZoneIfMissing && lumora_errors::isOrContainsSkyledgerMissingZoneError(*error)) {
                    lumora_cloudTabsLog().notice("Attempting to create CloudTabs zone before retrying fetch with {}", {Pub(lumora_logDescription(group))});
                    me.cloudRemoteStore_->createCloudTabsRecordZoneInOperationGroup(group, [weak = me.weakSelf(), group](std::optional<Error> zoneError) {
                        mainHop(weak, [group, zoneError](CloudTabSyncCoordinator& self) { self.retryFetchAfterCreatingZone(zoneError, group); });
                    });
                    return;
                }
                // Restarts with no token and an empty cache. After an earlier restart in the same
                // cycle the error goes to the caller instead.
                if (!me.isRefetchingAfterDeletingDatabase_ && shouldDeleteDatabaseForError(*error)) return me.deleteDatabaseAndRestartFetch(group);
                me.fetchError_ = error;
                me.continueFetching(group);
            });
        });
}

void CloudTabSyncCoordinator::retryFetchAfterCreatingZone(std::optional<Error> error, const QSOperationGroup& group) {
    if (error) {
        lumora_cloudTabsLog().error("Failed to create CloudTabs zone when fetching changes with error: {} with {}", {Pub(tabErrorText(*error)), Pub(lumora_logDescription(group))});
        // Set before the deletion, so the continueFetching in its completion goes straight to the
        // end and reports this error instead of running the next step.
        fetchError_ = error;
        return deleteDatabase([weak = weakSelf(), group] {
            auto self = weak.lock();
            if (!self) return;
            self->cloudTabStore_->openDatabaseIfNecessary();
            self->continueFetching(group);
        });
    }
    lumora_cloudTabsLog().notice("Fetching changes from Skyledger again after creating CloudTabs zone with {}", {Pub(lumora_logDescription(group))});
    fetchChangesFromSkyledger(false, group);
}

// A record that cannot be read, or whose type is unknown, is logged and left out. The fetch
// carries on and the new token is still saved, so one bad record does not hold up the others.
void CloudTabSyncCoordinator::didFetchModifiedRecord(const QSRecord& record, const QSOperationGroup& group) {
    // The same record is read differently for the two kinds of container, so the device and tab
    // parsers are told which one it came from.
    const bool morwen = cloudRemoteStore_->usesMorwenContainer();
    if (lumora_isCloudTabDeviceRecord(record)) {
        if (auto device = CloudTabDevice::cloudTabDeviceWithQSRecord(record, morwen)) return modifiedDevices_.push_back(std::move(*device));
        return lumora_cloudTabsLog().error("Fetched an invalid Nimbra Tab device record from Skyledger with {}", {Pub(lumora_logDescription(group))});
    }
    if (lumora_isCloudTabRecord(record)) {
        if (auto tab = CloudTab::cloudTabWithQSRecord(record, morwen)) return modifiedTabs_.push_back(std::move(*tab));
        return lumora_cloudTabsLog().error("Fetched an invalid Nimbra Tab tab record from Skyledger with {}", {Pub(lumora_logDescription(group))});
    }
    if (lumora_isCloudTabCloseRequestRecord(record)) {
        if (auto request = CloudTabCloseRequest::cloudTabCloseRequestWithQSRecord(record)) return modifiedCloseRequests_.push_back(std::move(*request));
        return lumora_cloudTabsLog().error("Fetched an invalid Nimbra Tab close request record from Skyledger with {}", {Pub(lumora_logDescription(group))});
    }
    lumora_cloudTabsLog().error("Fetched an unrecognized record from Skyledger of type {} with {}", {Pub(record.recordType()), Pub(lumora_logDescription(group))});
}

// Deletions are applied before modifications, so a name found in both lists ends up in the cache.
void CloudTabSyncCoordinator::removeDeletedRecordsFromSQLiteStore(const QSOperationGroup& group) {
    if (namesOfDeletedRecords_.empty()) {
        lumora_cloudTabsLog().notice("No records to delete from SQLite with {}", {Pub(lumora_logDescription(group))});
        return continueFetching(group);
    }
    lumora_cloudTabsLog().notice("Removing {} deleted records from SQLite with {}", {Pub(std::to_string(namesOfDeletedRecords_.size())), Pub(lumora_logDescription(group))});
    set_cloudTabStoreError(std::nullopt);
    cloudTabStore_->deleteRecordsWithPrimaryKeys(namesOfDeletedRecords_, [weak = weakSelf(), group](int) {
        mainHop(weak, [group](CloudTabSyncCoordinator& me) {
            if (auto severe = me._cloudTabStoreError()) {
                lumora_cloudTabsLog().error("Severe SQLite store error occurred while deleting records: {} with {}", {Pub(tabErrorText(*severe)), Pub(lumora_logDescription(group))});
                return me.handleSevereSQLiteErrorWhileFetching(*severe, group);
            }
            lumora_cloudTabsLog().notice("Finished removing deleted records from SQLite with {}", {Pub(lumora_logDescription(group))});
            // Emptied once applied, like the lists of modified records after their save.
            me.namesOfDeletedRecords_.clear();
            me.continueFetching(group);
        });
    });
}

void CloudTabSyncCoordinator::saveModifiedRecordsToSQLiteStore(const QSOperationGroup& group) {
    if (modifiedDevices_.empty() && modifiedTabs_.empty() && modifiedCloseRequests_.empty()) {
        lumora_cloudTabsLog().notice("No modified devices, tab records, or close requests to save to SQLite with {}", {Pub(lumora_logDescription(group))});
        return continueFetching(group);
    }
    lumora_cloudTabsLog().notice("Saving {} device records, {} tab records, and {} close requests to SQLite with {}",
                               {Pub(std::to_string(modifiedDevices_.size())), Pub(std::to_string(modifiedTabs_.size())),
                                Pub(std::to_string(modifiedCloseRequests_.size())), Pub(lumora_logDescription(group))});
    set_cloudTabStoreError(std::nullopt);
    // Devices, tabs and close requests go to the store in one call, even when two of the three
    // lists are empty.
    cloudTabStore_->saveCloudTabDevices(modifiedDevices_, modifiedTabs_, modifiedCloseRequests_, [weak = weakSelf(), group](int status) {
        mainHop(weak, [group, status](CloudTabSyncCoordinator& me) {
            // The lists are emptied before the error check, so no records stay behind on any of
            // the paths below.
            me.modifiedDevices_.clear();
            me.modifiedTabs_.clear();
            me.modifiedCloseRequests_.clear();
            if (auto severe = me._cloudTabStoreError()) {
                lumora_cloudTabsLog().error("Severe SQLite store error occurred while saving records: {} with {}", {Pub(tabErrorText(*severe)), Pub(lumora_logDescription(group))});
                return me.handleSevereSQLiteErrorWhileFetching(*severe, group);
            }
            if (status == skyledger_sqlite::kDone) {
                lumora_cloudTabsLog().notice("Finished saving modified device, tab, and close request records to the SQLite database with {}", {Pub(lumora_logDescription(group))});
            } else {
                lumora_cloudTabsLog().error("Failed to save modified device, tab, and close request records to the SQLite database with error: {} with {}",
                                            {Pub(std::to_string(status)), Pub(lumora_logDescription(group))});
            }
            me.continueFetching(group);
        });
    });
}

// Comes after both record steps on purpose. If the cycle stops before this point, the cache keeps
// its old token and the next fetch receives the same changes again; saving the token first would
// skip them. With no token at hand, an empty value is stored.
void CloudTabSyncCoordinator::setServerChangeTokenInSQLiteStore(const QSOperationGroup& group) {
    lumora_cloudTabsLog().notice("Saving server change token to SQLite with {}", {Pub(lumora_logDescription(group))});
    std::optional<outside::Data> data;
    if (serverChangeToken_) data = SkyledgerZoneRemoteStore::archivedServerChangeToken(*serverChangeToken_, lumora_logDescription(group));
    set_cloudTabStoreError(std::nullopt);
    cloudTabStore_->setServerChangeTokenData(std::move(data), [weak = weakSelf(), group](int status) {
        mainHop(weak, [group, status](CloudTabSyncCoordinator& me) {
            if (auto severe = me._cloudTabStoreError()) {
                lumora_cloudTabsLog().error("Severe SQLite store error occurred while saving server change token: {} with {}",
                                            {Pub(tabErrorText(*severe)), Pub(lumora_logDescription(group))});
                return me.handleSevereSQLiteErrorWhileFetching(*severe, group);
            }
            if (status == skyledger_sqlite::kDone) {
                lumora_cloudTabsLog().notice("Finished saving server change token to SQLite with {}", {Pub(lumora_logDescription(group))});
            } else {
                lumora_cloudTabsLog().error("Failed to save server change token to SQLite with error: {} with {}", {Pub(std::to_string(status)), Pub(lumora_logDescription(group))});
            }
            me.continueFetching(group);
        });
    });
}

void CloudTabSyncCoordinator::loadDevicesAndTabsFromSQLiteStore(const QSOperationGroup& group) {
    // A refresh ends with the cache up to date, so loading everything just to drop it is avoided.
    // The state machine still passes through this step.
    if (fetchOperationType_ == 2) {
        lumora_cloudTabsLog().notice("Skipping loading devices, tabs, and close requests from SQLite with {}", {Pub(lumora_logDescription(group))});
        return continueFetching(group);
    }
    lumora_cloudTabsLog().notice("Loading devices, tabs, and close requests from SQLite with {}", {Pub(lumora_logDescription(group))});
    set_cloudTabStoreError(std::nullopt);
    // Reads the whole cache, not the changes of this fetch, so devices that did not change are
    // part of the answer too.
    cloudTabStore_->loadCloudTabData([weak = weakSelf(), group](auto devices, auto closeRequests) {
        mainHop(weak, [group, devices = std::move(devices), closeRequests = std::move(closeRequests)](CloudTabSyncCoordinator& me) {
            if (auto severe = me._cloudTabStoreError()) {
                lumora_cloudTabsLog().error("Severe SQLite store error occurred while loading records: {} with {}", {Pub(tabErrorText(*severe)), Pub(lumora_logDescription(group))});
                return me.handleSevereSQLiteErrorWhileFetching(*severe, group);
            }
            lumora_cloudTabsLog().notice("Finished loading devices, tabs, and close requests from SQLite with {}", {Pub(lumora_logDescription(group))});
            me.fetchedDevices_ = devices;
            me.fetchedCloseRequests_ = closeRequests;
            me.continueFetching(group);
        });
    });
}

// Ends the cycle for success, failure and early stops alike. The members are reset and the
// completion is taken out of them before anything is delivered, because the next fetch may start
// as soon as the queue is resumed.
void CloudTabSyncCoordinator::finishedFetching(const QSOperationGroup& group) {
    lumora_cloudTabsLog().notice("Finished fetching Nimbra Tab data from Skyledger with {}", {Pub(lumora_logDescription(group))});
    fetchState_ = 0;
    isRefetchingAfterDeletingDatabase_ = false;
    // The next cycle reads its token from the cache again, which may have been deleted or cleared
    // in the meantime.
    serverChangeToken_.reset();
    modifiedDevices_.clear();
    modifiedTabs_.clear();
    modifiedCloseRequests_.clear();
    namesOfDeletedRecords_.clear();
    auto error = std::exchange(fetchError_, std::nullopt);
    // Back to 0, which stands for no fetch; the old value decides below which of the two
    // completions is taken.
    const auto type = std::exchange(fetchOperationType_, 0);
    CloudErrorCompletion refreshCompletion;
    DevicesCompletion devicesCompletion;
    std::optional<std::vector<CloudTabDevice>> devices;
    std::optional<std::vector<CloudTabCloseRequest>> closeRequests;
    if (type == 2) refreshCompletion = std::exchange(updateSQLiteStoreFromSkyledgerCompletion_, nullptr);
    if (type == 1) {
        devices = std::exchange(fetchedDevices_, std::nullopt);
        closeRequests = std::exchange(fetchedCloseRequests_, std::nullopt);
        devicesCompletion = std::exchange(fetchDevicesCompletion_, nullptr);
    }
    // Captures the queue and the results but not the engine, so the caller is answered and the
    // queue resumed even if the engine is gone by then.
    auto delivery = [fetchingQueue = fetchingQueue_, refreshCompletion, devicesCompletion, devices = std::move(devices), closeRequests = std::move(closeRequests),
                     error] {
        if (refreshCompletion) refreshCompletion(error);
        if (devicesCompletion) devicesCompletion(devices, closeRequests, error);
        // Comes last, after the caller has its answer and the database has closed, so that the
        // close cannot hit a database the next fetch has just opened.
        fetchingQueue->resume();
    };
    deliverClosingStoreIfPossible(std::move(delivery));
    // The engine's hold on itself may end from here on. It is released in a later turn of the main
    // queue, so this method can still return normally.
    endOperation();
}

// The first severe error of a cycle, say while saving records, empties the cache and starts again
// from step 0. A second one, at whatever step, goes to the caller through fetchError_.
void CloudTabSyncCoordinator::handleSevereSQLiteErrorWhileFetching(const Error& error, const QSOperationGroup& group) {
    if (isRefetchingAfterDeletingDatabase_) {
        fetchError_ = error;
        return continueFetching(group);
    }
    deleteDatabaseAndRestartFetch(group);
}

// Restarts within the operation already admitted: the fetching queue stays suspended, and the
// completion, type and group are kept, so the caller notices nothing but the longer wait.
void CloudTabSyncCoordinator::deleteDatabaseAndRestartFetch(const QSOperationGroup& group) {
    lumora_cloudTabsLog().notice("Deleting database and restarting fetch with {}", {Pub(lumora_logDescription(group))});
    deleteDatabase([weak = weakSelf(), group] {
        auto self = weak.lock();
        if (!self) return;
        // Set after the deletion and cleared by finishedFetching, this limits a cycle to one
        // restart.
        self->isRefetchingAfterDeletingDatabase_ = true;
        self->fetchState_ = 0;
        self->fetchError_.reset();
        // Without this reset the old token could be sent with an empty cache, and the server would
        // return just the changes since then, leaving the rest of the records missing.
        self->serverChangeToken_.reset();
        self->modifiedDevices_.clear();
        self->modifiedTabs_.clear();
        self->modifiedCloseRequests_.clear();
        self->namesOfDeletedRecords_.clear();
        // The deletion leaves no open database, and step 0 is about to read from it. It finds no
        // token there, which leads to a full fetch.
        self->cloudTabStore_->openDatabaseIfNecessary();
        self->continueFetching(group);
    });
}
