// The rows of a run of items (accounts and Wi-Fi networks) inside a list or one of its
// sections: one row per item, in the order given, with no section of its own. Every row marks
// the search text, has a trailing "Delete" action that asks the list model to confirm deleting
// that one item, and is kept for reuse only among items of its own row kind; account rows can
// be dragged out of the list (carrying the account's identifier alone), Wi-Fi rows cannot. The
// network the computer is joined to is marked, following the Wi-Fi store.
//
// While the search text is empty, `suggestedItems` (when there are any) come first, in a
// section of their own under `suggestedHeaderText` (the sidebar's recent items under
// "Recents"); then the items. Inside an items context menu (VXItemsContextMenu) each row has
// the menu for the model's selection when it is part of it, else for itself.
//
// Given a `selection` watch of the model's selection (the accounts list), each item row follows
// its own selected state through it, and a selected row the whole selection (its menu is the
// selection's), so a click evaluates the rows it changes rather than every row; those rows are
// made for the part of the list in view.
//
// A plain value; main queue.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Lockwell/AccountsList/VXAppAccountsListModel.h"
#include "Lockwell/Model/VXItem.h"
#include "Lockwell/Model/VXWiFiNetworksStore.h"
#include "Outside/UI/Observe.h"
#include "Outside/UI/UI.h"

struct VXAppAccountsCollectionView {
    std::shared_ptr<const std::vector<VXItem>> items;
    std::string searchText;
    std::shared_ptr<VXAppAccountsListModel> model;
    std::shared_ptr<VXWiFiNetworksStore> wifiStore;
    std::shared_ptr<const std::vector<VXItem>> suggestedItems = nullptr;
    std::string suggestedHeaderText = {};
    using SelectionWatch = outside::ui::MembershipWatch<VXAppAccountsListModel::ItemIDs>;
    std::shared_ptr<SelectionWatch> selection = nullptr;

    // The least height of a row: 48 points while the standalone password manager app is
    // installed, else 42.
    static double minimumRowHeight();
    // One item's row, for lists that wrap each row in their own view (a selected row that
    // follows its own selection). `isActive` marks a network as the joined one.
    static outside::ui::Element row(const VXItem& item, const std::string& searchText,
                                    const std::shared_ptr<VXAppAccountsListModel>& model, bool isActive);
    // Whether the network is the one the store says the computer is joined to.
    static bool isActive(const VXWiFiNetwork& network, const std::optional<VXWiFiNetwork>& activeNetwork);

    outside::ui::Element body(outside::ui::Context& cx) const;
    // Equal while it shows the same items the same way (shared values compared by identity),
    // so a list evaluated again does not evaluate its runs again.
    friend bool operator==(const VXAppAccountsCollectionView&, const VXAppAccountsCollectionView&) = default;
};
