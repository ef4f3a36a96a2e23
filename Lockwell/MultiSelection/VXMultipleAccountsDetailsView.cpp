/*
 * Draws the detail pane from the model's current state, and draws it again when the model or the
 * store announces a change. An empty state becomes the page of the list in question, a single
 * account its details view, and several accounts a summary with toolbar actions chosen by the kind
 * of list. Deleting takes two steps: the button writes a confirmation into the model, and the
 * dialog wrapped around the summary calls back with the confirmed items, which go to the model's
 * deleteAccounts.
 */
#include "Lockwell/MultiSelection/VXMultipleAccountsDetailsView.h"

#include <algorithm>

#include "Lockwell/AccountDetailViews/VXAccountDetailsEnvironment.h"
#include "Lockwell/AccountDetailsWindows/VXAppAccountDetailsModel.h"
#include "Lockwell/AccountDetailsWindows/VXAppAccountDetailsView.h"
#include "Lockwell/AccountDetailsWindows/VXItemsDeleteConfirmationDialog.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/MultiSelection/VXMultipleAccountsDetailsModel.h"
#include "Lockwell/RecentlyDeleted/VXAppRecentlyDeletedRecoverMultipleAccountsButton.h"
#include "Lockwell/SecurityRecommendations/VXAppSecurityRecommendationsModel.h"
#include "Lockwell/SharedComponents/VXAppNonScrollableViewWithSeamlessToolbar.h"
#include "Lockwell/SharedComponents/VXAppSeamlessToolbarItemPlaceholder.h"
#include "Lockwell/Sidebar/VXEmptyStateDetailView.h"
#include "Lockwell/SharedComponents/VXMultipleSelectionDetailView.h"
#include "Lockwell/SharedComponents/VXObserveSnapshot.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/UI/Observe.h"
#include "Outside/UI/Transaction.h"

using namespace outside::ui;

namespace {

using RecommendationsModel = std::shared_ptr<VXAppSecurityRecommendationsModel>;
using RecentlyDeletedModel = std::shared_ptr<VXRecentlyDeletedAccountsViewModel>;

// The empty page of the list the selection comes from. A group's own page shows only in the
// ordinary lists; every other list shows its own page whatever the group.
VXEmptyStateDetailView::Source emptyStateSource(const VXAccountDetailsContext& context, const std::optional<KRTSavedAccount::GroupID>& groupID) {
    using Source = VXEmptyStateDetailView::Source;
    // The special lists are tested before the group, so a group id that comes with a passkeys
    // selection still leads to the passkeys page.
    if (std::holds_alternative<RecommendationsModel>(context.value)) return Source::security();
    if (std::holds_alternative<RecentlyDeletedModel>(context.value)) return Source::deleted();
    if (std::holds_alternative<VXAccountDetailsContext::Passkeys>(context.value)) return Source::passkeys();
    if (std::holds_alternative<VXAccountDetailsContext::VerificationCodes>(context.value)) return Source::codes();
    return groupID ? Source::sharedGroup(*groupID) : Source::all();
}

// Three passkeys give "%lu Passkeys Selected" with the count 3. Verification codes, recently
// deleted and ordinary lists share the general wording.
std::string selectionTitle(const VXAccountDetailsContext& context, std::size_t count) {
    const char* key = "%lu Items Selected";
    if (std::holds_alternative<RecommendationsModel>(context.value)) key = "%lu Recommendations Selected";
    else if (std::holds_alternative<VXAccountDetailsContext::Passkeys>(context.value)) key = "%lu Passkeys Selected";
    return VXLocalizedCountString(key, count);
}

}  // namespace

