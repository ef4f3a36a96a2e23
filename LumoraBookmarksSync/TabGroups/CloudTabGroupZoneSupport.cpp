#include "LumoraBookmarksSync/TabGroups/CloudTabGroupZoneSupport.h"

#include "LumoraBookmarksSync/TabGroups/CloudTabGroupBatch.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupLogs.h"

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
                                                                                     const QSRecordZoneID& zoneID, FoliosetCollection& collection) {
    auto found = metadatas.find(zoneID.zoneName);
    if (found == metadatas.end() || !found->second) return nullptr;
    found->second->setRecordZoneID(zoneID, collection);
    return found->second;
}

bool CloudTabGroupCanHandleRecordInZone(CloudTabGroupRecordZoneMetadataByName& metadatas, const QSRecordZoneID& mainZoneID,
                                        const QSRecordZoneID& zoneID, FoliosetCollection& collection) {
    if (zoneID == mainZoneID) return true;
    auto found = metadatas.find(zoneID.zoneName);
    if (found == metadatas.end() || !found->second) return true;
    auto& metadata = *found->second;
    if (metadata.isMinimumAPIVersionUnsupported()) return false;
    if (metadata.isPlaceholder()) {
        metadata.setRecordZoneID(zoneID, collection);
        return false;
    }
    return true;
}

CloudTabGroupFilteredRecordZones CloudTabGroupFilterUpdatedRecordZoneIDs(CloudTabGroupRecordZoneMetadataByName& metadatas,
                                                                         const QSRecordZoneID& mainZoneID,
                                                                         const std::vector<QSRecordZoneID>& zoneIDs, FoliosetCollection& collection) {
    CloudTabGroupFilteredRecordZones out;
    if (metadatas.empty()) {
        out.zoneIDs = zoneIDs;
        return out;
    }
    auto& log = lumora_tabGroupsLog();
    for (const auto& zoneID : zoneIDs) {
        std::uint64_t kinds = 0;
        auto metadata = zoneID == mainZoneID ? nullptr : CloudTabGroupMetadataForRecordZoneID(metadatas, zoneID, collection);
        if (!metadata || !metadata->isMinimumAPIVersionUnsupportedGetVersionKinds(&kinds)) {
            out.zoneIDs.push_back(zoneID);
            continue;
        }
        log.notice("Ignoring updates on record zone with ID {} because the minimum versions of kinds {} are more recent than the current API version {}",
                   {outside::log::Pub(zoneID.description()), outside::log::Pub(CloudTabGroupDescriptionForRecordKinds(kinds)),
                    outside::log::Pub(CloudTabGroupRecordZoneMetadata::currentAPIVersion())});
        if (kinds & CloudTabGroupRecordKindParticipantExtras) continue;
        if (kinds & CloudTabGroupRecordKindShare) {
            log.notice("Will fetch QSShare record for zone with ID {} in case its MinimumAPIVersion changed", {outside::log::Pub(zoneID.description())});
            out.recordIDsToRefresh.insert(QSRecordID(CloudTabGroupZoneWideShareRecordName, zoneID));
        }
        if (kinds & CloudTabGroupRecordKindSyncRequirements) {
            log.notice("Will fetch SyncRequirements record for zone with ID {} in case its MinimumAPIVersion changed",
                       {outside::log::Pub(zoneID.description())});
            out.recordIDsToRefresh.insert(QSRecordID("SyncRequirements", zoneID));
        }
    }
    return out;
}
