#include "Lockwell/SecurityRecommendations/VXAutomaticSecurityUpgradesPresentedDetailSheet.h"

#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsModel.h"
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsView.h"
#include "Lockwell/SecurityRecommendations/VXAutomaticSecurityUpgradesViewModel.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

namespace {

// Follows the details model the fix model builds for the account it presents.
struct PresentedDetails {
    std::shared_ptr<VXAutomaticSecurityUpgradesViewModel> model;
    Element body(Context& cx) const {
        auto details = observe(cx, model->presentedDetailViewModel);
        return details ? Element(VXAutomaticSecurityUpgradesPresentedDetailSheet{details}) : Element();
    }
    friend bool operator==(const PresentedDetails&, const PresentedDetails&) = default;
};

}  // namespace

Element VXAutomaticSecurityUpgradesPresentedDetailSheet::body(Context& cx) const {
    if (!detailModel) return EmptyView();
    observe(cx, detailModel->account);
    return VXCombinedAccountDetailsView{detailModel};
}

Element accountDetailsSheet(Element content, std::shared_ptr<VXAutomaticSecurityUpgradesViewModel> model, Context& cx) {
    if (!model) return content;
    // A tracked read: the calling view's body is evaluated again when the id changes. The
    // platform closing the sheet writes false, which clears the account to present and, with
    // it, the details model.
    (void)cx;
    const auto presented = model->accountIDToPresent();
    auto m = model;
    Binding<std::optional<std::string>> accountIDToPresent([presented] { return presented; },
                                                           [m](std::optional<std::string> accountID) { m->setAccountIDToPresent(std::move(accountID)); });
    return content.sheet(isNotNil(accountIDToPresent), [m]() -> Element { return PresentedDetails{m}; });
}

Element automaticSecurityUpgradesDetailSheet(Element content, std::shared_ptr<VXAutomaticSecurityUpgradesViewModel> model, Context& cx) {
    return accountDetailsSheet(std::move(content), std::move(model), cx);
}
