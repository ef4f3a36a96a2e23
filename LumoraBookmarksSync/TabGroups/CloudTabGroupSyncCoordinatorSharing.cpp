// Sharing a tab group: it moves from the main zone into a zone of its own (tombstones of the
// moved records stay in the main zone for 5 days), and that zone gets a zone-wide share. The
// batch saver that walks a tab group's subtree serves acceptance and placeholders too.
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkRecordExtras.h"
#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "LumoraBookmarksSync/Support/RecordGenerations.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupLogs.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupParticipantRecords.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupSharing.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupSyncCoordinator.h"
#include "Outside/Nimbra/QSError.h"
#include "Outside/Nimbra/QSShare.h"

using outside::dispatch::Queue;
using outside::log::Priv;
using outside::log::Pub;

namespace {

std::string resultText(std::uint64_t result) { return StringFromCloudSyncResult(result); }

}  // namespace

// Sharing runs as one queued operation, entered from the main queue. Its finished callback is
// called after the caller's completion on each path below; an operation that did not call it would
// remain open. The coordinator is held weakly at each stage, and one that has gone away is
// answered with result 4, so the caller still hears back.
void CloudTabGroupSyncCoordinator::beginSharingTabGroupWithUUID(std::string uuid, QSOperationGroup group, ShareCompletion completion) {
    Queue::main()->async([weak = weak_from_this(), uuid = std::move(uuid), group = std::move(group), completion = std::move(completion)]() mutable {
        auto self = weak.lock();
        if (!self) return completion(4, std::nullopt, std::nullopt);
        self->_enqueueOperation(group, [weak, uuid, group, completion](std::function<void()> finished) {
            auto inner = weak.lock();
            if (!inner) {
                completion(4, std::nullopt, std::nullopt);
                return finished();
            }
            inner->_beginSharingTabGroupWithUUID(uuid, group, [completion, finished](std::uint64_t result, std::optional<QSRecord> share, Err error) {
                completion(result, std::move(share), std::move(error));
                finished();
            });
        });
    });
}

