// The record zones the bookmark and tab group engines work in: the bookmarks zone, the tab
// groups zone, and one secondary zone per shared tab group whose name carries the tab group's
// root record name after a fixed prefix. Also the share type of a shared tab group. Pure;
// thread-safe.
#pragma once

#include <optional>
#include <string>

#include "Outside/Nimbra/QSRecordZoneID.h"

inline constexpr const char* KRTQSRecordZoneIDZoneNameBookmarks = "Bookmarks";
inline constexpr const char* KRTQSRecordZoneIDZoneNameTabGroups = "TabGroups";
inline constexpr const char* KRTQSRecordZoneIDSecondaryZoneNamePrefixTabGroups = "TabGroup-";
inline constexpr const char* KRTQSShareTypeSharedTabGroup = "com.zantic.Lumora.SharedTabGroup";

QSRecordZoneID KRTQSRecordZoneIDBookmarks();
QSRecordZoneID KRTQSRecordZoneIDTabGroups();
// The secondary zone of the shared tab group with this root record name.
QSRecordZoneID KRTQSRecordZoneIDTabGroupSecondaryZoneWithRootRecordName(const std::string& rootRecordName);
// Yes exactly for the zones the function above makes (a non-empty root record name).
bool KRTQSRecordZoneIDIsTabGroupSecondaryZone(const QSRecordZoneID& zoneID);
// The root record name a tab group secondary zone carries; none for any other zone.
std::optional<std::string> KRTQSRecordZoneIDRootRecordNameOfTabGroupSecondaryZone(const QSRecordZoneID& zoneID);
