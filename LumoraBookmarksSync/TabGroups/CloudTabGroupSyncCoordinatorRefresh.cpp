// The jobs of the housekeeping after the sync down: zones fetched again from their start (a
// zone that became supported again), then single records fetched again (the share or sync
// requirement record of a zone held back as too new, in case its version changed; a record
// whose item had not come), then the per-participant records of items removed here deleted on
// the server. The lists live in the collection between syncs, so a sync that fails first
// leaves them for the next one.
#include <algorithm>
#include <mutex>

#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupLogs.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupSyncCoordinator.h"
#include "Outside/Nimbra/QSError.h"

using outside::dispatch::Queue;
using outside::log::Pub;

// Picks at most one job per call and returns true once that job has taken over the completion. On
// false nothing was started and this copy of the completion is dropped uncalled, so the caller
// still has to finish the sync itself. The order of the checks is the order of the jobs: with no
// zones to refresh, two listed records that this run already fetched and one record to delete, the
// first two checks fail and the deletion starts.
bool CloudTabGroupSyncCoordinator::_startNextPostSyncDownHousekeepingJobInCollection(const CollectionRef& collection, const QSOperationGroup& group,
                                                                                 SyncCompletion completion) {
    if (collection->numberOfRecordZonesNeedingFullRefresh() > 0) {
        _fetchRecordZonesToRefreshInCollection(collection, group, std::move(completion));
        return true;
    }
    // The records listed to refresh that this run has not fetched yet: a record whose item still
    // has not come stays listed after its fetch (for the next sync), and asking for every listed
    // one here would fetch it again and again and never end the sync.
    if (!_recordIDsLeftToRefreshInRun(*collection).empty()) {
        _fetchRecordsToRefreshInCollection(collection, group, std::move(completion));
        return true;
    }
    if (!_recordIDsToDeleteInCollection(*collection).empty()) {
        _beginDeletingAuxiliaryRecordsInCollection(collection, group, std::move(completion));
        return true;
    }
    return false;
}

// Refreshes the private zones first and starts the shared ones from the completion of the private
// fetch, so a private failure ends the job before any shared zone is asked for. Once the
// preparation is made, each path on which the coordinator is still alive calls
// _didFinishSyncDownInCollection once, with false on failure and true after both databases
// succeeded.
void CloudTabGroupSyncCoordinator::_fetchRecordZonesToRefreshInCollection(const CollectionRef& collection, const QSOperationGroup& group,
                                                                          SyncCompletion completion) {
    auto& log = _log();
    // Marks the zones in the collection and hands back the ones to fetch, so what follows works on
    // this returned list and not on the count that led here.
    const auto zones = collection->markRecordZoneIDsThatNeedFullRefreshAsHavingMoreRecordsComing();
    if (zones.empty()) {
        log.notice("No recordZoneIDs left to refresh with {}", {Pub(group.name)});
        // An empty list is not a failure: the completion is handed on to the housekeeping, which
        // goes on with what is left. This comes before the sync down is prepared, so there is
        // nothing to close.
        return _continuePostSyncDownHousekeepingInCollection(collection, group, std::move(completion));
    }
    std::vector<QSRecordZoneID> privateZones, sharedZones;
    for (const auto& zone : zones) (lumora_isInPrivateDatabase(zone) ? privateZones : sharedZones).push_back(zone);
    log.notice("Will refresh {} record zones in private database and {} in shared database with {}",
               {Pub(privateZones.size()), Pub(sharedZones.size()), Pub(group.name)});
    // Has to come after the check for an empty list, since from here on the sync down must be
    // finished again by the failure handler or by the last completion.
    _prepareForSyncDownInOperationGroup(group);
    auto container = bookmarkStore_->container();
    // Shared by both fetches, so it holds its own copies of the collection, the group and the
    // completion and can run long after this function has returned. It holds the coordinator only
    // weakly: if that is gone, the completion is still called, so the caller is not left waiting.
    auto failed = [weak = weak_from_this(), collection, group, completion](const std::vector<QSRecordZoneID>& ids, const char* database,
                                                                           const outside::Error& error) {
        auto self = weak.lock();
        if (!self) return completion(4, std::nullopt);
        // The sync down is closed as failed before the error is passed on, so the error handling
        // starts with no sync down of this job still open.
        self->_didFinishSyncDownInCollection(*collection, group, false);
        self->_log().error("Did fail to refresh record zones with IDs {} in {} database; error: {} with {}",
                           {Pub(_describe(ids)), Pub(database), Pub(lumora_errors::privacyPreservingDescription(error)), Pub(group.name)});
        self->_didFailToSyncWithError(error, collection, group, completion);
    };
    // Called even when there are no private zones. With 0 private and 2 shared zones, the shared
    // fetch depends on this call completing without an error for its empty list.
    _performSyncDownForRecordZoneIDs(
        privateZones, {}, container->privateCloudDatabase(), collection, group,
        [weak = weak_from_this(), collection, group, completion, privateZones, sharedZones, container, failed](Err error) {
            auto self = weak.lock();
            if (!self) return completion(4, std::nullopt);
            if (error) return failed(privateZones, "private", *error);
            self->_performSyncDownForRecordZoneIDs(sharedZones, {}, container->sharedCloudDatabase(), collection, group,
                                                   [weak, collection, group, completion, sharedZones, failed](Err sharedError) {
                                                       auto again = weak.lock();
                                                       if (!again) return completion(4, std::nullopt);
                                                       if (sharedError) return failed(sharedZones, "shared", *sharedError);
                                                       // Reached only when both fetches came back without
                                                       // an error. The sync down is closed first, and only
                                                       // then does the housekeeping look for its next job.
                                                       again->_didFinishSyncDownInCollection(*collection, group, true);
                                                       again->_log().notice("Successfully refreshed record zone IDs with {}", {Pub(group.name)});
                                                       again->_continuePostSyncDownHousekeepingInCollection(collection, group, completion);
                                                   });
        });
}

