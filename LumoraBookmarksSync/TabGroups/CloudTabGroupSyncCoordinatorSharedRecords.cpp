// The records of a shared tab group's zone besides its items: the zone-wide share (who takes
// part, the zone's minimum API version), the "SyncRequirements" record and the participants'
// presence records; and the delegate's notices of joins, leaves and presence changes.
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkRecordExtras.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupLogs.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupParticipantRecords.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupSharing.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupSyncCoordinator.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupZoneSupport.h"
#include "Outside/Nimbra/QSShare.h"

using outside::log::Pub;

namespace {

// A share announces a participant who left or joined only this long after it changed.
constexpr double kShareParticipantChangeNoticeAge = 120;

// A missing share gives the empty set, so the first share stored for a tab group makes the
// accepted participants in it count as newly joined. A participant in any other acceptance state
// is left out. The result is a std::set because _handleUpdatedShareRecord runs std::set_difference
// over two of them, which needs sorted ranges.
std::set<std::string> acceptedParticipants(const std::optional<QSRecord>& share) {
    std::set<std::string> out;
    if (!share) return out;
    for (const auto& participant : share->participants()) {
        if (participant.acceptanceStatus == QSShareParticipantAcceptanceStatus::Accepted) out.insert(CloudTabGroupShareParticipantIdentifier(participant));
    }
    return out;
}

// The participant's identifier is whatever follows the fixed prefix: the prefix plus "abc" gives
// "abc". A name without the prefix, or the bare prefix with nothing after it, gives nullopt, so
// the presence handlers do not store or remove presence under an empty identifier.
std::optional<std::string> participantOfPresenceRecordName(const std::string& name) {
    const std::string_view prefix = CloudTabGroupSharedPresenceRecordNamePrefix;
    if (!name.starts_with(prefix) || name.size() == prefix.size()) return std::nullopt;
    return name.substr(prefix.size());
}

}  // namespace

// MARK: Shares

