/*
 * Checks the JSON encoder and decoder from both sides: the exact text written, and the value,
 * number type or error code read back. Tables of documents go through json::decode, and bad input
 * must come back as a coding error, split between malformed text and exceeded limits. One test
 * sends the same numbers through two parsing routes and compares them bit by bit. The limits are
 * tried just inside and just outside their bounds, which fixes how elements and depth are counted.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "Outside/Base/Coding.h"
#include "Outside/Base/Error.h"
#include "Outside/Base/Tests/CodingTestSupport.h"

using namespace outside;
using outside::testing::isCodingError;

TEST(JSONCoding, WritesCompactSortedOutputAndReadsItBack) {
    // Starts as null and becomes a dictionary with the first keyed assignment. The keys are added
    // as b, a, c to show that the output is sorted.
    Value v;
    // 2^64 - 1 is above the signed 64-bit range, so it must be written in full and come back as
    // Unsigned, not as a rounded double.
    v["b"] = std::numeric_limits<std::uint64_t>::max();
    v["a"] = Value::Array{1, 2.5, "x\n\"", nullptr, true, -7};
    v["c"] = Value::Dictionary{};
    auto text = json::encode(v);
    ASSERT_TRUE(text) << text.error().debugDescription();
    EXPECT_EQ(*text, R"({"a":[1,2.5,"x\n\"",null,true,-7],"b":18446744073709551615,"c":{}})");
    auto back = json::decode(*text);
    ASSERT_TRUE(back) << back.error().debugDescription();
    EXPECT_EQ(*back, v);
    EXPECT_EQ(back->find("b")->type(), Value::Type::Unsigned);
    // The second argument asks for the indented form, two spaces per level.
    EXPECT_EQ(*json::encode(Value::Array{1}, true), "[\n  1\n]");
}

TEST(JSONCoding, WritesDataAndDatesAsStrings) {
    Value v;
    // These bytes give the base64 digits 62, 63 and 60, written "+", "/" and "8". The first two
    // are where the standard and the URL-safe alphabets differ, so the test fixes the standard
    // one, with padding.
    v["data"] = Data{0xFB, 0xFF};
    v["date"] = Date::fromUnixSeconds(0);
    EXPECT_EQ(*json::encode(v), R"({"data":"+/8=","date":"1970-01-01T00:00:00Z"})");
}

TEST(JSONCoding, RefusesWhatJSONCannotCarry) {
    // NaN and infinity have no JSON form. The byte C3 opens a two-byte UTF-8 sequence that is not
    // completed, and FF cannot occur in UTF-8; the second one is used as a key, because keys need
    // the same check as values.
    const Value cases[] = {
        Value(std::nan("")),
        Value(std::numeric_limits<double>::infinity()),
        Value(Value::Descriptor()),
        Value(Error("d", 1)),
        Value(std::string("\xC3")),
        Value(Value::Dictionary{{std::string("\xFF"), 1}}),
    };
    for (const auto& v : cases) {
        // Wrapped in an array, so the refusal has to come up from a nested value.
        auto r = json::encode(Value::Array{v});
        ASSERT_FALSE(r) << v.debugDescription();
        EXPECT_TRUE(isCodingError(r.error(), CodingErrorCode::Unsupported));
    }
}

namespace {
std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}
}  // namespace

TEST(JSONCoding, RefusesHostileInput) {
    struct Case {
        const char* name;
        std::string text;
        CodingErrorCode code;
    };
    // C3 28 is invalid because 28 is not a continuation byte. The two deep cases are well formed,
    // so they must report the limit and not a syntax error; no limits are passed, so the default
    // depth is what stops them.
    const Case cases[] = {
        {"empty", "", CodingErrorCode::Malformed},
        {"trailing garbage", "{} x", CodingErrorCode::Malformed},
        {"two documents", "1 2", CodingErrorCode::Malformed},
        {"duplicate key", R"({"a":1,"a":2})", CodingErrorCode::Malformed},
        {"nested duplicate key", R"([{"k":{"a":1,"b":2,"a":3}}])", CodingErrorCode::Malformed},
        {"invalid UTF-8", "[\"\xC3\x28\"]", CodingErrorCode::Malformed},
        {"lone surrogate escape", R"(["\ud800"])", CodingErrorCode::Malformed},
        {"comment", "[1 /* no */]", CodingErrorCode::Malformed},
        {"number beyond double", "[1e400]", CodingErrorCode::Malformed},
        {"leading zero", "[01]", CodingErrorCode::Malformed},
        {"trailing comma in an array", "[1,]", CodingErrorCode::Malformed},
        {"trailing comma in an object", R"({"a":1,})", CodingErrorCode::Malformed},
        {"control character in text", "[\"a\x01\"]", CodingErrorCode::Malformed},
        {"cut literal", "[tru]", CodingErrorCode::Malformed},
        {"sign without digits", "[-]", CodingErrorCode::Malformed},
        {"unknown escape", R"(["\x"])", CodingErrorCode::Malformed},
        {"deep nesting", std::string(200, '[') + std::string(200, ']'), CodingErrorCode::LimitExceeded},
        {"deep objects", repeat("{\"a\":", 200) + "1" + repeat("}", 200), CodingErrorCode::LimitExceeded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = json::decode(c.text);
        ASSERT_FALSE(r) << r->debugDescription();
        EXPECT_TRUE(isCodingError(r.error(), c.code)) << r.error().debugDescription();
        // The description names the format, so a reader of the error can tell which decoder
        // refused.
        EXPECT_NE(r.error().localizedDescription().find("JSON: "), std::string::npos);
    }
}