// Reads the list from the collection on the first call and keeps it in memory; later calls return
// the kept set, whichever collection is passed. The result is a reference to the member itself, so
// adding or removing IDs changes it under a caller that still holds it. Copy it before doing
// either inside a loop over it.
const std::set<QSRecordID>& CloudTabGroupSyncCoordinator::_recordIDsToRefreshInCollection(FoliosetCollection& collection) {
    if (!recordIDsToRefresh_) recordIDsToRefresh_ = collection.recordIDsToRefresh();
    return *recordIDsToRefresh_;
}

// Writes to the collection first and then to the set in memory, if that was loaded. If it was not,
// nothing is lost: the first read loads the list from the collection with the new IDs in it.
void CloudTabGroupSyncCoordinator::_addRecordIDsToRefresh(const std::set<QSRecordID>& recordIDs, FoliosetCollection& collection) {
    for (const auto& id : recordIDs) collection.addRecordIDToRefresh(id);
    if (recordIDsToRefresh_) recordIDsToRefresh_->insert(recordIDs.begin(), recordIDs.end());
}

// Takes the IDs out of the collection and out of the set in memory. The argument must not be the
// set in memory itself, because the last loop erases from that set while it walks the argument.
void CloudTabGroupSyncCoordinator::_removeRecordIDsToRefresh(const std::set<QSRecordID>& recordIDs, FoliosetCollection& collection) {
    // Every fetched record comes here: only listed ones cost a write.
    const auto& listed = _recordIDsToRefreshInCollection(collection);
    // The membership test needs the set as it was, so erasing waits for a second loop. The set can
    // be used there without a check, because the call above has loaded it.
    for (const auto& id : recordIDs) {
        if (listed.contains(id)) collection.removeRecordIDToRefresh(id);
    }
    for (const auto& id : recordIDs) recordIDsToRefresh_->erase(id);
}

// Returns the listed IDs minus those already requested in this run, as a new set that stays valid
// while the list changes. With A, B and C listed and B already requested, it returns A and C. An
// empty result therefore does not mean that the list is empty.
std::set<QSRecordID> CloudTabGroupSyncCoordinator::_recordIDsLeftToRefreshInRun(FoliosetCollection& collection) {
    std::set<QSRecordID> left;
    for (const auto& id : _recordIDsToRefreshInCollection(collection)) {
        if (!recordIDsRefreshedInRun_.contains(id)) left.insert(id);
    }
    return left;
}

