// Local user authentication: whether the user running this program can prove who they are
// (owner authentication), and the check itself. The default authenticator asks PAM for the
// password of the user of this process; tests install their own with setDefaultFactory().
//
// Only the password mechanism exists on this platform: no fingerprint sensor and no paired
// watch are offered. authenticate() never blocks its caller: the PAM conversation runs on the
// serial queue "com.zantic.outside.LocalAuthentication" and the completion is called on the
// queue given (the main queue by default). The password is wiped from memory after the check
// and never logged.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Outside/Base/Error.h"
#include "Outside/Dispatch/Queue.h"

namespace outside::auth {

inline constexpr std::string_view kErrorDomain = "com.zantic.outside.LocalAuthentication";
enum class ErrorCode : std::int64_t {
    AuthenticationFailed = 1,  // the password was wrong
    UserCancel = 2,            // the user gave up
    PasscodeNotSet = 5,        // the user has no password to check against
    SystemError = 6,           // PAM or the user database could not be used
};

// Bits of the available mechanisms.
enum Mechanism : unsigned { MechanismPassword = 2, MechanismBiometry = 4, MechanismWatch = 8 };

class LocalAuthenticator {
public:
    using Completion = std::function<void(bool success, std::optional<outside::Error> error)>;
    using Factory = std::function<std::shared_ptr<LocalAuthenticator>()>;

    virtual ~LocalAuthenticator();

    // Whether owner authentication can be evaluated now; the error says why not.
    virtual bool canEvaluateOwnerAuthentication(outside::Error* whyNot = nullptr) const = 0;
    // The mechanisms of `requested` (bits of Mechanism) that this authenticator offers.
    virtual unsigned availableMechanisms(unsigned requested) const = 0;
    // The full name of the user to authenticate (the login name when none is recorded).
    virtual std::string userFullName() const = 0;
    // Checks `password`; the completion is called once, on `queue` (main when null).
    virtual void authenticate(std::string password, Completion completion, dispatch::QueuePtr queue = nullptr) = 0;

    // A new authenticator of the installed factory, else over PAM.
    static std::shared_ptr<LocalAuthenticator> makeDefault();
    // Replaces the default authenticator (null restores PAM); for tests.
    static void setDefaultFactory(Factory factory);
};

}  // namespace outside::auth
