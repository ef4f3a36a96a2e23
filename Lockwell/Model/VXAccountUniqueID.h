// The identity of an account of the password manager, independent of the saved-account
// store's record identifiers: a combined identifier for logins, passkeys, recovery keys and
// every demonstration account, or a sign-in-service identifier. Its text form (description())
// is the key every list, selection, window and drag payload uses to find an account again
// after a reload.
//
// Text form: "customTitle=…; user=…; protectionSpaces=[…]; passkey_rpid=…;
// passkey_credentialID=…; groupID=…;" (sign-in-service: "customTitle=…; userID=…;
// serviceName=…; clientID=…; privateEmail=…; groupID=…;"). An absent value is written nil.
// A value that could be mistaken for another (the text nil, an empty list element, or one
// holding any of ; = , [ ] " \) is written in double quotes with " and \ escaped, so two
// different identities never share a text; every other value is written as it stands.
//
// Plain values; any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"

struct VXAccountCombinedUniqueID {
    std::optional<std::string> customTitle;
    std::optional<std::string> userName;
    std::vector<std::string> protectionSpaces;
    std::optional<KRTSavedAccount::PasskeyRelyingPartyID> passkeyRelyingPartyID;
    std::optional<KRTSavedAccount::PasskeyCredentialID> passkeyCredentialID;
    std::optional<KRTSavedAccount::GroupID> groupID;

    std::string description() const;
    // Feeds the fields in declaration order (an optional its presence, then its value; the
    // list its length, then its elements).
    std::size_t hash() const;
    friend bool operator==(const VXAccountCombinedUniqueID&, const VXAccountCombinedUniqueID&) = default;
};

struct VXAccountSIWZUniqueID {
    std::optional<std::string> customTitle;
    std::string userID;
    std::optional<std::string> serviceName;
    KRTSavedAccount::SIWZClientID clientID;
    std::optional<std::string> privateEmail;
    std::optional<KRTSavedAccount::GroupID> groupID;

    std::string description() const;
    std::size_t hash() const;
    friend bool operator==(const VXAccountSIWZUniqueID&, const VXAccountSIWZUniqueID&) = default;
};

class VXAccountUniqueID {
public:
    using Kind = std::variant<VXAccountCombinedUniqueID, VXAccountSIWZUniqueID>;

    explicit VXAccountUniqueID(Kind kind) : kind_(std::move(kind)) {}
    // The identity of a saved record.
    static VXAccountUniqueID forSavedAccount(const KRTSavedAccount& savedAccount);

    const Kind& kind() const { return kind_; }
    bool isSignInWithZantic() const { return kind_.index() == 1; }
    std::string description() const;
    // Replaces the group of whichever kind this holds.
    void setGroupID(std::optional<KRTSavedAccount::GroupID> groupID);

    // The case index (0 combined, 1 sign-in service), then the fields of the kind held: equal
    // identifiers hash equally, and a combined and a sign-in-service identifier whose fields
    // coincide stay apart.
    std::size_t hash() const;
    friend bool operator==(const VXAccountUniqueID&, const VXAccountUniqueID&) = default;

private:
    Kind kind_;
};

template <>
struct std::hash<VXAccountCombinedUniqueID> {
    std::size_t operator()(const VXAccountCombinedUniqueID& id) const noexcept { return id.hash(); }
};
template <>
struct std::hash<VXAccountSIWZUniqueID> {
    std::size_t operator()(const VXAccountSIWZUniqueID& id) const noexcept { return id.hash(); }
};
template <>
struct std::hash<VXAccountUniqueID> {
    std::size_t operator()(const VXAccountUniqueID& id) const noexcept { return id.hash(); }
};
