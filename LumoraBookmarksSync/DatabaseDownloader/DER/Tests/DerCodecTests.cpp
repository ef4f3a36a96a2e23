/*
 * Checks the DER decoder and encoder with tables of hand-written bytes, then compares a larger
 * encoding with what the openssl command line tool lists for it. Inputs are byte vectors passed to
 * the codec as borrowed slices, and parsed slices point back into those vectors, so a vector has
 * to outlive the slices made from it. Parsing and encoding share one record layout and template,
 * which lets one test read back what the encoder wrote. The last test needs openssl installed and
 * a writable temporary directory; the rest run in memory.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "LumoraBookmarksSync/DatabaseDownloader/DER/DerCodec.h"
#include "Outside/Testing/TemporaryDirectory.h"

using namespace der;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The slice borrows the vector's storage. A braced list passed straight to it makes a temporary
// that lives until the end of the full expression: enough for a call argument, too short for a
// slice kept in a variable.
DerSlice sliceOf(const Bytes& b) { return DerSlice{b.data(), b.size()}; }
// Copies out the bytes so that a slice can be compared by value. It reads the full stated length,
// so it must not be given a leniently decoded slice that claims more bytes than the buffer holds.
Bytes bytesOf(DerSlice s) { return Bytes(s.data, s.data + s.length); }

constexpr DerTag kContext0Constructed = kDerContextSpecific | kDerConstructed;

// The header is taken by value and grown by n bytes of the fill value. The header must already
// state the matching length: 0x81 0xC8 announces one length byte of value 200, which goes with n =
// 200.
Bytes withContent(Bytes header, std::size_t n, std::uint8_t fill) {
    header.resize(header.size() + n, fill);
    return header;
}

TEST(DerCodecTests, DecodesOrRefusesSingleElements) {
    struct Case {
        const char* name;
        Bytes bytes;
        DerStatus status;
        DerTag tag = 0;
        std::uint64_t contentLength = 0;
    };
    // Most refusals are encodings with a shorter valid form, since DER allows one encoding per
    // value: 0x81 0x05 could be plain 0x05, and tag number 30 fits the single-byte form, which
    // ends there, so 31 is the first valid high-tag number. High-tag digits carry seven bits each:
    // 0x81 0x00 gives 1 * 128 + 0 = 128, and a first digit of 0x80 only adds a zero. Ten digits of
    // all ones make 70 bits, more than the 61 that a tag word keeps for the number.
    const Case cases[] = {
        {"empty SEQUENCE", {0x30, 0x00}, DerStatus::ok, kDerSequence, 0},
        {"one byte", {0x30}, DerStatus::malformed},
        {"indefinite length", {0x30, 0x80, 0x00, 0x00}, DerStatus::malformed},
        {"long form for a short length", {0x30, 0x81, 0x05, 1, 2, 3, 4, 5}, DerStatus::malformed},
        {"leading zero in the length", {0x30, 0x82, 0x00, 0x05, 1, 2, 3, 4, 5}, DerStatus::malformed},
        {"more than eight length bytes", {0x04, 0x89, 1, 1, 1, 1, 1, 1, 1, 1, 1}, DerStatus::malformed},
        {"length bytes missing", {0x04, 0x82, 0x01}, DerStatus::malformed},
        {"high-tag form for number 30", {0x1F, 0x1E, 0x00}, DerStatus::malformed},
        {"padding digit in the tag", {0x1F, 0x80, 0x01, 0x00}, DerStatus::malformed},
        {"tag number 31", {0x1F, 0x1F, 0x00}, DerStatus::ok, 31, 0},
        {"two-digit context tag", {0x9F, 0x81, 0x00, 0x01, 0xAA}, DerStatus::ok, kDerContextSpecific | 128, 1},
        {"tag runs off the end", {0x1F, 0x81, 0x81}, DerStatus::malformed},
        {"tag number past 2^61", {0x1F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x00}, DerStatus::malformed},
        {"content past the end", {0x04, 0x0A, 1, 2, 3, 4}, DerStatus::malformed},
        {"long form, 200 bytes", withContent({0x04, 0x81, 0xC8}, 200, 7), DerStatus::ok, kDerOctetString, 200},
        {"constructed context 0", {0xA0, 0x00}, DerStatus::ok, kContext0Constructed, 0},
    };
    for (const auto& c : cases) {
        DerItem item;
        EXPECT_EQ(decodeDerItem(sliceOf(c.bytes), &item), c.status) << c.name;
        // Tag and length are compared for accepted input only; the failing rows leave those
        // columns at their defaults, and nothing is asserted about the item after a refusal.
        if (c.status == DerStatus::ok) {
            EXPECT_EQ(item.tag, c.tag) << c.name;
            EXPECT_EQ(item.content.length, c.contentLength) << c.name;
        }
    }
}

TEST(DerCodecTests, PrefixAndLenientDecodingReportTheDeclaredLength) {
    // An OCTET STRING that declares 10 content bytes and holds 4, so the strict, prefix and
    // lenient decoders must give different answers.
    const Bytes truncated{0x04, 0x0A, 1, 2, 3, 4};
    DerItem item;
    std::uint64_t declared = 0;
    EXPECT_EQ(decodeDerItemPrefix(sliceOf(truncated), &item, &declared), DerStatus::ok);
    EXPECT_EQ(item.content.length, 4u);
    EXPECT_EQ(declared, 10u);
    // Without a place for the declared length it is the strict decoder.
    EXPECT_EQ(decodeDerItemPrefix(sliceOf(truncated), &item, nullptr), DerStatus::malformed);
    EXPECT_EQ(decodeDerItemLenient(sliceOf(truncated), &item, false), DerStatus::malformed);
    ASSERT_EQ(decodeDerItemLenient(sliceOf(truncated), &item, true), DerStatus::ok);
    // The length is the declared 10 although 4 bytes are present, so this content must not be read
    // to its end. The prefix form above cuts the slice to 4 and reports the 10 separately.
    EXPECT_EQ(item.content.length, 10u);
}

TEST(DerCodecTests, ReadsPrimitives) {
    struct IntegerCase {
        Bytes content;
        DerStatus unsignedStatus;
        std::uint64_t unsignedValue;
        DerStatus signedStatus;
        std::int64_t signedValue;
    };
    // The top bit of the first byte is the sign, so 0x80 is -128 and the unsigned reader refuses
    // it as malformed. A leading 0x00 is accepted only when it keeps the next byte from looking
    // negative: 0x00 0x80 is 128, but 0x00 0x7F is padded. A leading 0xFF before 0x80 is padding
    // in the same way. Nine bytes fit the unsigned reader when the first is that zero, giving 2^64
    // - 1, which is too large for the signed one.
    const IntegerCase integers[] = {
        {{0x00, 0x7F}, DerStatus::malformed, 0, DerStatus::malformed, 0},
        {{0x00, 0x80}, DerStatus::ok, 128, DerStatus::ok, 128},
        {{0x80}, DerStatus::malformed, 0, DerStatus::ok, -128},
        {{0xFF, 0x80}, DerStatus::malformed, 0, DerStatus::malformed, 0},
        {{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, DerStatus::ok, ~std::uint64_t(0), DerStatus::overflow, 0},
        {{0x01, 0, 0, 0, 0, 0, 0, 0, 0}, DerStatus::overflow, 0, DerStatus::overflow, 0},
        {{}, DerStatus::malformed, 0, DerStatus::malformed, 0},
        {{0x7F}, DerStatus::ok, 127, DerStatus::ok, 127},
        {{0xFF}, DerStatus::malformed, 0, DerStatus::ok, -1},
    };
    for (const auto& c : integers) {
        std::uint64_t u = 0;
        std::int64_t s = 0;
        EXPECT_EQ(readDerUnsigned64(sliceOf(c.content), &u), c.unsignedStatus) << ::testing::PrintToString(c.content);
        if (c.unsignedStatus == DerStatus::ok) {
            EXPECT_EQ(u, c.unsignedValue);
        }
        EXPECT_EQ(readDerSigned64(sliceOf(c.content), &s), c.signedStatus) << ::testing::PrintToString(c.content);
        if (c.signedStatus == DerStatus::ok) {
            EXPECT_EQ(s, c.signedValue);
        }
    }
    std::uint32_t u32 = 0;
    std::int32_t s32 = 0;
    // The limits of the 32-bit readers: 2^32 is one more than the unsigned maximum and 2^31 one
    // more than the signed maximum. Both are well-formed integers, so the status is overflow and
    // not malformed.
    EXPECT_EQ(readDerUnsigned32(sliceOf({0x01, 0x00, 0x00, 0x00, 0x00}), &u32), DerStatus::overflow);
    EXPECT_EQ(readDerSigned32(sliceOf({0x00, 0x80, 0x00, 0x00, 0x00}), &s32), DerStatus::overflow);
    EXPECT_EQ(readDerSigned32(sliceOf({0x80, 0x00, 0x00, 0x00}), &s32), DerStatus::ok);
    EXPECT_EQ(s32, std::numeric_limits<std::int32_t>::min());

    bool flag = false;
    // DER has one encoding for true, 0xFF, so 0x01 is refused although it is nonzero. The content
    // must also be exactly one byte long.
    EXPECT_EQ(readDerBoolean(sliceOf({0x01}), &flag), DerStatus::malformed);
    EXPECT_EQ(readDerBoolean(sliceOf({0xFF}), &flag), DerStatus::ok);
    EXPECT_TRUE(flag);
    EXPECT_EQ(readDerBoolean(sliceOf({0x00, 0x00}), &flag), DerStatus::malformed);
    // Empty content stands for a missing optional field, so the default is returned with status
    // ok.
    EXPECT_EQ(readDerBooleanOrDefault(DerSlice{}, true, &flag), DerStatus::ok);
    EXPECT_TRUE(flag);

    struct BitCase {
        Bytes content;
        DerStatus status;
        std::size_t dataLength;
        std::uint8_t unused;
    };
    // The first content byte counts the unused low bits of the last data byte, and those bits must
    // be zero. With a count of 3, 0xF8 (11111000) passes and 0xF9 (11111001) does not. A count of
    // 1 with no data byte has nothing to apply to, and a count of 8 is above the limit of 7. A
    // lone 0x00 is the empty bit string.
    const BitCase bits[] = {
        {{0x00}, DerStatus::ok, 0, 0},
        {{0x01}, DerStatus::malformed, 0, 0},
        {{0x03, 0xF8}, DerStatus::ok, 1, 3},
        {{0x03, 0xF9}, DerStatus::malformed, 0, 0},
        {{0x08, 0x00}, DerStatus::malformed, 0, 0},
        {{}, DerStatus::malformed, 0, 0},
    };
    for (const auto& c : bits) {
        // The outputs start with values no row expects, and the checks below run for failures too,
        // so a refused bit string has to reset both the length and the unused count to 0. The
        // pointer value 1 is a marker and is not dereferenced.
        DerSlice data{reinterpret_cast<const std::uint8_t*>(1), 99};
        std::uint8_t unused = 9;
        EXPECT_EQ(readDerBitString(sliceOf(c.content), &data, &unused), c.status) << ::testing::PrintToString(c.content);
        EXPECT_EQ(data.length, c.dataLength);
        EXPECT_EQ(unused, c.unused);
    }
}

// [INTEGER, optional [0], BOOLEAN]
struct Record {
    DerSlice number;
    DerSlice extra;
    DerSlice flag;
};
// A DerSlice takes 16 bytes, so the fields sit at offsets 0, 16 and 32 of a 48-byte record.
// Template order is element order: the optional field is passed over when the next element has
// another tag, and that same element is then tried against the BOOLEAN.
const DerFieldSpec kRecordSpec[] = {
    {offsetof(Record, number), kDerInteger, 0},
    {offsetof(Record, extra), kContext0Constructed, kDerOptional},
    {offsetof(Record, flag), kDerBoolean, 0},
};

TEST(DerCodecTests, ParsesSequencesAgainstATemplate) {
    struct Case {
        const char* name;
        Bytes bytes;
        DerStatus status;
    };
    // These rows separate the failures. Running out of elements while a required field is open is
    // incompleteSequence, elements left after the last field are malformed, and a well-formed
    // element or outer tag of the wrong kind is unexpectedTag. In the last row the INTEGER
    // declares 5 bytes with 2 remaining, so the element itself fails to decode.
    const Case cases[] = {
        {"without the optional field", {0x30, 0x06, 0x02, 0x01, 0x05, 0x01, 0x01, 0xFF}, DerStatus::ok},
        {"with it", {0x30, 0x08, 0x02, 0x01, 0x05, 0xA0, 0x00, 0x01, 0x01, 0xFF}, DerStatus::ok},
        {"ending after the INTEGER", {0x30, 0x03, 0x02, 0x01, 0x05}, DerStatus::incompleteSequence},
        {"an extra element", {0x30, 0x08, 0x02, 0x01, 0x05, 0x01, 0x01, 0xFF, 0x05, 0x00}, DerStatus::malformed},
        {"a wrong tag first", {0x30, 0x03, 0x04, 0x01, 0x05}, DerStatus::unexpectedTag},
        {"a SET", {0x31, 0x06, 0x02, 0x01, 0x05, 0x01, 0x01, 0xFF}, DerStatus::unexpectedTag},
        {"a broken element inside", {0x30, 0x04, 0x02, 0x05, 0x05, 0x00}, DerStatus::malformed},
    };
    for (const auto& c : cases) {
        // Filled with something else first: a parse clears what it was asked to.
        const DerSlice junk{reinterpret_cast<const std::uint8_t*>(1), 99};
        Record record{junk, junk, junk};
        EXPECT_EQ(parseDerSequence(sliceOf(c.bytes), 3, kRecordSpec, &record, sizeof record, sizeof record), c.status) << c.name;
        if (c.status == DerStatus::ok) {
            EXPECT_EQ(bytesOf(record.number), Bytes{0x05}) << c.name;
            EXPECT_EQ(bytesOf(record.flag), Bytes{0xFF}) << c.name;
        } else if (c.status == DerStatus::incompleteSequence) {
            // The parse cleared the destination before it filled what it found.
            EXPECT_EQ(record.flag.length, 0u) << c.name;
            // Fields matched before the sequence ran out stay filled, so a caller that accepts
            // incompleteSequence can use them and recognise the missing ones by their zero length.
            EXPECT_EQ(bytesOf(record.number), Bytes{0x05}) << c.name;
        }
    }
    // A destination too small for an offset is refused, not written past.
    const Bytes ok{0x30, 0x06, 0x02, 0x01, 0x05, 0x01, 0x01, 0xFF};
    Record record{};
    // With 32 bytes of destination the first two fields fit, but the flag needs bytes 32 to 47.
    // The next call asks to clear 16 bytes of an 8-byte destination, which is a bad argument
    // whatever the input holds.
    EXPECT_EQ(parseDerSequence(sliceOf(ok), 3, kRecordSpec, &record, sizeof(DerSlice) * 2, 0), DerStatus::overflow);
    EXPECT_EQ(parseDerSequence(sliceOf(ok), 3, kRecordSpec, &record, 8, 16), DerStatus::badArgument);
    // An empty template takes only an empty sequence.
    EXPECT_EQ(parseDerSequence(sliceOf({0x30, 0x00}), 0, nullptr, nullptr, 0, 0), DerStatus::ok);
    EXPECT_EQ(parseDerSequence(sliceOf(ok), 0, nullptr, nullptr, 0, 0), DerStatus::malformed);
    // The whole-element option keeps tag and length too.
    const DerFieldSpec whole[] = {{0, kDerInteger, kDerWholeElement}, {16, 0, kDerAnyTag}};
    // Two adjacent slices act as the record, which is why the second field's offset is 16. The
    // first keeps its header, 0x02 0x01 0x05, while the any-tag field stores content alone, 0xFF.
    DerSlice two[2];
    ASSERT_EQ(parseDerSequence(sliceOf(ok), 2, whole, two, sizeof two, sizeof two), DerStatus::ok);
    EXPECT_EQ(bytesOf(two[0]), (Bytes{0x02, 0x01, 0x05}));
    EXPECT_EQ(bytesOf(two[1]), Bytes{0xFF});
}

TEST(DerCodecTests, WalksSetItems) {
    const Bytes set{0x31, 0x09, 0x02, 0x01, 0x01, 0x02, 0x01, 0x02, 0x02, 0x01, 0x03};
    struct Seen {
        std::vector<std::uint64_t> values;
        std::size_t stopAfter = 99;
    };
    // Captures nothing, so it converts to the plain function pointer that forEachDerSetItem takes;
    // its state travels through the context pointer. A read error is returned to end the walk with
    // that status.
    auto visit = [](void* context, const DerItem& item, bool* stop) {
        auto* seen = static_cast<Seen*>(context);
        std::uint64_t v = 0;
        if (auto st = readDerUnsigned64(item.content, &v); st != DerStatus::ok) return st;
        seen->values.push_back(v);
        *stop = seen->values.size() == seen->stopAfter;
        return DerStatus::ok;
    };
    Seen all;
    EXPECT_EQ(forEachDerSetItem(sliceOf(set), &all, visit), DerStatus::ok);
    EXPECT_EQ(all.values, (std::vector<std::uint64_t>{1, 2, 3}));
    Seen two;
    // The visitor stores the value before it raises stop, so the second item is included and the
    // third is not visited. Stopping early still returns ok.
    two.stopAfter = 2;
    EXPECT_EQ(forEachDerSetItem(sliceOf(set), &two, visit), DerStatus::ok);
    EXPECT_EQ(two.values.size(), 2u);
    EXPECT_EQ(forEachDerSetItem(sliceOf({0x04, 0x00}), &all, visit), DerStatus::unexpectedTag);
    // The set itself is well formed, but 0x80 is a negative INTEGER, so the unsigned reader inside
    // the visitor fails and its status becomes the result of the walk.
    EXPECT_EQ(forEachDerSetItem(sliceOf({0x31, 0x03, 0x02, 0x01, 0x80}), &all, visit), DerStatus::malformed);
}

TEST(DerCodecTests, EncodesTagsLengthsAndItems) {
    struct TagCase {
        DerTag tag;
        Bytes bytes;
    };
    const TagCase tags[] = {
        {kDerSequence, {0x30}},
        {31, {0x1F, 0x1F}},
        {kDerContextSpecific | 128, {0x9F, 0x81, 0x00}},
        {kContext0Constructed, {0xA0}},
    };
    for (const auto& c : tags) {
        std::uint8_t out[16];
        std::size_t n = sizeof out;
        ASSERT_EQ(encodeDerTag(c.tag, out, &n), DerStatus::ok);
        EXPECT_EQ(Bytes(out, out + n), c.bytes);
        // The size argument holds the capacity going in and the written count coming out, so it
        // has to be set again before each call. One byte less than needed must overflow; for a
        // single-byte tag that means a capacity of 0.
        n = c.bytes.size() - 1;
        EXPECT_EQ(encodeDerTag(c.tag, out, &n), DerStatus::overflow);
    }
    struct LengthCase {
        std::uint64_t length;
        Bytes bytes;
    };
    // Lengths up to 127 take one byte. From 128 on, the first byte is 0x80 plus the number of
    // length bytes that follow: 0x10000 needs three, so 0x83 0x01 0x00 0x00.
    const LengthCase lengths[] = {{0, {0x00}}, {127, {0x7F}}, {128, {0x81, 0x80}}, {200, {0x81, 0xC8}}, {0x10000, {0x83, 0x01, 0x00, 0x00}}};
    for (const auto& c : lengths) {
        std::uint8_t out[16];
        std::size_t n = 0;
        ASSERT_EQ(encodeDerLength(c.length, out, sizeof out, &n), DerStatus::ok);
        EXPECT_EQ(Bytes(out, out + n), c.bytes);
        EXPECT_EQ(derLengthOfLength(c.length), c.bytes.size());
        EXPECT_EQ(encodeDerLength(c.length, out, c.bytes.size() - 1, &n), DerStatus::overflow);
    }
    const Bytes content{1, 2, 3};
    std::uint8_t out[8];
    std::size_t n = 0;
    EXPECT_EQ(derEncodedSize(kDerOctetString, 3), 5u);
    ASSERT_EQ(encodeDerItem(kDerOctetString, 3, content.data(), out, sizeof out, &n), DerStatus::ok);
    EXPECT_EQ(Bytes(out, out + n), (Bytes{0x04, 0x03, 1, 2, 3}));
    EXPECT_EQ(encodeDerItem(kDerOctetString, 3, content.data(), out, 4, &n), DerStatus::overflow);
}

TEST(DerCodecTests, EncodesSequencesFromTemplates) {
    const Bytes high{0x80};
    const Bytes flag{0xFF};
    Record record{sliceOf(high), DerSlice{}, sliceOf(flag)};
    // The same layout as kRecordSpec, with the INTEGER marked unsigned. Its content 0x80 gains a
    // leading zero and takes 4 bytes with its header, the empty optional field writes nothing, and
    // the flag takes 3. That makes 7 content bytes, 9 with the outer header.
    const DerFieldSpec spec[] = {
        {offsetof(Record, number), kDerInteger, kDerUnsigned},
        {offsetof(Record, extra), kContext0Constructed, kDerOptional},
        {offsetof(Record, flag), kDerBoolean, 0},
    };
    std::size_t size = 0;
    ASSERT_EQ(derSequenceSize(kDerSequence, &record, sizeof record, 3, spec, &size), DerStatus::ok);
    EXPECT_EQ(size, 9u);
    EXPECT_EQ(derSequenceSize(kDerSequence, &record, 3, spec), 9u);
    Bytes out(size);
    std::size_t written = 0;
    ASSERT_EQ(encodeDerSequence(kDerSequence, &record, sizeof record, 3, spec, out.data(), out.size(), &written), DerStatus::ok);
    EXPECT_EQ(out, (Bytes{0x30, 0x07, 0x02, 0x02, 0x00, 0x80, 0x01, 0x01, 0xFF}));
    EXPECT_EQ(written, 9u);
    // A capacity of 8 is one byte short of the whole, and a capacity of 1 cannot hold even the
    // two-byte outer header.
    EXPECT_EQ(encodeDerSequence(kDerSequence, &record, sizeof record, 3, spec, out.data(), 8, &written), DerStatus::overflow);
    EXPECT_EQ(encodeDerSequence(kDerSequence, &record, sizeof record, 3, spec, out.data(), 1, &written), DerStatus::overflow);
    // An offset outside the source is refused.
    EXPECT_EQ(derSequenceSize(kDerSequence, &record, sizeof(DerSlice), 3, spec, &size), DerStatus::overflow);
    // On failure the size is set to 0, so the 9 from the earlier call does not survive.
    EXPECT_EQ(size, 0u);
    // What the encoder writes the template parser reads back.
    Record back{};
    ASSERT_EQ(parseDerSequence(DerSlice{out.data(), written}, 3, kRecordSpec, &back, sizeof back, sizeof back), DerStatus::ok);
    // The parser returns the content bytes as they stand, so the sign-protecting zero is still
    // there; removing it is left to the integer readers.
    EXPECT_EQ(bytesOf(back.number), (Bytes{0x00, 0x80}));
    EXPECT_EQ(back.extra.length, 0u);
}

TEST(DerCodecTests, WritesDigestInfos) {
    const Bytes sha256(32, 0x11), sha1(20, 0x22), md5(16, 0x33);
    std::uint8_t out[64];
    std::size_t n = 0;
    ASSERT_EQ(encodeSha256DigestInfo(sha256.data(), 32, out, sizeof out, &n), DerStatus::ok);
    // The 19 bytes before the digest plus its 32 make 51. The second byte, 0x31, is the 49 that
    // follow the outer header: 15 for the algorithm and 34 for the OCTET STRING.
    EXPECT_EQ(n, 51u);
    EXPECT_EQ(Bytes(out, out + 19), (Bytes{0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20}));
    EXPECT_EQ(encodeSha256DigestInfo(sha256.data(), 31, out, sizeof out, &n), DerStatus::badArgument);
    EXPECT_EQ(encodeSha256DigestInfo(sha256.data(), 32, out, 50, &n), DerStatus::overflow);
    ASSERT_EQ(encodeSha1DigestInfo(sha1.data(), 20, out, sizeof out, &n), DerStatus::ok);
    EXPECT_EQ(n, 35u);
    ASSERT_EQ(encodeMd2Md5DigestInfo(2, md5.data(), 16, out, sizeof out, &n), DerStatus::ok);
    EXPECT_EQ(n, 34u);
    // Byte 13 ends the algorithm's object identifier and is what tells the two digest kinds apart
    // here; 0x05 belongs to kind 2.
    EXPECT_EQ(out[13], 0x05);
    EXPECT_EQ(encodeMd2Md5DigestInfo(3, md5.data(), 16, out, sizeof out, &n), DerStatus::badArgument);
    EXPECT_EQ(encodeMd2Md5DigestInfo(1, nullptr, 16, out, sizeof out, &n), DerStatus::badArgument);
    // Each DigestInfo is one well-formed SEQUENCE of [AlgorithmIdentifier, OCTET STRING].
    const DerFieldSpec info[] = {{0, kDerSequence, 0}, {16, kDerOctetString, 0}};
    DerSlice parts[2];
    // Parses the MD5 form, the last one written successfully. It uses out and n after the two
    // refused calls, so both must still describe that 34-byte result.
    ASSERT_EQ(parseDerSequence(DerSlice{out, n}, 2, info, parts, sizeof parts, sizeof parts), DerStatus::ok);
    EXPECT_EQ(bytesOf(parts[1]), md5);
}

TEST(DerCodecTests, ComparesSlices) {
    const Bytes a{1, 2}, b{1, 2}, c{1, 3};
    const DerSlice sa = sliceOf(a), sb = sliceOf(b), sc = sliceOf(c), empty{};
    EXPECT_TRUE(derSlicesEqual(&sa, &sb));
    EXPECT_FALSE(derSlicesEqual(&sa, &sc));
    EXPECT_FALSE(derSlicesEqual(&sa, nullptr));
    // Two present slices of length 0 are equal even with null data; only an absent slice, a null
    // DerSlice pointer, makes the result false.
    EXPECT_TRUE(derSlicesEqual(&empty, &empty));
}

// One element as `openssl asn1parse` lists it: offset, depth, header length, content length,
// and whether it is constructed.
struct Listed {
    std::size_t offset, depth, headerLength, length;
    bool constructed;
    std::string tag;
    // The tag text is left out on purpose of the comparison's reach: listOurs leaves it empty, and
    // the names openssl prints are checked separately.
    bool operator==(const Listed& o) const {
        return offset == o.offset && depth == o.depth && headerLength == o.headerLength && length == o.length && constructed == o.constructed;
    }
};

// Appends elements in the order openssl prints them, a parent before its children. The start
// pointer stays that of the whole encoding through the recursion, so offsets are absolute. A
// failed assertion returns from the current level only, and the levels above carry on.
void listOurs(DerSlice buffer, const std::uint8_t* start, std::size_t depth, std::vector<Listed>& out) {
    DerCursor cursor;
    ASSERT_EQ(openDerSequenceContent(buffer, &cursor), DerStatus::ok);
    while (true) {
        // Taken before nextDerItem moves the cursor: it is the element's first byte, and the
        // distance from it to the content is the header length.
        const std::uint8_t* at = cursor.next;
        DerItem item;
        const DerStatus st = nextDerItem(&cursor, &item);
        if (st == DerStatus::endOfSequence) return;
        ASSERT_EQ(st, DerStatus::ok);
        const bool constructed = item.tag & kDerConstructed;
        out.push_back({static_cast<std::size_t>(at - start), depth, static_cast<std::size_t>(item.content.data - at),
                       static_cast<std::size_t>(item.content.length), constructed, ""});
        if (constructed) listOurs(item.content, start, depth + 1, out);
    }
}

std::vector<Listed> listedByOpenssl(const std::filesystem::path& file) {
    // Error output is merged into the listing so that a complaint from openssl reaches the line
    // check below and appears in the test failure.
    const std::string command = "openssl asn1parse -inform DER -in '" + file.string() + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string text;
    if (pipe) {
        std::array<char, 512> chunk{};
        while (std::fgets(chunk.data(), chunk.size(), pipe)) text += chunk.data();
        ::pclose(pipe);
    }
    std::vector<Listed> listed;
    // Matches lines such as "3:d=1 hl=2 l= 4 prim: INTEGER :800001". The tag name is matched
    // lazily and ends before the padding, and the optional last group takes the printed value,
    // which is not used.
    const std::regex line(R"(^\s*(\d+):d=(\d+)\s+hl=(\d+)\s+l=\s*(\d+)\s+(prim|cons):\s*([^:]*?)\s*(:.*)?$)");
    std::istringstream lines(text);
    for (std::string l; std::getline(lines, l);) {
        std::smatch m;
        if (!std::regex_match(l, m, line)) {
            ADD_FAILURE() << "openssl said: " << l;
            continue;
        }
        listed.push_back({std::stoul(m[1]), std::stoul(m[2]), std::stoul(m[3]), std::stoul(m[4]), m[5] == "cons", m[6]});
    }
    return listed;
}

TEST(DerCodecTests, EncoderOutputIsWhatOpensslReads) {
    if (std::system("openssl version >/dev/null 2>&1") != 0) GTEST_SKIP() << "openssl is not installed";
    // SEQUENCE { INTEGER (unsigned 0x80..), [0] { UTF8String }, OCTET STRING (200 bytes),
    //            BOOLEAN, [31] primitive, SET { INTEGER } }, each piece built by the encoder.
    std::uint8_t inner[64];
    std::size_t innerLength = 0;
    const std::string text = "dump";
    ASSERT_EQ(encodeDerItem(kDerUTF8String, text.size(), reinterpret_cast<const std::uint8_t*>(text.data()), inner, sizeof inner, &innerLength),
              DerStatus::ok);
    std::uint8_t set[16];
    std::size_t setLength = 0;
    const Bytes one{0x01};
    // The INTEGER is encoded two bytes into the buffer, leaving room for the SET header written by
    // hand below. Its 3 bytes become the length octet, and the whole is then 5. A single length
    // octet is enough for content below 128 bytes.
    ASSERT_EQ(encodeDerItem(kDerInteger, 1, one.data(), set + 2, sizeof set - 2, &setLength), DerStatus::ok);
    set[0] = 0x31;
    set[1] = static_cast<std::uint8_t>(setLength);
    setLength += 2;

    struct Source {
        DerSlice number, context, octets, flag, highTag, set;
    };
    const Bytes number{0x80, 0x00, 0x01};
    const Bytes octets(200, 0x5A);
    const Bytes flag{0xFF};
    const Bytes high{0x07};
    const Source source{sliceOf(number), DerSlice{inner, innerLength}, sliceOf(octets), sliceOf(flag), sliceOf(high), DerSlice{set, setLength}};
    // The context field wraps an already encoded UTF8String, so a nested element comes from plain
    // content. The set is a complete element and is copied raw, without a second header. Tag
    // number 31 forces the high-tag form, and the 200-byte string forces long-form lengths for
    // itself and for the outer SEQUENCE.
    const DerFieldSpec spec[] = {
        {offsetof(Source, number), kDerInteger, kDerUnsigned},
        {offsetof(Source, context), kContext0Constructed, 0},
        {offsetof(Source, octets), kDerOctetString, 0},
        {offsetof(Source, flag), kDerBoolean, 0},
        {offsetof(Source, highTag), kDerContextSpecific | 31, 0},
        {offsetof(Source, set), kDerSet, kDerRaw},
    };
    std::size_t size = 0;
    ASSERT_EQ(derSequenceSize(kDerSequence, &source, sizeof source, 6, spec, &size), DerStatus::ok);
    Bytes encoded(size);
    std::size_t written = 0;
    ASSERT_EQ(encodeDerSequence(kDerSequence, &source, sizeof source, 6, spec, encoded.data(), encoded.size(), &written), DerStatus::ok);
    ASSERT_EQ(written, size);

    outside::testing::TemporaryDirectory directory;
    const auto file = directory / "encoded.der";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // openssl opens the file.
    std::ofstream(file, std::ofstream::binary).write(reinterpret_cast<const char*>(encoded.data()), static_cast<std::streamsize>(encoded.size()));
    const auto theirs = listedByOpenssl(file);

    std::vector<Listed> ours;
    DerItem outer;
    ASSERT_EQ(decodeDerItem(sliceOf(encoded), &outer), DerStatus::ok);
    // The outer element is added by hand at depth 0, because listOurs takes a sequence's content
    // and starts with its children at depth 1.
    ours.push_back({0, 0, static_cast<std::size_t>(outer.content.data - encoded.data()), static_cast<std::size_t>(outer.content.length), true, ""});
    listOurs(outer.content, encoded.data(), 1, ours);
    EXPECT_EQ(theirs, ours);

    const std::vector<std::string> expectedTags{"SEQUENCE", "INTEGER", "cont [ 0 ]", "UTF8STRING", "OCTET STRING", "BOOLEAN", "cont [ 31 ]", "SET",
                                                "INTEGER"};
    std::vector<std::string> tags;
    for (const auto& l : theirs) tags.push_back(l.tag);
    EXPECT_EQ(tags, expectedTags);
    // The unsigned INTEGER gained its leading zero; the 200-byte string its long-form length.
    ASSERT_GE(theirs.size(), 5u);
    EXPECT_EQ(theirs[1].length, 4u);
    EXPECT_EQ(theirs[4].headerLength, 3u);
    EXPECT_EQ(theirs[4].length, 200u);
}

}  // namespace
