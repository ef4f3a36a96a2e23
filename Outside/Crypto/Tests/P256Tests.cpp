/*
 * Exercises P-256 keys and ECDSA signatures: import, export, signing, verifying, and conversion
 * between the DER and raw signature forms. Known values from one published key pin down the
 * results, and generated keys check that exports and signatures survive a round trip. The refusal
 * tests feed malformed scalars, points, PKCS#8 data and signatures, and expect a particular error
 * code as well as failure. Keys work with DER signatures, while the ecdsa functions translate to
 * and from the 64-byte raw form.
 */
#include <gtest/gtest.h>

#include "Outside/Crypto/CryptoError.h"
#include "Outside/Crypto/EcdsaSignature.h"
#include "Outside/Crypto/P256PrivateKey.h"
#include "Outside/Crypto/Tests/TestBytes.h"

using namespace outside::crypto;
using outside::Data;
using test::fromHex;
using test::toHex;

namespace {

// The P-256 key of RFC 6979 appendix A.2.5 and its deterministic signature of "sample"
// with SHA-256.
const char* kScalar = "c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721";
// Uncompressed form: 04, then x, then y, 65 bytes in all.
const char* kPoint =
    "0460fed4ba255a9d31c961eb74c6356d68c049b8923b61fa6ce669622e60f29fb6"
    "7903fe1008b8bc99a41ae9e95628bc64f2f1b20c2d7e9f5177a3c294d4462299";
// r followed by s, 32 bytes each, with no framing.
const char* kRawSampleSignature =
    "efd48b2aacb6a8fd1140dd9cd45e81d69d2c877b56aaf991c34d0ea84eaf3716"
    "f7cb1c942d657c41d436c7a1b6e29f65f3e900dbb9aff4064dc4ab2f843acda8";
// The same r and s as DER integers. Both begin with a byte above 7f (ef and f7), so each needs a
// leading 00 to stay positive and takes 33 bytes (hex 21). With two header bytes each that makes
// 70, the 46 in the sequence header.
const char* kDerSampleSignature =
    "3046022100efd48b2aacb6a8fd1140dd9cd45e81d69d2c877b56aaf991c34d0ea84eaf3716"
    "022100f7cb1c942d657c41d436c7a1b6e29f65f3e900dbb9aff4064dc4ab2f843acda8";
// P-256 group order n.
const char* kOrder = "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551";

// Compares the domain together with the code, so an equal number from another error domain doesn't
// pass.
bool isCode(const outside::Error& e, CryptoErrorCode code) {
    return e.is(kErrorDomain, static_cast<std::int64_t>(code));
}

}  // namespace

TEST(P256, KnownScalarGivesKnownPublicPoint) {
    auto key = P256PrivateKey::fromRawScalar(fromHex(kScalar));
    ASSERT_TRUE(key.ok()) << key.error().debugDescription();
    EXPECT_EQ(toHex(key->publicKey().uncompressedPoint()), kPoint);
    // The scalar must come back as all 32 bytes, unchanged by the import.
    EXPECT_EQ(toHex(key->rawScalar()), kScalar);
}

TEST(P256, VerifiesKnownSignatureAndRejectsOthers) {
    auto publicKey = P256PublicKey::fromUncompressedPoint(fromHex(kPoint));
    ASSERT_TRUE(publicKey.ok()) << publicKey.error().debugDescription();
    const Data der = fromHex(kDerSampleSignature);
    EXPECT_TRUE(publicKey->verify(asBytes("sample"), der));
    EXPECT_FALSE(publicKey->verify(asBytes("samplf"), der));
    Data altered = der;
    // Index 10 lies inside r, which occupies bytes 5 to 36. The DER framing stays valid, so the
    // refusal has to come from the signature check and not from the parser.
    altered[10] ^= 1;
    EXPECT_FALSE(publicKey->verify(asBytes("sample"), altered));
    EXPECT_FALSE(publicKey->verify(asBytes("sample"), fromHex(kRawSampleSignature)));  // raw is not DER
    EXPECT_FALSE(publicKey->verify(asBytes("sample"), {}));
}

TEST(P256, SignVerifyRoundTrip) {
    auto key = P256PrivateKey::generate();
    ASSERT_TRUE(key.ok());
    const auto message = asBytes("client data hash");
    auto signature = key->sign(message);
    ASSERT_TRUE(signature.ok());
    EXPECT_TRUE(key->publicKey().verify(message, *signature));

    auto other = P256PrivateKey::generate();
    ASSERT_TRUE(other.ok());
    // Same message and signature under an unrelated key: a valid signature must be tied to its
    // signer.
    EXPECT_FALSE(other->publicKey().verify(message, *signature));
    EXPECT_FALSE(key->publicKey() == other->publicKey());
}

