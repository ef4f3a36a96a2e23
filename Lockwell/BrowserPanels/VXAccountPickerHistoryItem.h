// One entry of an account's history in the account picker's recently-used section: the
// account and the history record it pairs with it (a password the account had, one made or
// generated for it, or another event such as a share). An entry is an object: C++ has no common
// root object class, so it is a class of its own held by shared reference; the picker's row
// tags and its selection compare the entry pointers, so entries of two accounts made from one
// record stay apart. Its identity for lists and selection is `id()`, the record's identifier,
// so two entries of one record share one identity whatever their accounts.
//
// Caches nothing: its identity and password are read from the record each time. Changed and
// read on the picker's thread. Holds a password: never log it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "Lockwell/Model/VXAccount.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountSidecarHistoryItem.h"

class VXAccountPickerHistoryItem {
public:
    using Configuration = std::shared_ptr<const KRTSavedAccountSidecarHistoryItem>;

    VXAccountPickerHistoryItem(VXAccount account, Configuration configuration)
        : account_(std::move(account)), configuration_(std::move(configuration)) {}

    const VXAccount& account() const { return account_; }
    void setAccount(VXAccount account) { account_ = std::move(account); }
    VXAccount& account() { return account_; }

    const Configuration& configuration() const { return configuration_; }
    void setConfiguration(Configuration configuration) { configuration_ = std::move(configuration); }
    Configuration& configuration() { return configuration_; }

    // The record's identifier, read from the record each time.
    const std::string& id() const;
    // The password the record carries, by its type: a changed or created password of the
    // account's history, or a generated one; nothing for the other events, nor for a record
    // whose class does not match its type.
    std::optional<std::string> password() const;

private:
    VXAccount account_;
    Configuration configuration_;
};

using VXAccountPickerHistoryItemPtr = std::shared_ptr<VXAccountPickerHistoryItem>;
