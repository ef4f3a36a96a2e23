/*
 * Checks colours by their numbers: packing into 32-bit RGBA, conversion between spaces and the
 * resolving of system colours. Two tests run tables of cases through sRGBA() and
 * usingColorSpace(). The last one depends on the current drawing appearance, which holds only for
 * the length of a block.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Outside/UI/Appearance.h"
#include "Outside/UI/Style.h"

using outside::ui::Color;

// Custom colours reach the renderer in sRGB: sRGB components as given, Display P3 ones
// converted (the shared white and greys unchanged, saturated colours clipped to the gamut).
TEST(Color, DisplayP3ComponentsAreDrawnInSRGB) {
    struct Case {
        const char* name;
        Color colour;
        std::uint32_t sRGBA;
    };
    // Alpha is the lowest byte of the packed value: 0xE14535 becomes 0xE14535FF, and the grey's
    // fourth argument 0x80 ends up there as given.
    const Case cases[] = {
        {"sRGB stays", Color::rgb(0xE14535), 0xE14535FF},
        {"white", Color::displayP3(255, 255, 255), 0xFFFFFFFF},
        {"a grey", Color::displayP3(128, 128, 128, 0x80), 0x80808080},
        {"the security tile's red", Color::displayP3(225, 69, 53), 0xF53126FF},
        {"pure red leaves the gamut", Color::displayP3(255, 0, 0), 0xFF0000FF},
        {"black", Color::displayP3(0, 0, 0), 0x000000FF},
    };
    for (const auto& c : cases) EXPECT_EQ(c.colour.sRGBA(), c.sRGBA) << c.name << ": " << std::hex << c.colour.sRGBA();
    // 225, 69 and 53 are 0xE1, 0x45 and 0x35, so both colours hold the same numbers and differ in
    // their space alone.
    EXPECT_FALSE(Color::displayP3(225, 69, 53) == Color::rgb(0xE14535)) << "the space is part of the colour";
}

// Components are doubles in their space; conversion goes through linear light, clipping only
// in the bounded spaces.
TEST(Color, ConvertsBetweenSpaces) {
    using S = Color::Space;
    struct Case {
        const char* name;
        Color from;
        S to;
        double red, green, blue, alpha;
    };
    // The linear value of sRGB 0.5 is ((0.5 + 0.055) / 1.055)^2.4 = 0.21404, while alpha 0.4
    // passes without that curve. Opacity multiplies into alpha: 0.5 * 0.5 gives 0.25.
    const Case cases[] = {
        {"sRGB gray to linear", Color::sRGB(0.5, 0.5, 0.5, 0.4), S::genericLinearRGB, 0.21404, 0.21404, 0.21404, 0.4},
        {"linear back to sRGB", Color::inSpace(S::genericLinearRGB, 0.21404, 0, 1), S::sRGB, 0.5, 0, 1, 1},
        {"Display P3 red clipped in sRGB", Color::inSpace(S::displayP3, 1, 0, 0), S::sRGB, 1, 0, 0, 1},
        {"Display P3 red beyond the extended sRGB gamut", Color::inSpace(S::displayP3, 1, 0, 0), S::extendedSRGB, 1.0931, -0.2267, -0.1501, 1},
        {"the gray level of sRGB white", Color::sRGB(1, 1, 1), S::extendedGray, 1, 1, 1, 1},
        {"a gray to device RGB", Color::extendedWhite(0.5), S::deviceRGB, 0.5, 0.5, 0.5, 1},
        {"opacity taken into the alpha", Color::sRGB(1, 1, 1).withOpacity(0.5), S::displayP3, 1, 1, 1, 0.5},
        {"opacity taken into the alpha in its own space too", Color::sRGB(1, 1, 1, 0.5).withOpacity(0.5), S::sRGB, 1, 1, 1, 0.25},
    };
    for (const auto& c : cases) {
        const auto to = c.from.usingColorSpace(c.to);
        ASSERT_TRUE(to) << c.name;
        EXPECT_EQ(to->space, c.to) << c.name;
        // The expected components are rounded to a few decimals, hence the wide tolerance; alpha
        // is at most multiplied and gets a tight one.
        EXPECT_NEAR(to->redComponent(), c.red, 1e-4) << c.name;
        EXPECT_NEAR(to->greenComponent(), c.green, 1e-4) << c.name;
        EXPECT_NEAR(to->blueComponent(), c.blue, 1e-4) << c.name;
        EXPECT_NEAR(to->alphaComponent(), c.alpha, 1e-12) << c.name;
    }
    EXPECT_EQ(Color::custom(0x12345678).rgba(), 0x12345678u) << "8-bit components read back as given";
    EXPECT_FALSE(Color::sRGB(std::nan(""), 0, 0).usingColorSpace(S::displayP3));
}

// A system colour has components only as it resolves in the current drawing appearance.
TEST(Color, SystemColoursResolveInTheCurrentDrawingAppearance) {
    using outside::ui::Appearance;
    const auto foreground = [] { return Color::primary().usingColorSpace(Color::Space::sRGB)->redComponent(); };
    // No component here can be -1, so a block that never ran fails the checks.
    double light = -1, dark = -1;
    Appearance::named(outside::ui::kAppearanceNameLight)->performAsCurrentDrawingAppearance([&] { light = foreground(); });
    Appearance::named(outside::ui::kAppearanceNameDark)->performAsCurrentDrawingAppearance([&] {
        // The empty block matters for its ending: were light left in force, foreground() would
        // give 0.
        Appearance::named(outside::ui::kAppearanceNameLight)->performAsCurrentDrawingAppearance([] {});
        dark = foreground();
    });
    EXPECT_EQ(light, 0);
    EXPECT_EQ(dark, 1) << "an inner block puts the outer appearance back";
    EXPECT_EQ(Color::red().withOpacity(0.5).usingColorSpace(Color::Space::sRGB)->alphaComponent(), 0.5);
}
