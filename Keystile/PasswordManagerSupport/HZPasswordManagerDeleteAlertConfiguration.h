// What the password manager's delete confirmation says before one element of a saved account,
// or several saved accounts (and Wi-Fi networks), go: the title, the explanation (subtitle), the titles of the delete and
// cancel buttons, and how grave the deletion is. The interface shows it; this type only
// words it. Texts are keys of this library's string table (the English text is the key).
//
// Immutable once made; shared by pointer and compared by identity, as its users rely on.
// Any thread.
//
// The type keeps its name `_HZPasswordManagerDeleteAlertConfiguration`; the header is public because
// the password manager words its delete confirmations with it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"
#include "Outside/Marrowin/Support/KRTWiFiNetworkInfo.h"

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

    _HZPasswordManagerDeleteAlertConfiguration(std::string title, std::optional<std::string> subtitle,
                                               std::optional<std::string> buttonTitle, std::string cancelButtonTitle,
                                               bool isPermanentlyRemovingFromRecentlyDeleted, bool includesPasskeyPRFData,
                                               bool hasConsequencesWithCriticalSeverity, bool isForgettingWiFiNetworks = false);

    using Deletion = _HZDeleteKind;

    // What the wording learns from outside: whether the person's vaultring syncs, whether an
    // account's passkey keeps pseudo-random-function data, whether networks are called WLAN,
    // and the name of the member who contributed a shared account. Defaults: the sync
    // monitor, the shared saved-account store (once made), the device, the group member data.
    struct Environment {
        std::function<bool()> isVaultringSyncEnabled;
        std::function<bool(const KRTSavedAccountPtr&)> savedAccountHasPasskeyPRFData;
        std::function<bool()> shouldUseWLANTerminologyInsteadOfWiFi;
        std::function<std::string(const KRTSavedAccount&)> originalContributorDisplayName;
        // The account's service name: the website name known for its domain, if any.
        std::function<std::optional<std::string>(const KRTSavedAccount&)> serviceName;
        static Environment standard();
    };

    // The confirmation for deleting one element of `account`; none for a `deletion` value
    // beyond the six kinds.
    static std::shared_ptr<const _HZPasswordManagerDeleteAlertConfiguration> configurationForDeleting(
        std::uint64_t deletion, const KRTSavedAccountPtr& account, bool isUndoable = false,
        const Environment& environment = Environment::standard());

    // The confirmation for deleting a selection of accounts and networks.
    static std::shared_ptr<const _HZPasswordManagerDeleteAlertConfiguration> configurationForDeletingSavedAccounts(
        const std::vector<KRTSavedAccountPtr>& accounts, const std::vector<WiFiNetwork>& wiFiNetworks = {},
        const Environment& environment = Environment::standard());

    // How long accounts stay in Recently Deleted, in days, as the locale writes the number.
    static std::string formattedRecentlyDeletedExpirationDays();

    const std::string& title() const { return title_; }
    const std::optional<std::string>& subtitle() const { return subtitle_; }
    // Absent when nothing of the selection can be deleted from this confirmation.
    const std::optional<std::string>& buttonTitle() const { return buttonTitle_; }
    const std::string& cancelButtonTitle() const { return cancelButtonTitle_; }
    bool isPermanentlyRemovingFromRecentlyDeleted() const { return isPermanentlyRemovingFromRecentlyDeleted_; }
    bool includesPasskeyPRFData() const { return includesPasskeyPRFData_; }
    bool hasConsequencesWithCriticalSeverity() const { return hasConsequencesWithCriticalSeverity_; }
    // Forgetting networks cannot be undone; otherwise only a permanent deletion is irreversible.
    bool hasIrreversibleConsequences() const { return isForgettingWiFiNetworks_ || isPermanentlyRemovingFromRecentlyDeleted_; }

    // Whether deleting these accounts removes them for good rather than into Recently Deleted.
    static bool isPermanentlyDeletingSavedAccounts(const std::vector<KRTSavedAccountPtr>& accounts);

private:
    bool isForgettingWiFiNetworks_;
    bool isPermanentlyRemovingFromRecentlyDeleted_;
    bool includesPasskeyPRFData_;
    bool hasConsequencesWithCriticalSeverity_;
    std::string title_;
    std::optional<std::string> subtitle_;
    std::optional<std::string> buttonTitle_;
    std::string cancelButtonTitle_;
};
