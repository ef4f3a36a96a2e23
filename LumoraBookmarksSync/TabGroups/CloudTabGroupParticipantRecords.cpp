/*
 * Builds, reads and merges the records that hold one participant's own view of a shared tab group:
 * its place, last selected tab and read state, plus settings, zone moves and deletions. Such a
 * record lives in the main zone, is named by a prefix plus the main record's name, and is cached
 * in the item's sync data under a key for its type. Outgoing changes start from that cached copy
 * and put the result back; incoming ones find the item by stripping the prefix. A version check on
 * incoming extras decides whether the tab group's zone can be used at all.
 */
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupParticipantRecords.h"

#include <algorithm>
#include <map>
#include <set>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkRecordExtras.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupLogs.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupSyncCoordinator.h"
#include "Outside/Base/UUID.h"
#include "Outside/Marrowin/Support/KRTCloudBookmarkListRecordNames.h"
#include "Outside/Velloway/SyncSupport/KRTSkyledgerRecordZones.h"

namespace {

// The key finds the cached copy in an item's sync data; the prefix, put before the main record's
// name, gives the record's name on the server.
struct ParticipantRecordsAuxiliaryType {
    const char* key;
    const char* prefix;
};

// Built once: record type → sync-data key and record name prefix.
const std::map<std::string, ParticipantRecordsAuxiliaryType>& participantRecordsAuxiliaryTypes() {
    // One table serves both the key lookup and the name parsing, so a type added here is known to
    // both. Types outside it are treated as not auxiliary.
    static const std::map<std::string, ParticipantRecordsAuxiliaryType> types{
        {CloudTabGroupParticipantExtrasRecordType,
         {tabGroupParticipantExtrasRecordAuxiliaryRecordKey, CloudTabGroupParticipantExtrasRecordNamePrefix}},
        {CloudTabGroupParticipantPositionRecordType,
         {CloudTabGroupParticipantPositionAuxiliaryRecordKey, CloudTabGroupParticipantPositionRecordNamePrefix}},
        {CloudTabGroupTabParticipantStatusRecordType, {CloudTabGroupReadStatusAuxiliaryRecordKey, CloudTabGroupReadStatusRecordNamePrefix}},
    };
    return types;
}

constexpr std::uint64_t participantRecordsExtrasKind = CloudTabGroupRecordKindParticipantExtras;

// The zone's metadata as the engine knows it, else as the collection keeps it.
std::shared_ptr<CloudTabGroupRecordZoneMetadata> participantRecordsKnownMetadata(CloudTabGroupRecordZoneMetadataByName& metadatas,
                                                                                const std::string& zoneName,
                                                                                const std::optional<QSRecordZoneID>& zoneID,
                                                                                FoliosetCollection& collection) {
    // The lookup goes from the engine's map to the collection. What the collection returns is put
    // in the map under the zone name, so later callers work on the same shared object and see each
    // other's changes to it.
    if (auto known = CloudTabGroupMetadataForRecordZoneID(metadatas, zoneID, zoneName, collection)) return known;
    auto stored = zoneID ? CloudTabGroupRecordZoneMetadata::recordZoneMetadataWithRecordZoneID(*zoneID, collection)
                         : CloudTabGroupRecordZoneMetadata::recordZoneMetadataWithRecordZoneName(zoneName, collection);
    if (stored) metadatas[zoneName] = stored;
    return stored;
}

}  // namespace

std::optional<std::string> CloudTabGroupSyncCoordinator::_auxiliaryRecordKeyForRecordType(const std::string& recordType) {
    const auto& types = participantRecordsAuxiliaryTypes();
    auto found = types.find(recordType);
    if (found == types.end()) return std::nullopt;
    return std::string(found->second.key);
}

std::optional<std::string> CloudTabGroupMainRecordNameOfAuxiliaryRecordName(const std::string& recordType, const std::string& recordName) {
    const auto& types = participantRecordsAuxiliaryTypes();
    auto found = types.find(recordType);
    if (found == types.end()) return std::nullopt;
    std::string_view prefix = found->second.prefix;
    // A name that consists of the prefix alone has no main record behind it and is refused like
    // one with a foreign prefix. With a prefix P, "PA1" gives "A1", while "P" and "A1" give
    // nothing.
    if (!recordName.starts_with(prefix) || recordName.size() == prefix.size()) return std::nullopt;
    return recordName.substr(prefix.size());
}

// Returns the name without an owner, because the root record's name is all there is to go on. The
// extras functions below fall back on it when they have no reference that gives the full zone ID.
std::string lumora_tabGroupSecondaryRecordZoneNameWithRootRecordName(const std::string& rootRecordName) {
    return KRTQSRecordZoneIDTabGroupSecondaryZoneWithRootRecordName(rootRecordName).zoneName;
}

