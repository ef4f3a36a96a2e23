// Sending the local change log up in batches: each batch's private zone deletions and its
// record writes in the private and the shared database, refused saves merged, saved records
// written back into the items' sync data, and the log cleared up to the batch's last change.
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkRecordExtras.h"
#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupLogs.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupParticipantRecords.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupSyncCoordinator.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"

using outside::dispatch::Queue;
using outside::log::Priv;
using outside::log::Pub;

// Sends the change log up in a loop made of callbacks: build a batch, start three jobs for it
// (zone deletions, private writes, shared writes), wait for all three, clear the log up to the
// batch's last change, and start again. A batch with nothing in it ends the loop and starts the
// sync down. If a job fails, the run ends with the log uncleared, so the same changes can be read
// again. Replies from the store hop to the main queue, where the collection and the shared list of
// moved records are used.
void CloudTabGroupSyncCoordinator::_saveNextBatchInCollection(const CollectionRef& collection, const QSOperationGroup& group,
                                                              SyncCompletion completion) {
    auto& log = _log();
    log.notice("Will begin building next updated records batch with {}", {Pub(group.name)});
    // Starts empty for each batch. IDs left over from the batch before were already logged when
    // that batch was done.
    sourceRecordIDsForRecordsMovedBetweenZones_.clear();
    auto batch = std::make_shared<CloudTabGroupBatch>();
    // Maps each record to the change it came from, so the reply can find the item to write back
    // to. Shared like the batch, because the replies arrive after this method has returned.
    auto changesByRecordID = std::make_shared<std::map<QSRecordID, QNChangeRecord>>();

    std::int64_t generation = collection->lastSyncedRecordGeneration();
    // Profile changes passed over earlier are sent now: the log is read again from before them.
    for (auto [first, clear] : {std::pair{collection->firstSkippedProfileGeneration(), &FoliosetCollection::clearFirstSkippedProfileGeneration},
                                  std::pair{collection->firstSkippedProfileDeviceGeneration(), &FoliosetCollection::clearFirstSkippedProfileDeviceGeneration}}) {
        // A mark of 0 means nothing was passed over, and a mark at or after the current token will
        // be read anyway. With a token of 100 and a mark of 40 the token becomes 39: reading
        // starts after the token, so change 40 is the first one read again.
        if (first == 0 || first >= generation) continue;
        generation = first - 1;
        log.notice("Reading local changes again from generation {} for profile changes skipped before with {}", {Pub(generation), Pub(group.name)});
        const auto clearMark = clear;
        // The mark is cleared only once the lower token is stored. The other way round, a failure
        // between the two would lose track of the changes that were passed over.
        collection->performDatabaseUpdatesWithTransaction([&] { return collection->setLastSyncedRecordGeneration(generation) && ((*collection).*clearMark)(); }, false);
    }
    // Changes that produced nothing to send; cleared with the batch.
    auto skipped = std::make_shared<std::vector<QNChangeRecord>>();
    // Ends when the batch is full or the log has no further change. Changes with nothing to send
    // take no room in the batch, so any number of them can be passed in one go.
    while (!batch->isFull()) {
        auto item = _nextBatchItemAfterChangeToken(generation, *collection, group);
        if (!item) break;
        if (item->isEmpty()) {
            skipped->push_back(item->change());
            // The token has to move past the empty change as well, or the next turn would get the
            // same change again and the loop would not end.
            generation = item->change().localRecordGeneration;
            log.notice("Ignoring change lacking record with token {} with {}", {Pub(generation), Pub(group.name)});
            continue;
        }
        // One change can produce several records, such as a main record and its auxiliary ones;
        // each of them leads back to the same change.
        for (const auto& record : item->updatedRecords()) {
            (*changesByRecordID)[record.recordID()] = item->change();
            log.info("Will save record {} with {}", {Priv(record.recordID().description()), Pub(group.name)});
        }
        for (const auto& id : item->deletedRecordIDs()) log.info("Will delete record {} with {}", {Pub(id.description()), Pub(group.name)});
        for (const auto& zone : item->deletedRecordZoneIDs()) log.info("Will delete zone {} with {}", {Pub(zone.description()), Pub(group.name)});
        // After the loop this is the last change read, sent or not. If 41 and 43 have records and
        // 42 has none, it ends at 43, with 41 and 43 in the batch and 42 among the skipped ones.
        generation = item->change().localRecordGeneration;
        batch->addItem(item);
    }

    if (batch->isEmpty()) {
        // Changes that produced nothing still count as sent.
        if (!skipped->empty()) collection->clearChangesForChangeRecords(*skipped, generation);
        log.notice("Done saving all record changes with {}", {Pub(group.name)});
        _notifyObservers(&CloudTabGroupSyncCoordinatorObserving::syncCoordinatorDidFinishSyncUp, this);
        // The completion is handed on, so from here the end of the run is reported by the sync
        // down.
        return _performSyncDownAfterProcessingChangesInCollection(collection, group, std::move(completion));
    }

    struct Join {
        // One for the zone deletions and one for each database's writes. The count is set before
        // any job starts because a job with nothing to do calls back at once. In a batch with
        // private records alone, the zone and shared jobs bring it to 1 within this method, and
        // the private reply brings it to 0.
        int remaining = 3;
        Err error;
    };
    auto join = std::make_shared<Join>();
    auto done = [weak = weak_from_this(), join, batch, skipped, collection, group, generation, completion]() {
        if (--join->remaining > 0) return;
        auto self = weak.lock();
        if (!self) return completion(4, std::nullopt);
        // The log is not cleared, so the batch's changes stay in it for a later run. Without a
        // collection the failure path reports its result but leaves the migration state alone.
        if (join->error) return self->_didFailToSyncWithError(*join->error, nullptr, group, completion);
        auto& doneLog = self->_log();
        doneLog.notice("Done saving record batches, clearing changes during or before generation {} with {}", {Pub(generation), Pub(group.name)});
        // The skipped changes lie in the same range of generations as the sent ones and have to be
        // cleared with them.
        auto changes = batch->changes();
        changes.insert(changes.end(), skipped->begin(), skipped->end());
        if (!collection->clearChangesForChangeRecords(changes, generation)) {
            // The log would still start before this batch, and the next one would be this one again.
            doneLog.error("Failed to clear changes during or before generation {} with {}", {Pub(generation), Pub(group.name)});
            return self->_didFailToSyncWithError(lumora_errors::errorWithCloudBookmarksCode(kErrorLocalChangesNotCleared), nullptr, group, completion);
        }
        // Each source record is crossed off when its save or deletion is confirmed. What is left
        // is logged, and the next batch is sent all the same.
        if (!self->sourceRecordIDsForRecordsMovedBetweenZones_.empty()) {
            doneLog.error("There are {} source records for records moved between zones that which did not save properly, record IDs: {} with {}",
                          {Pub(self->sourceRecordIDsForRecordsMovedBetweenZones_.size()), Pub(_describe(self->sourceRecordIDsForRecordsMovedBetweenZones_)),
                           Pub(group.name)});
        }
        // Called only after the log was cleared, since the next batch is built from the token
        // stored in the collection.
        self->_saveNextBatchInCollection(collection, group, completion);
    };

    const auto zones = batch->deletedRecordZoneIDsInPrivateDatabase();
    _deletePrivateRecordZoneIDs(std::vector<QSRecordZoneID>(zones.begin(), zones.end()), group,
                                [weak = weak_from_this(), join, done, group](std::vector<QSRecordZoneID>, Err error) {
                                    if (auto self = weak.lock()) {
                                        if (error) {
                                            join->error = error;
                                            self->_log().error("Failed to delete recordZoneID batch with error: {} with {}",
                                                               {Pub(lumora_errors::privacyPreservingDescription(error)), Pub(group.name)});
                                        } else {
                                            self->_log().notice("Done deleting recordZoneID batch with {}", {Pub(group.name)});
                                        }
                                    }
                                    // Outside the test for the coordinator on purpose: the count
                                    // must reach zero even when the coordinator is gone, because
                                    // the callback is then what gives the caller its result of 4.
                                    // The write reply below follows the same rule.
                                    done();
                                });

    auto writeDone = [weak = weak_from_this(), join, done, collection, group, changesByRecordID](std::vector<QSRecord> saved, std::vector<QSRecordID> deleted,
                                                                                               Err error) {
        auto self = weak.lock();
        if (self) {
            if (error) {
                join->error = error;
                self->_log().error("Failed to save record batch with error: {} with {}",
                                   {Pub(lumora_errors::privacyPreservingDescription(error)), Pub(group.name)});
            } else {
                // One transaction covers the write-back of all records in the reply. After an
                // error nothing is written back, and the changes remain in the log.
                collection->performDatabaseUpdatesWithTransaction(
                    [&] {
                        for (const auto& record : saved) self->_writeBackSavedRecord(record, *changesByRecordID, *collection, group);
                        // A moved record's old copy deleted outright also counts as done.
                        for (const auto& id : deleted) self->sourceRecordIDsForRecordsMovedBetweenZones_.erase(id);
                        self->_didDeleteSettingRecordsWithIDs(deleted, *collection);
                        return true;
                    },
                    false);
            }
        }
        done();
    };
    const auto privateDeleted = batch->deletedRecordIDsInPrivateDatabase();
    const auto sharedDeleted = batch->deletedRecordIDsInSharedDatabase();
    _saveUpdatedRecords(batch->updatedRecordsInPrivateDatabase(), std::vector<QSRecordID>(privateDeleted.begin(), privateDeleted.end()),
                        bookmarkStore_->container()->privateCloudDatabase(), collection, group, _syncUpMergeHandler(collection, group), writeDone);
    _saveUpdatedRecords(batch->updatedRecordsInSharedDatabase(), std::vector<QSRecordID>(sharedDeleted.begin(), sharedDeleted.end()),
                        bookmarkStore_->container()->sharedCloudDatabase(), collection, group, _syncUpMergeHandler(collection, group), writeDone);
}

