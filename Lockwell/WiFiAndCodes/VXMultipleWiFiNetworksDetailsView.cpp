/*
 * Chooses the detail pane from the model's state and ties the Forget button to its confirmation.
 * The body subscribes to the model's state signal, then returns the page for an empty, single or
 * multiple selection. In the last case a press stores a request in the model's map, and
 * placementEntry() presents that one map entry as the optional value the confirmation dialog is
 * bound to.
 */
#include "Lockwell/WiFiAndCodes/VXMultipleWiFiNetworksDetailsView.h"

#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/SharedComponents/VXAppNonScrollableViewWithSeamlessToolbar.h"
#include "Lockwell/SharedComponents/VXAppSeamlessToolbarItemPlaceholder.h"
#include "Lockwell/SharedComponents/VXConfirmationDialogOrAlert.h"
#include "Lockwell/Sidebar/VXEmptyStateDetailView.h"
#include "Lockwell/SharedComponents/VXMultipleSelectionDetailView.h"
#include "Lockwell/WiFiAndCodes/VXMultipleWiFiDetailsModel.h"
#include "Lockwell/WiFiAndCodes/VXWiFiDetailsView.h"
#include "Lockwell/WiFiAndCodes/VXWiFiNetworkForgetConfirmationDialog.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

namespace {

using Configurations = std::map<VXConfirmationDialogPlacement, VXForgetNetworkAlertConfiguration>;

// The pending request of one placement, as an optional: clearing it removes only that entry.
Binding<std::optional<VXForgetNetworkAlertConfiguration>> placementEntry(Binding<Configurations> all, VXConfirmationDialogPlacement placement) {
    return Binding<std::optional<VXForgetNetworkAlertConfiguration>>(
        [all, placement]() -> std::optional<VXForgetNetworkAlertConfiguration> {
            const auto entries = all.get();
            auto found = entries.find(placement);
            // No entry reads as nullopt, meaning that no request is pending for this placement.
            if (found == entries.end()) return std::nullopt;
            return found->second;
        },
        [all, placement](std::optional<VXForgetNetworkAlertConfiguration> value) {
            // The map is read afresh at each write, so a request made under another placement
            // since this binding was created is not overwritten.
            auto entries = all.get();
            if (value) entries.insert_or_assign(placement, std::move(*value));
            else entries.erase(placement);
            all.set(std::move(entries));
        });
}

}  // namespace

Element VXMultipleWiFiNetworksDetailsView::body(Context& cx) const {
    if (!model) return EmptyView();
    // Comes before the returns below, so the pane follows the model whichever state it shows now.
    observe(cx, model->stateChanged());
    // A reference into the model, good only until the next setState(); the button's closure below
    // therefore captures the model and not this state.
    const auto& state = model->state();

    if (const auto* empty = state.empty()) {
        return Element(VXAppNonScrollableViewWithSeamlessToolbar{VXEmptyStateDetailView(VXEmptyStateDetailView::Source::wifi(), empty->isEmptyList)})
            .toolbar({VXAppSeamlessToolbarItemPlaceholder{}});
    }
    // A single state must hold a non-null model: a null one would fall through to the list case,
    // where multiple() is dereferenced without a test.
    if (auto single = state.single()) {
        return VXWiFiDetailsView{single, VXWiFiQRCodePresentation::modal, VXAccountDetailsPresentationStyle::detail, {}, {}};
    }

    // Counted from the selected networks still saved, not from the identifiers selected.
    const std::size_t count = state.multiple()->size();
    auto m = model;
    // The title counts networks still saved, while the button passes on the whole selection. With
    // three selected and one since removed, the title counts 2 and the request carries three
    // identifiers.
    Element content = Group({VXMultipleSelectionDetailView{VXLocalizedCountString("%lu Networks Selected", count)}})
                          .toolbar({Spacer(), Button(Text(VXLocalizedString("Forget", "Forget (Multiple Detail Navigation Button)")),
                                                     [m] { m->requestForget(m->networkIDs(), VXConfirmationDialogPlacement::list); },
                                                     ButtonRole::destructive)
                                                  .accessibilityIdentifier("ForgetButton")});
    // The placement must be the one the button passes to requestForget(); under another one the
    // dialog's binding would stay empty after a press.
    auto pending = placementEntry(binding(cx, model, &VXMultipleWiFiDetailsModel::forgetNetworkAlertConfiguration), VXConfirmationDialogPlacement::list);
    std::vector<VXWiFiNetwork::ID> toForget;
    // Stays empty while no request is pending.
    if (const auto current = pending.get()) toForget = current->networksToForget;
    return VXWiFiNetworkForgetConfirmationDialog{.forgetNetworkAlertConfiguration = pending, .networksToForget = std::move(toForget)}.apply(std::move(content));
}
