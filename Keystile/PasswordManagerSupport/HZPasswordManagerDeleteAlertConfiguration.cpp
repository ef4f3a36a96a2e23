/*
 * Builds the texts and flags of the confirmation alert shown before saved accounts, parts of them
 * or Wi-Fi networks are deleted. A request for one account is dispatched by deletion kind to a
 * function that gathers title, subtitle and button words; a selection is first summed up in a
 * SelectionInfo, whose counts then choose the wording. Both ways end in _initWithTitle, which
 * makes the finished configuration. Most sentences are assembled in English and then looked up
 * whole, so the assembled English is the string table key and changing a fragment changes every
 * key made from it. Nothing here deletes anything.
 */
#include "Keystile/PasswordManagerSupport/HZPasswordManagerDeleteAlertConfiguration.h"

#include <algorithm>

#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupMemberDataManager.h"
#include "Keystile/PasswordManagerSupport/HZLocalizedStrings.h"
#include "Keystile/RequestPanes/AccountsSelection/_HZPasswordManagerAccountsSelectionInfo.h"
#include "Outside/Base/DeviceCapabilities.h"
#include "Outside/Base/Bundle.h"
#include "Outside/Base/LocalizedNumber.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/KRTVaultringSyncingMonitor.h"
#include "Outside/Marrowin/Support/KRTWiFiNetworkLocalizedStrings.h"

using Self = _HZPasswordManagerDeleteAlertConfiguration;

namespace {

std::string localized(std::string_view key) { return hz_localizedString(key); }
std::string format(std::string_view key, std::initializer_list<outside::Value> arguments) { return hz_localizedFormat(key, arguments); }
// Gives every number meant for a %zu placeholder the same unsigned 64-bit form. Day counts do not
// pass through here: they arrive as text already formatted for the locale.
outside::Value count(std::uint64_t n) { return outside::Value(n); }

// The first text, a blank line, the second.
std::string joined(const std::string& first, const std::string& second) { return first + "\n\n" + second; }

// True when the bit is among the types, whatever else the account holds. Tests for an account of
// one kind alone compare with == instead.
bool has(KRTSavedAccountCredentialTypes types, KRTSavedAccountCredentialTypes bit) { return (types & bit) != 0; }
bool isShared(const KRTSavedAccount& a) { return a.sharedGroupID().has_value(); }

// The account's service name, as the record carries it: the name its sign-in service record
// gives (the name the password manager's lists show for such an account); none when empty.
std::optional<std::string> serviceNameOfSavedAccount(const KRTSavedAccount& a) {
    const auto& record = a.signInWithZanticAccount();
    if (!record || record->serviceName.empty()) return std::nullopt;
    return record->serviceName;
}

// The noun is put into the key before the look-up, while %@ stays in it and is filled afterwards.
// With "password" the key begins "This password will be moved to Recently Deleted", so each noun
// passed here is a separate entry for translators, who can then fit gender and grammar to it.
std::string recentlyDeletedSentence(std::string_view what) {
    return format("This " + std::string(what) + " will be moved to Recently Deleted. After %@ days, it will be permanently deleted.",
                  {outside::Value(Self::formattedRecentlyDeletedExpirationDays())});
}

// A password or passkey already in Recently Deleted: gone for good, and from where.
std::string removedForGoodSentence(std::string_view what, bool shared, bool sync) {
    const std::string w(what);
    // Sync is tested before sharing: with sync off the sentence names neither the item nor other
    // devices, even for a shared account.
    if (!sync) return localized("You can’t undo this action.");
    if (shared)
        return localized("Deleting this " + w + " will remove it from Tallykeep on all your devices and the devices of the people you shared this " + w +
                         " with.\n\nYou can’t undo this action.");
    return localized("Deleting this " + w + " will remove it from Tallykeep on all your devices. You can’t undo this action.");
}

// Joins up to two optional words into the key, each bringing its own trailing space so that none
// is doubled when a word is left out. For "passkey", shared and permanent, the key is "Are you
// sure you want to permanently delete this shared passkey?"; with both off it is "Are you sure you
// want to delete this passkey?".
std::string deleteTitle(std::string_view what, bool shared, bool permanent) {
    return localized("Are you sure you want to " + std::string(permanent ? "permanently " : "") + "delete this " + (shared ? "shared " : "") +
                     std::string(what) + "?");
}

std::string passkeyEncryptionWarning(bool shared) {
    return localized(shared ? "This passkey is used to encrypt data. Deleting it may result in permanent loss of access to that encrypted data for "
                              "you and the people you’ve shared this passkey with."
                            : "This passkey is used to encrypt data. Deleting it may result in permanent loss of access to that encrypted data.");
}

}  // namespace

