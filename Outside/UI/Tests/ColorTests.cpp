#include <gtest/gtest.h>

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
    const Case cases[] = {
        {"sRGB stays", Color::rgb(0xE14535), 0xE14535FF},
        {"white", Color::displayP3(255, 255, 255), 0xFFFFFFFF},
        {"a grey", Color::displayP3(128, 128, 128, 0x80), 0x80808080},
        {"the security tile's red", Color::displayP3(225, 69, 53), 0xF53126FF},
        {"pure red leaves the gamut", Color::displayP3(255, 0, 0), 0xFF0000FF},
        {"black", Color::displayP3(0, 0, 0), 0x000000FF},
    };
    for (const auto& c : cases) EXPECT_EQ(c.colour.sRGBA(), c.sRGBA) << c.name << ": " << std::hex << c.colour.sRGBA();
    EXPECT_FALSE(Color::displayP3(225, 69, 53) == Color::rgb(0xE14535)) << "the space is part of the colour";
}
