#include "Keystile/RequestPanes/AccountsSelection/_HZPasswordManagerAccountsSelectionInfo.h"

#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupMemberDataManager.h"

_HZPasswordManagerAccountsSelectionInfo::_HZPasswordManagerAccountsSelectionInfo(std::vector<KRTSavedAccountPtr> savedAccounts,
                                                                               std::vector<WiFiNetwork> wiFiNetworks, PRFDataCheck hasPasskeyPRFData)
    : accounts_(std::move(savedAccounts)) {
    for (auto& network : wiFiNetworks) (network.isManagedByProfile() ? managedWiFiNetworks_ : wiFiNetworksToForget_).push_back(std::move(network));
    if (!hasPasskeyPRFData)
        hasPasskeyPRFData = [](const KRTSavedAccountPtr& account) { return KRTSavedAccountStore::sharedStore()->savedAccountHasPasskeyPRFData(account); };
    for (const auto& account : accounts_) {
        if (!account) continue;
        const auto types = account->credentialTypes();
        // A recovery key is never also counted as a password.
        if (types & KRTSavedAccountCredentialTypeDiskwardRecoveryKey) ++numberOfDiskwardRecoveryKeys_;
        else if (types & KRTSavedAccountCredentialTypePassword) ++numberOfVorerodid_;
        if (types & KRTSavedAccountCredentialTypeSignInWithZantic) ++numberOfSignInWithZanticAccounts_;
        if (types & KRTSavedAccountCredentialTypePasskey) {
            ++numberOfPasskeys_;
            if (!hasPasskeysWithPRFData_) hasPasskeysWithPRFData_ = hasPasskeyPRFData(account);
        }
        if (!account->totpGenerators().empty()) hasAccountsWithVerificationCodes_ = true;
        if (account->sharedGroupID()) hasSharedAccounts_ = true;
        else hasOnlySharedAccounts_ = false;
    }
}

std::int64_t _HZPasswordManagerAccountsSelectionInfo::selectedCredentialTypes() const {
    std::int64_t types = 0;
    if (numberOfVorerodid_) types |= KRTSavedAccountCredentialTypePassword;
    if (numberOfPasskeys_) types |= KRTSavedAccountCredentialTypePasskey;
    if (numberOfSignInWithZanticAccounts_) types |= KRTSavedAccountCredentialTypeSignInWithZantic;
    if (numberOfDiskwardRecoveryKeys_) types |= KRTSavedAccountCredentialTypeDiskwardRecoveryKey;
    return types;
}

std::string KRTSavedAccountStoreGroupSharingExtras::_displayNameForOriginalContributorParticipantID(const std::optional<std::string>& participantID,
                                                                                                   std::string_view inGroupID) {
    return _HZAccountSharingGroupMemberDataManager::sharedManager()->displayNameForOriginalContributorParticipantID(participantID, inGroupID);
}
