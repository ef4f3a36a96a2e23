#include <gtest/gtest.h>

#include "Keyminder/AccountPasskeyToken.h"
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

// {"largeBlob": <inner>} in CBOR, <inner> given encoded.
Data largeBlobOutputs(const Data& inner) {
    Data out{0xA1, 0x69, 'l', 'a', 'r', 'g', 'e', 'B', 'l', 'o', 'b'};
    out.insert(out.end(), inner.begin(), inner.end());
    return out;
}

std::optional<Outputs::LargeBlob::Read> readResult(const JWXPlatformPublicKeyCredentialAssertion& credential) {
    if (!credential.extensions || !credential.extensions->largeBlob) return std::nullopt;
    const auto* read = std::get_if<Outputs::LargeBlob::Read>(&credential.extensions->largeBlob->result);
    return read ? std::optional(*read) : std::nullopt;
}

TEST_F(ExtensionOutputTest, PlatformLargeBlobFromTheAuthenticatorWhenThePanelReportsNone) {
    const Data blobOne = largeBlobOutputs({0xA1, 0x64, 'b', 'l', 'o', 'b', 0x41, 0x01});
    struct Case {
        const char* name;
        Value client;
        Data cbor;
        std::optional<Data> read;  // the blob read, if the result is a read with bytes
        std::optional<bool> written;
    };
    const Case cases[] = {
        {"the panel's output wins", Value(Value::Dictionary{{"largeBlob", Value(Value::Dictionary{{"blob", Value(Data{9, 9})}})}}), blobOne,
         Data{9, 9}, std::nullopt},
        {"a blob read by the authenticator", Value(Value::Dictionary{}), blobOne, Data{1}, std::nullopt},
        {"a blob written by the authenticator", Value(Value::Dictionary{}),
         largeBlobOutputs({0xA1, 0x67, 'w', 'r', 'i', 't', 't', 'e', 'n', 0xF5}), std::nullopt, true},
        {"no largeBlob output", Value(Value::Dictionary{}), Data{0xA0}, std::nullopt, std::nullopt},
        {"a blob that is not bytes", Value(Value::Dictionary{}), largeBlobOutputs({0xA1, 0x64, 'b', 'l', 'o', 'b', 0x01}), std::nullopt,
         std::nullopt},
        {"malformed CBOR", Value(Value::Dictionary{}), Data{0xA1, 0x69}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto credential = std::make_shared<JWXPlatformPublicKeyCredentialAssertion>();
        auto response = std::make_shared<outside::wev::WevAssertionResponse>();
        response->clientExtensionOutputs = c.client;
        response->extensionOutputsCBOR = c.cbor;
        handle(credential, nullptr, response);
        ASSERT_TRUE(credential->extensions);
        auto read = readResult(*credential);
        EXPECT_EQ(read ? read->data : std::nullopt, c.read);
        const auto* write =
            credential->extensions->largeBlob ? std::get_if<Outputs::LargeBlob::Write>(&credential->extensions->largeBlob->result) : nullptr;
        EXPECT_EQ(write ? std::optional(write->success) : std::nullopt, c.written);
        EXPECT_EQ(credential->extensions->largeBlob.has_value(), c.read.has_value() || c.written.has_value());
    }
}

struct AccountService : outside::keyminder::AccountPasskeyService {
    std::optional<std::string> primaryAccountAltDSID() override { return "altDSID"; }
    void verify(const std::string&, const Value::Dictionary&,
                std::function<void(std::optional<Value::Dictionary>, std::optional<outside::Error>)> completion) override {
        completion(Value::Dictionary{{"token", Value("account-token")}}, std::nullopt);
    }
};

TEST_F(ExtensionOutputTest, LargeBlobReadsOfTheVendorAccountGetItsPasskeyToken) {
    manager->setAccountPasskeyService(std::make_shared<AccountService>());
    using Inputs = JWXPublicKeyCredentialAssertionExtensionInputs;
    // As the beginning of an assertion leaves them: JSON with its hash, or a given hash alone.
    enum class ClientData { none, json, hash, jsonWithoutHash };
    struct Case {
        const char* name;
        std::string relyingParty;
        Inputs::LargeBlob::Operation operation;
        ClientData clientData;
        bool withResponse;
        std::string expected;  // text inside the decoded blob
    };
    const Case cases[] = {
        {"a read", "account.zantic.com", Inputs::LargeBlob::Read{}, ClientData::json, true, "account-token"},
        {"a read with a given hash alone", "account.zantic.com", Inputs::LargeBlob::Read{}, ClientData::hash, true, "account-token"},
        {"a read without the panel's response", "account.zantic.com", Inputs::LargeBlob::Read{}, ClientData::json, false, "account-token"},
        {"a write keeps the panel's blob", "account.zantic.com", Inputs::LargeBlob::Write{Data{1}}, ClientData::json, true, "panel"},
        {"another relying party by letter case", "Account.Zantic.com", Inputs::LargeBlob::Read{}, ClientData::json, true, "panel"},
        {"no client data", "account.zantic.com", Inputs::LargeBlob::Read{}, ClientData::none, true,
         "Missing clientDataHash. This should not be reachable."},
        // Only the hash the options carry is sent for the token; none is made up from the JSON.
        {"JSON without its hash", "account.zantic.com", Inputs::LargeBlob::Read{}, ClientData::jsonWithoutHash, true,
         "Missing clientDataHash. This should not be reachable."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto credential = std::make_shared<JWXPlatformPublicKeyCredentialAssertion>();
        auto options = JWXPublicKeyCredentialAssertionOptions::withChallenge(1, c.relyingParty, Data(32, 1), std::nullopt, std::nullopt);
        if (c.clientData == ClientData::json || c.clientData == ClientData::jsonWithoutHash) options->clientDataJSON = Data{'{', '}'};
        if (c.clientData == ClientData::json) options->clientDataHash = Data(32, 0x4B);
        if (c.clientData == ClientData::hash) options->clientDataHash = Data(32, 0x5A);
        options->extensions = std::make_shared<Inputs>();
        options->extensions->largeBlob = Inputs::LargeBlob{c.operation};
        std::shared_ptr<outside::wev::WevAssertionResponse> response;
        if (c.withResponse) {
            response = std::make_shared<outside::wev::WevAssertionResponse>();
            const std::string panel = outside::base64Encode(outside::crypto::asBytes(std::string_view("panel")));
            response->clientExtensionOutputs = Value(
                Value::Dictionary{{"largeBlob", Value(Value::Dictionary{{"blob", Value(Data(panel.begin(), panel.end()))}})}});
        }
        handle(credential, options, response);
        auto read = readResult(*credential);
        ASSERT_TRUE(read && read->data);
        auto decoded = outside::base64Decode(std::string(read->data->begin(), read->data->end()));
        ASSERT_TRUE(decoded);
        EXPECT_NE(std::string(decoded->begin(), decoded->end()).find(c.expected), std::string::npos);
    }
}

TEST_F(ExtensionOutputTest, OtherCredentialsAreLeftAlone) {
    auto credential = std::make_shared<JWXSecurityKeyPublicKeyCredentialAssertion>();
    handle(credential, nullptr, nullptr);
    EXPECT_FALSE(credential->extensions);
    handle(std::make_shared<JWXPasswordCredential>("u", "p"), nullptr, nullptr);
}

}  // namespace
