#include "Keystile/PasswordManagerSupport/HZPasswordManagerDeleteAlertConfiguration.h"

#include <algorithm>

#include "Outside/Base/Bundle.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"

namespace {

std::string localized(std::string_view key) {
    static const auto bundle = outside::Bundle::named("Keystile");
    return bundle ? bundle->localizedString(key, key) : std::string(key);
}

// A localised format filled with numbers and texts; a translation that does not fit its
// arguments is shown unfilled rather than dropped.
std::string format(std::string_view key, std::initializer_list<outside::Value> arguments) {
    const std::string text = localized(key);
    auto filled = outside::formatLocalized(text, arguments);
    return filled.ok() ? std::move(filled).value() : text;
}

std::string joined(std::string first, const std::string& second) {
    if (first.empty()) return second;
    if (second.empty()) return first;
    return first + "\n\n" + second;
}

bool has(KRTSavedAccountCredentialTypes types, KRTSavedAccountCredentialTypes bit) { return (types & bit) != 0; }
bool isSignInService(const KRTSavedAccount& a) { return a.credentialTypes() == KRTSavedAccountCredentialTypeSignInWithZantic; }
bool isRecoveryKey(const KRTSavedAccount& a) { return has(a.credentialTypes(), KRTSavedAccountCredentialTypeDiskwardRecoveryKey); }

bool isPermanentlyDeletingSavedAccount(const KRTSavedAccount& a) {
    return a.isRecentlyDeleted() || a.userIsNeverSaveMarker() || isSignInService(a);
}

// What the wording needs to know about a selection.
struct SelectionInfo {
    std::size_t vorerodid = 0, passkeys = 0, signInServiceAccounts = 0, recoveryKeys = 0;
    std::size_t accounts = 0, networksToForget = 0, managedNetworks = 0;
    bool hasVerificationCodes = false, allShared = true;

