// The checks a provider extension's passkey credentials pass before the system uses them,
// on independently built vectors and tampered copies; and the extension holders.
#include <gtest/gtest.h>

#include <functional>

#include "Keystile/Authorization/HZAuthorizationError.h"
#include "Keystile/Authorization/ProviderData/HZPasskeyCredentialIdentity.h"
#include "Keystile/Authorization/ProviderData/HZPasskeyCredentials.h"
#include "Outside/Base/DataEncoding.h"
#include "Outside/Pinhallow/Tests/WebAuthnTestVectors.h"
#include "Outside/Pinhallow/WebAuthn/JWXTAPAuthData.h"
#include "Outside/Pinhallow/WebAuthn/JWXTAPAuthenticatorMakeCredentialResponse.h"

using outside::Data;

namespace {

Data hex(const char* text) { return *outside::hexDecode(text); }
const Data kHash(32, 0x5A);

enum class Expect { pass, invalidResponse, coreError };

void expectOutcome(const outside::Status& status, Expect expect, const std::string& reason, const char* name) {
    switch (expect) {
    case Expect::pass: EXPECT_TRUE(status.ok()) << name << ": " << (status ? "" : status.error().debugDescription()); return;
    case Expect::invalidResponse:
        ASSERT_FALSE(status.ok()) << name;
        EXPECT_TRUE(status.error().is(HZAuthorizationErrorDomain, 1002)) << name << ": " << status.error().debugDescription();
        if (!reason.empty()) {
            EXPECT_EQ(status.error().failureReason(), reason) << name;
        }
        return;
    case Expect::coreError:
        ASSERT_FALSE(status.ok()) << name;
        EXPECT_EQ(status.error().domain, JWXAuthenticatorDataErrorDomain) << name << ": " << status.error().debugDescription();
        return;
    }
}

}  // namespace

TEST(PasskeyRegistrationCheck, Table) {
    struct Case {
        const char* name;
        std::string relyingParty = "example.com";
        Data clientDataHash = kHash;
        Data credentialID = hex(vectors::kCredentialID);
        Data attestationObject = hex(vectors::kAttestationNone);
        Expect expect = Expect::pass;
        std::string reason = {};
    };
    auto withFlags = [](std::uint8_t flags) {
        Data authData = hex(vectors::kRegistrationAuthData);
        authData[32] = flags;
        return JWXTAPAuthenticatorMakeCredentialResponse::encodeNoneAttestation(authData);
    };
    const Case cases[] = {
        {.name = "the vector passes"},
        {.name = "empty attestation object and a bad hash", .clientDataHash = Data(20), .attestationObject = {},
         .expect = Expect::invalidResponse, .reason = "The provided passkey registration is missing an attestation object."},
        {.name = "20-byte client data hash", .clientDataHash = Data(20), .expect = Expect::invalidResponse,
         .reason = "The provided passkey registration has a clientDataHash with an unexpected length. Expected 32, found 20."},
        {.name = "truncated attestation object", .attestationObject = [] { Data d = hex(vectors::kAttestationNone); d.resize(d.size() - 5); return d; }(), .expect = Expect::invalidResponse,
         .reason = "Could not decode attestation object."},
        {.name = "packed attestation", .attestationObject = hex(vectors::kAttestationPacked), .expect = Expect::invalidResponse,
         .reason = "Found unsupported attestation type."},
        {.name = "authData that does not decode", .attestationObject = JWXTAPAuthenticatorMakeCredentialResponse::encodeNoneAttestation(Data(10)),
         .expect = Expect::invalidResponse, .reason = "Unable to decode authData."},
        {.name = "another relying party", .relyingParty = "example.org", .expect = Expect::coreError},
        {.name = "no attested credential data", .attestationObject = JWXTAPAuthenticatorMakeCredentialResponse::encodeNoneAttestation(
             hex(vectors::kAssertionAuthData)), .expect = Expect::coreError},
        {.name = "not backup eligible", .attestationObject = withFlags(0x45), .expect = Expect::coreError},
        {.name = "another credential identifier", .credentialID = Data{1}, .expect = Expect::invalidResponse,
         .reason = "The provided passkey registration names another credential than its attestation object."},
    };
    for (const auto& c : cases) {
        const HZPasskeyRegistrationCredential credential(c.relyingParty, c.clientDataHash, c.credentialID, c.attestationObject);
        expectOutcome(credential.validate(), c.expect, c.reason, c.name);
    }
}

