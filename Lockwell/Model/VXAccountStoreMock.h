// An account store that writes nothing: every write answers at once as if nothing happened,
// bulk operations come back finished, and accounts are only what a caller puts into
// `accounts`. The store of the app's built-in performance scenarios over generated data, and
// of tests and benchmarks of the list models.
//
// Queue contract: the main queue, like VXAccountStore.
#pragma once

#include "Lockwell/Model/VXAccountStore.h"

class VXAccountStoreMock : public VXAccountStore {
public:
    // `savedAccountStore` is only held (nothing reads or writes it); give one on a temporary
    // directory so that nothing touches the user's own store.
    static std::shared_ptr<VXAccountStoreMock> make(std::shared_ptr<KRTSavedAccountStore> savedAccountStore);

    outside::Status canSaveAccount(const VXSaveAccountRequest&) const override { return {}; }
    void saveAccount(const VXSaveAccountRequest&, std::function<void(std::optional<VXAccount>)> completion) override;
    bool canChangeSavedAccount(const KRTSavedAccountChangeRequest&) const override { return false; }
    void changeSavedAccount(std::shared_ptr<KRTSavedAccountChangeRequest>) override {}
    void beginIgnoringAccountStoreChangeNotifications() override {}
    void endIgnoringAccountStoreChangeNotifications() override {}
    std::optional<VXAccount> accountForRecommendation(const VXSecurityRecommendation&) const override { return std::nullopt; }
    std::vector<VXAccount> filter(const std::vector<VXAccount>& accounts, std::string_view) const override { return accounts; }
    void saveTOTPGenerator(const KRTTOTPGenerator&, const KRTSavedAccountPtr&, Done completion) override;
    void addAdditionalSite(const std::string& site, const VXAccount& account, Done completion) override;
    void deleteCredentialTypes(KRTSavedAccountCredentialTypes, const VXAccount&, Done completion) override;
    VXBulkOperationProgressPtr deleteAccounts(std::vector<VXAccount> accounts, VXBulkOperationProgress::Completion completion) override;
    VXBulkOperationProgressPtr recover(std::vector<VXAccount> accounts, RecoverCompletion completion) override;
    VXBulkOperationProgressPtr recoverAndStopSharing(std::vector<VXAccount> accounts, RecoverCompletion completion) override;
    void hideOneSecurityRecommendation(const VXSecurityRecommendation&, Done completion) override;
    void hideSecurityRecommendations(std::vector<VXSecurityRecommendation>, Done completion) override;
    void unhideOneSecurityRecommendation(const VXSecurityRecommendation&) override {}
    void unhideSecurityRecommendations(const std::vector<VXSecurityRecommendation>&) override {}
    void acknowledgeHighPriorityWarnings() override {}
    bool canMove(const VXAccount&, const std::optional<GroupID>&) const override { return false; }
    void moveAccount(const VXAccount&, const std::optional<GroupID>&, bool, std::function<void(outside::Status)> completion) override;
    VXBulkOperationProgressPtr moveAccounts(std::vector<VXAccount> accounts, std::optional<VXSharingGroup>,
                                            std::function<void(const std::optional<MoveAccountsFailure>&)> completionHandler) override;
    VXBulkOperationProgressPtr moveAccountsReportingProgressError(std::vector<VXAccount> accounts, std::optional<VXSharingGroup>,
                                                                  VXBulkOperationProgress::Completion onCompletion) override;
    bool groupContainsPassword(const std::vector<KRTSavedAccountPtr>&, const KRTSavedAccountPtr&) const override { return false; }
    void clearHistory(const KRTSavedAccountPtr&, Done completion) override;
    // The mock's accounts are what callers put in; no reload replaces them.
    void reloadAccounts() override {}

    // Appends one account through the `accounts` setter (which rebuilds the indexes).
    void appendAccount(VXAccount account);

protected:
    using VXAccountStore::VXAccountStore;
    std::string typeName() const override { return "VXAccountStoreMock"; }
};