void CloudTabGroupSyncCoordinator::_handleUpdatedShareRecord(const QSRecord& share, FoliosetCollection& collection, const QSOperationGroup& group) {
    // The work has three stages: the version check, which can end everything; one transaction that
    // stores the share and compares the old participants with the new; and the notices to the
    // delegate. The notices come last, outside the transaction, so a delegate that reads the
    // collection in response finds the new share and presence already there.
    auto& log = _log();
    const QSRecordZoneID& zone = share.recordID().zoneID;
    // The root record name is also the server ID of the tab group that the zone belongs to, and
    // the lookups below depend on that. A share of a zone with no root name is ignored.
    auto root = bookmarkStore_->rootRecordNameForSecondaryRecordZoneID(zone);
    if (!root) return;
    log.notice("Updating share record for zone: {} with {}", {Pub(zone.description()), Pub(group.name)});
    auto tabGroup = collection.bookmarkWithServerID(*root, true);
    if (!tabGroup) {
        log.notice("Tab group with record name {} of share of zone {} is not known locally yet with {}", {Pub(*root), Pub(zone.description()), Pub(group.name)});
        // Its version still counts: a zone held back as too new has no tab group here, and this
        // share, fetched again on its own, is what makes it supported (and fetched) again. In a
        // supported zone it waits for its tab group, which may come later in this fetch.
        if (_handleMinimumAPIVersionChangeForQSShareRecord(share, collection, group)) _addAuxiliaryRecord(share, QSRecordID(*root, zone), collection, group);
        return;
    }
    // After a false answer tabGroup must not be used any more: the check may just have deleted the
    // zone's contents locally, the tab group among them.
    if (!_handleMinimumAPIVersionChangeForQSShareRecord(share, collection, group)) return;

    std::string uuid;
    std::set<std::string> joined, left;
    std::set<std::string> tabs;
    collection.performDatabaseUpdatesWithTransaction(
        [&] {
            // The share, the flag and the presence of those who left change in the same
            // transaction, so they are stored together. The sets declared above are filled in here
            // and read again by the notices.
            return collection.updateSyncDataForBookmark(tabGroup, [&](QNBookmarkSyncData syncData) -> std::optional<QNBookmarkSyncData> {
                uuid = collection.accessor().copyUUIDWithItem(tabGroup).value_or("");
                // The old participants have to be read before setShareRecord replaces the share
                // they come from. With {A, B} accepted before and {B, C} now, joined becomes {C}
                // and left becomes {A}; if this user is C, joined ends up empty.
                auto before = acceptedParticipants(syncData.shareRecord());
                auto after = acceptedParticipants(share);
                // This user is told of others joining and leaving, never of themselves.
                if (const auto& me = share.currentUserParticipant()) {
                    before.erase(CloudTabGroupShareParticipantIdentifier(*me));
                    after.erase(CloudTabGroupShareParticipantIdentifier(*me));
                }
                std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::inserter(joined, joined.end()));
                std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::inserter(left, left.end()));
                syncData.setShareRecord(share);
                collection.setContainsQSShareRecord(true);
                for (const auto& participant : left) {
                    std::string inGroup;
                    // A participant has one current presence, and it may be in another tab group
                    // that they still belong to. It is removed only when it lies in the tab group
                    // they left.
                    if (auto tab = collection.currentTabServerIDPresenceForParticipant(participant, &inGroup); tab && inGroup == *root) {
                        collection.removePresenceForParticipant(participant, *root);
                        tabs.insert(*tab);
                    }
                }
                // A presence record can be handled before the share that shows its participant as
                // accepted. Nothing stored changes for such a participant, but the tab they are in
                // is noted so that the delegate hears of it again now that they count.
                for (const auto& participant : joined) {
                    std::string inGroup;
                    if (auto tab = collection.currentTabServerIDPresenceForParticipant(participant, &inGroup); tab && inGroup == *root) tabs.insert(*tab);
                }
                return syncData;
            });
        },
        false);
    // The minimum version the tab group's items now need is not stored on them here: what an
    // item stores is what its last saved record carries, and its next change writes the new one
    // because the two differ. Storing it now would make that change skip the version, and the
    // server would keep the old one.
    auto delegate = this->delegate();
    if (!delegate) return;
    const auto modified = share.modificationDate();
    // The age is measured from the share's own modification date, and a share without one counts
    // as old. If C joined in a share changed 90 seconds ago, the join is announced; if it was
    // changed 300 seconds ago, that notice is left out, while the share update and the active
    // participants are still told below.
    const bool recent = modified && outside::dispatch::wallNow().secondsSince(*modified) <= kShareParticipantChangeNoticeAge;
    if (recent && !joined.empty()) delegate->cloudTabGroupSyncCoordinatorParticipantsDidJoinSharedTabGroupWithUUID(*this, joined, uuid);
    if (recent && !left.empty()) delegate->cloudTabGroupSyncCoordinatorParticipantsDidLeaveSharedTabGroupWithUUID(*this, left, uuid);
    delegate->cloudTabGroupSyncCoordinatorDidUpdateShareForTabGroupWithUUID(*this, uuid);
    if (!joined.empty() || !left.empty()) delegate->cloudTabGroupSyncCoordinatorActiveParticipantsDidUpdateInTabGroupWithUUID(*this, uuid);
    // The tabs were collected as server IDs, while the delegate is told UUIDs, so each is looked
    // up here. A tab that is not stored locally is passed over.
    for (const auto& tab : tabs) {
        if (auto item = collection.bookmarkWithServerID(tab, true)) {
            delegate->cloudTabGroupSyncCoordinatorActiveParticipantsDidUpdateInTabWithUUID(*this, collection.accessor().copyUUIDWithItem(item).value_or(""));
        }
    }
}

