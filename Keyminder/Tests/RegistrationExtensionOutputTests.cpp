/*
 * Checks what ends up in a new credential's extension outputs after registration, given the
 * request's options and the panel's response. A test builds a credential, passes it with options
 * and a response to the fixture's handle, which changes the credential in place, and then reads
 * credential->extensions. Security key PRF results are taken from the response's client outputs,
 * largeBlob support from the client outputs or the authenticator's CBOR, and platform PRF secrets
 * are derived from the key the fixture's store holds for the passkey. The tables are walked in
 * loops, so SCOPED_TRACE names the row that failed.
 */
#include <gtest/gtest.h>

#include <string>

#include "Keyminder/Tests/KeyminderTestSupport.h"
#include "Outside/Crypto/Hmac.h"
#include "Outside/Crypto/Sha256.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/Passkeys/KRTPasskeyStore.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialProtocol.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialCreationOptions.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialRegistrationExtensionInputs.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialRegistrationExtensionOutputs.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace {

using outside::Data;
using outside::Value;
using RegistrationOutputs = JWXPublicKeyCredentialRegistrationExtensionOutputs;
using RegistrationInputs = JWXPublicKeyCredentialRegistrationExtensionInputs;

Data secretBytes(const outside::crypto::SecureBytes& secure) { return Data(secure.begin(), secure.end()); }

Data textBytes(std::string_view s) { return Data(s.begin(), s.end()); }

// {"largeBlob": {"supported": <supported>}} in CBOR.
Data largeBlobCBOR(bool supported) {
    // 0xA1 opens a map of one entry and 0x69 a text string of nine bytes. Both keys, largeBlob and
    // supported, have nine letters, so the same two bytes serve again for the inner map; a key of
    // another length would need another second byte.
    Data out{0xA1, 0x69};
    auto key = textBytes("largeBlob");
    out.insert(out.end(), key.begin(), key.end());
    out.insert(out.end(), {0xA1, 0x69});
    auto inner = textBytes("supported");
    out.insert(out.end(), inner.begin(), inner.end());
    out.push_back(supported ? 0xF5 : 0xF4);
    return out;
}

class RegistrationExtensionOutputTest
    : public keyminder_test::ExtensionOutputFixture<JWXPublicKeyCredentialCreationOptions, outside::wev::WevRegistrationResponse> {
protected:

    // Without a PRF input the options get no extensions object from here at all, which is a
    // different request from a PRF input whose support flag is false; the platform table below
    // tries both.
    static std::shared_ptr<JWXPublicKeyCredentialCreationOptions> optionsWithPRF(std::optional<RegistrationInputs::PRF> prf) {
        auto options = std::make_shared<JWXPublicKeyCredentialCreationOptions>();
        options->relyingPartyIdentifier = "example.com";
        if (prf) {
            options->extensions = std::make_shared<RegistrationInputs>();
            options->extensions->prf = std::move(prf);
        }
        return options;
    }
};

struct SecurityKeyCase {
    const char* name;
    Value clientOutputs;
    bool hadPRF;  // the credential already carried a PRF output
    bool expectPRF;
    // Read only when expectPRF is true; then nullopt means that the secret must be absent, not
    // that it goes unchecked.
    std::optional<Data> expectFirst;
    std::optional<Data> expectSecond;
};

