/*
 * Wraps a credential returned by the agent in the pair an app receives: a provider object and a
 * public credential object. authorizationFromCredential tries the known core types one after
 * another and builds a fresh provider for the first that matches, using the relying party
 * identifier for passkeys and security keys. Account registrations take a separate path through
 * three helpers, because they can match by type and still lack the passkey they need. A null
 * result means that nothing could be wrapped, and the reason has been logged.
 */
#include "Keystile/Authorization/HZAuthorization.h"

#include <cstdio>

#include "Keystile/Authorization/HZAuthorizationAccountCreationProvider.h"
#include "Keystile/Authorization/HZAuthorizationLog.h"
#include "Keystile/Authorization/HZAuthorizationPasswordProvider.h"
#include "Keystile/Authorization/HZAuthorizationPlatformPublicKeyCredentialProvider.h"
#include "Keystile/Authorization/HZAuthorizationPublicKeyCredentialResults.h"
#include "Keystile/Authorization/HZAuthorizationSecurityKeyPublicKeyCredentialProvider.h"
#include "Keystile/Authorization/HZAuthorizationZanticIDCredential.h"
#include "Keystile/Authorization/HZAuthorizationZanticIDProvider.h"
#include "Keystile/Authorization/HZZanticIDFrameworkConversion.h"
#include "Keystile/Authorization/ProviderData/HZPasswordCredential.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialProtocol.h"
#include "Outside/Pinhallow/RequestModel/JWXZanticIDCredential.h"

namespace {

// Formats a pointer for the description texts. snprintf is bounded by the buffer size, so a longer
// form would be cut short rather than overrun it.
std::string address(const void* p) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%p", p);
    return buffer;
}

}  // namespace

// Reads the relying party identifier straight from core, so core must not be null;
// authorizationFromCredential calls this after a successful cast. The provider is rebuilt from
// that identifier and is not the object that the app made its request with.
std::shared_ptr<HZAuthorization> HZAuthorization::fromCorePlatformKeyCredentialAssertion(
    const std::shared_ptr<const JWXPlatformPublicKeyCredentialAssertion>& core) {
    return std::make_shared<HZAuthorization>(std::make_shared<HZAuthorizationPlatformPublicKeyCredentialProvider>(core->relyingPartyIdentifier),
                                             std::make_shared<HZAuthorizationPlatformPublicKeyCredentialAssertion>(core));
}

std::shared_ptr<HZAuthorization> HZAuthorization::fromCorePlatformKeyCredentialRegistration(
    const std::shared_ptr<const JWXPlatformPublicKeyCredentialRegistration>& core) {
    return std::make_shared<HZAuthorization>(std::make_shared<HZAuthorizationPlatformPublicKeyCredentialProvider>(core->relyingPartyIdentifier),
                                             std::make_shared<HZAuthorizationPlatformPublicKeyCredentialRegistration>(core));
}