// Answers whether the caller may go on with the share: false for a zone that is not a tab group's
// own and for a version above the one this code supports. A version equal to
// kCurrentSyncAPIVersion is still supported. On the way it keeps the zone's metadata in step,
// deleting the zone locally or marking it for a new fetch when its support changes.
bool CloudTabGroupSyncCoordinator::_handleMinimumAPIVersionChangeForQSShareRecord(const QSRecord& share, FoliosetCollection& collection,
                                                                                 const QSOperationGroup& group) {
    const QSRecordZoneID& zone = share.recordID().zoneID;
    if (!lumora_isTabGroupSecondaryRecordZoneID(zone)) return false;
    auto& log = _log();
    const std::int64_t version = lumora_minimumAPIVersion(share);
    auto known = _metadataForRecordZoneID(zone, collection, group);
    if (version > kCurrentSyncAPIVersion) {
        log.notice("Record MinimumAPIVersion {} is higher than the current API version {} for record ID {} with {}",
                   {Pub(version), Pub(kCurrentSyncAPIVersion), Pub(share.recordID().description()), Pub(group.name)});
        // Metadata that exists is reused, since it also holds what the SyncRequirements record
        // asked for. The two sources are kept apart by their kind, so that either can be reset
        // without touching the other.
        auto metadata = known ? known : std::make_shared<CloudTabGroupRecordZoneMetadata>(zone);
        recordZoneNamesToMetadatas_[zone.zoneName] = metadata;
        if (metadata->setUnsupportMinimumAPIVersion(version, CloudTabGroupRecordKindShare, collection)) {
            log.notice("Will delete zone with ID {} locally because MinimumAPIVersion for the zone changed to {} from QSShare with ID {}, {}",
                       {Pub(zone.description()), Pub(version), Pub(share.recordID().description()), Pub(group.name)});
            _deleteUnsupportedRecordZoneLocally(zone, version, CloudTabGroupRecordKindShare, collection);
        }
        return false;
    }
    // A supported version withdraws only what an earlier share had asked for. When that changes
    // the zone, its contents have to be fetched again from the beginning, because they were
    // deleted locally when it became too new.
    if (known && known->resetMinimumAPIVersionOfKinds(CloudTabGroupRecordKindShare, collection)) {
        log.notice("Will refresh zone with ID {} because MinimumAPIVersion for the zone changed to {} from QSShare with ID {}, {}",
                   {Pub(zone.description()), Pub(version), Pub(share.recordID().description()), Pub(group.name)});
        _markRecordZoneIDAsNeedingFullRefresh({zone, bookmarksRecordZoneID()}, collection);
    }
    return true;
}

// The share's version demand is withdrawn first, and this happens even when the tab group is not
// stored here: a zone held back as too new has no local tab group, yet it can become supported
// through this deletion. After that the stored share is cleared, if there is a tab group to clear
// it from.
void CloudTabGroupSyncCoordinator::_handleDeletedShareRecordWithID(const QSRecordID& recordID, FoliosetCollection& collection, const QSOperationGroup& group) {
    auto& log = _log();
    const QSRecordZoneID& zone = recordID.zoneID;
    auto root = bookmarkStore_->rootRecordNameForSecondaryRecordZoneID(zone);
    if (!root) return;
    log.notice("Deleting share record for tab group: {} with {}", {Pub(*root), Pub(group.name)});
    if (auto metadata = _metadataForRecordZoneID(zone, collection, group);
        metadata && metadata->resetMinimumAPIVersionOfKinds(CloudTabGroupRecordKindShare, collection)) {
        log.notice("Zone has become supported again after deleting QSShare record with ID {}, {}", {Pub(recordID.description()), Pub(group.name)});
        _markRecordZoneIDAsNeedingFullRefresh({zone}, collection);
    }
    std::string uuid;
    if (auto tabGroup = collection.bookmarkWithServerID(*root, true)) {
        collection.updateSyncDataForBookmark(tabGroup, [&](QNBookmarkSyncData syncData) -> std::optional<QNBookmarkSyncData> {
            uuid = collection.accessor().copyUUIDWithItem(tabGroup).value_or("");
            syncData.setShareRecord(std::nullopt);
            return syncData;
        });
    }
    // As for an updated share, the items keep the minimum version of their last saved records
    // until their next change writes the one they need now.
    if (uuid.empty()) return;
    // Storing a share can simply set the flag to true, but removing one cannot set it to false,
    // because another tab group may still have its own share. The collection has to work the flag
    // out again.
    _updateDatabaseContainsQSShareRecordIfNeededInCollection(collection);
    if (auto delegate = this->delegate()) delegate->cloudTabGroupSyncCoordinatorDidUpdateShareForTabGroupWithUUID(*this, uuid);
}