// After the common preparation there are three cases. A tab group without a stored share is set up
// at once; one whose share is still on the server gets that share back; one whose share is gone is
// set up anew, provided the zone is this user's own and still exists.
void CloudTabGroupSyncCoordinator::_beginSharingTabGroupWithUUID(const std::string& uuid, const QSOperationGroup& group, ShareCompletion completion) {
    _prepareForSyncingWithOperationGroup(group, [weak = weak_from_this(), uuid, group, completion](std::uint64_t result, CollectionRef collection, Err error) {
        auto self = weak.lock();
        if (!self) return completion(4, std::nullopt, std::nullopt);
        if (result != 0) return completion(result, std::nullopt, std::move(error));
        auto& log = self->_log();
        collection->setHasSharedTabGroups(true);
        // The caller gets the result that the finishing step answers, which need not be the one
        // passed in here.
        auto finishWithResult = [self, group, completion](std::uint64_t r) {
            self->_didFinishSyncingWithResult(r, std::nullopt, group, [completion](std::uint64_t r2, Err e) { completion(r2, std::nullopt, std::move(e)); });
        };
        auto tabGroup = collection->bookmarkWithUUID(uuid);
        if (!tabGroup) {
            log.error("No associated records for UUID {} with {}", {Pub(uuid), Pub(group.name)});
            return finishWithResult(4);
        }
        // The record type decides what can be shared. Any other bookmark, or one without a
        // configuration, ends here with result 4.
        auto configuration = self->_configurationForBookmark(tabGroup, *collection);
        if (!configuration || configuration->recordType() != "TabGroup") {
            log.error("Bookmark with UUID {} does not represent a sharable tab group, actual type: {} with {}",
                      {Pub(uuid), Pub(configuration ? configuration->recordType() : "(null)"), Pub(group.name)});
            return finishWithResult(4);
        }
        // The share is copied out of the block because the cached sync data is only lent to it. A
        // stored share does not prove that sharing is still on: another device may have ended it,
        // which is why it is checked against the server below.
        std::optional<QSRecord> share;
        collection->getReadOnlyCachedBookmarkSyncDataUsingBlock(tabGroup, [&](const QNBookmarkSyncData& syncData) { share = syncData.shareRecord(); });
        if (!share) return self->_setUpSharingForTabGroup(tabGroup, collection, group, completion);

        const QSRecordID shareID = share->recordID();
        const std::string recordName = collection->accessor().copyServerIdWithItem(tabGroup).value_or("");
        log.notice("Tab group {} with record name {} already has a share record with ID {}, checking if it is still valid with {}",
                   {Pub(uuid), Pub(recordName), Pub(shareID.description()), Pub(group.name)});
        // A zone in the private database belongs to this user; otherwise it is someone else's and
        // is reached through the shared database. The answer picks the database for the fetch and
        // later decides whether a new share may be started.
        const bool isPrivate = lumora_isInPrivateDatabase(shareID.zoneID);
        auto container = self->bookmarkStore_->container();
        self->bookmarkStore_->fetchShareRecordForRecordZoneWithID(
            shareID.zoneID, isPrivate ? container->privateCloudDatabase() : container->sharedCloudDatabase(), group,
            [weak, uuid, recordName, shareID, isPrivate, tabGroup, collection, group, completion](std::optional<QSRecord> share, Err fetchError) {
                Queue::main()->async([weak, uuid, recordName, shareID, isPrivate, tabGroup, collection, group, completion, share = std::move(share),
                                      fetchError = std::move(fetchError)] {
                    auto again = weak.lock();
                    if (!again) return completion(4, std::nullopt, std::nullopt);
                    auto& innerLog = again->_log();
                    // The server's copy is handed back in place of the stored one, since it may
                    // have changed in the meantime.
                    if (share) {
                        innerLog.notice("Tab Group {} with record name {} is already shared, updating the local QSShare record with {}",
                                        {Pub(uuid), Pub(recordName), Pub(group.name)});
                        return completion(0, share, std::nullopt);
                    }
                    // Only the owner of a zone can give it a new share, so without a share on the
                    // server a participant has no way forward.
                    if (!isPrivate) {
                        innerLog.error("Local share record with ID {} is no longer valid and belongs to someone else's private database and thus cannot be "
                                       "shared by this user, aborting sharing with {}",
                                       {Pub(shareID.description()), Pub(group.name)});
                        return completion(3, std::nullopt, fetchError);
                    }
                    // This has to come before the general cases below. They go on to a new share,
                    // which would create the zone again for a tab group that another device has
                    // deleted.
                    if (fetchError && lumora_errors::isOrContainsSkyledgerMissingZoneError(*fetchError)) {
                        innerLog.error("Local share record with ID {} belongs to a zone that no longer exist, meaning the tab group was deleted by another "
                                       "device, aborting sharing with {}",
                                       {Pub(shareID.description()), Pub(group.name)});
                        return completion(3, std::nullopt, fetchError);
                    }
                    // No share and no error, or an unknown item, both mean that the share was
                    // ended. Any other error leaves the question open; it is logged as such, and a
                    // new share is tried all the same.
                    if (!fetchError || QSErrorIs(*fetchError, QSErrorCode::UnknownItem)) {
                        innerLog.notice("Local share record with ID {} does not exist remotely meaning the share was ended before the local record could be "
                                        "updated, beginning a new share with {}",
                                        {Pub(shareID.description()), Pub(group.name)});
                    } else {
                        innerLog.error("Could not verify the existence of QSShare record with ID {} because of error {}, will try to set up a new share with {}",
                                       {Pub(shareID.description()), Pub(lumora_errors::privacyPreservingDescription(fetchError)), Pub(group.name)});
                    }
                    // The stale share is cleared before the new setup starts. If the setup then
                    // failed, the next request would otherwise find the old share again and repeat
                    // this check.
                    collection->updateSyncDataForBookmark(tabGroup, [](QNBookmarkSyncData data) -> std::optional<QNBookmarkSyncData> {
                        data.setShareRecord(std::nullopt);
                        return data;
                    });
                    again->_setUpSharingForTabGroup(tabGroup, collection, group, completion);
                });
            });
    });
}

// Wraps the chain of setup steps with the notices to the observers. The end notice is sent for a
// failure as well as a success, so that an observer told of a beginning is also told of the end.
void CloudTabGroupSyncCoordinator::_setUpSharingForTabGroup(const QNBookmarkItemRef& tabGroup, const CollectionRef& collection,
                                                            const QSOperationGroup& group, ShareCompletion completion) {
    const auto& accessor = collection->accessor();
    _log().notice("Sync coordinator will begin sharing tab group {} with record name: {} with {}",
                  {Pub(accessor.copyUUIDWithItem(tabGroup).value_or("")), Pub(accessor.copyServerIdWithItem(tabGroup).value_or("")), Pub(group.name)});
    _notifyObservers(&CloudTabGroupSyncCoordinatorObserving::syncCoordinatorDidBeginSyncUp, this);
    // The title is read before the chain starts, as the migration saves the item several times
    // before the completion runs.
    const outside::Value title = accessor.copyValueForKey("Title", tabGroup);
    _setUpTabGroupZoneForTabGroup(tabGroup, collection, group,
                                  [weak = weak_from_this(), title, completion](std::uint64_t result, std::optional<QSRecord> share, Err error) {
                                      if (auto self = weak.lock()) self->_notifyObservers(&CloudTabGroupSyncCoordinatorObserving::syncCoordinatorDidFinishSyncUp, self.get());
                                      // The share has already been saved by now, so the title goes
                                      // on the copy handed to the caller. A title that is not a
                                      // string is left off.
                                      if (share && title.asString()) share->setObject(QSShareTitleKey, QSRecordValue(*title.asString()));
                                      completion(result, std::move(share), std::move(error));
                                  });
}

