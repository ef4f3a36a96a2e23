/*
 * Checks SHA-256, SHA-1, HMAC-SHA-256, the constant-time comparison and the random source against
 * fixed answers or simple properties. Text goes through asBytes into the code being tested, and
 * results come back through toHex to be compared with lowercase hex strings. The SHA-256 table is
 * shared by two tests, one of which picks its first row by index. Besides the one-shot calls, the
 * tests drive the running objects through update and finish, including reuse after finish and, for
 * HMAC, copying.
 */
#include <gtest/gtest.h>

#include <string>

#include "Outside/Crypto/HmacSha256.h"
#include "Outside/Crypto/Random.h"
#include "Outside/Crypto/Sha1.h"
#include "Outside/Crypto/Sha256.h"
#include "Outside/Crypto/Tests/TestBytes.h"

using namespace outside::crypto;
using outside::Data;
using test::fromHex;
using test::toHex;

namespace {

struct ShaCase {
    std::string message;
    const char* digest;
};

// Keep "abc" as the first row, because FinishStartsOver reads its digest as kShaCases[0]. The
// million-character row makes the hash run over thousands of blocks, and the empty row covers a
// message that consists of padding alone.
const ShaCase kShaCases[] = {
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
};

}  // namespace

TEST(Sha256, KnownVectorsOneShotAndIncremental) {
    for (const auto& c : kShaCases) {
        // Only the first 20 characters are shown on failure, so the million-character row doesn't
        // flood the log.
        SCOPED_TRACE(c.message.substr(0, 20));
        EXPECT_EQ(toHex(Sha256::hash(asBytes(c.message))), c.digest);

        // Fed in uneven pieces that straddle the 64-byte block boundary.
        Sha256 running;
        std::string_view rest = c.message;
        // Piece sizes run 1, 4, 13, 40, 121 and so on. After four pieces 58 bytes are in, so the
        // fifth crosses the block edges at 64 and 128. For the empty message the loop never runs,
        // and finish is called without any update.
        for (std::size_t piece = 1; !rest.empty(); piece = piece * 3 + 1) {
            const auto n = std::min(piece, rest.size());
            running.update(asBytes(rest.substr(0, n)));
            rest.remove_prefix(n);
        }
        EXPECT_EQ(toHex(running.finish()), c.digest);
    }
}

TEST(Sha1, KnownVectors) {
    EXPECT_EQ(toHex(sha1(asBytes(std::string("abc")))), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(toHex(sha1(asBytes(std::string()))), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(Sha256, FinishStartsOver) {
    Sha256 running;
    running.update(asBytes("junk"));
    (void)running.finish();
    // If finish left anything behind, this would give the digest of "junkabc" or worse, and not
    // the one for "abc".
    running.update(asBytes("abc"));
    EXPECT_EQ(toHex(running.finish()), kShaCases[0].digest);
}

TEST(HmacSha256, Rfc4231Cases) {
    struct Case {
        int number;
        Data key;
        Data data;
        const char* mac;  // case 5 is truncated to 128 bits
    };
    auto text = [](std::string_view s) { return Data(s.begin(), s.end()); };
    Data key4;
    // Builds the 25 bytes 0x01 to 0x19.
    for (int i = 1; i <= 25; ++i) key4.push_back(static_cast<std::uint8_t>(i));
    const Case cases[] = {
        {1, Data(20, 0x0b), text("Hi There"), "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {2, text("Jefe"), text("what do ya want for nothing?"),
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {3, Data(20, 0xaa), Data(50, 0xdd), "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {4, key4, Data(50, 0xcd), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {5, Data(20, 0x0c), text("Test With Truncation"), "a3b6167473100ee06e0c796c2955552b"},
        {6, Data(131, 0xaa), text("Test Using Larger Than Block-Size Key - Hash Key First"),
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {7, Data(131, 0xaa),
         text("This is a test using a larger than block-size key and a larger than block-size data. The key needs "
              "to be hashed before being used by the HMAC algorithm."),
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        // Its length decides how much of the result is compared: 64 hex digits for a full MAC, but
        // only the first 32 for case 5.
        const std::string expected = c.mac;
        EXPECT_EQ(toHex(HmacSha256::mac(c.key, c.data)).substr(0, expected.size()), expected);

        HmacSha256 running(c.key);
        running.update(ByteView(c.data).first(c.data.size() / 2)).update(ByteView(c.data).subspan(c.data.size() / 2));
        EXPECT_EQ(toHex(running.finish()).substr(0, expected.size()), expected);
        // The same object, reused, keeps its key.
        running.update(c.data);
        EXPECT_EQ(toHex(running.finish()).substr(0, expected.size()), expected);

        // A copy goes on from the state it was copied in, apart from the original.
        HmacSha256 keyed(c.key);
        HmacSha256 fresh(keyed);
        keyed.update(asBytes("something else"));
        EXPECT_EQ(toHex(fresh.update(c.data).finish()).substr(0, expected.size()), expected);
        // Here the copy is taken with half the message absorbed, so it must carry over the
        // buffered bytes as well as the key. For case 1 that is "Hi T", and the copy then receives
        // "here".
        HmacSha256 halfFed(c.key);
        halfFed.update(ByteView(c.data).first(c.data.size() / 2));
        HmacSha256 rest(halfFed);
        halfFed.update(asBytes("something else"));
        EXPECT_EQ(toHex(rest.update(ByteView(c.data).subspan(c.data.size() / 2)).finish()).substr(0, expected.size()), expected);
    }
}

TEST(ConstantTimeEqual, ComparesLengthAndContent) {
    const Data a = fromHex("00112233");
    EXPECT_TRUE(constantTimeEqual(a, fromHex("00112233")));
    // The unequal inputs differ in the last byte, then in the top bit of the first byte, then only
    // in length, where the shorter one is a prefix of a. A comparison that skipped either end or
    // ignored the length would fail one of them.
    EXPECT_FALSE(constantTimeEqual(a, fromHex("00112234")));
    EXPECT_FALSE(constantTimeEqual(a, fromHex("80112233")));
    EXPECT_FALSE(constantTimeEqual(a, fromHex("001122")));
    EXPECT_TRUE(constantTimeEqual({}, {}));
}

TEST(Random, DeliversRequestedCountAndDiffers) {
    auto a = randomBytes(32);
    auto b = randomBytes(32);
    ASSERT_TRUE(a.ok());
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(a->size(), 32u);
    // Two honest 32-byte draws match with a chance of 1 in 2^256, so equality here means a stuck
    // source.
    EXPECT_NE(*a, *b);
    // A count of zero is a valid request that succeeds with no bytes; it isn't an error.
    auto empty = randomBytes(0);
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->empty());
}
