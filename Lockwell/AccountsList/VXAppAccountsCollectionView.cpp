/*
 * Turns items into list rows, each with its delete action, context menu and, for a joined network,
 * its mark. The static row function builds the bare row, and two wrapper views add the menu and
 * decide how much of the selection a row follows. The body picks the wrapper: with both a
 * selection watch and a model it hands the shared items to a ForEach that makes rows on demand,
 * otherwise it builds every row at once. Both paths put the suggested items first while the search
 * text is empty.
 */
#include "Lockwell/AccountsList/VXAppAccountsCollectionView.h"

#include "Lockwell/AccountsList/VXAccountRow.h"
#include "Lockwell/AccountsList/VXItemsContextMenu.h"
#include "Lockwell/AddAccount/VXWiFiNetworkRow.h"
#include "Lockwell/Model/VXDraggableAccount.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Lockwell/SecurityRecommendations/VXSecurityRecommendationAccountRowBadgeView.h"
#include "Lockwell/SharedComponents/VXConfirmationDialogOrAlert.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

double VXAppAccountsCollectionView::minimumRowHeight() { return KRTFeatureAvailability::isTallykeepAppInstalled() ? 48 : 42; }

bool VXAppAccountsCollectionView::isActive(const VXWiFiNetwork& network, const std::optional<VXWiFiNetwork>& activeNetwork) {
    // Compares identifiers alone, so a network whose other details differ still counts as joined;
    // with no active network the answer is false.
    return activeNetwork && activeNetwork->id.rawValue == network.id.rawValue;
}

Element VXAppAccountsCollectionView::row(const VXItem& item, const std::string& searchText,
                                         const std::shared_ptr<VXAppAccountsListModel>& model, bool isActive) {
    // Deleting from the row asks to confirm deleting this item alone, whatever is selected.
    std::weak_ptr<VXAppAccountsListModel> weakModel = model;
    // The action owns a copy of the item and holds the model weakly, so a row that is kept around
    // does not keep the model alive. Once the model is gone, or if none was given, pressing the
    // button does nothing.
    Element deleteButton = Button(Label(KRTLookUpLocalizedString("Delete"), "trash.fill"),
                                  [weakModel, item] {
                                      if (auto m = weakModel.lock()) m->presentDeleteConfirmation({item}, VXConfirmationDialogPlacement::list);
                                  })
                               .style("tint", Color::red())
                               .style("allowsFullSwipe", false)
                               .accessibilityIdentifier("TrashCanButton");
    Element shown;
    // An item without an account is taken to be a network: the other branch dereferences its
    // network unchecked.
    if (const VXAccount* account = item.account()) {
        std::optional<VXSecurityRecommendation> recommendation = account->securityRecommendation;
        std::optional<VXSecurityRecommendation::Status> status;
        // A warning that invalid saved credentials supersede shows no badge.
        if (recommendation && recommendation->warning() && recommendation->warning()->isSupersededByInvalidSavedCredentials())
            recommendation.reset();
        // Read after the reset above, so a superseded warning leaves both values empty, and before
        // the recommendation is moved into the badge view below.
        if (recommendation) status = recommendation->status();
        Element accountRow = VXAccountRow{*account, VXAccountRow::TitleLayout::of(VXAccountRow::TitleLayout::Kind::title),
                                          VXAccountRow::SubtitleLayout::of(VXAccountRow::SubtitleLayout::Kind::username),
                                          Color::hierarchicalSecondary(), searchText};
        // The row drags its account as {"id": …}, for whatever accepts accounts.
        accountRow = accountRow.draggable(VXDraggableAccount{account->id()}.transferItem());
        shown = Element(VXSecurityRecommendationAccountRowBadgeView{std::move(recommendation), status, true, false, std::move(accountRow)})
                    .frame(Frame::heights(minimumRowHeight(), std::nullopt))
                    .swipeActions({deleteButton});
    } else {
        shown = Element(VXWiFiNetworkRow{*item.wifi(), searchText, isActive})
                    .frame(Frame::heights(minimumRowHeight(), std::nullopt))
                    .swipeActions({deleteButton});
    }
    return shown.style("reuseIdentifier", item.rowReuseKind());
}

namespace {

// One row with the items context menu around it: for the selection when the row is part of
// it, else for the row's item alone.
struct CollectionRow {
    VXItem item;
    std::string searchText;
    std::shared_ptr<VXAppAccountsListModel> model;
    bool isActive = false;
    friend bool operator==(const CollectionRow&, const CollectionRow&) = default;

