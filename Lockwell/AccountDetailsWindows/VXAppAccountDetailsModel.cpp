#include "Lockwell/AccountDetailsWindows/VXAppAccountDetailsModel.h"

#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsModel.h"

namespace {
// The credential kind of the sign-in service's accounts.
constexpr KRTSavedAccountCredentialTypes signInServiceCredentialTypes = 4;
}  // namespace

std::shared_ptr<VXCombinedAccountDetailsModel> VXAppAccountDetailsModel::State::combined() const {
    auto* model = std::get_if<std::shared_ptr<VXCombinedAccountDetailsModel>>(&value);
    return model ? *model : nullptr;
}

std::shared_ptr<VXAppAccountDetailsModel> VXAppAccountDetailsModel::make(const VXAccount& account) {
    auto saved = account.savedAccount();
    if (saved && saved->credentialTypes() == signInServiceCredentialTypes) {
        return std::shared_ptr<VXAppAccountDetailsModel>(new VXAppAccountDetailsModel(State{account}));
    }
    return std::shared_ptr<VXAppAccountDetailsModel>(new VXAppAccountDetailsModel(State{VXCombinedAccountDetailsModel::make(account)}));
}

VXAccount VXAppAccountDetailsModel::account() const {
    const State current = state.get();
    if (auto* signIn = current.signInWithZantic()) return *signIn;
    return current.combined()->account.get();
}
