// The records a shared tab group keeps per participant beside its shared records, in the
// participant's own (main) zone: where the participant files the tab group ("TabGroupExtras_"
// records, and the older "TabGroupPosition_" ones without a parent), and which tabs the
// participant has read ("TabReadStatus_" records); the sync data of the main item keeps the last
// known copy of each under a fixed key. Beside them the other records a local change produces
// that need no lookup in the collection: "Setting" records, the deletion batch item and a
// record's move between zones; and the version gate of an extras record over
// the shared zone's metadata.
//
// Main queue only, as the collection.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkAttributeValueTransformer.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupBatch.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupZoneSupport.h"
#include "Outside/Folioset/BookmarkDatabase/QNBookmarkSyncData.h"
#include "Outside/Folioset/TabCollection/QNTabGroupSyncAgent.h"
#include "Outside/Velloway/SyncSupport/KRTCRDTField.h"
#include "Outside/Velloway/SyncSupport/KRTCRDTGeneration.h"
#include "Outside/Velloway/SyncSupport/KRTHashGenerator.h"

class CloudBookmarkItemConfiguration;

inline constexpr const char* CloudTabGroupParticipantExtrasRecordType = "TabGroupParticipantExtras";
inline constexpr const char* CloudTabGroupParticipantPositionRecordType = "TabGroupParticipantPosition";
inline constexpr const char* CloudTabGroupTabParticipantStatusRecordType = "TabGroupTabParticipantStatus";

// Sync-data keys of the auxiliary records; each distinct from every other sync-data key.
// (The extras record's key, tabGroupParticipantExtrasRecordAuxiliaryRecordKey, is the bookmarks
// library's.)
inline constexpr const char* CloudTabGroupParticipantPositionAuxiliaryRecordKey = "TabGroupPosition";
inline constexpr const char* CloudTabGroupReadStatusAuxiliaryRecordKey = "ReadStatus";

inline constexpr const char* CloudTabGroupParticipantExtrasRecordNamePrefix = "TabGroupExtras_";
inline constexpr const char* CloudTabGroupParticipantPositionRecordNamePrefix = "TabGroupPosition_";
inline constexpr const char* CloudTabGroupReadStatusRecordNamePrefix = "TabReadStatus_";

// The record name of the browser's default profile.
inline constexpr const char* CloudTabGroupDefaultProfileRecordName = "DefaultProfile";

// The main record's name inside an auxiliary record name of an auxiliary type; nothing when the
// name lacks the type's prefix or nothing follows it.
std::optional<std::string> CloudTabGroupMainRecordNameOfAuxiliaryRecordName(const std::string& recordType, const std::string& recordName);

// A shared tab group's own zone is named after its root record.
std::string lumora_tabGroupSecondaryRecordZoneNameWithRootRecordName(const std::string& rootRecordName);
bool lumora_isTabGroupSecondaryRecordZoneID(const QSRecordZoneID& zoneID);

// 2 for a record in a shared tab group's zone, else 4 for the default profile, 3 inside a profile,
// 1 otherwise; a record passed through (state 2) never less than 2.
std::int64_t CloudTabGroupMinimumSyncAPIVersion(const QSRecord& record, bool tabGroupIsShared, bool hasProfileAncestor);

// The record of the root list of the main zone, under which tab groups of no profile sit.
QSRecordID CloudTabGroupRootRecordID(const QSRecordZoneID& mainZoneID);

// A tab or scoped bookmark whose item moved into or out of a shared tab group cannot keep its
// record: the record of the old zone is saved marked deleted, its auxiliary records are deleted,
// and the item starts over under a new server ID in its new zone. Nothing when the stored record
// is of another type or already in `currentZoneID`; otherwise `syncData` has lost its records.
struct CloudTabGroupZoneMove {
    QSRecordID sourceRecordID;
    std::string newServerID;
    std::vector<QSRecord> updatedRecords;
    std::set<QSRecordID> deletedRecordIDs;
};
std::optional<CloudTabGroupZoneMove> CloudTabGroupMoveRecordBetweenZonesIfNeeded(QNBookmarkSyncData& syncData, const QSRecordZoneID& currentZoneID,
                                                                               const std::string& deviceIdentifier, const std::string& groupName);

// The batch item of a local deletion. An item never saved has no work; one whose zone goes with
// it deletes the zone (its owner) or the zone-wide share (a participant); otherwise its record is
// saved marked deleted. Auxiliary records are deleted in every case.
// `groupName` names the operation group in the log lines.
std::shared_ptr<CloudTabGroupBatchItem> CloudTabGroupBatchItemForDeleteChange(const QNChangeRecord& change, const QNBookmarkSyncData& syncData,
                                                                              const std::string& groupName,
                                                                              std::set<QSRecordID> deletedSettingRecordIDs = {});

// The read status record of a shared tab for a change (type 0 or with the read-state bit set in
// `modifiedAttributes`), carrying `lastReadGeneration`; made and kept in `syncData` when it has
// none. Nothing for tabs that are not shared or have no server ID.
std::optional<QSRecord> CloudTabGroupReadStatusRecordForTab(QNBookmarkSyncData& syncData, const std::string& serverID,
                                                            const KRTCRDTGeneration& lastReadGeneration, std::int64_t changeType,
                                                            std::uint64_t modifiedAttributes, const QSRecordZoneID& mainZoneID);
inline constexpr std::uint64_t CloudTabGroupModifiedAttributeReadState = QNBookmarkSyncModifiedAttributeReadState;

