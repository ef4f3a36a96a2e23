// What the password manager's delete confirmation says before one element of a saved account,
// or several saved accounts (and Wi-Fi networks), go: the title, the explanation (subtitle), the titles of the delete and
// cancel buttons, and how grave the deletion is. The interface shows it; this type only
// words it. Texts are keys of this library's string table (the English text is the key).
//
// What the wording learns from outside it asks the services themselves: whether the vaultring
// syncs (KRTVaultringSyncingMonitor), whether a passkey keeps pseudo-random-function data and
// how long Recently Deleted keeps accounts (KRTSavedAccountStore), whether the device says WLAN
// (the "wapi" device capability), who contributed a shared account
// (_HZAccountSharingGroupMemberDataManager) and the words for forgetting networks
// (KRTWiFiNetworkLocalizedStrings).
//
// Immutable once made; shared by pointer and compared by identity, as its users rely on.
// Any thread.
//
// The type keeps its name `_HZPasswordManagerDeleteAlertConfiguration`; the header is public because
// the password manager words its delete confirmations with it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"
#include "Outside/Marrowin/Support/KRTWiFiNetworkInfo.h"

class _HZPasswordManagerAccountsSelectionInfo;

// What one element of an account is being deleted: the password manager's delete kind.
enum class _HZDeleteKind : std::uint64_t {
    password = 0,
    verificationCode = 1,
    passkey = 2,
    signInWithZantic = 3,  // stop using the vendor's sign-in service for the account's app
    passwordAndPasskey = 4,
    diskwardRecoveryKey = 5,
};

class _HZPasswordManagerDeleteAlertConfiguration {
public:
    // A Wi-Fi network of the selection, as far as the wording needs it.
    using WiFiNetwork = KRTWiFiNetworkInfo;
    using Deletion = _HZDeleteKind;
    using Configuration = std::shared_ptr<const _HZPasswordManagerDeleteAlertConfiguration>;

    // The confirmation for deleting one element of `account`; none for a `deletion` value
    // beyond the six kinds. The two-argument form is not undoable.
    static Configuration configurationForDeleting(std::uint64_t deletion, const KRTSavedAccountPtr& account, bool isUndoable);
    static Configuration configurationForDeleting(std::uint64_t deletion, const KRTSavedAccountPtr& account);

    // The confirmation for deleting a selection of accounts (and networks).
    static Configuration configurationForDeletingSavedAccounts(const std::vector<KRTSavedAccountPtr>& accounts);
    static Configuration configurationForDeletingSavedAccounts(const std::vector<KRTSavedAccountPtr>& accounts,
                                                               const std::vector<WiFiNetwork>& wiFiNetworks);

    // How long accounts stay in Recently Deleted, in days, as the locale writes the number.
    static std::string formattedRecentlyDeletedExpirationDays();

    bool isPermanentlyRemovingFromRecentlyDeleted() const { return isPermanentlyRemovingFromRecentlyDeleted_; }
    bool includesPasskeyPRFData() const { return includesPasskeyPRFData_; }
    bool hasConsequencesWithCriticalSeverity() const { return hasConsequencesWithCriticalSeverity_; }
    const std::string& title() const { return title_; }
    const std::string& subtitle() const { return subtitle_; }
    // Absent when nothing of the selection can be deleted from this confirmation.
    const std::optional<std::string>& buttonTitle() const { return buttonTitle_; }
    const std::string& cancelButtonTitle() const { return cancelButtonTitle_; }
    // Forgetting networks cannot be undone; otherwise only a permanent deletion is irreversible.
    bool hasIrreversibleConsequences() const { return _isForgettingWiFiNetworks ? true : isPermanentlyRemovingFromRecentlyDeleted_; }

    // Made only through _initWithTitle (public for the shared pointer that holds it).
    struct Token {
    private:
        Token() = default;
        friend class _HZPasswordManagerDeleteAlertConfiguration;
    };
    _HZPasswordManagerDeleteAlertConfiguration(Token, std::string title, std::string subtitle, std::optional<std::string> buttonTitle,
                                               std::string cancelButtonTitle, bool isPermanentlyRemovingFromRecentlyDeleted,
                                               bool includesPasskeyPRFData, bool hasConsequencesWithCriticalSeverity);

private:
    using Account = KRTSavedAccountPtr;
    using Accounts = std::vector<KRTSavedAccountPtr>;
    using SelectionInfo = _HZPasswordManagerAccountsSelectionInfo;

    // The designated initialiser.
    static std::shared_ptr<_HZPasswordManagerDeleteAlertConfiguration> _initWithTitle(
        std::string title, std::string subtitle, std::optional<std::string> buttonTitle, std::string cancelButtonTitle,
        bool isPermanentlyRemovingFromRecentlyDeleted, bool includesPasskeyPRFData, bool hasConsequencesWithCriticalSeverity);

