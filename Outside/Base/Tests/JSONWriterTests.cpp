// The text json::encode() writes against nlohmann's serializer dumping the same document (the
// form the encoder has always given), over a table of edge cases and a generated corpus.
#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <cmath>
#include <limits>
#include <random>
#include <nlohmann/json.hpp>

#include "Outside/Base/Coding.h"
#include "Outside/Base/CodingSupport.h"
#include "Outside/Base/JSONWriter.h"

using namespace outside;

namespace {

// The document nlohmann dumps for an encodable value: data as Base64, dates as ISO 8601.
nlohmann::json reference(const Value& v) {
    // The default branch reports a failure but still returns null, so the comparison goes on and
    // prints the offending value.
    switch (v.type()) {
        case Value::Type::Null: return nullptr;
        case Value::Type::Bool: return *v.asBool();
        case Value::Type::Integer: return *v.asInt64();
        case Value::Type::Unsigned: return *v.asUInt64();
        case Value::Type::Real: return *v.asDouble();
        case Value::Type::String: return *v.asString();
        case Value::Type::Data: return coding::base64Encode(v.asData()->data(), v.asData()->size());
        case Value::Type::Date: return v.asDate()->iso8601();
        case Value::Type::Array: {
            auto out = nlohmann::json::array();
            for (const auto& e : *v.asArray()) out.push_back(reference(e));
            return out;
        }
        case Value::Type::Dictionary: {
            auto out = nlohmann::json::object();
            // nlohmann's default object type keeps its keys sorted by byte, so the expected text
            // has its members in that order however the dictionary was filled.
            for (const auto& [k, e] : *v.asDictionary()) out[k] = reference(e);
            return out;
        }
        default: ADD_FAILURE() << "not encodable"; return nullptr;
    }
}

// A fatal ASSERT here returns from this helper only, not from the test that called it, so a caller
// that wants to stop has to ask whether anything failed.
void expectSameTextAsReference(const Value& v) {
    for (const bool pretty : {false, true}) {
        auto text = json::encode(v, pretty);
        ASSERT_TRUE(text) << text.error().debugDescription();
        // An indent of -1 makes nlohmann write everything on one line; 2 gives one member per
        // line, indented by two spaces a level.
        EXPECT_EQ(*text, reference(v).dump(pretty ? 2 : -1)) << v.debugDescription();
    }
}

// Bytes 0x01 to 0x7F in one string. Each is a whole UTF-8 character, so the text is valid. Zero is
// left to the string table, which has it on its own.
Value withEveryByteEscapedOrNot() {
    std::string all;
    for (int c = 1; c < 0x80; ++c) all += static_cast<char>(c);
    return Value(all);
}

}  // namespace

TEST(JSONWriter, WritesWhatNlohmannDumpsForEveryEdgeCase) {
    // The values sit around the points where a writer changes notation or runs out of digits.
    // 9007199254740993.0 is 2^53 + 1, which a double cannot hold and which rounds to
    // 9007199254740992; 5e-324 is the smallest subnormal; -0.0 must keep its sign.
    const double doubles[] = {0.0, -0.0, 1.0, -1.0, 0.1, 0.5, 2.5, 100.0, 1.0 / 3, 0.30000000000000004, 1e15, 1e16,
                              123456789012345.0, 1234567890123456.0, 9007199254740993.0, 1e21, 1e22, 1e100, 1e-4,
                              1e-5, 1.5e-5, 2.5e-7, 1e-300, 5e-324, std::numeric_limits<double>::min(),
                              std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(), 4.35, 1e7,
                              299792458.0, 0.001, 123.456e-10};
    const Value integers[] = {Value(0), Value(-1), Value(std::numeric_limits<std::int64_t>::min()),
                              Value(std::numeric_limits<std::int64_t>::max()),
                              Value(std::numeric_limits<std::uint64_t>::max()), Value(std::uint64_t{0})};
    // The zero byte is built with a count, because a literal "\0" would convert to an empty
    // string. The last entries cover characters of two, three and four bytes.
    const std::string strings[] = {"", "plain", "\"quoted\"", "back\\slash", "/slash/", "\b\f\n\r\t", std::string(1, '\0'),
                                   "\x1f\x7f", "caf\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "mixed \"\xC3\xA9\"\n\x01"};
    std::vector<Value> cases;
    for (double d : doubles) cases.emplace_back(d);
    for (const auto& i : integers) cases.push_back(i);
    for (const auto& s : strings) cases.emplace_back(s);
    cases.push_back(withEveryByteEscapedOrNot());
    cases.emplace_back(nullptr);
    cases.emplace_back(true);
    cases.emplace_back(false);
    // Sizes 0 to 4 reach every Base64 padding length. In the standard alphabet 0xFB 0xFF gives
    // "+/8=", which also puts a slash into the JSON string.
    for (const Data& d : {Data{}, Data{0xFB}, Data{0xFB, 0xFF}, Data{1, 2, 3}, Data{0, 0, 0, 0xFF}}) cases.emplace_back(d);
    cases.emplace_back(Date::fromUnixSeconds(0));
    cases.emplace_back(Date::fromUnixSeconds(1234567890.5));
    cases.emplace_back(Value::Array{});
    cases.emplace_back(Value::Dictionary{});
    cases.emplace_back(Value::Array{Value::Array{}, Value::Dictionary{}, Value::Array{Value::Array{1}}});
    // The keys test ordering as well as escaping: by byte they run "", "B", "a", "a\n\"", "ab",
    // then the two-byte character. The empty containers are members here, where pretty printing
    // must not open a line inside them.
    cases.emplace_back(Value::Dictionary{{"", 1}, {"B", Value::Dictionary{}}, {"a", Value::Array{}}, {"a\n\"", 2},
                                         {"\xC3\xA9", Value::Dictionary{{"x", Value::Array{1, 2.5, "z"}}}}, {"ab", nullptr}});
    // Every case also inside an array and as a member, where separators and indentation apply.
    const std::size_t single = cases.size();
    // The bound is taken before the loop because the body appends to the same vector; testing
    // against cases.size() would never end.
    for (std::size_t i = 0; i < single; ++i) {
        cases.emplace_back(Value::Array{cases[i], cases[i]});
        cases.emplace_back(Value::Dictionary{{"k", cases[i]}, {"l", Value::Array{cases[i]}}});
    }
    for (const auto& v : cases) expectSameTextAsReference(v);
}

