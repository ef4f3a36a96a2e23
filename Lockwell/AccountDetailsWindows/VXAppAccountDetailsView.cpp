#include "Lockwell/AccountDetailsWindows/VXAppAccountDetailsView.h"

#include "Lockwell/AccountDetailViews/VXAccountFieldRow.h"
#include "Lockwell/AccountDetailsWindows/VXAppAccountDetailsModel.h"
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsView.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

Element VXAppAccountDetailsView::body(Context& cx) const {
    if (!model) return EmptyView();
    const auto state = observe(cx, model->state);
    if (auto combined = state.combined()) return VXCombinedAccountDetailsView{combined};
    const VXAccount* account = state.signInWithZantic();
    if (!account) return EmptyView();
    // The sign-in service manages these accounts: there is no password to show or edit.
    std::vector<Element> rows{Text(account->effectiveTitle()).font(Font{Font::Style::title2, Font::Weight::semibold}).accessibilityIdentifier("AccountTitle")};
    if (auto user = account->userName(); user && !user->empty()) {
        rows.push_back(Element(VXAccountFieldRow::make("User Name", "Copy User Name", *user)).accessibilityIdentifier("UserNameField"));
    }
    return Form({Section(std::move(rows))}).formStyle("grouped").accessibilityIdentifier("SignInWithZanticAccountDetailsView");
}