    Element body(Context& cx) const {
        Element shown = VXAppAccountsCollectionView::row(item, searchText, model, isActive);
        // Returns before the selection is observed, so a row without a menu is not evaluated again
        // when the selection changes. Without a model there is no selection to build a menu from.
        if (!model || !cx.environment(VXItemsContextMenuEnvironmentKey<VXItem::ID>).presenter) return shown;
        const auto selected = observe(cx, model->selectedItemIDs);
        // With A and B selected, the menu on A covers A and B, while the menu on C covers C alone
        // and leaves the selection as it is.
        const VXAppAccountsListModel::ItemIDs ids = selected.contains(item.id()) ? selected : VXAppAccountsListModel::ItemIDs{item.id()};
        return VXItemsContextMenu<VXItem::ID>::row(cx, std::move(shown), std::vector<VXItem::ID>(ids.begin(), ids.end()));
    }
};

// One item row that follows its own selected state through the list's watch; a selected row
// follows the whole selection too, since its menu is the selection's.
struct WatchedRow {
    VXItem item;
    std::string searchText;
    // The watch and the model are used unchecked, so both must be set; the collection's body makes
    // this row only then. The Wi-Fi store may be null, and then no network is marked.
    std::shared_ptr<VXAppAccountsCollectionView::SelectionWatch> selection;
    std::shared_ptr<VXAppAccountsListModel> model;
    std::shared_ptr<VXWiFiNetworksStore> wifiStore;

    Element body(Context& cx) const {
        VXAppAccountsListModel::ItemIDs menuIDs{item.id()};
        // The whole selection is observed only inside this branch. When the selection grows from A
        // to A and B, row A follows the new set for its menu and row B sees its own membership
        // change, while row C has observed nothing that changed.
        if (selection->contains(cx, item.id())) menuIDs = observe(cx, model->selectedItemIDs);
        bool active = false;
        // Account rows stop at the first test and never observe the active network, so joining
        // another network does not evaluate them again.
        if (const VXWiFiNetwork* network = item.wifi(); network && wifiStore)
            active = VXAppAccountsCollectionView::isActive(*network, observe(cx, wifiStore->activeWiFiNetwork));
        return VXItemsContextMenu<VXItem::ID>::row(cx, VXAppAccountsCollectionView::row(item, searchText, model, active),
                                                   std::vector<VXItem::ID>(menuIDs.begin(), menuIDs.end()));
    }
    // The shared objects compare by pointer, so a row made again with the same item, text and
    // objects is equal to the one before it.
    friend bool operator==(const WatchedRow& a, const WatchedRow& b) {
        return a.item == b.item && a.searchText == b.searchText && a.selection == b.selection && a.model == b.model &&
               a.wifiStore == b.wifiStore;
    }
};

}  // namespace

Element VXAppAccountsCollectionView::body(Context& cx) const {
    if (selection && model) {
        // Made for the part of the list in view; each row follows its own selected state.
        Element listed = ForEach(items ? items : std::make_shared<const std::vector<VXItem>>(), [](const VXItem& item) { return item.id(); },
                                 [searchText = searchText, selection = selection, model = model, wifiStore = wifiStore](const VXItem& item) {
                                     return WatchedRow{item, searchText, selection, model, wifiStore};
                                 });
        if (searchText.empty() && suggestedItems && !suggestedItems->empty()) {
            // The suggested rows come from a copy of this view that keeps the watch, the model and
            // the Wi-Fi store, so they take this same path.
            VXAppAccountsCollectionView suggested = *this;
            suggested.items = suggestedItems;
            // Ends the recursion: a copy that still had suggested items would nest another section
            // of itself without end.
            suggested.suggestedItems = nullptr;
            return Group({Section({Element(std::move(suggested))}, Text(suggestedHeaderText)), std::move(listed)});
        }
        return listed;
    }
    std::optional<VXWiFiNetwork> active;
    // Observed once for the whole run. Each row receives just the resulting flag, so when the
    // joined network changes, the rows whose flag differs are the ones that compare unequal.
    if (wifiStore) active = observe(cx, wifiStore->activeWiFiNetwork);
    // Keys and rows are filled in the same pass and must stay parallel, since the key at a
    // position identifies the row at that position.
    const auto rowsOf = [&](const std::vector<VXItem>& run) {
        std::vector<Element> rows;
        std::vector<AnyTag> keys;
        rows.reserve(run.size());
        keys.reserve(run.size());
        for (const auto& item : run) {
            keys.emplace_back(item.id());
            // The row view carries its reuse kind, as the list reads it on its rows.
            rows.push_back(Element(CollectionRow{item, searchText, model, item.wifi() && isActive(*item.wifi(), active)})
                               .style("reuseIdentifier", item.rowReuseKind()));
        }
        return ForEachAny(std::move(keys), std::move(rows));
    };
    Element listed = rowsOf(items ? *items : std::vector<VXItem>{});
    // The main rows are built before this test but placed after the suggested section, which alone
    // gets a header.
    if (searchText.empty() && suggestedItems && !suggestedItems->empty())
        return Group({Section({rowsOf(*suggestedItems)}, Text(suggestedHeaderText)), std::move(listed)});
    return listed;
}
