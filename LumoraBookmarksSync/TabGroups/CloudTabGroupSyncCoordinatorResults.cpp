// How a run ends: the result of an error, the failure path with its two recoveries (every tab
// group zone deleted after the account lost its end-to-end identity; the local migration state
// reset after the main zone went), local data of deleted zones, and the reset of sync data.
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkItemConfiguration.h"
#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupLogs.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupSyncCoordinator.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Marrowin/Support/KRTAnalyticsLogger.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Nimbra/QSError.h"

using outside::dispatch::Queue;
using outside::log::Pub;

// Turns the end of a run into a number for the caller: 0 for success, 1 for a changed migration
// state record, 2 for a lost main zone or a handled reset, 3 for other errors, 4 when the
// coordinator is gone. A failure enters at _didFailToSyncWithError, which hands over to the zone
// deletion or resets the migration state, and ends in _didFinishSyncingWithResult. The zone
// deletion starts one job per database and touches local data only after both have reported.
// Server replies hold the coordinator weakly and hop to the main queue before they use it.
void CloudTabGroupSyncCoordinator::_didFinishSyncingWithResult(std::uint64_t result, Err error, const QSOperationGroup& group,
                                                               SyncCompletion completion) {
    // The result decides here, not the error: a handled reset ends with 2 and no error, and must
    // not be counted as a successful sync.
    if (result == 0) lumora_incrementNumberForKey(*lumora_browserDefaults(), kPeriodicSyncSuccessesCountKey);
    if (auto logger = KRTAnalyticsLogger::sharedLogger()) logger->reportSyncOperationDidFinishWithResult(result, error, group);
    // The error is moved away here, so the logger above has to read it first. The completion runs
    // in a later main queue block, not inside the call that ended the run.
    Queue::main()->async([completion = std::move(completion), result, error = std::move(error)]() mutable { completion(result, std::move(error)); });
}

// The order of the tests decides the number. A bare missing-zone error gives 2 at once, while a
// partial failure is opened up and judged by its items. The caller depends on the difference: 1
// and 2 can reset the local migration state, 3 leaves it alone.
std::uint64_t CloudTabGroupSyncCoordinator::_syncResultForError(const Err& error) const {
    if (!error) return 0;
    if (QSErrorIs(*error, QSErrorCode::ZoneNotFound) || QSErrorIs(*error, QSErrorCode::UserDeletedZone)) return 2;
    if (lumora_errors::isMigrationStateRecordChangedError(*error)) return 1;
    if (lumora_errors::isSkyledgerPartialFailureError(*error)) {
        // Only the main zone's loss needs a new migration; a shared zone's is that zone's business.
        const std::string mainZone = bookmarksRecordZoneID().description();
        for (const auto& [item, itemError] : QSPartialErrors(*error)) {
            const bool missing = QSErrorIs(itemError, QSErrorCode::ZoneNotFound) || QSErrorIs(itemError, QSErrorCode::UserDeletedZone);
            // An item is named either by the zone itself or by a record in it. With a main zone
            // described as "Z", both "Z" and "rec@Z" match. "rec@Y" does not, and neither does
            // "rec@XZ", because the "@" is part of the compared ending.
            const bool mainZoneItem = item == mainZone || (item.size() > mainZone.size() && item.ends_with("@" + mainZone));
            if (missing && mainZoneItem) return 2;
        }
        // Partial failures that leave the main zone in place end here. A ZoneNotFound for "rec@Y"
        // in a shared zone Y gives 3, so the migration state stays as it is.
        return 3;
    }
    return 3;
}

