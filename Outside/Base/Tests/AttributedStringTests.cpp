/*
 * Checks how attribute runs split, join and shift as a string is edited. Ranges are a start and a
 * length, and the tests compare the full list of runs, since equality of two strings depends on
 * their run boundaries as well as on their text and attributes.
 */
#include <gtest/gtest.h>

#include "Outside/Base/AttributedString.h"

using namespace outside;

namespace {

Value::Dictionary bold() { return {{"bold", Value(true)}}; }

std::vector<AttributedStringRange> ranges(const AttributedString& s) {
    std::vector<AttributedStringRange> out;
    for (const auto& run : s.runs()) out.push_back(run.range);
    return out;
}

TEST(AttributedStringTest, RunsSplitWhereAttributesChangeAndKeepTheirBoundaries) {
    AttributedString s("hello world");
    s.addAttribute("bold", Value(true), {6, 5});
    EXPECT_EQ(ranges(s), (std::vector<AttributedStringRange>{{0, 6}, {6, 5}}));
    AttributedStringRange effective;
    EXPECT_EQ(s.attributesAtIndex(8, &effective), bold());
    EXPECT_EQ(effective, (AttributedStringRange{6, 5}));
    EXPECT_TRUE(s.attributesAtIndex(99, &effective).empty());

    AttributedString split("ab");
    // Setting empty attributes on the first character changes no attribute but still cuts a
    // boundary at 1, giving the runs {0, 1} and {1, 1}.
    split.setAttributes({}, {0, 1});
    EXPECT_NE(split, AttributedString("ab")) << "two runs with equal attributes stay two";

    AttributedString joined("hello ");
    joined.append(AttributedString("world", bold()));
    EXPECT_EQ(joined, s);
    EXPECT_TRUE(AttributedString().runs().empty());
}

TEST(AttributedStringTest, ReplacedCharactersTakeTheAttributesOfTheFirstReplacedOne) {
    AttributedString s("see here now");
    s.addAttribute("link", Value("https://a.test/"), {4, 4});
    s.replaceCharacters({4, 4}, "there");
    EXPECT_EQ(s.string(), "see there now");
    // The link run grows from 4 to 5 characters with its new text, so the run after it moves from
    // 8 to 9 and keeps its length of 4.
    EXPECT_EQ(ranges(s), (std::vector<AttributedStringRange>{{0, 4}, {4, 5}, {9, 4}}));
    EXPECT_EQ(*s.attributesAtIndex(5).at("link").asString(), "https://a.test/");
    EXPECT_TRUE(s.attributesAtIndex(10).empty());

    // Deleting a whole run removes it instead of leaving an empty one, and the later runs move
    // back by 4.
    s.replaceCharacters({0, 4}, "");
    EXPECT_EQ(s.string(), "there now");
    EXPECT_EQ(ranges(s), (std::vector<AttributedStringRange>{{0, 5}, {5, 4}}));
    s.replaceCharacters({9, 0}, "!");
    EXPECT_EQ(s.string(), "there now!");
    EXPECT_TRUE(s.attributesAtIndex(9).empty()) << "an insertion takes the attributes before it";
}

}  // namespace