// Finds the item a saved record belongs to and decides what of the record is stored with it. The
// tests below go from the special kinds of record to the plain one, and their order matters: only
// a record that passes them all becomes the item's main record.
void CloudTabGroupSyncCoordinator::_writeBackSavedRecord(const QSRecord& record, const std::map<QSRecordID, QNChangeRecord>& changes,
                                                         FoliosetCollection& collection, const QSOperationGroup& group) {
    auto& log = _log();
    const std::string& name = record.recordID().recordName;
    auto found = changes.find(record.recordID());
    // A record saved outside a batch (a shared tab group's records in their new zone) has no
    // change: its bookmark is the one of its name (of its main record's, for an auxiliary one).
    QNBookmarkItemRef item;
    // The change's own bookmark is preferred. The lookup by name is for records without a change,
    // and if no main record name can be derived from an auxiliary name, the item stays empty.
    if (found != changes.end()) {
        item = found->second.bookmark;
    } else if (auto main = _auxiliaryRecordKeyForRecordType(record.recordType())
                               ? CloudTabGroupMainRecordNameOfAuxiliaryRecordName(record.recordType(), name)
                               : std::optional<std::string>(name)) {
        item = collection.bookmarkWithServerID(*main, true);
    }
    const std::string serverID = item ? collection.accessor().copyServerIdWithItem(item).value_or("") : "";
    log.notice("Did successfully save record with ID {} associated with bookmark with serverID {} with {}",
               {Pub(record.recordID().description()), Pub(serverID), Pub(group.name)});
    if (found != changes.end()) {
        // A deletion's item is the one the collection keeps until the deletion is sent.
        const QNChangeRecord& change = found->second;
        const QNBookmarkItemRef changed = change.bookmark ? change.bookmark
                                          : change.serverId ? collection.bookmarkWithServerID(*change.serverId, false)
                                                            : nullptr;
        // Comes before the test for an item below, so a deletion, whose change has no bookmark, is
        // processed too.
        _processSavedRecord(record, changed, collection, group);
    }
    // A deletion's item is gone (its change has no bookmark): nothing to write back.
    if (!item) return;
    // The block returns the sync data to store, or nothing when the stored data should stay as it
    // is.
    collection.updateSyncDataForBookmark(item, [&](QNBookmarkSyncData syncData) -> std::optional<QNBookmarkSyncData> {
        // An auxiliary record is stored under its key beside the main record. The early return
        // leaves the modified attributes set, because the main record that carries them may not be
        // saved yet.
        if (auto key = _auxiliaryRecordKeyForRecordType(record.recordType())) {
            syncData.setAuxiliaryRecord(record, *key);
            return syncData;
        }
        if (KRTFeatureAvailability::isNewTabAndWindowSyncingEnabled() && record.recordType() == CloudTabGroupSettingRecordType) {
            _didSaveSettingRecord(record, item, collection);
            return std::nullopt;
        }
        if (!_configurationForRecord(record)) {
            log.fault("Record of type {} is part of a save batch but its type is not handled as bookmark record or as an auxiliary record with {}",
                      {Pub(record.recordType()), Pub(group.name)});
            return std::nullopt;
        }
        // Erasing tests and crosses off in one step. What was saved here is the old copy, marked
        // as deleted in the zone the item left. Stored, it would replace the record of the zone
        // the item lives in now, and the name test below could not stop that because both copies
        // have the same name.
        if (sourceRecordIDsForRecordsMovedBetweenZones_.erase(record.recordID())) {
            // The record keeps its name in the zone its item lives in now.
            log.notice("Did successfully mark record with ID {} as deleted in source zone for destination record with ID {} with {}",
                       {Pub(record.recordID().description()), Pub(QSRecordID(name, _recordZoneIDForBookmark(item, collection)).description()),
                        Pub(group.name)});
            return std::nullopt;
        }
        // A record under another name belongs to another item. Storing it would tie this item to
        // the wrong server record, so it is logged and dropped.
        if (serverID != name) {
            log.fault("Record with ID {} does not match associated bookmark with serverID {} (recordID: {}) even though it is not a record moving to a "
                      "different zone; ignoring with {}",
                      {Pub(name), Pub(serverID), Pub(record.recordID().description()), Pub(group.name)});
            return std::nullopt;
        }
        syncData.setRecord(record);
        // What the record carried is saved.
        syncData.setModifiedAttributes(0);
        return syncData;
    });
}

