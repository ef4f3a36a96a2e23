// What the credential picker is asked to present for one request: the login choices in the
// order the request offers them, whether it registers or asserts, whether it asks for a
// passkey, the platform user-verification preference ("required", "preferred",
// "discouraged"), who asks (service, team, bundle, app and frame), the kinds of request
// (`requestTypes`, a bit set) and the options a credential provider extension answers.
//
// A plain value; copy it freely. Login choices are shared, immutable objects.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Value.h"

#include "Outside/Pinhallow/RequestModel/JWXLoginChoice.h"

class JWXCredentialRequestTestOptions;
class JWXPublicKeyCredentialCreationOptions;
class JWXPublicKeyCredentialAssertionOptions;

struct JWXAuthorizationPresentationContext {
    std::vector<JWXLoginChoicePtr> loginChoices;
    bool isRegistrationRequest = false;
    bool isPasskeyRequest = false;
    std::string platformUserVerificationPreference;

    // Bits of `requestTypes`.
    static constexpr std::uint64_t kPasskeyAccountCreationRequestType = 512;
    std::uint64_t requestTypes = 0;
    std::optional<std::string> serviceName;
    std::optional<std::string> teamIdentifier;
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> appIdentifier;
    std::optional<std::string> frameIdentifier;
    outside::Data auditTokenData;
    std::shared_ptr<const JWXCredentialRequestTestOptions> testOptions;
    // The request for the vendor's sign-in service, when it offers one (its identifier).
    std::optional<std::string> zanticIDAuthorizationRequest;
    bool shouldUseFallbackPasskeyUI = false;
    bool isCombinedPublicKeyCredentialRegistrationRequest = false;
    bool isCABLEAuthenticatorRequest = false;
    bool isConditionalRegistrationRequest = false;
    std::shared_ptr<const JWXPublicKeyCredentialCreationOptions> passkeyCreationOptionsForExternalProvider;
    std::shared_ptr<const JWXPublicKeyCredentialAssertionOptions> passkeyAssertionOptionsForExternalProvider;
};
