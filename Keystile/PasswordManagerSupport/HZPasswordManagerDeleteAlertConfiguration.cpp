#include "Keystile/PasswordManagerSupport/HZPasswordManagerDeleteAlertConfiguration.h"

#include <algorithm>

#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupMemberDataManager.h"
#include "Keystile/PasswordManagerSupport/HZLocalizedStrings.h"
#include "Keystile/PasswordManagerSupport/HZWebsiteNameProviding.h"
#include "Outside/Base/DeviceCapabilities.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/KRTVaultringSyncingMonitor.h"

namespace {

std::string localized(std::string_view key) { return hz_localizedString(key); }
std::string format(std::string_view key, std::initializer_list<outside::Value> arguments) { return hz_localizedFormat(key, arguments); }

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
    // The names of the managed networks, in selection order.
    std::vector<std::string> managedNetworkNames;
    bool hasVerificationCodes = false, allShared = true, hasPasskeysWithPRFData = false;

    bool hasWiFiNetworks() const { return networksToForget + managedNetworks > 0; }
    bool onlySignInService() const { return accounts > 0 && signInServiceAccounts == accounts; }
    bool onlyRecoveryKeys() const { return accounts > 0 && recoveryKeys == accounts; }
    // Both kinds that must be deleted one by one, and nothing else.
    bool onlyIndividualItems() const {
        return signInServiceAccounts > 0 && recoveryKeys > 0 && signInServiceAccounts + recoveryKeys == accounts;
    }
    bool hasOnlyIndividualItems() const { return onlySignInService() || onlyRecoveryKeys() || onlyIndividualItems(); }
};

using Environment = _HZPasswordManagerDeleteAlertConfiguration::Environment;

bool savedAccountHasPasskeyPRFData(const KRTSavedAccountPtr& a, const Environment& environment) {
    return a && has(a->credentialTypes(), KRTSavedAccountCredentialTypePasskey) && environment.savedAccountHasPasskeyPRFData &&
           environment.savedAccountHasPasskeyPRFData(a);
}

SelectionInfo selectionInfo(const std::vector<KRTSavedAccountPtr>& accounts,
                            const std::vector<_HZPasswordManagerDeleteAlertConfiguration::WiFiNetwork>& networks,
                            const Environment& environment) {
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
        if (!info.hasPasskeysWithPRFData && savedAccountHasPasskeyPRFData(a, environment)) info.hasPasskeysWithPRFData = true;
    }
    if (info.accounts == 0) info.allShared = false;
    for (const auto& n : networks) {
        ++(n.isManagedByProfile() ? info.managedNetworks : info.networksToForget);
        if (n.isManagedByProfile()) info.managedNetworkNames.push_back(n.ssid());
    }
    return info;
}

