/*
 * Checks measurements by rules that do not depend on the font's exact numbers: widths add up, and
 * measures grow in step with the size, within a tolerance of 1.
 */
#include <gtest/gtest.h>

#include "Outside/Imaging/FontMetrics.h"

using outside::imaging::FontMetrics;

namespace {

TEST(FontMetrics, WidthsAddUpAndScaleWithTheSize) {
    auto font = FontMetrics::forFont("DejaVu Sans", 12);
    ASSERT_TRUE(font) << "fonts-dejavu-core is a dependency of the tree";
    EXPECT_EQ(font->widthOfText(""), 0);
    double a = font->widthOfText("abc"), b = font->widthOfText("def");
    EXPECT_GT(a, 0);
    // Holds only while no kerning is applied between "c" and "d".
    EXPECT_DOUBLE_EQ(font->widthOfText("abcdef"), a + b);
    EXPECT_GT(font->widthOfText("WWW"), font->widthOfText("iii"));
    auto larger = FontMetrics::forFont("DejaVu Sans", 24);
    ASSERT_TRUE(larger);
    EXPECT_NEAR(larger->widthOfText("abc"), 2 * a, 1.0);
    // The literal is in two pieces because \xFFb would be read as one longer hexadecimal escape.
    EXPECT_GT(font->widthOfText("a\xFF" "b"), 0) << "a malformed byte is measured, not a crash";
    EXPECT_FALSE(FontMetrics::forFont("DejaVu Sans", 0));
    EXPECT_FALSE(FontMetrics::forFont("DejaVu Sans", -3));
}

}  // namespace

namespace {

TEST(FontMetrics, TheVerticalMeasuresAreTheFacesAtItsSize) {
    auto font = FontMetrics::forFont("DejaVu Sans", 12);
    auto larger = FontMetrics::forFont("DejaVu Sans", 24);
    ASSERT_TRUE(font && larger);
    EXPECT_GT(font->ascender(), 0);
    EXPECT_LT(font->descender(), 0) << "below the baseline";
    EXPECT_GE(font->leading(), 0);
    // The descender is negative, so subtracting it adds its depth to the height of the line.
    const double line = font->ascender() - font->descender() + font->leading();
    EXPECT_GT(line, 12) << "a line is taller than the em";
    EXPECT_LT(line, 24);
    EXPECT_NEAR(larger->ascender(), 2 * font->ascender(), 1.0);
    EXPECT_NEAR(larger->descender(), 2 * font->descender(), 1.0);
}

}  // namespace
