// The model of one accounts list of the main window's content column: which items it shows
// (its configuration, fixed at creation), its search text, the listed items, the selection
// and the item to scroll to. The owner learns of selection changes and of the list's requests
// through the one settable performAction closure, installed right after creation.
//
// Items: the model follows the one store publication its configuration names (every item,
// the accounts with passkeys, the personal accounts, one shared group, the saved networks)
// from make() on, so a new model is filled before make() returns. Items are sorted by the
// sort option and order (read from the app defaults at creation, except for the export and
// Wi-Fi lists, which always list by title; each real change is written back under
// "VXSortOption" and "VXSortOrderIsForward"); a change of order alone turns the arrangement
// around without comparing again. Without search text the list shows them (Wi-Fi networks only in the wifi list); with search
// text a search runs on a global queue and its results replace listedItems on the main queue,
// unless a newer search text cancelled it first.
//
// Selection: assigning a different set to selectedItemIDs reports selectionUpdated(old, new)
// once, after the new set is stored; an equal set is stored silently and reports nothing.
//
// A standalone list (makeStandalone) is one that no navigation model owns, such as the
// settings pane's list of every account: it follows the account store it is given instead of
// the dependency store's stores (the `all` kind then lists that store's accounts, without
// networks), lists by title without reading or writing the sort defaults, searches synchronously through that store's filter, selects an account as soon
// as the store announces it was added (also one the list does not hold), and follows a
// selected account whose id changed.
//
// Queue contract: main queue only.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "Lockwell/AccountsList/VXSortOption.h"
#include "Lockwell/AccountDetailsWindows/VXDeleteItemsAlertConfiguration.h"
#include "Lockwell/Model/VXItem.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/Dispatch/Subscription.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"

class VXAccountStore;

class VXAppAccountsListModel : public std::enable_shared_from_this<VXAppAccountsListModel> {
public:
    struct Configuration {
        enum class Kind { group, all, passkeys, myVorerodid, exportList, wifi };
        Kind kind = Kind::all;
        std::optional<KRTSavedAccount::GroupID> groupID;  // only for `group`

        static Configuration group(KRTSavedAccount::GroupID id) { return {Kind::group, std::move(id)}; }
        static Configuration all() { return {Kind::all, std::nullopt}; }
        static Configuration passkeys() { return {Kind::passkeys, std::nullopt}; }
        static Configuration myVorerodid() { return {Kind::myVorerodid, std::nullopt}; }
        static Configuration wifi() { return {Kind::wifi, std::nullopt}; }
        friend bool operator==(const Configuration&, const Configuration&) = default;
    };

    using ItemIDs = std::set<VXItem::ID>;
    struct Action {
        struct SelectionUpdated {
            ItemIDs oldValue, newValue;
            friend bool operator==(const SelectionUpdated&, const SelectionUpdated&) = default;
        };
        struct ShowAllVorerodid { friend bool operator==(ShowAllVorerodid, ShowAllVorerodid) { return true; } };
        struct ShowAddAccountSheet { friend bool operator==(ShowAddAccountSheet, ShowAddAccountSheet) { return true; } };
        struct PopToRoot { friend bool operator==(PopToRoot, PopToRoot) { return true; } };
        std::variant<SelectionUpdated, ShowAllVorerodid, ShowAddAccountSheet, PopToRoot> value;
        friend bool operator==(const Action&, const Action&) = default;
    };

    static std::shared_ptr<VXAppAccountsListModel> make(Configuration configuration);
    // A null store makes a list that stays empty.
    static std::shared_ptr<VXAppAccountsListModel> makeStandalone(Configuration configuration,
                                                                  std::shared_ptr<VXAccountStore> accountStore);
    virtual ~VXAppAccountsListModel() = default;

    const Configuration& configuration() const { return configuration_; }
    // Fixed at creation; the list view's identity.
    const std::string& id() const { return id_; }

