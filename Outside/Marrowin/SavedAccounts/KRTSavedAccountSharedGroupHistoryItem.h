// The history record the saved-account store keeps when an account starts or stops being
// shared with a group: what happened, the group's name when known, and when. A value; the
// store keeps it as a history record of the type SharedGroup.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Outside/Dispatch/Date.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountPasswordHistoryItem.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountSidecarHistoryItem.h"

inline constexpr std::string_view KRTSavedAccountHistorySharedGroupEventTypeStartedSharing = "startedSharing";
inline constexpr std::string_view KRTSavedAccountHistorySharedGroupEventTypeStoppedSharing = "stoppedSharing";

class KRTSavedAccountSharedGroupHistoryItem final : public KRTSavedAccountSidecarHistoryItem {
public:
    KRTSavedAccountSharedGroupHistoryItem(std::string eventType, std::optional<std::string> groupName, outside::Date date, std::string identifier = {})
        : eventType(std::move(eventType)), groupName(std::move(groupName)), date_(date), identifier_(std::move(identifier)) {}

    std::string_view type() const override { return KRTSavedAccountSidecarHistoryItemTypeSharedGroup; }
    const std::string& identifier() const override { return identifier_; }
    outside::Date date() const override { return date_; }

    std::string eventType;
    std::optional<std::string> groupName;

    // The event a stored record of the type SharedGroup holds; nothing for another record.
    static std::optional<KRTSavedAccountSharedGroupHistoryItem> fromHistoryItem(const KRTSavedAccountPasswordHistoryItem& item) {
        if (item.type() != KRTSavedAccountSidecarHistoryItemTypeSharedGroup) return std::nullopt;
        return KRTSavedAccountSharedGroupHistoryItem{item.sharedGroupEventType.value_or(""), item.sharedGroupName, item.date(), item.identifier()};
    }
    // The record the store keeps for the event (no password).
    KRTSavedAccountPasswordHistoryItem historyItem() const {
        KRTSavedAccountPasswordHistoryItem item{date_, "", KRTSavedAccountSidecarHistoryItemTypeSharedGroup, identifier_};
        item.sharedGroupEventType = eventType;
        item.sharedGroupName = groupName;
        return item;
    }
    friend bool operator==(const KRTSavedAccountSharedGroupHistoryItem& a, const KRTSavedAccountSharedGroupHistoryItem& b) {
        return a.eventType == b.eventType && a.groupName == b.groupName && a.date_ == b.date_ && a.identifier_ == b.identifier_;
    }

private:
    outside::Date date_;
    std::string identifier_;
};