// The collection may be null: a failed batch of sync up passes none. The result is then still
// reported, but the migration state is not reset.
void CloudTabGroupSyncCoordinator::_didFailToSyncWithError(const outside::Error& error, const CollectionRef& collection, const QSOperationGroup& group,
                                                           SyncCompletion completion) {
    auto& log = _log();
    log.error("Sync coordinator failed to sync bookmarks with error: {} with {}", {Pub(lumora_errors::privacyPreservingDescription(error)), Pub(group.name)});
    // Tested before the result is worked out, because the identity error may sit inside a partial
    // failure. _syncResultForError would give that 3, and the run would end without deleting the
    // zones.
    if (lumora_errors::isOrContainsSkyledgerMissingMorwenIdentityError(error)) {
        // Also without a collection (a failed batch of sync up): the zones go all the same, and the
        // local half of the reset opens the collection for itself.
        return _handleNimbraVaultringResetInCollection(collection, group, std::move(completion));
    }
    // Identities that need an update are left to the delegate: the run ends with 3, and neither
    // the zones nor the migration state are touched.
    if (lumora_errors::isSkyledgerErrorWithCode(error, static_cast<std::int64_t>(QSErrorCode::IdentitiesNeedUpdate))) {
        if (auto delegate = this->delegate()) delegate->cloudTabGroupSyncCoordinatorDidReceiveUnsyncedVaultringError(*this);
        return _didFinishSyncingWithResult(3, error, group, std::move(completion));
    }
    const std::uint64_t result = _syncResultForError(error);
    if ((result == 1 || result == 2) && collection) {
        const std::int64_t state = collection->localMigrationState();
        // States 1 and 2 are kept as they are. With any other state the device identifier and the
        // state are both reset, so the next migration does not go on under the old identifier.
        if (state != 1 && state != 2) {
            // Migrated again, as a new device, by the next sync.
            collection->resetDeviceIdentifier();
            collection->setLocalMigrationState(0);
            collection->deviceIdentifier();
        }
    }
    _didFinishSyncingWithResult(result, error, group, std::move(completion));
}

// Deletes on the server first and clears local data only in the reply. If the zones cannot be
// listed, the collection keeps its sync data and the error goes down the failure path.
void CloudTabGroupSyncCoordinator::_handleNimbraVaultringResetInCollection(const CollectionRef& collection, const QSOperationGroup& group,
                                                                           SyncCompletion completion) {
    _log().notice("Handling an Nimbra Vaultring reset with {}", {Pub(group.name)});
    _deleteTabGroupZonesInOperationGroup(group, [weak = weak_from_this(), collection, group, completion = std::move(completion)](Err error) {
        auto self = weak.lock();
        if (!self) return completion(4, std::nullopt);
        // This test ends a possible loop. Passed to _didFailToSyncWithError, the same identity
        // error would come straight back to this method and start the deletion again.
        if (error && lumora_errors::isOrContainsSkyledgerMissingMorwenIdentityError(*error)) {
            return self->_didFinishSyncingWithResult(2, error, group, completion);
        }
        if (error) return self->_didFailToSyncWithError(*error, collection, group, completion);
        // The main zone went with the others: the next migration makes it again.
        self->bookmarkStore_->clearCachedRecordZone();
        const CollectionRef local = collection ? collection : _createCollectionWithConfiguration(self->collectionConfiguration_);
        if (local) {
            local->setLocalMigrationState(0);
            local->clearSyncDataAfterNimbraVaultringReset();
        } else {
            // The next sync meets the missing main zone and migrates again from there.
            self->_log().error("Could not open the collection to clear its sync data after an Nimbra Vaultring reset with {}", {Pub(group.name)});
        }
        // The shared tab groups' zones are gone too: their tabs go up into the main zone.
        self->_didRetrieveHashGenerators({});
        // The pending IDs were gathered before the reset and name records of zones that have just
        // been deleted, so there is nothing left to refresh or delete under them.
        self->recordIDsToRefresh_.reset();
        self->recordIDsToDelete_.reset();
        self->_didFinishSyncingWithResult(2, std::nullopt, group, completion);
    });
}

// Runs both deletions and calls the completion once, after the second has reported. If both fail,
// the error that came last is the one passed on.
void CloudTabGroupSyncCoordinator::_deleteTabGroupZonesInOperationGroup(const QSOperationGroup& group, ErrorCompletion completion) {
    struct Join {
        // Must equal the number of calls that receive the callback below. It can be a plain int
        // because each path of _deleteTabGroupZonesInDatabase calls back from a main queue block.
        int remaining = 2;
        Err error;
    };
    // Shared, because the callback is copied into both jobs and the copies must count down
    // together. If the first reports an error and the second none, the count goes 2, 1, 0 and the
    // completion gets the first one's error.
    auto join = std::make_shared<Join>();
    auto done = [join, completion = std::move(completion)](Err error) {
        if (error) join->error = error;
        if (--join->remaining == 0) completion(join->error);
    };
    _deleteSharedTabGroupZonesInOperationGroup(group, done);
    _deletePrivateTabGroupZonesInOperationGroup(group, done);
}

