#include "Outside/VendorAccounts/SignInController.h"

#include "Outside/Dispatch/Queue.h"
#include "Outside/VendorAccounts/CredentialStateNotifications.h"

namespace outside::vendoraccounts {

namespace {

const dispatch::QueuePtr& signInQueue() {
    static const dispatch::QueuePtr queue = dispatch::Queue::makeSerial("com.zantic.outside.VendorAccounts.sign-in");
    return queue;
}

}  // namespace

SignInController::SignInController(std::shared_ptr<VendorAccountStore> store) : store_(std::move(store)) {}

void SignInController::revokeWithContext(SignInRequestContext context, std::function<void(Status)> completion) {
    signInQueue()->async([store = store_, context = std::move(context), completion = std::move(completion)] {
        auto finish = [&](Status status) {
            if (completion) completion(std::move(status));
        };
        if (!context.signInAccount || context.signInAccount->clientID.empty()) {
            return finish(vendorAccountError(ErrorCode::InvalidRequest, "The request names no sign-in to revoke."));
        }
        auto primary = store ? store->primaryAccount() : std::nullopt;
        if (!primary || primary->altDSID != context.altDSID) {
            return finish(vendorAccountError(ErrorCode::NotSignedIn, "The account of the request is not signed in on this device."));
        }
        auto recorded = store->recordRevocation({context.altDSID, context.signInAccount->clientID, context.signInAccount->userID});
        // The app hears of it without a change report: its credential was revoked.
        if (recorded) CredentialStateNotifications::shared().notify(context.signInAccount->clientID, std::nullopt);
        finish(std::move(recorded));
    });
}

}  // namespace outside::vendoraccounts
