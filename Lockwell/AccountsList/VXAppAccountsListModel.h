// The model of one accounts list of the main window's content column: which items it shows
// (its configuration, fixed at creation), its search text, the listed items, the selection
// and the item to scroll to. The owner learns of selection changes and of the list's requests
// through the one settable performAction closure, installed right after creation.
//
// Selection: assigning a different set to selectedItemIDs reports selectionUpdated(old, new)
// once, after the new set is stored; an equal set is stored silently and reports nothing.
//
// Queue contract: main queue only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "Lockwell/AppInfrastructure/VXItem.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"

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
    virtual ~VXAppAccountsListModel() = default;

    const Configuration& configuration() const { return configuration_; }
    // Fixed at creation; the list view's identity.
    const std::string& id() const { return id_; }

    outside::Observable<std::string> searchText;
    outside::Observable<std::vector<VXItem>> listedItems;
    outside::Observable<ItemIDs> selectedItemIDs;
    outside::Observable<std::optional<VXItem::ID>> itemIDToScrollTo;
    outside::Observable<std::optional<KRTSavedAccount::GroupID>> groupIDForInvitationAcceptanceFlow;

    std::function<void(const Action&)> performAction = [](const Action&) {};

    // Selects only `itemID` (reported like any selection change) and scrolls to it.
    void selectAndScrollToItem(const VXItem::ID& itemID);
    // The listed items whose identifiers are in `ids`, in listed order.
    std::vector<VXItem> items(const ItemIDs& ids) const;

protected:
    explicit VXAppAccountsListModel(Configuration configuration);
    void install();

private:
    Configuration configuration_;
    std::string id_;
};

// The list model behind the sidebar's search results: every item, searched.
class VXAppAccountsSearchListModel final : public VXAppAccountsListModel {
public:
    static std::shared_ptr<VXAppAccountsSearchListModel> make();

private:
    VXAppAccountsSearchListModel() : VXAppAccountsListModel(Configuration::all()) {}
};