void CloudTabGroupSyncCoordinator::_deletePrivateTabGroupZonesInOperationGroup(const QSOperationGroup& group, ErrorCompletion completion) {
    _log().notice("Will begin deleting private tab groups with {}", {Pub(group.name)});
    _deleteTabGroupZonesInDatabase(bookmarkStore_->container()->privateCloudDatabase(), true, group, std::move(completion));
}

// A shared zone is left, not deleted: false makes the helper delete the zone's share record
// instead of the zone.
void CloudTabGroupSyncCoordinator::_deleteSharedTabGroupZonesInOperationGroup(const QSOperationGroup& group, ErrorCompletion completion) {
    _log().notice("Will begin leaving shared tab groups with {}", {Pub(group.name)});
    _deleteTabGroupZonesInDatabase(bookmarkStore_->container()->sharedCloudDatabase(), false, group, std::move(completion));
}

void CloudTabGroupSyncCoordinator::_deleteTabGroupZonesInDatabase(std::shared_ptr<QSDatabase> database, bool isPrivate, const QSOperationGroup& group,
                                                                  ErrorCompletion completion) {
    // Without a change token the fetch starts from the beginning, so the changed zones it names
    // are the zones that exist in this database now.
    bookmarkStore_->fetchChangesSinceServerChangeToken(
        std::nullopt, true, database, std::nullopt,
        [weak = weak_from_this(), database, isPrivate, name = group.name, completion = std::move(completion)](
            std::optional<QSServerChangeToken> serverChangeToken, std::vector<QSRecordZoneID> changed, std::vector<QSRecordZoneID>,
            std::vector<QSRecordZoneID>, bool, Err error) {
            Queue::main()->async([weak, database, isPrivate, name, completion, serverChangeToken = std::move(serverChangeToken),
                                  changed = std::move(changed), error = std::move(error)] {
                auto self = weak.lock();
                if (!self) return completion(_coordinatorGoneError());
                auto& log = self->_log();
                // The token tells whether the listing worked. This failure is passed on as an
                // error, unlike a failed deletion further down, so the reset stops before it
                // clears local data.
                if (!serverChangeToken) {
                    log.error(isPrivate ? "Could not retrieve private zones to delete, error: {} with {}"
                                        : "Could not retrieve shared zones to leave, error: {} with {}",
                              {Pub(lumora_errors::privacyPreservingDescription(error)), Pub(name)});
                    return completion(error);
                }
                // Having no zones counts as done: the completion must still be called, or the join
                // in _deleteTabGroupZonesInOperationGroup would wait forever.
                if (changed.empty()) {
                    log.notice(isPrivate ? "No private zones to delete with {}" : "No shared zones to leave with {}", {Pub(name)});
                    return completion(std::nullopt);
                }
                if (isPrivate) {
                    self->bookmarkStore_->deleteRecordZonesWithIDs(changed, std::nullopt, [](const QSRecordZoneID&, Err) {},
                                                                   [weak, name, completion](Err error) {
                                                                       Queue::main()->async([weak, name, completion, error] {
                                                                           if (auto again = weak.lock(); again && error) {
                                                                               again->_log().error("Failed to delete private zones, error: {} with {}",
                                                                                                   {Pub(lumora_errors::privacyPreservingDescription(error)), Pub(name)});
                                                                           }
                                                                           // A failed deletion is logged and then reported as
                                                                           // no error, so the local half of the reset goes
                                                                           // ahead either way.
                                                                           completion(std::nullopt);
                                                                       });
                                                                   });
                    return;
                }
                std::vector<QSRecordID> shares;
                // The zone-wide share has a fixed record name, so its ID can be built from the
                // zone ID alone, with no fetch of the share before.
                for (const auto& zone : changed) shares.emplace_back(QSRecordNameZoneWideShare, zone);
                self->bookmarkStore_->deleteRecordsWithIDs(shares, database, std::nullopt, [weak, name, completion](std::vector<QSRecordID> deleted, Err error) {
                    Queue::main()->async([weak, name, completion, deleted, error] {
                        if (auto again = weak.lock()) {
                            if (!deleted.empty()) {
                                again->_log().notice("Successfully left shared zones with IDs: {} with {}", {Pub(_describe(deleted)), Pub(name)});
                            } else {
                                again->_log().error("Failed to delete shared zones, error: {} with {}",
                                                    {Pub(lumora_errors::privacyPreservingDescription(error)), Pub(name)});
                            }
                        }
                        completion(std::nullopt);
                    });
                });
            });
        });
}

