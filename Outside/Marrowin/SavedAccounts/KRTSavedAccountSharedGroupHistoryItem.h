// The history record the saved-account store keeps when an account starts or stops being
// shared with a group: what happened, the group's name when known, and when. A plain value;
// the store keeps it as a history record of the type SharedGroup.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Outside/Dispatch/Date.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountPasswordHistoryItem.h"

inline constexpr std::string_view KRTSavedAccountHistorySharedGroupEventTypeStartedSharing = "startedSharing";
inline constexpr std::string_view KRTSavedAccountHistorySharedGroupEventTypeStoppedSharing = "stoppedSharing";

struct KRTSavedAccountSharedGroupHistoryItem {
    std::string eventType;
    std::optional<std::string> groupName;
    outside::Date date;
    std::string identifier = {};

    // The event a stored record of the type SharedGroup holds; nothing for another record.
    static std::optional<KRTSavedAccountSharedGroupHistoryItem> fromHistoryItem(const KRTSavedAccountPasswordHistoryItem& item) {
        if (item.type != KRTSavedAccountSidecarHistoryItemType::SharedGroup) return std::nullopt;
        return KRTSavedAccountSharedGroupHistoryItem{item.sharedGroupEventType.value_or(""), item.sharedGroupName, item.date, item.identifier};
    }
    // The record the store keeps for the event (no password).
    KRTSavedAccountPasswordHistoryItem historyItem() const {
        KRTSavedAccountPasswordHistoryItem item{date, "", KRTSavedAccountSidecarHistoryItemType::SharedGroup, identifier};
        item.sharedGroupEventType = eventType;
        item.sharedGroupName = groupName;
        return item;
    }
    friend bool operator==(const KRTSavedAccountSharedGroupHistoryItem&, const KRTSavedAccountSharedGroupHistoryItem&) = default;
};