TEST(P256, PrivateKeyExportsRoundTrip) {
    auto key = P256PrivateKey::generate();
    ASSERT_TRUE(key.ok());
    // The reference for both imports below: the public point has to be derived again correctly
    // from a raw scalar and from PKCS#8.
    const Data point = key->publicKey().uncompressedPoint();

    auto fromScalar = P256PrivateKey::fromRawScalar(key->rawScalar());
    ASSERT_TRUE(fromScalar.ok());
    EXPECT_EQ(fromScalar->publicKey().uncompressedPoint(), point);

    const SecureBytes pkcs8 = key->pkcs8Der();
    ASSERT_FALSE(pkcs8.empty());
    auto fromPkcs8 = P256PrivateKey::fromPkcs8Der(pkcs8);
    ASSERT_TRUE(fromPkcs8.ok()) << fromPkcs8.error().debugDescription();
    EXPECT_EQ(fromPkcs8->publicKey().uncompressedPoint(), point);
    EXPECT_TRUE(fromPkcs8->publicKey() == key->publicKey());

    // A key made from one export signs for the original public key.
    auto signature = fromPkcs8->sign(asBytes("m"));
    ASSERT_TRUE(signature.ok());
    EXPECT_TRUE(key->publicKey().verify(asBytes("m"), *signature));
}

TEST(P256, RefusesInvalidScalars) {
    // Valid scalars run from 1 to n - 1. The order ends in 51, so lowering the last byte gives n -
    // 1 without a borrow, the largest value that must be accepted.
    Data orderMinusOne = fromHex(kOrder);
    orderMinusOne.back() -= 1;
    EXPECT_TRUE(P256PrivateKey::fromRawScalar(orderMinusOne).ok());

    // Zero and the order are the nearest values outside the range. The 31-byte case is numerically
    // in range, so only its length can be the reason to refuse it; input must be exactly 32 bytes.
    const std::pair<const char*, Data> cases[] = {
        {"zero", Data(32, 0)},
        {"order", fromHex(kOrder)},
        {"all ones", Data(32, 0xff)},
        {"short", Data(31, 1)},
        {"long", Data(33, 1)},
    };
    for (const auto& [name, scalar] : cases) {
        SCOPED_TRACE(name);
        auto key = P256PrivateKey::fromRawScalar(scalar);
        ASSERT_FALSE(key.ok());
        EXPECT_TRUE(isCode(key.error(), CryptoErrorCode::invalidKey));
    }
}

TEST(P256, RefusesInvalidPoints) {
    const Data valid = fromHex(kPoint);
    // Applies one change to a new copy of the valid point, so the cases can't affect each other.
    auto with = [&](auto change) {
        Data p = valid;
        change(p);
        return p;
    };
    // The 03 case is a proper compressed encoding of this very point, since its y is odd, and is
    // refused for its form alone. The "zeros" case keeps the 04 prefix, so it tests the point (0,
    // 0), which isn't on the curve.
    const std::pair<const char*, Data> cases[] = {
        {"off the curve", with([](Data& p) { p.back() ^= 1; })},
        {"x off the curve", with([](Data& p) { p[1] ^= 1; })},
        {"compressed prefix", with([](Data& p) { p[0] = 0x02; })},
        {"hybrid prefix", with([](Data& p) { p[0] = 0x06; })},
        {"compressed form", with([](Data& p) { p[0] = 0x03; p.resize(33); })},
        {"truncated", with([](Data& p) { p.pop_back(); })},
        {"zeros", with([](Data& p) { std::fill(p.begin() + 1, p.end(), 0); })},
        {"empty", Data{}},
    };
    for (const auto& [name, point] : cases) {
        SCOPED_TRACE(name);
        auto key = P256PublicKey::fromUncompressedPoint(point);
        ASSERT_FALSE(key.ok());
        EXPECT_TRUE(isCode(key.error(), CryptoErrorCode::invalidKey)) << key.error().debugDescription();
    }
}