bool lumora_isTabGroupSecondaryRecordZoneID(const QSRecordZoneID& zoneID) { return KRTQSRecordZoneIDIsTabGroupSecondaryZone(zoneID); }

// The checks run from the strongest case down. A record in a shared group's secondary zone gets 2
// before profiles are looked at, and the default profile gets 4 even when it also has a profile
// ancestor.
std::int64_t CloudTabGroupMinimumSyncAPIVersion(const QSRecord& record, bool tabGroupIsShared, bool hasProfileAncestor) {
    if (tabGroupIsShared && lumora_isTabGroupSecondaryRecordZoneID(record.recordID().zoneID)) return 2;
    std::int64_t version = 1;
    if (record.recordID().recordName == CloudTabGroupDefaultProfileRecordName)
        version = 4;
    else if (hasProfileAncestor)
        version = 3;
    // State 2 raises the version to at least 2 but never lowers it: a plain record goes from 1 to
    // 2, while one under a profile stays at 3.
    return lumora_state(record) == 2 ? std::max<std::int64_t>(version, 2) : version;
}

QSRecordID CloudTabGroupRootRecordID(const QSRecordZoneID& mainZoneID) { return QSRecordID(KRTCloudBookmarkListRecordNameTopBookmark, mainZoneID); }

// Nothing is returned, and the sync data is untouched, when the item has no record, is of a type
// that does not move, or is already in the current zone. After a move the sync data has had its
// records cleared, so the caller must take the old record, the new name and the deletions from the
// result.
std::optional<CloudTabGroupZoneMove> CloudTabGroupMoveRecordBetweenZonesIfNeeded(QNBookmarkSyncData& syncData, const QSRecordZoneID& currentZoneID,
                                                                               const std::string& deviceIdentifier, const std::string& groupName) {
    static const std::set<std::string> movingRecordTypes{"TabGroupTab", "TabGroupScopedBookmarkLeaf", "TabGroupScopedBookmarkList"};
    if (!syncData.record() || !movingRecordTypes.contains(syncData.record()->recordType())) return std::nullopt;
    if (syncData.record()->recordID().zoneID == currentZoneID) return std::nullopt;

    CloudTabGroupZoneMove move;
    // The copy has to be taken before the sync data is cleared below, since the source ID and the
    // deleted record are both made from it.
    QSRecord old = *syncData.record();
    move.sourceRecordID = old.recordID();
    // The item continues under a fresh random name; the old name stays with the record marked
    // deleted in the old zone.
    move.newServerID = outside::UUID::random().uuidString();
    lumora_tabGroupsLog().notice("Record with ID {} is changing zone with new recordID: {} with {}",
                                 {outside::log::Pub(move.sourceRecordID.description()),
                                  outside::log::Pub(QSRecordID(move.newServerID, currentZoneID).description()), outside::log::Pub(groupName)});
    // The old record is saved as deleted (whatever the item's own state): with the item's own
    // state, a live item's old record stays live in the old zone and comes back as a second copy
    // of the moved tab, on this device and the user's others
    // (CloudTabGroupSharingTest.ATabMovedIntoASharedTabGroupIsNotKeptTwiceOnTheOtherDevice).
    lumora_setState(old, 1);
    // The deletion gets the generation after the item's last "Deleted" one, made for this device,
    // so it ranks as a new change and not as a repeat of the old state.
    lumora_setGeneration(old, syncData.generationForKey("Deleted").nextGenerationForDeviceIdentifier(deviceIdentifier), "Deleted");
    move.updatedRecords.push_back(std::move(old));
    // Auxiliary records are deleted outright and not marked. Their IDs must be collected before
    // the next call clears them.
    for (const auto& auxiliaryID : syncData.auxiliaryRecordIDs()) move.deletedRecordIDs.insert(auxiliaryID);
    syncData.clearAllQSRecords();
    return move;
}

