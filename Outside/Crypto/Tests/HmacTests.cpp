#include <gtest/gtest.h>

#include <string>

#include "Outside/Crypto/Hmac.h"
#include "Outside/Crypto/HmacSha256.h"
#include "Outside/Crypto/Tests/TestBytes.h"

using namespace outside::crypto;
using test::fromHex;
using test::toHex;

namespace {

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
        EXPECT_EQ(toHex(hmac(HmacDigest::Sha1, key, data).view()), c.sha1);
        EXPECT_EQ(toHex(hmac(HmacDigest::Sha256, key, data).view()), c.sha256);
        EXPECT_EQ(toHex(hmac(HmacDigest::Sha512, key, data).view()), c.sha512);
    }
}

TEST(Hmac, SizesAndAgreementWithIncrementalSha256) {
    EXPECT_EQ(hmacSize(HmacDigest::Sha1), 20u);
    EXPECT_EQ(hmacSize(HmacDigest::Sha256), 32u);
    EXPECT_EQ(hmacSize(HmacDigest::Sha512), 64u);
    // A key longer than the block is hashed first; both paths must agree, also for an empty key.
    for (const std::string& key : {std::string(), std::string(200, 'k')}) {
        const auto one = hmac(HmacDigest::Sha256, asBytes(key), asBytes("message"));
        const auto other = HmacSha256::mac(asBytes(key), asBytes("message"));
        EXPECT_EQ(toHex(one.view()), toHex(other));
    }
}
