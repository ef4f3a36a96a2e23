#include "Keystile/Authorization/ProviderData/HZPasskeyCredentials.h"

#include "Keystile/Authorization/HZAuthorizationError.h"
#include "Outside/Crypto/Sha256.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialProtocol.h"
#include "Outside/Pinhallow/WebAuthn/JWXTAPAuthData.h"
#include "Outside/Pinhallow/WebAuthn/JWXTAPAuthenticatorMakeCredentialResponse.h"

using outside::Data;
using outside::Error;
using outside::Status;
using Flags = JWXTAPAuthData::Flags;

namespace {

Error invalid(std::string reason, const Error* underlying = nullptr) {
    Error e = HZMakeFailureReasonError(HZAuthorizationErrorCode::invalidResponse, std::move(reason));
    if (underlying != nullptr) e.setUnderlyingError(*underlying);
    return e;
}

std::optional<Error> checkHashLength(const Data& hash, const char* what) {
    constexpr std::size_t expected = outside::crypto::Sha256::kDigestSize;
    if (hash.size() == expected) return std::nullopt;
    return invalid(std::string("The provided ") + what + " has a clientDataHash with an unexpected length. Expected " +
                   std::to_string(expected) + ", found " + std::to_string(hash.size()) + ".");
}

outside::Result<JWXTAPAuthData> decodeAuthData(const Data& bytes) {
    auto authData = JWXTAPAuthData::decode(bytes);
    if (!authData) return invalid("Unable to decode authData.", &authData.error());
    return authData;
}

}  // namespace

Status HZPasskeyAssertionCredential::validate() const {
    if (auto e = checkHashLength(clientDataHash_, "passkey assertion")) return *e;
    auto authData = decodeAuthData(authenticatorData_);
    if (!authData) return authData.error();
    return authData->validate(relyingParty_, {Flags::userPresent, Flags::backupEligible, Flags::backupState},
                              {Flags::attestedCredentialDataPresent});
}

std::vector<std::string> HZPasskeyRegistrationCredential::defaultTransports() {
    return {std::string(JWXAuthenticatorTransportInternal), std::string(JWXAuthenticatorTransportHybrid)};
}

std::shared_ptr<JWXPlatformPublicKeyCredentialRegistration> HZPasskeyRegistrationCredential::externalRegistration(
    const HZPasskeyRegistrationCredential* credential) {
    auto registration = std::make_shared<JWXPlatformPublicKeyCredentialRegistration>();
    if (credential) {
        registration->relyingPartyIdentifier = credential->relyingParty();
        registration->attestationObject = credential->attestationObject();
        registration->credentialID = credential->credentialID();
    }
    registration->transports = defaultTransports();
    registration->attachment = std::string(HZFIDOAuthenticatorAttachmentPlatform);
    registration->isExternal = true;
    return registration;
}

Status HZPasskeyRegistrationCredential::validate() const {
    if (attestationObject_.empty()) return invalid("The provided passkey registration is missing an attestation object.");
    if (auto e = checkHashLength(clientDataHash_, "passkey registration")) return *e;
    auto response = JWXTAPAuthenticatorMakeCredentialResponse::decode(attestationObject_);
    if (!response) return invalid("Could not decode attestation object.", &response.error());
    if (response->format() != JWXTAPAuthenticatorMakeCredentialResponse::kFormatNone &&
        response->format() != JWXTAPAuthenticatorMakeCredentialResponse::kFormatEnterprise)
        return invalid("Found unsupported attestation type.");
    auto authData = decodeAuthData(response->authenticatorData());
    if (!authData) return authData.error();
    auto status = authData->validate(relyingParty_, {Flags::userPresent, Flags::backupEligible, Flags::backupState,
                                                     Flags::attestedCredentialDataPresent}, {});
    if (!status) return status;
    // The credential must be the one the attested data describes, and its key usable: a
    // passkey whose key cannot verify a signature would be saved and never work.
    const auto& attested = *authData->attestedCredentialData();
    if (attested.credentialID != credentialID_)
        return invalid("The provided passkey registration names another credential than its attestation object.");
    if (attested.publicKey.algorithm() == outside::crypto::CoseAlgorithm::ES256 && !attested.publicKey.p256PublicKey())
        return invalid("The provided passkey registration carries an unusable public key.");
    return {};
}

void HZPasskeyAssertionCredential::encodeWithCoder(outside::KeyedArchiver& coder) const {
    coder.encodeData("userHandle", userHandle_);
    coder.encodeString("relyingParty", relyingParty_);
    coder.encodeData("signature", signature_);
    coder.encodeData("clientDataHash", clientDataHash_);
    coder.encodeData("authenticatorData", authenticatorData_);
    coder.encodeData("credentialID", credentialID_);
    coder.encodeObject("extensionOutput", extensionOutput_);
}

void HZPasskeyRegistrationCredential::encodeWithCoder(outside::KeyedArchiver& coder) const {
    coder.encodeString("relyingParty", relyingParty_);
    coder.encodeData("clientDataHash", clientDataHash_);
    coder.encodeData("credentialID", credentialID_);
    coder.encodeData("attestationObject", attestationObject_);
    coder.encodeObject("extensionOutput", extensionOutput_);
}

namespace {

const bool passkeyCredentialsRegistered = [] {
    outside::KeyedArchive::registerClass(
        std::string(HZPasskeyAssertionCredential::kClassName),
        [](outside::KeyedUnarchiver& c) -> std::shared_ptr<outside::SecureCoding> {
            return std::make_shared<HZPasskeyAssertionCredential>(
                c.decodeData("userHandle").value_or(Data{}), c.decodeString("relyingParty").value_or(""),
                c.decodeData("signature").value_or(Data{}), c.decodeData("clientDataHash").value_or(Data{}),
                c.decodeData("authenticatorData").value_or(Data{}), c.decodeData("credentialID").value_or(Data{}),
                c.decodeObjectOfClass<HZPasskeyAssertionCredentialExtensionOutput>("extensionOutput",
                                                                                   {HZPasskeyAssertionCredentialExtensionOutput::kClassName}));
        });
    outside::KeyedArchive::registerClass(
        std::string(HZPasskeyRegistrationCredential::kClassName),
        [](outside::KeyedUnarchiver& c) -> std::shared_ptr<outside::SecureCoding> {
            return std::make_shared<HZPasskeyRegistrationCredential>(
                c.decodeString("relyingParty").value_or(""), c.decodeData("clientDataHash").value_or(Data{}),
                c.decodeData("credentialID").value_or(Data{}), c.decodeData("attestationObject").value_or(Data{}),
                c.decodeObjectOfClass<HZPasskeyRegistrationCredentialExtensionOutput>(
                    "extensionOutput", {HZPasskeyRegistrationCredentialExtensionOutput::kClassName}));
        });
    return true;
}();

}  // namespace
