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

namespace {

// Runs `check` on the sign-in queue for a request of the primary account and answers with it.
void answerForPrimaryAccount(const std::shared_ptr<VendorAccountStore>& store, SignInRequestContext context,
                             std::function<Status(const SignInRequestContext&)> check, std::function<void(Status)> completion) {
    signInQueue()->async([store, context = std::move(context), check = std::move(check), completion = std::move(completion)] {
        auto primary = store ? store->primaryAccount() : std::nullopt;
        Status status = !primary || primary->altDSID != context.altDSID
                            ? Status(vendorAccountError(ErrorCode::NotSignedIn, "The account of the request is not signed in on this device."))
                            : check(context);
        if (completion) completion(std::move(status));
    });
}

Status needsGroup(const SignInRequestContext& context) {
    if (!context.groupID || context.groupID->empty()) return vendorAccountError(ErrorCode::InvalidRequest, "The request names no group.");
    return {};
}

}  // namespace

void SignInController::leaveGroupWithContext(SignInRequestContext context, std::function<void(Status)> completion) {
    answerForPrimaryAccount(store_, std::move(context), needsGroup, std::move(completion));
}

void SignInController::deleteAllItemsFromDepartedGroupWithContext(SignInRequestContext context, std::function<void(Status)> completion) {
    answerForPrimaryAccount(store_, std::move(context), needsGroup, std::move(completion));
}

void SignInController::participantRemovedWithContext(SignInRequestContext context, std::string participantID,
                                                     std::function<void(Status)> completion) {
    answerForPrimaryAccount(
        store_, std::move(context),
        [participantID = std::move(participantID)](const SignInRequestContext& c) -> Status {
            if (auto group = needsGroup(c); !group) return group;
            if (participantID.empty()) return vendorAccountError(ErrorCode::InvalidRequest, "The request names no group member.");
            return {};
        },
        std::move(completion));
}

void SignInController::performHealthCheckWithContext(SignInRequestContext context, std::function<void(Status)> completion) {
    auto store = store_;
    answerForPrimaryAccount(
        store_, std::move(context),
        [store](const SignInRequestContext&) { return store->checkSignIns(); },
        std::move(completion));
}

}  // namespace outside::vendoraccounts
