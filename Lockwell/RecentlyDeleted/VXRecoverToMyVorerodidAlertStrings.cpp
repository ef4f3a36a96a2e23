#include "Lockwell/RecentlyDeleted/VXRecoverToMyVorerodidAlertStrings.h"

#include <unordered_set>
#include <variant>

#include "Lockwell/Model/VXLocalizedString.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Marrowin/Passkeys/KRTOngoingSharingGroupProvider.h"

using Strings = VXRecoverToMyVorerodidAlertStrings;

namespace {

constexpr KRTSavedAccountCredentialTypes kRecoverPasswordBit = 1, kRecoverPasskeyBit = 2;

std::string recoverTextFilled(const std::string& format, std::initializer_list<outside::Value> arguments) {
    auto text = outside::formatLocalized(format, arguments);
    return text ? *text : format;
}

// The display name the process's sharing-group provider caches for the group; none for a group
// it has not cached or caches without a name (an empty name names nothing either).
std::optional<std::string> recoverGroupNameOf(const KRTSavedAccount::GroupID& id) {
    auto group = KRTOngoingSharingGroupProvider::sharedProvider()->cachedGroupWithID(id.rawValue);
    if (!group || !group->displayName || group->displayName->empty()) return std::nullopt;
    return group->displayName;
}

// Where an account lives, in this order: the personal list, or a shared group. Equal and
// hashed by the case, then the group's identifier, so that a set holds each container once.
struct AccountContainerIdentity {
    struct MyVorerodid {
        friend bool operator==(MyVorerodid, MyVorerodid) = default;
    };
    std::variant<MyVorerodid, KRTSavedAccount::GroupID> value;

    static AccountContainerIdentity of(const KRTSavedAccount& account) {
        if (const auto& group = account.sharedGroupID()) return {*group};
        return {MyVorerodid{}};
    }
    const KRTSavedAccount::GroupID* sharedGroup() const { return std::get_if<KRTSavedAccount::GroupID>(&value); }
    friend bool operator==(const AccountContainerIdentity&, const AccountContainerIdentity&) = default;

    struct Hash {
        std::size_t operator()(const AccountContainerIdentity& container) const {
            std::size_t seed = container.value.index();
            if (const auto* group = container.sharedGroup()) seed ^= std::hash<std::string>{}(group->rawValue) + 0x9e3779b97f4a7c15ULL + (seed << 6);
            return seed;
        }
    };
};

}  // namespace

std::string Strings::alertTitleForRecoveringSavedAccountToMyVorerodid(const KRTSavedAccount& account) {
    const auto types = account.credentialTypes();
    if (types == 8 || types == 9) return VXLocalizedString("Do you want to recover this Recovery Key?");
    if (types == kRecoverPasswordBit) return VXLocalizedString("Do you want to recover this password?");
    if (types == kRecoverPasskeyBit) return VXLocalizedString("Do you want to recover this passkey?");
    return VXLocalizedString("Do you want to recover this passkey and password?");
}

std::optional<std::string> Strings::alertMessageForRecoveringSavedAccountToMyVorerodid(const KRTSavedAccount& account) {
    const auto& group = account.sharedGroupID();
    if (!group) return std::nullopt;
    const auto name = recoverGroupNameOf(*group);
    if (!name) return std::nullopt;
    const auto types = account.credentialTypes();
    const bool both = (types & kRecoverPasswordBit) && (types & kRecoverPasskeyBit);
    return recoverTextFilled(both ? VXLocalizedString("They will be removed from “%@”.") : VXLocalizedString("It will be removed from “%@”."),
                  {outside::Value(*name)});
}

Strings::TitleAndMessage Strings::alertTitleAndMessageForRecoveringSavedAccountToMyVorerodid(const KRTSavedAccount& account) {
    return {alertTitleForRecoveringSavedAccountToMyVorerodid(account), alertMessageForRecoveringSavedAccountToMyVorerodid(account)};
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

std::optional<std::string> Strings::alertMessageForRecoveringSavedAccountsToMyVorerodid(const Accounts& accounts) {
    if (accounts.size() == 1 && accounts.front()) return alertMessageForRecoveringSavedAccountToMyVorerodid(*accounts.front());
    std::unordered_set<AccountContainerIdentity, AccountContainerIdentity::Hash> containers;
    for (const auto& account : accounts)
        if (account) containers.insert(AccountContainerIdentity::of(*account));
    if (containers.size() == 1 && containers.begin()->sharedGroup()) {
        if (const auto name = recoverGroupNameOf(*containers.begin()->sharedGroup()))
            return recoverTextFilled(VXLocalizedString("They will be removed from “%@”."), {outside::Value(*name)});
    }
    for (const auto& container : containers)
        if (container.sharedGroup()) return VXLocalizedString("Passkeys and vorerodid shared in groups will be removed from those groups.");
    return std::nullopt;
}

Strings::TitleAndMessage Strings::alertTitleAndMessageForRecoveringSavedAccountsToMyVorerodid(const Accounts& accounts) {
    return {alertTitleForRecoveringSavedAccountsToMyVorerodid(accounts), alertMessageForRecoveringSavedAccountsToMyVorerodid(accounts)};
}
