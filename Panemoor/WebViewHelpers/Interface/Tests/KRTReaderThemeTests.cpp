#include <gtest/gtest.h>

#include "Panemoor/WebViewHelpers/Interface/KRTReaderFont.h"
#include "Panemoor/WebViewHelpers/Interface/KRTReaderTheme.h"

using outside::ui::Color;

namespace {

TEST(ReaderTheme, EachThemeLooksAsItShouldAndUnknownOnesLookWhite) {
    struct Case {
        KRTReaderTheme theme;
        Color background, color, checkmark, button;
        bool dark;
        const char* identifier;
        const char* name;
    };
    const Color white{Color::Kind::white}, black{Color::Kind::black};
    const Case cases[] = {
        {0, Color::rgb(0xE6E6E6), white, black, Color::blue(), false, "White", "White"},
        {1, Color::rgb(0xE0D8C8), Color::rgb(0xF8F1E3), Color::rgb(0x4F321C), Color::rgb(0xE9B63F), false, "Sepia", "Sepia"},
        {2, Color::rgb(0x323233), Color::rgb(0x4A4A4D), Color::rgb(0xD7D7D7), Color::blue(), true, "Gray", "Gray"},
        // Night's checkmark is white at 80 % opacity.
        {3, black, Color::rgb(0x121212), Color{Color::Kind::custom, 0xFFFFFFCC}, Color::blue(), true, "Night", "Night"},
        {4, Color::rgb(0xE6E6E6), white, black, Color::blue(), false, "", "White"},
        {-1, Color::rgb(0xE6E6E6), white, black, Color::blue(), false, "", "White"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.theme);
        EXPECT_EQ(KRTReaderThemeBackgroundColor(c.theme), c.background);
        EXPECT_EQ(KRTReaderThemeColor(c.theme), c.color);
        EXPECT_EQ(KRTReaderThemeCheckmarkColor(c.theme), c.checkmark);
        EXPECT_EQ(KRTReaderThemePrimaryButtonColor(c.theme), c.button);
        EXPECT_EQ(KRTReaderThemeIsDark(c.theme), c.dark);
        EXPECT_EQ(KRTReaderThemeAccessibilityIdentifier(c.theme), c.identifier);
        EXPECT_EQ(KRTReaderThemeLocalizedName(c.theme), c.name);
    }
}

TEST(ReaderFont, EachTypeGivesItsFaceAtTheSize) {
    struct Case {
        KRTReaderFont font;
        std::optional<KRTReaderFontFace> face;
    };
    const Case cases[] = {
        {{KRTReaderFont::system, ""}, KRTReaderFontFace{"", false, 17}},
        {{KRTReaderFont::systemSerif, ""}, KRTReaderFontFace{"", true, 17}},
        {{KRTReaderFont::family, "DejaVu Sans"}, KRTReaderFontFace{"DejaVu Sans", false, 17}},
        {{KRTReaderFont::family, "No Such Family Anywhere"}, std::nullopt},  // no substitute stands in
        {{KRTReaderFont::family, ""}, std::nullopt},
        {{3, "DejaVu Sans"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.font.familyName + "/" + std::to_string(c.font.type));
        EXPECT_EQ(c.font.fontOfSize(17), c.face);
    }
}

TEST(ReaderFont, OneSharedQueue) {
    const auto& queue = KRTReaderFont::sharedQueue();
    ASSERT_TRUE(queue);
    EXPECT_EQ(queue, KRTReaderFont::sharedQueue());
    EXPECT_EQ(queue->label(), "com.zantic.Panemoor.KRTReaderFont");
}

}  // namespace