// The steps run strictly one after another: create the zone and its hash generator, save
// tombstones in the main zone, save live copies in the new zone, save the share, then fetch the
// new zone. Each starts from the completion of the one before. A step that fails leads to end
// through fail or through its own error handling, and the later steps do not run.
void CloudTabGroupSyncCoordinator::_setUpTabGroupZoneForTabGroup(const QNBookmarkItemRef& tabGroup, const CollectionRef& collection,
                                                                 const QSOperationGroup& group, ShareCompletion completion) {
    // Every outcome passes through the end of the chain.
    ShareCompletion end = [weak = weak_from_this(), tabGroup, collection, group, completion](std::uint64_t result, std::optional<QSRecord> share, Err error) {
        auto self = weak.lock();
        if (!self) return completion(4, std::nullopt, std::nullopt);
        auto& log = self->_log();
        log.notice("Did finish setting up shared secondary tab group zone, with result: {} with {}", {Pub(resultText(result)), Pub(group.name)});
        // The chain makes many server calls, and the user can switch bookmark syncing off in the
        // meantime. That outranks the outcome of the steps: even a finished setup is then reported
        // as result 4 with the disabled error.
        if (!self->_isDataclassEnabled()) {
            log.notice("Discontinuing sync because bookmarks dataclass was disabled during sync with {}", {Pub(group.name)});
            return completion(4, std::nullopt, lumora_errors::errorWithCloudBookmarksCode(kErrorDataclassDisabled));
        }
        if (result != 0) return completion(result, std::nullopt, std::move(error));
        if (self->lastKnownMinimumOSVersionInCircleRequiresLegacyPlaceholderForSharedTabGroup_) {
            // Devices too old for shared tab groups would lose sight of the tab group: they get
            // a placeholder. Its failure is told but keeps the share.
            log.notice("Will begin creating legacy placeholder tab group with {}", {Pub(group.name)});
            return self->_createLegacyPlaceholderForSharedTabGroup(tabGroup, collection, group, [weak = self->weak_from_this(), group, share, completion](Err error) {
                if (auto again = weak.lock()) {
                    if (error) {
                        again->_log().error("Did fail to create legacy placeholder tab group with error: {} with {}",
                                            {Pub(lumora_errors::privacyPreservingDescription(error)), Pub(group.name)});
                    } else {
                        again->_log().notice("Did successfully create legacy placeholder tab group with {}", {Pub(group.name)});
                    }
                }
                // The result is 0 with the share even when the error is set, so a caller must not
                // take an error alone to mean that sharing failed.
                completion(0, share, error);
            });
        }
        log.info("Did finish saving migration tombstones and checking whether to create a legacy tab group but we do not need to create the "
                 "placeholder with {}",
                 {Pub(group.name)});
        completion(0, std::move(share), std::nullopt);
    };
    auto fail = [weak = weak_from_this(), group, end](const Err& error, const CollectionRef& withCollection) {
        auto self = weak.lock();
        if (!self) return end(4, std::nullopt, std::nullopt);
        // A step can end without a result and without an error. An error with code 0 stands in
        // then, so the failure handling has something to work on.
        const outside::Error e = error.value_or(lumora_errors::errorWithCloudBookmarksCode(0));
        self->_didFailToSyncWithError(e, withCollection, group, [end](std::uint64_t result, Err failed) { end(result, std::nullopt, std::move(failed)); });
    };

    // The zone is named after the tab group's server ID, which is created here if the item has
    // none. A new attempt for the same tab group therefore uses the same zone name and can
    // continue what an earlier one left.
    const std::string zoneName = _serverIDForBookmarkCreateIfNeeded(tabGroup, *collection);
    bookmarkStore_->createRecordZoneAndEncryptionInfoWithZoneName(
        zoneName, group,
        [weak = weak_from_this(), tabGroup, collection, group, end, fail](std::optional<QSRecordZone> zone, std::optional<KRTHashGenerator> generator, Err error) {
            Queue::main()->async([weak, tabGroup, collection, group, end, fail, zone, generator, error] {
                auto self = weak.lock();
                if (!self) return end(4, std::nullopt, std::nullopt);
                if (!generator || !zone) {
                    self->_log().error("Could not set up shared tab group zone with error: {} with {}",
                                       {Pub(lumora_errors::privacyPreservingDescription(error)), Pub(group.name)});
                    return fail(error, nullptr);
                }
                const QSRecordZoneID zoneID = zone->zoneID;
                // The generator belongs to the zone and has to be in place before the migration
                // steps build records for it.
                self->_setHashGenerator(*generator, zoneID, *collection);
                const std::int64_t rootID = tabGroup->localID;
                // The tombstones have to come before the live copies. A tombstone is built from
                // the item's stored record in the main zone, and the next step clears that record
                // and stores one of the new zone. In the reverse order the items would look as if
                // they had already moved, and the main zone would keep its live copies.
                auto saved = [weak, rootID, zoneID, collection, group, end, fail](std::uint64_t, std::optional<QSRecord>, Err tombstoneError) {
                    auto s1 = weak.lock();
                    if (!s1) return end(4, std::nullopt, std::nullopt);
                    if (tombstoneError) return fail(tombstoneError, collection);
                    auto moved = [weak, zoneID, collection, group, end, fail](std::uint64_t, std::optional<QSRecord>, Err movedError) {
                        auto s2 = weak.lock();
                        if (!s2) return end(4, std::nullopt, std::nullopt);
                        if (movedError) return fail(movedError, collection);
                        s2->_setUpSharingInRecordZoneWithID(zoneID, collection, group, end);
                    };
                    s1->_beginSavingMigratedRecordsForRootBookmarkID(rootID, zoneID, collection, group, moved);
                };
                self->_beginSavingMigrationTombstonesForRootBookmarkID(rootID, zoneID, collection, group, saved);
            });
        });
}

