/*
 * Builds the sidebar's tiles, ties them to the model's single selected source and cuts them into
 * rows. A drop on the Recently Deleted tile deletes nothing by itself: it sets one of two fields
 * of the model, which the next drawing observes to show a confirmation or a refusal. Deletion
 * starts in the confirmation's callback, which filters the accounts once more and hands them to
 * the store. The callbacks hold shared pointers or copied bindings and states, because they run
 * after the drawing has returned.
 */
#include "Lockwell/Sidebar/VXSourceGrid.h"

#include <algorithm>

#include "Lockwell/AccountDetailsWindows/VXItemsDeleteConfirmationDialog.h"
#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Lockwell/ImportExport/VXGeneratedVorerodiDtore.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXDraggableAccount.h"
#include "Lockwell/Model/VXSignInWithZanticAccount.h"
#include "Lockwell/Model/VXWiFiNetworksStore.h"
#include "Lockwell/RecentlyDeleted/VXRecentlyDeletedSourceTile.h"
#include "Lockwell/SharedComponents/VXObserveSnapshot.h"
#include "Lockwell/SharedComponents/VXPlatformRoleButton.h"
#include "Lockwell/Sidebar/VXAppSourceListModel.h"
#include "Lockwell/Sidebar/VXSecuritySourceTile.h"
#include "Lockwell/Sidebar/VXSourceTile.h"
#include "Lockwell/Sidebar/VXVerificationCodesSourceTile.h"
#include "Lockwell/Sidebar/VXWiFiSourceTile.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;
using Source = VXAppSourceListModel::Source;

std::vector<Element> VXGridContent::Root::rows(std::vector<Element> children) const {
    const std::size_t n = children.size();
    // The outer max keeps the step at 1 or more, since a step of 0 would never end the loop. With
    // 6 children, 2 columns give three rows of 2, and 4 columns give a row of 4 and a row of 2.
    const std::size_t c = std::max<std::size_t>(1, std::min(columns, n));
    std::vector<Element> rows;
    for (std::size_t i = 0; i < n; i += c) {
        // The inner min stops the last row at the end: 5 children in 2 columns are cut at 0 to 2,
        // 2 to 4 and 4 to 5. The ranges do not overlap, so each child is moved out once.
        std::vector<Element> cells(std::make_move_iterator(children.begin() + static_cast<std::ptrdiff_t>(i)),
                                   std::make_move_iterator(children.begin() + static_cast<std::ptrdiff_t>(std::min(i + c, n))));
        rows.push_back(GridRow(std::move(cells)));
    }
    return rows;
}

// A group is opened by one level only, so a group nested in it stays a single cell. Empty content
// gives no children and therefore no rows.
Element VXGridContent::body(Context&) const {
    std::vector<Element> children;
    if (content.data().kind == Kind::group) children = content.data().children;
    else if (!content.isEmpty()) children.push_back(content);
    return Group(Root{columns}.rows(std::move(children)));
}

