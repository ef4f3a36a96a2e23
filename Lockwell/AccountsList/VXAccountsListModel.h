// The accounts list of one scope (every account, the accounts outside every shared group, or
// one shared group) under the names the app state and its callers use: the primary list (the
// scope's accounts narrowed by the search text), the selected account identifiers and the
// list's pending delete confirmation.
//
// It is the standalone VXAppAccountsListModel over one account store, not a second model: the
// primary list is its accounts in the store's order (the listing is sorted for the screen),
// narrowed by the store's search, the selection its selected items, and everything else about
// following the store (the scope's accounts, a search at once through the store's filter, the
// selection of an account the store announces as added, even outside the scope, and of the new
// identifier of a selected account that changed) is that model's. Every assignment of the
// search text (searchText.set, its binding or setSearchText), also of the text it already
// holds, lists the accounts again and then empties the selection. A list that is handed no
// account store looks the dependency store's up at each use: the one of its creation feeds the
// scope and the announcements, the one of the moment searches.
//
// _VXAccountsListModelView makes one model per view identity, of the configuration it first
// appears with, and puts it in its content's environment (VXAccountsListModelEnvironmentKey).
//
// Queue contract: main queue only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Lockwell/AccountDetailsWindows/VXDeleteItemsAlertConfiguration.h"
#include "Lockwell/AccountsList/VXAppAccountsListModel.h"
#include "Outside/UI/UI.h"

class VXAccountsListModel final : public VXAppAccountsListModel {
public:
    // The scope of an accounts list: every account, the accounts outside every shared group,
    // or one shared group (no other kind of list is an accounts list). Equal when of the same
    // case and, for a group, of the same group; equal ones hash alike.
    class Configuration {
    public:
        enum class Case { all, myVorerodid, group };
        static Configuration all() { return Configuration(Case::all, std::nullopt); }
        static Configuration myVorerodid() { return Configuration(Case::myVorerodid, std::nullopt); }
        static Configuration group(KRTSavedAccount::GroupID id) { return Configuration(Case::group, std::move(id)); }
        Case kind() const { return case_; }
        // The group's identifier; only a `group` has one.
        const std::optional<KRTSavedAccount::GroupID>& groupID() const { return groupID_; }
        // The list configuration that mirrors the same accounts.
        VXAppAccountsListModel::Configuration listConfiguration() const;
        friend bool operator==(const Configuration&, const Configuration&) = default;

    private:
        Configuration(Case c, std::optional<KRTSavedAccount::GroupID> id) : case_(c), groupID_(std::move(id)) {}
        Case case_;
        std::optional<KRTSavedAccount::GroupID> groupID_;
    };

    static std::shared_ptr<VXAccountsListModel> make(Configuration configuration, std::shared_ptr<VXAccountStore> accountStore);
    // Over the dependency store's account store, looked up at each use.
    static std::shared_ptr<VXAccountsListModel> make(Configuration configuration);

    // The scope, fixed at creation.
    const Configuration& configuration() const { return scope_; }

    // The search text. Assigning it always lists the accounts again and empties the
    // selection, also when the text is unchanged; it reads and is observed as the list's text.
    class SearchText {
    public:
        explicit SearchText(VXAccountsListModel& model) : model_(model) {}
        SearchText(const SearchText&) = delete;
        SearchText& operator=(const SearchText&) = delete;
        std::string get() const { return text().get(); }
        void set(std::string value);
        template <class... Args>
        decltype(auto) observe(Args&&... args) { return text().observe(std::forward<Args>(args)...); }
        // The list's own observable text, for views that observe it.
        outside::Observable<std::string>& observable() { return text(); }
        outside::ui::Binding<std::string> binding();

    private:
        outside::Observable<std::string>& text() const { return model_.VXAppAccountsListModel::searchText; }
        VXAccountsListModel& model_;
    };
    SearchText searchText{*this};
    void setSearchText(std::string text) { searchText.set(std::move(text)); }

    // The accounts the list shows: `accounts` in the store's order, narrowed by the store's
    // search when searchText holds any character (spaces too). Follows every change of
    // `accounts` and every assignment of searchText.
    outside::Observable<std::vector<VXAccount>> primaryListAccounts;
    // Lists the scope's accounts again for the current search text (the primary list and the
    // listing on screen).
    void updatePrimaryListAccounts();
    // The list's pending delete confirmation, for the views that present it; the model itself
    // neither writes nor reads it.
    outside::Observable<std::optional<VXDeleteItemsAlertConfiguration>> deleteItemAlertConfiguration;
    // The id of the only account of the primary list, else nothing.
    std::optional<std::string> singlePrimaryListAccountID() const;

    // The selection as account identifiers (VXAccount::id): the list's selected items, and
    // the same selection when either is set (setting it selects exactly those accounts).
    outside::Observable<std::set<std::string>> selectedAccountIDs;

private:
    explicit VXAccountsListModel(Configuration configuration)
        : VXAppAccountsListModel(configuration.listConfiguration()), scope_(std::move(configuration)) {}
    static std::set<std::string> accountIDsOf(const ItemIDs& items);
    const Configuration scope_;
    // The primary list from `accounts` and the search text, through the store of this moment.
    void refreshPrimaryListAccounts();
};

inline const outside::ui::EnvironmentKey<std::shared_ptr<VXAccountsListModel>> VXAccountsListModelEnvironmentKey{
    "VXAccountsListModel", nullptr};

// Gives its content an accounts list model of `configuration`: made on the first evaluation
// and kept for the view's identity, whatever configuration later evaluations carry.
struct _VXAccountsListModelView {
    VXAccountsListModel::Configuration configuration;
    outside::ui::Element content;

    // What the view's state holds: the model, once made.
    struct Storage {
        std::shared_ptr<VXAccountsListModel> value;
    };

    outside::ui::Element body(outside::ui::Context& cx) const;
};

// Equal configurations (the same kind and, for a group, the same group) hash alike.
template <>
struct std::hash<VXAccountsListModel::Configuration> {
    std::size_t operator()(const VXAccountsListModel::Configuration& c) const noexcept {
        const std::size_t kind = std::hash<int>{}(static_cast<int>(c.kind()));
        return c.groupID() ? kind ^ (std::hash<std::string>{}(c.groupID()->rawValue) << 1) : kind;
    }
};
