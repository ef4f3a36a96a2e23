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

// The item's sync data (a deleted item's is that of its deletion); empty when it has none.
QNBookmarkSyncData syncDataOf(const QNBookmarkItemRef& item, const FoliosetCollection& collection) {
    QNBookmarkSyncData syncData;
    if (item) collection.getReadOnlyCachedBookmarkSyncDataUsingBlock(item, [&](const QNBookmarkSyncData& read) { syncData = read; });
    return syncData;
}

// Whether a saved "TabGroupTab" record carries this device's own change, and so is announced as
// a change of its tab group: its new address won (the generations match), or its deletion did:
// for the item's own record (`recordIsTheItemsOwn`: the record's name is the item's server ID)
// the item's deletion generation is the record's, for another record of the item the record's
// deletion generation was made by this device.
bool savedTabCarriesThisDevicesChange(bool addressModified, bool addressGenerationMatches, bool deleted, bool recordIsTheItemsOwn,
                                      bool deletionGenerationMatches, bool deletedByThisDevice) {
    bool same = addressModified && addressGenerationMatches;
    if (!deleted) return same;
    // The item's own record: its deletion decides. Another record of the item (the old copy of a
    // tab moved between zones) adds this device's deletion and otherwise leaves the address's answer.
    if (recordIsTheItemsOwn) return deletionGenerationMatches;
    return same || deletedByThisDevice;
}

}  // namespace

void CloudTabGroupSyncCoordinator::_processSavedRecord(const QSRecord& record, const QNBookmarkItemRef& bookmark, FoliosetCollection& collection,
                                                       const QSOperationGroup& group) {
    if (!highlightCenter_) return;
    auto configuration = _configurationForRecord(record);
    auto root = bookmarkStore_->rootRecordNameForSecondaryRecordZoneID(record.recordID().zoneID);
    if (!configuration || !root) return;
    const QNBookmarkSyncData syncData = syncDataOf(bookmark, collection);
    // The attributes this device changed that the saved record carries.
    const std::uint64_t modified = syncData.modifiedAttributes();
    auto sameGeneration = [&](const std::string& key) {
        const std::string& generationKey = configuration->generationKeyForKey(key);
        return CloudTabGroupGenerationForKey(syncData, *configuration, generationKey) == lumora_generationForKey(record, generationKey);
    };
    const bool deleted = lumora_state(record) == 1;
    const bool deletionGenerationMatches = syncData.generationForKey("Deleted") == lumora_generationForKey(record, "Deleted");
    // A deletion generation that names no device, seen while this device's own identifier is
    // not known either, is nobody's: it is not announced as this device's.
    const std::string deletingDevice = lumora_generationForKey(record, "Deleted").deviceIdentifier();
    const bool deletedByThisDevice = !deletingDevice.empty() && deletingDevice == cachedDeviceIdentifier_;
    const std::string& type = record.recordType();
    // Deleted ones included: a tab group deleted here is kept until its deletion is sent.
    auto tabGroup = collection.bookmarkWithServerID(*root, false);

    if (type == "TabGroup") {
        if (modified & QNBookmarkSyncModifiedAttributeTitle) {
            if (sameGeneration("Title")) _postCollaborationRenameEventWithBookmark(tabGroup, collection, group);
        } else if (modified & QNBookmarkSyncModifiedAttributeBackgroundImage) {
            // A new background image is a change of the tab group's content.
            if (sameGeneration("BackgroundImage")) _postCollaborationChangeEventWithBookmark(tabGroup, collection, group);
        } else if (deleted && deletionGenerationMatches) {
            _postCollaborationDeleteEventWithBookmark(tabGroup, collection, group);
        }
        return;
    }
    // The scoped bookmark folders and leaves of a tab group (the collection's only items of
    // their kinds) save exactly these two record types.
    if (type == "TabGroupScopedBookmarkList" || type == "TabGroupScopedBookmarkLeaf") {
        return _postCollaborationChangeEventWithBookmark(tabGroup, collection, group);
    }
    if (type != "TabGroupTab") return;
    const bool addressModified = modified & QNBookmarkSyncModifiedAttributeURL;
    const std::string itemServerID = collection.serverIDForBookmark(bookmark).value_or("");
    if (savedTabCarriesThisDevicesChange(addressModified, addressModified && sameGeneration("URL"), deleted, record.recordID().recordName == itemServerID,
                                         deletionGenerationMatches, deletedByThisDevice)) {
        _postCollaborationChangeEventWithBookmark(tabGroup, collection, group);
    }
}

void CloudTabGroupSyncCoordinator::_postCollaborationChangeEventWithBookmark(const QNBookmarkItemRef& tabGroup, FoliosetCollection& collection,
                                                                             const QSOperationGroup& group) {
    _postHighlightWithBookmark(tabGroup, collection, group, [center = highlightCenter_](const CloudTabGroupHighlightCenter::Highlight& highlight) {
        center->postNoticeForEvent(highlight, Kind::Change, CloudTabGroupHighlightCenter::kChangeEventType);
    });
}

void CloudTabGroupSyncCoordinator::_postCollaborationRenameEventWithBookmark(const QNBookmarkItemRef& tabGroup, FoliosetCollection& collection,
                                                                             const QSOperationGroup& group) {
    _postHighlightWithBookmark(tabGroup, collection, group, [center = highlightCenter_](const CloudTabGroupHighlightCenter::Highlight& highlight) {
        center->postNoticeForEvent(highlight, Kind::Persistence, CloudTabGroupHighlightCenter::kRenameEventType);
    });
}

void CloudTabGroupSyncCoordinator::_postCollaborationDeleteEventWithBookmark(const QNBookmarkItemRef& tabGroup, FoliosetCollection& collection,
                                                                             const QSOperationGroup& group) {
    _postHighlightWithBookmark(tabGroup, collection, group, [center = highlightCenter_](const CloudTabGroupHighlightCenter::Highlight& highlight) {
        center->postNoticeForEvent(highlight, Kind::Persistence, CloudTabGroupHighlightCenter::kDeleteEventType);
    });
}

void CloudTabGroupSyncCoordinator::_postHighlightWithBookmark(const QNBookmarkItemRef& tabGroup, FoliosetCollection& collection, const QSOperationGroup& group,
                                                              std::function<void(const CloudTabGroupHighlightCenter::Highlight&)> completion) {
    const std::optional<QSRecord> tabGroupShare = syncDataOf(tabGroup, collection).shareRecord();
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