void CloudTabGroupSyncCoordinator::_updateDatabaseContainsQSShareRecordIfNeededInCollection(FoliosetCollection& collection) {
    collection.performDatabaseUpdatesWithTransaction([&] { return collection.updateContainsQSShareRecord(); }, false);
}

// MARK: Sync requirements

void CloudTabGroupSyncCoordinator::_handleUpdatedSyncRequirementRecord(const QSRecord& record, FoliosetCollection& collection, const QSOperationGroup& group) {
    const QSRecordZoneID& zone = record.recordID().zoneID;
    if (!lumora_isTabGroupSecondaryRecordZoneID(zone)) return;
    auto& log = _log();
    // This version comes from the record's MinimumSyncAPIVersion and is tracked under its own
    // kind, beside the version the share asks for.
    const std::int64_t version = lumora_minimumSyncAPIVersion(record);
    log.notice("Handling updated {} record with ID {} MinimumSyncAPIVersion: {}, {}",
               {Pub(record.recordType()), Pub(record.recordID().description()), Pub(version), Pub(group.name)});
    auto metadata = _metadataForRecordZoneID(zone, collection, group);
    if (!metadata) {
        // A zone without metadata has not been marked as too new, so a supported version changes
        // nothing and no metadata is made for it. Only a version above the current one needs an
        // entry.
        if (version <= kCurrentSyncAPIVersion) return;
        metadata = std::make_shared<CloudTabGroupRecordZoneMetadata>(zone);
        recordZoneNamesToMetadatas_[zone.zoneName] = metadata;
    }
    // A false answer means there is nothing to act on. After a true one the zone's state as a
    // whole decides what happens, not this record's version alone, because the share may have a
    // demand of its own.
    if (!metadata->setUnsupportMinimumAPIVersion(version, CloudTabGroupRecordKindSyncRequirements, collection)) return;
    if (metadata->isMinimumAPIVersionUnsupported()) {
        log.notice("SyncRequirements record {} changed the zone version to {} which is now unsupported with {}",
                   {Pub(record.recordID().description()), Pub(version), Pub(group.name)});
        _deleteUnsupportedRecordZoneLocally(zone, version, CloudTabGroupRecordKindSyncRequirements, collection);
    } else {
        log.notice("SyncRequirements record {} changed the zone version to {} which is now supported with {}",
                   {Pub(record.recordID().description()), Pub(version), Pub(group.name)});
        _markRecordZoneIDAsNeedingFullRefresh({zone, bookmarksRecordZoneID()}, collection);
    }
}

// The counterpart of the update: it withdraws this record's demand, and goes on only if the
// metadata reports that this made a difference. The zone's entry then leaves the map, and the zone
// is marked so that its contents, deleted while it was too new, are fetched again.
void CloudTabGroupSyncCoordinator::_handleDeletedSyncRequirementRecordWithID(const QSRecordID& recordID, FoliosetCollection& collection,
                                                                             const QSOperationGroup& group) {
    const QSRecordZoneID& zone = recordID.zoneID;
    if (!lumora_isTabGroupSecondaryRecordZoneID(zone)) return;
    auto& log = _log();
    log.notice("Handling deleted {} record with ID {}, {}", {Pub("SyncRequirements"), Pub(recordID.description()), Pub(group.name)});
    auto metadata = _metadataForRecordZoneID(zone, collection, group);
    if (!metadata || !metadata->resetMinimumAPIVersionOfKinds(CloudTabGroupRecordKindSyncRequirements, collection)) return;
    log.notice("Record zone with ID {} has become supported now that the sync requirement was deleted with {}", {Pub(zone.description()), Pub(group.name)});
    recordZoneNamesToMetadatas_.erase(zone.zoneName);
    _markRecordZoneIDAsNeedingFullRefresh({zone}, collection);
}