// Splits the front of the set into private and shared IDs, in the order of the set. With a limit
// of 2 and the IDs private, shared, private, shared, the third fills the private list and the
// fourth waits for the next batch, giving 2 private and 1 shared. A batch thus holds fewer than
// twice the limit. The IDs are copied, so the set may change afterwards.
std::pair<std::vector<QSRecordID>, std::vector<QSRecordID>> CloudTabGroupSyncCoordinator::_nextBatchOfRecordIDs(const std::set<QSRecordID>& ids) {
    // IDs are taken while neither list is full, so the list that reaches the limit ends the batch.
    std::vector<QSRecordID> privateIDs, sharedIDs;
    for (const auto& id : ids) {
        if (privateIDs.size() >= kMaximumRecordIDsPerRefreshBatch || sharedIDs.size() >= kMaximumRecordIDsPerRefreshBatch) break;
        (lumora_isInPrivateDatabase(id.zoneID) ? privateIDs : sharedIDs).push_back(id);
    }
    return {std::move(privateIDs), std::move(sharedIDs)};
}

// Runs all batches of the record refresh and then returns to the housekeeping. Records that stay
// listed at the end are logged but do not fail the sync.
void CloudTabGroupSyncCoordinator::_fetchRecordsToRefreshInCollection(const CollectionRef& collection, const QSOperationGroup& group,
                                                                      SyncCompletion completion) {
    auto& log = _log();
    log.notice("Will begin fetching records to refresh with {}", {Pub(group.name)});
    if (_recordIDsLeftToRefreshInRun(*collection).empty()) {
        log.notice("No recordIDs left to refresh with {}", {Pub(group.name)});
        return _continuePostSyncDownHousekeepingInCollection(collection, group, std::move(completion));
    }
    // Set up once for all batches and cleared in their common completion, so it spans every record
    // the batches deliver.
    _setUpUnknownRecordIDsToPendingAuxiliaryRecordSetsInOperationGroup(group);
    _fetchNextBatchOfRecordsToRefreshInCollection(collection, group, [weak = weak_from_this(), collection, group, completion](Err error) {
        auto self = weak.lock();
        if (!self) return completion(4, std::nullopt);
        // Cleared before the error is looked at, so that a failed refresh does not leave it behind
        // either.
        self->_clearUnknownRecordIDsToPendingAuxiliaryRecordSetsInOperationGroup(group);
        if (error) return self->_didFailToSyncWithError(*error, nullptr, group, completion);
        // Every listed ID was fetched in this run: what is still listed waits for its item.
        const auto left = self->_recordIDsToRefreshInCollection(*collection);
        if (!left.empty()) {
            self->_log().error("Failed to refresh {} recordIDs: {} with {}", {Pub(left.size()), Pub(_describe(left)), Pub(group.name)});
        } else {
            self->_log().notice("Done refreshing records with {}", {Pub(group.name)});
        }
        self->_continuePostSyncDownHousekeepingInCollection(collection, group, completion);
    });
}

