#include <gtest/gtest.h>

#include "Panemoor/WebViewHelpers/Interface/StringPanemoorExtras.h"

namespace {

TEST(LeadingEmoji, OnlyALeadingRunOfExactlyOneEmojiCounts) {
    struct Case {
        const char* text;
        bool rightToLeft;
        std::optional<std::string> run;
        std::optional<std::string> emoji;
    };
    const Case cases[] = {
        {"\U0001F600 Recipes", false, "\U0001F600", "\U0001F600"},
        {"\U0001F600\U0001F600 Recipes", false, "\U0001F600\U0001F600", std::nullopt},
        {"Recipes \U0001F600", false, "Recipes ", std::nullopt},
        {"Recipes \U0001F600", true, "\U0001F600", "\U0001F600"},
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467 Family", false, "\U0001F468\u200D\U0001F469\u200D\U0001F467", "\U0001F468\u200D\U0001F469\u200D\U0001F467"},
        {"\U0001F1EB\U0001F1F7 Trip", false, "\U0001F1EB\U0001F1F7", "\U0001F1EB\U0001F1F7"},
        {"\u2764\uFE0F Love", false, "\u2764\uFE0F", "\u2764\uFE0F"},
        {"\u2764 text style", false, "\u2764 text style", std::nullopt},
        {"1\uFE0F\u20E3 First", false, "1\uFE0F\u20E3", "1\uFE0F\u20E3"},
        {"123", false, "123", std::nullopt},
        {"", false, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(_leadingGlyphInTylRunLumoraIsRightToLeft(c.text, c.rightToLeft), c.run) << c.text;
        EXPECT_EQ(lumora_leadingEmojiLumoraIsRightToLeft(c.text, c.rightToLeft), c.emoji) << c.text;
        EXPECT_EQ(lumora_hasLeadingEmojiLumoraIsRightToLeft(c.text, c.rightToLeft), c.emoji.has_value()) << c.text;
    }
}

}  // namespace
