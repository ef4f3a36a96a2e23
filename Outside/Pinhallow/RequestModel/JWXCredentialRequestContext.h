// The one request the authorization interface sends to the authentication agent: which kinds
// of credential the app asked for (a bit set), the relying party, the option objects of each
// public key request, the vendor-account request, the presentation style and options, and
// texts that override the agent's sheet.
//
// The "proxied" fields name an app or device on whose behalf the caller asks. They are
// claims made by the caller, not facts: they travel in their own group (`proxiedClaims`), and
// the agent must honour them only for a caller that holds the entitlement
// kProxiedRequestsEntitlement; for any other caller it must ignore them and use the
// caller's own identity from the connection.
//
// Built on one thread (the main queue), then only read and archived.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/KeyedArchive.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialRequestTestOptions.h"
#include "Outside/Pinhallow/RequestModel/JWXLocalAuthenticationContext.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyAccountRegistrationOptions.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialAssertionOptions.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialCreationOptions.h"

class JWXCredentialRequestContext final : public outside::SecureCoding {
public:
    static constexpr std::string_view kClassName = "JWXCredentialRequestContext";
    static constexpr std::string_view kProxiedRequestsEntitlement =
        "com.zantic.private.authentication-services.internal-authorization-requests";

    // Bits of requestTypes.
    static constexpr std::uint64_t kPassword = 1;
    static constexpr std::uint64_t kZanticID = 2;
    static constexpr std::uint64_t kPlatformRegistration = 4;
    static constexpr std::uint64_t kPlatformAssertion = 8;
    static constexpr std::uint64_t kSecurityKeyRegistration = 16;
    static constexpr std::uint64_t kSecurityKeyAssertion = 32;
    static constexpr std::uint64_t kAccountRegistration = 512;

    // Identity fields claimed by the caller for an app or device it acts for.
    struct ProxiedClaims {
        std::optional<std::string> appName;
        std::optional<std::string> appIdentifier;
        std::optional<std::string> bundleIdentifier;
        std::optional<std::string> teamIdentifier;
        std::optional<std::vector<std::string>> associatedDomains;
        std::optional<outside::Data> iconData;
        std::optional<double> iconScale;
        std::optional<std::string> originDeviceName;
        bool empty() const;
        friend bool operator==(const ProxiedClaims&, const ProxiedClaims&) = default;
    };
    // The vendor-account sign-in request carried to the agent.
    struct ZanticIDAuthorizationRequest {
        std::optional<std::string> userIdentifier;
        std::optional<std::string> state;
        std::optional<std::string> nonce;
        friend bool operator==(const ZanticIDAuthorizationRequest&, const ZanticIDAuthorizationRequest&) = default;
    };

    explicit JWXCredentialRequestContext(std::uint64_t requestTypes) : requestTypes(requestTypes) {}

    std::uint64_t requestTypes = 0;
    std::optional<ZanticIDAuthorizationRequest> zanticIDAuthorizationRequest;
    std::optional<std::string> relyingPartyIdentifier;
    std::shared_ptr<JWXPublicKeyCredentialCreationOptions> platformKeyCredentialCreationOptions;
    std::shared_ptr<JWXPublicKeyCredentialAssertionOptions> platformKeyCredentialAssertionOptions;
    std::shared_ptr<JWXPublicKeyCredentialCreationOptions> securityKeyCredentialCreationOptions;
    std::shared_ptr<JWXPublicKeyCredentialAssertionOptions> securityKeyCredentialAssertionOptions;
    std::shared_ptr<JWXPublicKeyAccountRegistrationOptions> platformAccountRegistrationOptions;
    std::shared_ptr<JWXCredentialRequestTestOptions> testOptions;
    std::shared_ptr<JWXLocalAuthenticationContext> authenticatedContext;
    ProxiedClaims proxiedClaims;
    std::optional<std::string> proxySheetHeaderOverride;
    std::optional<std::string> proxySheetTitleOverride;
    std::optional<std::string> proxySheetSubtitleOverride;
    std::optional<std::string> proxySheetNoCredentialsErrorTitleOverride;
    std::optional<std::string> proxySheetNoCredentialsErrorMessageOverride;
    bool useAlternativeSecurityKeysIcon = false;
    bool proxyShouldIgnoreSilentRequestRequirements = false;
    std::int64_t requestStyle = 0;
    std::uint64_t requestOptions = 0;

    std::string_view archiveClassName() const override { return kClassName; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override;
    // The classes a decoder of a context must allow (the context and everything it holds).
    static const outside::AllowedClasses& allowedClasses();
};
