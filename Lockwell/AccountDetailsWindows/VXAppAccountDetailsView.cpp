#include "Lockwell/AccountDetailsWindows/VXAppAccountDetailsView.h"

#include "Lockwell/AccountDetailViews/VXAccountFieldRow.h"
#include "Lockwell/AccountDetailsWindows/VXAppAccountDetailsModel.h"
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
    return Group({signInServiceDetails(*account)}).id(*account);
}

Element VXAppAccountDetailsView::signInServiceDetails(const VXAccount& account) {
    const VXAccount* shown = &account;
    // The sign-in service manages these accounts: there is no password to show or edit.
    std::vector<Element> rows{Text(shown->effectiveTitle()).font(Font{Font::Style::title2, Font::Weight::semibold}).accessibilityIdentifier("AccountTitle")};
    if (auto user = shown->userName(); user && !user->empty()) {
        rows.push_back(Element(VXAccountFieldRow::make("User Name", "Copy User Name", *user)).accessibilityIdentifier("UserNameField"));
    }
    return Form({Section(std::move(rows))}).formStyle("grouped").accessibilityIdentifier("SignInWithZanticAccountDetailsView");
}
