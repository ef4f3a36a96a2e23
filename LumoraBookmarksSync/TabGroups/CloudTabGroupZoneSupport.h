// Whether the tab group engine may apply a zone's records: the main (private) zone always; a
// shared tab group's zone unless its metadata says a newer client is needed. The engine keeps
// the metadata of the zones it knows by zone name; these operations read and update it.
//
// Main queue only, as the collection.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "LumoraBookmarksSync/TabGroups/CloudTabGroupRecordZoneMetadata.h"

using CloudTabGroupRecordZoneMetadataByName = std::map<std::string, std::shared_ptr<CloudTabGroupRecordZoneMetadata>>;

// "Zone Sync Requirement", "QSShare" and "Participant Extras" for the kind bits set, joined with ", ".
std::string CloudTabGroupDescriptionForRecordKinds(std::uint64_t kinds);

// The metadata of the zone's name, given the full zone ID (its stored entry moves when the ID
// differs, as for a placeholder owner), or the name alone when no ID is given; nothing when the
// name has none. The coordinator's `_metadataForRecordZoneID` forms read its map through these.
std::shared_ptr<CloudTabGroupRecordZoneMetadata> CloudTabGroupMetadataForRecordZoneID(CloudTabGroupRecordZoneMetadataByName& metadatas,
                                                                                     const std::optional<QSRecordZoneID>& zoneID,
                                                                                     const std::string& recordZoneName, FoliosetCollection& collection);
inline std::shared_ptr<CloudTabGroupRecordZoneMetadata> CloudTabGroupMetadataForRecordZoneID(CloudTabGroupRecordZoneMetadataByName& metadatas,
                                                                                            const QSRecordZoneID& zoneID, FoliosetCollection& collection) {
    return CloudTabGroupMetadataForRecordZoneID(metadatas, zoneID, zoneID.zoneName, collection);
}

// A zone whose metadata still has the placeholder owner is given the real one and its record
// is not handled this time.
bool CloudTabGroupCanHandleRecordInZone(CloudTabGroupRecordZoneMetadataByName& metadatas, const QSRecordZoneID& mainZoneID,
                                        const QSRecordZoneID& zoneID, FoliosetCollection& collection);

// The changed zones whose changes may be fetched. A zone left out because of its share or sync
// requirement record has that one record fetched again (`recordIDsToRefresh`), in case the
// minimum version it asks for changed; one left out for participant extras waits.
struct CloudTabGroupFilteredRecordZones {
    std::vector<QSRecordZoneID> zoneIDs;
    std::set<QSRecordID> recordIDsToRefresh;
};
CloudTabGroupFilteredRecordZones CloudTabGroupFilterUpdatedRecordZoneIDs(CloudTabGroupRecordZoneMetadataByName& metadatas,
                                                                         const QSRecordZoneID& mainZoneID,
                                                                         const std::vector<QSRecordZoneID>& zoneIDs, FoliosetCollection& collection,
                                                                         const std::string& operationGroupName = {});

// Whether a fetched record replaces the local item's, whose stored record (in its sync data) may
// live in another zone: a tab group moved between zones leaves a copy in each. Without a stored
// record, or with the same record ID, the fetched one does. Otherwise: a local copy that says
// the item moved away (state 2) gives way to a live one; a fetched copy that says so is ignored;
// else the copy whose "Deleted" generation is newer wins, the local one on a tie.
bool CloudTabGroupRemoteRecordOverridesLocalRecord(const QNBookmarkSyncData& localSyncData, const QSRecord& record, const std::string& groupName);
