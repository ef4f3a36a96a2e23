// The result an app's delegate receives: the provider and the credential. Made from the
// core credential the agent returned by authorizationFromCredential(), which knows every
// credential kind the agent can answer with.
//
// Immutable; any thread.
#pragma once

#include <memory>
#include <string>

#include "Keystile/Authorization/HZAuthorizationProvider.h"

class JWXCredentialProtocol;
class JWXPlatformPublicKeyCredentialAssertion;
class JWXPlatformPublicKeyCredentialRegistration;

class HZAuthorization {
public:
    HZAuthorization(std::shared_ptr<HZAuthorizationProvider> provider, std::shared_ptr<HZAuthorizationCredential> credential)
        : provider_(std::move(provider)), credential_(std::move(credential)) {}

    static std::shared_ptr<HZAuthorization> fromCorePlatformKeyCredentialAssertion(
        const std::shared_ptr<const JWXPlatformPublicKeyCredentialAssertion>& core);
    static std::shared_ptr<HZAuthorization> fromCorePlatformKeyCredentialRegistration(
        const std::shared_ptr<const JWXPlatformPublicKeyCredentialRegistration>& core);

    // The authorization for a credential from the agent, or null (logged) for a kind it
    // cannot wrap.
    static std::shared_ptr<HZAuthorization> authorizationFromCredential(const std::shared_ptr<const JWXCredentialProtocol>& credential);
    static bool authorizationCredentialIsAccountRegistration(const std::shared_ptr<const JWXCredentialProtocol>& credential);
    static std::shared_ptr<HZAuthorizationProvider> authorizationProviderForAccountRegistration(
        const std::shared_ptr<const JWXCredentialProtocol>& credential);
    static std::shared_ptr<HZAuthorizationCredential> authorizationCredentialForAccountRegistration(
        const std::shared_ptr<const JWXCredentialProtocol>& credential);

    const std::shared_ptr<HZAuthorizationProvider>& provider() const { return provider_; }
    const std::shared_ptr<HZAuthorizationCredential>& credential() const { return credential_; }

    // "<HZAuthorization: 0x... { provider: ... }>"; never shows the credential.
    std::string description() const;
    // Adds the credential's own (secret-free) description.
    std::string debugDescription() const;

private:
    std::shared_ptr<HZAuthorizationProvider> provider_;
    std::shared_ptr<HZAuthorizationCredential> credential_;
};