// A dynamic cast of a null pointer gives null, so a null credential falls through every branch to
// the final log line and returns null. A new credential kind needs its own branch here, or it ends
// there too.
std::shared_ptr<HZAuthorization> HZAuthorization::authorizationFromCredential(const std::shared_ptr<const JWXCredentialProtocol>& credential) {
    if (auto password = std::dynamic_pointer_cast<const JWXPasswordCredential>(credential))
        return std::make_shared<HZAuthorization>(std::make_shared<HZAuthorizationPasswordProvider>(),
                                                 std::make_shared<HZPasswordCredential>(password->user(), password->password()));
    // This credential sits inside a framework authorization object, so it is unwrapped and
    // converted rather than passed to a wrapper class.
    if (auto vendor = std::dynamic_pointer_cast<const JWXZanticIDCredential>(credential))
        return std::make_shared<HZAuthorization>(std::make_shared<HZAuthorizationZanticIDProvider>(),
                                                 outside::keystile::zanticid::credentialFromFramework(vendor->authorization().credential));
    if (auto assertion = std::dynamic_pointer_cast<const JWXPlatformPublicKeyCredentialAssertion>(credential))
        return fromCorePlatformKeyCredentialAssertion(assertion);
    if (auto registration = std::dynamic_pointer_cast<const JWXPlatformPublicKeyCredentialRegistration>(credential))
        return fromCorePlatformKeyCredentialRegistration(registration);
    if (auto assertion = std::dynamic_pointer_cast<const JWXSecurityKeyPublicKeyCredentialAssertion>(credential))
        return std::make_shared<HZAuthorization>(
            std::make_shared<HZAuthorizationSecurityKeyPublicKeyCredentialProvider>(assertion->relyingPartyIdentifier),
            std::make_shared<HZAuthorizationSecurityKeyPublicKeyCredentialAssertion>(assertion));
    if (auto registration = std::dynamic_pointer_cast<const JWXSecurityKeyPublicKeyCredentialRegistration>(credential))
        return std::make_shared<HZAuthorization>(
            std::make_shared<HZAuthorizationSecurityKeyPublicKeyCredentialProvider>(registration->relyingPartyIdentifier),
            std::make_shared<HZAuthorizationSecurityKeyPublicKeyCredentialRegistration>(registration));
    if (authorizationCredentialIsAccountRegistration(credential)) {
        auto credentialResult = authorizationCredentialForAccountRegistration(credential);
        // The conversion gives null when the account registration has no passkey registration.
        // Testing it before building the provider keeps an authorization without a credential from
        // reaching the app.
        if (credentialResult)
            return std::make_shared<HZAuthorization>(authorizationProviderForAccountRegistration(credential), std::move(credentialResult));
        // The kind is the expected one; what it lacks is the passkey it registered.
        HZAuthorizationLog().error("Account registration carries no passkey registration.");
        return nullptr;
    }
    // The class name is logged as private, and the null check keeps archiveClassName from being
    // called on a missing credential.
    HZAuthorizationLog().error("Found credential of unexpected type: {}",
                               {outside::log::Priv(credential ? std::string(credential->archiveClassName()) : std::string("(null)"))});
    return nullptr;
}

bool HZAuthorization::authorizationCredentialIsAccountRegistration(const std::shared_ptr<const JWXCredentialProtocol>& credential) {
    return std::dynamic_pointer_cast<const JWXPlatformPublicKeyAccountRegistration>(credential) != nullptr;
}

std::shared_ptr<HZAuthorizationProvider> HZAuthorization::authorizationProviderForAccountRegistration(
    const std::shared_ptr<const JWXCredentialProtocol>& credential) {
    auto account = std::dynamic_pointer_cast<const JWXPlatformPublicKeyAccountRegistration>(credential);
    // Falls back to an empty identifier when the cast fails or the passkey registration is absent,
    // so a direct caller still gets a provider. authorizationFromCredential does not reach that
    // case, as it converts the credential first.
    const std::string rp = account && account->credentialRegistration ? account->credentialRegistration->relyingPartyIdentifier : "";
    return std::make_shared<HZAuthorizationPlatformPublicKeyCredentialProvider>(rp);
}

// Passes on the cast result unchecked because fromCore accepts null and answers null, which covers
// credentials of another type as well as those without a passkey registration.
std::shared_ptr<HZAuthorizationCredential> HZAuthorization::authorizationCredentialForAccountRegistration(
    const std::shared_ptr<const JWXCredentialProtocol>& credential) {
    return HZAuthorizationAccountCreationPlatformPublicKeyCredential::fromCore(
        std::dynamic_pointer_cast<const JWXPlatformPublicKeyAccountRegistration>(credential));
}

// Prints the class name and address of the provider, or "(null)" without one. debugDescription
// depends on the exact three-character ending " }>", so change the two together.
std::string HZAuthorization::description() const {
    return "<HZAuthorization: " + address(this) + " { provider: " +
           (provider_ ? "<" + std::string(provider_->className()) + ": " + address(provider_.get()) + ">" : std::string("(null)")) + " }>";
}

std::string HZAuthorization::debugDescription() const {
    std::string text = description();
    // Cuts the ending so the credential can go inside the braces: "{ provider: (null) }>" becomes
    // "{ provider: (null)" and then "{ provider: (null), credential: (null) }>".
    text.resize(text.size() - 3);  // drop " }>"
    return text + ", credential: " + (credential_ ? credential_->description() : std::string("(null)")) + " }>";
}