// A deletion ends in one of three ways: an empty batch item when no record was ever stored, a zone
// deletion or departure from a share, or the record saved as deleted. The sync data is only read,
// so the edits below go to a copy of its record.
std::shared_ptr<CloudTabGroupBatchItem> CloudTabGroupBatchItemForDeleteChange(const QNChangeRecord& change, const QNBookmarkSyncData& syncData,
                                                                              const std::string& groupName, std::set<QSRecordID> deletedSettingRecordIDs) {
    using outside::log::Pub;
    if (!syncData.record()) return CloudTabGroupBatchItem::withUpdatedRecords(change, {});
    auto& log = lumora_tabGroupsLog();
    QSRecord record = *syncData.record();
    const QSRecordID& recordID = record.recordID();
    log.notice("Handling deletion of record of type {} with ID: {} with {}", {Pub(record.recordType()), Pub(recordID.description()), Pub(groupName)});

    std::set<QSRecordID> deletedRecordIDs;
    for (const auto& auxiliaryID : syncData.auxiliaryRecordIDs()) deletedRecordIDs.insert(auxiliaryID);
    if (!deletedRecordIDs.empty()) {
        std::string ids;
        for (const auto& id : deletedRecordIDs) ids += (ids.empty() ? "" : ", ") + id.description();
        log.notice("Deleting {} auxiliary records with IDs: {} with {}", {Pub(static_cast<std::int64_t>(deletedRecordIDs.size())), Pub(ids), Pub(groupName)});
    }

    // When the whole zone goes, marking single records would be wasted work. Only the "TabGroup"
    // record adds the zone or the share to the batch; any other record in that zone adds just its
    // auxiliary records, which may live in a different zone.
    if (syncData.isDeletingRecordZone()) {
        std::set<QSRecordZoneID> deletedZoneIDs;
        const QSRecordZoneID& zoneID = recordID.zoneID;
        if (record.recordType() != "TabGroup") {
            log.notice("Record with ID {} is in a zone that will be removed with {}", {Pub(recordID.description()), Pub(groupName)});
        } else if (lumora_isInPrivateDatabase(zoneID)) {
            log.notice("Deleting shared private zone with ID {} with {}", {Pub(zoneID.description()), Pub(groupName)});
            deletedZoneIDs.insert(zoneID);
        } else {
            // A zone outside the private database belongs to another user, so this side gives up
            // its membership by deleting the share record and leaves the zone itself out of the
            // batch.
            log.notice("Leaving share by deleting QSShare in shared zone with ID {} with {}", {Pub(zoneID.description()), Pub(groupName)});
            deletedRecordIDs.insert(QSRecordID(CloudTabGroupZoneWideShareRecordName, zoneID));
        }
        return CloudTabGroupBatchItem::withDeletedRecordZoneIDs(change, std::move(deletedZoneIDs), std::move(deletedRecordIDs));
    }

    // A deletion travels as the record marked deleted, so that other devices learn which
    // generation deleted it.
    log.notice("Marking record as Deleted with ID: {} with {}", {Pub(recordID.description()), Pub(groupName)});
    // State and generation are copied from the item as they stand. A zone move, in contrast,
    // forces the deleted state and makes a new generation, because there the item itself lives on.
    lumora_setState(record, syncData.state());
    lumora_setGeneration(record, syncData.generationForKey("Deleted"), "Deleted");
    // A deleted profile's settings records are deleted outright.
    deletedRecordIDs.merge(deletedSettingRecordIDs);
    return CloudTabGroupBatchItem::withUpdatedRecords(change, {std::move(record)}, std::move(deletedRecordIDs));
}

// Applies to tabs whose record lies outside the main zone; a tab in the main zone gets no separate
// status record. The result is both returned for saving and placed in the sync data, so the caller
// has to store that sync data for the next change to find the copy.
std::optional<QSRecord> CloudTabGroupReadStatusRecordForTab(QNBookmarkSyncData& syncData, const std::string& serverID,
                                                            const KRTCRDTGeneration& lastReadGeneration, std::int64_t changeType,
                                                            std::uint64_t modifiedAttributes, const QSRecordZoneID& mainZoneID) {
    const auto& stored = syncData.record();
    if (!stored || stored->recordType() != "TabGroupTab" || stored->recordID().zoneID == mainZoneID) return std::nullopt;
    // Change type 0 is an addition and goes through whatever the attribute bits say. Other changes
    // need the read state bit, so renaming a tab, for instance, does not write a status record.
    if (changeType != 0 && !(modifiedAttributes & CloudTabGroupModifiedAttributeReadState)) return std::nullopt;
    std::optional<QSRecord> status;
    // The kept copy is preferred because it carries whatever the server record already holds. A
    // server ID is needed only to name a new record.
    if (const QSRecord* kept = syncData.auxiliaryRecordForKey(CloudTabGroupReadStatusAuxiliaryRecordKey)) {
        status = *kept;
    } else {
        if (serverID.empty()) return std::nullopt;
        status = QSRecord(CloudTabGroupTabParticipantStatusRecordType, QSRecordID(CloudTabGroupReadStatusRecordNamePrefix + serverID, mainZoneID));
        // The reference ties the status to its tab across zones, with no delete action attached to
        // it.
        status->setObject("TabGroupTab", QSRecordValue(QSReference{stored->recordID(), QSReferenceAction::None}));
    }
    lumora_setGeneration(*status, lastReadGeneration, "ReadStatus");
    syncData.setAuxiliaryRecord(status, CloudTabGroupReadStatusAuxiliaryRecordKey);
    return status;
}

