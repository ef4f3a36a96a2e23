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
#include <utility>
#include <vector>

#include "Outside/Base/Value.h"
#include "Outside/Pinhallow/RequestModel/JWXLoginChoice.h"

class JWXCredentialRequestTestOptions;
class JWXPublicKeyCredentialCreationOptions;
class JWXPublicKeyCredentialAssertionOptions;

// Bits of `requestTypes`.
enum JWXAuthorizationRequestType : std::uint64_t {
    JWXAuthorizationRequestTypePassword = 1,
    JWXAuthorizationRequestTypeZanticID = 2,
    JWXAuthorizationRequestTypePasskeyRegistration = 4,
    JWXAuthorizationRequestTypePasskeyAssertion = 8,
    JWXAuthorizationRequestTypeSecurityKeyRegistration = 16,
    JWXAuthorizationRequestTypeSecurityKeyAssertion = 32,
    JWXAuthorizationRequestTypeCABLE = 64,
    JWXAuthorizationRequestTypePasskeyAccountRegistration = 512,
};

// What `serviceType` names: the requesting app, or a website.
enum JWXAuthorizationServiceType : std::int64_t { JWXAuthorizationServiceTypeApp = 0, JWXAuthorizationServiceTypeWebsite = 1 };

struct JWXAuthorizationPresentationContext {
    std::vector<JWXLoginChoicePtr> loginChoices;
    // Replaces the login choices, as a request's new choices arrive.
    void updateLoginChoices(std::vector<JWXLoginChoicePtr> choices) { loginChoices = std::move(choices); }
    bool isRegistrationRequest = false;
    bool isPasskeyRequest = false;
    std::string platformUserVerificationPreference;

    // The requesting app ("<team>.<bundle id>").
    std::string appIdentifier{};
    // The login choices of accounts saved on this device (not shared or from other devices).
    std::vector<JWXLoginChoicePtr> localAccountLoginChoices{};
    std::uint64_t requestTypes = 0;  // bits of JWXAuthorizationRequestType
    std::int64_t serviceType = JWXAuthorizationServiceTypeWebsite;
    std::optional<std::string> serviceName{};
    std::shared_ptr<const JWXCredentialRequestTestOptions> testOptions{};
    bool shouldUseFallbackPasskeyUI = false;
    bool isProxiedRequest = false;
    bool isCABLEAuthenticatorRequest = false;
    std::optional<std::string> destinationSiteForCrossSiteAssertion{};
    // Hybrid transport: whether the QR code's pane offers a security key instead, what the
    // authenticator must be (the core library's meaning), and the link this device scanned
    // when it signs another device in.
    bool shouldAllowSecurityKeysFromCABLEView = false;
    std::int64_t cableAuthenticatorRequirement = 0;
    std::optional<std::string> cableAuthenticatorURL{};
    std::optional<std::string> proxiedOriginDeviceName{};
    std::optional<outside::Data> proxiedIconData{};
    std::optional<double> proxiedIconScale{};

    // Security keys: the credentials an assertion allows, the icon with several keys, and
    // texts the caller puts in place of the panes' own (an empty text counts as none).
    std::vector<outside::Data> allowedCredentialsForSecurityKeyAssertion{};
    bool useAlternativeSecurityKeysIcon = false;
    std::optional<std::string> overrideTitle{};
    std::optional<std::string> overrideSubtitle{};
    std::optional<std::string> overrideNoCredentialsErrorTitle{};
    std::optional<std::string> overrideNoCredentialsErrorMessage{};
    // The domains another device's request is for (manual password entry).
    std::vector<std::string> proxiedAssociatedDomains{};

    // Who asks, beyond the app: its team and bundle, the frame of a page's request and the
    // requesting process's audit token.
    std::optional<std::string> teamIdentifier{};
    std::optional<std::string> bundleIdentifier{};
    std::optional<std::string> frameIdentifier{};
    outside::Data auditTokenData{};
    // The request for the vendor's sign-in service, when it offers one (its identifier).
    std::optional<std::string> zanticIDAuthorizationRequest{};
    bool isCombinedPublicKeyCredentialRegistrationRequest = false;
    // The authorization panel: a title in place of its own.
    std::optional<std::string> overrideHeader{};
    bool isConditionalRegistrationRequest = false;
    // The options a credential provider extension answers a passkey request with.
    std::shared_ptr<const JWXPublicKeyCredentialCreationOptions> passkeyCreationOptionsForExternalProvider{};
    std::shared_ptr<const JWXPublicKeyCredentialAssertionOptions> passkeyAssertionOptionsForExternalProvider{};
};
