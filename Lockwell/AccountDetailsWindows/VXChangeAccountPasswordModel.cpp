#include "Lockwell/AccountDetailsWindows/VXChangeAccountPasswordModel.h"

#include "Lockwell/Model/VXAccountStore.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountChangeRequest.h"

std::shared_ptr<VXChangeAccountPasswordModel> VXChangeAccountPasswordModel::make(VXAccount account, std::vector<VXAccount> suggestedAccounts,
                                                                                 UpdateHandler didUpdatePassword) {
    return std::shared_ptr<VXChangeAccountPasswordModel>(
        new VXChangeAccountPasswordModel(std::move(account), std::move(suggestedAccounts), std::move(didUpdatePassword)));
}

VXChangeAccountPasswordModel::VXChangeAccountPasswordModel(VXAccount account, std::vector<VXAccount> suggestedAccounts,
                                                           UpdateHandler didUpdatePassword)
    : account(std::move(account)),
      suggestedAccounts(std::move(suggestedAccounts)),
      didUpdatePassword(std::make_shared<const UpdateHandler>(std::move(didUpdatePassword))) {}

void VXChangeAccountPasswordModel::setDidUpdatePassword(UpdateHandler handler) {
    didUpdatePassword.set(std::make_shared<const UpdateHandler>(std::move(handler)));
}

void VXChangeAccountPasswordModel::setNavigationPath(const std::vector<VXAccount>& path) {
    if (path.empty()) accountDetailsIsPresented.set(false);
}

void VXChangeAccountPasswordModel::savePassword() {
    const VXAccount current = account.get();
    KRTSavedAccountPtr saved = current.savedAccount();
    auto store = accountStore_.get();
    if (current.isMock() || !saved || !store) return;
    auto request = std::make_shared<KRTSavedAccountChangeRequest>();
    request->setSavedAccount(std::move(saved));
    request->password = newPassword.get();
    store->changeSavedAccount(std::move(request));
    const auto handler = didUpdatePassword.get();
    if (handler && *handler) (*handler)(account.get());
}
