// What the browsing history announces on the default notification centre, as the icon caches
// hear it: items loaded, added or removed and the history cleared carry the items' URL strings
// (an array) under KRTHistoryItemsKey; the history loaded says whether it is an in-memory
// database under KRTHistoryInMemoryDatabaseKey.
#pragma once

#include <functional>
#include <set>
#include <string>

#include "Outside/Base/URL.h"
#include "Outside/Base/Value.h"

inline constexpr const char* KRTHistoryItemsWereLoadedNotification = "KRTHistoryItemsWereLoadedNotification";
inline constexpr const char* KRTHistoryItemsWereAddedNotification = "KRTHistoryItemsWereAddedNotification";
inline constexpr const char* KRTHistoryItemsWereRemovedNotification = "KRTHistoryItemsWereRemovedNotification";
inline constexpr const char* KRTHistoryWasClearedNotification = "KRTHistoryWasClearedNotification";
inline constexpr const char* KRTHistoryWasLoadedNotification = "KRTHistoryWasLoadedNotification";
inline constexpr const char* KRTHistoryItemsKey = "KRTHistoryItemsKey";
inline constexpr const char* KRTHistoryInMemoryDatabaseKey = "KRTHistoryInMemoryDatabaseKey";

// The hosts of the items a history notification lists, each through `key` (items that are not
// URL strings with a host are skipped).
inline std::set<std::string> KRTHistoryItemHosts(const outside::Value::Dictionary& details,
                                                 const std::function<std::string(const std::string&)>& key) {
    std::set<std::string> hosts;
    auto items = details.find(KRTHistoryItemsKey);
    if (items == details.end() || !items->second.asArray()) return hosts;
    for (const auto& item : *items->second.asArray()) {
        if (!item.asString()) continue;
        if (auto url = outside::URL::parse(*item.asString()); url && url->host() && !url->host()->empty()) hosts.insert(key(*url->host()));
    }
    return hosts;
}
