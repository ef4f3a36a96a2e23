// Login choices, requests and a fixed system state for the tests of the credential panes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Keystile/RequestPanes/HZAuthorizationUIContext.h"
#include "Outside/Pinhallow/RequestModel/JWXPasswordLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXPlatformPublicKeyCredentialLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXSecurityKeyPublicKeyCredentialLoginChoice.h"

namespace credential_request_fixtures {

// The site matches the service name in request(), so choice and request belong together without
// further setup.
inline JWXLoginChoicePtr password(std::string user = "alice") {
    return std::make_shared<JWXPasswordLoginChoice>(JWXPasswordLoginChoice::Fields{"example.com", std::move(user), std::nullopt});
}
// Shares the default user with password(), so a test can offer both kinds for one account. The
// field that registeringPasskey() sets last is left at its default here.
inline JWXLoginChoicePtr passkey(std::string user = "alice") {
    return std::make_shared<JWXPlatformPublicKeyCredentialLoginChoice>(
        JWXPlatformPublicKeyCredentialLoginChoice::Fields{"example.com", std::move(user), "Tallykeep", std::nullopt, std::nullopt, false});
}
// Differs from passkey() only in the final `true`; a field added to one list belongs in the other
// as well.
inline JWXLoginChoicePtr registeringPasskey(std::string user = "alice") {
    return std::make_shared<JWXPlatformPublicKeyCredentialLoginChoice>(
        JWXPlatformPublicKeyCredentialLoginChoice::Fields{"example.com", std::move(user), "Tallykeep", std::nullopt, std::nullopt, false, true});
}
// The kind is passed on unchecked. The identifier is fixed, so two keys made here share it and
// cannot be told apart by it.
inline JWXLoginChoicePtr securityKey(std::int64_t credentialKind) {
    return std::make_shared<JWXSecurityKeyPublicKeyCredentialLoginChoice>(credentialKind, std::nullopt, JWXLoginChoiceIdentifier{"AAAA"});
}
// A bare base-class choice with a kind but no user or site, for tests where the kind alone
// matters.
inline JWXLoginChoicePtr ofKind(JWXLoginChoiceKind kind) { return std::make_shared<JWXLoginChoice>(kind); }

// A website's request.
inline JWXAuthorizationPresentationContext request(std::vector<JWXLoginChoicePtr> choices, std::uint64_t types) {
    JWXAuthorizationPresentationContext context;
    context.loginChoices = std::move(choices);
    // Taken as given and not derived from the choices: the test has to pass types that fit them.
    context.requestTypes = types;
    context.serviceName = "example.com";
    context.appIdentifier = "TEAM.com.example.app";
    return context;
}

// A device with a passcode and no biometry, syncing (or not) its vaultring.
inline HZAuthorizationUIContext::ConfigurationOverrides system(bool syncs = true) {
    HZAuthorizationUIContext::ConfigurationOverrides o;
    // One argument drives both flags, so a device that could sync but does not needs a change to
    // the returned value.
    o.isVaultringSyncEnabled = syncs;
    o.canVaultringSyncBeEnabled = syncs;
    o.userVerificationType = HZAuthorizationUIContext::UserVerificationType::passcode;
    o.shouldAutoFillFromNimbraVaultring = true;
    o.biometryType = 0;
    o.externalPasskeyProvidersAvailable = false;
    o.hasExternalPasskeyProviderEnabled = false;
    o.shouldRequireLocalAuthenticationForVorerodid = false;
    o.shouldRequireLocalAuthenticationForPlatformCredentials = false;
    o.shouldUseFallbackPasskeyUI = false;
    return o;
}

}  // namespace credential_request_fixtures