// Walks the tab group from its root and replaces each record that is still in the main zone with
// one in state 2, which expires after the migration lifetime. It uses a merge of its own, because
// a copy changed by another device in the meantime must not come back to life in the main zone.
void CloudTabGroupSyncCoordinator::_beginSavingMigrationTombstonesForRootBookmarkID(std::int64_t rootID, const QSRecordZoneID& zone,
                                                                                   const CollectionRef& collection, const QSOperationGroup& group,
                                                                                   ShareCompletion completion) {
    _log().info("Will begin saving migration tombstones to the default zone with {}", {Pub(group.name)});
    auto standard = _syncUpMergeHandler(collection, group);
    MigrationMergeHandler merge = [weak = weak_from_this(), standard](const QSRecord& local, const std::optional<QSRecord>& remote,
                                                                      CloudBookmarkStoreMergeKind kind, bool& successful) -> std::optional<QSRecord> {
        // The standard merge takes the other device's change into the item, so that the copy
        // in the new zone carries it too.
        auto merged = standard(local, remote, kind, successful);
        auto self = weak.lock();
        // Applying the server's copy makes the item live again (its state 0) and the record that
        // merge answers is then a live copy in the main zone, or none at all when nothing else
        // differs: either way the main zone keeps a live copy of an item that moved, and other
        // devices keep showing it beside the one in the new zone (a wrong result). What goes back
        // over a changed server copy is the tombstone: that copy with the item's moved state, its
        // newer "Deleted" generation and its minimum version.
        if (remote && lumora_state(local) == 2) {
            QSRecord tombstone = merged.value_or(*remote);
            // The merged record may come from the item, so it is given the change tag of the
            // server copy it is about to replace.
            tombstone.setRecordChangeTag(remote->recordChangeTag());
            lumora_setState(tombstone, 2);
            lumora_setGeneration(tombstone, lumora_generationForKey(local, "Deleted"), "Deleted");
            // The minimum version follows the local tombstone exactly: if the local record has
            // none, the value is removed and the server copy's older one does not remain.
            tombstone.setObject("MinimumAPIVersion", local.objectForKey("MinimumAPIVersion") ? std::optional(*local.objectForKey("MinimumAPIVersion")) : std::nullopt);
            merged = std::move(tombstone);
        }
        // A merged record replaces the one the builder had already given a lifetime, so the
        // lifetime is set again here. A record with no known configuration is left as it is.
        if (merged && self && self->_configurationForRecord(*merged)) CloudTabGroupSetRecordLifetime(*merged, kCloudTabGroupMigrationTombstoneLifetime);
        return merged;
    };
    // The queue starts with the root alone; descendants are added as their parents are taken out.
    // It is shared because it has to outlive this call and carry the position from one batch to
    // the next.
    auto queue = std::make_shared<BookmarkIDQueue>(BookmarkIDQueue{rootID});
    _saveNextMigrationRecordBatchWithBookmarkIDQueue(
        queue, collection, group,
        [weak = weak_from_this(), collection, zone, group](std::int64_t bookmarkID) -> std::vector<QSRecord> {
            auto self = weak.lock();
            return self ? self->_migrationTombstoneRecordsForBookmarkID(bookmarkID, *collection, zone, group) : std::vector<QSRecord>{};
        },
        merge,
        [weak = weak_from_this(), group, completion](Err error) {
            if (auto self = weak.lock()) {
                if (error) {
                    self->_log().error("Failed to save migration tombstones to the default zone error: {} with {}",
                                       {Pub(lumora_errors::privacyPreservingDescription(error)), Pub(group.name)});
                } else {
                    self->_log().info("Did finish saving migration tombstones to the default zone with {}", {Pub(group.name)});
                }
            }
            // The number says only whether the step failed. The chain looks at the error and
            // ignores the number.
            completion(error ? 1 : 0, std::nullopt, error);
        });
}