TEST(JSONWriter, WritesWhatNlohmannDumpsForGeneratedValues) {
    // The fixed seed repeats the same corpus on each run with a given standard library. How
    // uniform_int_distribution maps the engine's output is left to the library, so another one may
    // generate other values.
    std::mt19937_64 random(20261229);
    // Gives 0 to n - 1. n must be at least 1, since n - 1 would wrap round at zero.
    auto below = [&](std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(random); };
    // Every piece is made of whole characters, so any concatenation is valid UTF-8 and the encoder
    // has no ground to refuse it.
    const std::string pieces[] = {"a", "Z", "0", " ", "\"", "\\", "/", "\n", "\t", std::string(1, '\0'), "\x1b", "\x7f",
                                  "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "key", "_"};
    auto text = [&] {
        std::string s;
        for (auto n = below(6); n > 0; --n) s += pieces[below(std::size(pieces))];
        return s;
    };
    auto finiteDouble = [&] {
        for (;;) {
            // One half are raw bit patterns, spread over all exponents; the other half are
            // decimals such as 12345 / 10^2 = 123.45. The random shift of 0 to 63 bits varies how
            // many digits the integer has.
            double d = below(2) ? std::bit_cast<double>(random()) : static_cast<double>(static_cast<std::int64_t>(random()) >> below(64)) / std::pow(10.0, static_cast<double>(below(20)));
            // Raw patterns can be infinities or NaN, which JSON has no number for, so those are
            // drawn again.
            if (std::isfinite(d)) return d;
        }
    };
    std::function<Value(int)> make = [&](int depth) -> Value {
        // Cases 8 and up are the containers. From depth 4 on only 0 to 7 can be drawn, which ends
        // the recursion.
        switch (below(depth > 3 ? 8 : 10)) {
            case 0: return nullptr;
            case 1: return below(2) == 1;
            case 2: return static_cast<std::int64_t>(random());
            case 3: return static_cast<std::uint64_t>(random());
            case 4: return finiteDouble();
            case 5: return text();
            case 6: {
                Data d(below(8));
                for (auto& b : d) b = static_cast<std::uint8_t>(random());
                return d;
            }
            case 7: return Date::fromUnixSeconds(static_cast<double>(below(4'000'000'000)) + (below(2) ? 0.25 : 0.0));
            case 8: {
                Value::Array a;
                for (auto n = below(5); n > 0; --n) a.push_back(make(depth + 1));
                return a;
            }
            default: {
                Value::Dictionary d;
                // Two equal random keys leave one entry, so a dictionary may end up smaller than
                // the number drawn.
                for (auto n = below(5); n > 0; --n) d.insert_or_assign(text(), make(depth + 1));
                return d;
            }
        }
    };
    for (int i = 0; i < 3000; ++i) {
        expectSameTextAsReference(make(0));
        // Stops at the first value that differs instead of reporting thousands.
        if (::testing::Test::HasFailure()) break;
    }
}

TEST(JSONWriter, WritesWhatNlohmannDumpsWhereverALongTextHasItsByteToEscapeOrEncoding) {
    const std::string specials[] = {"\"", "\\", "\n", "\x01", "\x1f", std::string(1, '\0'), "\x7f", " ", "\xC3\xA9", "\xF0\x9F\x98\x80"};
    for (const auto& special : specials) {
        // Position 0 puts the special before the 24 plain bytes and position 24 after them, so it
        // falls at every offset of an eight- or sixteen-byte step.
        for (std::size_t at = 0; at <= 24; ++at) {
            std::string text(24, 'x');
            text.insert(at, special);
            expectSameTextAsReference(Value(text));
            std::string broken(24, 'x');
            // The byte 0xFF occurs nowhere in UTF-8, so the encoder must notice it at each
            // position.
            broken.insert(at, "\xFF");
            EXPECT_FALSE(json::encode(Value(broken))) << at;
        }
    }
}

TEST(JSONWriter, RefusesTextThatIsNotUTF8AndWritesNothingForIt) {
    std::string out;
    json::Writer writer(out);
    writer.beginArray();
    // 0xC3 announces a two-byte character whose second byte never comes. The refusal must leave no
    // quote or comma behind, or "a" would not come out as the first element.
    EXPECT_FALSE(writer.string("\xC3"));
    EXPECT_TRUE(writer.string("a"));
    writer.beginObject();
    EXPECT_FALSE(writer.key("\xED\xA0\x80"));  // a surrogate
    EXPECT_TRUE(writer.key("k"));
    // The refused value leaves the key "k" still waiting for one, and the integer that follows
    // takes its place.
    EXPECT_FALSE(writer.string("\xFF"));
    writer.integer(1);
    writer.endObject();
    writer.endArray();
    EXPECT_EQ(out, R"(["a",{"k":1}])");
}
