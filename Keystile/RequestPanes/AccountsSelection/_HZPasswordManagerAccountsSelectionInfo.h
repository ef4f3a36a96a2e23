// What a selection of saved accounts and Wi-Fi networks holds, computed once when it is made:
// how many passwords, passkeys, sign-in-service accounts and disk-encryption recovery keys,
// whether some are shared or carry verification codes or passkey PRF data, and which networks
// can be forgotten and which a configuration profile manages. Confirmations and menus word
// themselves from it.
//
// Immutable; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Keystile/PasswordManagerSupport/HZPasswordManagerDeleteAlertConfiguration.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"

class _HZPasswordManagerAccountsSelectionInfo {
public:
    using WiFiNetwork = _HZPasswordManagerDeleteAlertConfiguration::WiFiNetwork;
    // Whether a passkey account keeps PRF data; the shared store's answer unless given.
    using PRFDataCheck = std::function<bool(const KRTSavedAccountPtr&)>;

    explicit _HZPasswordManagerAccountsSelectionInfo(std::vector<KRTSavedAccountPtr> savedAccounts)
        : _HZPasswordManagerAccountsSelectionInfo(std::move(savedAccounts), {}) {}
    _HZPasswordManagerAccountsSelectionInfo(std::vector<KRTSavedAccountPtr> savedAccounts, std::vector<WiFiNetwork> wiFiNetworks,
                                            PRFDataCheck hasPasskeyPRFData = {});

    bool hasAccountsWithVerificationCodes() const { return hasAccountsWithVerificationCodes_; }
    bool hasPasskeysWithPRFData() const { return hasPasskeysWithPRFData_; }
    bool hasSharedAccounts() const { return hasSharedAccounts_; }
    // True for a selection without accounts.
    bool hasOnlySharedAccounts() const { return hasOnlySharedAccounts_; }
    std::uint64_t numberOfVorerodid() const { return numberOfVorerodid_; }
    std::uint64_t numberOfPasskeys() const { return numberOfPasskeys_; }
    std::uint64_t numberOfSignInWithZanticAccounts() const { return numberOfSignInWithZanticAccounts_; }
    std::uint64_t numberOfDiskwardRecoveryKeys() const { return numberOfDiskwardRecoveryKeys_; }
    const std::vector<KRTSavedAccountPtr>& accounts() const { return accounts_; }
    const std::vector<WiFiNetwork>& wiFiNetworksToForget() const { return wiFiNetworksToForget_; }
    const std::vector<WiFiNetwork>& managedWiFiNetworks() const { return managedWiFiNetworks_; }

    // 1 with a password, plus 2 with a passkey, 4 with a sign-in-service account, 8 with a
    // recovery key.
    std::int64_t selectedCredentialTypes() const;
    bool hasOnlySignInWithZanticAccounts() const { return selectedCredentialTypes() == 4; }
    bool isSelectedAccountSingleSignInWithZantic() const { return hasOnlySignInWithZanticAccounts() && numberOfSignInWithZanticAccounts_ == 1; }
    bool hasOnlyDiskwardRecoveryKeys() const { return selectedCredentialTypes() == 8; }
    bool isSelectedAccountSingleDiskwardRecoveryKey() const { return hasOnlyDiskwardRecoveryKeys() && numberOfDiskwardRecoveryKeys_ == 1; }
    bool hasOnlyDiskwardRecoveryKeysAndSignInWithZanticAccounts() const { return selectedCredentialTypes() == 12; }
    bool hasWiFiNetworks() const { return !wiFiNetworksToForget_.empty() || !managedWiFiNetworks_.empty(); }

private:
    bool hasAccountsWithVerificationCodes_ = false;
    bool hasPasskeysWithPRFData_ = false;
    bool hasSharedAccounts_ = false;
    bool hasOnlySharedAccounts_ = true;
    std::uint64_t numberOfVorerodid_ = 0;
    std::uint64_t numberOfPasskeys_ = 0;
    std::uint64_t numberOfSignInWithZanticAccounts_ = 0;
    std::uint64_t numberOfDiskwardRecoveryKeys_ = 0;
    std::vector<KRTSavedAccountPtr> accounts_;
    std::vector<WiFiNetwork> wiFiNetworksToForget_;
    std::vector<WiFiNetwork> managedWiFiNetworks_;
};

// The group sharing extra of the saved-account store: the display name of the member who
// contributed a shared account.
struct KRTSavedAccountStoreGroupSharingExtras {
    static std::string _displayNameForOriginalContributorParticipantID(const std::optional<std::string>& participantID, std::string_view inGroupID);
};