// The maps and lists in memory go together with the stored sync data. Kept, they would describe
// zones and records the collection no longer knows about.
void CloudTabGroupSyncCoordinator::_resetSyncDataInCollection(FoliosetCollection& collection, const QSOperationGroup& group) {
    _log().notice("=== Resetting sync data with {}", {Pub(group.name)});
    collection.clearAllSyncData();
    recordZoneNamesToMetadatas_.clear();
    recordIDsToRefresh_.reset();
    recordIDsToDelete_.reset();
}

void CloudTabGroupSyncCoordinator::_handleDeletedRecordZoneIDs(const std::vector<QSRecordZoneID>& zoneIDs, FoliosetCollection& collection,
                                                               bool goneFromServer) {
    _deleteRecordZoneWithIDs(zoneIDs, collection, goneFromServer);
    CloudTabGroupRecordZoneMetadata::removeMetadataForRecordZoneIDs(zoneIDs, collection);
    // The stored metadata went in the call above. This drops the copy in memory, which is keyed by
    // the zone's name.
    for (const auto& zone : zoneIDs) recordZoneNamesToMetadatas_.erase(zone.zoneName);
}

void CloudTabGroupSyncCoordinator::_deleteRecordZoneWithIDs(const std::vector<QSRecordZoneID>& zoneIDs, FoliosetCollection& collection,
                                                            bool goneFromServer) {
    // Change recording is off during the deletion, or these items would enter the change log and
    // go up as deletions made on this device. The old value is put back afterwards, not simply
    // true, so a caller that had switched recording off keeps it off.
    const bool was = collection.database()->recordsLocalChanges();
    collection.database()->setRecordsLocalChanges(false);
    collection.performDatabaseUpdatesWithTransaction(
        [&] {
            for (const auto& zone : zoneIDs) {
                collection.deleteRecordZoneSyncMetadataForRecordZoneID(zone);
                _deleteBookmarksForRecordZoneID(zone, collection, goneFromServer);
            }
            return true;
        },
        false);
    collection.database()->setRecordsLocalChanges(was);
    _removeHashGeneratorsForRecordZoneIDs(zoneIDs, collection);
    _updateDatabaseContainsQSShareRecordIfNeededInCollection(collection);
}

// Finds the tab group through the root record name that belongs to the zone. A zone without such a
// name, or a group this device does not hold, leaves the bookmarks untouched.
void CloudTabGroupSyncCoordinator::_deleteBookmarksForRecordZoneID(const QSRecordZoneID& zoneID, FoliosetCollection& collection, bool goneFromServer) {
    auto rootRecordName = bookmarkStore_->rootRecordNameForSecondaryRecordZoneID(zoneID);
    if (!rootRecordName) return;
    auto tabGroup = collection.bookmarkWithServerID(*rootRecordName, true);
    if (!tabGroup) return;
    // Its per-participant records live in the main zone, which outlives the shared one.
    if (goneFromServer) _addRecordIDsToDelete(_auxiliaryRecordIDsOfBookmarkAndDescendants(tabGroup, collection), collection);
    // Has to come after the auxiliary record IDs were gathered: they are collected by walking the
    // tab group and its descendants, which this call removes.
    collection.deleteBookmark(tabGroup, false);
}