CloudTabGroupSyncCoordinator::MergeHandler CloudTabGroupSyncCoordinator::_syncUpMergeHandler(const CollectionRef& collection, const QSOperationGroup& group) {
    return [weak = weak_from_this(), collection, group](const QSRecord& local, const std::optional<QSRecord>& server, CloudBookmarkStoreMergeKind kind,
                                                       bool& successful) -> std::optional<QSRecord> {
        // The handler may be called long after the batch was started. With the coordinator gone it
        // returns no merged record and leaves the success flag as the caller set it.
        auto self = weak.lock();
        return self ? self->_mergedRecordWithLocalRecord(local, server, kind, successful, *collection, group) : std::nullopt;
    };
}

// Calls the completion once on each path: at once when there is nothing to send or the dataclass
// is off, otherwise from the main queue when the store has answered. The join in
// _saveNextBatchInCollection counts on that one call.
void CloudTabGroupSyncCoordinator::_saveUpdatedRecords(std::vector<QSRecord> records, std::vector<QSRecordID> deletedRecordIDs,
                                                       std::shared_ptr<QSDatabase> database, const CollectionRef& /*collection*/,
                                                       const QSOperationGroup& group, MergeHandler mergeHandler,
                                                       CloudBookmarkStore::SaveCompletion completion) {
    if (records.empty() && deletedRecordIDs.empty()) return completion({}, {}, std::nullopt);
    auto& log = _log();
    // Asked again for each write, because the dataclass can be switched off between two batches.
    // The error then ends the loop through the join.
    if (!_isDataclassEnabled()) {
        log.notice("Discontinuing sync because bookmarks dataclass was disabled during sync with {}", {Pub(group.name)});
        return completion({}, {}, lumora_errors::errorWithCloudBookmarksCode(kErrorDataclassDisabled));
    }
    log.notice("Saving record batch of size: {}, number of deleted records: {} to database: {} with {}",
               {Pub(records.size()), Pub(deletedRecordIDs.size()), Pub(database->databaseScope() == QSDatabaseScope::Private ? "private" : "shared"),
                Pub(group.name)});
    // Has to come before modifyRecords below, which takes the records and IDs by move and would
    // leave the observers empty lists.
    _notifyObservers(&CloudTabGroupSyncCoordinatorObserving::syncCoordinatorDidSendRecordBatch, this, records, deletedRecordIDs);
    // The store asks on its own queue and waits: the merge runs on the main queue, where the
    // collection lives.
    CloudBookmarkStore::FullMergeHandler merge = [weak = weak_from_this(), group, mergeHandler = std::move(mergeHandler)](
                                                     const QSRecord& local, const std::optional<QSRecord>& server, CloudBookmarkStoreMergeKind kind,
                                                     bool& shouldContinue) -> std::optional<QSRecord> {
        std::optional<QSRecord> merged;
        bool successful = true;
        // Waits for the main queue, so the store must not call this handler on the main queue: it
        // would wait for itself. Because the call returns only after the block has run, the block
        // can use the local variables by reference.
        Queue::main()->sync([&] {
            auto self = weak.lock();
            if (!self || !mergeHandler) return;
            self->_log().notice("Resolving merge conflict for record with name: {} with {}", {Pub(local.recordID().recordName), Pub(group.name)});
            merged = mergeHandler(local, server, kind, successful);
        });
        // Can stop the store but does not tell it to go on: after a successful merge the flag
        // keeps the value the store gave it. If the coordinator is gone, the merge counts as
        // successful and returns no record.
        if (!successful) shouldContinue = false;
        return merged;
    };
    bookmarkStore_->modifyRecords(std::move(records), std::move(deletedRecordIDs), std::move(database), group, std::move(merge),
                                  [weak = weak_from_this(), group, completion = std::move(completion)](std::vector<QSRecord> saved,
                                                                                                       std::vector<QSRecordID> deleted, Err error) {
                                      Queue::main()->async([weak, group, completion, saved = std::move(saved), deleted = std::move(deleted),
                                                            error = std::move(error)]() mutable {
                                          if (auto self = weak.lock(); self && error) {
                                              self->_log().error("Did fail to save record batch with error: {} with {}",
                                                                 {Pub(lumora_errors::privacyPreservingDescription(error)), Pub(group.name)});
                                          }
                                          // Called with or without the coordinator, as the join
                                          // waits for it. The block is mutable so that the saved
                                          // records can be moved out, not copied.
                                          completion(std::move(saved), std::move(deleted), std::move(error));
                                      });
                                  });
}

