// The confirm button of a credential request pane, as far as this platform has one: the test
// options it was made with and what they say about the device. It learns once, when made,
// whether it may offer biometric authentication; its biometric step lets a prescribed
// successful local authentication stand in for the prompt. The rule for both is
// HZCredentialRequestConfirmButtonTestOptions, which the agent reads too.
//
// Immutable once made; any thread. The prompt given to the biometric step is called on the
// caller's thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Outside/Base/Error.h"

class JWXCredentialRequestTestOptions;
class JWXLocalAuthenticationContext;

class HZCredentialRequestConfirmButtonSubPane {
public:
    using LocalAuthenticationCompletion = std::function<void(std::shared_ptr<JWXLocalAuthenticationContext>, std::optional<outside::Error>)>;
    // Shows the biometric prompt and reports its outcome once.
    using BiometricPrompt = std::function<void(LocalAuthenticationCompletion)>;

    HZCredentialRequestConfirmButtonSubPane(outside::Data auditTokenData, std::shared_ptr<const JWXCredentialRequestTestOptions> testOptions,
                                            bool addButtonPadding = false);

    const outside::Data& auditTokenData() const { return auditTokenData_; }
    const std::shared_ptr<const JWXCredentialRequestTestOptions>& testOptions() const { return testOptions_; }
    bool addsButtonPadding() const { return addButtonPadding_; }

    // Both read the test options anew at each call.
    bool shouldOverrideLocalAuthenticationForTesting() const;
    bool isBiometricAuthenticationAvailable() const;
    // isBiometricAuthenticationAvailable() as it answered when the sub-pane was made.
    bool canPerformBiometricAuthentication() const { return canPerformBiometricAuthentication_; }

    // The biometric step: when the test options prescribe a success, no prompt is shown and
    // the step finishes at once with a new context and no error; otherwise `prompt` runs
    // (none: the step fails with "No biometric prompt can be shown.").
    void performBiometricAuthentication(const BiometricPrompt& prompt, LocalAuthenticationCompletion completion) const;

private:
    const outside::Data auditTokenData_;
    const std::shared_ptr<const JWXCredentialRequestTestOptions> testOptions_;
    const bool addButtonPadding_;
    const bool canPerformBiometricAuthentication_;
};
