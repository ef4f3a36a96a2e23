#include <gtest/gtest.h>

#include <cmath>

#include "Outside/Base/Coding.h"
#include "Outside/Base/Error.h"
#include "Outside/Base/Tests/CodingTestSupport.h"

using namespace outside;
using outside::testing::isCodingError;

TEST(JSONCoding, WritesCompactSortedOutputAndReadsItBack) {
    Value v;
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
    EXPECT_EQ(*json::encode(Value::Array{1}, true), "[\n  1\n]");
}

TEST(JSONCoding, WritesDataAndDatesAsStrings) {
    Value v;
    v["data"] = Data{0xFB, 0xFF};
    v["date"] = Date::fromUnixSeconds(0);
    EXPECT_EQ(*json::encode(v), R"({"data":"+/8=","date":"1970-01-01T00:00:00Z"})");
}

TEST(JSONCoding, RefusesWhatJSONCannotCarry) {
    const Value cases[] = {
        Value(std::nan("")),
        Value(std::numeric_limits<double>::infinity()),
        Value(Value::Descriptor()),
        Value(Error("d", 1)),
        Value(std::string("\xC3")),
        Value(Value::Dictionary{{std::string("\xFF"), 1}}),
    };
    for (const auto& v : cases) {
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
        {"deep nesting", std::string(200, '[') + std::string(200, ']'), CodingErrorCode::LimitExceeded},
        {"deep objects", repeat("{\"a\":", 200) + "1" + repeat("}", 200), CodingErrorCode::LimitExceeded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = json::decode(c.text);
        ASSERT_FALSE(r) << r->debugDescription();
        EXPECT_TRUE(isCodingError(r.error(), c.code)) << r.error().debugDescription();
        EXPECT_NE(r.error().localizedDescription().find("JSON: "), std::string::npos);
    }
}

TEST(JSONCoding, RefusesEveryTruncationOfAValidDocument) {
    const std::string text = R"({"a":[1,2.5e3,"x\u00e9",null,true,false,{"b":-1}],"c":"d"})";
    ASSERT_TRUE(json::decode(text));
    for (std::size_t n = 0; n < text.size(); ++n) {
        auto r = json::decode(std::string_view(text).substr(0, n));
        ASSERT_FALSE(r) << "prefix of " << n << " bytes decoded";
        EXPECT_TRUE(isCodingError(r.error(), CodingErrorCode::Malformed));
    }
}

TEST(JSONCoding, ReportsWhereTheFaultIsWithoutQuotingTheInput) {
    auto r = json::decode("[1, 2, @]");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().localizedDescription(),
              "JSON: syntax error while parsing value - invalid literal at byte 7");
}

TEST(JSONCoding, EnforcesTheLimits) {
    DecodeLimits few{.maxElements = 3};
    EXPECT_TRUE(json::decode("[1,2,3]", few));
    EXPECT_TRUE(json::decode(R"({"a":[1,2]})", few));
    EXPECT_TRUE(isCodingError(json::decode("[1,2,3,4]", few).error(), CodingErrorCode::LimitExceeded));
    EXPECT_TRUE(isCodingError(json::decode(R"({"a":[1,[2]]})", few).error(), CodingErrorCode::LimitExceeded));
    EXPECT_TRUE(json::decode(std::string(10, '[') + std::string(10, ']'), {.maxDepth = 10}));
    EXPECT_TRUE(isCodingError(json::decode(std::string(11, '[') + std::string(11, ']'), {.maxDepth = 10}).error(),
                              CodingErrorCode::LimitExceeded));
    EXPECT_TRUE(isCodingError(json::decode("\"abcdef\"", {.maxInputBytes = 4}).error(), CodingErrorCode::LimitExceeded));
}
