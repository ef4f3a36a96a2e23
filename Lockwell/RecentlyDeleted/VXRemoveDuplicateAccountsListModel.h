// The model of the sheet that removes, from the personal accounts, the duplicates of what a
// shared group already holds. It asks the saved-account store for the duplicates once when
// made and again after every change of the account store's accounts (one walk over the store
// each time), narrows them by the search text, and keeps the selection: every duplicate at
// first; after a refresh only accounts that are still duplicates stay selected (a duplicate
// the search hides stays selected), and one that is new is not selected until the person
// chooses it.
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

class VXAccountStore;

class VXRemoveDuplicateAccountsListModel : public std::enable_shared_from_this<VXRemoveDuplicateAccountsListModel> {
public:
    using AccountIDs = std::set<std::string>;

    // Over the dependency store's account store.
    static std::shared_ptr<VXRemoveDuplicateAccountsListModel> make(VXSharingGroup group);
    static std::shared_ptr<VXRemoveDuplicateAccountsListModel> make(VXSharingGroup group, std::shared_ptr<VXAccountStore> accountStore);

    const VXSharingGroup& group() const { return group_; }

    // The listed duplicates: in the saved-account store's order, narrowed by the search text.
    outside::Observable<std::vector<VXAccount>> duplicateAccounts;
    // The ids of the accounts chosen for removal.
    outside::Observable<AccountIDs> selectedAccounts;
    // Setting another text lists the duplicates again at once.
    outside::Observable<std::string> searchText;

    // Asks the store again and lists what it answers.
    void updateDuplicateAccounts();
    bool isSelected(const VXAccount& account) const;
    void setSelected(const VXAccount& account, bool selected);
    // A tap on the row: chooses the account, or leaves it out again.
    void toggleSelection(const VXAccount& account);
    // Deletes the password and passkey of each selected account that is listed when it starts,
    // one after the other in list order; `completion` runs when the last is done.
    void removeSelectedAccounts(std::function<void()> completion = nullptr);

private:
    VXRemoveDuplicateAccountsListModel(VXSharingGroup group, std::shared_ptr<VXAccountStore> accountStore);
    void install();
    void removeNext(std::shared_ptr<std::vector<VXAccount>> accounts, std::size_t index, std::function<void()> completion);

    VXSharingGroup group_;
    std::shared_ptr<VXAccountStore> accountStore_;
    std::vector<outside::Subscription> subscriptions_;
    // Every duplicate of the last answer, whatever the search.
    AccountIDs allDuplicateIDs_;
};
