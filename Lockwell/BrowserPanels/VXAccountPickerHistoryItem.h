// One entry of an account's history in the account picker's recently-used section: the
// account and the event (a password it had, or one generated for it). An entry is an object:
// identity, equality and hash are the entry's own (the picker's row tags compare the entry
// pointers), so entries of two accounts made from one record stay apart; `id()` reads the
// record's identifier.
//
// Immutable (rows and the selection share one entry; a changed pairing is a new entry); any
// thread. Holds a password: never log it.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "Lockwell/Model/VXAccount.h"
#include "Outside/Marrowin/GeneratedPasswords/KRTGeneratedPassword.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountPasswordHistoryItem.h"

class VXAccountPickerHistoryItem {
public:
    using Entry = std::variant<KRTSavedAccountPasswordHistoryItem, KRTGeneratedPasswordPtr>;

    static std::shared_ptr<const VXAccountPickerHistoryItem> make(VXAccount account, Entry entry) {
        return std::shared_ptr<const VXAccountPickerHistoryItem>(new VXAccountPickerHistoryItem(std::move(account), std::move(entry)));
    }

    const VXAccount& account() const { return account_; }
    const Entry& configuration() const { return entry_; }
    // The record's identifier, read from the record each time.
    const std::string& id() const {
        if (const auto* past = std::get_if<KRTSavedAccountPasswordHistoryItem>(&entry_)) return past->identifier;
        static const std::string none;
        const auto& generated = std::get<KRTGeneratedPasswordPtr>(entry_);
        return generated ? generated->uniqueIdentifier() : none;
    }
    // The password the entry records: a changed or created password of the account's history,
    // or a generated one; nothing for the other events.
    std::optional<std::string> password() const {
        if (const auto* past = std::get_if<KRTSavedAccountPasswordHistoryItem>(&entry_)) {
            using Type = KRTSavedAccountSidecarHistoryItemType;
            if (past->type == Type::PasswordChanged || past->type == Type::PasswordCreated) return past->password;
            return std::nullopt;
        }
        const auto& generated = std::get<KRTGeneratedPasswordPtr>(entry_);
        return generated ? generated->password() : std::nullopt;
    }

private:
    VXAccountPickerHistoryItem(VXAccount account, Entry entry) : account_(std::move(account)), entry_(std::move(entry)) {}

    VXAccount account_;
    Entry entry_;
};

using VXAccountPickerHistoryItemPtr = std::shared_ptr<const VXAccountPickerHistoryItem>;
