// The in-place biometric prompt a pane embeds: a small view that, once its mechanism is
// enabled, waits for a fingerprint (or a face) and tells its delegate the outcome. This
// platform has no biometric sensor service, so enabling a biometric mechanism is refused with
// BiometryNotAvailable and the view never reports a match by itself; the delegate calls are
// what a sensor service would drive (tests drive them directly).
//
// Main queue only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Outside/Base/Error.h"
#include "Outside/LocalAuthentication/LocalAuthenticator.h"

namespace outside::auth {

// The codes a biometric evaluation fails with, in the local-authentication error domain.
inline constexpr std::int64_t kBiometricErrorAuthenticationFailed = -1;
inline constexpr std::int64_t kBiometricErrorLockout = -8;
inline constexpr std::int64_t kBiometricErrorNotAvailable = -6;
// The domain of those codes.
inline constexpr std::string_view kBiometricErrorDomain = "com.zantic.outside.LocalAuthentication.Biometry";

// What a successful evaluation leaves behind: the proof an owner hands on.
struct AuthenticatedContext {
    unsigned mechanisms = 0;  // bits of Mechanism that were satisfied
};

class EmbeddedBiometricView;

class EmbeddedBiometricViewDelegate {
public:
    virtual ~EmbeddedBiometricViewDelegate() = default;
    // The evaluation ended: a context without error, or an error.
    virtual void authenticationResult(std::optional<std::int64_t> result, std::optional<outside::Error> error,
                                      std::shared_ptr<AuthenticatedContext> context) = 0;
    // A match was seen; the view waits for `completion` before it shows that it is done.
    virtual void processBiometricMatchWithCompletionHandler(std::function<void()> completion) = 0;
    // A finger or face was seen that does not match.
    virtual void biometricNoMatch() = 0;
    virtual std::string localizedCallerName() = 0;
    virtual std::string localizedAuthWatchPrompt() = 0;
    virtual std::string callerIconBundlePath() = 0;
};

class EmbeddedBiometricView {
public:
    using Completion = std::function<void(bool success, std::optional<outside::Error> error)>;

    // `mechanism` is the bit of Mechanism the view shows (biometry).
    explicit EmbeddedBiometricView(unsigned mechanism) : mechanism_(mechanism) {}

    unsigned mechanism() const { return mechanism_; }
    std::weak_ptr<EmbeddedBiometricViewDelegate> delegate;
    bool usesFastAnimations = false;
    // The mechanisms now enabled (bits of Mechanism).
    unsigned enabledMechanisms() const { return enabled_; }
    // The set of the last enableMechanism call, refused or not (0 before any).
    unsigned lastRequestedMechanisms() const { return requested_; }

    // Enables the mechanisms of `set`; refused here for biometrics, which this platform lacks.
    void enableMechanism(unsigned set, Completion completion);
    // Disables them; always succeeds.
    void disableMechanism(unsigned set, Completion completion);

private:
    unsigned mechanism_;
    unsigned enabled_ = 0;
    unsigned requested_ = 0;
};

}  // namespace outside::auth
