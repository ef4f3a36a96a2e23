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
// around without comparing again. Sorted by a date, the items are also grouped into date
// sections ("Today", "Yesterday", "This Week", "Previous 30 Days", then one per year) that a
// turn of direction reverses too. Without search text the list shows them (Wi-Fi networks only in the wifi list); with search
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
#include <map>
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
#include "Lockwell/SharedComponents/VXConfirmationDialogOrAlert.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/Dispatch/Subscription.h"
#include "Outside/UI/Style.h"
#include "Outside/UI/TaskHandle.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"

class VXAccountStore;

class VXAppAccountsListModel : public std::enable_shared_from_this<VXAppAccountsListModel> {
public:
    struct Configuration {
        // The list of accounts offered for export is `exportList`: `export` is a word of the
        // language.
        enum class Kind { all, passkeys, myVorerodid, group, exportList, wifi };
        Kind kind = Kind::all;
        std::optional<KRTSavedAccount::GroupID> groupID;  // only for `group`

        static Configuration all() { return {Kind::all, std::nullopt}; }
        static Configuration passkeys() { return {Kind::passkeys, std::nullopt}; }
        static Configuration myVorerodid() { return {Kind::myVorerodid, std::nullopt}; }
        static Configuration group(KRTSavedAccount::GroupID id) { return {Kind::group, std::move(id)}; }
        static Configuration exportList() { return {Kind::exportList, std::nullopt}; }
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

    // A titled run of listed items: one date section of a list sorted by date.
    struct ItemsSection {
        std::string sectionName;  // unique within one list
        std::vector<VXItem> items;
        friend bool operator==(const ItemsSection&, const ItemsSection&) = default;
    };
    using DeleteConfigurations = std::map<VXConfirmationDialogPlacement, VXDeleteItemsAlertConfiguration>;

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
    // The date sections of sortedItems (none unless sorted by a date), and those the list
    // shows: without networks (but in the wifi list) and without sections left empty. Every
    // write of either is announced, also of equal sections.
    outside::Observable<std::vector<ItemsSection>> sortedItemSections{outside::Notify::always};
    outside::Observable<std::vector<ItemsSection>> listedItemSections{outside::Notify::always};
    outside::Observable<ItemIDs> selectedItemIDs;
    // The pending delete confirmation of each anchor (the list, the toolbar).
    outside::Observable<DeleteConfigurations> deleteItemsAlertConfiguration;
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

    // The id of the one listed account, when exactly one item is listed and it is an account.
    std::optional<std::string> singleListedAccountID() const;
    // Selects only `itemID` (reported like any selection change) and scrolls to it.
    void selectAndScrollToItem(const VXItem::ID& itemID);
    // The listed items whose identifiers are in `ids`, in listed order. Looked up by
    // identifier, so a selection of a few items costs a few look-ups at any list length.
    std::vector<VXItem> listedItemsWithIDs(const ItemIDs& ids) const;
    // Asks to confirm deleting `items` at `placement`; no items remove that placement's entry.
    void presentDeleteConfirmation(std::vector<VXItem> items, VXConfirmationDialogPlacement placement);
    // Deletes through the item store manager in a task on the main queue, and returns the
    // task's handle without waiting: a task cancelled before it runs deletes nothing. The
    // store's next publication removes the items here.
    outside::ui::TaskHandle deleteItems(const std::vector<VXItem>& items);
    // The cache behind recentItems(): filled by its first read after a change of items (which
    // drops it), observed like the other properties.
    outside::Observable<std::optional<std::vector<VXItem>>> cachedRecentItems;
    // The five most recently created items (all of them when fewer), newest first; worked out
    // once per change of items.
    std::vector<VXItem> recentItems();
    // Whether the list shows listedItemSections rather than the flat listedItems.
    bool shouldShowSections(std::optional<outside::ui::UserInterfaceSizeClass> horizontalSizeClass, bool isSearchPresented) const;

    // Date section keys: above every year, so keys from largest to smallest read these four
    // first, then the years from the latest back.
    static constexpr int kTodaySectionKey = 3003;
    static constexpr int kYesterdaySectionKey = 3002;
    static constexpr int kThisWeekSectionKey = 3001;
    static constexpr int kPrevious30DaysSectionKey = 3000;
    // "Today", "Yesterday", "This Week", "Previous 30 Days", else the year in the user's locale.
    static std::string sectionTitle(int key);
    // The date sections of `sorted` (items in forward order) as of `now`, in the user's
    // calendar and time zone.
    std::vector<ItemsSection> dateSections(const std::vector<VXItem>& sorted, outside::Date now) const;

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
    void observeAccountUpdates();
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
    // One of the selected items (the first in the set's order); none for an empty selection.
    std::optional<VXItem::ID> selectedItemID() const;

private:
    VXAppAccountsSearchListModel() : VXAppAccountsListModel(Configuration::all()) {}
};
