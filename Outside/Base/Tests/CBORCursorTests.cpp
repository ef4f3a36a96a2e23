/*
 * Tests the cursor that reads CBOR items one at a time from a byte span, without building a Value.
 * The first test runs a table of single items through one chosen read each and checks whether it
 * is accepted. The second walks a whole record in the order its keys were written and compares
 * epoch dates with the result of cbor::decode, so the two readers are held to the same meaning.
 */
#include "Outside/Base/CBORCursor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Outside/Base/Coding.h"

using outside::Data;
using outside::Date;
using outside::cbor::Cursor;

// Every read on the bytes an encoder of values writes for the same thing, and the neighbours
// the cursor leaves to the tree decoder.
TEST(CBORCursor, ReadsWhatTheEncoderWritesAndRefusesEverythingElse) {
    using outside::Value;
    auto bytesOf = [](const Value& v) { return *outside::cbor::encode(v); };
    // Names the cursor method a row goes through. The methods take results of different types, so
    // the switch below picks the call and leaves a plain bool to compare.
    enum class Read { Map, Array, Text, UncheckedText, Bytes, Boolean, Unsigned, Integer, Date, Null };
    struct Case {
        std::string what;
        Data bytes;
        Read read;
        bool accepted;
    };
    // Most accepted rows come from the encoder, so reader and writer are tied together; the bytes
    // written by hand are mainly forms to be refused. 2^63 is one more than the largest int64, so
    // it reads as unsigned but not as integer. The bytes 62 C3 28 fail as text yet pass unchecked,
    // while a byte string fails both: leaving out the UTF-8 check does not leave out the type
    // check. The head A3 promises three pairs where one follows, and map must refuse at the head.
    const std::vector<Case> cases{
        {"a map", bytesOf(Value(Value::Dictionary{{"a", Value(1)}})), Read::Map, true},
        {"an array", bytesOf(Value(Value::Array{Value(1)})), Read::Array, true},
        {"text", bytesOf(Value("caf\xC3\xA9")), Read::Text, true},
        {"bytes", bytesOf(Value(Data{1, 2})), Read::Bytes, true},
        {"true", bytesOf(Value(true)), Read::Boolean, true},
        {"a large unsigned", bytesOf(Value(std::uint64_t{1} << 63)), Read::Unsigned, true},
        {"a negative integer", bytesOf(Value(-5)), Read::Integer, true},
        {"a date", bytesOf(Value(Date{12.5})), Read::Date, true},
        {"a null", bytesOf(Value()), Read::Null, true},
        {"a negative number as unsigned", bytesOf(Value(-5)), Read::Unsigned, false},
        {"an unsigned beyond int64 as integer", bytesOf(Value(std::uint64_t{1} << 63)), Read::Integer, false},
        {"a float as integer", bytesOf(Value(1.5)), Read::Integer, false},
        {"text as bytes", bytesOf(Value("a")), Read::Bytes, false},
        {"invalid UTF-8", {0x62, 0xC3, 0x28}, Read::Text, false},
        {"invalid UTF-8 as a key left unchecked", {0x62, 0xC3, 0x28}, Read::UncheckedText, true},
        {"bytes as a key left unchecked", bytesOf(Value(Data{1})), Read::UncheckedText, false},
        {"a truncated text", {0x63, 'a', 'b'}, Read::Text, false},
        {"a map longer than the input", {0xA3, 0x61, 'a', 0x01}, Read::Map, false},
        {"an indefinite array", {0x9F, 0x01, 0xFF}, Read::Array, false},
        {"a reserved head", {0x1C}, Read::Integer, false},
        {"a date that is not finite", {0xDA, 0x6F, 0x75, 0x00, 0x01, 0xF9, 0x7C, 0x00}, Read::Date, false},
        {"a date holding text", {0xDA, 0x6F, 0x75, 0x00, 0x01, 0x61, 'a'}, Read::Date, false},
        {"another tag", {0xC2, 0x41, 0x01}, Read::Date, false},
        {"undefined as a flag", {0xF7}, Read::Boolean, false},
        {"nothing", {}, Read::Null, false},
    };
    for (const auto& c : cases) {
        Cursor in(c.bytes);
        std::uint64_t count = 0, u = 0;
        std::int64_t i = 0;
        std::string_view text;
        std::span<const std::uint8_t> bytes;
        bool flag = false;
        Date date;
        bool read = false;
        switch (c.read) {
            case Read::Map: read = in.map(count); break;
            case Read::Array: read = in.array(count); break;
            case Read::Text: read = in.text(text); break;
            case Read::UncheckedText: read = in.uncheckedText(text); break;
            case Read::Bytes: read = in.bytes(bytes); break;
            case Read::Boolean: read = in.boolean(flag); break;
            case Read::Unsigned: read = in.unsignedInteger(u); break;
            case Read::Integer: read = in.integer(i); break;
            case Read::Date: read = in.date(date); break;
            case Read::Null: read = in.null(); break;
        }
        EXPECT_EQ(read, c.accepted) << c.what;
        // Reading a map or an array consumes its head and yields the count, leaving the elements
        // to be read next. The other reads take the whole item, so the cursor must then stand at
        // the end.
        if (read && c.read != Read::Map && c.read != Read::Array) {
            EXPECT_TRUE(in.atEnd()) << c.what;
        }
    }
}

TEST(CBORCursor, ReadsValuesAsTheTreeDecoderDoes) {
    using outside::Value;
    const Data record = *outside::cbor::encode(Value(Value::Dictionary{
        {"d", Value(Date{-1e9})}, {"n", Value(-7)}, {"s", Value("x")}, {"u", Value(std::uint64_t{40})}}));
    Cursor in(record);
    std::uint64_t count = 0, u = 0;
    std::int64_t n = 0;
    std::string_view key, s;
    Date d;
    ASSERT_TRUE(in.map(count));
    EXPECT_EQ(count, 4u);
    // The order of reads matters: each one moves the cursor on, so the key is read and compared
    // before the value behind it. ASSERT stops at the first mismatch, since later reads would
    // start in the wrong place.
    ASSERT_TRUE(in.text(key) && key == "d" && in.date(d));
    EXPECT_EQ(d, Date{-1e9});
    ASSERT_TRUE(in.text(key) && key == "n" && in.integer(n));
    EXPECT_EQ(n, -7);
    ASSERT_TRUE(in.text(key) && key == "s" && in.text(s));
    EXPECT_EQ(s, "x");
    ASSERT_TRUE(in.text(key) && key == "u" && in.unsignedInteger(u));
    EXPECT_EQ(u, 40u);
    EXPECT_TRUE(in.atEnd());

    // Tag 1 holds Unix seconds, in any number form.
    for (const Data& epoch : {Data{0xC1, 0x1A, 0x5F, 0x5E, 0x10, 0x00}, Data{0xC1, 0xFB, 0x41, 0xD7, 0xD7, 0x84, 0x00, 0x00, 0x00, 0x00}}) {
        Cursor c(epoch);
        ASSERT_TRUE(c.date(d));
        // Both inputs hold 1600000000, once as a 32-bit integer and once as a double. The expected
        // date comes from the tree decoder and not from a literal, so the two readers have to
        // agree.
        EXPECT_EQ(d, *outside::cbor::decode(epoch)->asDate());
    }
}
