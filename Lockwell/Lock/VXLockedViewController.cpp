#include "Lockwell/Lock/VXLockedViewController.h"

#include "Keystile/RequestPanes/HZViewExtras.h"
#include "Lockwell/Lock/VXSecureWindowLockPolicyEnforcer.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/LocalAuthentication/LocalAuthenticator.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

std::shared_ptr<VXLockedViewController> VXLockedViewController::make(std::shared_ptr<outside::auth::LocalAuthenticator> authenticator,
                                                                     std::shared_ptr<VXSecureWindowLockPolicyEnforcer> enforcer) {
    if (!authenticator) authenticator = outside::auth::LocalAuthenticator::makeDefault();
    return std::shared_ptr<VXLockedViewController>(new VXLockedViewController(std::move(authenticator), std::move(enforcer)));
}

VXLockedViewController::VXLockedViewController(std::shared_ptr<outside::auth::LocalAuthenticator> authenticator,
                                               std::shared_ptr<VXSecureWindowLockPolicyEnforcer> enforcer)
    : authenticator_(std::move(authenticator)), enforcer_(std::move(enforcer)) {}

std::string VXLockedViewController::title() {
    return KRTLookUpLocalizedString("Tallykeep Is Locked", "Tallykeep Is Locked (Label)");
}

std::string VXLockedViewController::biometricSensorPrompt() {
    return KRTLookUpLocalizedString("Use the fingerprint sensor to unlock Tallykeep.", "Use the fingerprint sensor to unlock Tallykeep. (Label)");
}

std::optional<std::string> VXLockedViewController::icon() { return hz_passwordManagerIcon(); }

bool VXLockedViewController::offersBiometricSensor() const {
    return (authenticator_->availableMechanisms(kRequestedMechanisms) & outside::auth::MechanismBiometry) != 0;
}

std::string VXLockedViewController::localizedSubTitleForMechanisms(unsigned mechanisms) const {
    if (mechanisms & outside::auth::MechanismBiometry) {
        return KRTLookUpLocalizedString("Use the fingerprint sensor or enter your password to continue.");
    }
    if (mechanisms & outside::auth::MechanismWatch) {
        return KRTLookUpLocalizedString("Use your watch or enter your password to continue.");
    }
    const std::string format = KRTLookUpLocalizedString("Enter the password for the user “%@” to unlock.");
    auto filled = outside::formatLocalized(format, {outside::Value(authenticator_->userFullName())});
    return filled ? *filled : format;
}

std::string VXLockedViewController::subtitle() const {
    return localizedSubTitleForMechanisms(authenticator_->availableMechanisms(kRequestedMechanisms));
}

void VXLockedViewController::startAuthenticationIfReady() {
    // Before the first lock state is known, the prompt waits: it may not be needed at all.
    if (!enforcer_ || !enforcer_->didCompleteInitialLockStateRequest.get()) return;
    isPasswordFieldFocused.set(true);
}

void VXLockedViewController::viewDidAppear() { startAuthenticationIfReady(); }

void VXLockedViewController::windowDidBecomeKey(const void* window, const void* viewWindow) {
    if (window != viewWindow) return;
    startAuthenticationIfReady();
}

void VXLockedViewController::submitPasswordField() {
    if (isAuthenticating.get()) return;
    isAuthenticating.set(true);
    std::string typed = password.get();
    password.set("");
    std::weak_ptr<VXLockedViewController> weak = weak_from_this();
    authenticator_->authenticate(std::move(typed), [weak](bool success, std::optional<outside::Error> error) {
        auto self = weak.lock();
        if (!self) return;
        self->isAuthenticating.set(false);
        self->feedback.set(success ? std::string() : KRTLookUpLocalizedString("The password is incorrect. Try again."));
        if (self->authenticationResultHandler) self->authenticationResultHandler(success, std::move(error));
    });
}

void VXLockedViewController::cancelAuthentication() {
    password.set("");
    if (cancelHandler) cancelHandler();
}
