/*
 * Checks how a leading emoji is found in a title and how text is shortened to a width with an
 * ellipsis. The emoji table runs three related functions on the same input, so their answers must
 * agree. The fitting test measures with a real font, so its limits are derived from measured text
 * and not from fixed numbers.
 */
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
    // Each row gives the leading run, then the emoji, which is present only if the run is exactly
    // one. Two faces form a run but no emoji. A joined family, a flag of two regional indicators
    // and a keycap each count as one, while U+2764 needs U+FE0F after it and plain digits never
    // count.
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

TEST(FittingStrings, OneEllipsisWhereTheModeSays) {
    auto font = outside::imaging::FontMetrics::forFont("DejaVu Sans", 12);
    // The font is dereferenced from here on, so the test stops if it is not installed.
    ASSERT_TRUE(font);
    const std::string text = "The quick brown fox jumps over the lazy dog";
    const std::string ellipsis = "\u2026";
    EXPECT_EQ(lumora_stringWithFont(text, *font, 10000, 0), text) << "a string that fits comes back as it is";
    // Room for the first 19 of 43 characters. The ellipsis has to fit in it as well, so less text
    // than this is kept.
    double width = font->widthOfText("The quick brown fox");
    auto count = [&](const std::string& s) {
        std::size_t n = 0;
        for (auto at = s.find(ellipsis); at != std::string::npos; at = s.find(ellipsis, at + 1)) ++n;
        return n;
    };
    struct Case {
        int mode;
        bool startsWithEllipsis, endsWithEllipsis;
    };
    // Modes 0 and 4 both cut at the tail; only the middle mode leaves text at both ends.
    for (const Case& c : {Case{0, false, true}, Case{4, false, true}, Case{KRTLineBreakByTruncatingHead, true, false},
                          Case{KRTLineBreakByTruncatingMiddle, false, false}}) {
        std::string fitted = lumora_stringWithFont(text, *font, width, c.mode);
        EXPECT_LE(font->widthOfText(fitted), width) << c.mode;
        EXPECT_EQ(count(fitted), 1u) << fitted;
        EXPECT_EQ(fitted.starts_with(ellipsis), c.startsWithEllipsis) << fitted;
        EXPECT_EQ(fitted.ends_with(ellipsis), c.endsWithEllipsis) << fitted;
        // Sizes are in bytes: 43 / 3 is 14, so at least 15 must remain, 3 of them the ellipsis.
        EXPECT_GT(fitted.size(), text.size() / 3) << "as much as fits is kept: " << fitted;
    }
    std::string middle = lumora_stringWithFont(text, *font, width, KRTLineBreakByTruncatingMiddle);
    EXPECT_TRUE(middle.starts_with("The qu")) << middle;
    EXPECT_TRUE(middle.ends_with("y dog")) << middle;

    // The ellipsis is returned even when it is wider than the space given.
    EXPECT_EQ(lumora_stringWithFont(text, *font, 0, 0), ellipsis);
    // "é" written as e and a combining accent is one character: never cut between the two.
    std::string accents;
    for (int i = 0; i < 30; ++i) accents += "e\xCC\x81";
    std::string cut = lumora_stringWithFont(accents, *font, font->widthOfText("eeee"), 0);
    // A cut between letter and accent would leave a bare "e" right before the ellipsis.
    EXPECT_EQ(cut.find("e" + ellipsis), std::string::npos) << "an accent is never left behind";
    EXPECT_EQ(count(cut), 1u);
}

}  // namespace
