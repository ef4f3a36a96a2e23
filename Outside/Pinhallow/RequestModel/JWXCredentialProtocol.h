// The credentials the agent answers with, as they cross back to the app: a password, a
// vendor-account sign-in (JWXZanticIDCredential.h), a public key assertion or registration
// (platform passkey or security key), or an account registration. Every class is securely coded; a description never shows a secret (password,
// signature, private bytes), only what identifies the credential.
//
// Immutable once made; any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/KeyedArchive.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialAssertionExtensionOutputs.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialRegistrationExtensionOutputs.h"

// The core's attachment strings and the transport names of built-in and cross-device passkeys.
inline constexpr std::string_view HZFIDOAuthenticatorAttachmentPlatform = "platform";
inline constexpr std::string_view HZFIDOAuthenticatorAttachmentCrossPlatform = "cross-platform";
inline constexpr std::string_view JWXAuthenticatorTransportInternal = "internal";
inline constexpr std::string_view JWXAuthenticatorTransportHybrid = "hybrid";

class JWXCredentialProtocol : public outside::SecureCoding {
public:
    // A one-line description that is safe to log publicly.
    virtual std::string description() const = 0;
    // Every credential class a decoder of an agent answer allows.
    static const outside::AllowedClasses& allowedClasses();
};

// A password. One a credential provider extension handed over also says which service record
// of the extension it answers (its type: 0 a domain, 1 a URL, 2 an app), the site it is for,
// when it was made and the provider app and extension that hold it.
class JWXPasswordCredential final : public JWXCredentialProtocol {
public:
    static constexpr std::string_view kClassName = "JWXPasswordCredential";
    struct ExternalProvider {
        std::int64_t serviceIdentifierType = 0;
        std::string serviceIdentifier;
        std::string site;
        double creationDate = 0;  // seconds since the reference date
        std::optional<std::string> externalProviderBundleIdentifier;
        std::optional<std::string> externalProviderExtensionBundleIdentifier;
        bool operator==(const ExternalProvider&) const = default;
    };
    JWXPasswordCredential(std::string user, std::string password) : user_(std::move(user)), password_(std::move(password)) {}
    JWXPasswordCredential(std::string user, std::string password, ExternalProvider external)
        : user_(std::move(user)), password_(std::move(password)), external_(std::move(external)) {}
    const std::string& user() const { return user_; }
    const std::string& password() const { return password_; }
    // None for a password the agent found in the password manager itself.
    const std::optional<ExternalProvider>& externalProvider() const { return external_; }
    std::string description() const override;
    std::string_view archiveClassName() const override { return kClassName; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override;

private:
    std::string user_;
    std::string password_;
    std::optional<ExternalProvider> external_;
};

// Fields shared by the two assertion classes.
class JWXPublicKeyCredentialAssertion : public JWXCredentialProtocol {
public:
    std::string relyingPartyIdentifier;
    outside::Data credentialID;
    outside::Data rawClientDataJSON;
    outside::Data authenticatorData;
    outside::Data userHandle;
    outside::Data signature;
    std::optional<std::string> attachment;
    std::shared_ptr<JWXPublicKeyCredentialAssertionExtensionOutputs> extensions;
    // Made by another app's credential provider rather than by the platform's own store.
    bool isExternal = false;

    std::string description() const override;
    void encodeWithCoder(outside::KeyedArchiver& coder) const override;
    void decodeFields(outside::KeyedUnarchiver& coder);
};

class JWXPlatformPublicKeyCredentialAssertion final : public JWXPublicKeyCredentialAssertion {
public:
    static constexpr std::string_view kClassName = "JWXPlatformPublicKeyCredentialAssertion";
    std::string_view archiveClassName() const override { return kClassName; }
};

class JWXSecurityKeyPublicKeyCredentialAssertion final : public JWXPublicKeyCredentialAssertion {
public:
    static constexpr std::string_view kClassName = "JWXSecurityKeyPublicKeyCredentialAssertion";
    // The key signed for the legacy application identifier the request named (the appid
    // extension), not for the relying party identifier.
    bool appID = false;
    // The key's own extension outputs (a CBOR map) as the panel reported them, if any.
    std::optional<outside::Data> extensionOutputsCBOR;

    std::string_view archiveClassName() const override { return kClassName; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override;
    void decodeFields(outside::KeyedUnarchiver& coder);
};

// Fields shared by the two registration classes.
class JWXPublicKeyCredentialRegistration : public JWXCredentialProtocol {
public:
    std::string relyingPartyIdentifier;
    outside::Data credentialID;
    // Absent when the request gave only a client data hash (or the passkey came from a
    // credential provider extension): there is no JSON to hand back then.
    std::optional<outside::Data> rawClientDataJSON;
    outside::Data attestationObject;
    std::optional<std::vector<std::string>> transports;
    std::optional<std::string> attachment;
    std::shared_ptr<JWXPublicKeyCredentialRegistrationExtensionOutputs> extensions;
    // Made by another app's credential provider rather than by the platform's own store.
    bool isExternal = false;

    std::string description() const override;
    void encodeWithCoder(outside::KeyedArchiver& coder) const override;
    void decodeFields(outside::KeyedUnarchiver& coder);
};

class JWXPlatformPublicKeyCredentialRegistration final : public JWXPublicKeyCredentialRegistration {
public:
    static constexpr std::string_view kClassName = "JWXPlatformPublicKeyCredentialRegistration";
    std::string_view archiveClassName() const override { return kClassName; }
};

class JWXSecurityKeyPublicKeyCredentialRegistration final : public JWXPublicKeyCredentialRegistration {
public:
    static constexpr std::string_view kClassName = "JWXSecurityKeyPublicKeyCredentialRegistration";
    // The key's own extension outputs (a CBOR map) as the panel reported them, if any.
    std::optional<outside::Data> extensionOutputsCBOR;

    std::string_view archiveClassName() const override { return kClassName; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override;
    void decodeFields(outside::KeyedUnarchiver& coder);
};

// A new account with its passkey: the contact identifier and name the user gave.
class JWXPlatformPublicKeyAccountRegistration final : public JWXCredentialProtocol {
public:
    static constexpr std::string_view kClassName = "JWXPlatformPublicKeyAccountRegistration";
    std::shared_ptr<JWXPlatformPublicKeyCredentialRegistration> credentialRegistration;
    std::optional<std::string> emailIdentifier;
    std::optional<std::string> phoneIdentifier;
    // Person-name components ("givenName", "familyName", ...) as a dictionary of strings.
    std::optional<outside::Value> name;

    std::string description() const override;
    std::string_view archiveClassName() const override { return kClassName; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override;
};
