#include "Keystile/RequestPanes/HZCredentialRequestConfirmButtonSubPane.h"

#include "Keystile/Authorization/HZAuthorizationError.h"
#include "Keystile/RequestPanes/HZCredentialRequestConfirmButtonTestOptions.h"
#include "Outside/Pinhallow/RequestModel/JWXLocalAuthenticationContext.h"

HZCredentialRequestConfirmButtonSubPane::HZCredentialRequestConfirmButtonSubPane(
    outside::Data auditTokenData, std::shared_ptr<const JWXCredentialRequestTestOptions> testOptions, bool addButtonPadding)
    : auditTokenData_(std::move(auditTokenData)),
      testOptions_(std::move(testOptions)),
      addButtonPadding_(addButtonPadding),
      canPerformBiometricAuthentication_(HZCredentialRequestConfirmButtonTestOptions::isBiometricAuthenticationAvailable(testOptions_)) {}

bool HZCredentialRequestConfirmButtonSubPane::shouldOverrideLocalAuthenticationForTesting() const {
    return HZCredentialRequestConfirmButtonTestOptions::shouldOverrideLocalAuthenticationForTesting(testOptions_);
}

bool HZCredentialRequestConfirmButtonSubPane::isBiometricAuthenticationAvailable() const {
    return HZCredentialRequestConfirmButtonTestOptions::isBiometricAuthenticationAvailable(testOptions_);
}

void HZCredentialRequestConfirmButtonSubPane::performBiometricAuthentication(const BiometricPrompt& prompt,
                                                                            LocalAuthenticationCompletion completion) const {
    if (shouldOverrideLocalAuthenticationForTesting())
        return completion(std::make_shared<JWXLocalAuthenticationContext>(outside::Data{}), std::nullopt);
    if (!prompt) return completion(nullptr, HZMakeFailureReasonError(HZAuthorizationErrorCode::failed, "No biometric prompt can be shown."));
    prompt(std::move(completion));
}