// A button title without a value means that the alert offers no action to confirm, only the cancel
// button; the selection code uses this when nothing chosen can be deleted from there.
Self::_HZPasswordManagerDeleteAlertConfiguration(Token, std::string title, std::string subtitle, std::optional<std::string> buttonTitle,
                                                 std::string cancelButtonTitle, bool isPermanentlyRemovingFromRecentlyDeleted,
                                                 bool includesPasskeyPRFData, bool hasConsequencesWithCriticalSeverity)
    : isPermanentlyRemovingFromRecentlyDeleted_(isPermanentlyRemovingFromRecentlyDeleted),
      includesPasskeyPRFData_(includesPasskeyPRFData),
      hasConsequencesWithCriticalSeverity_(hasConsequencesWithCriticalSeverity),
      title_(std::move(title)),
      subtitle_(std::move(subtitle)),
      buttonTitle_(std::move(buttonTitle)),
      cancelButtonTitle_(std::move(cancelButtonTitle)) {}

std::shared_ptr<Self> Self::_initWithTitle(std::string title, std::string subtitle, std::optional<std::string> buttonTitle,
                                           std::string cancelButtonTitle, bool isPermanentlyRemovingFromRecentlyDeleted,
                                           bool includesPasskeyPRFData, bool hasConsequencesWithCriticalSeverity) {
    // make_shared constructs the object from library code, outside this class, so the constructor
    // has to be reachable from there; the Token argument goes with that.
    return std::make_shared<Self>(Token(), std::move(title), std::move(subtitle), std::move(buttonTitle), std::move(cancelButtonTitle),
                                  isPermanentlyRemovingFromRecentlyDeleted, includesPasskeyPRFData, hasConsequencesWithCriticalSeverity);
}

// ---- Supporting operations ----

bool Self::_isPermanentlyDeletingSavedAccount(const Account& a) {
    return a->isRecentlyDeleted() || a->userIsNeverSaveMarker() || a->credentialTypes() == KRTSavedAccountCredentialTypeSignInWithZantic;
}

// Gives one answer for the whole selection. Zantic-only accounts count as permanent when there is
// just one, because several are not deleted together at all. Otherwise the first account that has
// a password or passkey decides for all the others, so the result depends on the order of the
// list: if that account is in Recently Deleted, the alert says "permanently". A selection without
// any password or passkey gives false.
bool Self::_isPermanentlyDeletingSavedAccounts(const Accounts& accounts) {
    if (accounts.empty()) return false;
    if (std::all_of(accounts.begin(), accounts.end(), [](const auto& a) { return a->credentialTypes() == KRTSavedAccountCredentialTypeSignInWithZantic; }))
        return accounts.size() == 1;
    for (const auto& a : accounts) {
        const auto types = a->credentialTypes();
        if (has(types, KRTSavedAccountCredentialTypePassword) || has(types, KRTSavedAccountCredentialTypePasskey))
            return _isPermanentlyDeletingSavedAccount(a);
    }
    return false;
}

bool Self::_savedAccountHasPasskeyPRFData(const Account& a) {
    // The store is asked only about accounts that have a passkey; the && keeps the look-up from
    // running for the others.
    return has(a->credentialTypes(), KRTSavedAccountCredentialTypePasskey) && KRTSavedAccountStore::sharedStore()->savedAccountHasPasskeyPRFData(a);
}

// Any value other than 2 counts as sync off, and the alerts then leave out the sentences about
// other devices.
bool Self::_isVaultringSyncEnabled() { return KRTVaultringSyncingMonitor::sharedMonitor()->vaultringSyncSettingValue() == 2; }

bool Self::_shouldUseWLANTerminologyInsteadOfWiFi() { return outside::deviceCapability("wapi"); }

// The single-item texts speak of one account and have no room for networks, so any Wi-Fi network
// in the selection, managed or not, rules them out.
bool Self::_canUseSingleItemConfigurationWithAccountsSelectionInfo(const SelectionInfo& info) { return !info.hasWiFiNetworks(); }

// An account outside any group is looked up with an empty group identifier.
std::string Self::_originalContributorDisplayNameForSavedAccount(const Account& a) {
    return _HZAccountSharingGroupMemberDataManager::sharedManager()->displayNameForOriginalContributorParticipantID(
        a->originalContributorParticipantID(), a->sharedGroupID() ? std::string_view(a->sharedGroupID()->rawValue) : std::string_view());
}

std::vector<std::string> Self::_namesOfWiFiNetworks(const std::vector<WiFiNetwork>& networks) {
    std::vector<std::string> names;
    names.reserve(networks.size());
    for (const auto& n : networks) names.push_back(n.ssid());
    return names;
}

// Returns text, not a number, with digits and separators of the user's locale. It therefore fills
// a %@ placeholder, and the sentences using it must not switch to a numeric one.
std::string Self::formattedRecentlyDeletedExpirationDays() {
    const auto days = static_cast<std::uint64_t>(KRTSavedAccountStore::recentlyDeletedExpirationTimeInDays());
    return outside::formatDecimalNumber(days, outside::Bundle::formattingLocale().value_or(std::string()));
}

// The key's English text is "Cancel", not the key: a button reading "Cancel button title" would
// be wrong. The same holds for the two keys that carry "(button title)" to tell translators where
// the text stands ("Delete Shared Passkey", "Delete Shared Password"); the English string table
// gives these three their button words, every other key reads as itself.
std::string Self::_cancelButtonTitleStringForAlertToDeleteAccount() { return localized("Cancel button title"); }

