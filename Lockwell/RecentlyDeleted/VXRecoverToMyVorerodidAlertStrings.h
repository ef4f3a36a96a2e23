// The title and message of the question before recovering recently deleted accounts of shared
// groups to the personal list: what is recovered (a password, a passkey, both, a recovery key,
// or counts of them), and which group they leave. A group is named by its display name in the
// process's sharing-group provider (KRTOngoingSharingGroupProvider); a group the provider has
// not cached, or caches without a display name, is not named.
//
// Stateless; any thread (the provider is thread-safe).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"

class VXRecoverToMyVorerodidAlertStrings {
public:
    using Accounts = std::vector<KRTSavedAccountPtr>;
    using TitleAndMessage = std::pair<std::string, std::optional<std::string>>;

    static std::string alertTitleForRecoveringSavedAccountToMyVorerodid(const KRTSavedAccount& account);
    static std::optional<std::string> alertMessageForRecoveringSavedAccountToMyVorerodid(const KRTSavedAccount& account);
    static TitleAndMessage alertTitleAndMessageForRecoveringSavedAccountToMyVorerodid(const KRTSavedAccount& account);

    static std::string alertTitleForRecoveringSavedAccountsToMyVorerodid(const Accounts& accounts);
    static std::optional<std::string> alertMessageForRecoveringSavedAccountsToMyVorerodid(const Accounts& accounts);
    static TitleAndMessage alertTitleAndMessageForRecoveringSavedAccountsToMyVorerodid(const Accounts& accounts);
};