// Exactly one field of the result is filled: a record to send back when this device's generation
// is newer, or the generation to take over locally.
CloudTabGroupReadStatusMerge CloudTabGroupMergeReadStatusRecord(const QSRecord& record, const KRTCRDTGeneration& localLastReadGeneration) {
    CloudTabGroupReadStatusMerge merge;
    KRTCRDTGeneration remote = lumora_generationForKey(record, "ReadStatus");
    // Only a strictly newer local generation wins. On a tie the remote one is taken, which changes
    // nothing and avoids an upload; otherwise two devices in agreement would keep saving the same
    // record.
    if (localLastReadGeneration.compare(remote) == KRTComparisonResult::Descending) {
        merge.recordToSave = record;
        lumora_setGeneration(*merge.recordToSave, localLastReadGeneration, "ReadStatus");
    } else {
        merge.lastReadGeneration = remote;
    }
    return merge;
}

// False means the record is not an auxiliary one of the main zone, so the caller may treat it as
// something else. True is also returned when no item matches, since there is then no copy to
// forget. Otherwise the result is that of the collection's update.
bool CloudTabGroupForgetDeletedAuxiliaryRecord(const QSRecordID& recordID, const std::string& recordType, const QSRecordZoneID& mainZoneID,
                                               FoliosetCollection& collection) {
    auto key = CloudTabGroupSyncCoordinator::_auxiliaryRecordKeyForRecordType(recordType);
    auto mainRecordName = CloudTabGroupMainRecordNameOfAuxiliaryRecordName(recordType, recordID.recordName);
    // All three must hold: a known type, a name with its prefix and something after it, and the
    // main zone. An equal name in another zone is a different record.
    if (!key || !mainRecordName || recordID.zoneID != mainZoneID) return false;
    lumora_tabGroupsLog().notice("Handling deleted {} record for record name {}", {outside::log::Pub(recordType), outside::log::Pub(*mainRecordName)});
    auto item = collection.bookmarkWithServerID(*mainRecordName, true);
    if (!item) return true;
    return collection.updateSyncDataForBookmark(item, [&](QNBookmarkSyncData syncData) -> std::optional<QNBookmarkSyncData> {
        const QSRecord* kept = syncData.auxiliaryRecordForKey(*key);
        // Only the copy of this record is forgotten; a newer one under another name stays.
        if (!kept || kept->recordID() != recordID) return std::nullopt;
        syncData.setAuxiliaryRecord(std::nullopt, *key);
        return syncData;
    });
}

