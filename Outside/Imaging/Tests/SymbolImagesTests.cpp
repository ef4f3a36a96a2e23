/*
 * Checks how symbol names map to theme icons and how icons of symbols or images are drawn at a
 * size in points times a scale. Name lookups can be tested anywhere, while drawing a symbol needs
 * an installed icon theme, so two tests do their theme-free checks first and skip the rest without
 * one. Drawn icons are judged by a few sample pixels, placed away from edges where smoothing would
 * blur the result. The screen scale is shared by the whole process.
 */
#include <gtest/gtest.h>

#include "Outside/Imaging/IconService.h"
#include "Outside/Imaging/SymbolImages.h"

namespace {

using namespace outside::imaging;

TEST(SymbolImagesTest, SymbolsOfTheLibraryFromTheTheme) {
    EXPECT_EQ(themeIconNameForSymbol("puzzlepiece.extension.fill"), "application-x-addon-symbolic");
    // A name shaped like a path finds no entry, just like an unknown name.
    EXPECT_FALSE(themeIconNameForSymbol("../../etc/passwd"));
    EXPECT_FALSE(systemSymbolImage("no.such.symbol"));
    auto plain = Image::withBitmap(Bitmap::filled(2, 2, 0, 0, 0));
    // Marking an image as a symbol does not give it a name; the name is expected from images that
    // the symbol lookup itself returned.
    plain->setSymbolImage(true);
    EXPECT_FALSE(symbolNameOfImage(*plain)) << "a symbol drawn elsewhere has no library name";
    auto star = systemSymbolImage("star");
    if (!star) GTEST_SKIP() << "no symbolic icon theme installed";
    EXPECT_TRUE(star->isSymbolImage());
    EXPECT_EQ(star->size(), (Size{16, 16}));
    EXPECT_EQ(symbolNameOfImage(*star), "star");
}

// An internal symbol is found only by a lookup that asks for internal symbols too.
TEST(SymbolImagesTest, AnInternalSymbolIsFoundOnlyWhenInternalSymbolsAreAskedFor) {
    const char* internal = "text.justify.leading.badge.sparkles";
    EXPECT_FALSE(themeIconNameForSymbol(internal));
    EXPECT_FALSE(systemSymbolImage(internal));
    EXPECT_EQ(themeIconNameForSymbol(internal, SymbolLookup::includingInternal), "format-justify-left-symbolic");
    EXPECT_EQ(themeIconNameForSymbol("star", SymbolLookup::includingInternal), "non-starred-symbolic") << "public symbols too";
    EXPECT_FALSE(themeIconNameForSymbol("no.such.symbol", SymbolLookup::includingInternal));
    // Asserted before the internal symbol is drawn, so that missing artwork is reported as such
    // and not mistaken for a failed internal lookup.
    ASSERT_TRUE(systemSymbolImage("gear")) << "the standard icon theme's artwork is missing: install what scripts/packages.txt lists";
    auto image = systemSymbolImage(internal, SymbolLookup::includingInternal);
    ASSERT_TRUE(image);
    EXPECT_EQ(symbolNameOfImage(*image), internal);
}

TEST(SymbolImagesTest, GraphicIconsInTheirModes) {
    EXPECT_EQ(iconServiceSystemColor(11), (IconColor{1, 1, 1, 1}));
    EXPECT_EQ(iconServiceSystemColor(7), systemColor(SystemColor::gray));
    // Numbers outside the known colours, above or below, give no colour instead of a fallback.
    EXPECT_FALSE(iconServiceSystemColor(13));
    EXPECT_FALSE(iconServiceSystemColor(-1));
    EXPECT_FALSE(GraphicIcon::make("no.such.symbol", {}));
    auto monochrome = GraphicIcon::make("star.fill", {{{1, 0, 0, 1}}, {}, kIconRenderingModeMonochrome});
    if (!monochrome) GTEST_SKIP() << "no symbolic icon theme installed";
    auto drawn = monochrome->preparedBitmap({16, 16}, 2);
    ASSERT_TRUE(drawn);
    // 16 points at scale 2 make 32 pixels, which puts the middle sampled below at (16, 16).
    EXPECT_EQ(drawn->width, 32);
    // The symbol alone: clear at the edge, red in its middle.
    EXPECT_EQ(drawn->pixel(0, 0)[3], 0);
    const auto* middle = drawn->pixel(16, 16);
    EXPECT_EQ(std::vector<int>(middle, middle + 4), (std::vector<int>{255, 0, 0, 255}));

    EXPECT_FALSE(monochrome->preparedBitmap({16, 16}, 0));
    EXPECT_FALSE(monochrome->preparedBitmap({-1, 16}, 1));
    EXPECT_FALSE(monochrome->preparedBitmap({1e9, 16}, 1)) << "no icon of absurd size";
    // Making the icon accepts the unknown mode 5; it is the drawing that gives nothing.
    auto unknownMode = GraphicIcon::make("star.fill", {{}, {}, 5});
    EXPECT_FALSE(unknownMode->preparedBitmap({16, 16}, 1));
}

// An icon of images draws the image that best covers the pixels wanted, scaled to them.
TEST(SymbolImagesTest, ImageIconsDrawTheirBestImageAtTheSizeAsked) {
    // Each image has a colour of its own, so the middle pixel of a drawing names its source. The
    // green one has scale 0 and is expected in none of the cases.
    const ImageIcon icon({{Bitmap::filled(16, 16, 255, 0, 0), 1}, {Bitmap::filled(64, 64, 0, 0, 255), 2}, {Bitmap::filled(4, 4, 0, 255, 0), 0}});
    struct Case {
        double points, scale;
        int pixels;
        std::vector<int> colour;
    } cases[] = {
        {16, 1, 16, {255, 0, 0, 255}},  // the 1x image covers it
        {30, 2, 60, {0, 0, 255, 255}},  // only the 2x one does
        {30, 3, 90, {0, 0, 255, 255}},  // none does: the densest
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        auto drawn = icon.preparedBitmap({c.points, c.points}, c.scale);
        ASSERT_TRUE(drawn);
        EXPECT_EQ(drawn->width, c.pixels);
        EXPECT_EQ(drawn->height, c.pixels);
        const auto* middle = drawn->pixel(c.pixels / 2, c.pixels / 2);
        EXPECT_EQ(std::vector<int>(middle, middle + 4), c.colour);
    }
    EXPECT_FALSE(icon.preparedBitmap({16, 16}, 0));
    EXPECT_FALSE(icon.preparedBitmap({0, 16}, 1));
    EXPECT_FALSE(ImageIcon({}).preparedBitmap({16, 16}, 1));

    // On an enclosure the image sits inset on a rounded square of the enclosure's colour.
    const ImageIcon enclosed({{Bitmap::filled(16, 16, 255, 0, 0), 1}}, IconColor{0, 0, 1, 1});
    auto drawn = enclosed.preparedBitmap({40, 40}, 1);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->width, 40);
    // Copies the four channel bytes of one pixel, so a failed comparison prints all of them.
    auto at = [&](int x, int y) { return std::vector<int>(drawn->pixel(x, y), drawn->pixel(x, y) + 4); };
    EXPECT_EQ(at(20, 20), (std::vector<int>{255, 0, 0, 255})) << "the image";
    // Halfway down the left edge, so clear of the rounded corners and still outside the inset
    // image.
    EXPECT_EQ(at(2, 20), (std::vector<int>{0, 0, 255, 255})) << "the enclosure around it";
    EXPECT_EQ(at(0, 0)[3], 0) << "the rounded corner";
}

TEST(SymbolImagesTest, MainScreenScale) {
    // Holds only while nothing in the process has set a scale, so a test that sets one earlier
    // would break this line. Setting 0 at the end puts the unset state back.
    EXPECT_FALSE(mainScreenBackingScaleFactor());
    setMainScreenBackingScaleFactor(2);
    EXPECT_EQ(mainScreenBackingScaleFactor(), 2.0);
    setMainScreenBackingScaleFactor(0);
    EXPECT_FALSE(mainScreenBackingScaleFactor()) << "no screen has no pixels";
}

}  // namespace
