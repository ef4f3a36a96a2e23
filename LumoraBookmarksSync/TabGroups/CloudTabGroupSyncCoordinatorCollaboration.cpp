// Collaboration events after sync up saved a record of a shared tab group's zone: when the
// saved record carries this device's own change (its field's generation is the one this device
// wrote), the tab group's highlight gets a rename, change or delete event.
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkRecordExtras.h"
#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "LumoraBookmarksSync/Support/RecordGenerations.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupLogs.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupSyncCoordinator.h"
#include "Outside/IPC/Transaction.h"

using outside::log::Priv;
using outside::log::Pub;

namespace {

using Kind = CloudTabGroupHighlightCenter::EventKind;

QNBookmarkSyncData syncDataOf(const QNBookmarkItemRef& item, const FoliosetCollection& collection) {
    auto bytes = collection.accessor().copySyncDataWithItem(item);
    return (bytes ? QNBookmarkSyncData::syncDataWithContentsOfData(*bytes) : std::nullopt).value_or(QNBookmarkSyncData{});
}

QNBookmarkSyncData syncDataOfChange(const QNChangeRecord& change, const FoliosetCollection& collection) {
    if (change.bookmark) return syncDataOf(change.bookmark, collection);
    auto decoded = change.deletedSyncData ? QNBookmarkSyncData::syncDataWithContentsOfData(*change.deletedSyncData) : std::nullopt;
    return decoded.value_or(QNBookmarkSyncData{});
}

}  // namespace

void CloudTabGroupSyncCoordinator::_processSavedRecord(const QSRecord& record, const QNChangeRecord& change, FoliosetCollection& collection,
                                                       const QSOperationGroup& group) {
    if (!highlightCenter_) return;
    auto configuration = _configurationForRecord(record);
    auto root = bookmarkStore_->rootRecordNameForSecondaryRecordZoneID(record.recordID().zoneID);
    if (!configuration || !root) return;
    const QNBookmarkSyncData syncData = syncDataOfChange(change, collection);
    auto sameGeneration = [&](const std::string& key) {
        const std::string& generationKey = configuration->generationKeyForKey(key);
        return CloudTabGroupGenerationForKey(syncData, *configuration, generationKey) == lumora_generationForKey(record, generationKey);
    };
    const bool deleted = lumora_state(record) == 1;
    // A deleted item's generation is in the sync data of its deletion, which its change carries.
    const bool deletionGenerationMatches = syncData.generationForKey("Deleted") == lumora_generationForKey(record, "Deleted");
    const bool deletedByThisDevice = lumora_generationForKey(record, "Deleted").deviceIdentifier() == cachedDeviceIdentifier_;
    const std::string& type = record.recordType();
    auto tabGroup = collection.bookmarkWithServerID(*root, true);

    // A tab group deleted here is gone from the collection: its share is in the sync data of
    // its deletion.
    const std::optional<QSRecord> deletedTabGroupShare = tabGroup ? std::nullopt : syncData.shareRecord();
    if (type == "TabGroup") {
        if (change.modifiedAttributes & QNBookmarkSyncModifiedAttributeTitle) {
            if (sameGeneration("Title")) _postCollaborationRenameEventWithBookmark(tabGroup, collection, group, deletedTabGroupShare);
        } else if (change.modifiedAttributes & QNBookmarkSyncModifiedAttributeBackgroundImage) {
            // A new background image is a change of the tab group's content.
            if (sameGeneration("BackgroundImage")) _postCollaborationChangeEventWithBookmark(tabGroup, collection, group, deletedTabGroupShare);
        } else if (deleted && deletionGenerationMatches) {
            _postCollaborationDeleteEventWithBookmark(tabGroup, collection, group, deletedTabGroupShare);
        }
        return;
    }
    // The scoped bookmark folders and leaves of a tab group (the collection's only items of
    // their kinds) save exactly these two record types.
    if (type == "TabGroupScopedBookmarkList" || type == "TabGroupScopedBookmarkLeaf") {
        return _postCollaborationChangeEventWithBookmark(tabGroup, collection, group, deletedTabGroupShare);
    }
    if (type != "TabGroupTab") return;
    const bool addressModified = change.modifiedAttributes & QNBookmarkSyncModifiedAttributeURL;
    const std::string itemServerID =
        change.bookmark ? collection.accessor().copyServerIdWithItem(change.bookmark).value_or("") : change.serverId.value_or("");
    if (savedTabCarriesThisDevicesChange(addressModified, addressModified && sameGeneration("URL"), deleted, record.recordID().recordName == itemServerID,
                                         deletionGenerationMatches, deletedByThisDevice)) {
        _postCollaborationChangeEventWithBookmark(tabGroup, collection, group, deletedTabGroupShare);
    }
}

