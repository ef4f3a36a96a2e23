// One past password of a saved account (or another event of its history), with when it
// happened and the identifier that tells it apart from the account's other history records.
// A plain value type; it holds a password, so never log it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "Outside/Dispatch/Date.h"

enum class KRTSavedAccountSidecarHistoryItemType : std::int64_t {
    Password = 0,
    PasswordChanged = 1,
    PasswordCreated = 2,
    PasswordGenerated = 3,
    SharedGroup = 4,
    AccountSharedViaDriftpass = 5,
};

struct KRTSavedAccountPasswordHistoryItem {
    outside::Date date;
    std::string password;
    KRTSavedAccountSidecarHistoryItemType type = KRTSavedAccountSidecarHistoryItemType::Password;
    // Given by the store when the record is added (empty until then); a record stored without
    // one is known by its position in the account's history.
    std::string identifier = {};

    static std::string identifierForPosition(std::size_t position) { return "history-" + std::to_string(position); }
    friend bool operator==(const KRTSavedAccountPasswordHistoryItem&, const KRTSavedAccountPasswordHistoryItem&) = default;
};

// One entry of a saved account's history recording that the account was shared with a nearby
// device: when that happened. Made from a stored history record of that type.
struct KRTSavedAccountDriftpassHistoryItem {
    outside::Date date;

    static std::optional<KRTSavedAccountDriftpassHistoryItem> fromHistoryItem(const KRTSavedAccountPasswordHistoryItem& item) {
        if (item.type != KRTSavedAccountSidecarHistoryItemType::AccountSharedViaDriftpass) return std::nullopt;
        return KRTSavedAccountDriftpassHistoryItem{item.date};
    }
    friend bool operator==(const KRTSavedAccountDriftpassHistoryItem&, const KRTSavedAccountDriftpassHistoryItem&) = default;
};
