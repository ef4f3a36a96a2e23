// The core library's CTAP values: how authenticator data, attested credential data, extension
// outputs and the attestation object encode, checked against the decoder of the same library.
#include <gtest/gtest.h>

#include "Outside/Crypto/CoseKey.h"
#include "Outside/Crypto/P256PrivateKey.h"
#include "Outside/Crypto/Sha256.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialRegistrationExtensionOutputs.h"
#include "Outside/Pinhallow/WebAuthn/HZCTAPAuthData.h"
#include "Outside/Pinhallow/WebAuthn/JWXTAPAuthData.h"
#include "Outside/Pinhallow/WebAuthn/JWXTAPAuthenticatorMakeCredentialResponse.h"

using outside::Data;

namespace {

// Sixteen distinct bytes, so an AAGUID written at the wrong offset or in another order would not
// compare equal after decoding.
const std::array<std::uint8_t, 16> kAAGUID{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// PRF output as a registration may yield it: enabled, with a 32-byte first secret and no second.
// The secret is there on purpose, since the tests using this expect it to be absent from what gets
// encoded.
HZCTAPExtensionOutput prfEnabled() {
    HZCTAPExtensionOutput outputs;
    outputs.prf = HZCTAPPRFExtensionOutput(true, outside::crypto::SecureBytes(32, 7), std::nullopt);
    return outputs;
}

}  // namespace

TEST(HZCTAPAuthData, ANewCredentialsDataCarriesItsFlagsCredentialAndExtensions) {
    auto pair = outside::crypto::P256PrivateKey::generate();
    ASSERT_TRUE(pair);
    const Data key = outside::crypto::CoseKey::fromP256(pair->publicKey()).encoded();
    // The first four fields are inputs to make; flags and extensionMap are what the decoder must
    // find in the bytes. An empty extensionMap means that no extension bytes follow the public
    // key.
    struct Case {
        const char* name;
        bool userVerified;
        bool userPresent;
        std::optional<HZCTAPExtensionOutput> extensions;
        std::uint8_t flags;
        Data extensionMap;
    };
    // CBOR for {"hmac-secret": true}: a1 is a map of one pair, 6b a text string of 11 bytes, f5
    // true. PRF thus appears in authenticator data under its CTAP name and as a bare boolean,
    // without the secret.
    const Data hmacSecret{0xa1, 0x6b, 'h', 'm', 'a', 'c', '-', 's', 'e', 'c', 'r', 'e', 't', 0xf5};
    // The flag byte is a sum of bits: user present 0x01, user verified 0x04, attested data 0x40,
    // extension data 0x80. So 0x45 is 0x01 + 0x04 + 0x40, and PRF adds 0x80 to give 0xc5. The
    // large blob answer alone still sets 0x80 but leaves an empty map, a0: its support is not
    // reported inside the authenticator data. The conditional case has neither user bit, which
    // leaves 0x40.
    const Case cases[] = {
        {"present and verified", true, true, std::nullopt, 0x45, {}},
        {"conditional", false, false, std::nullopt, 0x40, {}},
        {"with PRF enabled", true, true, prfEnabled(), 0xc5, hmacSecret},
        {"with the large blob alone", false, true, HZCTAPExtensionOutput{HZCTAPLargeBlobExtensionOutput{true, std::nullopt, std::nullopt}, std::nullopt, std::nullopt}, 0xc1, Data{0xa0}},
    };
    for (const auto& c : cases) {
        auto credential = HZCTAPCredentialData::make(kAAGUID, Data{9, 9}, key);
        ASSERT_TRUE(credential) << c.name;
        // This overload takes the relying party identifier as text and hashes it itself, and it
        // takes no flag set: the attested data and extension bits come from the values passed in.
        auto made = HZCTAPAuthData::make("example.com", c.userVerified, *credential, c.extensions, c.userPresent);
        ASSERT_TRUE(made) << c.name;
        const Data bytes = made->webAuthnEncoded();
        // Decoding goes through the separate JWXTAPAuthData type, so a mistake in the encoder's
        // layout is not hidden by reading it back with the same class.
        auto decoded = JWXTAPAuthData::decode(bytes);
        ASSERT_TRUE(decoded) << c.name << ": " << decoded.error().debugDescription();
        EXPECT_EQ(decoded->rpIdHash(), outside::crypto::Sha256::hash(outside::crypto::asBytes(std::string_view("example.com")))) << c.name;
        EXPECT_EQ(decoded->flags().bits, c.flags) << c.name;
        // No counter was passed to make, so a new credential starts at zero.
        EXPECT_EQ(decoded->signCount(), 0u) << c.name;
        ASSERT_TRUE(decoded->attestedCredentialData()) << c.name;
        EXPECT_EQ(decoded->attestedCredentialData()->aaguid, kAAGUID) << c.name;
        EXPECT_EQ(decoded->attestedCredentialData()->credentialID, (Data{9, 9})) << c.name;
        // Compares the raw COSE bytes, which shows that the key was copied through unchanged and
        // that the decoder found where it ends, even when an extension map follows directly.
        EXPECT_EQ(decoded->attestedCredentialData()->publicKeyBytes, key) << c.name;
        EXPECT_EQ(decoded->extensionBytes(), c.extensionMap) << c.name;
    }
    // An empty relying party identifier is refused rather than hashed.
    EXPECT_FALSE(HZCTAPAuthData::make("", true, std::nullopt, std::nullopt, true));
}

// An assertion carries no attested credential data, so with no extensions only the fixed part
// remains: 32 bytes of hash, 1 of flags and 4 of counter make 37.
TEST(HZCTAPAuthData, AnAssertionsDataIsThirtySevenBytesWithTheGivenFlagsAndCounter) {
    const auto hash = outside::crypto::Sha256::hash(outside::crypto::asBytes(std::string_view("example.com")));
    HZCTAPAuthData::Flags flags{HZCTAPAuthData::Flags::userPresent | HZCTAPAuthData::Flags::userVerified |
                                HZCTAPAuthData::Flags::extensionData};  // ED follows what is given, not the caller
    // The second overload takes a ready hash, explicit flags and a counter. Four different counter
    // bytes make the byte order visible below.
    auto made = HZCTAPAuthData::make(hash, flags, 0x01020304, std::nullopt, std::nullopt);
    ASSERT_TRUE(made);
    const Data bytes = made->webAuthnEncoded();
    ASSERT_EQ(bytes.size(), 37u);
    EXPECT_EQ(Data(bytes.begin(), bytes.begin() + 32), Data(hash.begin(), hash.end()));
    // Flags went in as 0x01 + 0x04 + 0x80 = 0x85 and come out as 0x05. If the extension bit stayed
    // set with no map behind it, a decoder would look for extensions past the end.
    EXPECT_EQ(bytes[32], 0x05);
    // The counter is big-endian, so 0x01020304 is written as 1, 2, 3, 4.
    EXPECT_EQ(Data(bytes.begin() + 33, bytes.end()), (Data{1, 2, 3, 4}));
}

// Each refused call has one bad argument, or one bad pairing, beside valid ones, so a refusal can
// only come from the rule being tested.
TEST(HZCTAPAuthData, RefusesValuesItCannotEncode) {
    // An AAGUID has to be exactly 16 bytes; one byte less is refused.
    EXPECT_FALSE(HZCTAPCredentialData::make(Data(15, 0), Data{1}, Data{1}));
    EXPECT_FALSE(HZCTAPCredentialData::make(kAAGUID, Data{}, Data{1}));
    // The two sides of the length limit: one byte over is refused here, and exactly the maximum is
    // accepted on the next line.
    EXPECT_FALSE(HZCTAPCredentialData::make(kAAGUID, Data(HZCTAPCredentialData::kMaximumCredentialIDLength + 1, 1), Data{1}));
    EXPECT_TRUE(HZCTAPCredentialData::make(kAAGUID, Data(HZCTAPCredentialData::kMaximumCredentialIDLength, 1), Data{1}));
    EXPECT_FALSE(HZCTAPCredentialData::make(kAAGUID, Data{1}, Data{}));
    // A blob that was read and a written result exclude each other, because one assertion either
    // reads or writes.
    EXPECT_FALSE(HZCTAPLargeBlobExtensionOutput::make(std::nullopt, Data{1}, true));
    EXPECT_TRUE(HZCTAPLargeBlobExtensionOutput::make(std::nullopt, std::nullopt, std::nullopt));  // a read that found no blob
    EXPECT_FALSE(HZCTAPAuthenticatorMakeCredentialResponse::make("", Data{1}, std::nullopt, std::nullopt));
    EXPECT_FALSE(HZCTAPAuthenticatorMakeCredentialResponse::make("packed", Data{1}, Data{0x01}, std::nullopt));  // no map
}

TEST(HZCTAPAuthenticatorMakeCredentialResponse, TheAttestationObjectHoldsFormatStatementAndData) {
    // The attestation object carries authenticator data as an opaque byte string, so 37 equal
    // bytes will do: decoding the object does not parse them.
    const Data authData(37, 3);
    auto none = HZCTAPAuthenticatorMakeCredentialResponse::make("none", authData, std::nullopt, prfEnabled());
    ASSERT_TRUE(none);
    auto decoded = JWXTAPAuthenticatorMakeCredentialResponse::decode(none->attestationObjectEncoded());
    ASSERT_TRUE(decoded) << decoded.error().debugDescription();
    EXPECT_EQ(decoded->authenticatorData(), authData);
    // encodeNoneAttestation is given nothing but authData, so equal bytes prove that the PRF
    // output handed to make, secret included, stays out of the attestation object.
    EXPECT_EQ(none->attestationObjectEncoded(), JWXTAPAuthenticatorMakeCredentialResponse::encodeNoneAttestation(authData));
}

TEST(HZCTAPExtensionOutput, BecomesTheClientOutputsOfAnAssertionOrARegistration) {
    // A read result: the second large blob field holds the blob, and the PRF output is built from
    // two secrets without an enabled flag, unlike the registration form below.
    HZCTAPExtensionOutput read{HZCTAPLargeBlobExtensionOutput{std::nullopt, Data{4, 2}, std::nullopt},
                               HZCTAPPRFExtensionOutput(outside::crypto::SecureBytes(32, 1), outside::crypto::SecureBytes(32, 2)),
                               std::nullopt};
    auto assertion = JWXPublicKeyCredentialAssertionExtensionOutputs::fromCTAP(read);
    ASSERT_TRUE(assertion->largeBlob && assertion->prf);
    // The assertion's large blob result is a variant of Read and Write; get_if gives null for the
    // other alternative, so a wrong choice fails the next check instead of throwing.
    const auto* blob = std::get_if<JWXPublicKeyCredentialAssertionExtensionOutputs::LargeBlob::Read>(&assertion->largeBlob->result);
    ASSERT_TRUE(blob);
    EXPECT_EQ(blob->data, (Data{4, 2}));
    EXPECT_EQ(assertion->prf->secret1, outside::crypto::SecureBytes(32, 1));
    EXPECT_EQ(assertion->prf->secret2, outside::crypto::SecureBytes(32, 2));

    // With the third field set the same conversion has to choose Write, and the missing PRF output
    // has to stay missing instead of turning into an empty one.
    HZCTAPExtensionOutput written{HZCTAPLargeBlobExtensionOutput{std::nullopt, std::nullopt, true}, std::nullopt, std::nullopt};
    auto afterWrite = JWXPublicKeyCredentialAssertionExtensionOutputs::fromCTAP(written);
    ASSERT_TRUE(afterWrite->largeBlob);
    EXPECT_TRUE(std::get<JWXPublicKeyCredentialAssertionExtensionOutputs::LargeBlob::Write>(afterWrite->largeBlob->result).success);
    EXPECT_FALSE(afterWrite->prf);

    // A registration may report PRF as enabled without evaluating it, so isSupported is true while
    // secret1 stays empty.
    HZCTAPExtensionOutput creation{HZCTAPLargeBlobExtensionOutput{true, std::nullopt, std::nullopt},
                                   HZCTAPPRFExtensionOutput(true, std::nullopt, std::nullopt), std::nullopt};
    auto registration = JWXPublicKeyCredentialRegistrationExtensionOutputs::fromCTAP(creation);
    ASSERT_TRUE(registration->largeBlob && registration->prf);
    EXPECT_TRUE(registration->largeBlob->isSupported);
    EXPECT_TRUE(registration->prf->isSupported);
    EXPECT_FALSE(registration->prf->secret1);
}

// An authenticator's extension outputs as it reported them in CBOR, and the large blob answer
// each kind of response takes from them.
TEST(HZCTAPExtensionOutput, DecodesAnAuthenticatorsLargeBlobAnswer) {
    using Assertion = JWXPublicKeyCredentialAssertionExtensionOutputs::LargeBlob;
    // decodes and hasLargeBlob decide how far the loop goes for a case. In the optional fields
    // nullopt means that the conversion gives no answer of that kind, which differs from an answer
    // of false.
    struct Case {
        const char* name;
        Data cbor;
        bool decodes;
        bool hasLargeBlob;
        std::optional<bool> supported;      // as a registration answer
        std::optional<bool> written;        // as an assertion answer: written
        std::optional<Data> read;           // as an assertion answer: the blob read
    };
    const Data largeBlobKey{0x69, 'l', 'a', 'r', 'g', 'e', 'B', 'l', 'o', 'b'};
    // Wraps ready CBOR as the value of a single largeBlob entry: a1, then the key, where 69
    // announces 9 bytes of text, then inner as it stands.
    auto map = [&](Data inner) {
        Data out{0xA1};
        out.insert(out.end(), largeBlobKey.begin(), largeBlobKey.end());
        out.insert(out.end(), inner.begin(), inner.end());
        return out;
    };
    const Data supportedKey{0x69, 's', 'u', 'p', 'p', 'o', 'r', 't', 'e', 'd'};
    const Data writtenKey{0x67, 'w', 'r', 'i', 't', 't', 'e', 'n'};
    const Data blobKey{0x64, 'b', 'l', 'o', 'b'};
    // Builds a one-pair map in the same way. For the blob case, map(one(blobKey, {0x42, 1, 2}))
    // gives a1 69 "largeBlob" a1 64 "blob" 42 01 02, that is {"largeBlob": {"blob": h'0102'}}.
    auto one = [](const Data& key, Data value) {
        Data out{0xA1};
        out.insert(out.end(), key.begin(), key.end());
        out.insert(out.end(), value.begin(), value.end());
        return out;
    };
    // An empty inner map decodes and counts as a large blob output, yet gives neither a
    // registration nor an assertion answer. A wrong type, a cut-off string or a byte after the
    // outer map makes the whole decode fail, not just the one entry.
    const Case cases[] = {
        {"no largeBlob entry", Data{0xA0}, true, false, std::nullopt, std::nullopt, std::nullopt},
        {"supported", map(one(supportedKey, {0xF5})), true, true, true, std::nullopt, std::nullopt},
        {"written", map(one(writtenKey, {0xF5})), true, true, std::nullopt, true, std::nullopt},
        {"a blob read", map(one(blobKey, {0x42, 1, 2})), true, true, std::nullopt, std::nullopt, Data{1, 2}},
        {"an empty answer", map(Data{0xA0}), true, true, std::nullopt, std::nullopt, std::nullopt},
        {"a blob that is text", map(one(blobKey, {0x61, 'x'})), false, false, std::nullopt, std::nullopt, std::nullopt},
        {"largeBlob not a map", map(Data{0xF5}), false, false, std::nullopt, std::nullopt, std::nullopt},
        {"not a map", Data{0xF5}, false, false, std::nullopt, std::nullopt, std::nullopt},
        {"cut short", Data{0xA1, 0x69, 'l'}, false, false, std::nullopt, std::nullopt, std::nullopt},
        {"trailing bytes", Data{0xA0, 0x00}, false, false, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoded = HZCTAPExtensionOutput::decode(c.cbor);
        ASSERT_EQ(static_cast<bool>(decoded), c.decodes);
        if (!c.decodes) continue;
        ASSERT_EQ(decoded->largeBlob.has_value(), c.hasLargeBlob);
        if (!c.hasLargeBlob) continue;
        auto registration = decoded->largeBlob->toJWXRegistration();
        EXPECT_EQ(registration ? std::optional<bool>(registration->isSupported) : std::nullopt, c.supported);
        auto assertion = decoded->largeBlob->toJWXAssertion();
        // An assertion answer exists exactly when the authenticator reported a write result or a
        // blob; "supported" alone produces none.
        ASSERT_EQ(assertion.has_value(), c.written.has_value() || c.read.has_value());
        if (!assertion) continue;
        if (c.written) {
            ASSERT_TRUE(std::holds_alternative<Assertion::Write>(assertion->result));
            EXPECT_EQ(std::get<Assertion::Write>(assertion->result).success, *c.written);
        } else {
            ASSERT_TRUE(std::holds_alternative<Assertion::Read>(assertion->result));
            EXPECT_EQ(std::get<Assertion::Read>(assertion->result).data, c.read);
        }
    }
}