TEST_F(RegistrationExtensionOutputTest, SecurityKeyPRFComesFromThePanel) {
    // The third row offers prfFirst with prfEnabled false, so the secret must be dropped with it.
    // The last row has no prfEnabled at all and starts from a credential with a PRF output, which
    // must survive: its expected first secret is the single byte 7 seeded below, not one of the
    // 32-byte values a panel row sends.
    const SecurityKeyCase cases[] = {
        {"enabled with both secrets",
         Value(Value::Dictionary{{"prfEnabled", Value(true)}, {"prfFirst", Value(Data(32, 1))}, {"prfSecond", Value(Data(32, 2))}}),
         false, true, Data(32, 1), Data(32, 2)},
        {"enabled without secrets", Value(Value::Dictionary{{"prfEnabled", Value(true)}}), false, true, std::nullopt, std::nullopt},
        {"disabled keeps none", Value(Value::Dictionary{{"prfEnabled", Value(false)}, {"prfFirst", Value(Data(32, 1))}}), false, false,
         std::nullopt, std::nullopt},
        {"disabled keeps the earlier output", Value(Value::Dictionary{}), true, true, Data{7}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto credential = std::make_shared<JWXSecurityKeyPublicKeyCredentialRegistration>();
        if (c.hadPRF) {
            credential->extensions = std::make_shared<RegistrationOutputs>();
            credential->extensions->prf = RegistrationOutputs::PRF{true, outside::crypto::SecureBytes{7}, std::nullopt};
        }
        auto response = std::make_shared<outside::wev::WevRegistrationResponse>();
        response->clientExtensionOutputs = c.clientOutputs;
        // The panel's largeBlob outputs are not a security key's business.
        response->extensionOutputsCBOR = largeBlobCBOR(true);
        handle(credential, optionsWithPRF(RegistrationInputs::PRF{true, std::nullopt, std::nullopt}), response);
        ASSERT_TRUE(credential->extensions);
        EXPECT_FALSE(credential->extensions->largeBlob);
        ASSERT_EQ(credential->extensions->prf.has_value(), c.expectPRF);
        if (!c.expectPRF) continue;
        EXPECT_TRUE(credential->extensions->prf->isSupported);
        auto first = credential->extensions->prf->secret1;
        auto second = credential->extensions->prf->secret2;
        EXPECT_EQ(first ? std::optional<Data>(secretBytes(*first)) : std::nullopt, c.expectFirst);
        EXPECT_EQ(second ? std::optional<Data>(secretBytes(*second)) : std::nullopt, c.expectSecond);
    }
}

struct LargeBlobCase {
    const char* name;
    Value clientOutputs;
    Data cbor;
    // Three outcomes: nullopt for no largeBlob output, otherwise an output whose isSupported has
    // this value.
    std::optional<bool> expected;
};

TEST_F(RegistrationExtensionOutputTest, PlatformLargeBlobFromThePanelOrTheAuthenticator) {
    // The first two rows pair an unsupported client output with CBOR that says true, so false can
    // come only from the client side. The sources differ on a missing supported: an empty
    // largeBlob map counts as unsupported from the client, but yields no output from the
    // authenticator. Of the unusable CBOR, the malformed row announces a nine-byte key and stops
    // after one letter, 0xF5 is a bare true, and 0xA0 0x00 is a complete empty map followed by one
    // more item.
    const LargeBlobCase cases[] = {
        {"client output wins over the authenticator's",
         Value(Value::Dictionary{{"largeBlob", Value(Value::Dictionary{{"supported", Value(false)}})}}), largeBlobCBOR(true), false},
        {"a client output that does not say supported says unsupported",
         Value(Value::Dictionary{{"largeBlob", Value(Value::Dictionary{})}}), largeBlobCBOR(true), false},
        {"authenticator output when the client has none", Value(Value::Dictionary{}), largeBlobCBOR(true), true},
        {"authenticator says unsupported", Value(Value::Dictionary{}), largeBlobCBOR(false), false},
        {"authenticator outputs without largeBlob", Value(Value::Dictionary{}), Data{0xA0}, std::nullopt},
        {"largeBlob without supported", Value(Value::Dictionary{}), Data{0xA1, 0x69, 'l', 'a', 'r', 'g', 'e', 'B', 'l', 'o', 'b', 0xA0},
         std::nullopt},
        {"malformed CBOR is logged and skipped", Value(Value::Dictionary{}), Data{0xA1, 0x69, 'l'}, std::nullopt},
        {"not a map", Value(Value::Dictionary{}), Data{0xF5}, std::nullopt},
        {"trailing bytes", Value(Value::Dictionary{}), Data{0xA0, 0x00}, std::nullopt},
        {"nothing reported", Value(Value::Dictionary{}), Data{}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto credential = std::make_shared<JWXPlatformPublicKeyCredentialRegistration>();
        credential->attestationObject = Data{1, 2, 3};
        auto response = std::make_shared<outside::wev::WevRegistrationResponse>();
        response->clientExtensionOutputs = c.clientOutputs;
        response->extensionOutputsCBOR = c.cbor;
        handle(credential, optionsWithPRF(std::nullopt), response);
        ASSERT_TRUE(credential->extensions);
        EXPECT_FALSE(credential->extensions->prf);
        ASSERT_EQ(credential->extensions->largeBlob.has_value(), c.expected.has_value());
        if (c.expected) {
            EXPECT_EQ(credential->extensions->largeBlob->isSupported, *c.expected);
        }
        EXPECT_EQ(credential->attestationObject, (Data{1, 2, 3}));
    }
}

struct PlatformPRFCase {
    const char* name;
    std::optional<RegistrationInputs::PRF> input;
    bool expectPRF;
    // Looked at only when expectPRF is true: support can be reported without any secrets.
    bool expectSecrets;
};

TEST_F(RegistrationExtensionOutputTest, PlatformPRFIsEvaluatedForTheNewPasskey) {
    using InputValues = RegistrationInputs::PRF::InputValues;
    // The flag decides before the salts do: with it false, the salts a and b yield no PRF output,
    // and with it true but no salts the output says supported and holds no secrets.
    const PlatformPRFCase cases[] = {
        {"no PRF input", std::nullopt, false, false},
        {"support not asked, salts ignored", RegistrationInputs::PRF{false, InputValues{Data{'a'}, Data{'b'}}, std::nullopt}, false, false},
        {"support asked without salts", RegistrationInputs::PRF{true, std::nullopt, std::nullopt}, true, false},
        {"support asked with salts", RegistrationInputs::PRF{true, InputValues{Data{'a'}, Data{'b'}}, std::nullopt}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto passkey = store->createPasskey("alice", "Alice", "example.com", Data{1}, "");
        ASSERT_TRUE(passkey);
        auto credential = std::make_shared<JWXPlatformPublicKeyCredentialRegistration>();
        // The PRF key is found in the store by credential identifier, so the credential must carry
        // the one of the passkey just created.
        credential->credentialID = passkey->credentialID;
        const Data attestation{0xA3, 0x01};
        credential->attestationObject = attestation;
        // With a null response the PRF output can come only from the options and the store, and
        // largeBlob has no source.
        handle(credential, optionsWithPRF(c.input), nullptr);
        ASSERT_TRUE(credential->extensions);
        EXPECT_FALSE(credential->extensions->largeBlob);
        // Secrets travel only as client extension outputs, never in what the authenticator signed.
        EXPECT_EQ(credential->attestationObject, attestation);
        ASSERT_EQ(credential->extensions->prf.has_value(), c.expectPRF);
        if (!c.expectPRF) continue;
        EXPECT_TRUE(credential->extensions->prf->isSupported);
        ASSERT_EQ(credential->extensions->prf->secret1.has_value(), c.expectSecrets);
        if (!c.expectSecrets) {
            EXPECT_FALSE(credential->extensions->prf->secret2);
            continue;
        }
        // The key the store created for the new passkey; HMAC-SHA-256 over the salted input, computed here.
        auto random = store->getCredRandomValue(passkey->credentialID, "", false, false);
        // Two layers, the call's success and the presence of a value; both must hold before the
        // double dereference in the lambda.
        ASSERT_TRUE(random && random->has_value());
        // For input a the hashed text is the 12 characters of the prefix, a zero byte and the
        // letter, 14 bytes in all. Its 32-byte SHA-256 is the message, and the passkey's random
        // value is the HMAC key. The zero byte is appended by hand, since building the string from
        // the literal stops before its terminator.
        auto expected = [&](char input) {
            std::string salted("WebAuthn PRF");
            salted.push_back('\0');
            salted.push_back(input);
            auto salt = outside::crypto::Sha256::hash(outside::crypto::asBytes(salted));
            auto mac = outside::crypto::hmac(outside::crypto::HmacDigest::Sha256, **random, salt);
            return Data(mac.view().begin(), mac.view().end());
        };
        EXPECT_EQ(secretBytes(*credential->extensions->prf->secret1), expected('a'));
        ASSERT_TRUE(credential->extensions->prf->secret2);
        EXPECT_EQ(secretBytes(*credential->extensions->prf->secret2), expected('b'));
    }
}

TEST_F(RegistrationExtensionOutputTest, PRFFailureKeepsTheOtherOutputs) {
    // A credential the store does not know: the evaluation fails, largeBlob is still reported.
    auto credential = std::make_shared<JWXPlatformPublicKeyCredentialRegistration>();
    credential->credentialID = Data(16, 0xEE);
    auto response = std::make_shared<outside::wev::WevRegistrationResponse>();
    response->extensionOutputsCBOR = largeBlobCBOR(true);
    // PRF is asked for with one salt, so an evaluation is really attempted. Its failure must leave
    // prf empty instead of reporting support without secrets, and must not stop the largeBlob
    // handling.
    handle(credential, optionsWithPRF(RegistrationInputs::PRF{true, RegistrationInputs::PRF::InputValues{Data{'a'}, std::nullopt}, std::nullopt}), response);
    ASSERT_TRUE(credential->extensions);
    ASSERT_TRUE(credential->extensions->largeBlob);
    EXPECT_TRUE(credential->extensions->largeBlob->isSupported);
    EXPECT_FALSE(credential->extensions->prf);
}

TEST_F(RegistrationExtensionOutputTest, OtherCredentialsAreLeftAlone) {
    auto key = std::make_shared<JWXSecurityKeyPublicKeyCredentialRegistration>();
    // With neither options nor response there is nothing to report, and the credential must not
    // gain an empty outputs object.
    handle(key, nullptr, nullptr);
    EXPECT_FALSE(key->extensions);
    // Nothing is checked afterwards: the call only has to return for a credential that is not a
    // public key registration.
    handle(std::make_shared<JWXPasswordCredential>("u", "p"), nullptr, nullptr);
}

}  // namespace