// Fetches one batch with up to one request per database, and calls itself again when both have
// answered without an error. It ends because each round moves at least one ID into
// recordIDsRefreshedInRun_, which the next round leaves out. This relies on the batch limit being
// above zero: an empty batch would send no request, and the completion would not be called.
void CloudTabGroupSyncCoordinator::_fetchNextBatchOfRecordsToRefreshInCollection(const CollectionRef& collection, const QSOperationGroup& group,
                                                                                 ErrorCompletion completion) {
    auto& log = _log();
    const auto all = _recordIDsLeftToRefreshInRun(*collection);
    if (all.empty()) return completion(std::nullopt);
    // Each record is fetched again once a run: one whose item still has not come stays listed
    // for the next sync rather than being fetched over and over.
    auto [privateIDs, sharedIDs] = _nextBatchOfRecordIDs(all);
    // Noted before the requests go out, so an ID counts as used up for this run whether its fetch
    // succeeds or fails.
    recordIDsRefreshedInRun_.insert(privateIDs.begin(), privateIDs.end());
    recordIDsRefreshedInRun_.insert(sharedIDs.begin(), sharedIDs.end());
    log.notice("Will refresh {} records in private database and {} in shared database with {}",
               {Pub(privateIDs.size()), Pub(sharedIDs.size()), Pub(group.name)});

    // State shared by the requests of one batch and kept alive by their callbacks. The mutex
    // guards perRecord alone; pending and error are set up before the requests start and then
    // touched only on the main queue.
    struct Batch {
        std::mutex mutex;
        std::vector<std::tuple<std::optional<QSRecord>, QSRecordID, Err>> perRecord;
        int pending = 0;
        Err error;
    };
    auto batch = std::make_shared<Batch>();
    auto container = bookmarkStore_->container();
    std::vector<std::pair<std::vector<QSRecordID>, std::shared_ptr<QSDatabase>>> requests;
    if (!privateIDs.empty()) requests.emplace_back(privateIDs, container->privateCloudDatabase());
    if (!sharedIDs.empty()) requests.emplace_back(sharedIDs, container->sharedCloudDatabase());
    // Set to the full number before the first request starts. Counting up while sending could let
    // an early answer reach zero and start the next batch while the second request is still to be
    // sent.
    batch->pending = static_cast<int>(requests.size());
    for (auto& [ids, database] : requests) {
        bookmarkStore_->fetchRecordsWithIDs(
            ids, database, group,
            [batch](std::optional<QSRecord> record, const QSRecordID& id, Err error) {
                // Results are only collected here, under the lock; the lists and the coordinator
                // are left alone until the work has moved to the main queue.
                std::lock_guard lock(batch->mutex);
                batch->perRecord.emplace_back(std::move(record), id, std::move(error));
            },
            [weak = weak_from_this(), batch, collection, group, completion](std::map<QSRecordID, QSRecord>, Err error) {
                // The rest runs on the main queue, where the blocks of the two requests follow one
                // another, so the count and the lists need no lock.
                Queue::main()->async([weak, batch, collection, group, completion, error] {
                    auto self = weak.lock();
                    if (!self) return completion(_coordinatorGoneError());
                    auto& log = self->_log();
                    std::vector<std::tuple<std::optional<QSRecord>, QSRecordID, Err>> results;
                    {
                        std::lock_guard lock(batch->mutex);
                        // Takes out whatever has been collected so far, possibly including results
                        // of the other request. Swapping in an empty list makes sure that no
                        // result is handled twice, and the lock is released before the records are
                        // processed.
                        results = std::exchange(batch->perRecord, {});
                    }
                    for (const auto& [record, id, recordError] : results) {
                        if (record) {
                            log.notice("Did successfully refresh record with ID {} with {}", {Pub(id.description()), Pub(group.name)});
                            // Which takes it off the list, unless it waits for its item again.
                            self->_didFetchRecord(*record, *collection, group, false);
                            continue;
                        }
                        self->_removeRecordIDsToRefresh({id}, *collection);
                        // The kind of error decides only how the result is logged: a record or
                        // zone that no longer exists is an expected outcome and gets a notice,
                        // while anything else is logged as an error.
                        const bool missing = recordError && recordError->domain == QSErrorDomain &&
                                             (recordError->code == static_cast<std::int64_t>(QSErrorCode::UnknownItem) ||
                                              recordError->code == static_cast<std::int64_t>(QSErrorCode::ZoneNotFound) ||
                                              recordError->code == static_cast<std::int64_t>(QSErrorCode::UserDeletedZone));
                        if (missing) {
                            log.notice("Record with ID {} requested for refresh does not exist in the remote database with {}",
                                       {Pub(id.description()), Pub(group.name)});
                        } else {
                            log.error("Could not refresh record with ID {} because of error {} with {}",
                                      {Pub(id.description()), Pub(lumora_errors::privacyPreservingDescription(recordError)), Pub(group.name)});
                        }
                    }
                    // A partial failure only says that some records failed, and those were handled
                    // one by one above, so it does not fail the batch. Any other error is kept
                    // until both requests have answered.
                    if (error && !lumora_errors::isSkyledgerPartialFailureError(*error)) {
                        log.error("Failed to refresh records with error: {} with {}", {Pub(lumora_errors::privacyPreservingDescription(error)), Pub(group.name)});
                        batch->error = error;
                    }
                    // With a private and a shared request the count starts at 2: the first answer
                    // leaves 1 and stops here, the second reaches 0 and either reports the error
                    // or starts the next batch.
                    if (--batch->pending > 0) return;
                    if (batch->error) return completion(batch->error);
                    log.notice("Done refreshing record batches, clearing records in sync data with {}", {Pub(group.name)});
                    self->_fetchNextBatchOfRecordsToRefreshInCollection(collection, group, completion);
                });
            });
    }
}

