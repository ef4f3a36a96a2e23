// One account made with the vendor's sign-in service, as the password manager shows it: the
// service's ids, the app and its developer, what it was shared, when it was made, who owns it
// (filled by the account value) and the group it lies in. A plain value, equal and hashed
// over all its fields in order.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Dispatch/Date.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"

// What the sign-in service shared with an app. Also a coding key: its string value is the
// case name, its integer value the raw value.
enum class VXSignInWithZanticAccountSharedScope : int { none = 0, name = 1, email = 2, privateEmail = 3 };

// 0 to 3; nothing for any other value.
std::optional<VXSignInWithZanticAccountSharedScope> VXSignInWithZanticAccountSharedScopeFromInt(long long value);
// Exactly one of the case names, case-sensitive; nothing for anything else.
std::optional<VXSignInWithZanticAccountSharedScope> VXSignInWithZanticAccountSharedScopeFromString(std::string_view value);
std::string_view VXSignInWithZanticAccountSharedScopeString(VXSignInWithZanticAccountSharedScope scope);
// The coding-key description: `VXSignInWithZanticAccountSharedScope(stringValue: "email", intValue: 2)`.
std::string VXSignInWithZanticAccountSharedScopeDescription(VXSignInWithZanticAccountSharedScope scope);

struct VXSignInWithZanticAccount {
    KRTSavedAccount::SIWZUserID userID;
    KRTSavedAccount::SIWZClientID clientID;
    std::string localizedAppName;
    std::optional<outside::Date> creationDate;
    std::vector<VXSignInWithZanticAccountSharedScope> sharedScopes;
    std::optional<std::string> privateEmail;
    std::string localizedAppDeveloperName;
    std::optional<std::string> privacyPolicyURL;
    bool hasEULA = false;
    std::optional<std::string> accountOwnerFullName;
    std::optional<std::string> accountOwnerDisplayName;
    std::optional<std::string> accountOwnerPrimaryEmail;
    std::optional<std::string> originalContributorParticipantID;
    std::optional<KRTSavedAccount::GroupID> groupID;

    VXSignInWithZanticAccount() = default;
    // From a saved account's sign-in record; the owner fields stay absent. Cannot fail.
    explicit VXSignInWithZanticAccount(const KRTSavedAccount::SignInWithZanticRecord& record);

    // From a saved account: its sign-in record's value, nothing without one. Records stored
    // before the sign-in record carried its date and share take those from the saved account.
    static std::optional<VXSignInWithZanticAccount> fromSavedAccount(const KRTSavedAccount& record);

    std::size_t hash() const;
    friend bool operator==(const VXSignInWithZanticAccount&, const VXSignInWithZanticAccount&) = default;
};

template <>
struct std::hash<VXSignInWithZanticAccount> {
    std::size_t operator()(const VXSignInWithZanticAccount& account) const { return account.hash(); }
};
