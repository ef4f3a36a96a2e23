#include "Lockwell/AccountDetailsWindows/VXAppAccountDetailsWindowView.h"

#include "Lockwell/AccountDetailViews/VXAccountDetailsEnvironment.h"
#include "Lockwell/AccountDetailsWindows/VXAppAccountDetailsModel.h"
#include "Lockwell/AccountDetailsWindows/VXAppAccountDetailsView.h"
#include "Lockwell/AccountDetailsWindows/VXAppAccountDetailsWindowModel.h"
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsModel.h"
#include "Lockwell/Sidebar/VXEmptyStateDetailView.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

Element VXAppAccountDetailsWindowView::body(Context& cx) const {
    const auto details = model ? observe(cx, model->detailsModel) : nullptr;
    if (!details) {
        return Element(VXEmptyStateDetailView(VXEmptyStateDetailView::Source::all(), false))
            .onAppear([dismiss = cx.environment(env::dismiss)] { dismiss(); });
    }
    // The title follows the account while it is edited.
    if (const auto combined = observe(cx, details->state).combined()) observe(cx, combined->account);
    return Element(VXAppAccountDetailsView{details})
        .environment(VXAccountDetailsPresentationStyleEnvironmentKey, VXAccountDetailsPresentationStyle::detail)
        .navigationTitle(model->title());
}
