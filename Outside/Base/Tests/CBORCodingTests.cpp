/*
 * Pins down the CBOR encoder and decoder for Value from both sides: exact bytes out, equal values
 * back in, and a particular CodingErrorCode for each refusal tried. Inputs are mostly hex literals
 * turned into bytes by fromHex, and results are compared through toHex, isCodingError or Value
 * equality. Larger values are encoded first and then cut, altered or decoded again. The later
 * tests cover what travels outside the byte stream: a long byte string supplied separately, a
 * caller's fixed buffer, and file descriptors carried as indices into a vector that must come
 * through a failed call unchanged.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "Outside/Base/CBOREncodeUpTo.h"
#include "Outside/Base/CBORPlacedBytes.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/Error.h"
#include "Outside/Base/Tests/CodingTestSupport.h"

using namespace outside;
using outside::testing::fromHex;
using outside::testing::isCodingError;
using outside::testing::toHex;

namespace {

// A row is used in both directions: value must encode to exactly hex, and hex must decode to
// something equal to value. An encoding that is acceptable to read but is not the one the encoder
// writes therefore cannot be listed here.
struct KnownVector {
    const char* hex;
    Value value;
};

Value stringTo(const char* s) { return Value(std::string(s)); }

// A CBOR head holds counts up to 23 in itself, so 25 elements force the count into a following
// byte: 98 19 instead of a single byte. The elements 24 and 25 cross the same border and take two
// bytes each, 1818 and 1819.
Value::Array upTo25() {
    Value::Array a;
    for (int i = 1; i <= 25; ++i) a.push_back(i);
    return a;
}

}  // namespace

// Examples from RFC 8949 Appendix A that a Value can hold; the encoder must produce exactly
// these bytes (they are the preferred serialisations) and the decoder must read them back.
TEST(CBORCoding, KnownVectorsEncodeAndDecodeExactly) {
    // Integers take the shortest head that fits: 23 is 17, 24 is 1818, 1000 is 1903e8. A negative
    // number is stored as -1 minus the argument, so -1000 is 3903e7, where 03e7 is 999. Floats
    // take the narrowest width that loses nothing: 1.5 fits a half (f9), 100000.0 needs a single
    // (fa) and 1.1 a double (fb). NaN is absent because it never compares equal to itself.
    const KnownVector cases[] = {
        {"00", 0},
        {"01", 1},
        {"0a", 10},
        {"17", 23},
        {"1818", 24},
        {"1819", 25},
        {"1864", 100},
        {"1903e8", 1000},
        {"1a000f4240", 1000000},
        {"1b000000e8d4a51000", std::int64_t{1000000000000}},
        {"1bffffffffffffffff", std::numeric_limits<std::uint64_t>::max()},
        {"20", -1},
        {"29", -10},
        {"3863", -100},
        {"3903e7", -1000},
        {"3b7fffffffffffffff", std::numeric_limits<std::int64_t>::min()},
        {"f90000", 0.0},
        {"f93c00", 1.0},
        {"fb3ff199999999999a", 1.1},
        {"f93e00", 1.5},
        {"f97bff", 65504.0},
        {"fa47c35000", 100000.0},
        {"fa7f7fffff", 3.4028234663852886e+38},
        {"fb7e37e43c8800759c", 1.0e+300},
        {"f90001", 5.960464477539063e-8},
        {"f90400", 0.00006103515625},
        {"f9c400", -4.0},
        {"fbc010666666666666", -4.1},
        {"f97c00", std::numeric_limits<double>::infinity()},
        {"f9fc00", -std::numeric_limits<double>::infinity()},
        {"f4", false},
        {"f5", true},
        {"f6", nullptr},
        {"40", Data{}},
        {"4401020304", Data{1, 2, 3, 4}},
        {"60", ""},
        {"6161", "a"},
        {"6449455446", "IETF"},
        {"62225c", "\"\\"},
        {"62c3bc", stringTo("\xC3\xBC")},
        {"63e6b0b4", stringTo("\xE6\xB0\xB4")},
        {"64f0908591", stringTo("\xF0\x90\x85\x91")},
        {"80", Value::Array{}},
        {"83010203", Value::Array{1, 2, 3}},
        {"8301820203820405", Value::Array{1, Value::Array{2, 3}, Value::Array{4, 5}}},
        {"98190102030405060708090a0b0c0d0e0f101112131415161718181819", upTo25()},
        {"a0", Value::Dictionary{}},
        {"a26161016162820203", Value::Dictionary{{"a", 1}, {"b", Value::Array{2, 3}}}},
        {"826161a161626163", Value::Array{"a", Value::Dictionary{{"b", "c"}}}},
        {"a56161614161626142616361436164614461656145",
         Value::Dictionary{{"a", "A"}, {"b", "B"}, {"c", "C"}, {"d", "D"}, {"e", "E"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex);
        auto encoded = cbor::encode(c.value);
        ASSERT_TRUE(encoded) << encoded.error().debugDescription();
        EXPECT_EQ(toHex(*encoded), c.hex);
        // Decodes the literal, not the bytes just produced, so a mistake shared by encoder and
        // decoder cannot cancel itself out.
        auto decoded = cbor::decode(fromHex(c.hex));
        ASSERT_TRUE(decoded) << decoded.error().debugDescription();
        EXPECT_EQ(*decoded, c.value) << decoded->debugDescription();
    }
}

// Keys another encoder wrote out of order are read into their places (and written back in order).
TEST(CBORCoding, ReadsMapKeysInAnyOrder) {
    auto v = cbor::decode(fromHex("a3616302616101616203"));
    ASSERT_TRUE(v) << v.error().debugDescription();
    EXPECT_EQ(*v, Value(Value::Dictionary{{"a", 1}, {"b", 3}, {"c", 2}}));
    EXPECT_EQ(toHex(*cbor::encode(*v)), "a3616101616203616302");
}

TEST(CBORCoding, ReadsOtherFloatWidthsNaNAndEpochDates) {
    // NaN cannot be tested by equality, so reading is checked with isnan and writing by the
    // half-width bytes f97e00.
    auto nan = cbor::decode(fromHex("f97e00"));
    ASSERT_TRUE(nan);
    EXPECT_TRUE(std::isnan(*nan->asDouble()));
    EXPECT_EQ(toHex(*cbor::encode(std::nan(""))), "f97e00");
    EXPECT_EQ(*cbor::decode(fromHex("fa3fc00000")), Value(1.5));        // single where half would do
    EXPECT_EQ(*cbor::decode(fromHex("fb3ff8000000000000")), Value(1.5));  // double likewise
    EXPECT_EQ(*cbor::decode(fromHex("f98000")), Value(-0.0));
    EXPECT_EQ(*cbor::decode(fromHex("1800")), Value(0));  // non-preferred heads are accepted
    // Tag 1 (c1) is CBOR's standard epoch date and may hold an integer or a float: 1a514b67b0 is
    // 1363896240, and the double on the next line adds half a second.
    EXPECT_EQ(*cbor::decode(fromHex("c11a514b67b0")), Value(Date::fromUnixSeconds(1363896240)));
    EXPECT_EQ(*cbor::decode(fromHex("c1fb41d452d9ec200000")), Value(Date::fromUnixSeconds(1363896240.5)));
}

TEST(CBORCoding, RoundTripsEveryValueType) {
    Value v = outside::testing::samplePlistValue();
    // The shared sample has no null and no error, so these are added here for the round trip to
    // cover them.
    v["null"] = nullptr;
    v["oddDate"] = Date{0.1};  // not exact as Unix seconds: the private date tag keeps it exact
    Error inner = Error::withDescription("inner.domain", 7, "inner failure");
    // An error with user info and a second error beneath it: both levels have to survive, which
    // the last line of the test checks by reading the inner description back.
    Error outer("outer.domain", -3, {{"key", Value("value")}});
    outer.setUnderlyingError(inner);
    v["error"] = outer;
    auto encoded = cbor::encode(v);
    ASSERT_TRUE(encoded) << encoded.error().debugDescription();
    auto decoded = cbor::decode(*encoded);
    ASSERT_TRUE(decoded) << decoded.error().debugDescription();
    EXPECT_EQ(*decoded, v) << decoded->debugDescription();
    // Asks for the type as well as the value, so that an unsigned number beyond the range of int64
    // is known to come back as Unsigned and not as some other number type.
    EXPECT_EQ(decoded->find("unsigned")->type(), Value::Type::Unsigned);
    EXPECT_EQ(decoded->find("error")->asError()->underlyingError()->localizedDescription(), "inner failure");
}

// Fixes the wire format byte by byte. The head da announces a four-byte tag number: 6f750001 marks
// a date, here followed by 1.5 as a half float, and 6f750003 marks an error. The error's content
// is a map of three keys in order, "code", "domain" and "userInfo", the last being an empty map
// (a0) when there is nothing in it. Changing any of these bytes changes what other readers of the
// format receive.
TEST(CBORCoding, WritesTheDocumentedPrivateTags) {
    EXPECT_EQ(toHex(*cbor::encode(Value(Date{1.5}))), "da6f750001f93e00");
    EXPECT_EQ(toHex(*cbor::encode(Value(Error("d", 2)))), "da6f750003a364636f646502666" "46f6d61696e616468757365" "72496e666fa0");
}

TEST(CBORCoding, RefusesHostileAndUnrepresentableInput) {
    struct Case {
        const char* name;
        const char* hex;
        CodingErrorCode code;
    };
    // Malformed is expected for input that breaks the encoding or the shape required of a tag's
    // content; Unsupported is for sound CBOR with no place in a Value, such as an integer key or
    // -2^64. The huge lengths and counts claim far more than the bytes behind them:
    // 9b0000000100000000 announces 2^32 elements with one byte following. They must fail as
    // Malformed, not as a limit reached. The duplicate key is tried next to its twin and apart
    // from it, so comparing neighbours alone would not be enough.
    const Case cases[] = {
        {"empty", "", CodingErrorCode::Malformed},
        {"trailing bytes", "0000", CodingErrorCode::Malformed},
        {"truncated head", "19ff", CodingErrorCode::Malformed},
        {"huge byte string", "5bffffffffffffffff00", CodingErrorCode::Malformed},
        {"huge text", "7affffffff61", CodingErrorCode::Malformed},
        {"huge array", "9b000000010000000000", CodingErrorCode::Malformed},
        {"huge map", "bb0000000100000000616100", CodingErrorCode::Malformed},
        {"reserved info", "1c", CodingErrorCode::Malformed},
        {"stray break", "ff", CodingErrorCode::Malformed},
        {"indefinite array", "9f01ff", CodingErrorCode::Unsupported},
        {"indefinite string", "7f6161ff", CodingErrorCode::Unsupported},
        {"invalid UTF-8", "62c328", CodingErrorCode::Malformed},
        {"overlong UTF-8", "62c080", CodingErrorCode::Malformed},
        {"surrogate in UTF-8", "63eda080", CodingErrorCode::Malformed},
        {"invalid UTF-8 key", "a162c32801", CodingErrorCode::Malformed},
        {"duplicate key", "a2616101616102", CodingErrorCode::Malformed},
        {"duplicate key out of order", "a3616101616202616103", CodingErrorCode::Malformed},
        {"integer key", "a10102", CodingErrorCode::Unsupported},
        {"negative below int64", "3bffffffffffffffff", CodingErrorCode::Unsupported},
        {"bignum tag", "c249010000000000000000", CodingErrorCode::Unsupported},
        {"undefined", "f7", CodingErrorCode::Unsupported},
        {"simple value", "f0", CodingErrorCode::Unsupported},
        {"date of text", "da6f7500016161", CodingErrorCode::Malformed},
        {"infinite date", "c1f97c00", CodingErrorCode::Malformed},
        {"error without code", "da6f750003a166646f6d61696e6164", CodingErrorCode::Malformed},
        {"error with extra key", "da6f750003a364636f6465016664" "6f6d61696e616461786179", CodingErrorCode::Malformed},
        {"descriptor of text", "da6f7500026161", CodingErrorCode::Malformed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = cbor::decode(fromHex(c.hex));
        ASSERT_FALSE(r) << r->debugDescription();
        EXPECT_TRUE(isCodingError(r.error(), c.code)) << r.error().debugDescription();
        // The message names the format, which helps where several decoders report under the same
        // error domain.
        EXPECT_NE(r.error().localizedDescription().find("CBOR: "), std::string::npos);
    }
}

TEST(CBORCoding, ReportsWhereTheFaultIs) {
    // Bytes 0 to 2 are the array head and two integers, byte 3 is the head of a two-byte text,
    // byte 4 is a valid "a" and byte 5 is the bad ff. The reported offset is that of the offending
    // byte, not of the text's head.
    auto r = cbor::decode(fromHex("8301026261ff"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().localizedDescription(), "CBOR: invalid UTF-8 in text at byte 5");
}

TEST(CBORCoding, RefusesEveryTruncationOfAValidEncoding) {
    Value v = outside::testing::samplePlistValue();
    v["error"] = Error("d", 1, {{"k", 1}});
    auto bytes = *cbor::encode(v);
    // Stops before the full size, so each prefix lacks at least one byte; n = 0 is the empty
    // input. A cut must be reported as Malformed wherever it falls, including inside a tagged
    // error or a multi-byte number.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        auto r = cbor::decode(std::span(bytes.data(), n));
        ASSERT_FALSE(r) << "prefix of " << n << " bytes decoded";
        EXPECT_TRUE(isCodingError(r.error(), CodingErrorCode::Malformed)) << r.error().debugDescription();
    }
}

TEST(CBORCoding, FindsTheFirstLongByteStringByItsHeads) {
    const Data longBytes(300, 1);
    struct Case {
        const char* what;
        Value value;
        std::size_t prefix;  // bytes of the encoding looked at; 0 for all
        bool found;
    };
    // Keys are laid out in order, so the search passes a tagged date, a negative integer and a
    // 400-byte text before it reaches "b". The text is longer than the threshold of 256 but is not
    // a byte string, and the 500 bytes under "c" must not be preferred to the earlier 300.
    Value::Dictionary both{{"0", Value(Date{1000.5})},
                           {"1", Value(-70000)},
                           {"a", Value(std::string(400, 'x'))},
                           {"b", Value(longBytes)},
                           {"c", Value(Data(500, 2))}};
    const std::vector<Case> cases = {
        {"short strings only", Value(Value::Array{Value(Data(10, 1)), Value(std::string(500, 'y'))}), 0, false},
        {"after a date, a number and a long text", Value(both), 0, true},
        {"a string running past the prefix hides what follows", Value(both), 100, false},
        {"nested", Value(Value::Array{Value(1.5), Value(Value::Array{Value(longBytes)})}), 0, true},
    };
    for (const auto& c : cases) {
        auto encoded = cbor::encode(c.value);
        ASSERT_TRUE(encoded) << c.what;
        std::span<const std::uint8_t> prefix(*encoded);
        // With 100 bytes to look at, the 400-byte text begins inside the prefix and ends beyond
        // it. Nothing after it can be located, so the search must come back empty.
        if (c.prefix) prefix = prefix.first(c.prefix);
        auto found = cbor::findLongByteString(prefix, 256);
        ASSERT_EQ(found.has_value(), c.found) << c.what;
        if (!found) continue;
        EXPECT_EQ(found->length, longBytes.size()) << c.what;
        // The offset points at the content itself, past the head, so offset and length together
        // cut out exactly the string's bytes.
        EXPECT_EQ(Data(encoded->begin() + found->offset, encoded->begin() + found->offset + found->length), longBytes)
            << c.what;
    }
}

TEST(CBORCoding, APlacedByteStringIsTakenAsItIsAndOnlyWhereItWasAnnounced) {
    const Value value(Value::Dictionary{{"args", Value(Value::Array{Value(Data(1000, 7)), Value("after")})}});
    auto encoded = cbor::encode(value);
    ASSERT_TRUE(encoded);
    // The threshold is inclusive: a string of exactly 1000 bytes is found when 1000 is asked for.
    // Its content starts at byte 10, after the map head, the five bytes of the key "args", the
    // array head and the three-byte string head 5903e8.
    auto found = cbor::findLongByteString(*encoded, 1000);
    ASSERT_TRUE(found);
    // The input is never read where the placed bytes stand: fill it with what would not decode.
    Data input = *encoded;
    std::fill(input.begin() + found->offset, input.begin() + found->offset + found->length, 0xFF);
    auto placed = std::make_shared<const Data>(Data(1000, 7));
    auto decoded = cbor::decode(input, {}, nullptr, cbor::PlacedBytes{found->offset, placed});
    ASSERT_TRUE(decoded) << decoded.error().debugDescription();
    EXPECT_EQ(*decoded, value);
    // Compares addresses, not contents: the decoded value must hold the very buffer that was
    // passed in, without a copy.
    EXPECT_EQ(decoded->find("args")->asArray()->at(0).asData(), placed.get());

    struct Case {
        const char* what;
        cbor::PlacedBytes placed;
    };
    // Each row breaks the agreement between announcement and input in one way: offset 11 instead
    // of 10, 999 bytes where the head says 1000, or an offset where the map head stands. The
    // intact encoding is used here, so the refusal can come from the mismatch alone.
    const std::vector<Case> misplaced = {
        {"one byte late", {found->offset + 1, placed}},
        {"a length that differs", {found->offset, std::make_shared<const Data>(Data(999, 7))}},
        {"where no string is", {0, placed}},
    };
    for (const auto& c : misplaced) {
        auto refused = cbor::decode(*encoded, {}, nullptr, c.placed);
        ASSERT_FALSE(refused) << c.what;
        EXPECT_TRUE(isCodingError(refused.error(), CodingErrorCode::Malformed)) << c.what;
    }
}

TEST(CBORCoding, EnforcesTheLimits) {
    // The byte 0x81 opens an array of one element, so this is 200 arrays inside each other around
    // a zero. The default depth limit refuses it, and a limit of 201 lets the same bytes through.
    Data deep(200, 0x81);
    deep.push_back(0x00);
    auto r = cbor::decode(deep);
    ASSERT_FALSE(r);
    EXPECT_TRUE(isCodingError(r.error(), CodingErrorCode::LimitExceeded));
    EXPECT_TRUE(cbor::decode(deep, {.maxDepth = 201}));

    // The element limit counts over the whole input, not per container. Three numbers in one array
    // pass, while the nested arrays below hold 2 + 1 + 2 = 5 elements and are refused although
    // none of them has more than two.
    DecodeLimits few{.maxElements = 3};
    EXPECT_TRUE(cbor::decode(fromHex("83010203"), few));
    EXPECT_TRUE(isCodingError(cbor::decode(fromHex("8401020304"), few).error(), CodingErrorCode::LimitExceeded));
    EXPECT_TRUE(isCodingError(cbor::decode(fromHex("8281018201 02"), few).error(), CodingErrorCode::LimitExceeded));
    EXPECT_TRUE(isCodingError(cbor::decode(fromHex("a26161016162820203"), few).error(), CodingErrorCode::LimitExceeded));

    DecodeLimits small{.maxInputBytes = 4};
    EXPECT_TRUE(isCodingError(cbor::decode(fromHex("4401020304"), small).error(), CodingErrorCode::LimitExceeded));
}

// One pass into a buffer at hand: the whole size always, the bytes when they fit, and never a
// byte past the buffer.
TEST(CBORCoding, EncodesUpToABufferAndTellsTheWholeSize) {
    const Value v = outside::testing::samplePlistValue();
    const auto whole = cbor::encode(v);
    ASSERT_TRUE(whole);
    for (std::size_t room : {whole->size() + 7, whole->size(), whole->size() - 1, whole->size() / 2, std::size_t{0}}) {
        SCOPED_TRACE(room);
        // Sixteen marked bytes stand behind the room that is handed over. They, and with them
        // everything from room onwards, must still read 0xEE afterwards, which shows a write past
        // the span even when the encoding does not fit.
        std::vector<std::uint8_t> buffer(room + 16, 0xEE);
        auto size = cbor::encodeUpTo(v, std::span(buffer).first(room));
        ASSERT_TRUE(size);
        EXPECT_EQ(*size, whole->size());
        if (room >= whole->size()) {
            EXPECT_TRUE(std::equal(whole->begin(), whole->end(), buffer.begin()));
        }
        EXPECT_TRUE(std::all_of(buffer.begin() + static_cast<std::ptrdiff_t>(room), buffer.end(),
                                [](std::uint8_t b) { return b == 0xEE; }));
    }
    std::vector<std::uint8_t> small(4);
    EXPECT_TRUE(isCodingError(cbor::encodeUpTo(Value(std::string("\xFF")), small).error(), CodingErrorCode::Unsupported));
    std::vector<int> descriptors{5};
    auto open = std::make_shared<const OwnedFd>(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    // The valid descriptor comes before the text that cannot be encoded, so the failure strikes
    // with a descriptor already met. The caller's list must still hold just its own 5.
    const Value mixed = Value::Array{Value(open), Value(std::string("\xFF"))};
    EXPECT_FALSE(cbor::encodeUpTo(mixed, small, &descriptors));
    EXPECT_EQ(descriptors, std::vector<int>{5});  // left as it was
}

// Empty byte and text strings have no storage to copy from: they encode to their heads alone.
TEST(CBORCoding, EncodesEmptyStringsIntoABuffer) {
    const Value v = Value::Array{Value(outside::Data{}), Value(std::string())};
    std::vector<std::uint8_t> buffer(8, 0xEE);
    auto size = cbor::encodeUpTo(v, buffer);
    ASSERT_TRUE(size);
    EXPECT_EQ(*size, 3u);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 3), (std::vector<std::uint8_t>{0x82, 0x40, 0x60}));
}

TEST(CBORCoding, RefusesWhatItCannotWrite) {
    // A Value may hold a string that is not UTF-8, since nothing refuses it on construction here;
    // the encoder is where it is turned away, as CBOR text has to be UTF-8.
    EXPECT_TRUE(isCodingError(cbor::encode(Value(std::string("\xFF"))).error(), CodingErrorCode::Unsupported));
    EXPECT_TRUE(isCodingError(cbor::encode(Value(Value::Descriptor())).error(), CodingErrorCode::Unsupported));
}

class CBORDescriptors : public ::testing::Test {
protected:
    // Opens anew on each call, so two results have different numbers although they refer to the
    // same file, and the tests can tell them apart.
    static Value::Descriptor openDescriptor() {
        return std::make_shared<const OwnedFd>(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    }
    // What a receiver gets: its own descriptors for the ones the sender listed.
    static std::vector<OwnedFd> received(const std::vector<int>& sent) {
        std::vector<OwnedFd> out;
        // Duplicating gives the receiver numbers of its own, as passing descriptors between
        // processes would. Each copy is closed independently of the sender's.
        for (int fd : sent) out.emplace_back(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
        return out;
    }
};

TEST_F(CBORDescriptors, TravelAsIndicesBesideTheBytes) {
    auto a = openDescriptor(), b = openDescriptor();
    Value v = Value::Array{Value(a), Value::Dictionary{{"fd", Value(b)}}, Value(a)};
    std::vector<int> sent{99};  // the encoder appends after what is there
    auto bytes = cbor::encode(v, &sent);
    ASSERT_TRUE(bytes) << bytes.error().debugDescription();
    // An index is a position in the whole vector, so with 99 already at 0 the first descriptor
    // becomes 1. The one used twice is listed twice, as 1 and 3, because the decoder lets an index
    // be taken once.
    EXPECT_EQ(sent, (std::vector<int>{99, a->get(), b->get(), a->get()}));
    EXPECT_EQ(toHex(*bytes), "83da6f75000201a1626664da6f75000202da6f75000203");

    std::vector<OwnedFd> fds;
    fds.emplace_back();  // index 0: not named by the message
    for (auto& fd : received({a->get(), b->get(), a->get()})) fds.push_back(std::move(fd));
    // The numbers are noted before decoding, because a successful decode moves the descriptors out
    // and leaves the entries invalid.
    int expected1 = fds[1].get(), expected2 = fds[2].get();
    auto decoded = cbor::decode(*bytes, {}, &fds);
    ASSERT_TRUE(decoded) << decoded.error().debugDescription();
    EXPECT_EQ((*(*decoded->asArray())[0].asDescriptor())->get(), expected1);
    EXPECT_EQ((*decoded->asArray())[1].find("fd")->asDescriptor()->get()->get(), expected2);
    EXPECT_FALSE(fds[1].valid());  // ownership moved into the value
    EXPECT_FALSE(fds[3].valid());
}

TEST_F(CBORDescriptors, RefusesBadIndicesAndTakesNothingOnFailure) {
    struct Case {
        const char* name;
        const char* hex;
        std::size_t descriptors;
        CodingErrorCode code;
    };
    // With two descriptors the valid indices are 0 and 1, so 2 is just out of range, and 20
    // encodes -1. In the last row the first element is sound and the stray ff after it fails.
    const Case cases[] = {
        {"index out of range", "da6f75000202", 2, CodingErrorCode::Malformed},
        {"index used twice", "82da6f75000200da6f75000200", 2, CodingErrorCode::Malformed},
        {"negative index", "da6f75000220", 2, CodingErrorCode::Malformed},
        {"later failure", "82da6f75000200ff", 2, CodingErrorCode::Malformed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<OwnedFd> fds;
        for (std::size_t i = 0; i < c.descriptors; ++i) fds.emplace_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        auto r = cbor::decode(fromHex(c.hex), {}, &fds);
        ASSERT_FALSE(r);
        EXPECT_TRUE(isCodingError(r.error(), c.code)) << r.error().debugDescription();
        // Ownership may pass to the value only when the whole decode succeeds. After a failure the
        // caller still owns each descriptor, including one named before the fault.
        for (const auto& fd : fds) EXPECT_TRUE(fd.valid());
    }
}

TEST_F(CBORDescriptors, NeedADescriptorVectorOnBothSides) {
    auto a = openDescriptor();
    auto refused = cbor::encode(Value::Array{1, Value(a)});
    ASSERT_FALSE(refused);
    EXPECT_TRUE(isCodingError(refused.error(), CodingErrorCode::Unsupported));

    std::vector<int> sent{5};
    // The first descriptor is good and the second holds no open file, so the encode fails partway
    // through, after one that could have been listed.
    auto invalid = cbor::encode(Value::Array{Value(a), Value(std::make_shared<const OwnedFd>())}, &sent);
    ASSERT_FALSE(invalid);
    EXPECT_EQ(sent, std::vector<int>{5});  // nothing left behind by the failed encode

    // The bytes are well formed, but without a vector there is nothing for index 0 to refer to,
    // hence Unsupported and not Malformed.
    auto r = cbor::decode(fromHex("da6f75000200"));
    ASSERT_FALSE(r);
    EXPECT_TRUE(isCodingError(r.error(), CodingErrorCode::Unsupported));
}