bool CloudTabGroupSyncCoordinator::savedTabCarriesThisDevicesChange(bool addressModified, bool addressGenerationMatches, bool deleted,
                                                                    bool recordIsTheItemsOwn, bool deletionGenerationMatches, bool deletedByThisDevice) {
    bool same = addressModified && addressGenerationMatches;
    if (!deleted) return same;
    // The item's own record: its deletion decides. Another record of the item (the old copy of a
    // tab moved between zones) adds this device's deletion and otherwise leaves the address's answer.
    if (recordIsTheItemsOwn) return deletionGenerationMatches;
    return same || deletedByThisDevice;
}

void CloudTabGroupSyncCoordinator::_postCollaborationChangeEventWithBookmark(const QNBookmarkItemRef& tabGroup, FoliosetCollection& collection,
                                                                             const QSOperationGroup& group, const std::optional<QSRecord>& deletedTabGroupShare) {
    _postHighlightWithBookmark(tabGroup, collection, group, [center = highlightCenter_](const CloudTabGroupHighlightCenter::Highlight& highlight) {
        center->postNoticeForEvent(highlight, Kind::Change, CloudTabGroupHighlightCenter::kChangeEventType);
    }, deletedTabGroupShare);
}

void CloudTabGroupSyncCoordinator::_postCollaborationRenameEventWithBookmark(const QNBookmarkItemRef& tabGroup, FoliosetCollection& collection,
                                                                             const QSOperationGroup& group, const std::optional<QSRecord>& deletedTabGroupShare) {
    _postHighlightWithBookmark(tabGroup, collection, group, [center = highlightCenter_](const CloudTabGroupHighlightCenter::Highlight& highlight) {
        center->postNoticeForEvent(highlight, Kind::Persistence, CloudTabGroupHighlightCenter::kRenameEventType);
    }, deletedTabGroupShare);
}

void CloudTabGroupSyncCoordinator::_postCollaborationDeleteEventWithBookmark(const QNBookmarkItemRef& tabGroup, FoliosetCollection& collection,
                                                                             const QSOperationGroup& group, const std::optional<QSRecord>& deletedTabGroupShare) {
    _postHighlightWithBookmark(tabGroup, collection, group, [center = highlightCenter_](const CloudTabGroupHighlightCenter::Highlight& highlight) {
        center->postNoticeForEvent(highlight, Kind::Persistence, CloudTabGroupHighlightCenter::kDeleteEventType);
    }, deletedTabGroupShare);
}

void CloudTabGroupSyncCoordinator::_postHighlightWithBookmark(const QNBookmarkItemRef& tabGroup, FoliosetCollection& collection, const QSOperationGroup& group,
                                                              std::function<void(const CloudTabGroupHighlightCenter::Highlight&)> completion,
                                                              const std::optional<QSRecord>& deletedTabGroupShare) {
    const std::optional<QSRecord> tabGroupShare = tabGroup ? syncDataOf(tabGroup, collection).shareRecord() : deletedTabGroupShare;
    // A tab group without a share has no highlight.
    if (!tabGroupShare || !highlightCenter_) return;
    const QSRecord share = *tabGroupShare;
    // Held until the centre answers.
    auto transaction = outside::ipc::Transaction::begin("LumoraBookmarksSyncAgent fetch collaboration highlight");
    highlightCenter_->getCollaborationHighlightForURL(
        share.shareURL(), [completion = std::move(completion), share, name = group.name, transaction](auto highlight, auto error) {
            if (!highlight) {
                lumora_tabGroupsLog().error("Failure to get a collaboration highlight with error {} for the QSShare: {} {} with {}",
                                            {Pub(lumora_errors::privacyPreservingDescription(error)), Pub(share.recordID().zoneID.description()),
                                             Priv(_recordLogDescription(share)), Pub(name)});
                return;
            }
            completion(*highlight);
        });
}
