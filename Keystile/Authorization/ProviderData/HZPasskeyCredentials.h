// What a credential provider extension answers a passkey request with: an assertion (the
// signature over the client data hash and the authenticator data) or a registration (the
// attestation object). Both are checked before the system passes them on: the client data
// hash must be a SHA-256 digest, the authenticator data must decode, fit the relying party
// and show a user-present, backup-eligible and backed-up credential; a registration must
// carry attested credential data with a usable public key and a "none" or "enterprise"
// attestation, an assertion must not carry attested data.
//
// Immutable apart from the extension output, whose setter is not synchronised.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Keystile/Authorization/HZAuthorizationProvider.h"
#include "Keystile/Authorization/ProviderData/HZPasskeyCredentialExtensions.h"
#include "Outside/Base/Result.h"

class JWXPlatformPublicKeyCredentialRegistration;

class HZPasskeyAssertionCredential : public HZAuthorizationCredential {
public:
    static constexpr std::string_view kClassName = "HZPasskeyAssertionCredential";
    HZPasskeyAssertionCredential(outside::Data userHandle, std::string relyingParty, outside::Data signature, outside::Data clientDataHash,
                                 outside::Data authenticatorData, outside::Data credentialID,
                                 std::shared_ptr<HZPasskeyAssertionCredentialExtensionOutput> extensionOutput = nullptr)
        : userHandle_(std::move(userHandle)), relyingParty_(std::move(relyingParty)), signature_(std::move(signature)),
          clientDataHash_(std::move(clientDataHash)), authenticatorData_(std::move(authenticatorData)),
          credentialID_(std::move(credentialID)), extensionOutput_(std::move(extensionOutput)) {}

    const outside::Data& userHandle() const { return userHandle_; }
    const std::string& relyingParty() const { return relyingParty_; }
    const outside::Data& signature() const { return signature_; }
    const outside::Data& clientDataHash() const { return clientDataHash_; }
    const outside::Data& authenticatorData() const { return authenticatorData_; }
    const outside::Data& credentialID() const { return credentialID_; }
    const std::shared_ptr<HZPasskeyAssertionCredentialExtensionOutput>& extensionOutput() const { return extensionOutput_; }
    void setExtensionOutput(std::shared_ptr<HZPasskeyAssertionCredentialExtensionOutput> v) { extensionOutput_ = std::move(v); }
    std::shared_ptr<JWXPublicKeyCredentialAssertionExtensionOutputs> coreExtensions() const {
        return extensionOutput_ ? extensionOutput_->coreExtensions() : nullptr;
    }

    // Passes, or an error of HZAuthorizationErrorDomain code 1002 (or the core's own error for
    // a relying party or flag mismatch).
    outside::Status validate() const;

    std::shared_ptr<HZAuthorizationCredential> copy() const override { return std::make_shared<HZPasskeyAssertionCredential>(*this); }
    std::string_view archiveClassName() const override { return kClassName; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override;

private:
    outside::Data userHandle_;
    std::string relyingParty_;
    outside::Data signature_;
    outside::Data clientDataHash_;
    outside::Data authenticatorData_;
    outside::Data credentialID_;
    std::shared_ptr<HZPasskeyAssertionCredentialExtensionOutput> extensionOutput_;
};

class HZPasskeyRegistrationCredential : public HZAuthorizationCredential {
public:
    static constexpr std::string_view kClassName = "HZPasskeyRegistrationCredential";
    HZPasskeyRegistrationCredential(std::string relyingParty, outside::Data clientDataHash, outside::Data credentialID,
                                    outside::Data attestationObject,
                                    std::shared_ptr<HZPasskeyRegistrationCredentialExtensionOutput> extensionOutput = nullptr)
        : relyingParty_(std::move(relyingParty)), clientDataHash_(std::move(clientDataHash)), credentialID_(std::move(credentialID)),
          attestationObject_(std::move(attestationObject)), extensionOutput_(std::move(extensionOutput)) {}

    const std::string& relyingParty() const { return relyingParty_; }
    const outside::Data& clientDataHash() const { return clientDataHash_; }
    const outside::Data& credentialID() const { return credentialID_; }
    const outside::Data& attestationObject() const { return attestationObject_; }
    const std::shared_ptr<HZPasskeyRegistrationCredentialExtensionOutput>& extensionOutput() const { return extensionOutput_; }
    void setExtensionOutput(std::shared_ptr<HZPasskeyRegistrationCredentialExtensionOutput> v) { extensionOutput_ = std::move(v); }
    std::shared_ptr<JWXPublicKeyCredentialRegistrationExtensionOutputs> coreExtensions() const {
        return extensionOutput_ ? extensionOutput_->coreExtensions() : nullptr;
    }

    // The transports a passkey made by a provider extension is reachable over: the built-in
    // authenticator, then hybrid. A new list on every call.
    static std::vector<std::string> defaultTransports();
    // The core library's registration of a provider's passkey: its relying party, attestation
    // object and credential identifier (none without a credential), no client data JSON, the
    // default transports, platform attachment, external.
    static std::shared_ptr<JWXPlatformPublicKeyCredentialRegistration> externalRegistration(const HZPasskeyRegistrationCredential* credential);

    outside::Status validate() const;

    std::shared_ptr<HZAuthorizationCredential> copy() const override { return std::make_shared<HZPasskeyRegistrationCredential>(*this); }
    std::string_view archiveClassName() const override { return kClassName; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override;

private:
    std::string relyingParty_;
    outside::Data clientDataHash_;
    outside::Data credentialID_;
    outside::Data attestationObject_;
    std::shared_ptr<HZPasskeyRegistrationCredentialExtensionOutput> extensionOutput_;
};
