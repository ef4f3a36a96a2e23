// Authenticator data, attestation objects, COSE keys and client data, checked against vectors
// built outside this tree (see make_webauthn_vectors.py) and against tampered copies of them.
#include <gtest/gtest.h>

#include <functional>

#include "Outside/Base/DataEncoding.h"
#include "Outside/Crypto/CoseKey.h"
#include "Outside/Crypto/P256PrivateKey.h"
#include "Outside/Crypto/Sha256.h"
#include "Outside/Pinhallow/Tests/WebAuthnTestVectors.h"
#include "Outside/Pinhallow/WebAuthn/JWXPublicKeyCredentialClientData.h"
#include "Outside/Pinhallow/WebAuthn/JWXTAPAuthData.h"
#include "Outside/Pinhallow/WebAuthn/JWXTAPAuthenticatorMakeCredentialResponse.h"

using outside::Data;
using Flags = JWXTAPAuthData::Flags;
using Code = JWXAuthenticatorDataErrorCode;

namespace {

// The result is dereferenced without a check, so text must be valid hex. It suits constants in
// this file and the vectors, not input that may be malformed.
Data hex(const char* text) { return *outside::hexDecode(text); }

// Domain and code both have to match, since a code number has meaning only within its domain.
bool isAuthDataError(const outside::Error& e, Code code) {
    return e.is(JWXAuthenticatorDataErrorDomain, static_cast<std::int64_t>(code));
}

// User verification is left out of both sets, so validate neither demands nor forbids it. As bits
// this set is 0x01 + 0x08 + 0x10 + 0x40 = 0x59; the assertion set lacks the attested data bit and
// is 0x19.
const JWXTAPAuthData::FlagSet kPasskeyRegistration{Flags::userPresent, Flags::backupEligible, Flags::backupState,
                                                   Flags::attestedCredentialDataPresent};
const JWXTAPAuthData::FlagSet kPasskeyAssertion{Flags::userPresent, Flags::backupEligible, Flags::backupState};

}  // namespace

// Works through the layers in order: the attestation object yields authenticator data, that yields
// the COSE key, and the key yields a P-256 point. Each layer is compared with its own vector, so a
// failure shows which one broke.
TEST(WebAuthnVectors, RegistrationAttestationObjectDecodesAndValidates) {
    auto response = JWXTAPAuthenticatorMakeCredentialResponse::decode(hex(vectors::kAttestationNone));
    ASSERT_TRUE(response.ok()) << response.error().debugDescription();
    EXPECT_EQ(response->format(), "none");
    EXPECT_EQ(response->authenticatorData(), hex(vectors::kRegistrationAuthData));
    // The statement is kept as raw CBOR; a0 is the empty map that goes with the format "none".
    EXPECT_EQ(response->attestationStatement(), (Data{0xA0}));

    auto authData = JWXTAPAuthData::decode(response->authenticatorData());
    ASSERT_TRUE(authData.ok()) << authData.error().debugDescription();
    EXPECT_EQ(authData->signCount(), 0u);
    ASSERT_TRUE(authData->attestedCredentialData());
    EXPECT_EQ(authData->attestedCredentialData()->credentialID, hex(vectors::kCredentialID));
    EXPECT_EQ(authData->attestedCredentialData()->publicKeyBytes, hex(vectors::kCoseKey));
    auto key = authData->attestedCredentialData()->publicKey.p256PublicKey();
    ASSERT_TRUE(key.ok());
    EXPECT_EQ(key->uncompressedPoint(), hex(vectors::kPublicPoint));
    EXPECT_TRUE(authData->validate("example.com", kPasskeyRegistration, {}).ok());
}