TEST(PasskeyRegistrationCheck, RefusesAKeyOffTheCurve) {
    Data authData = hex(vectors::kRegistrationAuthData);
    authData.back() ^= 0x01;  // last byte of y
    const HZPasskeyRegistrationCredential credential("example.com", kHash, hex(vectors::kCredentialID),
                                                     JWXTAPAuthenticatorMakeCredentialResponse::encodeNoneAttestation(authData));
    expectOutcome(credential.validate(), Expect::invalidResponse, "The provided passkey registration carries an unusable public key.", "off curve");
}

TEST(PasskeyAssertionCheck, Table) {
    struct Case {
        const char* name;
        Data clientDataHash;
        Data authenticatorData;
        Expect expect;
        std::string reason;
    };
    Data noBackup = hex(vectors::kAssertionAuthData);
    noBackup[32] = 0x05;
    const Case cases[] = {
        {"the vector passes", kHash, hex(vectors::kAssertionAuthData), Expect::pass, ""},
        {"31-byte hash", Data(31), hex(vectors::kAssertionAuthData), Expect::invalidResponse,
         "The provided passkey assertion has a clientDataHash with an unexpected length. Expected 32, found 31."},
        {"33-byte hash with garbage data", Data(33), Data{1}, Expect::invalidResponse, ""},
        {"authenticator data too short", kHash, Data(36), Expect::invalidResponse, "Unable to decode authData."},
        {"not backed up", kHash, noBackup, Expect::coreError, ""},
        {"attested data in an assertion", kHash, hex(vectors::kRegistrationAuthData), Expect::coreError, ""},
    };
    for (const auto& c : cases) {
        const HZPasskeyAssertionCredential credential(Data{1}, "example.com", Data{2}, c.clientDataHash, c.authenticatorData, Data{3});
        const auto status = credential.validate();
        expectOutcome(status, c.expect, c.reason, c.name);
        if (c.reason == "Unable to decode authData.") {
            ASSERT_TRUE(status.error().underlyingError());
            EXPECT_EQ(status.error().underlyingError()->domain, JWXAuthenticatorDataErrorDomain);
        }
    }
}

TEST(PasskeyCredentials, ExtensionOutputsArchiveAndShareTheirContainer) {
    auto output = std::make_shared<HZPasskeyRegistrationCredentialExtensionOutput>(
        HZAuthorizationPublicKeyCredentialLargeBlobRegistrationOutput::supported(), std::nullopt);
    HZPasskeyRegistrationCredential credential("example.com", kHash, Data{1}, Data{2}, output);
    auto copy = std::dynamic_pointer_cast<HZPasskeyRegistrationCredential>(credential.copy());
    EXPECT_EQ(copy->coreExtensions(), credential.coreExtensions());
    EXPECT_EQ(HZPasskeyRegistrationCredential::defaultTransports(), (std::vector<std::string>{"internal", "hybrid"}));

    auto bytes = outside::KeyedArchiver::archivedData(credential);
    ASSERT_TRUE(bytes.ok());
    auto back = outside::KeyedUnarchiver::unarchivedObjectOfClasses<HZPasskeyRegistrationCredential>(
        *bytes, {HZPasskeyRegistrationCredential::kClassName});
    ASSERT_TRUE(back.ok()) << back.error().debugDescription();
    ASSERT_TRUE((*back)->extensionOutput());
    EXPECT_TRUE((*back)->extensionOutput()->largeBlob()->isSupported);
    EXPECT_FALSE((*back)->extensionOutput()->prf());

    HZPasskeyAssertionCredential withoutOutput(Data{1}, "example.com", Data{2}, kHash, Data{}, Data{3});
    EXPECT_FALSE(withoutOutput.coreExtensions());
    const HZPasskeyAssertionCredentialExtensionOutput empty(std::nullopt, std::nullopt);
    EXPECT_FALSE(empty.largeBlob());
    EXPECT_FALSE(empty.prf());
}