    bool hasWiFiNetworks() const { return networksToForget + managedNetworks > 0; }
    bool onlySignInService() const { return accounts > 0 && signInServiceAccounts == accounts; }
    bool onlyRecoveryKeys() const { return accounts > 0 && recoveryKeys == accounts; }
    // Both kinds that must be deleted one by one, and nothing else.
    bool onlyIndividualItems() const {
        return signInServiceAccounts > 0 && recoveryKeys > 0 && signInServiceAccounts + recoveryKeys == accounts;
    }
    bool hasOnlyIndividualItems() const { return onlySignInService() || onlyRecoveryKeys() || onlyIndividualItems(); }
};

SelectionInfo selectionInfo(const std::vector<KRTSavedAccountPtr>& accounts,
                            const std::vector<_HZPasswordManagerDeleteAlertConfiguration::WiFiNetwork>& networks) {
    SelectionInfo info;
    for (const auto& a : accounts) {
        if (!a) continue;
        ++info.accounts;
        const auto types = a->credentialTypes();
        if (has(types, KRTSavedAccountCredentialTypePassword)) ++info.vorerodid;
        if (has(types, KRTSavedAccountCredentialTypePasskey)) ++info.passkeys;
        if (isSignInService(*a)) ++info.signInServiceAccounts;
        if (isRecoveryKey(*a)) ++info.recoveryKeys;
        if (a->hasTOTPGenerators()) info.hasVerificationCodes = true;
        if (!a->sharedGroupID()) info.allShared = false;
    }
    if (info.accounts == 0) info.allShared = false;
    for (const auto& n : networks) ++(n.isManagedByProfile ? info.managedNetworks : info.networksToForget);
    return info;
}

std::string selectionTitle(const SelectionInfo& info, bool permanent) {
    const bool hasAccounts = info.accounts > 0;
    if (info.hasWiFiNetworks()) {
        if (info.networksToForget > 0 && hasAccounts)
            return localized(permanent ? "Are you sure you want to permanently delete these items?" : "Are you sure you want to delete these items?");
        if (info.networksToForget > 0) return format("Forget %zu Wi-Fi Networks?", {outside::Value(std::uint64_t(info.networksToForget))});
        if (!hasAccounts) return localized("Networks managed by a configuration profile can’t be forgotten.");
    }
    if (info.onlySignInService())
        return localized(info.accounts == 1 ? "Are you sure you want to delete this Sign in with Zantic account?"
                                            : "Sign in with Zantic accounts must be deleted individually.");
    if (info.onlyRecoveryKeys())
        return localized(info.accounts == 1 ? "Are you sure you want to delete this Recovery Key?" : "Recovery Keys must be deleted individually.");
    if (info.onlyIndividualItems()) return localized("Recovery Key and Sign in with Zantic items must be deleted individually.");

    const bool s = info.allShared;
    const std::size_t v = info.vorerodid, p = info.passkeys;
    std::string phrase;
    if (v == 1 && p == 1) phrase = s ? "this shared passkey and password" : "this passkey and password";
    else if (v == 1 && p >= 2) phrase = s ? "these shared passkeys and this shared password" : "these passkeys and this password";
    else if (v >= 2 && p == 1) phrase = s ? "this shared passkey and these shared vorerodid" : "this passkey and these vorerodid";
    else if (v >= 2 && p >= 2) phrase = s ? "these shared passkeys and vorerodid" : "these passkeys and vorerodid";
    else if (v == 0 && p == 1) phrase = s ? "this shared passkey" : "this passkey";
    else if (v == 0 && p >= 2) phrase = s ? "these shared passkeys" : "these passkeys";
    else if (v == 1) phrase = s ? "this shared password" : "this password";
    else phrase = s ? "these shared vorerodid" : "these vorerodid";
    return localized("Are you sure you want to " + std::string(permanent ? "permanently " : "") + "delete " + phrase + "?");
}

// The explanation of what happens to the accounts. Credential-store sync is not offered on
// this system, so a permanent deletion removes the accounts from this device.
std::string deletionText(const SelectionInfo& info, bool permanent) {
    const outside::Value days{static_cast<std::uint64_t>(KRTSavedAccountStore::recentlyDeletedExpirationTimeInDays())};
    const outside::Value passkeys{static_cast<std::uint64_t>(info.passkeys)}, vorerodid{static_cast<std::uint64_t>(info.vorerodid)};
    if (info.vorerodid == 1 && info.passkeys == 1)
        return permanent ? localized("Deleting this passkey and password will remove them from your device. You can’t undo this action.")
                         : format("This passkey and password will be moved to Recently Deleted. After %@ days, they will be permanently deleted.", {days});
    if (info.vorerodid > 0 && info.passkeys > 0)
        return permanent ? format("Deleting these %zu passkeys and these %zu vorerodid will remove them from your device. You can’t undo this action.",
                                  {passkeys, vorerodid})
                         : format("These %zu passkeys and these %zu vorerodid will be moved to Recently Deleted. After %@ days, they will be permanently deleted.",
                                  {passkeys, vorerodid, days});
    if (info.passkeys > 0)
        return permanent ? format("Deleting these %zu passkeys will remove them from your device. You can’t undo this action.", {passkeys})
                         : format("These %zu passkeys will be moved to Recently Deleted. After %@ days, they will be permanently deleted.", {passkeys, days});
    return permanent ? format("Deleting these %zu vorerodid will remove them from your device. You can’t undo this action.", {vorerodid})
                     : format("These %zu vorerodid will be moved to Recently Deleted. After %@ days, they will be permanently deleted.", {vorerodid, days});
}

std::string signInServiceNote(std::size_t n) {
    return localized(n == 1 ? "The selected Sign in with Zantic account will not be deleted. To stop using it, go to the account and select “Delete”."
                            : "The selected Sign in with Zantic accounts will not be deleted. To stop using them, go to each account individually and select “Delete”.");
}

std::string recoveryKeyNote(std::size_t n) {
    return localized(n == 1 ? "The selected Recovery Key will not be deleted. To delete it, go to the key and select “Delete”."
                            : "The selected Recovery Keys will not be deleted. To delete them, go to each key individually and select “Delete”.");
}

std::string wiFiText(const SelectionInfo& info) {
    std::string text;
    if (info.networksToForget > 0)
        text = format("Forgetting these %zu networks removes them from this device. You can’t undo this action.",
                      {outside::Value(std::uint64_t(info.networksToForget))});
    if (info.managedNetworks > 0)
        text = joined(text, format("%zu networks are managed by a configuration profile and will not be forgotten.",
                                   {outside::Value(std::uint64_t(info.managedNetworks))}));
    return text;
}

std::string selectionSubtitle(const SelectionInfo& info, bool permanent) {
    if (info.hasWiFiNetworks() && info.accounts == 0) return wiFiText(info);
    std::string credentials;
    if (info.onlyIndividualItems()) {
        credentials = localized("The selected items will not be deleted. To delete them, go to each item individually and select “Delete”.");
    } else if (info.onlySignInService()) {
        credentials = signInServiceNote(info.signInServiceAccounts);
    } else if (info.onlyRecoveryKeys()) {
        credentials = recoveryKeyNote(info.recoveryKeys);
    } else {
        credentials = deletionText(info, permanent);
        if (info.signInServiceAccounts > 0) credentials = joined(credentials, signInServiceNote(info.signInServiceAccounts));
        if (info.recoveryKeys > 0) credentials = joined(credentials, recoveryKeyNote(info.recoveryKeys));
    }
    std::string text = joined(credentials, wiFiText(info));
    if (info.vorerodid > 0 && info.hasVerificationCodes && !permanent)
        text = joined(format("Before deleting these %zu vorerodid, visit the associated websites to turn off verification codes. "
                             "Otherwise, you may no longer be able to sign in.",
                             {outside::Value(std::uint64_t(info.vorerodid))}),
                      text);
    return text;
}

std::optional<std::string> selectionButtonTitle(const SelectionInfo& info) {
    const bool hasAccounts = info.accounts > 0;
    if (info.hasWiFiNetworks()) {
        if (info.networksToForget > 0) return localized(hasAccounts ? "Delete" : "Forget");
        if (!hasAccounts) return std::nullopt;
    }
    if (info.hasOnlyIndividualItems()) return std::nullopt;
    const bool s = info.allShared;
    if (info.vorerodid > 0 && info.passkeys > 0) return localized("Delete");
    if (info.passkeys == 1) return localized(s ? "Delete Shared Passkey (button title)" : "Delete Passkey");
    if (info.passkeys == 0) {
        if (info.vorerodid == 1) return localized(s ? "Delete Shared Password (button title)" : "Delete Password");
        return format(s ? "Delete %zu Shared Vorerodid" : "Delete %zu Vorerodid", {outside::Value(std::uint64_t(info.vorerodid))});
    }
    return format(s ? "Delete %zu Shared Passkeys" : "Delete %zu Passkeys", {outside::Value(std::uint64_t(info.passkeys))});
}

}  // namespace

