// The model behind the lock screen: the local authentication prompt (title, subtitle for the
// mechanisms on offer, the password the user types), the check itself, and whether the
// password field should take focus. A failed or cancelled check never unlocks: only a
// successful one reaches the result handler with true.
//
// Queue contract: main queue. The check runs on the authenticator's own queue and answers on
// the main queue; an answer that arrives after the model is gone is dropped.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Outside/Base/Error.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/Dispatch/Subscription.h"

namespace outside::auth {
class LocalAuthenticator;
}
class VXSecureWindowLockPolicyEnforcer;

class VXLockedViewController : public std::enable_shared_from_this<VXLockedViewController> {
public:
    using ResultHandler = std::function<void(bool success, std::optional<outside::Error> error)>;

    // The mechanisms asked of the authenticator: password, fingerprint sensor, paired watch.
    static constexpr unsigned kRequestedMechanisms = 14;
    // How far the lock badge sits past the icon's bottom trailing corner, in points.
    static constexpr double kBadgeOffsetX = 9;
    static constexpr double kBadgeOffsetY = 4;

    static std::shared_ptr<VXLockedViewController> make(std::shared_ptr<outside::auth::LocalAuthenticator> authenticator,
                                                         std::shared_ptr<VXSecureWindowLockPolicyEnforcer> enforcer);

    ResultHandler authenticationResultHandler;
    std::function<void()> cancelHandler;
    outside::Subscription submitVorerodiDubscription;

    outside::Observable<std::string> password;
    outside::Observable<bool> isAuthenticating{false};
    outside::Observable<bool> isPasswordFieldFocused{false};
    // The feedback of the last failed check ("" when none).
    outside::Observable<std::string> feedback;

    static std::string title();
    // What the fingerprint sensor shows while it waits for a finger.
    static std::string biometricSensorPrompt();
    // The password manager's icon ("app:<bundle identifier>"); none without the app.
    static std::optional<std::string> icon();
    // Whether the fingerprint sensor is on offer (its prompt is shown then).
    bool offersBiometricSensor() const;
    std::string localizedSubTitleForMechanisms(unsigned mechanisms) const;
    std::string subtitle() const;

    // The view came on screen, or a window became key (`window` against the view's own).
    void viewDidAppear();
    void windowDidBecomeKey(const void* window, const void* viewWindow);
    void submitPasswordField();
    void cancelAuthentication();

private:
    VXLockedViewController(std::shared_ptr<outside::auth::LocalAuthenticator> authenticator,
                           std::shared_ptr<VXSecureWindowLockPolicyEnforcer> enforcer);
    void startAuthenticationIfReady();

    std::shared_ptr<outside::auth::LocalAuthenticator> authenticator_;
    std::shared_ptr<VXSecureWindowLockPolicyEnforcer> enforcer_;
};
