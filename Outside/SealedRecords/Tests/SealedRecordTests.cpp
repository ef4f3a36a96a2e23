/*
 * Checks the two kinds of sealed box: an account's fields sealed under a group key, and a group
 * key wrapped to one member's public key. Each box is bound to a context, the record's name or the
 * group's identifier, and opens only with the right key and the same context. The tests seal, open
 * again, then change one thing at a time and look at which error comes back. Some of them edit
 * bytes at fixed positions, so they depend on the layout of the boxes.
 */
#include <gtest/gtest.h>

#include <string>

#include "Outside/Crypto/P256PrivateKey.h"
#include "Outside/SealedRecords/GroupKey.h"
#include "Outside/SealedRecords/SealedRecord.h"
#include "Outside/SealedRecords/SealedRecordsError.h"
#include "Outside/SealedRecords/Tests/SealedRecordsTestSupport.h"

using namespace outside::sealedrecords;
using outside::sealedrecords::test::isCode;
using outside::sealedrecords::test::text;
using outside::Data;
using outside::crypto::asBytes;
using outside::crypto::P256PrivateKey;

namespace {

// A key of random bytes with the given generation: two calls with the same number give different
// keys. A failure is recorded with EXPECT because ASSERT cannot be used in a function that returns
// a value.
GroupKey key(std::uint32_t generation) {
    auto k = GroupKey::generate(generation);
    EXPECT_TRUE(k.ok());
    return *k;
}


bool contains(const Data& haystack, std::string_view needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

}  // namespace

TEST(SealedRecord, OpensUnderItsKeyAndNameAndShowsNoPlaintext) {
    const GroupKey k = key(3);
    const std::string fields = R"({"password":"hunter2-secret","site":"shop.example","user":"ana"})";
    auto sealed = sealRecord(k, "account-1", asBytes(fields));
    ASSERT_TRUE(sealed.ok());
    // The generation is read from the box without a key, which is how a reader knows which key it
    // needs.
    EXPECT_EQ(sealedGeneration(*sealed), 3u);
    for (std::string_view clear : {"hunter2-secret", "shop.example", "ana", "password"}) EXPECT_FALSE(contains(*sealed, clear)) << clear;
    auto opened = openRecord(k, "account-1", *sealed);
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(text(*opened), fields);

    auto again = sealRecord(k, "account-1", asBytes(fields));
    ASSERT_TRUE(again.ok());
    EXPECT_NE(*again, *sealed) << "a fresh nonce at every seal";
}

TEST(SealedRecord, RefusesWhatWasNotSealedForItsKeyOrName) {
    const GroupKey k = key(1);
    auto sealed = sealRecord(k, "account-1", asBytes("fields"));
    ASSERT_TRUE(sealed.ok());
    Data tampered = *sealed;
    // Flips one bit and keeps the length and the header, so the box still parses and must fail
    // when it is authenticated.
    tampered.back() ^= 1;
    Data otherVersion = *sealed;
    // The first byte tells the format, so this box is refused for its shape and not for its key.
    otherVersion[0] = 9;
    // Generation 1 like k, but other random bytes: the generation matches and only the key itself
    // is wrong.
    GroupKey sameGenerationOtherBytes = key(1);
    // unreadable stands for a well-formed box that does not open with this key and name, malformed
    // for one whose format or length is already wrong.
    struct Case {
        const char* what;
        const GroupKey* key;
        std::string name;
        Data box;
        SealedRecordsErrorCode code;
    } cases[] = {
        {"another record's name", &k, "account-2", *sealed, SealedRecordsErrorCode::unreadable},
        {"another key", &sameGenerationOtherBytes, "account-1", *sealed, SealedRecordsErrorCode::unreadable},
        {"a changed byte", &k, "account-1", tampered, SealedRecordsErrorCode::unreadable},
        {"another format", &k, "account-1", otherVersion, SealedRecordsErrorCode::malformed},
        {"a short box", &k, "account-1", Data(sealed->begin(), sealed->begin() + 20), SealedRecordsErrorCode::malformed},
    };
    for (const auto& c : cases) {
        auto opened = openRecord(*c.key, c.name, c.box);
        ASSERT_FALSE(opened.ok()) << c.what;
        EXPECT_TRUE(isCode(opened.error(), c.code)) << c.what << ": " << opened.error().debugDescription();
    }
}

TEST(SealedRecord, RotationClosesTheRecordToTheOldKey) {
    const GroupKey old = key(1);
    auto next = old.rotated();
    ASSERT_TRUE(next.ok());
    EXPECT_EQ(next->generation, 2u);
    EXPECT_NE(next->bytes, old.bytes);
    auto sealed = sealRecord(old, "account-1", asBytes("fields"));
    ASSERT_TRUE(sealed.ok());
    // Opens with the old key and seals with the next under the same name, so the fields stay the
    // same while the generation goes from 1 to 2.
    auto resealed = resealRecord(old, *next, "account-1", *sealed);
    ASSERT_TRUE(resealed.ok());
    EXPECT_EQ(sealedGeneration(*resealed), 2u);
    auto opened = openRecord(*next, "account-1", *resealed);
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(text(*opened), "fields");
    auto withOld = openRecord(old, "account-1", *resealed);
    ASSERT_FALSE(withOld.ok());
    // The key is generation 1 and the box says 2, so the mismatch is reported as such and not as
    // damage.
    EXPECT_TRUE(isCode(withOld.error(), SealedRecordsErrorCode::unknownGeneration));
    // Even one who kept the old key and relabels the box learns nothing.
    Data relabelled = *resealed;
    // Byte 4 is the low byte of the generation in the header. Set from 2 to 1 it gets past the
    // generation check, and the attempt then fails on the key.
    relabelled[4] = 1;
    auto forced = openRecord(old, "account-1", relabelled);
    ASSERT_FALSE(forced.ok());
    EXPECT_TRUE(isCode(forced.error(), SealedRecordsErrorCode::unreadable));
}

TEST(GroupKeyWrap, OpensOnlyForItsMemberAndGroup) {
    auto member = P256PrivateKey::generate();
    auto other = P256PrivateKey::generate();
    ASSERT_TRUE(member.ok() && other.ok());
    const GroupKey k = key(7);
    auto wrapped = wrapGroupKey(k, member->publicKey(), "group-a");
    ASSERT_TRUE(wrapped.ok());
    EXPECT_EQ(wrapped->size(), kWrappedGroupKeySize);

    auto unwrapped = unwrapGroupKey(*wrapped, *member, "group-a");
    ASSERT_TRUE(unwrapped.ok());
    // The generation travels inside the wrapped key, so the member learns both the bytes and the
    // number that sealed records refer to.
    EXPECT_EQ(unwrapped->generation, 7u);
    EXPECT_EQ(unwrapped->bytes, k.bytes);

    Data tampered = *wrapped;
    // Byte 80 lies behind the public point at the front of the box, so the point still parses and
    // the unwrapping fails. Byte 10 lies inside the point: with one coordinate changed it no
    // longer fits the curve and is refused as malformed.
    tampered[80] ^= 0x40;
    Data offCurve = *wrapped;
    offCurve[10] ^= 1;
    // The cases point at the keys held by member and other, which must outlive the table.
    struct Case {
        const char* what;
        const P256PrivateKey* key;
        std::string context;
        Data wrapped;
        SealedRecordsErrorCode code;
    } cases[] = {
        {"another member", &*other, "group-a", *wrapped, SealedRecordsErrorCode::unreadable},
        {"another group", &*member, "group-b", *wrapped, SealedRecordsErrorCode::unreadable},
        {"a changed byte", &*member, "group-a", tampered, SealedRecordsErrorCode::unreadable},
        {"a point off the curve", &*member, "group-a", offCurve, SealedRecordsErrorCode::malformed},
        {"a short key", &*member, "group-a", Data(wrapped->begin(), wrapped->end() - 1), SealedRecordsErrorCode::malformed},
    };
    for (const auto& c : cases) {
        auto result = unwrapGroupKey(c.wrapped, *c.key, c.context);
        ASSERT_FALSE(result.ok()) << c.what;
        EXPECT_TRUE(isCode(result.error(), c.code)) << c.what << ": " << result.error().debugDescription();
    }
}
