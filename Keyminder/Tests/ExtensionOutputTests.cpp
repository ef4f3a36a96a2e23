#include <gtest/gtest.h>

#include "Keyminder/Tests/KeyminderTestSupport.h"
#include "Outside/Crypto/Hmac.h"
#include "Outside/Crypto/Sha256.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/Passkeys/KRTPasskeyStore.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialProtocol.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialAssertionExtensionOutputs.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialAssertionOptions.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace {

using outside::Data;
using outside::Value;
using Outputs = JWXPublicKeyCredentialAssertionExtensionOutputs;

using ExtensionOutputTest = keyminder_test::ExtensionOutputFixture<JWXPublicKeyCredentialAssertionOptions, outside::wev::WevAssertionResponse>;

Data bytes(const outside::crypto::SecureBytes& secure) { return Data(secure.begin(), secure.end()); }

TEST_F(ExtensionOutputTest, SecurityKeyPRFComesFromThePanel) {
    auto credential = std::make_shared<JWXSecurityKeyPublicKeyCredentialAssertion>();
    auto response = std::make_shared<outside::wev::WevAssertionResponse>();
    response->clientExtensionOutputs = Value(Value::Dictionary{{"appid", Value(true)}, {"prfFirst", Value(Data(32, 1))}});
    handle(credential, nullptr, response);
    ASSERT_TRUE(credential->extensions && credential->extensions->prf);
    EXPECT_EQ(bytes(credential->extensions->prf->secret1), Data(32, 1));
    EXPECT_FALSE(credential->extensions->prf->secret2);
}

TEST_F(ExtensionOutputTest, PlatformLargeBlobAndPRF) {
    auto passkey = store->createPasskey("alice", "Alice", "example.com", Data{1}, "");
    ASSERT_TRUE(passkey);
    auto random = store->getCredRandomValue(passkey->credentialID, "", true, false);
    ASSERT_TRUE(random && random->has_value());

    auto credential = std::make_shared<JWXPlatformPublicKeyCredentialAssertion>();
    credential->credentialID = passkey->credentialID;
    auto options = JWXPublicKeyCredentialAssertionOptions::withChallenge(1, "example.com", Data(32, 1), std::nullopt, std::nullopt);
    options->extensions = std::make_shared<JWXPublicKeyCredentialAssertionExtensionInputs>();
    options->extensions->prf = JWXPublicKeyCredentialAssertionExtensionInputs::PRF{
        JWXPublicKeyCredentialAssertionExtensionInputs::PRF::InputValues{Data{'a'}, Data{'b'}}, std::nullopt};
    auto response = std::make_shared<outside::wev::WevAssertionResponse>();
    response->clientExtensionOutputs =
        Value(Value::Dictionary{{"largeBlob", Value(Value::Dictionary{{"blob", Value(Data{9, 9})}})}});
    handle(credential, options, response);

    ASSERT_TRUE(credential->extensions);
    ASSERT_TRUE(credential->extensions->largeBlob);
    const auto* read = std::get_if<Outputs::LargeBlob::Read>(&credential->extensions->largeBlob->result);
    ASSERT_TRUE(read && read->data);
    EXPECT_EQ(*read->data, (Data{9, 9}));
    // HMAC-SHA-256(credRandom, SHA-256("WebAuthn PRF" || 0x00 || input)), computed here on its own.
    auto expected = [&](char input) {
        std::string salted("WebAuthn PRF");
        salted.push_back('\0');
        salted.push_back(input);
        auto salt = outside::crypto::Sha256::hash(outside::crypto::asBytes(salted));
        auto mac = outside::crypto::hmac(outside::crypto::HmacDigest::Sha256, **random, salt);
        return Data(mac.view().begin(), mac.view().end());
    };
    ASSERT_TRUE(credential->extensions->prf && credential->extensions->prf->secret2);
    EXPECT_EQ(bytes(credential->extensions->prf->secret1), expected('a'));
    EXPECT_EQ(bytes(*credential->extensions->prf->secret2), expected('b'));
}

TEST_F(ExtensionOutputTest, OtherCredentialsAreLeftAlone) {
    auto credential = std::make_shared<JWXSecurityKeyPublicKeyCredentialAssertion>();
    handle(credential, nullptr, nullptr);
    EXPECT_FALSE(credential->extensions);
    handle(std::make_shared<JWXPasswordCredential>("u", "p"), nullptr, nullptr);
}

}  // namespace