TEST(WebAuthnVectors, AssertionValidatesAndItsSignatureVerifies) {
    auto authData = JWXTAPAuthData::decode(hex(vectors::kAssertionAuthData));
    ASSERT_TRUE(authData.ok()) << authData.error().debugDescription();
    EXPECT_EQ(authData->signCount(), 1u);
    // Attested credential data belongs to a registration, so an assertion names it as disallowed
    // and does not merely leave it out of the required set.
    EXPECT_TRUE(authData->validate("example.com", kPasskeyAssertion, {Flags::attestedCredentialDataPresent}).ok());

    const JWXPublicKeyCredentialClientData clientData(JWXPublicKeyCredentialClientData::OperationType::get, hex(vectors::kChallenge),
                                                      "https://example.com", std::nullopt, false);
    EXPECT_EQ(clientData.toWebAuthnJSON(), hex(vectors::kClientDataGetJSON));
    // The signature covers the authenticator data followed by the client data hash, in that order
    // and with nothing between. The JSON is compared first, because one different byte there would
    // change the hash and show up only as a failed signature.
    Data signedBytes = hex(vectors::kAssertionAuthData);
    const Data hash = clientData.clientDataHash();
    signedBytes.insert(signedBytes.end(), hash.begin(), hash.end());
    auto key = outside::crypto::P256PublicKey::fromUncompressedPoint(hex(vectors::kPublicPoint));
    ASSERT_TRUE(key.ok());
    EXPECT_TRUE(key->verify(signedBytes, hex(vectors::kAssertionSignature)));
    // One flipped bit in the relying party hash must break the signature, which proves that verify
    // does not simply accept everything.
    signedBytes[0] ^= 1;
    EXPECT_FALSE(key->verify(signedBytes, hex(vectors::kAssertionSignature)));
}

TEST(WebAuthnVectors, TamperedAuthenticatorDataIsRefused) {
    struct Case {
        const char* name;
        const char* base;
        std::function<void(Data&)> tamper;
    };
    // The offsets follow the fixed layout: hash 0 to 31, flags 32, counter 33 to 36, AAGUID 37 to
    // 52, credential ID length 53 and 54, then the ID. With a 16-byte ID the COSE key starts at
    // 71, and its seventh byte, offset 77, is the curve. The length is big-endian: 04 00 is 1024,
    // one over the limit, and 7F FF is 32767, far past the end. Flags 0x11 set backup state (0x10)
    // without backup eligibility (0x08).
    const Case cases[] = {
        {"truncated to 36 bytes", vectors::kAssertionAuthData, [](Data& d) { d.resize(36); }},
        {"31-byte relying party hash", vectors::kAssertionAuthData, [](Data& d) { d.erase(d.begin()); }},
        {"empty", vectors::kAssertionAuthData, [](Data& d) { d.clear(); }},
        {"trailing byte", vectors::kAssertionAuthData, [](Data& d) { d.push_back(0); }},
        {"backed up but not backup eligible", vectors::kAssertionAuthData, [](Data& d) { d[32] = 0x11; }},
        {"AT without attested data", vectors::kAssertionAuthData, [](Data& d) { d[32] |= 0x40; }},
        {"ED without extensions", vectors::kAssertionAuthData, [](Data& d) { d[32] |= 0x80; }},
        {"ED with a non-map", vectors::kAssertionAuthData, [](Data& d) { d[32] |= 0x80; d.push_back(0x01); }},
        {"attested data cut inside the AAGUID", vectors::kRegistrationAuthData, [](Data& d) { d.resize(45); }},
        {"credential id longer than the data", vectors::kRegistrationAuthData, [](Data& d) { d[53] = 0x7F; d[54] = 0xFF; }},
        {"credential id over 1023 bytes", vectors::kRegistrationAuthData, [](Data& d) { d[53] = 0x04; d[54] = 0x00; }},
        {"public key truncated", vectors::kRegistrationAuthData, [](Data& d) { d.pop_back(); }},
        {"public key on another curve", vectors::kRegistrationAuthData, [](Data& d) { d[55 + 16 + 6] = 0x02; }},
        {"bytes after the public key", vectors::kRegistrationAuthData, [](Data& d) { d.push_back(0xA0); }},
    };
    for (const auto& c : cases) {
        // Each case decodes a fresh copy, so tampering does not add up from one case to the next.
        Data bytes = hex(c.base);
        c.tamper(bytes);
        auto decoded = JWXTAPAuthData::decode(bytes);
        ASSERT_FALSE(decoded.ok()) << c.name;
        // All these changes are reported under one code, malformed, whichever field was hit. The
        // codes for a wrong relying party or wrong flags come from validate, which needs data that
        // decoded.
        EXPECT_TRUE(isAuthDataError(decoded.error(), Code::malformed)) << c.name << ": " << decoded.error().debugDescription();
    }
}