// Walks the same tree a second time with a new queue, now building live records for the new zone.
// These go through the standard merge, as no tombstone is involved.
void CloudTabGroupSyncCoordinator::_beginSavingMigratedRecordsForRootBookmarkID(std::int64_t rootID, const QSRecordZoneID& zone,
                                                                               const CollectionRef& collection, const QSOperationGroup& group,
                                                                               ShareCompletion completion) {
    _log().info("Will begin saving records to the new zone {} with {}", {Pub(zone.description()), Pub(group.name)});
    auto queue = std::make_shared<BookmarkIDQueue>(BookmarkIDQueue{rootID});
    // An item that could not be made live again in the new zone fails this step: reported as
    // done, the item would stay a tombstone in the main zone with nothing of it in the new one,
    // and every other device would lose it. What follows it in the queue is left too; the
    // saved batches stay, and a new attempt finds them (the tombstones are built again).
    auto failed = std::make_shared<bool>(false);
    _saveNextMigrationRecordBatchWithBookmarkIDQueue(
        queue, collection, group,
        [weak = weak_from_this(), collection, zone, queue, failed](std::int64_t bookmarkID) -> std::vector<QSRecord> {
            auto self = weak.lock();
            if (!self) return {};
            // The builder can answer only with records, so a failure is carried out through the
            // flag. Suppose A fails with B still waiting: A's children are already queued, and
            // clearing the queue drops them along with B. What the batch had gathered before A is
            // still saved, the next batch is empty, and the completion then finds the flag and
            // turns the success into an error.
            auto records = self->_migratedRecordsForBookmarkID(bookmarkID, *collection, zone);
            if (records) return std::move(*records);
            *failed = true;
            queue->clear();
            return {};
        },
        [weak = weak_from_this(), zone, group, completion, failed](Err saveError) {
            Err error = saveError;
            // An error from saving takes precedence, as it says more than the general one made up
            // here for an item that could not be rebuilt.
            if (!error && *failed) error = lumora_errors::errorWithCloudBookmarksCode(0);
            if (auto self = weak.lock()) {
                if (error) {
                    self->_log().error("Did fail to save records to the new zone {} with {}", {Pub(zone.description()), Pub(group.name)});
                } else {
                    self->_log().info("Did finish saving records to the new zone {} with {}", {Pub(zone.description()), Pub(group.name)});
                }
            }
            completion(error ? 1 : 0, std::nullopt, error);
        });
}

// The share is saved only after the live records, so whoever joins finds a zone that already holds
// the tab group.
void CloudTabGroupSyncCoordinator::_setUpSharingInRecordZoneWithID(const QSRecordZoneID& zone, const CollectionRef& collection,
                                                                   const QSOperationGroup& group, ShareCompletion completion) {
    _log().info("Will save QSShare record to the new zone {} with {}", {Pub(zone.description()), Pub(group.name)});
    bookmarkStore_->setUpSharingForRecordZoneWithID(zone, group, [weak = weak_from_this(), zone, collection, group, completion](std::optional<QSRecord> share,
                                                                                                                               Err error) {
        Queue::main()->async([weak, zone, collection, group, completion, share = std::move(share), error = std::move(error)] {
            auto self = weak.lock();
            if (!self) {
                lumora_tabGroupsLog().error("CloudTabGroupSyncCoordinator got deallocated while migrating the share with {}", {Pub(group.name)});
                return completion(4, std::nullopt, std::nullopt);
            }
            // A missing share without an error is a failure too, because the next step needs the
            // share to hand on.
            if (error || !share) {
                self->_log().error("Failed to save QSShare record to the new zone {}, error: {} with {}",
                                   {Pub(zone.description()), Pub(lumora_errors::privacyPreservingDescription(error)), Pub(group.name)});
                const outside::Error e = error.value_or(lumora_errors::errorWithCloudBookmarksCode(0));
                return self->_didFailToSyncWithError(e, collection, group, [completion](std::uint64_t r, Err f) { completion(r, std::nullopt, std::move(f)); });
            }
            self->_log().info("Did save QSShare record to the new zone {} with {}", {Pub(zone.description()), Pub(group.name)});
            self->_performPostZoneMigrationSyncDownForRecordZoneID(zone, *share, collection, group, completion);
        });
    });
}

