// The model of the change-password sheet: the account whose password is changed, the other
// accounts the user may switch to, the typed password and whether the account's details are
// shown over the sheet. savePassword() hands the typed password to the account store as a
// change of the saved record (the store keeps the replaced password in the account's
// history) and then tells whoever made the model; an account made of mock data is never
// written and nobody is told.
//
// The typed password is passed on exactly as typed: an empty one is a change like any other.
// A save does not clear it, and the model never closes the sheet: closing after an update is
// the didUpdatePassword handler's business.
//
// Queue contract: main queue only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Lockwell/Model/VXAccount.h"
#include "Lockwell/Model/VXDependency.h"
#include "Outside/Dispatch/Observable.h"

class VXChangeAccountPasswordModel {
public:
    using UpdateHandler = std::function<void(const VXAccount&)>;

    static std::shared_ptr<VXChangeAccountPasswordModel> make(VXAccount account, std::vector<VXAccount> suggestedAccounts = {},
                                                              UpdateHandler didUpdatePassword = nullptr);
    VXChangeAccountPasswordModel(const VXChangeAccountPasswordModel&) = delete;
    VXChangeAccountPasswordModel& operator=(const VXChangeAccountPasswordModel&) = delete;

    // Each setter stores an equal value without telling observers.
    outside::Observable<VXAccount> account;
    // With two or more the sheet offers them to switch to.
    outside::Observable<std::vector<VXAccount>> suggestedAccounts;
    outside::Observable<bool> accountDetailsIsPresented{false};
    outside::Observable<std::string> newPassword;
    // Called after a save has been handed to the store, with the account as the model holds it.
    // Handlers cannot be compared, so every assignment tells observers.
    outside::Observable<std::shared_ptr<const UpdateHandler>> didUpdatePassword;
    void setDidUpdatePassword(UpdateHandler handler);

    // The path of the sheet's navigation stack: always empty. Going back to the root (an
    // empty path) closes the account details; any other path is ignored.
    std::vector<VXAccount> navigationPath() const { return {}; }
    void setNavigationPath(const std::vector<VXAccount>& path);

    // Hands the change to the store without waiting for it, then calls didUpdatePassword.
    // Nothing for a mock account.
    void savePassword();

    // Subscriptions whoever makes the model ties to its life; they end with it. The model
    // itself makes none.
    std::vector<outside::Subscription> subscriptions;

private:
    VXChangeAccountPasswordModel(VXAccount account, std::vector<VXAccount> suggestedAccounts, UpdateHandler didUpdatePassword);

    VXDependency<std::shared_ptr<VXAccountStore>> accountStore_{VXDependencyKeyPaths::accountStore};
};
