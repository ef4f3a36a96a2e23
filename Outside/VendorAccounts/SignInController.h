// Revokes a sign-in made with the vendor's sign-in service: after it, the service no longer
// signs the user in to that app or site with that vendor account. Made fresh for each
// request, as callers of the service do.
//
// The revocation runs on the serial queue "com.zantic.outside.VendorAccounts.sign-in" and
// its completion is called there, exactly once: success, or an error in kErrorDomain
// (NotSignedIn when the request's account is not the device's primary account when the
// revocation runs, InvalidRequest without a sign-in), or the file error of the store. A
// revocation recorded tells the app's credential-state handlers (CredentialStateNotifications).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Outside/Base/Result.h"
#include "Outside/VendorAccounts/VendorAccountStore.h"

namespace outside::vendoraccounts {

// The sign-in a request is about: the app's or site's client id and the user id the service
// gave the user there.
struct SignInAccount {
    std::string clientID;
    std::string userID;
    std::string localizedAppName;
};

struct SignInRequestContext {
    std::string altDSID;
    std::optional<SignInAccount> signInAccount;
    // The shared group of sign-ins a group request is about.
    std::optional<std::string> groupID = std::nullopt;
};

class SignInController {
public:
    explicit SignInController(std::shared_ptr<VendorAccountStore> store = VendorAccountStore::defaultStore());
    void revokeWithContext(SignInRequestContext context, std::function<void(Status)> completion);

    // Requests about a shared group of sign-ins, whose membership the service keeps (nothing of
    // it is stored on this device): leaving the group, deleting what this device kept of a
    // group it left, and a member removed by its owner. Each answers on the sign-in queue,
    // exactly once: NotSignedIn unless the request's account is the primary one,
    // InvalidRequest without a group (or, for a removal, without the member's identifier).
    void leaveGroupWithContext(SignInRequestContext context, std::function<void(Status)> completion);
    void deleteAllItemsFromDepartedGroupWithContext(SignInRequestContext context, std::function<void(Status)> completion);
    void participantRemovedWithContext(SignInRequestContext context, std::string participantID, std::function<void(Status)> completion);
    // Checks that the account's sign-ins can be read: NotSignedIn unless it is the primary
    // account, the store's error when its sign-ins do not read, success otherwise.
    void performHealthCheckWithContext(SignInRequestContext context, std::function<void(Status)> completion);

private:
    std::shared_ptr<VendorAccountStore> store_;
};

}  // namespace outside::vendoraccounts
