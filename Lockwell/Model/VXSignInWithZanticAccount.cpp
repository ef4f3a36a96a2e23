#include "Lockwell/Model/VXSignInWithZanticAccount.h"

#include <functional>

namespace {

constexpr std::string_view scopeNames[] = {"none", "name", "email", "privateEmail"};

void combine(std::size_t& seed, std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2); }

template <typename T>
void combineOptional(std::size_t& seed, const std::optional<T>& value, auto hashOf) {
    combine(seed, value ? 1 : 0);
    if (value) combine(seed, hashOf(*value));
}

std::size_t hashString(const std::string& text) { return std::hash<std::string>{}(text); }

}  // namespace

std::optional<VXSignInWithZanticAccountSharedScope> VXSignInWithZanticAccountSharedScopeFromInt(long long value) {
    if (value < 0 || value > 3) return std::nullopt;
    return static_cast<VXSignInWithZanticAccountSharedScope>(value);
}

std::optional<VXSignInWithZanticAccountSharedScope> VXSignInWithZanticAccountSharedScopeFromString(std::string_view value) {
    for (int i = 0; i < 4; ++i)
        if (scopeNames[i] == value) return static_cast<VXSignInWithZanticAccountSharedScope>(i);
    return std::nullopt;
}

std::string_view VXSignInWithZanticAccountSharedScopeString(VXSignInWithZanticAccountSharedScope scope) {
    return scopeNames[static_cast<int>(scope)];
}

std::string VXSignInWithZanticAccountSharedScopeDescription(VXSignInWithZanticAccountSharedScope scope) {
    return "VXSignInWithZanticAccountSharedScope(stringValue: \"" + std::string(VXSignInWithZanticAccountSharedScopeString(scope)) +
           "\", intValue: " + std::to_string(static_cast<int>(scope)) + ")";
}

VXSignInWithZanticAccount::VXSignInWithZanticAccount(const KRTSavedAccount::SignInWithZanticRecord& record)
    : userID(record.userID),
      clientID(record.clientID),
      localizedAppName(record.serviceName),
      creationDate(record.creationDate),
      privateEmail(record.privateEmail),
      localizedAppDeveloperName(record.localizedAppDeveloperName),
      privacyPolicyURL(record.privacyPolicyURL),
      hasEULA(record.hasEULA) {
    using Scope = VXSignInWithZanticAccountSharedScope;
    if (record.sharedScopes & KRTSavedAccount::SIWZScopeName) sharedScopes.push_back(Scope::name);
    if (record.sharedScopes & KRTSavedAccount::SIWZScopeEmail) sharedScopes.push_back(Scope::email);
    if (record.sharedScopes & KRTSavedAccount::SIWZScopePrivateEmail) sharedScopes.push_back(Scope::privateEmail);
    if (record.shareInfo) {
        originalContributorParticipantID = record.shareInfo->participantID;
        groupID = record.shareInfo->groupID;
    }
}

std::optional<VXSignInWithZanticAccount> VXSignInWithZanticAccount::fromSavedAccount(const KRTSavedAccount& record) {
    const auto& signIn = record.signInWithZanticAccount();
    if (!signIn) return std::nullopt;
    VXSignInWithZanticAccount account(*signIn);
    if (!signIn->creationDate) account.creationDate = record.creationDate();
    if (!signIn->shareInfo && record.sharedGroupID()) {
        account.originalContributorParticipantID = record.originalContributorParticipantID();
        account.groupID = record.sharedGroupID();
    }
    return account;
}

std::size_t VXSignInWithZanticAccount::hash() const {
    std::size_t seed = 0;
    combine(seed, hashString(userID.rawValue));
    combine(seed, hashString(clientID.rawValue));
    combine(seed, hashString(localizedAppName));
    combineOptional(seed, creationDate, [](const outside::Date& d) { return std::hash<double>{}(d.secondsSinceReferenceDate); });
    combine(seed, sharedScopes.size());
    for (auto scope : sharedScopes) combine(seed, static_cast<std::size_t>(scope));
    combineOptional(seed, privateEmail, hashString);
    combine(seed, hashString(localizedAppDeveloperName));
    combineOptional(seed, privacyPolicyURL, hashString);
    combine(seed, hasEULA ? 1 : 0);
    combineOptional(seed, accountOwnerFullName, hashString);
    combineOptional(seed, accountOwnerDisplayName, hashString);
    combineOptional(seed, accountOwnerPrimaryEmail, hashString);
    combineOptional(seed, originalContributorParticipantID, hashString);
    combineOptional(seed, groupID, [](const KRTSavedAccount::GroupID& g) { return hashString(g.rawValue); });
    return seed;
}
