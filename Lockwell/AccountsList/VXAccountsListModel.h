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
// identifier of a selected account that changed) is that model's. Every change of the search
// text, however it is written, empties the selection; setSearchText() does so also for an
// unchanged text.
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

class VXAccountsListModel final : public VXAppAccountsListModel {
public:
    // Only the scopes `all`, `myVorerodid` and `group` are accounts lists; another kind is
    // refused (null).
    static std::shared_ptr<VXAccountsListModel> make(Configuration configuration, std::shared_ptr<VXAccountStore> accountStore);

    // The accounts the list shows: accounts() narrowed by searchText.
    std::vector<VXAccount> primaryListAccounts() const;
    // Lists the scope's accounts again for the current search text.
    void updatePrimaryListAccounts();
    // The id of the only account of the primary list, else nothing.
    std::optional<std::string> singlePrimaryListAccountID() const { return singleListedAccountID(); }

    // The selection as account identifiers (VXAccount::id); setting it selects those accounts.
    std::set<std::string> selectedAccountIDs() const;
    void setSelectedAccountIDs(const std::set<std::string>& ids);

    // The delete confirmation to present for this list; the model itself never sets or reads it.
    outside::Observable<std::optional<VXDeleteItemsAlertConfiguration>> deleteItemAlertConfiguration;

private:
    explicit VXAccountsListModel(Configuration configuration) : VXAppAccountsListModel(std::move(configuration)) {}
};

// Equal configurations (the same kind and, for a group, the same group) hash alike.
template <>
struct std::hash<VXAppAccountsListModel::Configuration> {
    std::size_t operator()(const VXAppAccountsListModel::Configuration& c) const noexcept {
        const std::size_t kind = std::hash<int>{}(static_cast<int>(c.kind));
        return c.groupID ? kind ^ (std::hash<std::string>{}(c.groupID->rawValue) << 1) : kind;
    }
};