TEST(WebAuthnVectors, ValidationChecksRelyingPartyAndFlags) {
    // flags replaces the flag byte of base before decoding; expected is the error validate must
    // give, with nullopt for success.
    struct Case {
        const char* name;
        const char* base;
        std::uint8_t flags;
        const char* relyingParty;
        JWXTAPAuthData::FlagSet required;
        JWXTAPAuthData::FlagSet disallowed;
        std::optional<Code> expected;
    };
    // 0x1D is user present, user verified, backup eligible and backed up; the failing cases clear
    // bits from it. 0x05 drops both backup bits, because backed up without eligible would already
    // fail in decode. 0x5D adds the attested data bit: the required flags are all there, so the
    // disallowed set is what refuses it. The identifier is hashed as given, without folding case,
    // so "Example.com" does not match.
    const Case cases[] = {
        {"assertion as given", vectors::kAssertionAuthData, 0x1D, "example.com", kPasskeyAssertion, {Flags::attestedCredentialDataPresent}, std::nullopt},
        {"other relying party", vectors::kAssertionAuthData, 0x1D, "example.org", kPasskeyAssertion, {}, Code::relyingPartyMismatch},
        {"relying party differs in case", vectors::kAssertionAuthData, 0x1D, "Example.com", kPasskeyAssertion, {}, Code::relyingPartyMismatch},
        {"user not present", vectors::kAssertionAuthData, 0x1C, "example.com", kPasskeyAssertion, {}, Code::missingRequiredFlag},
        {"not backup eligible", vectors::kAssertionAuthData, 0x05, "example.com", kPasskeyAssertion, {}, Code::missingRequiredFlag},
        {"eligible but not backed up", vectors::kAssertionAuthData, 0x0D, "example.com", kPasskeyAssertion, {}, Code::missingRequiredFlag},
        {"user verification required", vectors::kAssertionAuthData, 0x19, "example.com", {Flags::userVerified}, {}, Code::missingRequiredFlag},
        {"registration data in an assertion", vectors::kRegistrationAuthData, 0x5D, "example.com", kPasskeyAssertion,
         {Flags::attestedCredentialDataPresent}, Code::disallowedFlagSet},
        {"registration without attested data", vectors::kAssertionAuthData, 0x1D, "example.com", kPasskeyRegistration, {}, Code::missingRequiredFlag},
    };
    for (const auto& c : cases) {
        Data bytes = hex(c.base);
        // The attested data bit in c.flags must agree with what base contains, or decode refuses
        // the bytes and validate is not reached.
        bytes[32] = c.flags;
        auto decoded = JWXTAPAuthData::decode(bytes);
        ASSERT_TRUE(decoded.ok()) << c.name << ": " << decoded.error().debugDescription();
        auto status = decoded->validate(c.relyingParty, c.required, c.disallowed);
        if (!c.expected) {
            EXPECT_TRUE(status.ok()) << c.name;
        } else {
            ASSERT_FALSE(status.ok()) << c.name;
            EXPECT_TRUE(isAuthDataError(status.error(), *c.expected)) << c.name << ": " << status.error().debugDescription();
        }
    }
}