TEST(PasskeyCredentials, AnAssertionInputMadeFromItsValuesGivesThemBack) {
    using LargeBlob = HZAuthorizationPublicKeyCredentialLargeBlobAssertionInput;
    struct Case {
        const char* name;
        std::optional<LargeBlob> largeBlob;
        bool withPRF;
    };
    const Case cases[] = {
        {"nothing", std::nullopt, false},
        {"read", LargeBlob::read(), false},
        {"write and prf", LargeBlob::write(Data{7, 8}), true},
    };
    for (const auto& c : cases) {
        std::optional<HZAuthorizationPublicKeyCredentialPRFAssertionInput> prf;
        if (c.withPRF) prf = HZAuthorizationPublicKeyCredentialPRFAssertionInput::inputValuesWith({Data(32, 1), std::nullopt});
        const HZPasskeyAssertionCredentialExtensionInput input(c.largeBlob, prf);
        EXPECT_EQ(input.largeBlob(), c.largeBlob) << c.name;
        EXPECT_EQ(input.prf().has_value(), c.withPRF) << c.name;
        if (c.withPRF) EXPECT_EQ(input.prf()->inputValues->saltInput1, Data(32, 1)) << c.name;
        auto copy = input.copy();
        EXPECT_EQ(copy->coreExtensions(), input.coreExtensions()) << c.name;
    }
}

TEST(PasskeyCredentials, ExtensionHoldersGiveTheLargeBlobObjectForms) {
    using Input = HZAuthorizationPublicKeyCredentialLargeBlobAssertionInput;
    const HZPasskeyAssertionCredentialExtensionInput none(std::nullopt, std::nullopt);
    EXPECT_FALSE(none.largeBlobObject());
    const HZPasskeyAssertionCredentialExtensionInput read(Input::read(), std::nullopt);
    ASSERT_TRUE(read.largeBlobObject());
    EXPECT_EQ(read.largeBlobObject()->operation(), 0);
    EXPECT_FALSE(read.largeBlobObject()->dataToWrite());
    const HZPasskeyAssertionCredentialExtensionInput write(Input::write(Data{7, 8}), std::nullopt);
    ASSERT_TRUE(write.largeBlobObject());
    EXPECT_EQ(write.largeBlobObject()->operation(), 1);
    EXPECT_EQ(write.largeBlobObject()->dataToWrite(), (Data{7, 8}));
    EXPECT_EQ(write.toObjectForm()->coreExtensions(), write.coreExtensions());

    HZPasskeyRegistrationCredentialExtensionInput registration;
    EXPECT_FALSE(registration.largeBlobObject());
    using Requirement = JWXPublicKeyCredentialRegistrationExtensionInputs::LargeBlob::SupportRequirement;
    for (const auto& [core, object] : {std::pair{Requirement::required, 0}, std::pair{Requirement::preferred, 1}}) {
        registration.coreExtensions()->largeBlob = JWXPublicKeyCredentialRegistrationExtensionInputs::LargeBlob{core};
        ASSERT_TRUE(registration.largeBlobObject());
        EXPECT_EQ(registration.largeBlobObject()->supportRequirement(), object);
    }

    // Assertion outputs from large blob output objects: a write counts first, then read data;
    // an output with neither gives none.
    using OutputObject = HZAuthorizationPublicKeyCredentialLargeBlobAssertionOutputObject;
    struct Case {
        const char* name;
        std::shared_ptr<const OutputObject> given;
        std::optional<Data> readData;
        bool didWrite, hasOutput;
    };
    const Case cases[] = {
        {"null", nullptr, std::nullopt, false, false},
        {"neither", OutputObject::_outputWithData(std::nullopt, false), std::nullopt, false, false},
        {"read", OutputObject::_outputWithData(Data{5}, false), Data{5}, false, true},
        {"written", OutputObject::_outputWithData(Data{5}, true), std::nullopt, true, true},
    };
    for (const auto& c : cases) {
        auto output = HZPasskeyAssertionCredentialExtensionOutput::initWithLargeBlobOutput(c.given);
        EXPECT_FALSE(output->prf()) << c.name;
        auto back = output->largeBlobAssertionOutput();
        ASSERT_EQ(back != nullptr, c.hasOutput) << c.name;
        if (!back) continue;
        EXPECT_EQ(back->readData(), c.readData) << c.name;
        EXPECT_EQ(back->didWrite(), c.didWrite) << c.name;
    }

    using RegistrationOutputObject = HZAuthorizationPublicKeyCredentialLargeBlobRegistrationOutputObject;
    EXPECT_FALSE(HZPasskeyRegistrationCredentialExtensionOutput::initWithLargeBlobOutput(nullptr)->largeBlobRegistrationOutput());
    auto supported = HZPasskeyRegistrationCredentialExtensionOutput::initWithLargeBlobOutput(RegistrationOutputObject::_outputWithIsSupported(true));
    ASSERT_TRUE(supported->largeBlobRegistrationOutput());
    EXPECT_TRUE(supported->largeBlobRegistrationOutput()->isSupported());
    EXPECT_FALSE(supported->prf());
}

