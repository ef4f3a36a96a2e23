/*
 * Runs the one-shot hmac function with SHA-1, SHA-256 and SHA-512 against published vectors, and
 * then against the separate HmacSha256 class. Keys and messages are turned into bytes, the digest
 * is chosen by an HmacDigest value, and the result is read through view() and compared as hex. The
 * key lengths cover the empty key, short keys and keys longer than the digest's block, since HMAC
 * prepares the last kind differently.
 */
#include <gtest/gtest.h>

#include <string>

#include "Outside/Crypto/Hmac.h"
#include "Outside/Crypto/HmacSha256.h"
#include "Outside/Crypto/Tests/TestBytes.h"

using namespace outside::crypto;
using test::fromHex;
using test::toHex;

namespace {

// One key and message with the expected MAC under three digests. The key is written in hex and
// must be decoded, while data is used as plain text; name only labels failures.
struct HmacCase {
    const char* name;
    std::string keyHex;
    std::string data;
    const char* sha1;
    const char* sha256;
    const char* sha512;
};

// RFC 2202 (SHA-1) and RFC 4231 (SHA-256, SHA-512) share their first inputs.
const HmacCase kCases[] = {
    {"short key", "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "Hi There",
     "b617318655057264e28bc0b6fb378c8ef146be00",
     "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7",
     "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cde"
     "daa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854"},
    {"text key", "4a656665", "what do ya want for nothing?",
     "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79",
     "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843",
     "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea250554"
     "9758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737"},
};

}  // namespace

TEST(Hmac, KnownVectorsForEachDigest) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto key = fromHex(c.keyHex);
        const auto data = asBytes(c.data);
        // The whole hex string is compared, so a view of the wrong length fails too: SHA-1 must
        // give exactly 40 digits, SHA-256 64 and SHA-512 128.
        EXPECT_EQ(toHex(hmac(HmacDigest::Sha1, key, data).view()), c.sha1);
        EXPECT_EQ(toHex(hmac(HmacDigest::Sha256, key, data).view()), c.sha256);
        EXPECT_EQ(toHex(hmac(HmacDigest::Sha512, key, data).view()), c.sha512);
    }
}

// Keys longer than the digest's block are hashed first (RFC 2202 cases 6 and 7, RFC 4231 cases
// 6 and 7 for SHA-512).
TEST(Hmac, KnownVectorsWithKeysLongerThanTheBlock) {
    const std::string hashKeyFirst = "Test Using Larger Than Block-Size Key - Hash Key First";
    struct Case {
        HmacDigest digest;
        // In bytes, and it must exceed the digest's block to reach the key-hashing path. 80 is
        // enough for SHA-1 with its 64-byte block, but SHA-512 has a 128-byte block and so needs
        // 131.
        std::size_t keySize;
        std::string data;
        const char* mac;
    };
    const Case cases[] = {
        {HmacDigest::Sha1, 80, hashKeyFirst, "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {HmacDigest::Sha1, 80, "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
        {HmacDigest::Sha512, 131, hashKeyFirst,
         "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f352"
         "6b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0aec8b915a985d786598"},
        {HmacDigest::Sha512, 131,
         "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be "
         "hashed before being used by the HMAC algorithm.",
         "e37b6a775dc87dbaa4dfa9f96e5e3ffddebd71f8867289865df5a32d20cdc944"
         "b6022cac3c4982b10d5eeb55c3e4de15134676fb6de0446065c97440fa8c6a58"},
    };
    for (const auto& c : cases) {
        // These rows have no name, so the expected MAC identifies the failing one.
        SCOPED_TRACE(c.mac);
        // Parentheses select the constructor that takes a count and a character, giving keySize
        // copies of the byte 0xaa.
        const std::string key(c.keySize, '\xaa');
        EXPECT_EQ(toHex(hmac(c.digest, asBytes(key), asBytes(c.data)).view()), c.mac);
    }
}

TEST(Hmac, SizesAndAgreementWithIncrementalSha256) {
    // Sizes are in bytes, half the number of hex digits in the vectors above.
    EXPECT_EQ(hmacSize(HmacDigest::Sha1), 20u);
    EXPECT_EQ(hmacSize(HmacDigest::Sha256), 32u);
    EXPECT_EQ(hmacSize(HmacDigest::Sha512), 64u);
    // A key longer than the block is hashed first; both paths must agree, also for an empty key.
    for (const std::string& key : {std::string(), std::string(200, 'k')}) {
        // The 200-byte key is over SHA-256's 64-byte block and is reduced to a 32-byte hash first,
        // while the empty key becomes a block of zeros. No published MAC is needed, because the
        // two results are compared with each other.
        const auto one = hmac(HmacDigest::Sha256, asBytes(key), asBytes("message"));
        const auto other = HmacSha256::mac(asBytes(key), asBytes("message"));
        EXPECT_EQ(toHex(one.view()), toHex(other));
    }
}