// Fetches the new zone once after the migration, as part of the same operation. The fetch also
// brings in the server's own view of the zone that was just filled. If it fails, sharing is
// reported as failed, although the share and the records are already on the server; a new attempt
// then finds them.
void CloudTabGroupSyncCoordinator::_performPostZoneMigrationSyncDownForRecordZoneID(const QSRecordZoneID& zone, const QSRecord& share,
                                                                                    const CollectionRef& collection, const QSOperationGroup& group,
                                                                                    ShareCompletion completion) {
    _log().info("Performing sync down of the new zone {} with {}", {Pub(zone.description()), Pub(group.name)});
    _prepareForSyncDownInOperationGroup(group);
    _performSyncDownForRecordZoneIDs({zone}, {}, bookmarkStore_->container()->privateCloudDatabase(), collection, group,
                                     [weak = weak_from_this(), zone, share, collection, group, completion](Err error) {
                                         auto self = weak.lock();
                                         if (!self) return completion(4, std::nullopt, std::nullopt);
                                         self->_didFinishSyncDownInCollection(*collection, group, !error);
                                         // The fetch told the observers it began; they learn it
                                         // ended too. Without this notice the sync debugger's
                                         // sync-down event stays open and the next sync down
                                         // throws it away, so the record of this fetch is lost
                                         // (a mended fault: lost data).
                                         self->_notifyObservers(&CloudTabGroupSyncCoordinatorObserving::syncCoordinatorDidFinishSyncDown, self.get());
                                         if (error) {
                                             self->_log().error("Failed sync down records for new zone {}, error: {} with {}",
                                                                {Pub(zone.description()), Pub(lumora_errors::privacyPreservingDescription(error)), Pub(group.name)});
                                             return self->_didFailToSyncWithError(*error, collection, group,
                                                                                  [completion](std::uint64_t r, Err f) { completion(r, std::nullopt, std::move(f)); });
                                         }
                                         self->_log().info("Did finish sync down of the new zone {} with {}", {Pub(zone.description()), Pub(group.name)});
                                         // The share captured at the start goes to the caller
                                         // together with the result of the finishing step, which
                                         // may differ from the 0 given here.
                                         self->_didFinishSyncingWithResult(0, std::nullopt, group,
                                                                           [completion, share](std::uint64_t r, Err e) { completion(r, share, std::move(e)); });
                                     });
}

// MARK: Batch saver

void CloudTabGroupSyncCoordinator::_saveNextMigrationRecordBatchWithBookmarkIDQueue(std::shared_ptr<BookmarkIDQueue> queue, const CollectionRef& collection,
                                                                                    const QSOperationGroup& group, RecordBuilder builder,
                                                                                    ErrorCompletion completion) {
    // The standard merge takes the other device's changes into the item, which suits records that
    // stay live. Tombstones need the longer form with a merge of their own.
    _saveNextMigrationRecordBatchWithBookmarkIDQueue(std::move(queue), collection, group, std::move(builder), _syncUpMergeHandler(collection, group),
                                                     std::move(completion));
}

// Saves one batch and calls itself from that save's completion until nothing is left, so batches
// do not overlap. A batch is saved whole before the next is built, which means the builder sees
// the items as the previous write-back left them.
void CloudTabGroupSyncCoordinator::_saveNextMigrationRecordBatchWithBookmarkIDQueue(std::shared_ptr<BookmarkIDQueue> queue, const CollectionRef& collection,
                                                                                    const QSOperationGroup& group, RecordBuilder builder,
                                                                                    MigrationMergeHandler merge, ErrorCompletion completion) {
    auto records = _nextMigrationRecordBatchWithBookmarkIDQueue(*queue, *collection, group, builder);
    // An empty batch means that the queue is used up, not that some items gave no records: the
    // gathering passes over such items and goes on. That makes it a reliable sign of the end.
    if (records.empty()) return completion(std::nullopt);
    _saveUpdatedRecords(std::move(records), {}, bookmarkStore_->container()->privateCloudDatabase(), collection, group, merge,
                        [weak = weak_from_this(), queue, collection, group, builder, merge, completion](std::vector<QSRecord> saved, std::vector<QSRecordID>,
                                                                                                       Err error) {
                            // The walk stops at the first failed batch. Batches saved before it
                            // remain on the server, and the items still in the queue are left
                            // untouched.
                            if (error) return completion(error);
                            auto self = weak.lock();
                            if (!self) return completion(lumora_errors::errorWithCloudBookmarksCode(0));
                            // Each saved record goes back into its item's sync data, as a sync up
                            // does. Left to the next fetch of its zone, the item would keep a copy
                            // the server never saw: its next change (an accepted tab group's
                            // participant records, say) would go up as a new record, which the
                            // server refuses, and the change was lost. What now lives in its new
                            // zone is the item's record; a tombstone is not.
                            collection->performDatabaseUpdatesWithTransaction(
                                [&] {
                                    for (const auto& record : saved) {
                                        if (lumora_state(record) != 2) self->_writeBackSavedRecord(record, {}, *collection, group);
                                    }
                                    return true;
                                },
                                false);
                            self->_saveNextMigrationRecordBatchWithBookmarkIDQueue(queue, collection, group, builder, merge, completion);
                        });
}

