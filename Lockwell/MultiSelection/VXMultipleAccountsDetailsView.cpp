#include "Lockwell/MultiSelection/VXMultipleAccountsDetailsView.h"

#include "Lockwell/AccountStore/VXAccountStore.h"
#include "Lockwell/AppShell/VXAppAccountDetailsModel.h"
#include "Lockwell/MultiSelection/VXMultipleAccountsDetailsModel.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

Element VXMultipleAccountsDetailsView::body(Context& cx) const {
    if (!model) return EmptyView();
    observe(cx, model->stateChanged());
    if (accountStore) observe(cx, accountStore->accounts);
    const auto& state = model->state();
    if (state.empty()) {
        return ContentUnavailableView(Text(state.empty()->isEmptyList ? "No Items" : "No Item Selected"))
            .accessibilityIdentifier("EmptyStateDetailView");
    }
    if (auto single = state.single()) {
        const VXAccount account = single->account();
        std::vector<Element> rows{Text(account.effectiveTitle()).accessibilityIdentifier("AccountTitle")};
        if (auto user = account.userName()) rows.push_back(LabeledContent(Text("User Name"), Text(*user)));
        return Form(std::move(rows)).accessibilityIdentifier("AccountDetailsView");
    }
    const auto& accounts = *state.multiple();
    auto store = accountStore;
    auto selected = accounts;
    return VStack({Text(LocalizedStringKey("%lu Items Selected").count(static_cast<long long>(accounts.size()))),
                   Button("Delete", [store, selected] {
                       if (store) store->deleteAccounts(selected, {});
                   }, ButtonRole::destructive).accessibilityIdentifier("DeleteButton")});
}