// Decides whether incoming extras may be applied and what must happen to the tab group's zone. A
// record of another type, or with a name that cannot be parsed, gets the untouched default result.
// The metadata map may gain an entry on either path.
CloudTabGroupParticipantExtrasVersionGate CloudTabGroupCheckParticipantExtrasMinimumAPIVersion(const QSRecord& record,
                                                                                             CloudTabGroupRecordZoneMetadataByName& metadatas,
                                                                                             const QSRecordZoneID& mainZoneID,
                                                                                             FoliosetCollection& collection,
                                                                                             const std::string& operationGroupName) {
    CloudTabGroupParticipantExtrasVersionGate gate;
    auto tabGroupRecordName = CloudTabGroupMainRecordNameOfAuxiliaryRecordName(record.recordType(), record.recordID().recordName);
    if (record.recordType() != CloudTabGroupParticipantExtrasRecordType || !tabGroupRecordName) return gate;

    std::optional<QSRecordZoneID> zoneID;
    // The reference gives the full zone ID, owner included. Without it only the zone name can be
    // derived, and the steps below must do without an ID.
    if (const QSRecordValue* value = record.objectForKey("TabGroup"); value && value->asReference()) zoneID = value->asReference()->recordID.zoneID;
    const std::string zoneName = zoneID ? zoneID->zoneName : lumora_tabGroupSecondaryRecordZoneNameWithRootRecordName(*tabGroupRecordName);
    const std::int64_t version = lumora_minimumAPIVersion(record);
    const std::int64_t currentVersion = CloudTabGroupRecordZoneMetadata::currentAPIVersion();
    auto& log = lumora_tabGroupsLog();

    // A record at exactly the current version passes; one version higher is held back and the gate
    // is returned before mayApply is set.
    if (version > currentVersion) {
        log.notice("Record MinimumAPIVersion {} is higher than the current API version {} for record ID {} with {}",
                   {outside::log::Pub(version), outside::log::Pub(currentVersion), outside::log::Pub(record.recordID().description()),
                    outside::log::Pub(operationGroupName)});
        auto metadata = participantRecordsKnownMetadata(metadatas, zoneName, zoneID, collection);
        if (!metadata) {
            // A zone not seen before gets metadata here, so that the unsupported version is
            // remembered and a later readable record has something to reset.
            metadata = zoneID ? std::make_shared<CloudTabGroupRecordZoneMetadata>(*zoneID) : CloudTabGroupRecordZoneMetadata::withRecordZoneName(zoneName);
            metadatas[zoneName] = metadata;
        }
        bool changed = metadata->setUnsupportMinimumAPIVersion(version, participantRecordsExtrasKind, collection);
        // The caller, which deletes it, logs it.
        if (changed && metadata->isMinimumAPIVersionUnsupported() && zoneID) gate.zoneToDeleteLocally = zoneID;
        return gate;
    }

    gate.mayApply = true;
    auto metadata = participantRecordsKnownMetadata(metadatas, zoneName, zoneID, collection);
    // The order of these tests matters: the reset must run before the zone is asked whether it is
    // still unsupported. It lifts only the hold of the extras kind, so a zone still held by
    // another kind is not refreshed yet.
    if (metadata && metadata->resetMinimumAPIVersionOfKinds(participantRecordsExtrasKind, collection) && !metadata->isMinimumAPIVersionUnsupported()) {
        log.notice("Will refresh zone with ID {} because MinimumAPIVersion for the zone changed to {} with {}",
                   {outside::log::Pub(metadata->recordZoneID().description()), outside::log::Pub(version), outside::log::Pub(operationGroupName)});
        // Both zones are needed: the tab group's own records are in the first, this participant's
        // extras for it in the main zone.
        gate.zonesToRefresh = {metadata->recordZoneID(), mainZoneID};
    }
    return gate;
}

// Once the extras are gone they can no longer hold the zone back, so their hold is lifted as if a
// readable version had arrived. No record is left to read a reference from, hence the zone name is
// derived from the tab group's record name. An empty result means nothing to refresh.
std::vector<QSRecordZoneID> CloudTabGroupZonesToRefreshAfterDeletedParticipantExtras(const std::string& tabGroupRecordName,
                                                                                   CloudTabGroupRecordZoneMetadataByName& metadatas,
                                                                                   const QSRecordZoneID& mainZoneID,
                                                                                   FoliosetCollection& collection) {
    const std::string zoneName = lumora_tabGroupSecondaryRecordZoneNameWithRootRecordName(tabGroupRecordName);
    auto metadata = participantRecordsKnownMetadata(metadatas, zoneName, std::nullopt, collection);
    if (!metadata || !metadata->resetMinimumAPIVersionOfKinds(participantRecordsExtrasKind, collection) || metadata->isMinimumAPIVersionUnsupported())
        return {};
    return {metadata->recordZoneID(), mainZoneID};
}

namespace {

// The transformer picks the encrypted or the plain fields, and the reader below asks it the same
// question, so both look in the same place. A value that transforms to nothing removes the field
// instead of leaving the old one behind.
void participantRecordsWrite(QSRecord& record, const std::string& key, const outside::Value& value, const CloudBookmarkTransformerRef& transformer) {
    auto& fields = transformer->attributeRequiresEncryption() ? record.encryptedValues() : record.values();
    if (auto stored = transformer->transformedValueOrNull(value)) {
        fields.insert_or_assign(key, std::move(*stored));
    } else {
        fields.erase(key);
    }
}

outside::Value participantRecordsField(const QSRecord& record, const std::string& key) {
    auto transformer = CloudTabGroupSyncCoordinator::_settingsTransformerForKey(key);
    const auto& fields = transformer->attributeRequiresEncryption() ? record.encryptedValues() : record.values();
    auto found = fields.find(key);
    // A missing field reaches the transformer as a null pointer, so the transformer, not this
    // function, decides what absence reads as.
    return transformer->reverseTransformedValueOrNull(found == fields.end() ? nullptr : &found->second);
}

outside::Value participantRecordsAttribute(const outside::Value::Dictionary& attributes, std::string_view key) {
    auto found = attributes.find(key);
    // A missing attribute becomes a null value, the same as one set to null on purpose.
    return found == attributes.end() ? outside::Value() : found->second;
}

}  // namespace