// Goes through the tree level by level, since children join the back of the queue and the next
// item comes from the front. With the root R holding A and B, and A holding C, the order is R, A,
// B, C. A folder's records are therefore gathered before those of its contents.
std::vector<QSRecord> CloudTabGroupSyncCoordinator::_nextMigrationRecordBatchWithBookmarkIDQueue(BookmarkIDQueue& queue, FoliosetCollection& collection,
                                                                                               const QSOperationGroup& group, const RecordBuilder& builder) {
    std::vector<QSRecord> batch;
    std::size_t bytes = 0;
    // The limit is tested between items, not between records, so the records of one item stay in
    // the same batch. A batch one short of the limit can still take an item with three records and
    // end up two over it.
    while (batch.size() < kMigrationBatchMaximumRecords && !queue.empty()) {
        const std::int64_t bookmarkID = queue.front();
        queue.pop_front();
        // The children are queued before the builder runs and whatever it answers. An item that
        // needs no record, such as one that has already moved, must not hide descendants that
        // still do.
        for (auto child : collection.syncableBookmarksIDsInFolderWithBookmarkID(bookmarkID)) queue.push_back(child);
        auto records = builder(bookmarkID);
        if (records.empty()) continue;
        std::string names, data;
        for (const auto& record : records) {
            bytes += CloudTabGroupBatch::recordSize(record);
            if (!names.empty()) names += ", ";
            names += record.recordID().recordName;
            if (!data.empty()) data += ", ";
            data += _recordLogDescription(record);
        }
        _log().info("Saving record with ID: {}, data: {} with {}", {Pub(names), Priv(data), Pub(group.name)});
        batch.insert(batch.end(), records.begin(), records.end());
        // The size is tested after the item has been added, so a batch can pass the limit by its
        // last item. A single item above the limit still goes out in a batch instead of blocking
        // the queue.
        if (bytes >= kMigrationBatchMaximumBytes) break;
    }
    return batch;
}

// Answers one tombstone, or none when the item has nothing in the main zone to replace. The item's
// new state and the record built from it belong to one transaction, so an item is not left marked
// as moved when no tombstone could be made for it.
std::vector<QSRecord> CloudTabGroupSyncCoordinator::_migrationTombstoneRecordsForBookmarkID(std::int64_t bookmarkID, FoliosetCollection& collection,
                                                                                           const QSRecordZoneID& zone, const QSOperationGroup& group) {
    std::vector<QSRecord> out;
    const auto& accessor = collection.accessor();
    collection.performDatabaseUpdatesWithTransaction(
        [&] {
            auto item = accessor.copyItemWithLocalID(bookmarkID, collection.database());
            auto bytes = item ? accessor.copySyncDataWithItem(item) : std::nullopt;
            auto syncData = bytes ? QNBookmarkSyncData::syncDataWithContentsOfData(*bytes) : std::nullopt;
            // A record without a change tag has not been saved to the server, as far as this item
            // knows. There is no copy in the main zone to replace, so the item gets no tombstone
            // and simply appears in the new zone.
            if (!syncData || !syncData->record() || !syncData->record()->recordChangeTag()) return false;
            const QSRecord& stored = *syncData->record();
            // This is met when an earlier attempt got as far as the new zone: the item's stored
            // record was replaced then. Its tombstone was saved before that, so it needs no other.
            if (stored.recordID().zoneID == zone) {
                _log().info("Record with ID {} is already in a tab group specific zone and does not need to be moved with {}",
                            {Pub(stored.recordID().description()), Pub(group.name)});
                return false;
            }
            // The item belongs to some third zone. Its record is left alone there, because a
            // tombstone may only replace a copy in the main zone.
            if (stored.recordID().zoneID != bookmarksRecordZoneID()) {
                _log().error("Record with ID {} is neither in the default zone to become a tombstone nor in the destination zone {} with {}",
                             {Pub(stored.recordID().description()), Pub(zone.description()), Pub(group.name)});
                return false;
            }
            // The main zone's copy says where the item went: moved (state 2), newer than any
            // change of the item made before. The builder raises the minimum version to 2, as
            // every record in state 2 needs, and stores it on the item. Stored on the item first,
            // the builder would find it unchanged and leave the saved record's older version on
            // the tombstone, which clients that do not know moves would then read: a tombstone
            // at version 1 whose state 2 they do not know (a wrong result; the sharing test
            // reads the tombstones' version back).
            syncData->setSyncState(2, true, "Deleted", cachedDeviceIdentifier_);
            if (!_saveBookmarkIncrementingGenerations(item, *syncData, 1, collection)) return false;
            auto tombstone = _recordForBookmark(item, collection, 1);
            if (!tombstone) return false;
            // Saved with the server's expiry, not only the readable end: without it the server
            // keeps the tombstone for good.
            CloudTabGroupSetRecordLifetime(*tombstone, kCloudTabGroupMigrationTombstoneLifetime);
            out.push_back(std::move(*tombstone));
            return true;
        },
        false);
    return out;
}

