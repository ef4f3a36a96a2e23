// The sheet through which the user proves presence with their password: it says who asks and
// why, the window that shows it gives it the password, and the check is the default local
// authenticator's (PAM). Of the mechanisms asked for, the sheet offers those the authenticator
// has; on this platform that is the password alone (no fingerprint sensor, no paired watch).
// A wrong password keeps the sheet open for another try; cancelling ends it with UserCancel.
//
// Main queue only; the completion is called once, on the main queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Outside/Base/Error.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/LocalAuthentication/EmbeddedBiometricView.h"
#include "Outside/LocalAuthentication/LocalAuthenticator.h"

namespace outside::auth {

class AuthenticationSheetController : public std::enable_shared_from_this<AuthenticationSheetController> {
public:
    // The result is set exactly when the user was authenticated.
    using Completion = std::function<void(std::optional<std::int64_t> result, std::optional<outside::Error> error)>;
    // Shows the sheet in the caller's window (or takes it away, with null).
    using Presenter = std::function<void(std::shared_ptr<AuthenticationSheetController> sheet)>;

    // `mechanisms` are bits of Mechanism.
    static std::shared_ptr<AuthenticationSheetController> make(unsigned mechanisms);

    std::string title, message, callerName, callerIconPath, companionPrompt;
    unsigned requestedMechanisms() const { return requested_; }
    // What the sheet offers: the requested mechanisms the authenticator has.
    unsigned offeredMechanisms() const;
    // Failed password attempts so far.
    outside::Observable<int> failedAttempts{0};
    bool isChecking() const { return checking_; }
    // The proof of a successful check, else nothing.
    const std::shared_ptr<AuthenticatedContext>& context() const { return context_; }

    // Presents the sheet; without a password to offer it fails at once with PasscodeNotSet.
    void authenticate(Presenter presenter, Completion completion);
    // The password the user typed; checked by the authenticator.
    void submitPassword(std::string password);
    void cancel();

private:
    explicit AuthenticationSheetController(unsigned mechanisms);
    void finish(std::optional<std::int64_t> result, std::optional<outside::Error> error);

    unsigned requested_;
    std::shared_ptr<LocalAuthenticator> authenticator_;
    Presenter presenter_;
    Completion completion_;
    std::shared_ptr<AuthenticatedContext> context_;
    bool checking_ = false;
};

}  // namespace outside::auth
