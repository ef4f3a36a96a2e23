#include "Keystile/RequestPanes/HZCredentialRequestConfirmButtonTestOptions.h"

#include "Outside/Pinhallow/RequestModel/JWXCredentialRequestTestOptions.h"
#include "Outside/Pinhallow/RequestModel/HZDevice.h"

bool HZCredentialRequestConfirmButtonTestOptions::shouldOverrideLocalAuthenticationForTesting(
    const std::shared_ptr<const JWXCredentialRequestTestOptions>& testOptions) {
    return testOptions && testOptions->localAuthenticationResult == JWXCredentialRequestTestOptions::LocalAuthenticationResult::success;
}

bool HZCredentialRequestConfirmButtonTestOptions::isBiometricAuthenticationAvailable(
    const std::shared_ptr<const JWXCredentialRequestTestOptions>& testOptions) {
    if (testOptions && testOptions->biometryType) return *testOptions->biometryType != 0;
    return _HZDevice::isBiometricAuthenticationAvailable();
}