// Removes the zone's local contents and leaves behind a mark that the zone is too new. The order
// matters: with the metadata written first, the deletion would drop it, and a later record with a
// supported version would find nothing to reset and so would not bring the zone back. The mark is
// written to the collection as well as kept in the map.
void CloudTabGroupSyncCoordinator::_deleteUnsupportedRecordZoneLocally(const QSRecordZoneID& zone, std::int64_t version, std::uint64_t kind,
                                                                       FoliosetCollection& collection) {
    _handleDeletedRecordZoneIDs({zone}, collection, false);
    // The deletion drops the zone's metadata; it stays known as too new.
    auto metadata = std::make_shared<CloudTabGroupRecordZoneMetadata>(zone);
    metadata->setUnsupportMinimumAPIVersion(version, kind);
    metadata->writeToCollectionIfNeeded(collection);
    recordZoneNamesToMetadatas_[zone.zoneName] = metadata;
}

void CloudTabGroupSyncCoordinator::_markRecordZoneIDAsNeedingFullRefresh(const std::vector<QSRecordZoneID>& zones, FoliosetCollection& collection) {
    // Fetched from its beginning by the housekeeping of this sync (or of the next one, when this
    // one fails first); a mark of its own, so the token the running fetch of the zone stores
    // when it ends does not undo it.
    const bool marked = collection.performDatabaseUpdatesWithTransaction(
        [&] {
            // The zones are marked together or not at all: the first failure makes the block
            // answer false, which undoes the transaction. Callers are not told; the failure is
            // only logged.
            for (const auto& zone : zones) {
                if (!collection.markRecordZoneIDNeedsFullRefresh(zone)) return false;
            }
            return true;
        },
        false);
    if (!marked) _log().error("Failed to mark {} record zones as needing a full refresh", {Pub(zones.size())});
}

// MARK: Presence

void CloudTabGroupSyncCoordinator::_handleUpdatedTabPresenceRecord(const QSRecord& record, FoliosetCollection& collection, const QSOperationGroup& group) {
    // Both the participant and the tab group come from the record's ID, the first from its name
    // and the second from its zone. The record's contents supply only the tab and the expiry.
    auto participant = participantOfPresenceRecordName(record.recordID().recordName);
    auto root = bookmarkStore_->rootRecordNameForSecondaryRecordZoneID(record.recordID().zoneID);
    if (!participant || !root) return;
    const QSRecordValue* tabValue = record.objectForKey("TabGroupTab");
    const QSReference* tabReference = tabValue ? tabValue->asReference() : nullptr;
    const bool expired = CloudTabGroupRecordIsExpired(record);
    _log().notice("Did receive presence record with ID {} for participant: {}, tabRecordName: {}, isExpired: {} with {}",
                  {Pub(record.recordID().description()), Pub(*participant), Pub(tabReference ? tabReference->recordID.recordName : "(null)"), Pub(expired ? 1 : 0),
                   Pub(group.name)});
    // An expired record, or one that points to no tab, means the participant is not present, so it
    // takes the same path as a deleted record.
    if (expired || !tabReference) return _deletePresenceForParticipantID(*participant, *root, collection);
    std::string previousGroup;
    // The previous place has to be read before setPresenceInTabWithServerID replaces it; otherwise
    // the tab and group that the participant came from would not be told that they left.
    auto previousTab = collection.currentTabServerIDPresenceForParticipant(*participant, &previousGroup);
    collection.setPresenceInTabWithServerID(tabReference->recordID.recordName, *root, *participant, CloudTabGroupRecordExpirationDate(record));
    // Sets keep the notices from doubling. A move from tab T1 in group G1 to T2 in G2 gives the
    // groups {G1, G2} and the tabs {T1, T2}; a move inside G1 gives the one group {G1}.
    std::set<std::string> groups{*root}, tabs{tabReference->recordID.recordName};
    if (previousTab && !previousTab->empty()) tabs.insert(*previousTab);
    if (!previousGroup.empty()) groups.insert(previousGroup);
    // The names have to be pending before the dispatch calls, which pass over any name that is
    // not. Those whose item is not stored yet stay pending for a later dispatch.
    tabGroupRecordNamesWithPendingPresenceUpdate_.insert(groups.begin(), groups.end());
    tabRecordNamesWithPendingPresenceUpdate_.insert(tabs.begin(), tabs.end());
    _dispatchPresenceUpdatesIfNeededForTabGroupsWithRecordNames(groups, collection);
    _dispatchPresenceUpdatesIfNeededForTabsWithRecordNames(tabs, collection);
}

