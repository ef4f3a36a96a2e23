/*
 * Pins the coded form of a source, which is an object with one key naming the case, and the errors
 * its decoding gives. The first test goes from value to JSON and back, while the other two start
 * from JSON text and look at which texts are refused and with which error.
 */
#include <gtest/gtest.h>

#include "Lockwell/Model/VXRecentlyDeletedAccountsSource.h"
#include "Outside/Base/Coding.h"

namespace {

using Source = VXRecentlyDeletedAccountsSource;

// The path "source" handed to the decoder is what the failure checks later expect under
// "codingPath".
outside::Result<Source> decodeJSON(const char* text) {
    auto value = outside::json::decode(text);
    EXPECT_TRUE(value) << text;
    return Source::decode(*value, {"source"});
}

TEST(RecentlyDeletedSourceTest, EachCaseComesBackFromItsCodedFormEqualAndWithAnEqualHash) {
    // The two arrays are matched by index, so a new case has to be added to both at the same
    // place.
    const Source sources[] = {Source::all(), Source::myVorerodid(), Source::group({"family-1"})};
    const char* json[] = {R"({"all":{}})", R"({"myVorerodid":{}})", R"({"group":{"_0":"family-1"}})"};
    for (std::size_t i = 0; i < std::size(sources); ++i) {
        EXPECT_EQ(*outside::json::encode(sources[i].encoded()), json[i]);
        auto back = Source::decode(sources[i].encoded());
        ASSERT_TRUE(back) << json[i];
        EXPECT_EQ(*back, sources[i]);
        EXPECT_EQ(back->hash(), sources[i].hash());
    }
    EXPECT_NE(Source::all(), Source::myVorerodid());
    EXPECT_NE(Source::group({"a"}), Source::group({"b"}));
}

TEST(RecentlyDeletedSourceTest, DecodingTakesOnlyTheThreeCaseNamesAndExactlyOneOfThem) {
    struct Case {
        const char* json;
        std::optional<Source> decoded;  // none: the "one key" type mismatch
    };
    const Case cases[] = {
        {R"({})", std::nullopt},
        {R"({"all":{},"group":{"_0":"g"}})", std::nullopt},
        {R"({"All":{}})", std::nullopt},                      // letter case counts
        {R"({"all":{},"extra":1})", Source::all()},           // not a key of the container
        {R"({"all":{"ignored":true}})", Source::all()},
        {R"({"group":{"_0":"g","more":1}})", Source::group({"g"})},
    };
    // Only known keys are counted. "All" gives none and "all" beside "group" gives two, so both
    // fail with the same error, while "all" beside "extra" counts as one.
    for (const auto& c : cases) {
        auto result = decodeJSON(c.json);
        if (c.decoded) {
            ASSERT_TRUE(result) << c.json;
            EXPECT_EQ(*result, *c.decoded) << c.json;
            continue;
        }
        ASSERT_FALSE(result) << c.json;
        EXPECT_TRUE(result.error().is(outside::kCodingErrorDomain, static_cast<std::int64_t>(outside::CodingErrorCode::TypeMismatch)));
        EXPECT_EQ(result.error().localizedDescription(), "Invalid number of keys found, expected one.") << c.json;
        ASSERT_TRUE(result.error().userInfo.contains("codingPath"));
        EXPECT_EQ(result.error().userInfo.at("codingPath"), outside::Value(outside::Value::Array{outside::Value("source")}));
    }
}

TEST(RecentlyDeletedSourceTest, ACaseValueOfTheWrongTypeOrAGroupWithoutItsIdentifierFails) {
    // Each text has exactly one known key, so the count passes and the failure has to come from
    // the value: a number or a string where an object belongs, or a group identifier that is
    // absent or a number.
    for (const char* json : {R"({"all":3})", R"({"myVorerodid":"x"})", R"({"group":{}})", R"({"group":{"_0":7}})"}) {
        auto result = decodeJSON(json);
        ASSERT_FALSE(result) << json;
        EXPECT_EQ(result.error().domain, outside::kCodingErrorDomain) << json;
        EXPECT_NE(result.error().localizedDescription(), "Invalid number of keys found, expected one.") << json;
    }
}

}  // namespace