// Reading and writing a setting both come through here, which keeps the two directions matched.
// The transformers are built on first use and then shared; keys without a special rule get the
// default one.
CloudBookmarkTransformerRef CloudTabGroupSyncCoordinator::_settingsTransformerForKey(const std::string& key) {
    static const CloudBookmarkTransformerRef name =
        std::make_shared<CloudBookmarkEncryptedObjectValueTransformer>(std::set<CloudBookmarkObjectClass>{CloudBookmarkObjectClass::String});
    static const CloudBookmarkTransformerRef value = [] {
        // The value may be of any type on the supported list, whereas the name must be text.
        // Extending that list extends what is accepted here.
        const auto supported = _supportedSettingsRecordTypes();
        return std::make_shared<CloudBookmarkEncryptedObjectValueTransformer>(std::set<CloudBookmarkObjectClass>(supported.begin(), supported.end()));
    }();
    // A setting is deleted with the item it belongs to.
    static const CloudBookmarkTransformerRef parent =
        std::make_shared<CloudBookmarkQSReferenceValueTransformer>(lumora_tabGroupsRecordZoneID(), QSReferenceAction::DeleteSelf);
    if (key == "SettingName") return name;
    if (key == "Value") return value;
    if (key == "Parent") return parent;
    return CloudBookmarkAttributeValueTransformer::defaultTransformer();
}

// The map has one entry or none: a record holds a single setting, and one whose name is missing,
// empty or not text is dropped because there is no key to file it under.
std::map<std::string, CloudTabGroupSettingField> CloudTabGroupSyncCoordinator::_fieldFromSettingsRecord(const QSRecord& record) {
    outside::Value name = participantRecordsField(record, "SettingName");
    if (!name.asString() || name.asString()->empty()) return {};
    return {{*name.asString(), CloudTabGroupSettingField{participantRecordsField(record, "Value"), lumora_generationForKey(record, "Value")}}};
}

// Starts from the record already known for the setting, if any, so its identity is kept; the
// naming rules apply to new records only.
QSRecord CloudTabGroupSettingRecordForChange(const CloudTabGroupSettingChange& change) {
    const auto& attributes = change.attributes;
    QSRecord record;
    if (change.record) {
        record = *change.record;
    } else {
        outside::Value serverID = participantRecordsAttribute(attributes, "SettingServerID");
        std::string recordName;
        if (serverID.asString() && !serverID.asString()->empty()) {
            recordName = *serverID.asString();
        } else {
            outside::Value name = participantRecordsAttribute(attributes, "SettingName");
            outside::Value parent = participantRecordsAttribute(attributes, "Parent");
            // The fallback name is built from type, setting name and parent, so the same setting
            // of the same parent gets the same name every time. For a name "Color" and parent "P1"
            // it ends in "_Color_P1"; a missing part is left empty but its underscore stays.
            recordName = std::string(CloudTabGroupSettingRecordType) + "_" + (name.asString() ? *name.asString() : std::string()) + "_" +
                         (parent.asString() ? *parent.asString() : std::string());
        }
        record = QSRecord(CloudTabGroupSettingRecordType, QSRecordID(recordName, lumora_tabGroupsRecordZoneID()));
    }
    // All three fields are written each time, so an attribute absent from the change is erased
    // even from a reused record. A change must therefore carry the full setting, unlike the
    // partial builds used for tab groups below.
    for (const char* key : {"SettingName", "Value", "Parent"})
        participantRecordsWrite(record, key, participantRecordsAttribute(attributes, key), CloudTabGroupSyncCoordinator::_settingsTransformerForKey(key));
    lumora_setGeneration(record, change.field.generation, "Value");
    lumora_setMinimumAPIVersion(record, 3);
    return record;
}

