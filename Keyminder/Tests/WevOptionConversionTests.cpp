#include <gtest/gtest.h>

#include "Keyminder/WevOptionConversion.h"
#include "Outside/Crypto/Sha256.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialAssertionOptions.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialCreationOptions.h"

namespace {

using namespace outside::keyminder;
using namespace outside::wev;
using outside::Data;

JWXPublicKeyCredentialCreationOptions creation(std::optional<std::string> attestation) {
    JWXPublicKeyCredentialCreationOptions options;
    options.relyingPartyIdentifier = "example.com";
    options.userName = "alice";
    options.userIdentifier = Data{1, 2};
    options.userDisplayName = "Alice";
    options.supportedAlgorithmIdentifiers = {-7, -257};
    options.attestationPreference = std::move(attestation);
    return options;
}

TEST(WevOptionConversion, AttestationByCredentialKind) {
    struct Case { std::int64_t kind; std::optional<std::string> preference; std::optional<std::int64_t> expected; std::optional<std::int64_t> attachment; };
    for (const auto& c : {Case{kCredentialKindPlatform, "direct", std::nullopt, kWevAttachmentPlatform},
                          Case{kCredentialKindPlatform, "enterprise", kWevAttestationEnterprise, kWevAttachmentPlatform},
                          Case{kCredentialKindSecurityKey, "", std::nullopt, kWevAttachmentCrossPlatform},
                          Case{kCredentialKindSecurityKey, "direct", kWevAttestationDirect, kWevAttachmentCrossPlatform},
                          Case{kCredentialKindSecurityKey, "fancy", kWevAttestationNone, kWevAttachmentCrossPlatform},
                          Case{7, "direct", std::nullopt, std::nullopt}}) {
        auto out = hzToWevCredentialCreationOptions(creation(c.preference), c.kind);
        EXPECT_EQ(out.attestation, c.expected) << c.kind << " " << c.preference.value_or("-");
        EXPECT_EQ(out.attachment, c.attachment);
        EXPECT_EQ(out.algorithms, (std::vector<std::int64_t>{-7, -257}));
        EXPECT_EQ(out.relyingPartyName, "example.com");
        EXPECT_EQ(out.userDisplayName, "Alice");
    }
}

TEST(WevOptionConversion, ResidentKeyAndUserVerification) {
    struct Case { std::int64_t residentKey; std::int64_t expected; };
    for (const auto& c : {Case{0, kWevResidentKeyUnset}, Case{1, kWevResidentKeyDiscouraged}, Case{2, kWevResidentKeyPreferred},
                          Case{3, kWevResidentKeyRequired}, Case{9, kWevResidentKeyUnset}}) {
        auto options = creation(std::nullopt);
        options.residentKeyPreference = c.residentKey;
        EXPECT_EQ(hzToWevCredentialCreationOptions(options, kCredentialKindPlatform).residentKey, c.expected) << c.residentKey;
    }
    auto options = creation(std::nullopt);
    EXPECT_FALSE(hzToWevCredentialCreationOptions(options, 1).userVerification);
    for (auto [text, value] : std::vector<std::pair<std::string, std::int64_t>>{
             {"required", 0}, {"preferred", 1}, {"discouraged", 2}, {"whatever", 1}}) {
        options.userVerificationPreference = text;
        EXPECT_EQ(hzToWevCredentialCreationOptions(options, 1).userVerification, value) << text;
    }
}

TEST(WevOptionConversion, DescriptorsCarryTheRightTransports) {
    auto options = creation(std::nullopt);
    options.excludedCredentials = JWXPublicKeyCredentialDescriptorList{
        std::make_shared<JWXPublicKeyCredentialDescriptor>(Data{1}, std::vector<std::string>{"usb", "hybrid", "bogus", "nfc"}),
        std::make_shared<JWXPublicKeyCredentialDescriptor>(Data{2})};
    auto platform = hzToWevCredentialCreationOptions(options, kCredentialKindPlatform);
    ASSERT_EQ(platform.excludeCredentials.size(), 2u);
    EXPECT_EQ(platform.excludeCredentials[0].transports, std::vector<std::int64_t>{kWevTransportInternal});
    auto key = hzToWevCredentialCreationOptions(options, kCredentialKindSecurityKey);
    EXPECT_EQ(key.excludeCredentials[0].transports, (std::vector<std::int64_t>{kWevTransportUSB, kWevTransportNFC}));
    EXPECT_TRUE(key.excludeCredentials[1].transports.empty());

    auto assertion = JWXPublicKeyCredentialAssertionOptions::withChallenge(
        JWXPublicKeyCredentialAssertionOptions::kKindSecurityKey, "example.com", Data(32, 1), "required", options.excludedCredentials);
    auto request = hzToWevCredentialAssertionOptions(*assertion);
    EXPECT_EQ(request.attachment, kWevAttachmentCrossPlatform);
    EXPECT_EQ(request.userVerification, kWevUserVerificationRequired);
    EXPECT_EQ(request.allowCredentials.size(), 2u);
    assertion->kind = 5;
    EXPECT_TRUE(allowedCredentialsForAssertionOptions(*assertion).empty());
    EXPECT_EQ(hzToWevCredentialAssertionOptions(*assertion).attachment, kWevAttachmentAny);

    EXPECT_EQ(hzTransportsFromWevTransports({3, 0, 0, 42}), (std::vector<std::string>{"internal", "usb", "usb"}));
}

TEST(WevOptionConversion, ClientDataIsCompletedOnlyWhenMissing) {
    auto options = creation(std::nullopt);
    options.challenge = Data{0xfb, 0xff};
    computeClientDataIfNeeded(options);
    ASSERT_TRUE(options.clientDataJSON && options.clientDataHash);
    EXPECT_EQ(std::string(options.clientDataJSON->begin(), options.clientDataJSON->end()),
              R"({"type":"webauthn.create","challenge":"-_8","origin":"https://example.com","crossOrigin":false})");
    auto digest = outside::crypto::Sha256::hash(*options.clientDataJSON);
    EXPECT_EQ(*options.clientDataHash, Data(digest.begin(), digest.end()));

    auto hashOnly = creation(std::nullopt);
    hashOnly.clientDataHash = Data(32, 9);
    computeClientDataIfNeeded(hashOnly);
    EXPECT_FALSE(hashOnly.clientDataJSON);
    EXPECT_EQ(*hashOnly.clientDataHash, Data(32, 9));

    auto assertion = JWXPublicKeyCredentialAssertionOptions::withChallenge(1, "example.com", Data{1}, std::nullopt, std::nullopt);
    auto hash = computeClientDataIfNeeded(*assertion);
    ASSERT_TRUE(hash && assertion->clientDataJSON);
    EXPECT_NE(std::string(assertion->clientDataJSON->begin(), assertion->clientDataJSON->end()).find("\"webauthn.get\""), std::string::npos);
}

TEST(WevOptionConversion, OnlyTheExcludeMatchIsPresentedAsInvalidState) {
    auto mapped = internalErrorToWevErrorIfApplicable(outside::Error(std::string(JWXAuthorizationErrorDomain), 7));
    EXPECT_TRUE(mapped.is(kWevErrorDomain, kWevErrorInvalidState));
    auto other = outside::Error(std::string(JWXAuthorizationErrorDomain), 6);
    EXPECT_EQ(internalErrorToWevErrorIfApplicable(other), other);
}

}  // namespace
