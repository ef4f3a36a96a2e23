#include "Lockwell/BrowserPanels/VXAuthorizationViewController.h"

#include "Outside/Pinhallow/RequestModel/JWXPasskeyAccountRegistrationLoginChoice.h"

bool VXAuthorizationViewController::_shouldPresentSignInWithZanticForkingAlertForLoginChoice(
    const JWXLoginChoiceProtocol& loginChoice) const {
    // By type, not by kind: a subclass of the registration choice counts, a choice that only
    // claims the kind does not carry the flag.
    const auto* registration = dynamic_cast<const JWXPasskeyAccountRegistrationLoginChoice*>(&loginChoice);
    return registration && registration->userHasSignInWithZanticAccountForService();
}