TEST(WebAuthnVectors, TamperedAttestationObjectsAreRefused) {
    const Data good = hex(vectors::kAttestationNone);
    const Data authData = hex(vectors::kRegistrationAuthData);
    // Joins the pieces in order without adding any framing, so map heads, counts and lengths are
    // up to the caller.
    auto concat = [](std::initializer_list<Data> parts) {
        Data out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    // Hand-written CBOR pieces: a3 = map of 3, 63 "fmt", 64 "none", 67 "attStmt", a0 = {}.
    const Data fmtNone = hex("63666d74646e6f6e65");
    const Data attStmtEmpty = hex("6761747453746d74a0");
    // Text key "authData" followed by 59, the head of a byte string whose length takes two bytes.
    // It has to be followed directly by authDataLength and then the data.
    const Data authDataKey = hex("68617574684461746159");
    // The length is big-endian: 148 bytes would give 00 94. That is a longer form than so short a
    // string needs, and the well-formed object at the end of the test shows the decoder accepts
    // it.
    Data authDataLength = {static_cast<std::uint8_t>(authData.size() >> 8), static_cast<std::uint8_t>(authData.size())};
    struct Case {
        const char* name;
        Data bytes;
    };
    // Map heads are adjusted to the number of pairs, a2 for the missing fmt and a4 for the
    // duplicate, so that the named defect and not a wrong count causes the refusal. The
    // indefinite-length map holds the right entries and is refused for its form alone.
    const Case cases[] = {
        {"empty", {}},
        {"truncated CBOR", Data(good.begin(), good.end() - 1)},
        {"trailing byte", concat({good, {0x00}})},
        {"not a map", hex("83010203")},
        {"missing fmt", concat({{0xA2}, attStmtEmpty, authDataKey, authDataLength, authData})},
        {"fmt not text", concat({{0xA3}, hex("63666d7401"), attStmtEmpty, authDataKey, authDataLength, authData})},
        {"attStmt not a map", concat({{0xA3}, fmtNone, hex("6761747453746d7401"), authDataKey, authDataLength, authData})},
        {"authData as text", concat({{0xA3}, fmtNone, attStmtEmpty, hex("6861757468446174616161")})},
        {"duplicate fmt", concat({{0xA4}, fmtNone, fmtNone, attStmtEmpty, authDataKey, authDataLength, authData})},
        {"indefinite-length map", concat({{0xBF}, fmtNone, attStmtEmpty, authDataKey, authDataLength, authData, {0xFF}})},
    };
    for (const auto& c : cases) {
        auto decoded = JWXTAPAuthenticatorMakeCredentialResponse::decode(c.bytes);
        ASSERT_FALSE(decoded.ok()) << c.name;
        // Checks the domain without the code, so the decoder may tell these cases apart in any way
        // it likes.
        EXPECT_EQ(decoded.error().domain, JWXAttestationObjectErrorDomain) << c.name;
    }
    // The hand-built pieces do form a good object when put together right.
    EXPECT_TRUE(JWXTAPAuthenticatorMakeCredentialResponse::decode(
                    concat({{0xA3}, fmtNone, attStmtEmpty, authDataKey, authDataLength, authData}))
                    .ok());
}

TEST(WebAuthnVectors, PackedAttestationDecodesWithItsFormat) {
    auto response = JWXTAPAuthenticatorMakeCredentialResponse::decode(hex(vectors::kAttestationPacked));
    ASSERT_TRUE(response.ok());
    EXPECT_EQ(response->format(), "packed");
    EXPECT_EQ(response->authenticatorData(), hex(vectors::kRegistrationAuthData));
    // Decoding keeps the statement as it came and does not verify it: the two signature bytes 30
    // 00 are just an empty DER sequence, and the object still decodes.
    EXPECT_EQ(response->attestationStatement(), hex("a263616c672663736967423000"));  // {"alg": -7, "sig": h'3000'}
}

TEST(WebAuthnEncoding, MadeAuthenticatorDataDecodesToTheSameFields) {
    auto privateKey = outside::crypto::P256PrivateKey::fromPkcs8Der(hex(vectors::kPkcs8PrivateKey));
    ASSERT_TRUE(privateKey.ok());
    // The last field is left empty and the output still matches the vector, so make encodes the
    // key from the CoseKey passed in.
    JWXTAPAuthData::AttestedCredentialData attested{{}, hex(vectors::kCredentialID),
                                                    outside::crypto::CoseKey::fromP256(privateKey->publicKey()), {}};
    // The attested data flag is not listed here. make adds it because attested data is given,
    // which turns 0x1D into the 0x5D that the vector carries.
    const JWXTAPAuthData::FlagSet flags{Flags::userPresent, Flags::userVerified, Flags::backupEligible, Flags::backupState};
    const auto made = JWXTAPAuthData::make("example.com", flags, 0, attested);
    // Our encoder writes the same bytes the independent tool wrote.
    EXPECT_EQ(made.rawBytes(), hex(vectors::kRegistrationAuthData));
    EXPECT_EQ(JWXTAPAuthenticatorMakeCredentialResponse::encodeNoneAttestation(made.rawBytes()), hex(vectors::kAttestationNone));
}

TEST(CoseKey, DecodesTheThreeAlgorithmsAndRefusesInconsistentKeys) {
    struct Case {
        const char* name;
        const char* cbor;
        bool ok;
    };
    const std::string x(64, 'a'), y(64, 'b');
    // CBOR stores a negative integer n as -1 - n: 26 is -7 (ES256), 27 is -8 (EdDSA), 39 0100 is
    // -257 (RS256) and 38 63 is -100, an algorithm the decoder does not know. Key type, algorithm
    // and curve must agree, so a valid value for one of them does not help if another contradicts
    // it. The repeated label case counts its five pairs correctly, which leaves the second label 3
    // as the reason for refusal.
    const Case cases[] = {
        {"ES256 vector", vectors::kCoseKey, true},
        // {1: 1, 3: -8, -1: 6, -2: 32 bytes}
        {"EdDSA", "a4010103272006215820aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", true},
        // {1: 3, 3: -257, -1: n (2 bytes), -2: e (3 bytes)}
        {"RS256", "a4010303390100204201022143010001", true},
        {"EdDSA on the wrong curve", "a4010103272001215820aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
        {"ES256 with an OKP key type", "a4010103262006215820aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
        {"unknown algorithm", "a20102033863", false},
        {"no algorithm", "a10102", false},
        {"not a map", "80", false},
        {"repeated label", "a501030339010020420102214301000103390100", false},
    };
    for (const auto& c : cases) {
        auto key = outside::crypto::CoseKey::decode(hex(c.cbor));
        EXPECT_EQ(key.ok(), c.ok) << c.name << (key.ok() ? "" : ": " + key.error().debugDescription());
        if (key.ok()) {
            // An accepted key must encode to the very bytes it was read from.
            EXPECT_EQ(key->encoded(), hex(c.cbor)) << c.name;
        }
    }
}

// Keys of the usual shape (integer labels, integer and byte string values) are read straight
// from their bytes, any other through libcbor: both readings must find the same key, refuse the
// same keys and end at the same byte.
TEST(CoseKey, EveryShapeOfTheSameKeyDecodesAlike) {
    // Both coordinates include their CBOR head, 58 20 for a byte string of 32 bytes, so they can
    // be placed directly after a label.
    const std::string x = "5820b4033e3e397a228ebbe3011ac3d1900afc287ced0f62707a0aade3b55ef7c8b0";
    const std::string y = "58209c78461490ed4f4964a60a3918551fce798d463e25adaf4e0b5f72ca8c177fdb";
    const std::string entries = "0102" "0326" "2001" "21" + x + "22" + y;  // {1: 2, 3: -7, -1: 1, -2: x, -3: y}
    // The vector's key is the yardstick: whatever extra entries or longer heads a case has, it
    // must compare equal to this one.
    const auto reference = outside::crypto::CoseKey::decode(hex(vectors::kCoseKey));
    ASSERT_TRUE(reference.ok());
    struct Case {
        const char* name;
        std::string cbor;
        bool ok;
    };
    // The longer heads spell the same numbers in more bytes: 18 01 is 1, 38 06 is -7 and 38 00 is
    // -1. Extra entries are ignored whatever their type, but the head has to count them, hence a6
    // for six pairs and a7 for seven. 3b with eight ff bytes is -2^64, which no int64 holds: as
    // the algorithm it is refused, while a label out of that range is just another unknown one. A
    // repeated label is tested with and without a text label so that both readings meet it.
    const Case cases[] = {
        {"canonical", "a5" + entries, true},
        {"longer integer heads", "a5" "1801" "02" "1803" "3806" "3800" "01" "21" + x + "22" + y, true},
        {"with a byte string key identifier", "a6" + entries + "0243010203", true},
        {"with key operations (an array)", "a6" + entries + "048101", true},
        {"with a text label", "a6" + entries + "646e6f74656178", true},
        {"with a label beyond int64", "a6" + entries + "1bffffffffffffffff00", true},
        {"a label repeated", "a6" + entries + "0102", false},
        {"a label repeated beside a text label", "a7" + entries + "0102" "646e6f74656178", false},
        {"key type as bytes", "a5" "014102" "0326" "2001" "21" + x + "22" + y, false},
        {"algorithm beyond int64", "a5" "0102" "03" "3bffffffffffffffff" "2001" "21" + x + "22" + y, false},
        {"truncated", ("a5" + entries).substr(0, 2 * 40), false},
        {"a pair short", "a6" + entries, false},
        {"indefinite map", "bf" + entries + "ff", false},
        {"a float among the values", "a6" + entries + "04f93c00", true},
    };
    for (const auto& c : cases) {
        auto key = outside::crypto::CoseKey::decode(hex(c.cbor.c_str()));
        EXPECT_EQ(key.ok(), c.ok) << c.name << (key.ok() ? "" : ": " + key.error().debugDescription());
        if (!key.ok()) continue;
        EXPECT_EQ(*key, *reference) << c.name;
        // As a prefix: the key ends where its own bytes end, whatever follows.
        Data followed = hex(c.cbor.c_str());
        // a0 and 01 are themselves valid CBOR items, so a decoder that read on would not stumble
        // over them; only the consumed count would reveal it.
        followed.insert(followed.end(), {0xa0, 0x01});
        std::size_t consumed = 0;
        auto prefix = outside::crypto::CoseKey::decodePrefix(followed, consumed);
        ASSERT_TRUE(prefix.ok()) << c.name;
        EXPECT_EQ(*prefix, *reference) << c.name;
        // Callers depend on this count to find what comes after the key, such as the extension map
        // in authenticator data.
        EXPECT_EQ(consumed, followed.size() - 2) << c.name;
    }
    // A label the algorithm does not read may repeat, through either reading: EdDSA reads no y.
    const std::string eddsa = "0101" "0327" "2006" "21" + x;
    for (const std::string& cbor : {"a6" + eddsa + "2200" "2200", "a7" + eddsa + "2200" "2200" "646e6f74656178"})
        EXPECT_TRUE(outside::crypto::CoseKey::decode(hex(cbor.c_str())).ok()) << cbor;
}

TEST(ClientDataJSON, SerialisesInTheStandardOrder) {
    using Op = JWXPublicKeyCredentialClientData::OperationType;
    struct Case {
        const char* name;
        Op op;
        std::string origin;
        std::optional<std::string> topOrigin;
        std::optional<bool> crossOrigin;
        std::string expected;
    };
    // These bytes encode to "-_8A", which contains both characters that base64url changes from
    // plain base64, so the wrong alphabet would show.
    const Data challenge = {0xFB, 0xFF, 0x00};
    const Case cases[] = {
        {"create, no flag", Op::create, "https://example.com", std::nullopt, std::nullopt,
         R"({"type":"webauthn.create","challenge":"-_8A","origin":"https://example.com"})"},
        {"get, same origin", Op::get, "https://example.com", std::nullopt, false,
         R"({"type":"webauthn.get","challenge":"-_8A","origin":"https://example.com","crossOrigin":false})"},
        {"cross-origin frame carries its top origin", Op::get, "https://login.example.com", "https://shop.example", true,
         R"({"type":"webauthn.get","challenge":"-_8A","origin":"https://login.example.com","crossOrigin":true,"topOrigin":"https://shop.example"})"},
        {"quote, backslash and control characters escaped", Op::create, "a\"b\\c\x01", std::nullopt, std::nullopt,
         R"({"type":"webauthn.create","challenge":"-_8A","origin":"a\"b\\c\u0001"})"},
    };
    for (const auto& c : cases) {
        const JWXPublicKeyCredentialClientData data(c.op, challenge, c.origin, c.topOrigin, c.crossOrigin);
        const Data json = data.toWebAuthnJSON();
        // Compares text and not parsed JSON, because the client data hash covers the exact bytes:
        // another member order would be equal as JSON and still break signatures.
        EXPECT_EQ(std::string(json.begin(), json.end()), c.expected) << c.name;
    }
}

TEST(HostileCBOR, DeclaredLengthsBeyondTheBytesAreRefusedBeforeAllocation) {
    // Each declares far more elements or bytes than follow; found by fuzzing.
    const char* cases[] = {
        "9a450e00000000000000000a",  // array of 0x450e0000 elements
        "bababa5fff",                // map of 0xba5fffxx pairs
        "5bffffffffffffffff",        // byte string of 2^64-1 bytes
        "9f01ff",                    // indefinite array
        "818181818181818181818181818181818181818181818181818181818181818181818101",  // nested 34 deep
    };
    // Both decoders get every input, because CoseKey has a direct reading of its own beside
    // libcbor and so has its own length checks to prove.
    for (const char* c : cases) {
        EXPECT_FALSE(JWXTAPAuthenticatorMakeCredentialResponse::decode(hex(c)).ok()) << c;
        EXPECT_FALSE(outside::crypto::CoseKey::decode(hex(c)).ok()) << c;
    }
}
