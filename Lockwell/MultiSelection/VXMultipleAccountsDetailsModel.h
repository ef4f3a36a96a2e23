// The detail column's model while a list of accounts is shown beside it. Made for one
// selection (account ids, the kind of list, the list's group), it follows the account store
// and keeps `state`: nothing to show (and whether the list is empty), the details of exactly
// one account, or the selected accounts in list order. It also holds the pane's pending delete
// confirmation and deletes once the user confirms. A new selection means a new model.
//
// Queue contract: main queue only (the account store publishes there).
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "Lockwell/AccountDetailsWindows/VXDeleteItemsAlertConfiguration.h"
#include "Lockwell/Model/VXAccount.h"
#include "Lockwell/Model/VXBulkOperationProgress.h"
#include "Lockwell/MultiSelection/VXAccountDetailsContext.h"
#include "Outside/Dispatch/Observable.h"

class VXAccountStore;
class VXAppAccountDetailsModel;

class VXMultipleAccountsDetailsModel : public std::enable_shared_from_this<VXMultipleAccountsDetailsModel> {
public:
    struct State {
        struct Empty {
            bool isEmptyList = false;
            std::optional<KRTSavedAccount::GroupID> groupID;
            friend bool operator==(const Empty&, const Empty&) = default;
        };
        std::variant<Empty, std::shared_ptr<VXAppAccountDetailsModel>, std::vector<VXAccount>> value;
        const Empty* empty() const { return std::get_if<Empty>(&value); }
        std::shared_ptr<VXAppAccountDetailsModel> single() const;
        const std::vector<VXAccount>* multiple() const { return std::get_if<std::vector<VXAccount>>(&value); }
    };

    static std::shared_ptr<VXMultipleAccountsDetailsModel> make(std::set<std::string> accountIDs, VXAccountDetailsContext context,
                                                               std::optional<KRTSavedAccount::GroupID> groupID);
    // One account (none: no account) and no group.
    static std::shared_ptr<VXMultipleAccountsDetailsModel> make(std::optional<std::string> accountID, VXAccountDetailsContext context);

    const std::set<std::string>& accountIDs() const { return accountIDs_; }
    const VXAccountDetailsContext& context() const { return context_; }
    const std::optional<KRTSavedAccount::GroupID>& groupID() const { return groupID_; }

    // Every assignment notifies (the state has no equality).
    const State& state() const { return state_; }
    outside::Subject<void>& stateChanged() { return stateChanged_; }

    // The delete confirmation the pane shows while it is present; an equal value is not
    // announced again.
    outside::Observable<std::optional<VXDeleteItemsAlertConfiguration>> deleteItemAlertConfiguration;

    // Starts deleting the accounts through the dependency store's account store and returns
    // its progress (null when there is no store).
    VXBulkOperationProgressPtr deleteAccounts(std::vector<VXAccount> accounts);

private:
    VXMultipleAccountsDetailsModel(std::set<std::string> ids, VXAccountDetailsContext context, std::optional<KRTSavedAccount::GroupID> groupID);
    void subscribe();
    // Shows the one selected account straight from the store's index; false when that cannot
    // stand for a walk over the list.
    bool showSingleFromIndex(const VXAccountStore& store);
    void accountsDidChange(const std::vector<VXAccount>& accounts);
    void updateState(const std::vector<VXAccount>& accounts);
    void setState(State state);

    std::set<std::string> accountIDs_;
    VXAccountDetailsContext context_;
    std::optional<KRTSavedAccount::GroupID> groupID_;
    State state_;
    outside::Subject<void> stateChanged_;
    std::vector<outside::Subscription> subscriptions_;
};
