// One entry of a saved account's history lists, of whichever kind: a password entry, a share
// with a nearby device, or an event of the account in a shared group. Each has an identifier
// (unique within its account's lists) and a date. Made from the records the store keeps; a
// record of an unknown type is kept as a password entry without a password.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountPasswordHistoryItem.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountSharedGroupHistoryItem.h"

using KRTSavedAccountSidecarHistoryItem =
    std::variant<KRTSavedAccountPasswordHistoryItem, KRTSavedAccountDriftpassHistoryItem, KRTSavedAccountSharedGroupHistoryItem>;

inline KRTSavedAccountSidecarHistoryItem KRTSavedAccountSidecarHistoryItemFromRecord(const KRTSavedAccountPasswordHistoryItem& record) {
    if (auto share = KRTSavedAccountDriftpassHistoryItem::fromHistoryItem(record)) return *share;
    if (auto event = KRTSavedAccountSharedGroupHistoryItem::fromHistoryItem(record)) return *event;
    return record;
}

inline std::vector<KRTSavedAccountSidecarHistoryItem> KRTSavedAccountSidecarHistoryItemsFromRecords(
    const std::vector<KRTSavedAccountPasswordHistoryItem>& records) {
    std::vector<KRTSavedAccountSidecarHistoryItem> items;
    items.reserve(records.size());
    for (const auto& record : records) items.push_back(KRTSavedAccountSidecarHistoryItemFromRecord(record));
    return items;
}

inline const std::string& KRTSavedAccountSidecarHistoryItemIdentifier(const KRTSavedAccountSidecarHistoryItem& item) {
    return std::visit([](const auto& entry) -> const std::string& { return entry.identifier; }, item);
}

inline outside::Date KRTSavedAccountSidecarHistoryItemDate(const KRTSavedAccountSidecarHistoryItem& item) {
    return std::visit([](const auto& entry) { return entry.date; }, item);
}
