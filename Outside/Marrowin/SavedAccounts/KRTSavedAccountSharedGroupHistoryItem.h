// The history record the saved-account store keeps when an account starts or stops being
// shared with a group: what happened, the group's name when known, and when. A plain value.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Outside/Dispatch/Date.h"

inline constexpr std::string_view KRTSavedAccountHistorySharedGroupEventTypeStartedSharing = "startedSharing";
inline constexpr std::string_view KRTSavedAccountHistorySharedGroupEventTypeStoppedSharing = "stoppedSharing";

struct KRTSavedAccountSharedGroupHistoryItem {
    std::string eventType;
    std::optional<std::string> groupName;
    outside::Date date;
    friend bool operator==(const KRTSavedAccountSharedGroupHistoryItem&, const KRTSavedAccountSharedGroupHistoryItem&) = default;
};