// MARK: Deleting auxiliary records

const std::set<QSRecordID>& CloudTabGroupSyncCoordinator::_recordIDsToDeleteInCollection(FoliosetCollection& collection) {
    if (!recordIDsToDelete_) recordIDsToDelete_ = collection.recordIDsToDelete();
    return *recordIDsToDelete_;
}

// The collection is written in any case, the set in memory only if it is loaded; otherwise the
// first read picks up the new IDs from the collection.
void CloudTabGroupSyncCoordinator::_addRecordIDsToDelete(const std::set<QSRecordID>& recordIDs, FoliosetCollection& collection) {
    for (const auto& id : recordIDs) collection.addRecordIDToDelete(id);
    if (recordIDsToDelete_) recordIDsToDelete_->insert(recordIDs.begin(), recordIDs.end());
}

// Unlike the removal from the refresh list, this writes to the collection for each ID without
// looking it up first, and does not load the set in memory just to erase from it. The argument
// must not be that set itself.
void CloudTabGroupSyncCoordinator::_removeRecordIDsToDelete(const std::set<QSRecordID>& recordIDs, FoliosetCollection& collection) {
    for (const auto& id : recordIDs) collection.removeRecordIDToDelete(id);
    if (recordIDsToDelete_) {
        for (const auto& id : recordIDs) recordIDsToDelete_->erase(id);
    }
}

// Gathers the auxiliary record IDs of the item and everything below it. It only reads: putting the
// IDs on the deletion list is a separate step. A null item gives an empty set, and an ID met more
// than once is kept once.
std::set<QSRecordID> CloudTabGroupSyncCoordinator::_auxiliaryRecordIDsOfBookmarkAndDescendants(const QNBookmarkItemRef& item,
                                                                                              FoliosetCollection& collection) const {
    std::set<QSRecordID> ids;
    // Read through the collection, which also reads the sync data an item deleted here keeps
    // with its deletion.
    auto collect = [&](const QNBookmarkItemRef& one) {
        collection.getReadOnlyCachedBookmarkSyncDataUsingBlock(one, [&ids](const QNBookmarkSyncData& syncData) {
            for (const auto& id : syncData.auxiliaryRecordIDs()) ids.insert(id);
        });
    };
    if (!item) return ids;
    collect(item);
    collection.enumerateDescendantsOfBookmarkID(item->localID, collect);
    return ids;
}

// Wraps the deletion batches in one begin and one finish notification to the observers. The check
// for an empty list comes before the first, so observers hear nothing when there is nothing to
// delete.
void CloudTabGroupSyncCoordinator::_beginDeletingAuxiliaryRecordsInCollection(const CollectionRef& collection, const QSOperationGroup& group,
                                                                              SyncCompletion completion) {
    auto& log = _log();
    if (_recordIDsToDeleteInCollection(*collection).empty()) {
        log.notice("No auxiliary records to delete with {}", {Pub(group.name)});
        return _continuePostSyncDownHousekeepingInCollection(collection, group, std::move(completion));
    }
    _notifyObservers(&CloudTabGroupSyncCoordinatorObserving::syncCoordinatorDidBeginDeletingAuxiliaryRecords, this);
    log.notice("Will begin deleting deleted auxiliary records with {}", {Pub(group.name)});
    _deleteNextBatchOfAuxiliaryRecordsInCollection(collection, group, [weak = weak_from_this(), collection, group, completion](Err error) {
        auto self = weak.lock();
        if (!self) return completion(4, std::nullopt);
        // Sent before the error is checked, so observers get the end of the deletion on failure as
        // well as on success.
        self->_notifyObservers(&CloudTabGroupSyncCoordinatorObserving::syncCoordinatorDidFinishDeletingAuxiliaryRecords, self.get());
        if (error) {
            self->_log().error("Did fail to delete auxiliary records with error {},  {}", {Pub(lumora_errors::privacyPreservingDescription(error)), Pub(group.name)});
            return self->_didFailToSyncWithError(*error, collection, group, completion);
        }
        self->_log().notice("Sync coordinator did finish deleting auxiliary records with {}", {Pub(group.name)});
        self->_continuePostSyncDownHousekeepingInCollection(collection, group, completion);
    });
}