    outside::Observable<std::string> searchText;
    // The text whose results are listed now; empty while nothing is searched.
    outside::Observable<std::string> highlightSearchText;
    // Mirrors the loaded flag of the store that feeds the list.
    outside::Observable<bool> hasLoadedItems{false};
    // The gathered items in store order, their accounts, and the items in title order.
    outside::Observable<std::vector<VXItem>> items;
    outside::Observable<std::vector<VXAccount>> accounts;
    outside::Observable<std::vector<VXItem>> sortedItems;
    outside::Observable<std::vector<VXItem>> listedItems;
    outside::Observable<ItemIDs> selectedItemIDs;
    // The delete confirmation the list presents (its Delete command asks for one for the
    // selection); the model itself never sets or reads it.
    outside::Observable<std::optional<VXDeleteItemsAlertConfiguration>> deleteItemAlertConfiguration;
    outside::Observable<std::optional<VXItem::ID>> itemIDToScrollTo;
    outside::Observable<std::optional<KRTSavedAccount::GroupID>> groupIDForInvitationAcceptanceFlow;
    outside::Observable<bool> isEditSheetPresented{false};
    outside::Observable<bool> isMoveAccountsSheetPresented{false};
    outside::Observable<bool> isGeneratedVorerodidSheetPresented{false};
    outside::Observable<VXSortOption> sortOption{VXSortOption::title};
    outside::Observable<VXSortOrder> sortOrder{VXSortOrder::forward};
    // The direction sortedItems is arranged in; equals sortOrder after every sort.
    outside::Observable<VXSortOrder> sortedItemsSortOrder{VXSortOrder::forward};

    std::function<void(const Action&)> performAction = [](const Action&) {};

    // Lists the results for `text` and clears the selection, also when the text is unchanged.
    void setSearchText(std::string text);
    // The id of the one listed account, when exactly one item is listed and it is an account.
    std::optional<std::string> singleListedAccountID() const;
    // Selects only `itemID` (reported like any selection change) and scrolls to it.
    void selectAndScrollToItem(const VXItem::ID& itemID);
    // The listed items whose identifiers are in `ids`, in listed order. Looked up by
    // identifier, so a selection of a few items costs a few look-ups at any list length.
    std::vector<VXItem> listedItemsWithIDs(const ItemIDs& ids) const;

protected:
    explicit VXAppAccountsListModel(Configuration configuration);
    void install();
    // Makes this a standalone list over `accountStore` (see makeStandalone) and installs it.
    void makeStandaloneOver(std::shared_ptr<VXAccountStore> accountStore);
    // The same over the dependency store's account store, looked up at each use.
    void makeStandaloneOverDependencyStore();
    void updateListedItems();
    // The given store of a standalone list, else the dependency store's (read anew each time).
    std::shared_ptr<VXAccountStore> accountStore() const;

private:
    void followStoreAnnouncements();
    void observeItems();
    void observeLoadingState();
    void observeSortSettings();
    // A full sort of items (or, with `orderOnly`, only a turn to sortOrder), then the listing.
    void sortItems(bool orderOnly);
    // The items gathered from the store, and their accounts in order (made from the items when
    // null).
    void setItems(std::shared_ptr<const std::vector<VXItem>> gathered, std::shared_ptr<const std::vector<VXAccount>> accountsOfGathered);
    void startSearch();

    Configuration configuration_;
    std::string id_;
    bool isStandalone_ = false;
    bool standaloneFollowsDependencyStore_ = false;
    std::shared_ptr<VXAccountStore> standaloneStore_;  // set only for a standalone list
    std::vector<outside::Subscription> subscriptions_;
    // Set when a newer search text supersedes the running search; checked before applying.
    std::shared_ptr<std::atomic<bool>> searchCancelled_;
    // Positions in listedItems by identifier, for the listing `indexedListing_` points at;
    // made again on the first look-up after the listing changed.
    struct ListedIndex {
        std::shared_ptr<const std::vector<VXItem>> listing;
        std::unordered_multimap<VXItem::ID, std::size_t> positions;
    };
    mutable ListedIndex listedIndex_;
};

// The list model behind the sidebar's search results: every item, searched.
class VXAppAccountsSearchListModel final : public VXAppAccountsListModel {
public:
    static std::shared_ptr<VXAppAccountsSearchListModel> make();

private:
    VXAppAccountsSearchListModel() : VXAppAccountsListModel(Configuration::all()) {}
};