// Plain documents and those with the rest of JSON (escapes of any code point, text beyond
// ASCII, long integers, fractions and exponents, deep nesting) read to the same types.
TEST(JSONCoding, ReadsEveryKindOfDocumentToItsValue) {
    // Builds the expected nesting from the inside out: one level is [], three levels are [[[]]].
    // The loop starts at 1 because the innermost array already counts.
    auto deep = [](int levels) {
        Value v = Value::Array{};
        for (int i = 1; i < levels; ++i) v = Value::Array{v};
        return v;
    };
    struct Case {
        const char* what;
        std::string text;
        Value value;
    };
    // "-0" without a fraction is the integer 0. The surrogate pair d83d de00 joins into the single
    // code point U+1F600, four bytes in UTF-8. The last two rows lie on both sides of 64 levels,
    // and both must be read.
    const Case cases[] = {
        {"integers", R"({"a":1,"b":-2,"c":0,"d":-0,"e":123456789012345678,"f":-123456789012345678})",
         Value::Dictionary{{"a", 1}, {"b", -2}, {"c", 0}, {"d", 0}, {"e", std::int64_t{123456789012345678}},
                           {"f", std::int64_t{-123456789012345678}}}},
        {"long integers", "[1234567890123456789,-9223372036854775808,18446744073709551615]",
         Value::Array{std::int64_t{1234567890123456789}, std::numeric_limits<std::int64_t>::min(),
                      std::numeric_limits<std::uint64_t>::max()}},
        {"fractions and exponents", "[2.5,1e3,-0.5E-1]", Value::Array{2.5, 1000.0, -0.05}},
        {"plain escapes", R"(["a\"b\\c\/d\b\f\n\r\t"])", Value::Array{std::string("a\"b\\c/d\b\f\n\r\t")}},
        {"code point escapes", R"(["\u00e9\ud83d\ude00"])", Value::Array{std::string("\xC3\xA9\xF0\x9F\x98\x80")}},
        {"text beyond ASCII", "{\"k\xC3\xA9\":\"\xE2\x82\xAC\"}", Value::Dictionary{{"k\xC3\xA9", std::string("\xE2\x82\xAC")}}},
        {"literals and empty containers", R"({"a":[],"b":{},"c":[[]],"d":[true,false,null],"":""})",
         Value::Dictionary{{"a", Value::Array{}}, {"b", Value::Dictionary{}}, {"c", Value::Array{Value(Value::Array{})}},
                           {"d", Value::Array{true, false, nullptr}}, {"", std::string()}}},
        {"white space", " \t\n\r{ \"a\" : [ 1 , true ] }\n ", Value::Dictionary{{"a", Value::Array{1, true}}}},
        {"a string alone", R"("x")", Value(std::string("x"))},
        {"a number alone", "7", Value(7)},
        {"null alone", "null", Value()},
        {"64 levels", std::string(64, '[') + std::string(64, ']'), deep(64)},
        {"65 levels", std::string(65, '[') + std::string(65, ']'), deep(65)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = json::decode(c.text);
        ASSERT_TRUE(r) << r.error().debugDescription();
        EXPECT_EQ(*r, c.value) << r->debugDescription();
        // Equal values of another type would compare unequal: the types are as written.
        EXPECT_EQ(r->type(), c.value.type());
    }
    // The type check in the loop sees just the outermost value, so the types inside an array are
    // checked here: signed while the number fits, unsigned beyond that.
    const auto integers = json::decode(R"([1,-2,18446744073709551615])");
    ASSERT_TRUE(integers);
    EXPECT_EQ((*integers->asArray())[0].type(), Value::Type::Integer);
    EXPECT_EQ((*integers->asArray())[1].type(), Value::Type::Integer);
    EXPECT_EQ((*integers->asArray())[2].type(), Value::Type::Unsigned);
}