// ---- One account ----

std::string Self::_titleStringForAlertToDeletePasswordFromSavedAccount(const Account& a) {
    return deleteTitle("password", isShared(*a), _isPermanentlyDeletingSavedAccount(a));
}

std::string Self::_subtitleStringForAlertToDeletePasswordFromSavedAccount(const Account& a, bool) {
    // Only Recently Deleted decides, not the permanent test: a never-save marker's password
    // is said to move to Recently Deleted.
    return a->isRecentlyDeleted() ? _subtitleStringForAlertToPermanentlyDeletePasswordFromSavedAccount(a)
                                  : _subtitleStringForAlertToSoftDeletePasswordFromSavedAccount(a);
}

std::string Self::_subtitleStringForAlertToPermanentlyDeletePasswordFromSavedAccount(const Account& a) {
    return removedForGoodSentence("password", isShared(*a), _isVaultringSyncEnabled());
}

std::string Self::_subtitleStringForAlertToSoftDeletePasswordFromSavedAccount(const Account& a) {
    // Built first but shown last: when there is a verification code to turn off, the warning about
    // it goes above this sentence.
    const std::string moved = recentlyDeletedSentence("password");
    if (!a->hasTOTPGenerators()) return moved;
    // Names the place to visit: the domain if the account has a valid website, or else its title.
    // With the domain example.com the warning begins "Before deleting this password, visit
    // “example.com”".
    const std::string site = a->hasValidWebsite() ? a->highLevelDomain().value_or(a->effectiveTitle()) : a->effectiveTitle();
    return joined(format(isShared(*a) ? "Before deleting this password, visit “%@” to turn off the associated verification code. Otherwise, you "
                                        "and the people you’ve shared this password with may no longer be able to sign in."
                                      : "Before deleting this password, visit “%@” to turn off the associated verification code. Otherwise, you "
                                        "may not be able to sign in.",
                         {outside::Value(site)}),
                  moved);
}

// Both trailing flags are false, since deleting a password alone loses no encrypted data. The
// permanent flag uses the wider test, which also covers never-save markers.
Self::Configuration Self::_configurationForAlertToDeletePasswordFromSavedAccount(const Account& a, bool isUndoable) {
    return _initWithTitle(_titleStringForAlertToDeletePasswordFromSavedAccount(a), _subtitleStringForAlertToDeletePasswordFromSavedAccount(a, isUndoable),
                          localized("Delete Password"), _cancelButtonTitleStringForAlertToDeleteAccount(), _isPermanentlyDeletingSavedAccount(a),
                          false, false);
}

std::string Self::_titleStringForAlertToDeleteVerificationCodeFromSavedAccount(const Account& a) {
    // The title leaves out "permanently" in every case; whether the deletion can be undone is told
    // in the subtitle.
    return deleteTitle("verification code", isShared(*a), false);
}

