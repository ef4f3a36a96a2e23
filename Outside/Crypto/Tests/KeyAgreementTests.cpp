/*
 * Tests the two steps of agreeing on a key: P-256 Diffie-Hellman, which gives a shared secret, and
 * HKDF-SHA-256, which stretches input bytes to a chosen length. Both are held to published
 * vectors. The HKDF tests also try lengths just outside the accepted range, and the P-256 tests
 * check with freshly generated keys that two sides reach the same secret.
 */
#include <gtest/gtest.h>

#include "Outside/Crypto/CryptoError.h"
#include "Outside/Crypto/HkdfSha256.h"
#include "Outside/Crypto/P256PrivateKey.h"
#include "Outside/Crypto/Tests/TestBytes.h"

using namespace outside::crypto;
using test::fromHex;
using test::toHex;

namespace {

// Inputs and output are hex strings, but length counts bytes, so okm must have twice as many
// digits: 84 for a length of 42.
struct HkdfCase {
    const char* ikm;
    const char* salt;
    const char* info;
    std::size_t length;
    const char* okm;
};

// RFC 5869 appendix A, cases 1 and 3 (the latter with empty salt and info).
const HkdfCase kHkdfCases[] = {
    {"0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "000102030405060708090a0b0c", "f0f1f2f3f4f5f6f7f8f9", 42,
     "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
    {"0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "", "", 42,
     "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
};

}  // namespace

TEST(HkdfSha256, DerivesThePublishedOutputs) {
    for (const auto& c : kHkdfCases) {
        // An output of 42 bytes is more than one 32-byte SHA-256 block, so the expansion has to
        // produce a second block and keep only its first 10 bytes.
        auto okm = hkdfSha256(fromHex(c.ikm), fromHex(c.salt), fromHex(c.info), c.length);
        ASSERT_TRUE(okm.ok());
        EXPECT_EQ(toHex(*okm), c.okm);
    }
}

TEST(HkdfSha256, RefusesLengthsOutsideWhatItCanExpand) {
    // The nearest refused values on either side: nothing at all, and one byte past the maximum.
    for (std::size_t length : {std::size_t{0}, kHkdfSha256MaximumLength + 1}) {
        auto okm = hkdfSha256(fromHex("00"), {}, {}, length);
        ASSERT_FALSE(okm.ok()) << length;
        EXPECT_TRUE(okm.error().is(kErrorDomain, static_cast<std::int64_t>(CryptoErrorCode::invalidArgument)));
    }
}

TEST(P256KeyAgreement, GivesTheKnownSharedSecret) {
    // The first P-256 case of NIST's ECC CDH primitive test vectors.
    auto mine = P256PrivateKey::fromRawScalar(fromHex("7d74731637e3607b5b2b60f644a1e269a0ba56721408ab40f1b36e2b68aadbf3"));
    // The point is 65 bytes: the prefix 04, then 32 bytes of x and 32 bytes of y.
    auto theirs = P256PublicKey::fromUncompressedPoint(fromHex(
        "04700c48f77f56584c5cc632ca65640db91b6bacce3a4df6b42ce7cc838833d287"
        "db71e509e3fd9b060ddb20ba5c51dcc5948d46fbf640dfe0441782cab85fa4ac"));
    ASSERT_TRUE(mine.ok() && theirs.ok());
    auto secret = mine->sharedSecret(*theirs);
    ASSERT_TRUE(secret.ok());
    // The secret is the bare 32-byte x coordinate of the shared point, with no hash applied.
    EXPECT_EQ(toHex(*secret), "46f4ca4b4ff70744f0e5b8be760008effe4ebeb70649ad6b2374e789910098f3");
}

TEST(P256KeyAgreement, BothSidesAgreeAndAThirdKeyDoesNot) {
    auto a = P256PrivateKey::generate();
    auto b = P256PrivateKey::generate();
    auto c = P256PrivateKey::generate();
    ASSERT_TRUE(a.ok() && b.ok() && c.ok());
    auto ab = a->sharedSecret(b->publicKey());
    auto ba = b->sharedSecret(a->publicKey());
    // Uses the same peer as ab but another private key, so a secret that depended on the peer's
    // public key alone would be caught below.
    auto cb = c->sharedSecret(b->publicKey());
    ASSERT_TRUE(ab.ok() && ba.ok() && cb.ok());
    EXPECT_EQ(*ab, *ba);
    EXPECT_NE(*ab, *cb);
}
