// One entry of a saved account's history lists, of whichever kind: a password entry, a share
// with a nearby device, or an event of the account in a shared group. Each kind is a history
// record of its own class (its type, identifier and date read through the common record
// interface). Made from the records the store keeps; a record of an unknown type is kept as a
// password entry without a password.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountPasswordHistoryItem.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountSharedGroupHistoryItem.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountSidecarHistoryItem.h"

using KRTSavedAccountHistoryEntry =
    std::variant<KRTSavedAccountPasswordHistoryItem, KRTSavedAccountDriftpassHistoryItem, KRTSavedAccountSharedGroupHistoryItem>;

inline KRTSavedAccountHistoryEntry KRTSavedAccountHistoryEntryFromRecord(const KRTSavedAccountPasswordHistoryItem& record) {
    if (auto share = KRTSavedAccountDriftpassHistoryItem::fromHistoryItem(record)) return *share;
    if (auto event = KRTSavedAccountSharedGroupHistoryItem::fromHistoryItem(record)) return *event;
    return record;
}

inline std::vector<KRTSavedAccountHistoryEntry> KRTSavedAccountHistoryEntriesFromRecords(const std::vector<KRTSavedAccountPasswordHistoryItem>& records) {
    std::vector<KRTSavedAccountHistoryEntry> items;
    items.reserve(records.size());
    for (const auto& record : records) items.push_back(KRTSavedAccountHistoryEntryFromRecord(record));
    return items;
}

// The entry's record, whichever its kind.
inline const KRTSavedAccountSidecarHistoryItem& KRTSavedAccountHistoryEntryRecord(const KRTSavedAccountHistoryEntry& entry) {
    return std::visit([](const auto& record) -> const KRTSavedAccountSidecarHistoryItem& { return record; }, entry);
}
