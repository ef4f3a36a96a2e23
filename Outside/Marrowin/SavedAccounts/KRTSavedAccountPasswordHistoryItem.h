// One record of a saved account's history as the store keeps it: a password the account had
// (or another event of its history, told by its type), with when it happened and the
// identifier that tells it apart from the account's other history records. A password record
// the store made for a change also holds the password that the change replaced. A plain value
// type; it holds passwords, so never log it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "Outside/Dispatch/Date.h"

enum class KRTSavedAccountSidecarHistoryItemType : std::int64_t {
    Password = 0,
    PasswordChanged = 1,
    PasswordCreated = 2,
    PasswordGenerated = 3,
    SharedGroup = 4,
    AccountSharedViaDriftpass = 5,
};
// The type constants under the library's own names.
inline constexpr KRTSavedAccountSidecarHistoryItemType KRTSavedAccountSidecarHistoryItemTypePassword = KRTSavedAccountSidecarHistoryItemType::Password;
inline constexpr KRTSavedAccountSidecarHistoryItemType KRTSavedAccountSidecarHistoryItemTypePasswordChanged =
    KRTSavedAccountSidecarHistoryItemType::PasswordChanged;
inline constexpr KRTSavedAccountSidecarHistoryItemType KRTSavedAccountSidecarHistoryItemTypePasswordCreated =
    KRTSavedAccountSidecarHistoryItemType::PasswordCreated;

struct KRTSavedAccountPasswordHistoryItem {
    outside::Date date;
    std::string password;
    KRTSavedAccountSidecarHistoryItemType type = KRTSavedAccountSidecarHistoryItemType::Password;
    // Given by the store when the record is added (empty until then); a record stored without
    // one is known by its position in the account's history.
    std::string identifier = {};
    // The password this record's password replaced, where the store knows it; none in a
    // record written before the store kept it.
    std::optional<std::string> oldPassword = std::nullopt;
    // A record of the type SharedGroup: what happened (one of the shared group event types)
    // and the group's name where it was known.
    std::optional<std::string> sharedGroupEventType = std::nullopt;
    std::optional<std::string> sharedGroupName = std::nullopt;

    // A new password entry: no identifier and no old password of its own.
    static KRTSavedAccountPasswordHistoryItem initWithDate(outside::Date date, std::string password, KRTSavedAccountSidecarHistoryItemType type) {
        return KRTSavedAccountPasswordHistoryItem{date, std::move(password), type};
    }
    // Whether the record is a password entry (a password set, changed, saved or generated),
    // not a share with a nearby device or an event in a shared group.
    bool isPasswordEntry() const {
        return type != KRTSavedAccountSidecarHistoryItemType::SharedGroup && type != KRTSavedAccountSidecarHistoryItemType::AccountSharedViaDriftpass;
    }

    static std::string identifierForPosition(std::size_t position) { return "history-" + std::to_string(position); }
    friend bool operator==(const KRTSavedAccountPasswordHistoryItem&, const KRTSavedAccountPasswordHistoryItem&) = default;
};

// One entry of a saved account's history recording that the account was shared with a nearby
// device: when that happened. Made without arguments for a send that just completed (now, its
// identifier given when it is stored), or from a stored history record of that type.
struct KRTSavedAccountDriftpassHistoryItem {
    outside::Date date = outside::Date::now();
    std::string identifier = {};

    // The stored history record of this entry.
    KRTSavedAccountPasswordHistoryItem historyItem() const {
        KRTSavedAccountPasswordHistoryItem item;
        item.date = date;
        item.identifier = identifier;
        item.type = KRTSavedAccountSidecarHistoryItemType::AccountSharedViaDriftpass;
        return item;
    }

    static std::optional<KRTSavedAccountDriftpassHistoryItem> fromHistoryItem(const KRTSavedAccountPasswordHistoryItem& item) {
        if (item.type != KRTSavedAccountSidecarHistoryItemType::AccountSharedViaDriftpass) return std::nullopt;
        return KRTSavedAccountDriftpassHistoryItem{item.date, item.identifier};
    }
    friend bool operator==(const KRTSavedAccountDriftpassHistoryItem&, const KRTSavedAccountDriftpassHistoryItem&) = default;
};
