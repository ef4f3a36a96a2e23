#include "Lockwell/AccountDetailsWindows/VXAppAccountDetailsView.h"

#include "Lockwell/AccountDetailsWindows/VXAppAccountDetailsModel.h"
#include "Lockwell/AccountDetailsWindows/VXSignInWithZanticAccountDetailsView.h"
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsView.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

Element VXAppAccountDetailsView::body(Context& cx) const {
    if (!model) return EmptyView();
    const auto state = observe(cx, model->state);
    if (auto combined = state.combined()) return VXCombinedAccountDetailsView{combined};
    const VXAccount* account = state.signInWithZantic();
    if (!account) return EmptyView();
    return Element(VXSignInWithZanticAccountDetailsView(*account)).id(account->id());
}
