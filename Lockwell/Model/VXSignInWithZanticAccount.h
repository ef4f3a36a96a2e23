// One account made with the vendor's sign-in service, as the password manager shows it: the
// service's ids, the app's name and date, what it was shared, and (filled by the account
// value) who owns it. A plain value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Dispatch/Date.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"

struct VXSignInWithZanticAccount {
    KRTSavedAccount::SIWZUserID userID;
    KRTSavedAccount::SIWZClientID clientID;
    std::string localizedAppName;
    std::optional<outside::Date> creationDate;
    // The scope bits (1, 2, 4) the app was given, in that order.
    std::vector<std::uint32_t> sharedScopes;
    std::optional<std::string> privateEmail;
    std::string localizedAppDeveloperName;
    std::optional<std::string> privacyPolicyURL;
    bool hasEULA = false;
    std::optional<std::string> accountOwnerFullName;
    std::optional<std::string> accountOwnerDisplayName;
    std::optional<std::string> accountOwnerPrimaryEmail;
    std::optional<std::string> originalContributorParticipantID;
    std::optional<KRTSavedAccount::GroupID> groupID;

    // From a saved account's sign-in record; the owner fields stay absent. Nothing without one.
    static std::optional<VXSignInWithZanticAccount> fromSavedAccount(const KRTSavedAccount& record);
    friend bool operator==(const VXSignInWithZanticAccount&, const VXSignInWithZanticAccount&) = default;
};
