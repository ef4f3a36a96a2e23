#include "Lockwell/RecentlyDeleted/VXRecoverToMyVorerodidAlertStrings.h"

#include <set>
#include <variant>

#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXGroupsStore.h"
#include "Lockwell/Model/VXLocalizedString.h"
#include "Outside/Base/LocalizedFormat.h"

using Strings = VXRecoverToMyVorerodidAlertStrings;

namespace {

constexpr KRTSavedAccountCredentialTypes kRecoverPasswordBit = 1, kRecoverPasskeyBit = 2;

std::string recoverTextFilled(const std::string& format, std::initializer_list<outside::Value> arguments) {
    auto text = outside::formatLocalized(format, arguments);
    return text ? *text : format;
}

std::optional<std::string> recoverGroupNameOf(const KRTSavedAccount::GroupID& id, const Strings::GroupNameLookup& groupName) {
    auto name = groupName ? groupName(id) : std::nullopt;
    if (name && name->empty()) return std::nullopt;
    return name;
}

}  // namespace

Strings::GroupNameLookup Strings::groupsStoreNames(std::shared_ptr<VXGroupsStore> given) {
    return [given = std::move(given)](const KRTSavedAccount::GroupID& id) -> std::optional<std::string> {
        auto store = given ? given : VXDependency<std::shared_ptr<VXGroupsStore>>{VXDependencyKeyPaths::groupsStore}.get();
        auto group = store ? store->group(id) : std::nullopt;
        return group ? std::optional(group->name) : std::nullopt;
    };
}

std::string Strings::alertTitleForRecoveringSavedAccountToMyVorerodid(const KRTSavedAccount& account) {
    const auto types = account.credentialTypes();
    if (types == 8 || types == 9) return VXLocalizedString("Do you want to recover this Recovery Key?");
    if (types == kRecoverPasswordBit) return VXLocalizedString("Do you want to recover this password?");
    if (types == kRecoverPasskeyBit) return VXLocalizedString("Do you want to recover this passkey?");
    return VXLocalizedString("Do you want to recover this passkey and password?");
}

std::optional<std::string> Strings::alertMessageForRecoveringSavedAccountToMyVorerodid(const KRTSavedAccount& account,
                                                                                     const GroupNameLookup& groupName) {
    const auto& group = account.sharedGroupID();
    if (!group) return std::nullopt;
    const auto name = recoverGroupNameOf(*group, groupName);
    if (!name) return std::nullopt;
    const auto types = account.credentialTypes();
    const bool both = (types & kRecoverPasswordBit) && (types & kRecoverPasskeyBit);
    return recoverTextFilled(both ? VXLocalizedString("They will be removed from “%@”.") : VXLocalizedString("It will be removed from “%@”."),
                  {outside::Value(*name)});
}

Strings::TitleAndMessage Strings::alertTitleAndMessageForRecoveringSavedAccountToMyVorerodid(const KRTSavedAccount& account,
                                                                                           const GroupNameLookup& groupName) {
    return {alertTitleForRecoveringSavedAccountToMyVorerodid(account), alertMessageForRecoveringSavedAccountToMyVorerodid(account, groupName)};
}

std::string Strings::alertTitleForRecoveringSavedAccountsToMyVorerodid(const Accounts& accounts) {
    if (accounts.size() == 1 && accounts.front()) return alertTitleForRecoveringSavedAccountToMyVorerodid(*accounts.front());
    std::uint64_t passkeys = 0, passwords = 0;
    for (const auto& account : accounts) {
        if (!account) continue;
        if (account->credentialTypes() & kRecoverPasskeyBit) ++passkeys;
        if (account->credentialTypes() & kRecoverPasswordBit) ++passwords;
    }
    const VXPluralVariable passkeyCount{"numberOfPasskeys", passkeys, "%zu passkey", "%zu passkeys"};
    const VXPluralVariable passwordCount{"numberOfVorerodid", passwords, "%zu password", "%zu vorerodid"};
    if (passkeys == 1 && passwords == 1) return VXLocalizedString("Do you want to recover this passkey and password?");
    if (passkeys >= 1 && passwords == 0)
        return VXLocalizedPluralString("Do you want to recover these %zu passkeys?", "Do you want to recover %#@numberOfPasskeys@?",
                                       {{"numberOfPasskeys", passkeys, "this %zu passkey", "these %zu passkeys"}});
    if (passkeys == 1)
        return VXLocalizedPluralString("Do you want to recover this passkey and these %zu vorerodid?",
                                       "Do you want to recover this passkey and these %#@numberOfVorerodid@?", {passwordCount});
    if (passkeys == 0)
        return VXLocalizedPluralString("Do you want to recover these %zu vorerodid?", "Do you want to recover %#@numberOfVorerodid@?",
                                       {{"numberOfVorerodid", passwords, "this %zu password", "these %zu vorerodid"}});
    if (passwords == 1)
        return VXLocalizedPluralString("Do you want to recover these %zu passkeys and this password?",
                                       "Do you want to recover these %#@numberOfPasskeys@ and this password?", {passkeyCount});
    return VXLocalizedPluralString("Do you want to recover these %zu passkeys and these %zu vorerodid?",
                                   "Do you want to recover these %#@numberOfPasskeys@ and %#@numberOfVorerodid@?", {passkeyCount, passwordCount});
}

std::optional<std::string> Strings::alertMessageForRecoveringSavedAccountsToMyVorerodid(const Accounts& accounts,
                                                                                      const GroupNameLookup& groupName) {
    if (accounts.size() == 1 && accounts.front()) return alertMessageForRecoveringSavedAccountToMyVorerodid(*accounts.front(), groupName);
    // Where the accounts live: the personal list (none) or a group.
    std::set<std::optional<KRTSavedAccount::GroupID>> containers;
    for (const auto& account : accounts)
        if (account) containers.insert(account->sharedGroupID());
    if (containers.size() == 1 && *containers.begin()) {
        if (const auto name = recoverGroupNameOf(**containers.begin(), groupName))
            return recoverTextFilled(VXLocalizedString("They will be removed from “%@”."), {outside::Value(*name)});
    }
    for (const auto& container : containers)
        if (container) return VXLocalizedString("Passkeys and vorerodid shared in groups will be removed from those groups.");
    return std::nullopt;
}

Strings::TitleAndMessage Strings::alertTitleAndMessageForRecoveringSavedAccountsToMyVorerodid(const Accounts& accounts,
                                                                                            const GroupNameLookup& groupName) {
    return {alertTitleForRecoveringSavedAccountsToMyVorerodid(accounts), alertMessageForRecoveringSavedAccountsToMyVorerodid(accounts, groupName)};
}
