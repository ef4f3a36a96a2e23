/*
 * Draws the detail pane for a selection that may mix accounts and Wi-Fi networks. The model's
 * state decides the form: account details, network details, a summary of several items, or a blank
 * page when it is none of these. In the summary, Delete stores a confirmation in the model, and
 * the dialog bound to that value passes the confirmed items on to the model's deleteItems.
 */
#include "Lockwell/MultiSelection/VXMultipleItemsDetailsView.h"

#include <algorithm>

#include "Lockwell/AccountDetailViews/VXAccountDetailsEnvironment.h"
#include "Lockwell/AccountDetailsWindows/VXAppAccountDetailsView.h"
#include "Lockwell/AccountDetailsWindows/VXItemsDeleteConfirmationDialog.h"
#include "Lockwell/AccountDetailsWindows/VXMultipleItemsDetailsModel.h"
#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/SharedComponents/VXAppNonScrollableViewWithSeamlessToolbar.h"
#include "Lockwell/SharedComponents/VXAppSeamlessToolbarItemPlaceholder.h"
#include "Lockwell/SharedComponents/VXMultipleSelectionDetailView.h"
#include "Lockwell/WiFiAndCodes/VXWiFiDetailsModel.h"
#include "Lockwell/WiFiAndCodes/VXWiFiDetailsView.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/UI/Observe.h"
#include "Outside/UI/Transaction.h"

using namespace outside::ui;

namespace {

// The network wording needs at least one network and no account: two networks read "%lu Networks
// Selected" with 2, while one network and one account read "%lu Items Selected", also with 2.
std::string selectionTitle(const std::vector<VXItem>& items) {
    const bool hasNetwork = std::any_of(items.begin(), items.end(), [](const VXItem& i) { return i.wifi() != nullptr; });
    const bool hasAccount = std::any_of(items.begin(), items.end(), [](const VXItem& i) { return i.account() != nullptr; });
    return VXLocalizedCountString(hasNetwork && !hasAccount ? "%lu Networks Selected" : "%lu Items Selected", items.size());
}

}  // namespace

Element VXMultipleItemsDetailsView::body(Context& cx) const {
    if (!model) return EmptyView();
    // Comes before the state is read, so a later change of state replaces whichever form is
    // returned below.
    observe(cx, model->stateChanged());
    const auto& state = model->state();

    if (auto account = state.account()) {
        return Element(VXAppAccountDetailsView{account}).environment(VXAccountDetailsPresentationStyleEnvironmentKey, VXAccountDetailsPresentationStyle::detail);
    }
    if (auto details = state.wifi()) {
        // Each change of the store's items brings new details, whose pane starts afresh.
        const auto network = details->network.get();
        // The identity joins the network's id with a hash of its contents. An id n1 with hash 42
        // gives n1#42; after an edit the hash may be 43, and n1#43 counts as a different view, so
        // nothing typed or opened in the old pane carries over. The id alone would keep the old
        // pane.
        return Element(VXWiFiDetailsContainer{details, VXWiFiQRCodePresentation::modal, VXAccountDetailsPresentationStyle::detail, {}, {}})
            .id(network.id.rawValue + "#" + std::to_string(network.hash()));
    }
    if (const auto* items = state.mixed()) {
        auto m = model;
        // Copied out of the model's state, since the Delete action can run after that state has
        // been replaced.
        const auto selected = *items;
        Element content =
            Element(VXMultipleSelectionDetailView{selectionTitle(selected)})
                .toolbar({Spacer(), Button(Text(VXLocalizedString("Delete")),
                                           [m, selected] { m->deleteItemAlertConfiguration.set(VXDeleteItemsAlertConfiguration::make(selected)); },
                                           ButtonRole::destructive)
                                        .accessibilityIdentifier("DeleteButton")});
        // The confirmation lives in the model, so it outlasts a new evaluation of this view. The
        // callback receives the items from the dialog and does not use the copy captured by the
        // button.
        return VXItemsDeleteConfirmationDialog{binding(cx, model, &VXMultipleItemsDetailsModel::deleteItemAlertConfiguration),
                                               [m](std::vector<VXItem> confirmed) {
                                                   // After the dialog's own call, on the main queue, and animated; the
                                                   // model's delete runs on its own without being waited for.
                                                   outside::dispatch::Queue::main()->async([m, confirmed = std::move(confirmed)] {
                                                       // The block owns both the items and a strong pointer
                                                       // to the model, so they last until it runs, even if
                                                       // the pane has gone by then.
                                                       withAnimation([&] { m->deleteItems(confirmed); });
                                                   });
                                               }}
            .apply(std::move(content));
    }
    // Reached when the state offers no account, network or group of items, for instance with
    // nothing selected; the toolbar gets a placeholder in place of buttons.
    return Element(VXAppNonScrollableViewWithSeamlessToolbar{EmptyView()}).toolbar({VXAppSeamlessToolbarItemPlaceholder{}});
}
