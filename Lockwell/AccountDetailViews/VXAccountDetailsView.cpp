#include "Lockwell/AccountDetailViews/VXAccountDetailsView.h"

#include "Lockwell/AccountDetailsWindows/VXSignInWithZanticAccountDetailsView.h"
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsModel.h"
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsView.h"

using namespace outside::ui;

namespace {

// The details of one account value, with the model made for it once. An account that is a
// sign-in service account alone has details of its own.
struct AccountDetails {
    VXAccount account;
    Element body(Context& cx) const {
        if (account.savedAccountRecord() && account.credentialTypes() == KRTSavedAccountCredentialTypeSignInWithZantic)
            return VXSignInWithZanticAccountDetailsView(account);
        const VXAccount copy = account;
        auto model = cx.lazyState<std::shared_ptr<VXCombinedAccountDetailsModel>>("model", [copy] {
                           return VXCombinedAccountDetailsModel::make(copy);
                       }).get();
        return Element(VXCombinedAccountDetailsView{model});
    }
};

}  // namespace

Element VXAccountDetailsView::body(Context&) const { return Element(AccountDetails{account}).id(account); }
