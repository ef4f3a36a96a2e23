/*
 * Carries one passkey through a whole exchange: a store over one directory creates it, an exchange
 * file takes it out, and a store over a second directory imports it and signs with it. An external
 * Python program then checks the signature against the public key read from the first store, so
 * the last check passes only if the private key survived the trip. Later stages dereference what
 * earlier ones returned, which is why the steps in between stop the test on failure instead of
 * carrying on.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "Keystile/CredentialExchange/HZExchangeFile.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/DataEncoding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Crypto/Sha256.h"
#include "Outside/Marrowin/Passkeys/KRTPasskeyStore.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace {

std::string hex(const outside::Data& bytes) { return outside::hexEncode(bytes); }
// The view borrows the characters without copying them, so the text has to outlive it.
outside::crypto::ByteView bytesOf(std::string_view text) { return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}; }

TEST(ExchangedPasskey, APasskeyImportedFromAnExchangeFileSignsAnAssertionThatVerifiesUnderItsOldPublicKey) {
    outside::testing::TemporaryDirectory home;
    const auto first = home.path() / "first";
    const auto second = home.path() / "second";
    ASSERT_TRUE(outside::createDirectories(first));
    ASSERT_TRUE(outside::createDirectories(second));

    // The passkey as the first profile has it.
    KRTPasskeyStore exporter(true, nullptr, first);
    auto created = exporter.createPasskey("dana", "Dana", "keys.example", {'d', 'a', 'n', 'a'}, KRTOngoingSharingGroupIDNone);
    ASSERT_TRUE(created);
    // Read before anything is exported, so the final check rests on the key as created and not on
    // anything that came through the file.
    auto publicKey = exporter.getPublicKey(created->credentialID);
    ASSERT_TRUE(publicKey);
    auto privateKey = exporter.exportPrivateKey(created->credentialID);
    // Both layers are tested because the copy of the key below dereferences both.
    ASSERT_TRUE(privateKey && *privateKey);

    HZImportableCredential::Passkey passkey;
    passkey.credentialID = created->credentialID;
    passkey.relyingPartyIdentifier = "keys.example";
    passkey.userName = "dana";
    passkey.userDisplayName = "Dana";
    passkey.userHandle = {'d', 'a', 'n', 'a'};
    passkey.key = outside::Data((*privateKey)->begin(), (*privateKey)->end());
    HZImportableItem item;
    item.id = {1};
    item.title = "keys.example";
    item.credentials.push_back({passkey});
    HZExportedCredentialData data;
    data.accounts.push_back({{2}, "dana", "dana@mail.example", std::nullopt, {}, {item}});
    const auto file = home.path() / "export.json";
    ASSERT_TRUE(hz_writeExchangeFile(file, data));

    // The second profile reads the file and keeps the passkey.
    auto read = hz_readExchangeFile(file);
    ASSERT_TRUE(read);
    // One account with one item and one credential was written, so index 0 at each level is the
    // passkey. An empty list makes at() throw, and a credential of another kind makes std::get
    // throw.
    const auto arrived = std::get<HZImportableCredential::Passkey>(read->allItems().at(0).credentials.at(0).value);
    KRTPasskeyStore importer(true, nullptr, second);
    ASSERT_TRUE(importer.importPasskey(arrived.credentialID, arrived.userName, arrived.userDisplayName, arrived.relyingPartyIdentifier,
                                       arrived.userHandle, arrived.key, KRTOngoingSharingGroupIDNone));
    EXPECT_FALSE(importer.importPasskey(arrived.credentialID, arrived.userName, arrived.userDisplayName, arrived.relyingPartyIdentifier,
                                        arrived.userHandle, arrived.key, KRTOngoingSharingGroupIDNone))
        << "the same passkey twice";
    // The credential ID is one the store does not hold yet, so this refusal cannot come from the
    // duplicate check above.
    EXPECT_FALSE(importer.importPasskey({9}, "x", "x", "keys.example", {}, outside::Data{1, 2, 3}, KRTOngoingSharingGroupIDNone))
        << "a key that is no P-256 key";

    // An assertion made in the second profile.
    const auto rpHash = outside::crypto::Sha256::hash(bytesOf("keys.example"));
    outside::Data authenticatorData(rpHash.begin(), rpHash.end());
    // The 32 hash bytes, one flags byte (0x01 + 0x04 = 0x05) and a four-byte counter make 37
    // bytes.
    authenticatorData.insert(authenticatorData.end(), {0x05, 0, 0, 0, 0});  // user present and verified, counter 0
    const std::string clientData = R"({"type":"webauthn.get","challenge":"Y2hhbGxlbmdl","origin":"https://keys.example"})";
    const auto clientDataHash = outside::crypto::Sha256::hash(bytesOf(clientData));
    // WebAuthn signs the authenticator data followed by the hash of the client data, in that
    // order. The verifier gets the client data itself, so it must be the very bytes hashed here.
    outside::Data signed_ = authenticatorData;
    signed_.insert(signed_.end(), clientDataHash.begin(), clientDataHash.end());
    auto signature = importer.sign(signed_, arrived.credentialID, false);
    ASSERT_TRUE(signature);

    outside::Value::Dictionary input{{"rpId", "keys.example"},
                                     {"authenticatorData", hex(authenticatorData)},
                                     {"clientDataJSON", hex(outside::Data(clientData.begin(), clientData.end()))},
                                     {"signature", hex(*signature)},
                                     {"publicKey", hex(publicKey->uncompressedPoint())}};
    auto text = outside::json::encode(outside::Value(input));
    ASSERT_TRUE(text);
    const auto inputPath = home.path() / "assertion.json";
    ASSERT_TRUE(outside::writeFileAtomically(inputPath, std::vector<std::uint8_t>(text->begin(), text->end())));
    // The macro has to expand to a string literal, since it is joined to the space at compile
    // time. A verifier that hangs is ended after 60 seconds, which gives a non-zero status and
    // fails the check.
    const std::string command = std::string("timeout 60 /usr/bin/python3 ") + EXCHANGED_PASSKEY_VERIFIER " " + inputPath.string();
    EXPECT_EQ(std::system(command.c_str()), 0) << "python-fido2 refused the assertion";
}

}  // namespace
