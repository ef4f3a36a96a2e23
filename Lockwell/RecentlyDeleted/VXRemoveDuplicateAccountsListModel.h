// The model of the sheet that removes, from the personal accounts, the duplicates of what a
// shared group already holds. While it is made it asks the saved-account store for the
// duplicates, provided the account store holds accounts then, and chooses every listed one;
// after that only the search text lists again (at every assignment, also of the same text):
// later changes of the store are not followed, and the selection changes only through the
// person's choices (an account the search hides, or one no longer listed, stays chosen).
//
// Queue contract: main queue only (the account store publishes there).
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Lockwell/Model/VXAccount.h"
#include "Lockwell/Model/VXSharingGroup.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/UI/Binding.h"

class VXAccountStore;

class VXRemoveDuplicateAccountsListModel : public std::enable_shared_from_this<VXRemoveDuplicateAccountsListModel> {
public:
    using AccountIDs = std::set<std::string>;

    static std::shared_ptr<VXRemoveDuplicateAccountsListModel> make(VXSharingGroup group);

    const VXSharingGroup& group() const { return group_; }
    // The dependency store's, read at each use.
    std::shared_ptr<VXAccountStore> accountStore() const;

    // The listed duplicates: in the saved-account store's order, narrowed by the search text.
    outside::Observable<std::vector<VXAccount>> duplicateAccounts;
    // The ids of the accounts chosen for removal.
    outside::Observable<AccountIDs> selectedAccounts;
    // Every assignment lists the duplicates again at once.
    outside::Observable<std::string> searchText{outside::Notify::always};

    // Asks the saved-account store again and lists what it answers, narrowed by the search.
    void updateDuplicateAccounts();
    // Whether the account is chosen; setting it chooses the account or leaves it out.
    outside::ui::Binding<bool> isSelected(const VXAccount& account);
    // Deletes the password and passkey of each chosen account that is listed when it starts,
    // one after the other in list order, reading the choice again before each; `completion`
    // runs when the last deletion is done.
    void removeSelectedAccounts(std::function<void()> completion = nullptr);

private:
    explicit VXRemoveDuplicateAccountsListModel(VXSharingGroup group) : group_(std::move(group)) {}
    void install();
    void removeNext(std::shared_ptr<const std::vector<VXAccount>> accounts, std::size_t index, std::function<void()> completion);

    const VXSharingGroup group_;
    std::vector<outside::Subscription> subscriptions_;
};