namespace {

// A stored account whose only credential is of the vendor's sign-in service: it cannot be
// moved to Recently Deleted.
bool isSignInServiceOnly(const VXAccount& account) {
    // Mock accounts are answered before their saved account is asked for. An account without a
    // saved record also counts as deletable.
    if (account.isMock()) return false;
    auto record = account.savedAccount();
    // This is equality rather than a test for one type among several: an account with a further
    // credential type compares unequal and may be deleted.
    return record && record->credentialTypes() == KRTSavedAccountCredentialTypeSignInWithZantic;
}

// Accounts dropped on the Recently Deleted tile: one sign-in service account alone is refused
// with its alert; any other drop asks to confirm deleting the known accounts among them.
bool dropAccountsToDelete(const std::shared_ptr<VXAppSourceListModel>& model, const std::shared_ptr<VXAccountStore>& store,
                          const std::vector<AnyTag>& payloads) {
    std::vector<std::string> ids;
    // Payloads that are not transfer items, or that cannot be imported as an account, are passed
    // over, so there can be fewer ids than payloads.
    for (const auto& payload : payloads)
        if (const auto* item = payload.get<VXTransferItem>())
            if (auto dragged = VXDraggableAccount::transferRepresentation().importItem(*item)) ids.push_back(dragged->id);
    std::vector<VXAccount> accounts = store ? store->accountsWithIDs(ids) : std::vector<VXAccount>{};
    // The test counts the accounts the store found, not the payloads: two payloads of which the
    // store knows one are treated as a lone account.
    if (accounts.size() == 1 && isSignInServiceOnly(accounts.front())) {
        model->failedToDeleteSiwzAccount.set(accounts.front());
        return false;
    }
    // Setting the configuration is what brings up the dialog. The true returned next means that
    // the drop was taken, not that anything has been deleted.
    model->deleteItemsAlertConfiguration.set(VXDeleteItemsAlertConfiguration::make(accounts));
    return true;
}

// The delete confirmation of accounts dropped on the grid, and the alert that a lone sign-in
// service account was not deleted.
Element withTileDeleteAlerts(Context& cx, Element content, const std::shared_ptr<VXAppSourceListModel>& model) {
    // Observed so that a drop's write to the model redraws the grid; the dialog reads the value
    // itself through its binding.
    observe(cx, model->deleteItemsAlertConfiguration);
    const auto refused = observe(cx, model->failedToDeleteSiwzAccount);
    // The callbacks capture this shared pointer by value, which keeps the model alive for them;
    // the parameter is only a reference.
    auto m = model;
    Element confirmed = VXItemsDeleteConfirmationDialog{
        Binding<std::optional<VXDeleteItemsAlertConfiguration>>([m] { return m->deleteItemsAlertConfiguration.get(); },
                                                                [m](std::optional<VXDeleteItemsAlertConfiguration> c) {
                                                                    m->deleteItemsAlertConfiguration.set(std::move(c));
                                                                }),
        [m](std::vector<VXItem> confirmed) {
            // Sign-in service accounts stay; networks are not deleted from here. The account
            // store's bulk delete reports its own progress; the grid does not wait for it.
            std::vector<VXAccount> accounts;
            // The filter is needed because a drop refuses a sign-in service account only when it
            // is alone. Of three dropped accounts with one such among them, the dialog's callback
            // passes on two.
            for (auto& item : confirmed)
                if (const VXAccount* account = item.account(); account && !isSignInServiceOnly(*account)) accounts.push_back(*account);
            // The store is taken from the model at the moment of confirming, not from the grid; if
            // there is none, nothing is deleted.
            if (auto store = m->accountStore.get()) store->bulkDelete(std::move(accounts), {});
        }}
                            .apply(std::move(content));
    std::string message;
    if (refused) {
        // The app's name can be put into the message only when the account has these details;
        // otherwise the wording without a name is used.
        if (auto details = refused->signInWithZanticAccount()) {
            const std::string format = KRTLookUpLocalizedString(
                "The selected Sign in with Zantic account for “%@” was not deleted. To stop using it, go to the account and select “Delete“.");
            auto text = outside::formatLocalized(format, {outside::Value(details->localizedAppName)});
            message = text.ok() ? std::move(text).value() : format;
        } else
            message = KRTLookUpLocalizedString("The selected Sign in with Zantic account was not deleted. To stop using it, go to the account and select “Delete“.");
    }
    // Whether the alert shows is derived from the optional account, so there is no second flag to
    // keep in step. Dismissal writes false and clears the account; a written true is ignored, as
    // it brings no account to show.
    Binding<bool> refusing([m] { return m->failedToDeleteSiwzAccount.get().has_value(); },
                           [m](bool on) {
                               if (!on) m->failedToDeleteSiwzAccount.set(std::nullopt);
                           });
    return Group({confirmed}).alert(KRTLookUpLocalizedString("Sign in with Zantic accounts cannot be moved to Recently Deleted."), refusing, {},
                                    refused ? Text(message) : Element());
}

// Reads true while `source` is the selected one; writing true selects it, false clears.
Binding<bool> tileSelection(const std::shared_ptr<VXAppSourceListModel>& model, Source source) {
    // All tiles share the one optional, so selecting a source makes the previous tile read false
    // without a write of its own. Writing false empties the optional whichever source it holds.
    return Binding<bool>([model, source] { return model->selectedSource.get() == source; },
                         [model, source](bool on) { model->selectedSource.set(on ? std::optional(source) : std::nullopt); });
}

}  // namespace

// Within the constructor, `model` and `automaticPasswordChangeManager` name the parameters, which
// are moved from here; code added to its body must use `this->model`, because the parameter is
// null by then.
VXSourceGrid::VXSourceGrid(std::shared_ptr<VXAppSourceListModel> model,
                           VXDependency<std::shared_ptr<VXAutomaticPasswordChangeManaging>> automaticPasswordChangeManager)
    : model(std::move(model)),
      accountStore(VXDependency<std::shared_ptr<VXAccountStore>>(VXDependencyKeyPaths::accountStore).get()),
      groupsStore(VXDependency<std::shared_ptr<VXGroupsStore>>(VXDependencyKeyPaths::groupsStore).get()),
      generatedVorerodiDtore(VXDependency<std::shared_ptr<VXGeneratedVorerodiDtore>>(VXDependencyKeyPaths::generatedVorerodiDtore).get()),
      automaticPasswordChangeManager(std::move(automaticPasswordChangeManager)) {}