// The key grows piece by piece and is looked up once, complete, at the end. Two openings (website
// or not), three middles (no sync, sync, sync and shared) and two endings (undoable or not) make
// twelve possible keys. Rewording the website opening therefore changes six of them, and rewording
// one middle changes four.
std::string Self::_subtitleStringForAlertToDeleteVerificationCodeFromSavedAccount(const Account& a, bool isUndoable) {
    const bool shared = isShared(*a), sync = _isVaultringSyncEnabled();
    std::string key = "Before deleting the verification code for “%@”, ";
    key += a->hasValidWebsite() ? "visit the website to turn off this security feature." : "be sure to turn off this security feature for this account.";
    if (!sync) {
        key += " Otherwise, you may no longer be able to sign in.";
        // Without sync there is no paragraph about devices, so the undo sentence starts a
        // paragraph of its own here; in the synced branches it continues the paragraph already
        // begun.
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
    // Its custom title, else its service name, else its domain. An account with neither a name
    // nor a domain is named by its title, so that the sentence never names nothing.
    std::optional<std::string> name = a->customTitle();
    if (!name || name->empty()) name = serviceNameOfSavedAccount(*a);
    if (!name || name->empty()) name = a->highLevelDomain();
    if (!name) name = a->effectiveTitle();
    // The placeholder in the opening has been kept until now, so the name goes into the translated
    // sentence. It is an argument and not part of the key, which would otherwise differ for every
    // account.
    return format(key, {outside::Value(*name)});
}

Self::Configuration Self::_configurationForAlertToDeleteVerificationCodeFromSavedAccount(const Account& a, bool isUndoable) {
    return _initWithTitle(_titleStringForAlertToDeleteVerificationCodeFromSavedAccount(a),
                          _subtitleStringForAlertToDeleteVerificationCodeFromSavedAccount(a, isUndoable), localized("Delete Code"),
                          _cancelButtonTitleStringForAlertToDeleteAccount(), _isPermanentlyDeletingSavedAccount(a), false, false);
}

std::string Self::_titleStringForAlertToDeletePasskeyFromSavedAccount(const Account& a) {
    // Recently Deleted alone decides, not the permanent test.
    return deleteTitle("passkey", isShared(*a), a->isRecentlyDeleted());
}

std::string Self::_encryptionDataWarningForDeletingPasskeyFromSavedAccount(const Account& a) { return passkeyEncryptionWarning(isShared(*a)); }

// Whether the passkey has PRF data is passed in and not looked up again, so the text agrees with
// the flags that the calling function sets from the same answer.
std::string Self::_subtitleStringForAlertToDeletePasskeyFromSavedAccount(const Account& a, bool hasPasskeyPRFData) {
    return a->isRecentlyDeleted() ? _subtitleStringForAlertToPermanentlyDeletePasskeyFromSavedAccount(a, hasPasskeyPRFData)
                                  : _subtitleStringForAlertToSoftDeletePasskeyFromSavedAccount(a, hasPasskeyPRFData);
}

std::string Self::_subtitleStringForAlertToPermanentlyDeletePasskeyFromSavedAccount(const Account& a, bool hasPasskeyPRFData) {
    const std::string text = removedForGoodSentence("passkey", isShared(*a), _isVaultringSyncEnabled());
    // The warning about losing encrypted data comes first, ahead of the less drastic news of where
    // the passkey is removed from. Without PRF data there is no warning and no blank line.
    return hasPasskeyPRFData ? joined(_encryptionDataWarningForDeletingPasskeyFromSavedAccount(a), text) : text;
}

std::string Self::_subtitleStringForAlertToSoftDeletePasskeyFromSavedAccount(const Account& a, bool hasPasskeyPRFData) {
    const std::string text = recentlyDeletedSentence("passkey");
    return hasPasskeyPRFData ? joined(_encryptionDataWarningForDeletingPasskeyFromSavedAccount(a), text) : text;
}

// The undo argument has no name because the passkey texts do not depend on it.
Self::Configuration Self::_configurationForAlertToDeletePasskeyFromSavedAccount(const Account& a, bool) {
    // Asked once and used three times: for the warning in the subtitle, for the PRF flag and for
    // the critical severity flag, which therefore rise and fall together.
    const bool prf = _savedAccountHasPasskeyPRFData(a);
    return _initWithTitle(_titleStringForAlertToDeletePasskeyFromSavedAccount(a), _subtitleStringForAlertToDeletePasskeyFromSavedAccount(a, prf),
                          localized("Delete Passkey"), _cancelButtonTitleStringForAlertToDeleteAccount(), _isPermanentlyDeletingSavedAccount(a),
                          prf, prf);
}

// The one who contributed the account stops using the sign-in; any other member merely removes a
// shared account from the group. The subtitle, button and cancel texts below branch on the same
// test, and must keep doing so, or the question and its buttons would speak of different actions.
std::string Self::_titleStringForAlertToStopUsingSignInWithZanticForSavedAccount(const Account& a) {
    if (!a->isCurrentUserOriginalContributor()) return localized("Remove From Group?");
    // The app's display name from the account's sign-in service record. A record that lost it
    // (or an account of this kind stored without one) is named by the account's title, so the
    // question never reads "for ?".
    const auto& record = a->signInWithZanticAccount();
    const std::string app = record && !record->localizedAppName().empty() ? record->localizedAppName() : a->effectiveTitle();
    return format("Stop Using Sign in with Zantic for %@?", {outside::Value(app)});
}

std::string Self::_subtitleStringForAlertToStopUsingSignInWithZanticForSavedAccount(const Account& a) {
    if (a->isCurrentUserOriginalContributor()) return localized("Next time you use this app, you may be asked to create a new account.");
    // Tells the member who keeps the account: the contributor's display name, found through the
    // group member data manager.
    return format("This account will no longer be shared in this group, but %@ will still have access to their account.",
                  {outside::Value(_originalContributorDisplayNameForSavedAccount(a))});
}

std::string Self::_buttonTitleStringForAlertToStopUsingSignInWithZanticForSavedAccount(const Account& a) {
    return localized(a->isCurrentUserOriginalContributor() ? "Stop Using" : "Remove");
}

std::string Self::_cancelButtonTitleStringForAlertToStopUsingSignInWithZanticForSavedAccount(const Account& a) {
    return localized(a->isCurrentUserOriginalContributor() ? "Keep Using" : "Keep");
}

Self::Configuration Self::_configurationForAlertToStopUsingSignInWithZanticFromSavedAccount(const Account& a) {
    // Permanent is passed as true without a test, for the contributor and for other members alike,
    // as neither action passes through Recently Deleted.
    return _initWithTitle(_titleStringForAlertToStopUsingSignInWithZanticForSavedAccount(a),
                          _subtitleStringForAlertToStopUsingSignInWithZanticForSavedAccount(a),
                          _buttonTitleStringForAlertToStopUsingSignInWithZanticForSavedAccount(a),
                          _cancelButtonTitleStringForAlertToStopUsingSignInWithZanticForSavedAccount(a), true, false, false);
}

// Treats the account as a selection of one, and so takes its texts from the selection code. When
// that counts one password and one passkey, the title asks about "this passkey and password" in
// one phrase.
Self::Configuration Self::_configurationForAlertToDeletePasswordAndPasskeyFromSavedAccount(const Account& a) {
    return configurationForDeletingSavedAccounts({a});
}

std::string Self::_titleStringForAlertToDeleteDiskwardRecoveryKeyWithSavedAccount(const Account& a) {
    return deleteTitle("Recovery Key", isShared(*a), _isPermanentlyDeletingSavedAccount(a));
}

std::string Self::_subtitleStringForAlertToDeleteDiskwardRecoveryKeyWithSavedAccount(const Account& a) {
    const bool shared = isShared(*a);
    // These two sentences stand complete instead of coming from removedForGoodSentence, so they
    // are separate keys, to be edited separately.
    if (a->isRecentlyDeleted())
        return localized(shared ? "Deleting this Recovery Key will remove it from Tallykeep on all your devices and the devices of the people you "
                                  "shared this Recovery Key with.\n\nYou can’t undo this action."
                                : "Deleting this Recovery Key will remove it from Tallykeep on all your devices. You can’t undo this action.");
    const std::string moved = recentlyDeletedSentence("Recovery Key");
    // The second paragraph speaks of "your Halvo", so it is left out for someone who has the key
    // only through sharing and did not contribute it.
    if (shared && !a->isCurrentUserOriginalContributor()) return moved;
    return joined(moved, localized("This action does not turn off Diskward on your Halvo. You can still view the key in System Settings on that Halvo."));
}

Self::Configuration Self::_configurationForAlertToDeleteDiskwardRecoveryKeyWithSavedAccount(const Account& a) {
    // Critical severity is set for every recovery key, although there is no PRF data; the two
    // flags are independent here, unlike in the passkey alert.
    return _initWithTitle(_titleStringForAlertToDeleteDiskwardRecoveryKeyWithSavedAccount(a),
                          _subtitleStringForAlertToDeleteDiskwardRecoveryKeyWithSavedAccount(a), localized("Delete Recovery Key"),
                          _cancelButtonTitleStringForAlertToDeleteAccount(), _isPermanentlyDeletingSavedAccount(a), false, true);
}

// ---- A selection ----

std::string Self::_titleStringForAlertToDeleteMixedItemsIsPermanentlyDeleting(bool isPermanentlyDeleting) {
    return localized(isPermanentlyDeleting ? "Are you sure you want to permanently delete these items?" : "Are you sure you want to delete these items?");
}

// Wi-Fi is considered first. Networks to forget together with accounts give the neutral "these
// items"; networks alone give a network title. If managed networks accompany accounts, none of
// these returns and the title is chosen by the accounts alone, as if the networks were absent.
// After that come the kinds that cannot be deleted in a group, and last the phrase for passwords
// and passkeys.
std::string Self::_titleStringForAlertToDeleteWithAccountsSelectionInfo(const SelectionInfo& info, bool permanent) {
    const bool hasAccounts = !info.accounts().empty();
    const auto& forget = info.wiFiNetworksToForget();
    if (info.hasWiFiNetworks()) {
        const bool wlan = _shouldUseWLANTerminologyInsteadOfWiFi();
        if (!forget.empty() && hasAccounts) return _titleStringForAlertToDeleteMixedItemsIsPermanentlyDeleting(permanent);
        if (!forget.empty()) return KRTWiFiNetworkLocalizedStrings::forgetNetworksTitleStringForNumberOfNetworks(forget.size(), wlan);
        if (!hasAccounts) return KRTWiFiNetworkLocalizedStrings::forgetManagedNetworksTitleStringPreferringWLANTerminology(wlan);
    }
    // From configurationForDeletingSavedAccounts, a lone account of this kind without networks
    // already went to the stop-using alert, so the singular text serves a lone account selected
    // along with managed networks. The recovery key branch below works the same way.
    if (info.hasOnlySignInWithZanticAccounts())
        return localized(info.numberOfSignInWithZanticAccounts() == 1 ? "Are you sure you want to delete this Sign in with Zantic account?"
                                                                      : "Sign in with Zantic accounts must be deleted individually.");
    if (info.hasOnlyDiskwardRecoveryKeys())
        return localized(info.numberOfDiskwardRecoveryKeys() == 1 ? "Are you sure you want to delete this Recovery Key?"
                                                                  : "Recovery Keys must be deleted individually.");
    if (info.hasOnlyDiskwardRecoveryKeysAndSignInWithZanticAccounts())
        return localized("Recovery Key and Sign in with Zantic items must be deleted individually.");

    // True only when the whole selection is shared: a mix of shared and private accounts is
    // described without the word "shared".
    const bool s = info.hasOnlySharedAccounts();
    const auto v = info.numberOfVorerodid(), p = info.numberOfPasskeys();
    std::string phrase;
    // Each combination of one or several has its own phrase, since translations may need other
    // word forms for each. One passkey with two vorerodid, not all shared and permanent, gives
    // "Are you sure you want to permanently delete this passkey and these vorerodid?". The last
    // branch takes whatever the tests before it leave.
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

// For a selection without accounts. The caller has made sure that there is at least one network,
// so an empty list of networks to forget means that all of them are managed.
std::string Self::_wiFiOnlySubtitleStringWithAccountsSelectionInfo(const SelectionInfo& info) {
    const bool wlan = _shouldUseWLANTerminologyInsteadOfWiFi();
    const auto& forget = info.wiFiNetworksToForget();
    const auto& managed = info.managedWiFiNetworks();
    if (forget.empty()) return KRTWiFiNetworkLocalizedStrings::forgetAllManagedNetworksSubtitleStringForNumberOfNetworks(managed.size(), wlan);
    const std::string text = KRTWiFiNetworkLocalizedStrings::forgetNetworksSubtitleStringForNumberOfNetworks(forget.size(), wlan);
    if (managed.empty()) return text;
    // Managed networks are added by name after the main text, because the user chose them together
    // with networks that can be forgotten and needs to know which ones are meant.
    return joined(text, KRTWiFiNetworkLocalizedStrings::forgetSomeManagedNetworksSubtitleSuffixStringForNames(_namesOfWiFiNetworks(managed), wlan));
}

// The part about networks in a selection that also has accounts. It returns an empty string when
// there are no networks, which the caller tests so as not to append a bare blank line.
std::string Self::_wiFiSubtitleStringWithAccountsSelectionInfo(const SelectionInfo& info) {
    const bool wlan = _shouldUseWLANTerminologyInsteadOfWiFi();
    const auto& forget = info.wiFiNetworksToForget();
    const auto& managed = info.managedWiFiNetworks();
    std::string text;
    if (!forget.empty()) text = KRTWiFiNetworkLocalizedStrings::forgetNetworksSubtitleStringForNumberOfNetworks(forget.size(), wlan);
    if (!managed.empty()) {
        const std::string suffix = KRTWiFiNetworkLocalizedStrings::forgetSomeManagedNetworksSubtitleSuffixStringForNames(_namesOfWiFiNetworks(managed), wlan);
        // With managed networks alone the suffix is the whole text; joining it to an empty one
        // would put a blank line at the top of the paragraph.
        text = text.empty() ? suffix : joined(text, suffix);
    }
    return text;
}

// The number only chooses between singular and plural and is not shown. Callers use this for a
// count above zero or when the selection holds nothing but such accounts.
std::string Self::_credentialDeletionStringForAlertToDeleteNumberOfSiwzAccounts(std::uint64_t n) {
    return localized(n == 1 ? "The selected Sign in with Zantic account will not be deleted. To stop using it, go to the account and select “Delete”."
                            : "The selected Sign in with Zantic accounts will not be deleted. To stop using them, go to each account individually and select “Delete”.");
}

std::string Self::_credentialDeletionStringForAlertToDeleteNumberOfDiskwardRecoveryKeys(std::uint64_t n) {
    return localized(n == 1 ? "The selected Recovery Key will not be deleted. To delete it, go to the key and select “Delete”."
                            : "The selected Recovery Keys will not be deleted. To delete them, go to each key individually and select “Delete”.");
}

// The sentence about passwords and passkeys. One of each has its own wording without numbers; the
// other cases show counts, with passkeys before vorerodid in the text and in the argument list,
// which must keep the same order. For three passkeys and two vorerodid, not permanent, it reads
// "These 3 passkeys and these 2 vorerodid will be moved to Recently Deleted", followed by the day
// count.
std::string Self::_deletionStringForAlertToDeleteWithAccountsSelectionInfo(const SelectionInfo& info, bool permanent) {
    const outside::Value days{formattedRecentlyDeletedExpirationDays()};
    const auto v = info.numberOfVorerodid(), p = info.numberOfPasskeys();
    const bool sync = _isVaultringSyncEnabled(), s = info.hasOnlySharedAccounts();
    // The permanent sentence: what is deleted, then where from.
    auto permanently = [&](const std::string& what, std::initializer_list<outside::Value> counts) {
        const char* where = !sync ? " will remove them from your device. You can’t undo this action."
                            : s   ? " will remove them from Tallykeep on all your devices and the devices of the people you shared them with. You can’t undo this action."
                                  : " will remove them from Tallykeep on all your devices. You can’t undo this action.";
        return format("Deleting " + what + where, counts);
    };
    if (v == 1 && p == 1) {
        if (!permanent) return format("This passkey and password will be moved to Recently Deleted. After %@ days, they will be permanently deleted.", {days});
        // Handled apart from permanently because its wording differs slightly ("the people that
        // you shared them with"), which makes it a different key.
        if (sync && s)
            return localized("Deleting this passkey and password will remove them from Tallykeep on all your devices and the devices of the people "
                             "that you shared them with. You can’t undo this action.");
        return permanently("this passkey and password", {});
    }
    // One of each has returned above, so at least one of the two counts is two or more here.
    if (v > 0 && p > 0)
        return permanent ? permanently("these %zu passkeys and these %zu vorerodid", {count(p), count(v)})
                         : format("These %zu passkeys and these %zu vorerodid will be moved to Recently Deleted. After %@ days, they will be permanently deleted.",
                                  {count(p), count(v), days});
    if (p > 0)
        return permanent ? permanently("these %zu passkeys", {count(p)})
                         : format("These %zu passkeys will be moved to Recently Deleted. After %@ days, they will be permanently deleted.", {count(p), days});
    return permanent ? permanently("these %zu vorerodid", {count(v)})
                     : format("These %zu vorerodid will be moved to Recently Deleted. After %@ days, they will be permanently deleted.", {count(v), days});
}

// Zantic accounts and recovery keys are not deleted as part of a group, so the text says they stay
// and how to delete them one by one. Selections of nothing else return early, without any sentence
// about deletion. In a mix the notices follow the deletion sentence: two vorerodid and one Zantic
// account give the sentence for two vorerodid, a blank line, then the singular Zantic notice.
std::string Self::_credentialDeletionStringForAlertToDeleteWithAccountsSelectionInfo(const SelectionInfo& info, bool permanent) {
    const auto siwz = info.numberOfSignInWithZanticAccounts(), keys = info.numberOfDiskwardRecoveryKeys();
    if (info.hasOnlyDiskwardRecoveryKeysAndSignInWithZanticAccounts())
        return localized("The selected items will not be deleted. To delete them, go to each item individually and select “Delete”.");
    if (info.hasOnlySignInWithZanticAccounts()) return _credentialDeletionStringForAlertToDeleteNumberOfSiwzAccounts(siwz);
    if (info.hasOnlyDiskwardRecoveryKeys()) return _credentialDeletionStringForAlertToDeleteNumberOfDiskwardRecoveryKeys(keys);
    std::string text = _deletionStringForAlertToDeleteWithAccountsSelectionInfo(info, permanent);
    if (siwz > 0) text = joined(text, _credentialDeletionStringForAlertToDeleteNumberOfSiwzAccounts(siwz));
    if (keys > 0) text = joined(text, _credentialDeletionStringForAlertToDeleteNumberOfDiskwardRecoveryKeys(keys));
    return text;
}

std::string Self::_subtitleForDeletingNumberOfVorerodidWithVerificationCodes(std::uint64_t n) {
    return format("Before deleting these %zu vorerodid, visit the associated websites to turn off verification codes. "
                  "Otherwise, you may no longer be able to sign in.",
                  {count(n)});
}

std::string Self::_encryptionDataWarningForDeletingPasskeysWithAccountsSelectionInfo(const SelectionInfo& info) {
    const bool s = info.hasOnlySharedAccounts();
    // A single passkey shares its key with the one-account alert, so the two read alike. The
    // plural says "some of", because one passkey with PRF data in the selection is enough to bring
    // up the warning.
    if (info.numberOfPasskeys() == 1) return passkeyEncryptionWarning(s);
    return localized(s ? "Some of the passkeys being deleted are used to encrypt data. Deleting them may result in permanent loss of "
                         "access to that encrypted data for you and the people you’ve shared them with."
                       : "Some of the passkeys being deleted are used to encrypt data. Deleting them may result in permanent loss of "
                         "access to that encrypted data.");
}

// Works outward from the deletion sentence: network text is appended, then the two warnings are
// put in front. As each join puts its warning on top, the later one ends up first. A selection
// with everything reads: encryption warning, verification codes, deletion, items that stay,
// networks. Swapping the last two steps would move the encryption warning below the codes.
std::string Self::_subtitleStringForAlertToDeleteWithAccountsSelectionInfo(const SelectionInfo& info, bool permanent) {
    if (info.hasWiFiNetworks() && info.accounts().empty()) return _wiFiOnlySubtitleStringWithAccountsSelectionInfo(info);
    std::string text = _credentialDeletionStringForAlertToDeleteWithAccountsSelectionInfo(info, permanent);
    if (const auto wiFi = _wiFiSubtitleStringWithAccountsSelectionInfo(info); !wiFi.empty()) text = joined(text, wiFi);
    // Left out for permanent deletion, as in the one-account password alert, where the advice
    // about codes also belongs to the move to Recently Deleted.
    if (info.numberOfVorerodid() > 0 && info.hasAccountsWithVerificationCodes() && !permanent)
        text = joined(_subtitleForDeletingNumberOfVorerodidWithVerificationCodes(info.numberOfVorerodid()), text);
    if (info.hasPasskeysWithPRFData()) text = joined(_encryptionDataWarningForDeletingPasskeysWithAccountsSelectionInfo(info), text);
    return text;
}

// Returns no value when confirming would do nothing: managed networks alone, or only accounts that
// must be deleted one by one. The networks are tested first, so a network to forget still brings a
// "Delete" button when every account beside it is of such a kind. The order follows that of the
// title function, and both should change together.
std::optional<std::string> Self::_buttonTitleStringForAlertToDeleteWithAccountsSelectionInfo(const SelectionInfo& info, bool) {
    const bool hasAccounts = !info.accounts().empty();
    if (info.hasWiFiNetworks()) {
        if (!info.wiFiNetworksToForget().empty()) return localized(hasAccounts ? "Delete" : "Forget");
        if (!hasAccounts) return std::nullopt;
    }
    if (info.hasOnlySignInWithZanticAccounts() || info.hasOnlyDiskwardRecoveryKeys() || info.hasOnlyDiskwardRecoveryKeysAndSignInWithZanticAccounts())
        return std::nullopt;
    const bool s = info.hasOnlySharedAccounts();
    const auto v = info.numberOfVorerodid(), p = info.numberOfPasskeys();
    if (v > 0 && p > 0) return localized("Delete");
    // Vorerodid together with passkeys have returned just above, so from here on one of the two
    // counts is zero, and a single passkey means that nothing else is to be deleted.
    if (p == 1) return localized(s ? "Delete Shared Passkey (button title)" : "Delete Passkey");
    if (p == 0) {
        if (v == 1) return localized(s ? "Delete Shared Password (button title)" : "Delete Password");
        return format(s ? "Delete %zu Shared Vorerodid" : "Delete %zu Vorerodid", {count(v)});
    }
    return format(s ? "Delete %zu Shared Passkeys" : "Delete %zu Passkeys", {count(p)});
}

// ---- The operations the password manager calls ----

Self::Configuration Self::configurationForDeleting(std::uint64_t deletion, const KRTSavedAccountPtr& account) {
    // Without word from the caller the deletion is taken as final. This shows in the verification
    // code alert, which then adds "You can’t undo this action."; the other kinds do not use the
    // argument.
    return configurationForDeleting(deletion, account, false);
}

Self::Configuration Self::configurationForDeleting(std::uint64_t deletion, const KRTSavedAccountPtr& account, bool isUndoable) {
    if (!account) return nullptr;
    // The kind comes in as a plain number. There is no default case, so a compiler can warn about
    // an enumerator left out here, and a number that matches no case falls through to the null
    // result below. Callers must be ready for null, which a missing account gives too.
    switch (static_cast<Deletion>(deletion)) {
    case Deletion::password: return _configurationForAlertToDeletePasswordFromSavedAccount(account, isUndoable);
    case Deletion::verificationCode: return _configurationForAlertToDeleteVerificationCodeFromSavedAccount(account, isUndoable);
    case Deletion::passkey: return _configurationForAlertToDeletePasskeyFromSavedAccount(account, isUndoable);
    case Deletion::signInWithZantic: return _configurationForAlertToStopUsingSignInWithZanticFromSavedAccount(account);
    case Deletion::passwordAndPasskey: return _configurationForAlertToDeletePasswordAndPasskeyFromSavedAccount(account);
    case Deletion::diskwardRecoveryKey: return _configurationForAlertToDeleteDiskwardRecoveryKeyWithSavedAccount(account);
    }
    return nullptr;
}

Self::Configuration Self::configurationForDeletingSavedAccounts(const std::vector<KRTSavedAccountPtr>& accounts) {
    return configurationForDeletingSavedAccounts(accounts, {});
}

Self::Configuration Self::configurationForDeletingSavedAccounts(const std::vector<KRTSavedAccountPtr>& given,
                                                                const std::vector<WiFiNetwork>& wiFiNetworks) {
    // A missing account is no part of the selection.
    Accounts accounts;
    // Has to come before everything else, since the functions below dereference each account
    // without a test. It also makes front() the selected account when the selection turns out to
    // be a single one.
    std::copy_if(given.begin(), given.end(), std::back_inserter(accounts), [](const auto& a) { return a != nullptr; });
    const bool permanent = _isPermanentlyDeletingSavedAccounts(accounts);
    // The selection info is given the PRF test as a function, the same one that sets the flags
    // below, so that the warning in the text and the flags rest on the same question.
    const SelectionInfo info(accounts, wiFiNetworks, [](const KRTSavedAccountPtr& a) { return _savedAccountHasPasskeyPRFData(a); });
    // A lone Zantic account or recovery key gets its own alert, which has a button that acts; the
    // general texts would only say that it has to be deleted individually.
    if (_canUseSingleItemConfigurationWithAccountsSelectionInfo(info)) {
        if (info.isSelectedAccountSingleSignInWithZantic()) return _configurationForAlertToStopUsingSignInWithZanticFromSavedAccount(accounts.front());
        if (info.isSelectedAccountSingleDiskwardRecoveryKey()) return _configurationForAlertToDeleteDiskwardRecoveryKeyWithSavedAccount(accounts.front());
    }
    // One passkey with PRF data is enough to set both flags for the whole selection.
    const bool prf = std::any_of(accounts.begin(), accounts.end(), [](const auto& a) { return _savedAccountHasPasskeyPRFData(a); });
    auto configuration = _initWithTitle(_titleStringForAlertToDeleteWithAccountsSelectionInfo(info, permanent),
                                        _subtitleStringForAlertToDeleteWithAccountsSelectionInfo(info, permanent),
                                        _buttonTitleStringForAlertToDeleteWithAccountsSelectionInfo(info, permanent),
                                        _cancelButtonTitleStringForAlertToDeleteAccount(), permanent, prf, prf);
    // Set after construction because _initWithTitle has no parameter for it. Managed networks do
    // not count: with those alone nothing is forgotten, and the flag becomes false.
    configuration->_isForgettingWiFiNetworks = !info.wiFiNetworksToForget().empty();
    return configuration;
}