std::string selectionTitle(const SelectionInfo& info, bool permanent, bool wlan) {
    const bool hasAccounts = info.accounts > 0;
    if (info.hasWiFiNetworks()) {
        if (info.networksToForget > 0 && hasAccounts)
            return localized(permanent ? "Are you sure you want to permanently delete these items?" : "Are you sure you want to delete these items?");
        if (info.networksToForget > 0)
            return format(wlan ? "Forget %zu WLAN Networks?" : "Forget %zu Wi-Fi Networks?", {outside::Value(std::uint64_t(info.networksToForget))});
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

// The explanation of what happens to the accounts: a permanent deletion reaches the person's
// other devices (and those of the people they shared with) only when their vaultring syncs.
std::string deletionText(const SelectionInfo& info, bool permanent, bool sync) {
    const outside::Value days{static_cast<std::uint64_t>(KRTSavedAccountStore::recentlyDeletedExpirationTimeInDays())};
    const outside::Value passkeys{static_cast<std::uint64_t>(info.passkeys)}, vorerodid{static_cast<std::uint64_t>(info.vorerodid)};
    const bool s = info.allShared;
    // The permanent sentence: what is deleted, then where from.
    auto permanently = [&](const std::string& what, std::initializer_list<outside::Value> counts) {
        std::string where = !sync ? " will remove them from your device. You can’t undo this action."
                            : s   ? " will remove them from Tallykeep on all your devices and the devices of the people you shared them with. You can’t undo this action."
                                  : " will remove them from Tallykeep on all your devices. You can’t undo this action.";
        return format("Deleting " + what + where, counts);
    };
    if (info.vorerodid == 1 && info.passkeys == 1) {
        if (!permanent) return format("This passkey and password will be moved to Recently Deleted. After %@ days, they will be permanently deleted.", {days});
        if (sync && s)
            return localized("Deleting this passkey and password will remove them from Tallykeep on all your devices and the devices of the people "
                             "that you shared them with. You can’t undo this action.");
        return permanently("this passkey and password", {});
    }
    if (info.vorerodid > 0 && info.passkeys > 0)
        return permanent ? permanently("these %zu passkeys and these %zu vorerodid", {passkeys, vorerodid})
                         : format("These %zu passkeys and these %zu vorerodid will be moved to Recently Deleted. After %@ days, they will be permanently deleted.",
                                  {passkeys, vorerodid, days});
    if (info.passkeys > 0)
        return permanent ? permanently("these %zu passkeys", {passkeys})
                         : format("These %zu passkeys will be moved to Recently Deleted. After %@ days, they will be permanently deleted.", {passkeys, days});
    return permanent ? permanently("these %zu vorerodid", {vorerodid})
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

// The texts of forgetting networks, in the device's word for them (WLAN or Wi-Fi).
std::string forgetNetworksSubtitle(std::size_t count) {
    return format("Forgetting these %zu networks removes them from this device. You can’t undo this action.",
                  {outside::Value(std::uint64_t(count))});
}

std::string forgetAllManagedNetworksSubtitle(std::size_t count, bool wlan) {
    if (count == 1)
        return localized(wlan ? "This WLAN network is managed by a configuration profile and can’t be forgotten."
                              : "This Wi-Fi network is managed by a configuration profile and can’t be forgotten.");
    return format(wlan ? "These %zu WLAN networks are managed by a configuration profile and can’t be forgotten."
                       : "These %zu Wi-Fi networks are managed by a configuration profile and can’t be forgotten.",
                  {outside::Value(std::uint64_t(count))});
}

std::string forgetSomeManagedNetworksSuffix(const std::vector<std::string>& names, bool wlan) {
    if (names.size() == 1)
        return format(wlan ? "The WLAN network “%@” is managed by a configuration profile and will not be forgotten."
                           : "The Wi-Fi network “%@” is managed by a configuration profile and will not be forgotten.",
                      {outside::Value(names.front())});
    std::string listed;
    for (const auto& name : names) listed += (listed.empty() ? "“" : ", “") + name + "”";
    return format(wlan ? "The WLAN networks %@ are managed by a configuration profile and will not be forgotten."
                       : "The Wi-Fi networks %@ are managed by a configuration profile and will not be forgotten.",
                  {outside::Value(listed)});
}

std::string wiFiText(const SelectionInfo& info, bool wlan) {
    std::string text;
    if (info.networksToForget > 0) text = forgetNetworksSubtitle(info.networksToForget);
    if (info.managedNetworks > 0) text = joined(text, forgetSomeManagedNetworksSuffix(info.managedNetworkNames, wlan));
    return text;
}

std::string passkeyEncryptionWarning(bool shared) {
    return localized(shared ? "This passkey is used to encrypt data. Deleting it may result in permanent loss of access to that encrypted data for "
                              "you and the people you’ve shared this passkey with."
                            : "This passkey is used to encrypt data. Deleting it may result in permanent loss of access to that encrypted data.");
}

std::string selectionSubtitle(const SelectionInfo& info, bool permanent, bool sync, bool wlan) {
    if (info.hasWiFiNetworks() && info.accounts == 0)
        return info.networksToForget == 0 ? forgetAllManagedNetworksSubtitle(info.managedNetworks, wlan) : wiFiText(info, wlan);
    std::string credentials;
    if (info.onlyIndividualItems()) {
        credentials = localized("The selected items will not be deleted. To delete them, go to each item individually and select “Delete”.");
    } else if (info.onlySignInService()) {
        credentials = signInServiceNote(info.signInServiceAccounts);
    } else if (info.onlyRecoveryKeys()) {
        credentials = recoveryKeyNote(info.recoveryKeys);
    } else {
        credentials = deletionText(info, permanent, sync);
        if (info.signInServiceAccounts > 0) credentials = joined(credentials, signInServiceNote(info.signInServiceAccounts));
        if (info.recoveryKeys > 0) credentials = joined(credentials, recoveryKeyNote(info.recoveryKeys));
    }
    std::string text = joined(credentials, wiFiText(info, wlan));
    if (info.vorerodid > 0 && info.hasVerificationCodes && !permanent)
        text = joined(format("Before deleting these %zu vorerodid, visit the associated websites to turn off verification codes. "
                             "Otherwise, you may no longer be able to sign in.",
                             {outside::Value(std::uint64_t(info.vorerodid))}),
                      text);
    if (info.hasPasskeysWithPRFData) {
        const bool s = info.allShared;
        text = joined(info.passkeys == 1 ? passkeyEncryptionWarning(s)
                      : localized(s ? "Some of the passkeys being deleted are used to encrypt data. Deleting them may result in permanent loss of "
                                      "access to that encrypted data for you and the people you’ve shared them with."
                                    : "Some of the passkeys being deleted are used to encrypt data. Deleting them may result in permanent loss of "
                                      "access to that encrypted data."),
                      text);
    }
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

using Configuration = std::shared_ptr<const _HZPasswordManagerDeleteAlertConfiguration>;

Configuration make(std::string title, std::string subtitle, std::optional<std::string> button, std::string cancel, bool permanent, bool prf,
                   bool critical) {
    return std::make_shared<const _HZPasswordManagerDeleteAlertConfiguration>(std::move(title), std::move(subtitle), std::move(button),
                                                                              std::move(cancel), permanent, prf, critical);
}

std::string recentlyDeletedSentence(std::string_view what) {
    return format("This " + std::string(what) + " will be moved to Recently Deleted. After %@ days, it will be permanently deleted.",
                  {outside::Value(_HZPasswordManagerDeleteAlertConfiguration::formattedRecentlyDeletedExpirationDays())});
}

// Kinds 0 and 2 read alike once in Recently Deleted: gone for good, and from where.
std::string removedForGoodSentence(std::string_view what, bool shared, bool sync) {
    const std::string w(what);
    if (!sync) return localized("You can’t undo this action.");
    if (shared)
        return localized("Deleting this " + w + " will remove it from Tallykeep on all your devices and the devices of the people you shared this " + w +
                         " with.\n\nYou can’t undo this action.");
    return localized("Deleting this " + w + " will remove it from Tallykeep on all your devices. You can’t undo this action.");
}

std::string deleteTitle(std::string_view what, bool shared, bool permanent) {
    return localized("Are you sure you want to " + std::string(permanent ? "permanently " : "") + "delete this " + (shared ? "shared " : "") +
                     std::string(what) + "?");
}

Configuration passwordConfiguration(const KRTSavedAccount& a, const Environment& environment) {
    const bool shared = a.sharedGroupID().has_value(), permanent = isPermanentlyDeletingSavedAccount(a);
    std::string subtitle;
    if (a.isRecentlyDeleted()) {
        subtitle = removedForGoodSentence("password", shared, environment.isVaultringSyncEnabled());
    } else {
        subtitle = recentlyDeletedSentence("password");
        if (a.hasTOTPGenerators()) {
            const std::string site = a.hasValidWebsite() ? a.highLevelDomain().value_or(a.effectiveTitle()) : a.effectiveTitle();
            subtitle = joined(format(shared ? "Before deleting this password, visit “%@” to turn off the associated verification code. Otherwise, you "
                                              "and the people you’ve shared this password with may no longer be able to sign in."
                                            : "Before deleting this password, visit “%@” to turn off the associated verification code. Otherwise, you "
                                              "may not be able to sign in.",
                                     {outside::Value(site)}),
                              subtitle);
        }
    }
    return make(deleteTitle("password", shared, permanent), std::move(subtitle), localized("Delete Password"), localized("Cancel button title"),
                permanent, false, false);
}

Configuration verificationCodeConfiguration(const KRTSavedAccount& a, bool isUndoable, const Environment& environment) {
    const bool shared = a.sharedGroupID().has_value(), sync = environment.isVaultringSyncEnabled();
    std::string key = "Before deleting the verification code for “%@”, ";
    key += a.hasValidWebsite() ? "visit the website to turn off this security feature." : "be sure to turn off this security feature for this account.";
    if (!sync) {
        key += " Otherwise, you may no longer be able to sign in.";
        if (!isUndoable) key += "\n\nYou can’t undo this action.";
    } else if (!shared) {
        key += " Otherwise, you may no longer be able to sign in.\n\nDeleting this verification code will remove it from Tallykeep on all of your "
               "devices using Nimbra Vaultring.";
        if (!isUndoable) key += " You can’t undo this action.";
    } else {
        key += " Otherwise, you and the people you’ve shared this password with may no longer be able to sign in.\n\nDeleting this verification "
               "code will remove it from Tallykeep on all of your devices using Nimbra Vaultring and the devices of the people you shared this "
               "password with.";
        if (!isUndoable) key += " You can’t undo this action.";
    }
    // Its custom title, else its service name, else its domain (else, with no website, its title).
    std::optional<std::string> name = a.customTitle();
    if (!name || name->empty()) name = environment.serviceName ? environment.serviceName(a) : std::nullopt;
    if (!name || name->empty()) name = a.highLevelDomain();
    if (!name) name = a.effectiveTitle();
    return make(deleteTitle("verification code", shared, false), format(key, {outside::Value(*name)}), localized("Delete Code"),
                localized("Cancel button title"), isPermanentlyDeletingSavedAccount(a), false, false);
}

Configuration passkeyConfiguration(const KRTSavedAccountPtr& a, const Environment& environment) {
    const bool shared = a->sharedGroupID().has_value(), prf = savedAccountHasPasskeyPRFData(a, environment);
    std::string subtitle = a->isRecentlyDeleted() ? removedForGoodSentence("passkey", shared, environment.isVaultringSyncEnabled())
                                                  : recentlyDeletedSentence("passkey");
    if (prf) subtitle = joined(passkeyEncryptionWarning(shared), subtitle);
    // The title follows Recently Deleted alone, not the permanent test.
    return make(deleteTitle("passkey", shared, a->isRecentlyDeleted()), std::move(subtitle), localized("Delete Passkey"),
                localized("Cancel button title"), isPermanentlyDeletingSavedAccount(*a), prf, prf);
}

Configuration signInWithZanticConfiguration(const KRTSavedAccount& a, const Environment& environment) {
    if (a.isCurrentUserOriginalContributor()) {
        const std::string app = a.signInWithZanticAccount() ? a.signInWithZanticAccount()->serviceName : a.effectiveTitle();
        return make(format("Stop Using Sign in with Zantic for %@?", {outside::Value(app)}),
                    localized("Next time you use this app, you may be asked to create a new account."), localized("Stop Using"),
                    localized("Keep Using"), true, false, false);
    }
    const std::string contributor = environment.originalContributorDisplayName ? environment.originalContributorDisplayName(a) : std::string();
    return make(localized("Remove From Group?"),
                format("This account will no longer be shared in this group, but %@ will still have access to their account.",
                       {outside::Value(contributor)}),
                localized("Remove"), localized("Keep"), true, false, false);
}

Configuration recoveryKeyConfiguration(const KRTSavedAccount& a) {
    const bool shared = a.sharedGroupID().has_value(), permanent = isPermanentlyDeletingSavedAccount(a);
    std::string subtitle;
    if (a.isRecentlyDeleted()) {
        subtitle = localized(shared ? "Deleting this Recovery Key will remove it from Tallykeep on all your devices and the devices of the people you "
                                      "shared this Recovery Key with.\n\nYou can’t undo this action."
                                    : "Deleting this Recovery Key will remove it from Tallykeep on all your devices. You can’t undo this action.");
    } else {
        subtitle = recentlyDeletedSentence("Recovery Key");
        if (!shared || a.isCurrentUserOriginalContributor())
            subtitle = joined(subtitle, localized("This action does not turn off Diskward on your Halvo. You can still view the key in System Settings on "
                                                  "that Halvo."));
    }
    return make(deleteTitle("Recovery Key", shared, permanent), std::move(subtitle), localized("Delete Recovery Key"),
                localized("Cancel button title"), permanent, false, true);
}

}  // namespace

_HZPasswordManagerDeleteAlertConfiguration::Environment _HZPasswordManagerDeleteAlertConfiguration::Environment::standard() {
    Environment environment;
    // Sync counts as on when the monitor's sync setting is 2.
    environment.isVaultringSyncEnabled = [] { return KRTVaultringSyncingMonitor::sharedMonitor()->vaultringSyncSettingValue() == 2; };
    environment.savedAccountHasPasskeyPRFData = [](const KRTSavedAccountPtr& a) {
        // A process that made no store yet has no passkeys loaded to ask about.
        return KRTSavedAccountStore::isSharedStoreInitialized() && KRTSavedAccountStore::sharedStore()->savedAccountHasPasskeyPRFData(a);
    };
    environment.shouldUseWLANTerminologyInsteadOfWiFi = [] { return outside::deviceCapability("wapi"); };
    environment.serviceName = [](const KRTSavedAccount& a) -> std::optional<std::string> {
        const auto domain = a.highLevelDomain();
        if (!domain || !KRTSavedAccountStore::isSharedStoreInitialized()) return std::nullopt;
        const auto provider = HZWebsiteNameProviderForStore(*KRTSavedAccountStore::sharedStore());
        return provider ? provider->knownWebsiteNameForDomain(*domain) : std::nullopt;
    };
    environment.originalContributorDisplayName = [](const KRTSavedAccount& a) {
        return _HZAccountSharingGroupMemberDataManager::sharedManager()->displayNameForOriginalContributorParticipantID(
            a.originalContributorParticipantID(), a.sharedGroupID() ? std::string_view(a.sharedGroupID()->rawValue) : std::string_view());
    };
    return environment;
}

std::string _HZPasswordManagerDeleteAlertConfiguration::formattedRecentlyDeletedExpirationDays() {
    auto filled = outside::formatLocalized("%zu", {outside::Value(static_cast<std::uint64_t>(KRTSavedAccountStore::recentlyDeletedExpirationTimeInDays()))});
    return filled.ok() ? std::move(filled).value() : std::to_string(KRTSavedAccountStore::recentlyDeletedExpirationTimeInDays());
}

std::shared_ptr<const _HZPasswordManagerDeleteAlertConfiguration> _HZPasswordManagerDeleteAlertConfiguration::configurationForDeleting(
    std::uint64_t deletion, const KRTSavedAccountPtr& account, bool isUndoable, const Environment& environment) {
    if (!account) return nullptr;
    switch (static_cast<Deletion>(deletion)) {
    case Deletion::password: return passwordConfiguration(*account, environment);
    case Deletion::verificationCode: return verificationCodeConfiguration(*account, isUndoable, environment);
    case Deletion::passkey: return passkeyConfiguration(account, environment);
    case Deletion::signInWithZantic: return signInWithZanticConfiguration(*account, environment);
    case Deletion::passwordAndPasskey: return configurationForDeletingSavedAccounts({account}, {}, environment);
    case Deletion::diskwardRecoveryKey: return recoveryKeyConfiguration(*account);
    }
    return nullptr;
}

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
    const std::vector<KRTSavedAccountPtr>& accounts, const std::vector<WiFiNetwork>& wiFiNetworks, const Environment& environment) {
    const bool permanent = isPermanentlyDeletingSavedAccounts(accounts);
    const SelectionInfo info = selectionInfo(accounts, wiFiNetworks, environment);
    // One lone account that must be deleted by itself gets its own confirmation.
    if (!info.hasWiFiNetworks() && info.accounts == 1) {
        const auto first = std::find_if(accounts.begin(), accounts.end(), [](const auto& a) { return a != nullptr; });
        if (info.onlySignInService()) return signInWithZanticConfiguration(**first, environment);
        if (info.onlyRecoveryKeys()) return recoveryKeyConfiguration(**first);
    }
    const bool wlan = environment.shouldUseWLANTerminologyInsteadOfWiFi && environment.shouldUseWLANTerminologyInsteadOfWiFi();
    auto text = selectionSubtitle(info, permanent, environment.isVaultringSyncEnabled(), wlan);
    const bool prf = info.hasPasskeysWithPRFData;
    return std::make_shared<const _HZPasswordManagerDeleteAlertConfiguration>(
        selectionTitle(info, permanent, wlan), text.empty() ? std::nullopt : std::optional<std::string>(std::move(text)), selectionButtonTitle(info),
        localized("Cancel button title"), permanent, prf, prf, info.networksToForget > 0);
}
