/*
 * Decides which fetched tab group changes may reach the local collection, zone by zone and record
 * by record. The lookup by zone name carries the zone checks: the filter over changed zones and
 * the check of a single record both go through it, and a lookup by full zone ID also writes that
 * ID into the metadata it finds. The map and its metadata objects belong to the caller, so one
 * call can change what the next one answers. The choice between two copies of an item stands apart
 * from this: it reads no zone metadata, just the states and generations of the copies.
 */
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupZoneSupport.h"

#include "LumoraBookmarksSync/TabGroups/CloudTabGroupBatch.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupLogs.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkRecordExtras.h"
#include "LumoraBookmarksSync/Support/RecordGenerations.h"

// The names follow the order of the table. Bits without a row add nothing, so a mask of unknown
// bits alone gives the same empty text as 0.
std::string CloudTabGroupDescriptionForRecordKinds(std::uint64_t kinds) {
    static constexpr std::pair<std::uint64_t, const char*> recordKindNames[] = {
        {CloudTabGroupRecordKindSyncRequirements, "Zone Sync Requirement"},
        {CloudTabGroupRecordKindShare, "QSShare"},
        {CloudTabGroupRecordKindParticipantExtras, "Participant Extras"},
    };
    std::string out;
    for (const auto& [bit, name] : recordKindNames) {
        if (!(kinds & bit)) continue;
        if (!out.empty()) out += ", ";
        out += name;
    }
    return out;
}

std::shared_ptr<CloudTabGroupRecordZoneMetadata> CloudTabGroupMetadataForRecordZoneID(CloudTabGroupRecordZoneMetadataByName& metadatas,
                                                                                     const std::optional<QSRecordZoneID>& zoneID,
                                                                                     const std::string& recordZoneName, FoliosetCollection& collection) {
    // A zone ID decides the key by its own name; recordZoneName counts just when no ID is given.
    auto found = metadatas.find(zoneID ? zoneID->zoneName : recordZoneName);
    // A name mapped to a null pointer counts as unknown, so callers have one null check to make.
    if (found == metadatas.end() || !found->second) return nullptr;
    // This may change the owner but not the name that was just matched, so the entry stays under
    // the right key of the map.
    if (zoneID) found->second->setRecordZoneID(*zoneID, collection);
    return found->second;
}

bool CloudTabGroupCanHandleRecordInZone(CloudTabGroupRecordZoneMetadataByName& metadatas, const QSRecordZoneID& mainZoneID,
                                        const QSRecordZoneID& zoneID, FoliosetCollection& collection) {
    // Comes before the lookup, so metadata stored under the main zone's name cannot hold the main
    // zone back.
    if (zoneID == mainZoneID) return true;
    // By name: a placeholder is told its owner below, and this record waits.
    auto metadata = CloudTabGroupMetadataForRecordZoneID(metadatas, std::nullopt, zoneID.zoneName, collection);
    // No metadata means no minimum version is known for the zone, so nothing speaks against its
    // records.
    if (!metadata) return true;
    // Tested before the placeholder: one that already asks for a newer client is refused here and
    // keeps its placeholder owner.
    if (metadata->isMinimumAPIVersionUnsupported()) return false;
    if (metadata->isPlaceholder()) {
        // The refusal happens once. With the owner filled in, the next record of the zone gets
        // past the placeholder check.
        metadata->setRecordZoneID(zoneID, collection);
        return false;
    }
    return true;
}