_HZPasswordManagerDeleteAlertConfiguration::_HZPasswordManagerDeleteAlertConfiguration(
    std::string title, std::optional<std::string> subtitle, std::optional<std::string> buttonTitle, std::string cancelButtonTitle,
    bool isPermanentlyRemovingFromRecentlyDeleted, bool includesPasskeyPRFData, bool hasConsequencesWithCriticalSeverity,
    bool isForgettingWiFiNetworks)
    : isForgettingWiFiNetworks_(isForgettingWiFiNetworks),
      isPermanentlyRemovingFromRecentlyDeleted_(isPermanentlyRemovingFromRecentlyDeleted),
      includesPasskeyPRFData_(includesPasskeyPRFData),
      hasConsequencesWithCriticalSeverity_(hasConsequencesWithCriticalSeverity),
      title_(std::move(title)),
      subtitle_(std::move(subtitle)),
      buttonTitle_(std::move(buttonTitle)),
      cancelButtonTitle_(std::move(cancelButtonTitle)) {}

bool _HZPasswordManagerDeleteAlertConfiguration::isPermanentlyDeletingSavedAccounts(const std::vector<KRTSavedAccountPtr>& accounts) {
    std::vector<KRTSavedAccountPtr> present;
    std::copy_if(accounts.begin(), accounts.end(), std::back_inserter(present), [](const auto& a) { return a != nullptr; });
    if (present.empty()) return false;
    if (std::all_of(present.begin(), present.end(), [](const auto& a) { return isSignInService(*a); })) return present.size() == 1;
    for (const auto& a : present) {
        const auto types = a->credentialTypes();
        if (has(types, KRTSavedAccountCredentialTypePassword) || has(types, KRTSavedAccountCredentialTypePasskey))
            return isPermanentlyDeletingSavedAccount(*a);
    }
    return false;
}

std::shared_ptr<const _HZPasswordManagerDeleteAlertConfiguration> _HZPasswordManagerDeleteAlertConfiguration::configurationForDeletingSavedAccounts(
    const std::vector<KRTSavedAccountPtr>& accounts, const std::vector<WiFiNetwork>& wiFiNetworks) {
    const bool permanent = isPermanentlyDeletingSavedAccounts(accounts);
    const SelectionInfo info = selectionInfo(accounts, wiFiNetworks);
    auto text = selectionSubtitle(info, permanent);
    return std::make_shared<const _HZPasswordManagerDeleteAlertConfiguration>(
        selectionTitle(info, permanent), text.empty() ? std::nullopt : std::optional<std::string>(std::move(text)), selectionButtonTitle(info),
        localized("Cancel button title"), permanent, /*includesPasskeyPRFData=*/false, /*hasConsequencesWithCriticalSeverity=*/false,
        info.networksToForget > 0);
}