// Deletes one batch and calls itself again until the list is empty. Unlike the refresh there is no
// record of what this run has tried: progress comes from IDs leaving the list, and a batch with an
// error ends the loop instead of sending the same IDs again.
void CloudTabGroupSyncCoordinator::_deleteNextBatchOfAuxiliaryRecordsInCollection(const CollectionRef& collection, const QSOperationGroup& group,
                                                                                  ErrorCompletion completion) {
    _log().notice("Will begin building next batch of deleted auxiliary records with {}", {Pub(group.name)});
    const auto& all = _recordIDsToDeleteInCollection(*collection);
    if (all.empty()) return completion(std::nullopt);
    // A phase of 0 is left as it is; any other phase moves on to the one for this job.
    if (syncPhase_ != 0) syncPhase_ = 4;
    auto [privateIDs, sharedIDs] = _nextBatchOfRecordIDs(all);
    // Shared by the callbacks of the batch. It has no lock, so those callbacks must not run at the
    // same time as each other.
    struct Batch {
        int pending = 0;
        Err error;
    };
    auto batch = std::make_shared<Batch>();
    auto container = bookmarkStore_->container();
    std::vector<std::tuple<std::vector<QSRecordID>, std::shared_ptr<QSDatabase>, const char*>> requests;
    if (!privateIDs.empty()) requests.emplace_back(privateIDs, container->privateCloudDatabase(), "private");
    if (!sharedIDs.empty()) requests.emplace_back(sharedIDs, container->sharedCloudDatabase(), "shared");
    batch->pending = static_cast<int>(requests.size());
    for (auto& request : requests) {
        const char* database = std::get<2>(request);
        // Goes through the same call that saves records, with nothing to save and only IDs to
        // delete. The callback keeps its own copy of the IDs, because the list of requests ends
        // with this function.
        _saveUpdatedRecords({}, std::get<0>(request), std::get<1>(request), collection, group, _syncUpMergeHandler(collection, group),
                            [weak = weak_from_this(), batch, collection, group, completion, database, ids = std::get<0>(request)](
                                std::vector<QSRecord>, std::vector<QSRecordID> deleted, Err error) {
                                auto self = weak.lock();
                                if (!self) {
                                    // Answered once, by the last of the batch's requests.
                                    if (--batch->pending == 0) completion(_coordinatorGoneError());
                                    return;
                                }
                                if (!error) {
                                    // Without an error all the IDs asked for leave the list, not
                                    // just those reported as deleted. This is what lets the next
                                    // round get further.
                                    self->_removeRecordIDsToDelete(std::set<QSRecordID>(ids.begin(), ids.end()), *collection);
                                } else {
                                    self->_log().error("Failed to delete record batch in {} database with error: {} with {}",
                                                       {Pub(database), Pub(lumora_errors::privacyPreservingDescription(error)), Pub(group.name)});
                                    batch->error = error;
                                    // What the server did delete is done even so; the rest stays listed.
                                    self->_removeRecordIDsToDelete(std::set<QSRecordID>(deleted.begin(), deleted.end()), *collection);
                                }
                                // Both databases are waited for before the outcome is decided. If
                                // the private request succeeds and the shared one fails, the
                                // private IDs have left the list, the completion gets the shared
                                // error, and no further batch is started.
                                if (--batch->pending > 0) return;
                                if (batch->error) return completion(batch->error);
                                self->_log().notice("Done deleting auxiliary record batches, clearing records in sync data with {}", {Pub(group.name)});
                                self->_deleteNextBatchOfAuxiliaryRecordsInCollection(collection, group, completion);
                            });
    }
}