Element VXMultipleAccountsDetailsView::body(Context& cx) const {
    if (!model) return EmptyView();
    // Observed before the state is read and before any return, so each of the three forms of the
    // pane is replaced when the model assigns a new state.
    observe(cx, model->stateChanged());
    // The store is optional here: without it the pane still follows the model's own notifications.
    if (accountStore) {
        // Every publication of the store evaluates the pane again (the lists themselves are
        // not read here, so they are not copied).
        observeSnapshot(cx, accountStore->accounts);
        observeSnapshot(cx, accountStore->recentlyDeletedAccounts);
        observe(cx, accountStore->hasLoadedAccounts);
        observe(cx, accountStore->showHiddenSecurityRecommendations);
    }
    // A reference into the model, valid for this evaluation; the next setState replaces what it
    // refers to, so anything a button needs later has to be copied.
    const auto& state = model->state();
    const auto& context = model->context();

    if (const auto* empty = state.empty()) {
        // The group comes from the state and the kind of list from the context. isEmptyList is
        // passed along because an empty state also arises when the list has accounts but the
        // selected ones are not among them, or when nothing has loaded yet.
        return Element(VXAppNonScrollableViewWithSeamlessToolbar{VXEmptyStateDetailView(emptyStateSource(context, empty->groupID), empty->isEmptyList)})
            .toolbar({VXAppSeamlessToolbarItemPlaceholder{}});
    }
    // The context travels through the environment, so views inside the details can tell which list
    // the account was opened from.
    if (auto single = state.single()) {
        return Element(VXAppAccountDetailsView{single})
            .environment(VXAccountDetailsContextEnvironmentKey, context)
            .environment(VXAccountDetailsPresentationStyleEnvironmentKey, VXAccountDetailsPresentationStyle::detail);
    }

    // Copied because the Delete action captures it and may run after the model has replaced its
    // state; the confirmation then names the accounts that this evaluation showed.
    const std::vector<VXAccount> accounts = *state.multiple();
    auto m = model;
    const bool isRecentlyDeletedList = std::holds_alternative<RecentlyDeletedModel>(context.value);

    // The leading spacer takes the free room, so the buttons after it sit at the far end of the
    // toolbar.
    std::vector<Element> toolbar{Spacer()};
    Element deleteLabel = Text(VXLocalizedString("Delete"));
    if (isRecentlyDeletedList) deleteLabel = deleteLabel.foregroundStyle(Color::red());
    // Asks first: the confirmation deletes, the button only raises it.
    toolbar.push_back(Button(deleteLabel, [m, accounts] { m->deleteItemAlertConfiguration.set(VXDeleteItemsAlertConfiguration::make(accounts)); },
                             ButtonRole::destructive)
                          .accessibilityIdentifier("DeleteButton"));
    // The context can hold a null list model, so the pointer is tested as well as the kind. With a
    // null model the toolbar has Delete alone.
    if (const auto* recentlyDeleted = std::get_if<RecentlyDeletedModel>(&context.value); recentlyDeleted && *recentlyDeleted) {
        toolbar.push_back(Element(VXAppRecentlyDeletedRecoverMultipleAccountsButton{*recentlyDeleted}).style("labelStyle", std::string("titleOnly")));
    } else if (const auto* recommendations = std::get_if<RecommendationsModel>(&context.value); recommendations && *recommendations) {
        // Both act on the recommendations list's own selection, as it is when pressed.
        auto recs = *recommendations;
        // Observed besides the selection because hiding or unhiding changes the table while the
        // selected ids can stay the same, and the button must then switch.
        observe(cx, recs->accountIDToRecommendation);
        // The answer has three outcomes: true offers Unhide, false offers Hide, and no value
        // offers neither. That is why both comparisons are spelled out instead of a plain else.
        // The observe call reads the selection and also evaluates the pane again when it changes.
        const auto hidden = recs->areSelectedRecommendationsHidden(observe(cx, recs->selectedAccountIDs));
        if (hidden == true) {
            // Unlike Hide below, this acts within the button press itself.
            toolbar.push_back(Button(Text(VXLocalizedString("Unhide", "Unhide (toolbar button)")),
                                     [recs] { recs->unhideSelectedRecommendations(recs->selectedAccountIDs.get()); })
                                  .accessibilityIdentifier("UnhideButton"));
        } else if (hidden == false) {
            toolbar.push_back(Button(Text(VXLocalizedString("Hide", "Hide (toolbar button)")),
                                     [recs] {
                                         // Hiding waits for a later turn of the main queue, so the
                                         // press is finished before the list changes. The ids are
                                         // read inside the queued block, which means the selection
                                         // at that moment is the one hidden.
                                         outside::dispatch::Queue::main()->async(
                                             [recs] { recs->hideSelectedRecommendations(recs->selectedAccountIDs.get()); });
                                     })
                                  .accessibilityIdentifier("HideButton"));
        }
    }

    // The title uses the number of accounts found in the list, which can be lower than the number
    // of selected ids: three ids with one no longer listed count as 2.
    Element content = Group({VXMultipleSelectionDetailView{selectionTitle(context, accounts.size())}}).toolbar(std::move(toolbar));
    // The dialog hands back general items, while the model deletes accounts; an item that holds no
    // account is left out. The progress that deleteAccounts returns is not used here.
    auto deleteItems = [m](std::vector<VXItem> items) {
        std::vector<VXAccount> confirmed;
        for (const auto& item : items)
            if (const auto* account = item.account()) confirmed.push_back(*account);
        // The rows leave the list beside the pane animated.
        withAnimation([&] { m->deleteAccounts(std::move(confirmed)); });
    };
    // The binding ties the dialog to the model's confirmation value, the same one the Delete
    // button sets, so the pending question survives a new evaluation of this view.
    return VXItemsDeleteConfirmationDialog{binding(cx, model, &VXMultipleAccountsDetailsModel::deleteItemAlertConfiguration), deleteItems}.apply(
        std::move(content));
}
