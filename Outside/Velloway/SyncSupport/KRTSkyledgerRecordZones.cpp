/*
 * Builds the zone IDs from fixed names and recognises a shared tab group's zone by its name alone,
 * so the prefix has to be the same for building, testing and taking apart.
 */
#include "Outside/Velloway/SyncSupport/KRTSkyledgerRecordZones.h"

#include <string_view>

QSRecordZoneID KRTQSRecordZoneIDBookmarks() { return QSRecordZoneID(KRTQSRecordZoneIDZoneNameBookmarks); }

QSRecordZoneID KRTQSRecordZoneIDTabGroups() { return QSRecordZoneID(KRTQSRecordZoneIDZoneNameTabGroups); }

QSRecordZoneID KRTQSRecordZoneIDTabGroupSecondaryZoneWithRootRecordName(const std::string& rootRecordName) {
    return QSRecordZoneID(KRTQSRecordZoneIDSecondaryZoneNamePrefixTabGroups + rootRecordName);
}

bool KRTQSRecordZoneIDIsTabGroupSecondaryZone(const QSRecordZoneID& zoneID) {
    constexpr std::string_view prefix = KRTQSRecordZoneIDSecondaryZoneNamePrefixTabGroups;
    // The size test rejects the bare prefix. The main zone "TabGroups" fails too, as it lacks the
    // hyphen.
    return zoneID.zoneName.size() > prefix.size() && zoneID.zoneName.starts_with(prefix);
}

std::optional<std::string> KRTQSRecordZoneIDRootRecordNameOfTabGroupSecondaryZone(const QSRecordZoneID& zoneID) {
    if (!KRTQSRecordZoneIDIsTabGroupSecondaryZone(zoneID)) return std::nullopt;
    // "TabGroup-AB12" gives "AB12".
    return zoneID.zoneName.substr(std::string_view(KRTQSRecordZoneIDSecondaryZoneNamePrefixTabGroups).size());
}