// A fetched read status record against the tab's read generation: the newer local one goes back
// to the server in `recordToSave`; else the tab takes `lastReadGeneration`. The caller keeps the
// fetched record in the tab's sync data.
struct CloudTabGroupReadStatusMerge {
    std::optional<KRTCRDTGeneration> lastReadGeneration;
    std::optional<QSRecord> recordToSave;
};
CloudTabGroupReadStatusMerge CloudTabGroupMergeReadStatusRecord(const QSRecord& record, const KRTCRDTGeneration& localLastReadGeneration);

// What the records of one participant are built from: the shared tab group's server ID, the
// change, and its syncing attributes ("Position" as a position dictionary, "ParentFolder" and
// "LastSelectedTab" as record names), all of them or only the modified ones.
struct CloudTabGroupParticipantBuild {
    std::string serverID;
    std::int64_t changeType = 0;
    std::uint64_t modifiedAttributes = 0;
    outside::Value::Dictionary attributes;
    bool allAttributes = true;
};
inline constexpr std::uint64_t CloudTabGroupModifiedAttributePosition = 0x4;
inline constexpr std::uint64_t CloudTabGroupModifiedAttributeParentFolder = 0x40;
inline constexpr std::uint64_t CloudTabGroupModifiedAttributeLastSelectedTab = 0x200;
// Where this participant keeps a shared tab group and which tab it selected last, built when the
// change touches either; made and kept in `syncData` when it has none. A last selected tab
// whose generation is not valid yet is left out. Nothing for a tab group that is not shared.
// The generation a record of the configuration's type carries under `generationKey`: the newest
// of the fields of the item's sync data that share it (the sync data keeps one per field).
KRTCRDTGeneration CloudTabGroupGenerationForKey(const QNBookmarkSyncData& syncData, const CloudBookmarkItemConfiguration& configuration,
                                                const std::string& generationKey);
std::optional<QSRecord> CloudTabGroupParticipantExtrasRecordForTabGroup(QNBookmarkSyncData& syncData, const CloudTabGroupParticipantBuild& build,
                                                                        const QSRecordZoneID& mainZoneID);
// The older form without a parent, for a tab group another account shares with this one.
std::optional<QSRecord> CloudTabGroupParticipantPositionRecordForTabGroup(QNBookmarkSyncData& syncData, const CloudTabGroupParticipantBuild& build,
                                                                          const QSRecordZoneID& mainZoneID);

// Forgets a deleted auxiliary record of the main zone in its main item's sync data. Answers false
// when the record is not one of the main zone's auxiliary records or its item's sync data could
// not be written; an item that is gone has nothing to forget.
bool CloudTabGroupForgetDeletedAuxiliaryRecord(const QSRecordID& recordID, const std::string& recordType, const QSRecordZoneID& mainZoneID,
                                               FoliosetCollection& collection);

// What the "MinimumAPIVersion" of a participant extras record means for its shared zone: a version
// beyond this client's records it for the zone and, once that makes the zone unsupported, its
// local data goes; a supported version that makes the zone supported again refreshes the zone
// and the main zone.
struct CloudTabGroupParticipantExtrasVersionGate {
    bool mayApply = false;
    std::optional<QSRecordZoneID> zoneToDeleteLocally;
    std::vector<QSRecordZoneID> zonesToRefresh;
};
CloudTabGroupParticipantExtrasVersionGate CloudTabGroupCheckParticipantExtrasMinimumAPIVersion(const QSRecord& record,
                                                                                             CloudTabGroupRecordZoneMetadataByName& metadatas,
                                                                                             const QSRecordZoneID& mainZoneID,
                                                                                             FoliosetCollection& collection,
                                                                                             const std::string& operationGroupName = {});
// After a deleted extras record: the zones to refresh when the extras no longer hold the zone back.
std::vector<QSRecordZoneID> CloudTabGroupZonesToRefreshAfterDeletedParticipantExtras(const std::string& tabGroupRecordName,
                                                                                   CloudTabGroupRecordZoneMetadataByName& metadatas,
                                                                                   const QSRecordZoneID& mainZoneID,
                                                                                   FoliosetCollection& collection);

// Settings of a profile or tab group travel as "Setting" records in the main zone: the setting's
// name and value (both encrypted), a reference to the item they belong to (the setting goes with
// it) and the value's generation.
inline constexpr const char* CloudTabGroupSettingRecordType = "Setting";
using CloudTabGroupSettingField = KRTCRDTField;
// One local change of a setting: the last saved record (if any) and the attributes
// "SettingServerID", "SettingName", "Value" and "Parent" (the item's server ID).
struct CloudTabGroupSettingChange {
    std::int64_t changeType = 0;
    std::optional<QSRecord> record;
    std::int64_t identifier = 0;
    outside::Value::Dictionary attributes;
    CloudTabGroupSettingField field;
};
// The record of a setting change, built on its last saved record when there is one.
QSRecord CloudTabGroupSettingRecordForChange(const CloudTabGroupSettingChange& change);

// A field of a fetched record as the local item sees it: absent (no value, or none of the
// expected classes: the local property stays), null (the value was cleared: the local property
// is reset) or present.
enum class CloudTabGroupFieldPresence { Absent, Null, Present };
struct CloudTabGroupRecordField {
    CloudTabGroupFieldPresence presence = CloudTabGroupFieldPresence::Absent;
    outside::Value value;
};
CloudTabGroupRecordField CloudTabGroupValueForKey(const std::string& key, const std::set<CloudBookmarkObjectClass>& classes, const QSRecord& record,
                                                  const CloudBookmarkAttributeValueTransformer& transformer);

// Keeps a fetched record as the item's record in its sync data; false when the item is gone or
// the write fails.
bool CloudTabGroupSaveRecordForItem(const QSRecord& record, const QNBookmarkItemRef& item, FoliosetCollection& collection);


