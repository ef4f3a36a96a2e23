#include <gtest/gtest.h>

#include "Lockwell/AppShell/FontFeatureSettings.h"

using outside::ui::Font;
using outside::ui::FontFeatureSetting;

TEST(FontFeatureSettings, AsksForEqualDigitsAndTheSixthAlternativesKeepingTheRest) {
    const std::vector<FontFeatureSetting> expected{{6, 0}, {35, 12}};
    const Font cases[] = {
        Font::system(13),
        Font{Font::Style::subheadline, Font::Weight::semibold},
        Font::system(21, Font::Weight::bold).monospacedFont(),
    };
    for (const Font& given : cases) {
        const Font derived = fontWithFeatureSettings(given);
        EXPECT_EQ(derived.size, given.size);
        EXPECT_EQ(derived.style, given.style);
        EXPECT_EQ(derived.weight, given.weight);
        EXPECT_EQ(derived.monospaced, given.monospaced);
        EXPECT_EQ(derived.featureSettings, expected);
        EXPECT_EQ(fontWithFeatureSettings(derived), derived);  // no feature asked twice
    }
}