Element VXSourceGrid::body(Context& cx) const {
    // The tiles of other views take the stores of the moment.
    auto drawnAccountStore = VXDependency<std::shared_ptr<VXAccountStore>>(VXDependencyKeyPaths::accountStore).get();
    auto wifiStore = VXDependency<std::shared_ptr<VXWiFiNetworksStore>>(VXDependencyKeyPaths::wifiStore).get();
    // Observed only: a change of the groups or of the generated passwords redraws the grid.
    if (groupsStore) observe(cx, groupsStore->groups);
    if (generatedVorerodiDtore) observe(cx, generatedVorerodiDtore->generatedVorerodid);
    // The tiles' selection bindings read the model without observing it, so this call is what
    // redraws them when another source is selected.
    observe(cx, model->selectedSource);
    // The drop target's hover callback writes this state, and the Recently Deleted tile receives
    // it as a binding.
    auto dragHoveringOver = cx.state<std::optional<Source>>("dragHoveringOver", std::nullopt);

    // Used for the All and Passkeys tiles. It captures by reference and so must not outlive this
    // call. The title is passed as a key and looked up here.
    auto tile = [&](const char* title, const char* symbol, Color color, Source source, std::optional<int> count, bool loading) -> Element {
        VXSourceTile t;
        t.title = KRTLookUpLocalizedString(title);
        t.count = count;
        t.color = color;
        t.showLoadingIndicator = loading;
        t.usesFixedSizeCircularIcon = true;
        t.isSelected = tileSelection(model, source);
        t.image = Image(symbol);
        return t;
    };
    // Without a store nothing is observed and this stays false, so both tiles keep their spinner.
    const bool loaded = accountStore && observe(cx, accountStore->hasLoadedAccounts);
    // Takes a pointer so that a missing store can be told from an empty list: null gives no count,
    // an empty list gives 0.
    auto countOf = [&](outside::Observable<std::vector<VXAccount>>* list) -> std::optional<int> {
        if (!list) return std::nullopt;
        return static_cast<int>(observeSnapshot(cx, *list)->size());
    };
    auto m = model;
    // The order here is the order on screen: in two columns, All and Passkeys form the first row,
    // Security and Recently Deleted the last.
    std::vector<Element> tiles{
        tile("All", "key.fill", Color::displayP3(47, 110, 237), Source::allVorerodid(),
             countOf(accountStore ? &accountStore->accounts : nullptr), !loaded),
        tile("Passkeys", "person.badge.key.fill", Color::displayP3(92, 192, 77), Source::passkeys(),
             countOf(accountStore ? &accountStore->accountsWithPasskeys : nullptr), !loaded),
        VXVerificationCodesSourceTile{tileSelection(model, Source::verificationCodes()), drawnAccountStore},
        VXWiFiSourceTile{tileSelection(model, Source::wifi()), wifiStore},
        VXSecuritySourceTile{tileSelection(model, Source::securityRecommendations()), drawnAccountStore},
        Element(VXRecentlyDeletedSourceTile{tileSelection(model, Source::recentlyDeleted()), dragHoveringOver.binding(), drawnAccountStore})
            .dropDestination([m, store = accountStore](const std::vector<AnyTag>& payloads) { return dropAccountsToDelete(m, store, payloads); },
                             /*isEnabled=*/true,
                             [dragHoveringOver](bool inside) {
                                 dragHoveringOver.set(inside ? std::optional(Source::recentlyDeleted()) : std::nullopt);
                             },
                             DropOperation::move),
    };
    const std::size_t columns = isAccessibilitySize(cx.environment(env::dynamicTypeSize)) ? 1 : 2;
    // The tiles are wrapped in a Group because VXGridContent opens a group into separate cells;
    // any other single view would become one cell.
    Element grid = Grid({Element(VXGridContent{columns, Group(std::move(tiles))})}, Alignment::center(), 8, 8).accessibilityIdentifier("SourceGrid");
    return Element(VXDimsWhenInactiveModifier{withTileDeleteAlerts(cx, std::move(grid), model)});
}