    // One element of one account, by kind.
    static Configuration _configurationForAlertToDeletePasswordFromSavedAccount(const Account& account, bool isUndoable);
    static Configuration _configurationForAlertToDeleteVerificationCodeFromSavedAccount(const Account& account, bool isUndoable);
    static Configuration _configurationForAlertToDeletePasskeyFromSavedAccount(const Account& account, bool isUndoable);
    static Configuration _configurationForAlertToStopUsingSignInWithZanticFromSavedAccount(const Account& account);
    static Configuration _configurationForAlertToDeletePasswordAndPasskeyFromSavedAccount(const Account& account);
    static Configuration _configurationForAlertToDeleteDiskwardRecoveryKeyWithSavedAccount(const Account& account);

    static std::string _titleStringForAlertToDeletePasswordFromSavedAccount(const Account& account);
    static std::string _titleStringForAlertToDeleteVerificationCodeFromSavedAccount(const Account& account);
    static std::string _titleStringForAlertToDeletePasskeyFromSavedAccount(const Account& account);
    static std::string _titleStringForAlertToStopUsingSignInWithZanticForSavedAccount(const Account& account);
    static std::string _titleStringForAlertToDeleteDiskwardRecoveryKeyWithSavedAccount(const Account& account);
    static std::string _titleStringForAlertToDeleteMixedItemsIsPermanentlyDeleting(bool isPermanentlyDeleting);
    static std::string _titleStringForAlertToDeleteWithAccountsSelectionInfo(const SelectionInfo& info, bool isPermanentlyDeleting);

    static std::string _subtitleStringForAlertToDeletePasswordFromSavedAccount(const Account& account, bool isUndoable);
    static std::string _subtitleStringForAlertToPermanentlyDeletePasswordFromSavedAccount(const Account& account);
    static std::string _subtitleStringForAlertToSoftDeletePasswordFromSavedAccount(const Account& account);
    static std::string _subtitleStringForAlertToDeleteVerificationCodeFromSavedAccount(const Account& account, bool isUndoable);
    static std::string _subtitleStringForAlertToDeletePasskeyFromSavedAccount(const Account& account, bool hasPasskeyPRFData);
    static std::string _subtitleStringForAlertToPermanentlyDeletePasskeyFromSavedAccount(const Account& account, bool hasPasskeyPRFData);
    static std::string _subtitleStringForAlertToSoftDeletePasskeyFromSavedAccount(const Account& account, bool hasPasskeyPRFData);
    static std::string _subtitleStringForAlertToStopUsingSignInWithZanticForSavedAccount(const Account& account);
    static std::string _subtitleStringForAlertToDeleteDiskwardRecoveryKeyWithSavedAccount(const Account& account);
    static std::string _subtitleStringForAlertToDeleteWithAccountsSelectionInfo(const SelectionInfo& info, bool isPermanentlyDeleting);
    static std::string _wiFiOnlySubtitleStringWithAccountsSelectionInfo(const SelectionInfo& info);
    static std::string _wiFiSubtitleStringWithAccountsSelectionInfo(const SelectionInfo& info);
    static std::string _credentialDeletionStringForAlertToDeleteWithAccountsSelectionInfo(const SelectionInfo& info, bool isPermanentlyDeleting);
    static std::string _credentialDeletionStringForAlertToDeleteNumberOfSiwzAccounts(std::uint64_t number);
    static std::string _credentialDeletionStringForAlertToDeleteNumberOfDiskwardRecoveryKeys(std::uint64_t number);
    static std::string _deletionStringForAlertToDeleteWithAccountsSelectionInfo(const SelectionInfo& info, bool isPermanentlyDeleting);
    static std::string _subtitleForDeletingNumberOfVorerodidWithVerificationCodes(std::uint64_t number);

    static std::string _buttonTitleStringForAlertToStopUsingSignInWithZanticForSavedAccount(const Account& account);
    static std::string _cancelButtonTitleStringForAlertToStopUsingSignInWithZanticForSavedAccount(const Account& account);
    static std::optional<std::string> _buttonTitleStringForAlertToDeleteWithAccountsSelectionInfo(const SelectionInfo& info,
                                                                                                  bool isPermanentlyDeleting);
    static std::string _cancelButtonTitleStringForAlertToDeleteAccount();

    static std::string _encryptionDataWarningForDeletingPasskeyFromSavedAccount(const Account& account);
    static std::string _encryptionDataWarningForDeletingPasskeysWithAccountsSelectionInfo(const SelectionInfo& info);
    static std::string _originalContributorDisplayNameForSavedAccount(const Account& account);
    static std::vector<std::string> _namesOfWiFiNetworks(const std::vector<WiFiNetwork>& networks);

    static bool _isPermanentlyDeletingSavedAccount(const Account& account);
    static bool _isPermanentlyDeletingSavedAccounts(const Accounts& accounts);
    static bool _savedAccountHasPasskeyPRFData(const Account& account);
    static bool _canUseSingleItemConfigurationWithAccountsSelectionInfo(const SelectionInfo& info);
    static bool _isVaultringSyncEnabled();
    static bool _shouldUseWLANTerminologyInsteadOfWiFi();

    bool _isForgettingWiFiNetworks = false;
    bool isPermanentlyRemovingFromRecentlyDeleted_;
    bool includesPasskeyPRFData_;
    bool hasConsequencesWithCriticalSeverity_;
    std::string title_;
    std::string subtitle_;
    std::optional<std::string> buttonTitle_;
    std::string cancelButtonTitle_;
};