// Turns the tombstone state back into a live one and builds up to three records: the item's own,
// this participant's extras and the read status. An empty list means there is nothing to save;
// nullopt means the rebuild failed, and the caller ends the migration over it.
std::optional<std::vector<QSRecord>> CloudTabGroupSyncCoordinator::_migratedRecordsForBookmarkID(std::int64_t bookmarkID, FoliosetCollection& collection,
                                                                                               const QSRecordZoneID&) {
    std::vector<QSRecord> out;
    const auto& accessor = collection.accessor();
    // A save that fails is a failure, not "no records" (which the item's records missing in the
    // new zone would be): the transaction is undone and the caller ends the step with an error.
    const bool rebuilt = collection.performDatabaseUpdatesWithTransaction(
        [&] {
            auto item = accessor.copyItemWithLocalID(bookmarkID, collection.database());
            auto configuration = item ? _configurationForBookmark(item, collection) : nullptr;
            // An item that is gone or has no configuration gives no records. That is not a
            // failure, so the block answers true and the walk goes on.
            if (!configuration) return true;
            // Live again in the new zone, with its records built anew there.
            QNBookmarkSyncData current;
            // The sync data is copied out of the read-only block, changed and then saved as a
            // whole.
            collection.getReadOnlyCachedBookmarkSyncDataUsingBlock(item, [&](const QNBookmarkSyncData& stored) { current = stored; });
            current.setSyncState(0, true, "Deleted", cachedDeviceIdentifier_);
            // The stored records carry main zone IDs. They are cleared so that the records below
            // start afresh instead of being built on the one that has just become a tombstone.
            current.clearAllQSRecords();
            if (!_saveBookmarkIncrementingGenerations(item, std::move(current), 0, collection)) return false;
            return collection.updateSyncDataForBookmark(item, [&](QNBookmarkSyncData syncData) -> std::optional<QNBookmarkSyncData> {
                auto record = _recordForBookmark(item, syncData, *configuration, 0, collection);
                if (!record) return syncData;
                // Only some items have extras. Their presence is what decides, just below, whether
                // the shared record gets a neutral place under the root or keeps the parent it was
                // built with.
                auto extras = _tabGroupParticipantExtrasRecordForBookmark(item, syncData, *configuration, 0, collection);
                auto readStatus = _readStatusRecordForBookmark(item, syncData, *configuration, 0, collection);
                if (extras) {
                    // The shared record sits under the root for everyone; where each participant
                    // keeps it is in that participant's extras.
                    record->setObject("ParentFolder", QSReference{_makeRootRecordID(), QSReferenceAction::None});
                    // The shared record's position is set at the front of the root, matching the
                    // parent given above; the position within this user's own folder would make no
                    // sense there. The transformer puts it in the form the record's attribute
                    // uses.
                    lumora_setDefaultPosition(*record, collection.generatePositionBeforeFirstRecordInParentWithServerID(_makeRootRecordID().recordName),
                                              *configuration->valueTransformerForAttributeKey("Position", *record));
                    // Parent and position were replaced after the record was built, so their
                    // generation is restarted at 1 under this device's identifier to go with the
                    // new values.
                    lumora_setGeneration(*record, KRTCRDTGeneration(cachedDeviceIdentifier_, 1), "ParentAndPosition");
                }
                // The record is stored only after its parent and position are final, so the item
                // keeps the same contents that are sent. It has no change tag yet; the batch saver
                // writes the server's copy back after the save.
                syncData.setRecord(record);
                // The item's own record comes first, and the records that add to it follow. They
                // share a batch, because the batch builder keeps the records of one item together.
                out.push_back(*record);
                if (extras) out.push_back(*extras);
                if (readStatus) out.push_back(*readStatus);
                return syncData;
            });
        },
        false);
    // The list may already hold records when the transaction fails. They describe a state that was
    // undone, so they are dropped here and not saved.
    if (!rebuilt) return std::nullopt;
    return out;
}
