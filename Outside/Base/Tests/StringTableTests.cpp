#include <gtest/gtest.h>

#include "Outside/Base/BundleError.h"
#include "Outside/Base/PluralRules.h"
#include "Outside/Base/StringTable.h"

using outside::BundleErrorCode;
using outside::Data;
using outside::PluralCategory;
using outside::StringTable;

namespace {

Data bytes(std::string_view s) { return Data(s.begin(), s.end()); }

}  // namespace

TEST(StringTable, ParsesTextsAndPluralForms) {
    auto table = StringTable::parse(bytes(R"({"a": "A", "n": {"one": "1 thing", "other": "%lu things"}})"), "en", "t.json");
    ASSERT_TRUE(table.ok()) << table.error().localizedDescription();
    EXPECT_EQ(table->size(), 2u);
    EXPECT_EQ(table->text("a"), "A");
    EXPECT_EQ(table->text("n"), "%lu things");
    EXPECT_EQ(table->pluralText("n", 1), "1 thing");
    EXPECT_EQ(table->text("missing"), std::nullopt);
    EXPECT_EQ(table->pluralText("missing", 1), std::nullopt);

    auto empty = StringTable::parse(bytes("{}"), "en", "t.json");
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty->size(), 0u);
}

TEST(StringTable, MalformedFilesGiveClearErrors) {
    struct Case {
        const char* contents;
        const char* mentions;  // a fragment of the message that points at the fault
    };
    const Case cases[] = {
        {"", "t.json"},
        {R"({"a": "A",)", "t.json"},
        {R"(["a"])", "not a JSON object"},
        {R"("text")", "not a JSON object"},
        {R"({"a": 3})", "\"a\""},
        {R"({"a": ["x"]})", "\"a\""},
        {R"({"n": {"one": "x"}})", "lack \"other\""},
        {R"({"n": {"single": "x", "other": "y"}})", "\"single\""},
        {R"({"n": {"one": 1, "other": "y"}})", "\"one\" form of \"n\""},
        {"\xff\xfe{", "t.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contents);
        auto table = StringTable::parse(bytes(c.contents), "en", "t.json");
        ASSERT_FALSE(table.ok());
        EXPECT_TRUE(table.error().is(outside::kBundleErrorDomain,
                                     static_cast<std::int64_t>(BundleErrorCode::malformedStringTable)));
        EXPECT_NE(table.error().localizedDescription().find(c.mentions), std::string::npos)
            << table.error().localizedDescription();
    }
}

TEST(PluralRules, CategoriesForSeveralLanguages) {
    struct Case {
        const char* language;
        std::uint64_t count;
        PluralCategory expected;
    };
    const Case cases[] = {
        {"en", 0, PluralCategory::other},  {"en", 1, PluralCategory::one},   {"en-GB", 2, PluralCategory::other},
        {"", 1, PluralCategory::one},      {"fr", 0, PluralCategory::one},   {"fr", 2, PluralCategory::other},
        {"ru", 1, PluralCategory::one},    {"ru", 2, PluralCategory::few},   {"ru", 11, PluralCategory::many},
        {"ru", 22, PluralCategory::few},   {"pl", 5, PluralCategory::many},  {"ar", 0, PluralCategory::zero},
        {"ar", 2, PluralCategory::two},    {"ja", 1, PluralCategory::other}, {"pt-BR", 0, PluralCategory::one},
        {"xx-unknown", 1, PluralCategory::one},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + std::to_string(c.count));
        EXPECT_EQ(outside::pluralCategoryFor(c.language, c.count), c.expected);
    }
    EXPECT_EQ(outside::pluralCategoryFromName("few"), PluralCategory::few);
    EXPECT_EQ(outside::pluralCategoryFromName("several"), std::nullopt);
    EXPECT_EQ(outside::pluralCategoryName(PluralCategory::many), "many");
}
