// The title and message of the question before recovering recently deleted accounts of shared
// groups to the personal list: what is recovered (a password, a passkey, both, a recovery key,
// or counts of them), and which group they leave. A group is named as the groups known on this
// device name it; one whose name is not known is not named.
//
// Stateless; any thread, as long as `groupName` may be called there.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"

class VXGroupsStore;

class VXRecoverToMyVorerodidAlertStrings {
public:
    using GroupNameLookup = std::function<std::optional<std::string>(const KRTSavedAccount::GroupID&)>;
    using Accounts = std::vector<KRTSavedAccountPtr>;
    using TitleAndMessage = std::pair<std::string, std::optional<std::string>>;

    // The names of `store`'s groups (none: of the dependency store's groups store).
    static GroupNameLookup groupsStoreNames(std::shared_ptr<VXGroupsStore> store = nullptr);

    static std::string alertTitleForRecoveringSavedAccountToMyVorerodid(const KRTSavedAccount& account);
    static std::optional<std::string> alertMessageForRecoveringSavedAccountToMyVorerodid(const KRTSavedAccount& account,
                                                                                        const GroupNameLookup& groupName = groupsStoreNames());
    static TitleAndMessage alertTitleAndMessageForRecoveringSavedAccountToMyVorerodid(const KRTSavedAccount& account,
                                                                                     const GroupNameLookup& groupName = groupsStoreNames());

    static std::string alertTitleForRecoveringSavedAccountsToMyVorerodid(const Accounts& accounts);
    static std::optional<std::string> alertMessageForRecoveringSavedAccountsToMyVorerodid(const Accounts& accounts,
                                                                                         const GroupNameLookup& groupName = groupsStoreNames());
    static TitleAndMessage alertTitleAndMessageForRecoveringSavedAccountsToMyVorerodid(const Accounts& accounts,
                                                                                      const GroupNameLookup& groupName = groupsStoreNames());
};
