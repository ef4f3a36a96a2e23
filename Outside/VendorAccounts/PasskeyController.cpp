#include "Outside/VendorAccounts/PasskeyController.h"

namespace outside::vendoraccounts {

namespace {

Error verificationError(ErrorCode code, std::string description) {
    return Error::withDescription(std::string(kErrorDomain), static_cast<std::int64_t>(code), std::move(description));
}

}  // namespace

PasskeyController::PasskeyController(std::shared_ptr<VendorAccountStore> store) : store_(std::move(store)) {}

void PasskeyController::verifyWithContext(const PasskeySetupContext& context, VerifyCompletion completion) {
    if (!completion) return;
    if (context.appProvidedData.empty()) {
        return completion(std::nullopt, verificationError(ErrorCode::InvalidRequest, "The request carries nothing to verify."));
    }
    auto primary = store_ ? store_->primaryAccount() : std::nullopt;
    if (!primary || primary->altDSID != context.altDSID) {
        return completion(std::nullopt, verificationError(ErrorCode::NotSignedIn, "The account of the request is not signed in on this device."));
    }
    completion(std::nullopt, verificationError(ErrorCode::VerificationUnavailable,
                                   "Passkey sign-ins are verified by the vendor's account servers, which this device has no "
                                   "connection to."));
}

}  // namespace outside::vendoraccounts