namespace {

// The auxiliary record kept under `key`, else a new one of `recordType` named after the main
// record and referring to it, for a change that touches one of the `relevant` attribute bits
// (an addition touches them all); `mask` receives the bits of the change. Nothing for other
// changes, or without a server ID to name a new record.
std::optional<QSRecord> participantRecordsForChange(const QNBookmarkSyncData& syncData, const CloudTabGroupParticipantBuild& build,
                                                    std::uint64_t relevant, std::uint64_t& mask, const char* key, const char* recordType,
                                                    const char* prefix, const QSRecordZoneID& mainZoneID) {
    // For an addition the mask is exactly the relevant bits. For other changes it is the raw bits,
    // which may include unrelated ones, so callers must test the bits they care about.
    mask = build.changeType == 0 ? relevant : build.modifiedAttributes;
    if (!(mask & relevant)) return std::nullopt;
    if (const QSRecord* kept = syncData.auxiliaryRecordForKey(key)) return *kept;
    if (build.serverID.empty()) return std::nullopt;
    QSRecord record(recordType, QSRecordID(prefix + build.serverID, mainZoneID));
    // The sync data must have a main record here; both callers check for it first.
    record.setObject("TabGroup", QSRecordValue(QSReference{syncData.record()->recordID(), QSReferenceAction::None}));
    return record;
}

// Writes the attribute only when the build carries it, so a partial build keeps what it lacks.
void participantRecordsWriteAttribute(QSRecord& record, const CloudTabGroupParticipantBuild& build, const std::string& key,
                                      const CloudBookmarkTransformerRef& transformer) {
    auto found = build.attributes.find(key);
    if (found != build.attributes.end()) participantRecordsWrite(record, key, found->second, transformer);
}

// Without a valid generation neither the tab nor its generation is written, so a value that was
// never set cannot compete with one from another device.
void participantRecordsWriteLastSelectedTab(QSRecord& record, const QNBookmarkSyncData& syncData, const CloudTabGroupParticipantBuild& build) {
    const auto& configuration = *CloudBookmarkItemConfiguration::tabGroupConfiguration();
    KRTCRDTGeneration generation = syncData.generationForKey(configuration.generationKeyForKey("LastSelectedTab"));
    if (!generation.isValid()) return;
    participantRecordsWriteAttribute(record, build, "LastSelectedTab", configuration.valueTransformerForAttributeKey("LastSelectedTab", *syncData.record()));
    lumora_setGeneration(record, generation, "LastSelectedTab");
}

}  // namespace

// Turns the configuration's field-to-key map around: several fields can share one generation key,
// and the sync data is asked with all of them. Position and parent folder of a tab group, for
// example, are sent under one generation in the extras.
KRTCRDTGeneration CloudTabGroupGenerationForKey(const QNBookmarkSyncData& syncData, const CloudBookmarkItemConfiguration& configuration,
                                                const std::string& generationKey) {
    std::vector<std::string> fields;
    for (const auto& [field, key] : configuration.attributeKeysToGenerationKeys()) {
        if (key == generationKey) fields.push_back(field);
    }
    return syncData.generationForGenerationKey(generationKey, fields);
}

// Applies to tab groups outside the main zone, whose own record is shared and so cannot hold one
// participant's placement. The finished record is also put into the sync data, where the next
// change picks it up.
std::optional<QSRecord> CloudTabGroupParticipantExtrasRecordForTabGroup(QNBookmarkSyncData& syncData, const CloudTabGroupParticipantBuild& build,
                                                                        const QSRecordZoneID& mainZoneID) {
    const auto& stored = syncData.record();
    if (!stored || stored->recordType() != "TabGroup" || stored->recordID().zoneID == mainZoneID) return std::nullopt;
    constexpr std::uint64_t placement = CloudTabGroupModifiedAttributePosition | CloudTabGroupModifiedAttributeParentFolder;
    constexpr std::uint64_t relevant = placement | CloudTabGroupModifiedAttributeLastSelectedTab;
    std::uint64_t mask = 0;
    auto extras = participantRecordsForChange(syncData, build, relevant, mask, tabGroupParticipantExtrasRecordAuxiliaryRecordKey,
                                              CloudTabGroupParticipantExtrasRecordType, CloudTabGroupParticipantExtrasRecordNamePrefix, mainZoneID);
    if (!extras) return std::nullopt;

    const auto& configuration = *CloudBookmarkItemConfiguration::tabGroupConfiguration();
    // The allAttributes flag widens what is written, not when: a change without any relevant bit
    // has already returned above. If only the last selected tab changed and the flag is off, this
    // block is skipped and the placement keeps its old generation.
    if (build.allAttributes || (mask & placement)) {
        participantRecordsWriteAttribute(*extras, build, "Position", CloudBookmarkItemConfiguration::encryptedPositionAttributeValueTransformer());
        participantRecordsWriteAttribute(*extras, build, "ParentFolder", configuration.valueTransformerForAttributeKey("ParentFolder"));
        // Position and parent folder share this one generation, so a change to either writes both
        // and they win or lose a merge together.
        lumora_setGeneration(*extras, CloudTabGroupGenerationForKey(syncData, configuration, configuration.generationKeyForKey("Position")), "ParentAndPosition");
    }
    if (build.allAttributes || (mask & CloudTabGroupModifiedAttributeLastSelectedTab)) participantRecordsWriteLastSelectedTab(*extras, syncData, build);
    lumora_setMinimumAPIVersion(*extras, 3);
    syncData.setAuxiliaryRecord(extras, tabGroupParticipantExtrasRecordAuxiliaryRecordKey);
    return extras;
}