void CloudTabGroupSyncCoordinator::_handleDeletedTabPresenceRecord(const QSRecordID& recordID, FoliosetCollection& collection, const QSOperationGroup& group) {
    auto participant = participantOfPresenceRecordName(recordID.recordName);
    if (!participant) return;
    _log().notice("Did receive presence record deletion with ID {} with {}", {Pub(recordID.description()), Pub(group.name)});
    if (auto root = bookmarkStore_->rootRecordNameForSecondaryRecordZoneID(recordID.zoneID)) _deletePresenceForParticipantID(*participant, *root, collection);
}

// Removes the presence only if it is still in the tab group the request is about. If a participant
// went from G1 to G2 and the deletion of the G1 record arrives after the G2 record, the stored
// group is G2 and nothing is removed.
void CloudTabGroupSyncCoordinator::_deletePresenceForParticipantID(const std::string& participantID, const std::string& tabGroupRecordName,
                                                                   FoliosetCollection& collection) {
    std::string inGroup;
    auto tab = collection.currentTabServerIDPresenceForParticipant(participantID, &inGroup);
    if (!tab || inGroup != tabGroupRecordName) return;
    collection.removePresenceForParticipant(participantID, tabGroupRecordName);
    tabGroupRecordNamesWithPendingPresenceUpdate_.insert(tabGroupRecordName);
    tabRecordNamesWithPendingPresenceUpdate_.insert(*tab);
    _dispatchPresenceUpdatesIfNeededForTabGroupsWithRecordNames({tabGroupRecordName}, collection);
    _dispatchPresenceUpdatesIfNeededForTabsWithRecordNames({*tab}, collection);
}

// The names are only candidates: the pending set decides which of them are told. Without a
// delegate nothing is taken out of the set, so the notices are kept rather than lost.
void CloudTabGroupSyncCoordinator::_dispatchPresenceUpdatesIfNeededForTabGroupsWithRecordNames(const std::set<std::string>& names,
                                                                                               FoliosetCollection& collection) {
    auto delegate = this->delegate();
    if (!delegate) return;
    for (const auto& name : names) {
        if (!tabGroupRecordNamesWithPendingPresenceUpdate_.contains(name)) continue;
        auto item = collection.bookmarkWithServerID(name, true);
        if (!item) continue;  // told once the tab group is applied
        // The name is taken out before the delegate is called, so a dispatch that the delegate
        // sets off in turn does not tell the same change twice.
        tabGroupRecordNamesWithPendingPresenceUpdate_.erase(name);
        delegate->cloudTabGroupSyncCoordinatorActiveParticipantsDidUpdateInTabGroupWithUUID(*this, collection.accessor().copyUUIDWithItem(item).value_or(""));
    }
}

// Does for tabs what the method above does for tab groups, with a pending set of its own. A tab
// can be missing while its group is known, so the two have to wait separately.
void CloudTabGroupSyncCoordinator::_dispatchPresenceUpdatesIfNeededForTabsWithRecordNames(const std::set<std::string>& names, FoliosetCollection& collection) {
    auto delegate = this->delegate();
    if (!delegate) return;
    for (const auto& name : names) {
        if (!tabRecordNamesWithPendingPresenceUpdate_.contains(name)) continue;
        auto item = collection.bookmarkWithServerID(name, true);
        if (!item) continue;  // told once the tab is applied
        tabRecordNamesWithPendingPresenceUpdate_.erase(name);
        delegate->cloudTabGroupSyncCoordinatorActiveParticipantsDidUpdateInTabWithUUID(*this, collection.accessor().copyUUIDWithItem(item).value_or(""));
    }
}
