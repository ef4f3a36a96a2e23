#include "Lockwell/Model/VXAccountStoreMock.h"

#include "Lockwell/Model/VXAccountStoreSupport.h"
#include "Outside/Marrowin/Support/KRTAutoFillQuirksManager.h"

using outside::lockwell::onMain;

namespace {

VXBulkOperationProgressPtr finished(VXBulkOperationProgress::Operation operation, std::vector<VXAccount> accounts,
                                    VXBulkOperationProgress::Completion completion) {
    auto progress = std::make_shared<VXBulkOperationProgress>(operation, std::move(accounts), std::move(completion));
    progress->isComplete.set(true);
    if (progress->onCompletion()) progress->onCompletion()(std::nullopt);
    return progress;
}

}  // namespace

std::shared_ptr<VXAccountStoreMock> VXAccountStoreMock::make(std::shared_ptr<KRTSavedAccountStore> savedAccountStore) {
    // Quirk tables of its own, empty: the user's tables never reach the generated accounts.
    auto quirks = std::make_shared<KRTAutoFillQuirksManager>(KRTAutoFillQuirksManager::Tables{});
    std::shared_ptr<VXAccountStoreMock> store(new VXAccountStoreMock(std::move(savedAccountStore), std::move(quirks)));
    store->start();
    return store;
}

void VXAccountStoreMock::saveAccount(const VXSaveAccountRequest&, std::function<void(std::optional<VXAccount>)> completion) {
    onMain([completion] {
        if (completion) completion(std::nullopt);
    });
}
void VXAccountStoreMock::saveTOTPGenerator(const KRTTOTPGenerator&, const KRTSavedAccountPtr&, Done completion) { onMain(completion); }
void VXAccountStoreMock::addAdditionalSite(const std::string&, const VXAccount&, Done completion) { onMain(completion); }
void VXAccountStoreMock::deleteCredentialTypes(KRTSavedAccountCredentialTypes, const VXAccount&, Done completion) { onMain(completion); }
void VXAccountStoreMock::hideOneSecurityRecommendation(const VXSecurityRecommendation&, Done completion) { onMain(completion); }
void VXAccountStoreMock::hideSecurityRecommendations(std::vector<VXSecurityRecommendation>, Done completion) { onMain(completion); }
void VXAccountStoreMock::clearHistory(const KRTSavedAccountPtr&, Done completion) { onMain(completion); }
void VXAccountStoreMock::moveAccount(const VXAccount&, const std::optional<GroupID>&, bool,
                                     std::function<void(outside::Status)> completion) {
    onMain([completion] {
        if (completion) completion(outside::Status());
    });
}

VXBulkOperationProgressPtr VXAccountStoreMock::deleteAccounts(std::vector<VXAccount> accounts, VXBulkOperationProgress::Completion completion) {
    return finished(VXBulkOperationProgress::Operation::delete_, std::move(accounts), std::move(completion));
}
VXBulkOperationProgressPtr VXAccountStoreMock::recover(std::vector<VXAccount> accounts, RecoverCompletion completion) {
    return finished(VXBulkOperationProgress::Operation::recoverFromRecentlyDeleted, std::move(accounts),
                    [completion](const auto&) { if (completion) completion(std::nullopt); });
}
VXBulkOperationProgressPtr VXAccountStoreMock::recoverAndStopSharing(std::vector<VXAccount> accounts, RecoverCompletion completion) {
    return recover(std::move(accounts), std::move(completion));
}
VXBulkOperationProgressPtr VXAccountStoreMock::moveAccounts(std::vector<VXAccount> accounts, std::optional<VXSharingGroup>,
                                                            std::function<void(const std::optional<MoveAccountsFailure>&)> completionHandler) {
    return finished(VXBulkOperationProgress::Operation::move, std::move(accounts),
                    [completionHandler](const auto&) { if (completionHandler) completionHandler(std::nullopt); });
}
VXBulkOperationProgressPtr VXAccountStoreMock::moveAccountsReportingProgressError(std::vector<VXAccount> accounts,
                                                                                  std::optional<VXSharingGroup>,
                                                                                  VXBulkOperationProgress::Completion onCompletion) {
    return finished(VXBulkOperationProgress::Operation::move, std::move(accounts), std::move(onCompletion));
}

void VXAccountStoreMock::appendAccount(VXAccount account) {
    auto list = accounts.get();
    list.push_back(std::move(account));
    accounts.set(std::move(list));
}
