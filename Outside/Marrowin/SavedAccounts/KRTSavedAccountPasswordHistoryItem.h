// One record of a saved account's history as the store keeps it: a password the account had
// (or another event of its history, told by its type), with when it happened and the
// identifier that tells it apart from the account's other history records. A password record
// the store made for a change also holds the password that the change replaced. A value; it
// holds passwords, so never log it.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Outside/Dispatch/Date.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountSidecarHistoryItem.h"

class KRTSavedAccountPasswordHistoryItem final : public KRTSavedAccountSidecarHistoryItem {
public:
    KRTSavedAccountPasswordHistoryItem() = default;
    KRTSavedAccountPasswordHistoryItem(outside::Date date, std::string password,
                                       std::string_view type = KRTSavedAccountSidecarHistoryItemTypePassword, std::string identifier = {},
                                       std::optional<std::string> oldPassword = std::nullopt,
                                       std::optional<std::string> sharedGroupEventType = std::nullopt,
                                       std::optional<std::string> sharedGroupName = std::nullopt)
        : password(std::move(password)),
          oldPassword(std::move(oldPassword)),
          sharedGroupEventType(std::move(sharedGroupEventType)),
          sharedGroupName(std::move(sharedGroupName)),
          date_(date),
          type_(type),
          identifier_(std::move(identifier)) {}

    std::string_view type() const override { return type_; }
    const std::string& identifier() const override { return identifier_; }
    outside::Date date() const override { return date_; }
    void setType(std::string_view type) { type_ = type; }
    void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }
    void setDate(outside::Date date) { date_ = date; }

    std::string password;
    // The password this record's password replaced, where the store knows it; none in a
    // record written before the store kept it.
    std::optional<std::string> oldPassword = std::nullopt;
    // A record of the type SharedGroup: what happened (one of the shared group event types)
    // and the group's name where it was known.
    std::optional<std::string> sharedGroupEventType = std::nullopt;
    std::optional<std::string> sharedGroupName = std::nullopt;

    // A new password entry: no identifier and no old password of its own.
    static KRTSavedAccountPasswordHistoryItem initWithDate(outside::Date date, std::string password, std::string_view type) {
        return KRTSavedAccountPasswordHistoryItem(date, std::move(password), type);
    }
    // Whether the record is a password entry (a password set, changed, saved or generated),
    // not a share with a nearby device or an event in a shared group.
    bool isPasswordEntry() const {
        return type_ != KRTSavedAccountSidecarHistoryItemTypeSharedGroup && type_ != KRTSavedAccountSidecarHistoryItemTypeAccountSharedViaDriftpass;
    }

    static std::string identifierForPosition(std::size_t position) { return "history-" + std::to_string(position); }
    friend bool operator==(const KRTSavedAccountPasswordHistoryItem& a, const KRTSavedAccountPasswordHistoryItem& b) {
        return a.date_ == b.date_ && a.password == b.password && a.type_ == b.type_ && a.identifier_ == b.identifier_ &&
               a.oldPassword == b.oldPassword && a.sharedGroupEventType == b.sharedGroupEventType && a.sharedGroupName == b.sharedGroupName;
    }

private:
    outside::Date date_;
    std::string type_ = std::string(KRTSavedAccountSidecarHistoryItemTypePassword);
    // Given by the store when the record is added (empty until then); a record stored without
    // one is known by its position in the account's history.
    std::string identifier_;
};

namespace krt_saved_account_history {
// The store keeps a record's type as a number, the position in this table.
inline constexpr std::string_view storedTypes[] = {
    KRTSavedAccountSidecarHistoryItemTypePassword,        KRTSavedAccountSidecarHistoryItemTypePasswordChanged,
    KRTSavedAccountSidecarHistoryItemTypePasswordCreated, KRTSavedAccountSidecarHistoryItemTypePasswordGenerated,
    KRTSavedAccountSidecarHistoryItemTypeSharedGroup,     KRTSavedAccountSidecarHistoryItemTypeAccountSharedViaDriftpass,
};
}  // namespace krt_saved_account_history

// The type of a stored record from the number the store keeps. A number the table lacks
// (written by a later version) is kept as its decimal text, so that it is written back as it
// was read.
inline std::string KRTSavedAccountHistoryTypeForStoredCode(std::int64_t code) {
    using krt_saved_account_history::storedTypes;
    if (code >= 0 && static_cast<std::size_t>(code) < std::size(storedTypes)) return std::string(storedTypes[code]);
    return std::to_string(code);
}

// The number the store keeps for a record's type.
inline std::int64_t KRTSavedAccountHistoryStoredCodeForType(std::string_view type) {
    using krt_saved_account_history::storedTypes;
    for (std::size_t code = 0; code < std::size(storedTypes); ++code)
        if (storedTypes[code] == type) return static_cast<std::int64_t>(code);
    std::int64_t code = 0;
    const auto [end, error] = std::from_chars(type.data(), type.data() + type.size(), code);
    // Every record is made with one of the constants or read back from the store, so any other
    // type is kept as a plain password entry.
    return error == std::errc() && end == type.data() + type.size() ? code : 0;
}

// One entry of a saved account's history recording that the account was shared with a nearby
// device: when that happened. Made without arguments for a send that just completed (now, its
// identifier given when it is stored), or from a stored history record of that type.
class KRTSavedAccountDriftpassHistoryItem final : public KRTSavedAccountSidecarHistoryItem {
public:
    KRTSavedAccountDriftpassHistoryItem() = default;
    KRTSavedAccountDriftpassHistoryItem(outside::Date date, std::string identifier) : date_(date), identifier_(std::move(identifier)) {}

    std::string_view type() const override { return KRTSavedAccountSidecarHistoryItemTypeAccountSharedViaDriftpass; }
    const std::string& identifier() const override { return identifier_; }
    outside::Date date() const override { return date_; }

    // The stored history record of this entry.
    KRTSavedAccountPasswordHistoryItem historyItem() const {
        return KRTSavedAccountPasswordHistoryItem(date_, "", KRTSavedAccountSidecarHistoryItemTypeAccountSharedViaDriftpass, identifier_);
    }

    static std::optional<KRTSavedAccountDriftpassHistoryItem> fromHistoryItem(const KRTSavedAccountPasswordHistoryItem& item) {
        if (item.type() != KRTSavedAccountSidecarHistoryItemTypeAccountSharedViaDriftpass) return std::nullopt;
        return KRTSavedAccountDriftpassHistoryItem{item.date(), item.identifier()};
    }
    friend bool operator==(const KRTSavedAccountDriftpassHistoryItem& a, const KRTSavedAccountDriftpassHistoryItem& b) {
        return a.date_ == b.date_ && a.identifier_ == b.identifier_;
    }

private:
    outside::Date date_ = outside::Date::now();
    std::string identifier_;
};