CloudTabGroupFilteredRecordZones CloudTabGroupFilterUpdatedRecordZoneIDs(CloudTabGroupRecordZoneMetadataByName& metadatas,
                                                                         const QSRecordZoneID& mainZoneID,
                                                                         const std::vector<QSRecordZoneID>& zoneIDs, FoliosetCollection& collection,
                                                                         const std::string& operationGroupName) {
    CloudTabGroupFilteredRecordZones out;
    // Without metadata no zone can be held back, so the list goes through as it came, in the same
    // order.
    if (metadatas.empty()) {
        out.zoneIDs = zoneIDs;
        return out;
    }
    auto& log = lumora_tabGroupsLog();
    for (const auto& zoneID : zoneIDs) {
        std::uint64_t kinds = 0;
        // The main zone gets no metadata and so passes below. The others are looked up by full ID,
        // so a placeholder learns its owner here without its zone being held back for that, unlike
        // in the check of a single record.
        auto metadata = zoneID == mainZoneID ? nullptr : CloudTabGroupMetadataForRecordZoneID(metadatas, zoneID, collection);
        if (!metadata || !metadata->isMinimumAPIVersionUnsupportedGetVersionKinds(&kinds)) {
            out.zoneIDs.push_back(zoneID);
            continue;
        }
        log.notice("Ignoring updates on record zone with ID {} because the minimum versions of kinds {} are more recent than the current API version {}, with {}",
                   {outside::log::Pub(zoneID.description()), outside::log::Pub(CloudTabGroupDescriptionForRecordKinds(kinds)),
                    outside::log::Pub(CloudTabGroupRecordZoneMetadata::currentAPIVersion()), outside::log::Pub(operationGroupName)});
        // Participant extras outrank the other kinds: a zone held back for extras and its share
        // gets no record fetched again.
        if (kinds & CloudTabGroupRecordKindParticipantExtras) continue;
        if (kinds & CloudTabGroupRecordKindShare) {
            log.notice("Will fetch QSShare record for zone with ID {} in case its MinimumAPIVersion changed, {}",
                       {outside::log::Pub(zoneID.description()), outside::log::Pub(operationGroupName)});
            out.recordIDsToRefresh.insert(QSRecordID(CloudTabGroupZoneWideShareRecordName, zoneID));
        }
        // Not an alternative to the share: a zone held back for both kinds adds two record IDs.
        if (kinds & CloudTabGroupRecordKindSyncRequirements) {
            log.notice("Will fetch SyncRequirements record for zone with ID {} in case its MinimumAPIVersion changed, {}",
                       {outside::log::Pub(zoneID.description()), outside::log::Pub(operationGroupName)});
            out.recordIDsToRefresh.insert(QSRecordID("SyncRequirements", zoneID));
        }
    }
    return out;
}

namespace {

// For log lines only: device "d" at generation 5 reads "d:5".
std::string generationText(const KRTCRDTGeneration& generation) {
    return generation.isValid() ? generation.deviceIdentifier() + ":" + std::to_string(generation.generation()) : "none";
}

}  // namespace

bool CloudTabGroupRemoteRecordOverridesLocalRecord(const QNBookmarkSyncData& localSyncData, const QSRecord& record, const std::string& groupName) {
    using outside::log::Pub;
    const auto& local = localSyncData.record();
    // The same record in the same zone needs no choice, so no generation is compared: a fetched
    // copy at generation 2 is accepted over a stored one at 5.
    if (!local || local->recordID() == record.recordID()) return true;
    auto& log = lumora_tabGroupsLog();
    // The local state and generation come from the sync data, the remote ones from the fetched
    // record itself; the stored record gives just its ID.
    const std::int64_t localState = localSyncData.state();
    const std::int64_t remoteState = lumora_state(record);
    const KRTCRDTGeneration localGeneration = localSyncData.generationForKey("Deleted");
    const KRTCRDTGeneration remoteGeneration = lumora_generationForKey(record, "Deleted");
    const std::string remoteID = record.recordID().description();
    const std::string localID = local->recordID().description();
    log.notice("Remote record with ID {} (state: {}, generation: {}) is in a different zone than local record with ID {} (state: {}, generation: {}), {}",
               {Pub(remoteID), Pub(QNStringFromBookmarkSyncState(remoteState)), Pub(generationText(remoteGeneration)), Pub(localID),
                Pub(QNStringFromBookmarkSyncState(localState)), Pub(generationText(localGeneration)), Pub(groupName)});
    // Comes before the generations are compared: a stored migration record at generation 5 still
    // gives way to a live copy at generation 1.
    if (localState == 2 && remoteState != 2) {
        log.notice("Overriding local record with ID {} with remote record with ID {} since the local record is a migration record, {}",
                   {Pub(localID), Pub(remoteID), Pub(groupName)});
        return true;
    }
    if (remoteState == 2 && localState != 2) {
        log.notice("Ignoring received migration tombstone with recordID {} for local record with ID {} with {}", {Pub(remoteID), Pub(localID), Pub(groupName)});
        return false;
    }
    // After the two checks above, the states are either both 2 or both something else, so the
    // local one alone picks the wording.
    const char* both = localState == 2 ? "both are" : "neither are";
    if (remoteGeneration > localGeneration) {
        log.notice("Overriding local record with ID {} with remote record with ID {} since they are in different zones and {} migrated records but the remote "
                   "record has a more recent state ({} < {}), {}",
                   {Pub(localID), Pub(remoteID), Pub(both), Pub(generationText(localGeneration)), Pub(generationText(remoteGeneration)), Pub(groupName)});
        return true;
    }
    log.notice("Ignoring remote record with ID {} and keeping local record with ID {} since they are in different zones and {} migrated records but the "
               "local record is more recent ({} <= {}), {}",
               {Pub(remoteID), Pub(localID), Pub(both), Pub(generationText(remoteGeneration)), Pub(generationText(localGeneration)), Pub(groupName)});
    return false;
}