TEST(PasskeyRequests, IdentitiesAndRequestsArchiveAndCompare) {
    HZPasskeyCredentialIdentity a("example.com", "alice", Data{1}, Data{2}, std::nullopt), b = a;
    b.setCredentialIdentityStoreIdentifier("store");
    EXPECT_EQ(a, b);
    EXPECT_FALSE(a == HZPasskeyCredentialIdentity("example.com", "alice", Data{1}, Data{3}, std::nullopt));
    EXPECT_NE(a.serviceIdentifier(), a.serviceIdentifier());
    EXPECT_EQ(*a.serviceIdentifier(), *a.serviceIdentifier());
    EXPECT_EQ(a.serviceIdentifier()->displayName(), "example.com");

    auto input = std::make_shared<HZPasskeyAssertionCredentialExtensionInput>();
    input->coreExtensions()->largeBlob = JWXPublicKeyCredentialAssertionExtensionInputs::LargeBlob{
        JWXPublicKeyCredentialAssertionExtensionInputs::LargeBlob::Read{}};
    HZPasskeyCredentialRequest request(std::make_shared<HZPasskeyCredentialIdentity>(b), kHash, "required", {-7, -8},
                                       static_cast<HZCredentialRequestType>(7), HZPlatformDescriptorList{
                                           std::make_shared<HZAuthorizationPlatformPublicKeyCredentialDescriptor>(Data{9})},
                                       std::make_shared<HZPasskeyRegistrationCredentialExtensionInput>(), input);
    EXPECT_EQ(static_cast<std::int64_t>(request.type()), 7);
    EXPECT_EQ(request.extensionInput().kind(), HZPasskeyCredentialExtensionInput::Kind::assertion);
    EXPECT_EQ(request.extensionInput().assertionInput(), input);
    EXPECT_EQ(request.copy()->assertionExtensionInput(), input);

    auto bytes = outside::KeyedArchiver::archivedData(request);
    ASSERT_TRUE(bytes.ok());
    auto back = outside::KeyedUnarchiver::unarchivedObjectOfClasses<HZPasskeyCredentialRequest>(*bytes, {HZPasskeyCredentialRequest::kClassName});
    ASSERT_TRUE(back.ok()) << back.error().debugDescription();
    EXPECT_EQ(*(*back)->credentialIdentity(), a);
    EXPECT_EQ((*back)->credentialIdentity()->credentialIdentityStoreIdentifier(), "store");
    EXPECT_EQ((*back)->supportedAlgorithms(), (std::vector<std::int64_t>{-7, -8}));
    ASSERT_TRUE((*back)->excludedCredentials() && (*back)->excludedCredentials()->size() == 1);
    EXPECT_EQ((*(*back)->excludedCredentials())[0]->credentialID(), Data{9});
    ASSERT_TRUE((*back)->assertionExtensionInput());
    EXPECT_EQ((*back)->assertionExtensionInput()->largeBlob(), HZAuthorizationPublicKeyCredentialLargeBlobAssertionInput::read());

    // An archive whose algorithms hold a string, or are a string, is refused as a type mismatch.
    struct Forged : outside::SecureCoding {
        outside::Value algorithms;
        std::string_view archiveClassName() const override { return HZPasskeyCredentialRequest::kClassName; }
        void encodeWithCoder(outside::KeyedArchiver& c) const override { c.encodeValue("supportedAlgorithms", algorithms); }
    };
    for (const auto& algorithms : {outside::Value(outside::Value::Array{outside::Value("ES256")}), outside::Value("ES256")}) {
        Forged forgedObject;
        forgedObject.algorithms = algorithms;
        auto forged = outside::KeyedArchiver::archivedData(forgedObject);
        ASSERT_TRUE(forged);
        const auto refused = outside::KeyedUnarchiver::unarchivedObjectOfClasses<HZPasskeyCredentialRequest>(*forged, {HZPasskeyCredentialRequest::kClassName});
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().domain, outside::kKeyedArchiveErrorDomain);
        EXPECT_EQ(refused.error().code, static_cast<std::int64_t>(outside::KeyedArchiveErrorCode::TypeMismatch));
    }
}
