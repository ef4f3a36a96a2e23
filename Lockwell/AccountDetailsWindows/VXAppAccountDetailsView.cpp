#include "Lockwell/AccountDetailsWindows/VXAppAccountDetailsView.h"

#include "Lockwell/AccountDetailsWindows/VXAppAccountDetailsModel.h"
#include "Lockwell/AccountDetailsWindows/VXSignInWithZanticAccountDetailsView.h"
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsView.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

Element VXAppAccountDetailsView::body(Context& cx) const {
    if (!model) return EmptyView();
    const auto state = observe(cx, model->state);
    // The content is the shown account's: another account (or another value of it) starts it
    // afresh, with none of the old content's view state. The editing model's account is read
    // without following it; this view follows its own model's state only.
    if (auto combined = state.combined()) return Group({Element(VXCombinedAccountDetailsView{combined})}).id(combined->account.get());
    const VXAccount* account = state.signInWithZantic();
    if (!account) return EmptyView();
    return Group({Element(VXSignInWithZanticAccountDetailsView(*account))}).id(*account);
}
