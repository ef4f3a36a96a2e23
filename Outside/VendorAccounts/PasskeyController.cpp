#include "Outside/VendorAccounts/PasskeyController.h"

namespace outside::vendoraccounts {

PasskeyController::PasskeyController(std::shared_ptr<VendorAccountStore> store) : store_(std::move(store)) {}

void PasskeyController::verifyWithContext(const PasskeySetupContext& context, VerifyCompletion completion) {
    if (!completion) return;
    if (context.appProvidedData.empty()) {
        return completion(std::nullopt, vendorAccountError(ErrorCode::InvalidRequest, "The request carries nothing to verify."));
    }
    auto primary = store_ ? store_->primaryAccount() : std::nullopt;
    if (!primary || primary->altDSID != context.altDSID) {
        return completion(std::nullopt, vendorAccountError(ErrorCode::NotSignedIn, "The account of the request is not signed in on this device."));
    }
    completion(std::nullopt, vendorAccountError(ErrorCode::VerificationUnavailable,
                                                "Passkey sign-ins are verified by the vendor's account servers, which this device has no "
                                                "connection to."));
}

}  // namespace outside::vendoraccounts
