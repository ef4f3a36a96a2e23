// A main zone another device deleted and made again (a reset, a migration after the zone went)
// answers this device's change tokens as expired, and the full fetch that follows names only
// what that device sent into the new zone. Items this device had saved in the old zone and
// the other device never fetched are then missing from the new zone, not deleted by anyone:
// they go up again, under the names they had. A zone made again has a key of its own (its
// "EncryptionInfo" record is new), which tells the two cases apart; an expired token of the
// same zone (tombstones purged on the server) still removes what the fetch did not name.
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupLogs.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupSyncCoordinator.h"

using outside::log::Pub;

namespace {

// The key identifier of the main zone the collection last synced with.
constexpr const char* kMainRecordZoneKeyIDKey = "TabGroupSync.MainRecordZoneKeyID";

std::optional<std::string> currentMainRecordZoneKeyID(const std::map<QSRecordZoneID, KRTHashGenerator>& generators, const QSRecordZoneID& mainZone,
                                                      const CloudBookmarkStore& store) {
    // The zone's key as last fetched (the full fetch brings its "EncryptionInfo" record), else
    // the one the store read when it prepared the zone.
    if (auto found = generators.find(mainZone); found != generators.end()) return found->second.keyID();
    if (auto generator = store.bookmarkHashGenerator()) return generator->keyID();
    return std::nullopt;
}

}  // namespace

bool CloudTabGroupSyncCoordinator::_mainRecordZoneWasMadeAgainInCollection(FoliosetCollection& collection) const {
    const auto remembered = collection.syncStringForKey(kMainRecordZoneKeyIDKey);
    const auto current = currentMainRecordZoneKeyID(recordZoneIDsToHashGenerators_, bookmarksRecordZoneID(), *bookmarkStore_);
    return remembered && current && !remembered->empty() && *remembered != *current;
}

void CloudTabGroupSyncCoordinator::_rememberMainRecordZoneKeyInCollection(FoliosetCollection& collection) {
    const auto current = currentMainRecordZoneKeyID(recordZoneIDsToHashGenerators_, bookmarksRecordZoneID(), *bookmarkStore_);
    if (current && collection.syncStringForKey(kMainRecordZoneKeyIDKey) != current) collection.syncSetString(current, kMainRecordZoneKeyIDKey);
}

void CloudTabGroupSyncCoordinator::_markItemsTheRemadeMainZoneLacksForSending(const std::vector<std::string>& serverIDs, FoliosetCollection& collection,
                                                                             const QSOperationGroup& group) {
    if (serverIDs.empty()) return;
    _log().notice("The main record zone was made again elsewhere; sending {} items it lacks again with {}", {Pub(serverIDs.size()), Pub(group.name)});
    const auto& accessor = collection.accessor();
    const bool was = collection.database()->recordsLocalChanges();
    collection.database()->setRecordsLocalChanges(true);
    // Their records belong to the old zone: built anew, whole, under the names they had. The
    // change log keeps them until they went up, also when this sync fails before.
    collection.performDatabaseUpdatesWithTransaction(
        [&] {
            for (const auto& serverID : serverIDs) {
                auto item = collection.bookmarkWithServerID(serverID, true);
                if (!item) continue;
                collection.updateSyncDataForBookmark(item, [](QNBookmarkSyncData syncData) -> std::optional<QNBookmarkSyncData> {
                    syncData.clearAllQSRecords();
                    return syncData;
                });
                accessor.generateAdditionChangeForItem(item);
            }
            return true;
        },
        false);
    collection.database()->setRecordsLocalChanges(was);
    _rememberMainRecordZoneKeyInCollection(collection);
    itemsTheRemadeMainZoneLacks_.insert(itemsTheRemadeMainZoneLacks_.end(), serverIDs.begin(), serverIDs.end());
}

bool CloudTabGroupSyncCoordinator::_sendAgainItemsTheRemadeMainZoneLacks(const CollectionRef& collection, const QSOperationGroup& group,
                                                                         SyncCompletion completion) {
    if (itemsTheRemadeMainZoneLacks_.empty() || didSendAgainItemsTheRemadeMainZoneLacks_) return false;
    didSendAgainItemsTheRemadeMainZoneLacks_ = true;
    itemsTheRemadeMainZoneLacks_.clear();
    // Sent in this run: another sync up, whose sync down finds the tokens fresh.
    _saveNextBatchInCollection(collection, group, std::move(completion));
    return true;
}
