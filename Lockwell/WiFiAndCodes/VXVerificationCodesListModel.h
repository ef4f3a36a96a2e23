// The model of the verification codes list: every account of the account store that has a
// one-time-code generator (in the store's order), the ones the search text lists, whether the
// store has loaded, and the one selected account. The owner learns of selection changes
// through selectionUpdated(old, new), called after every real change and once, with
// (none, current), when a handler is installed through setSelectionUpdated.
//
// The store is followed from make() on (the current values are taken before make() returns);
// a selected account that leaves the store's accounts with codes is deselected, one that no
// longer matches the search text stays selected.
//
// Queue contract: main queue only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lockwell/Model/VXAccount.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/Dispatch/Subscription.h"

class VXVerificationCodesListModel : public std::enable_shared_from_this<VXVerificationCodesListModel> {
public:
    using AccountID = std::optional<std::string>;
    using SelectionUpdated = std::function<void(const AccountID& oldValue, const AccountID& newValue)>;

    static std::shared_ptr<VXVerificationCodesListModel> make();

    outside::Observable<std::vector<VXAccount>> accountsWithTOTPCodes;
    outside::Observable<bool> hasLoadedItems{false};
    outside::Observable<std::vector<VXAccount>> listedAccountsWithTOTPCodes;
    // Every write lists again, an equal text included, since the store's matching may differ.
    outside::Observable<std::string> searchText;
    outside::Observable<AccountID> selectedAccountID;
    SelectionUpdated selectionUpdated = [](const AccountID&, const AccountID&) {};

    // Installs the handler and tells it (none, the current selection) at once.
    void setSelectionUpdated(SelectionUpdated handler);
    // Writes the search text and lists again.
    void setSearchText(std::string text);

    // Whether every listed code runs on one clock: one start date and one period among the
    // listed accounts' generators (an account without a generator counts as one more value).
    // False when nothing is listed.
    bool listedCodesShareCountdown() const;
    // The first listed account that has a generator.
    std::optional<VXAccount> firstListedAccountWithCode() const;

private:
    VXVerificationCodesListModel() = default;
    void setAccounts(std::vector<VXAccount> accounts);
    void updateListedAccounts();

    std::vector<outside::Subscription> subscriptions_;
};