// A plain document's numbers read as the same document's do once a \u escape sends it all to
// the general parser: the same type, and the same double to the last bit.
TEST(JSONCoding, ReadsNumbersOfAPlainDocumentAsTheGeneralParserDoes) {
    // Chosen for rounding and range: 9007199254740993 is 2^53 + 1, halfway between two doubles,
    // 4.9e-324 is the smallest double above zero, 1e-400 is below it, and 1e309 is too large.
    const char* numbers[] = {"0.0", "-0.0", "0.1", "2.5", "1e3", "1E+3", "-0.5E-1", "1e-2", "789123456.123456", "123456789012345678.5",
                             "0.30000000000000004", "9007199254740993.0", "2.2250738585072011e-308", "4.9e-324", "1e-400",
                             "1.7976931348623157e308", "1e308", "1e309", "-1e400", "123456789012345678e2", "5e-1", "0e0", "-0e-0"};
    for (const char* n : numbers) {
        SCOPED_TRACE(n);
        auto plain = json::decode(std::string("[") + n + "]");
        // The number stays first and at the same byte offset; the escape comes after it, so
        // results and error messages can be compared directly.
        auto general = json::decode(std::string("[") + n + R"(,"\u0041"])");
        // Both routes must agree on refusal as well. Numbers too large for a double end here, with
        // equal messages, and have no value to compare.
        ASSERT_EQ(bool(plain), bool(general));
        if (!plain) {
            EXPECT_EQ(plain.error().localizedDescription(), general.error().localizedDescription());
            continue;
        }
        const Value& a = (*plain->asArray())[0];
        const Value& b = (*general->asArray())[0];
        ASSERT_EQ(a.type(), b.type());
        // A fraction or an exponent makes the number Real even when its value is whole, as in 1e3.
        EXPECT_EQ(a.type(), Value::Type::Real);
        // Compares bits because == treats 0.0 and -0.0 as equal and would miss a lost sign.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(*a.asDouble()), std::bit_cast<std::uint64_t>(*b.asDouble()));
    }
    // Each breaks the number grammar in one place, such as a point or exponent without digits, a
    // leading zero or a plus sign. A lenient conversion routine would accept several of them.
    for (const char* malformed : {"[1.]", "[.5]", "[1.e3]", "[1e]", "[1e+]", "[01.5]", "[-.5]", "[1.5.5]", "[1e3e3]", "[+1.5]", "[1.5x]"}) {
        SCOPED_TRACE(malformed);
        auto r = json::decode(malformed);
        ASSERT_FALSE(r);
        EXPECT_TRUE(isCodingError(r.error(), CodingErrorCode::Malformed));
    }
}

TEST(JSONCoding, RefusesEveryTruncationOfAValidDocument) {
    // The outer value is an object, so no shorter prefix is complete. A bare number would not do:
    // "1" is a valid prefix of "12". The content puts cuts inside an exponent, an escape and the
    // literals.
    const std::string text = R"({"a":[1,2.5e3,"x\u00e9",null,true,false,{"b":-1}],"c":"d"})";
    ASSERT_TRUE(json::decode(text));
    // Starts at 0, the empty input, and stops one byte short of the full text.
    for (std::size_t n = 0; n < text.size(); ++n) {
        auto r = json::decode(std::string_view(text).substr(0, n));
        ASSERT_FALSE(r) << "prefix of " << n << " bytes decoded";
        EXPECT_TRUE(isCodingError(r.error(), CodingErrorCode::Malformed));
    }
}

TEST(JSONCoding, ReportsWhereTheFaultIsWithoutQuotingTheInput) {
    auto r = json::decode("[1, 2, @]");
    ASSERT_FALSE(r);
    // The offset counts from zero: "@" is the eighth byte and is reported as byte 7. The message
    // gives the place but not the character itself.
    EXPECT_EQ(r.error().localizedDescription(),
              "JSON: syntax error while parsing value - invalid literal at byte 7");
}

TEST(JSONCoding, EnforcesTheLimits) {
    DecodeLimits few{.maxElements = 3};
    EXPECT_TRUE(json::decode("[1,2,3]", few));
    // Values count at any depth, the outermost one excepted: the array, 1 and 2 make three. Below,
    // [1,[2]] under a key makes four and is refused.
    EXPECT_TRUE(json::decode(R"({"a":[1,2]})", few));
    EXPECT_TRUE(isCodingError(json::decode("[1,2,3,4]", few).error(), CodingErrorCode::LimitExceeded));
    EXPECT_TRUE(isCodingError(json::decode(R"({"a":[1,[2]]})", few).error(), CodingErrorCode::LimitExceeded));
    // The depth limit is inclusive: 10 levels pass with a limit of 10, and 11 do not.
    EXPECT_TRUE(json::decode(std::string(10, '[') + std::string(10, ']'), {.maxDepth = 10}));
    EXPECT_TRUE(isCodingError(json::decode(std::string(11, '[') + std::string(11, ']'), {.maxDepth = 10}).error(),
                              CodingErrorCode::LimitExceeded));
    // The quotes count too: 8 bytes of input against a limit of 4.
    EXPECT_TRUE(isCodingError(json::decode("\"abcdef\"", {.maxInputBytes = 4}).error(), CodingErrorCode::LimitExceeded));
}
