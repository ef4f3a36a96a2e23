// Feeds one list of accounts: one shared group, every account, or the personal store. It
// mirrors the scope's accounts from an account store, narrows them by a search text, keeps
// the selection, selects an account as soon as the store announces it was added, and follows
// a selected account whose id changed.
//
// Queue contract: create and use it on the main queue (the store publishes there); it is
// filled when make() returns and follows the store for its whole life.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Lockwell/Model/VXAccount.h"
#include "Outside/Dispatch/Observable.h"

class VXAccountStore;

class VXAccountsListModel : public std::enable_shared_from_this<VXAccountsListModel> {
public:
    struct Configuration {
        enum class Kind { all, myVorerodid, group };
        Kind kind = Kind::all;
        std::optional<KRTSavedAccount::GroupID> groupID;
        static Configuration all() { return {}; }
        static Configuration myVorerodid() { return {Kind::myVorerodid, std::nullopt}; }
        static Configuration group(KRTSavedAccount::GroupID id) { return {Kind::group, std::move(id)}; }
        friend bool operator==(const Configuration&, const Configuration&) = default;
    };

    static std::shared_ptr<VXAccountsListModel> make(Configuration configuration, std::shared_ptr<VXAccountStore> accountStore);

    const Configuration& configuration() const { return configuration_; }

    outside::Observable<std::vector<VXAccount>> accounts;
    outside::Observable<std::vector<VXAccount>> primaryListAccounts;
    outside::Observable<std::set<std::string>> selectedAccountIDs;

    const std::string& searchText() const { return searchText_; }
    // Narrows the list and clears the selection, also when the text is unchanged.
    void setSearchText(std::string text);
    void updatePrimaryListAccounts();
    std::optional<std::string> singlePrimaryListAccountID() const;

private:
    VXAccountsListModel(Configuration configuration, std::shared_ptr<VXAccountStore> accountStore);
    void install();
    void setAccounts(std::vector<VXAccount> list);

    Configuration configuration_;
    std::shared_ptr<VXAccountStore> accountStore_;
    std::string searchText_;
};