// The counterpart of the extras for devices without profiles. It is chosen by database, not by
// zone, and carries no parent folder, so a change of parent alone yields nothing. Position here
// has a generation of its own name, and no minimum API version is set.
std::optional<QSRecord> CloudTabGroupParticipantPositionRecordForTabGroup(QNBookmarkSyncData& syncData, const CloudTabGroupParticipantBuild& build,
                                                                          const QSRecordZoneID& mainZoneID) {
    const auto& stored = syncData.record();
    if (!stored || stored->recordType() != "TabGroup" || lumora_isInPrivateDatabase(*stored)) return std::nullopt;
    constexpr std::uint64_t relevant = CloudTabGroupModifiedAttributePosition | CloudTabGroupModifiedAttributeLastSelectedTab;
    std::uint64_t mask = 0;
    auto position = participantRecordsForChange(syncData, build, relevant, mask, CloudTabGroupParticipantPositionAuxiliaryRecordKey,
                                                CloudTabGroupParticipantPositionRecordType, CloudTabGroupParticipantPositionRecordNamePrefix, mainZoneID);
    if (!position) return std::nullopt;

    const auto& configuration = *CloudBookmarkItemConfiguration::tabGroupConfiguration();
    // An addition has both bits in its mask and fills both parts. For other changes the part that
    // did not change keeps what the cached record already held.
    if (mask & CloudTabGroupModifiedAttributePosition) {
        participantRecordsWriteAttribute(*position, build, "Position", CloudBookmarkItemConfiguration::encryptedPositionAttributeValueTransformer());
        lumora_setGeneration(*position, CloudTabGroupGenerationForKey(syncData, configuration, configuration.generationKeyForKey("Position")), "Position");
    }
    if (mask & CloudTabGroupModifiedAttributeLastSelectedTab) participantRecordsWriteLastSelectedTab(*position, syncData, build);
    syncData.setAuxiliaryRecord(position, CloudTabGroupParticipantPositionAuxiliaryRecordKey);
    return position;
}

namespace {

bool participantRecordsValueIsOfClass(const outside::Value& value, CloudBookmarkObjectClass objectClass) {
    using Type = outside::Value::Type;
    switch (objectClass) {
        case CloudBookmarkObjectClass::String:
        case CloudBookmarkObjectClass::URL:
            return value.isString();
        case CloudBookmarkObjectClass::Number:
        case CloudBookmarkObjectClass::PositionSortValue:
            // A boolean passes as a number, and a URL above passes as text, so those classes
            // cannot be told apart by this check.
            return value.isNumber() || value.isBool();
        case CloudBookmarkObjectClass::Date:
            return value.type() == Type::Date;
        case CloudBookmarkObjectClass::Data:
            return value.type() == Type::Data;
        case CloudBookmarkObjectClass::Array:
            return value.isArray();
        case CloudBookmarkObjectClass::Dictionary:
            return value.isDictionary();
    }
    // Reached only for a value outside the listed classes, which matches nothing.
    return false;
}

}  // namespace

// Separates a field that is there but reads as null from one that gives no usable value. A caller
// can thus treat the first as cleared and the second as not stated.
CloudTabGroupRecordField CloudTabGroupValueForKey(const std::string& key, const std::set<CloudBookmarkObjectClass>& classes, const QSRecord& record,
                                                  const CloudBookmarkAttributeValueTransformer& transformer) {
    const auto& fields = transformer.attributeRequiresEncryption() ? record.encryptedValues() : record.values();
    auto found = fields.find(key);
    if (found == fields.end()) return {};
    outside::Value value = transformer.reverseTransformedValueOrNull(&found->second);
    if (value.isNull()) return {CloudTabGroupFieldPresence::Null, outside::Value()};
    for (auto objectClass : classes) {
        if (participantRecordsValueIsOfClass(value, objectClass)) return {CloudTabGroupFieldPresence::Present, std::move(value)};
    }
    // A value of an unexpected class gives the same default result as a missing field, so it is
    // not mistaken for a null. With an empty set of classes every non-null value ends here.
    return {};
}

// The record is set on the sync data the collection passes in, not on a copy the caller read
// earlier, so changes made in between are not overwritten. The result is the collection's own.
bool CloudTabGroupSaveRecordForItem(const QSRecord& record, const QNBookmarkItemRef& item, FoliosetCollection& collection) {
    return collection.updateSyncDataForBookmark(item, [&record](QNBookmarkSyncData syncData) -> std::optional<QNBookmarkSyncData> {
        syncData.setRecord(record);
        return syncData;
    });
}