// Works like _saveUpdatedRecords: one call of the completion on each path, at once for an empty
// list or a disabled dataclass. The caller gets the zones that were really deleted together with
// the error of the whole batch.
void CloudTabGroupSyncCoordinator::_deletePrivateRecordZoneIDs(std::vector<QSRecordZoneID> zoneIDs, const QSOperationGroup& group,
                                                               std::function<void(std::vector<QSRecordZoneID>, Err)> completion) {
    if (zoneIDs.empty()) return completion({}, std::nullopt);
    auto& log = _log();
    if (!_isDataclassEnabled()) {
        log.notice("Discontinuing sync because bookmarks dataclass was disabled during sync with {}", {Pub(group.name)});
        return completion({}, lumora_errors::errorWithCloudBookmarksCode(kErrorDataclassDisabled));
    }
    log.notice("Deleting recordZoneID batch of size: {} with {}", {Pub(zoneIDs.size()), Pub(group.name)});
    // Filled by the callback for each zone and read by the final one. Both hop to the main queue,
    // which runs its blocks in order, so a zone reported before the final callback is in the list
    // when the list is read.
    auto deleted = std::make_shared<std::vector<QSRecordZoneID>>();
    bookmarkStore_->deleteRecordZonesWithIDs(
        std::move(zoneIDs), group,
        [weak = weak_from_this(), deleted, group](const QSRecordZoneID& zone, Err error) {
            Queue::main()->async([weak, deleted, group, zone, error] {
                auto self = weak.lock();
                if (!self) return;
                // The failure of one zone is logged and the zone stays out of the list. Whether
                // the batch as a whole failed is decided by the error of the final callback.
                if (error) {
                    self->_log().error("Failed to delete zone with ID: {}, error: {} with {}",
                                       {Pub(zone.description()), Pub(lumora_errors::privacyPreservingDescription(error)), Pub(group.name)});
                } else {
                    deleted->push_back(zone);
                }
            });
        },
        [weak = weak_from_this(), deleted, group, completion = std::move(completion)](Err error) {
            Queue::main()->async([weak, deleted, group, completion, error] {
                if (auto self = weak.lock(); self && error) {
                    self->_log().error("Failed to delete record zone ID batch with error: {} with {}",
                                       {Pub(lumora_errors::privacyPreservingDescription(error)), Pub(group.name)});
                }
                completion(*deleted, error);
            });
        });
}
