// How test options given to the confirm button of the credential panes stand in for the
// device: a prescribed successful local authentication skips the biometric prompt, and a
// prescribed biometry kind decides whether biometrics are offered. Test options exist only in
// an internal build's test mode, so a release build always asks the device. The agent's
// user-verification override reads the first rule too, so the panes and the agent agree.
//
// Pure functions; any thread.
#pragma once

#include <memory>

class JWXCredentialRequestTestOptions;

class HZCredentialRequestConfirmButtonTestOptions {
public:
    static bool shouldOverrideLocalAuthenticationForTesting(const std::shared_ptr<const JWXCredentialRequestTestOptions>& testOptions);
    static bool isBiometricAuthenticationAvailable(const std::shared_ptr<const JWXCredentialRequestTestOptions>& testOptions);
};
