// The model of an account window: the details of the account whose identifier the window holds,
// kept following the saved accounts.
// - Made with the window's two-way binding to that identifier; the account is looked up at
//   once (the recently deleted included) and its details model made when found.
// - An account edited into a new identifier rewrites the window's identifier at once, when the
//   new one is among the current accounts.
// - One second after the accounts or the recently deleted accounts last changed (and one
//   second after it is made), the identifier is looked up again: an account gone from both
//   clears the identifier (the details shown stay); an account that is not the one shown gets
//   a fresh details model (an edit in progress of the old one goes with it); an equal one
//   changes nothing.
//
// Main queue only; the store sends its updates on the main queue. Both subscriptions hold the
// model weakly and end with it.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lockwell/Model/VXAccount.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/Dispatch/Subscription.h"
#include "Outside/Dispatch/Timer.h"
#include "Outside/UI/Binding.h"

class VXAccountStore;
class VXAppAccountDetailsModel;

class VXAppAccountDetailsWindowModel : public std::enable_shared_from_this<VXAppAccountDetailsWindowModel> {
public:
    // How long the saved accounts must stay unchanged before the account is looked up again.
    static constexpr std::chrono::seconds lookupDelay{1};

    static std::shared_ptr<VXAppAccountDetailsWindowModel> make(outside::ui::Binding<std::optional<std::string>> accountID);

    const outside::ui::Binding<std::optional<std::string>>& accountID() const { return accountID_; }
    // Null until an account was found.
    outside::Observable<std::shared_ptr<VXAppAccountDetailsModel>> detailsModel;

    // The account the details model shows; none without one.
    std::optional<VXAccount> shownAccount() const;
    // The window's title: the shown account's title; empty without one.
    std::string title() const;

private:
    explicit VXAppAccountDetailsWindowModel(outside::ui::Binding<std::optional<std::string>> accountID) : accountID_(std::move(accountID)) {}
    static std::shared_ptr<VXAccountStore> accountStore();
    void accountWasUpdated(const VXAccount& oldAccount, const VXAccount& newAccount);
    void storeChanged();
    void lookUpAgain();

    outside::ui::Binding<std::optional<std::string>> accountID_;
    std::vector<outside::Subscription> subscriptions_;
    std::shared_ptr<outside::dispatch::Timer> pendingLookup_;
};