TEST(P256, RefusesMalformedPkcs8) {
    auto key = P256PrivateKey::generate();
    ASSERT_TRUE(key.ok());
    const SecureBytes der = key->pkcs8Der();
    SecureBytes trailing = der;
    trailing.push_back(0);
    SecureBytes truncated(der.begin(), der.end() - 1);
    // The last value is 40 bytes of 30: it reads as a sequence claiming 48 bytes of content when
    // only 38 follow, so a parser that trusts the length would run past the end.
    for (const auto& bad : {trailing, truncated, SecureBytes{}, SecureBytes(40, 0x30)}) {
        auto parsed = P256PrivateKey::fromPkcs8Der(bad);
        ASSERT_FALSE(parsed.ok());
        EXPECT_TRUE(isCode(parsed.error(), CryptoErrorCode::invalidKey)) << parsed.error().debugDescription();
    }
}

TEST(EcdsaSignature, ConvertsKnownSignatureBothWays) {
    auto raw = ecdsa::derToRaw(fromHex(kDerSampleSignature));
    ASSERT_TRUE(raw.ok()) << raw.error().debugDescription();
    EXPECT_EQ(toHex(*raw), kRawSampleSignature);
    auto der = ecdsa::rawToDer(fromHex(kRawSampleSignature));
    ASSERT_TRUE(der.ok());
    EXPECT_EQ(toHex(*der), kDerSampleSignature);
}

TEST(EcdsaSignature, ShortValuesArePaddedAndMinimallyEncoded) {
    // r = 1, s = 0x7f: one-byte integers in DER, left-padded to 32 bytes in raw form.
    const Data der = fromHex("300602010102017f");
    auto raw = ecdsa::derToRaw(der);
    ASSERT_TRUE(raw.ok());
    // Each value is right-aligned in its half, so r ends at index 31 and s at index 63.
    Data expected(64, 0);
    expected[31] = 1;
    expected[63] = 0x7f;
    EXPECT_EQ(*raw, expected);
    // Going back must drop the zero padding. 7f has its top bit clear, so no 00 is put in front
    // and the result is the same 8 bytes.
    auto back = ecdsa::rawToDer(expected);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, der);
}

TEST(EcdsaSignature, GeneratedSignaturesSurviveRawRoundTrip) {
    auto key = P256PrivateKey::generate();
    ASSERT_TRUE(key.ok());
    for (int i = 0; i < 8; ++i) {
        auto signature = key->sign(asBytes("m"));
        ASSERT_TRUE(signature.ok());
        auto raw = ecdsa::derToRaw(*signature);
        ASSERT_TRUE(raw.ok());
        EXPECT_EQ(raw->size(), 64u);
        auto der = ecdsa::rawToDer(*raw);
        ASSERT_TRUE(der.ok());
        // Byte equality holds only if sign itself produces the minimal DER that rawToDer writes.
        EXPECT_EQ(*der, *signature);
    }
}

TEST(EcdsaSignature, RefusesMalformedInput) {
    // Apart from the empty input, the cases break one rule each. "00 01" is 1 with a needless
    // zero, 81 has its sign bit set, and the oversized r has 34 bytes, which can't fit the 32-byte
    // raw half. The truncated case keeps 70 of 72 bytes.
    const std::pair<const char*, Data> derCases[] = {
        {"empty", Data{}},
        {"trailing byte", fromHex(std::string(kDerSampleSignature) + "00")},
        {"truncated", fromHex(std::string(kDerSampleSignature).substr(0, 140))},
        {"non-minimal integer", fromHex("300702020001020101")},
        {"negative r", fromHex("3006020181020101")},
        {"zero r", fromHex("3006020100020101")},
        {"r too large", fromHex("302702220100" + std::string(64, 'f') + "020101")},
        {"not a sequence", fromHex("3106020101020101")},
    };
    for (const auto& [name, der] : derCases) {
        SCOPED_TRACE(name);
        auto raw = ecdsa::derToRaw(der);
        ASSERT_FALSE(raw.ok());
        EXPECT_TRUE(isCode(raw.error(), CryptoErrorCode::invalidSignature));
    }
    // Raw input must be exactly 64 bytes. In the zero cases the other half is 32 bytes of 11, so
    // only the zero half is at fault.
    const std::pair<const char*, Data> rawCases[] = {
        {"short", Data(63, 1)},
        {"long", Data(65, 1)},
        {"zero r", fromHex(std::string(64, '0') + std::string(64, '1'))},
        {"zero s", fromHex(std::string(64, '1') + std::string(64, '0'))},
    };
    for (const auto& [name, raw] : rawCases) {
        SCOPED_TRACE(name);
        auto der = ecdsa::rawToDer(raw);
        ASSERT_FALSE(der.ok());
        EXPECT_TRUE(isCode(der.error(), CryptoErrorCode::invalidSignature));
    }
}
