// What the agent needs to sign in with a passkey or a security key: the kind of
// authenticator, the relying party, either a challenge or the client data JSON a browser
// built (with its origin) or only the hash of client data built elsewhere, the
// user-verification preference and the allowed credentials.
// The extension inputs are shared with the request that built the options.
//
// Built on one thread, then only read (and archived to the agent).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Outside/Base/KeyedArchive.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialAssertionExtensionInputs.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialDescriptor.h"

class JWXPublicKeyCredentialAssertionOptions final : public outside::SecureCoding {
public:
    static constexpr std::string_view kClassName = "JWXPublicKeyCredentialAssertionOptions";
    // Authenticator kinds.
    static constexpr std::int64_t kKindPlatform = 1;
    static constexpr std::int64_t kKindSecurityKey = 2;

    static std::shared_ptr<JWXPublicKeyCredentialAssertionOptions> withChallenge(
        std::int64_t kind, std::string relyingPartyIdentifier, std::optional<outside::Data> challenge,
        std::optional<std::string> userVerificationPreference,
        std::optional<JWXPublicKeyCredentialDescriptorList> allowedCredentials);
    static std::shared_ptr<JWXPublicKeyCredentialAssertionOptions> withClientDataJSON(
        std::int64_t kind, std::string relyingPartyIdentifier, std::optional<outside::Data> clientDataJSON,
        std::optional<std::string> userVerificationPreference,
        std::optional<JWXPublicKeyCredentialDescriptorList> allowedCredentials, std::optional<std::string> origin);

    std::int64_t kind = kKindPlatform;
    std::string relyingPartyIdentifier;
    std::optional<outside::Data> challenge;
    std::optional<outside::Data> clientDataJSON;
    // The hash to sign, from a caller that built the client data itself; it wins over the JSON.
    std::optional<outside::Data> clientDataHash;
    std::optional<std::string> userVerificationPreference;
    std::optional<JWXPublicKeyCredentialDescriptorList> allowedCredentials;
    std::optional<std::string> origin;
    bool shouldHideHybrid = false;
    std::optional<std::string> appIDForSecurityKeys;
    std::shared_ptr<JWXPublicKeyCredentialAssertionExtensionInputs> extensions;
    // The relying party's timeout for the ceremony, in seconds, when it gave one.
    std::optional<double> timeout;

    void setShouldHideHybrid(bool hide) { shouldHideHybrid = hide; }
    void setAppIDForSecurityKeys(std::optional<std::string> appID) { appIDForSecurityKeys = std::move(appID); }
    void setExtensions(std::shared_ptr<JWXPublicKeyCredentialAssertionExtensionInputs> e) { extensions = std::move(e); }

    std::string_view archiveClassName() const override { return kClassName; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override;
};
