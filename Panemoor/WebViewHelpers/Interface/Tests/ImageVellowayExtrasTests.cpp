/*
 * Paints small bitmaps pixel by pixel and checks what the image analysis reads from them:
 * luminance, need for a backing, transparency, greyness, solid colour and longest edge. Most
 * images come from painted, which runs a Paint function over a transparent canvas; the tables then
 * pair an image with its expected answers. Many rows sit in pairs on either side of a threshold,
 * so changing a limit by one step makes a row fail. Images without a bitmap, without pixels or
 * without visible pixels have their own expected answers, which differ between the analyses.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "Panemoor/WebViewHelpers/Interface/ImageVellowayExtras.h"

namespace im = outside::imaging;

namespace {

using Paint = std::function<void(int x, int y, std::uint8_t* rgba)>;

im::ImagePtr painted(int w, int h, const Paint& paint) {
    // The canvas starts as transparent black, so a paint function that skips a pixel leaves it
    // see-through. The disc and square painters rely on this for their surroundings.
    im::Bitmap b = im::Bitmap::filled(w, h, 0, 0, 0, 0);
    // A width or height of 0 never calls paint, which is how the empty bitmaps are made.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) paint(x, y, b.pixel(x, y));
    return im::Image::withBitmap(std::move(b));
}

Paint solid(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
    // Captures by value, because the returned function is called after the parameters of solid are
    // gone.
    return [=](int, int, std::uint8_t* p) { p[0] = r, p[1] = g, p[2] = b, p[3] = a; };
}

// A disc of radius `radius` in the middle of the canvas, transparent around it.
Paint disc(double radius, std::uint8_t grey) {
    return [=](int x, int y, std::uint8_t* p) {
        // Adding 0.5 measures from the pixel's centre, and 16 is the middle of a 32 by 32 canvas,
        // so this painter fits that size alone. With radius 10 on row 16, column 6 is 9.5 across
        // from the middle and is painted, while column 5 at 10.5 is not.
        if (std::hypot(x + 0.5 - 16, y + 0.5 - 16) <= radius) p[0] = p[1] = p[2] = grey, p[3] = 255;
    };
}

// A square of `grey` inset by `margin` on every side.
Paint insetSquare(int size, int margin, std::uint8_t grey) {
    return [=](int x, int y, std::uint8_t* p) {
        // The far bounds are exclusive: size 32 with margin 8 paints columns and rows 8 to 23, and
        // margin 0 fills the frame.
        if (x >= margin && y >= margin && x < size - margin && y < size - margin) p[0] = p[1] = p[2] = grey, p[3] = 255;
    };
}

TEST(ImageAnalysis, AverageLuminanceOfAFourByFourReduction) {
    struct Case {
        const char* name;
        im::ImagePtr image;
        double luminance;
    };
    // The expected values are the weighted sum of the channels, with green counting 0.7152 and
    // blue 0.0722. In the half-white image two of the four reduced columns are white, giving 8 of
    // 16 cells and thus 0.5. The 3 by 5 and 1 by 1 images are smaller than the reduction in at
    // least one direction and must still average correctly.
    const Case cases[] = {
        {"white", painted(8, 8, solid(255, 255, 255)), 1.0},
        {"black", painted(8, 8, solid(0, 0, 0)), 0.0},
        {"transparent white counts as black", painted(8, 8, solid(255, 255, 255, 0)), 0.0},
        {"pure green", painted(3, 5, solid(0, 255, 0)), 0.7152},
        {"left half white", painted(8, 8, [](int x, int, std::uint8_t* p) { p[0] = p[1] = p[2] = x < 4 ? 255 : 0, p[3] = 255; }), 0.5},
        {"a single pixel", painted(1, 1, solid(0, 0, 255)), 0.0722},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(KRTComputeAverageLuminance(c.image.get()), c.luminance, 1e-9) << c.name;
        EXPECT_NEAR(lumora_computeAverageLuminance(*c.image), c.luminance, 1e-9) << c.name;
    }
    EXPECT_EQ(KRTComputeAverageLuminance(nullptr), 0);
    // An image that has an SVG representation but no bitmap gives 0, the same as a null image.
    im::Image noBitmap({10, 10}, {im::Representation::ofSVG("<svg/>")});
    EXPECT_EQ(lumora_computeAverageLuminance(noBitmap), 0);
}

TEST(ImageAnalysis, BackingOnlyWhenNoEdgeStandsOutAndTheOutlineIsIrregularOrInset) {
    struct Case {
        const char* name;
        im::ImagePtr image;
        bool light;
        bool dark;
    };
    // The squares show the role of the outline: grey 230 filling the frame needs no backing, but
    // inset by 8 it does for light backdrops, and grey 30 behaves alike for dark ones. A round
    // outline needs no such distinction here, as the discs of radius 12 get a backing. No row
    // expects both answers to be true.
    const Case cases[] = {
        {"opaque dark photo", painted(20, 20, [](int x, int y, std::uint8_t* p) { p[0] = std::uint8_t(x * 5), p[1] = std::uint8_t(y * 5), p[2] = 60, p[3] = 255; }), false, false},
        {"white glyph on transparent", painted(32, 32, disc(10, 255)), false, false},
        {"light grey disc on transparent", painted(32, 32, disc(12, 230)), true, false},
        {"light grey square filling the frame", painted(32, 32, insetSquare(32, 0, 230)), false, false},
        {"light grey square inset", painted(32, 32, insetSquare(32, 8, 230)), true, false},
        {"dark square inset", painted(32, 32, insetSquare(32, 8, 30)), false, true},
        {"dark disc", painted(32, 32, disc(12, 30)), false, true},
        {"dark square filling the frame", painted(32, 32, insetSquare(32, 0, 30)), false, false},
        {"nothing but transparency", painted(32, 32, solid(0, 0, 0, 0)), false, false},
        {"an empty bitmap", painted(0, 0, solid(0, 0, 0)), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KRTShouldApplyBackingForLightBackdropToImage(c.image.get()), c.light) << c.name;
        EXPECT_EQ(KRTShouldApplyBackingForDarkBackdropToImage(c.image.get()), c.dark) << c.name;
    }
    EXPECT_FALSE(KRTShouldApplyBackingForLightBackdropToImage(nullptr));
}

TEST(ImageAnalysis, AnAntiAliasedFringeIsNotTheEdge) {
    // A light square inset by 8, with faint dark rows above and below it: walking down or up a
    // column those pixels lead to more opaque ones, so the light content is the edge, not them.
    auto image = painted(32, 32, [](int x, int y, std::uint8_t* p) {
        bool inside = x >= 8 && y >= 8 && x < 24 && y < 24;
        // The fringe is one row directly above the square and one directly below it, at alpha 40.
        // Coming down a column, row 7 is met first and row 8 at alpha 255 follows; taking row 7 as
        // the edge would make the outline look dark and lose the light backing.
        bool fringe = x >= 8 && x < 24 && (y == 7 || y == 24);
        if (inside) p[0] = p[1] = p[2] = 230, p[3] = 255;
        else if (fringe) p[0] = p[1] = p[2] = 0, p[3] = 40;
    });
    EXPECT_TRUE(KRTShouldApplyBackingForLightBackdropToImage(image.get()));
}

TEST(ImageAnalysis, TransparencyAnalysis) {
    auto roundedCorners = [](int size) {
        // Writes alpha alone and leaves the colour black. A corner is a 2 by 2 block, so at size
        // 17 the columns 0, 1, 15 and 16 take part.
        return [size](int x, int y, std::uint8_t* p) {
            bool corner = (x < 2 || x >= size - 2) && (y < 2 || y >= size - 2);
            p[3] = corner ? 0 : 255;
        };
    };
    auto withOne = [](Paint base, int px, int py, std::uint8_t alpha) {
        return [=](int x, int y, std::uint8_t* p) {
            // The base must paint first, since it sets alpha itself and would overwrite the single
            // changed pixel.
            base(x, y, p);
            if (x == px && y == py) p[3] = alpha;
        };
    };
    im::Bitmap noAlpha = im::Bitmap::filled(20, 20, 1, 2, 3);
    // The bytes keep their four-channel layout; this flag alone makes the analysis answer opaque
    // despite the zero alpha written below.
    noAlpha.hasAlpha = false;
    noAlpha.pixel(0, 0)[3] = 0;  // ignored: the bitmap has no alpha channel
    struct Case {
        const char* name;
        im::ImagePtr image;
        KRTTransparencyAnalysisResult result;
        bool notOpaque;
    };
    // The limit lies between alpha 205, which is still mostly opaque, and 204, which is
    // transparent. Transparent corners are recognised at 17 by 17 but not at 16 by 16 or 17 by 16,
    // and one see-through pixel on the border between the corners, here at column 19 and row 6,
    // cancels them. Without a bitmap the result is None, which still counts as not opaque.
    const Case cases[] = {
        {"no alpha channel", im::Image::withBitmap(noAlpha), KRTTransparencyAnalysisResultOpaque, false},
        {"every alpha 255", painted(20, 20, solid(9, 9, 9)), KRTTransparencyAnalysisResultOpaque, false},
        {"lowest alpha 205", painted(20, 20, withOne(solid(9, 9, 9), 5, 5, 205)), KRTTransparencyAnalysisResultMostlyOpaque, false},
        {"one alpha 204 in the middle", painted(20, 20, withOne(solid(9, 9, 9), 5, 5, 204)), KRTTransparencyAnalysisResultTransparent, true},
        {"16 x 16 with cut-out corners", painted(16, 16, roundedCorners(16)), KRTTransparencyAnalysisResultTransparent, true},
        {"17 x 17 with cut-out corners", painted(17, 17, roundedCorners(17)), KRTTransparencyAnalysisResultTransparentCorners, true},
        {"17 x 16 with cut-out corners", painted(17, 16, roundedCorners(17)), KRTTransparencyAnalysisResultTransparent, true},
        {"rounded, one border middle see-through", painted(20, 20, withOne(roundedCorners(20), 19, 6, 100)), KRTTransparencyAnalysisResultTransparent, true},
        {"rounded, alpha 204 at a corner", painted(20, 20, withOne(solid(0, 0, 0), 0, 0, 204)), KRTTransparencyAnalysisResultTransparent, true},
        {"no bitmap", std::make_shared<im::Image>(im::Size{20, 20}, std::vector<im::Representation>{}), KRTTransparencyAnalysisResultNone, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lumora_transparencyAnalysisResult(*c.image), c.result) << c.name;
        EXPECT_EQ(lumora_transparencyAnalysisResultIsNotOpaque(*c.image), c.notOpaque) << c.name;
    }
}

TEST(ImageAnalysis, ASetTransparencyResultIsAnsweredWithoutAnalysis) {
    auto image = painted(20, 20, solid(0, 0, 0, 0));
    // The pixels all have alpha 0, so an analysis could not answer opaque; the answer below can
    // come from the stored result alone.
    lumora_setTransparencyAnalysisResult(*image, KRTTransparencyAnalysisResultOpaque);
    EXPECT_EQ(lumora_transparencyAnalysisResult(*image), KRTTransparencyAnalysisResultOpaque);
    EXPECT_FALSE(lumora_transparencyAnalysisResultIsNotOpaque(*image));
}

TEST(ImageAnalysis, GrayscaleStopsAtThreePerCentColoured) {
    // `share` of the 100 pixels of a 10 x 10 grey image are red.
    auto partlyRed = [](int coloured, std::uint8_t alpha) {
        return painted(10, 10, [=](int x, int y, std::uint8_t* p) {
            // Counts pixels row by row, so a value of 3 colours the first three pixels of the top
            // row. The image has 100 pixels, which makes the count a percentage.
            bool red = y * 10 + x < coloured;
            p[0] = red ? 200 : 120, p[1] = 120, p[2] = 120, p[3] = red ? alpha : 255;
        });
    };
    im::Bitmap mono = im::Bitmap::filled(4, 4, 255, 0, 0);  // red bytes, but a monochrome colour model
    mono.colorModel = im::ColorModel::monochrome;
    struct Case {
        const char* name;
        im::ImagePtr image;
        bool gray;
    };
    // Two coloured pixels in 100 are tolerated and three are not. A pixel counts as grey while its
    // channels differ by up to 24, as 124 and 100 do, and pixels at alpha 24 are left out of the
    // count. With no visible pixel at all the answer is false, unlike the solid colour check,
    // which then answers true.
    const Case cases[] = {
        {"grey", painted(10, 10, solid(128, 128, 128)), true},
        {"red", painted(10, 10, solid(200, 0, 0)), false},
        {"2% coloured", partlyRed(2, 255), true},
        {"3% coloured", partlyRed(3, 255), false},
        {"colour under alpha 25 is not seen", partlyRed(50, 24), true},
        {"nearly grey (differences of 24)", painted(10, 10, solid(124, 100, 110)), true},
        {"fully transparent", painted(10, 10, solid(0, 0, 0, 0)), false},
        {"no pixels", painted(0, 0, solid(0, 0, 0)), false},
        {"monochrome colour model", im::Image::withBitmap(mono), true},
    };
    for (const auto& c : cases) EXPECT_EQ(lumora_isGrayscale(*c.image), c.gray) << c.name;
}

TEST(ImageAnalysis, SolidColourAllowsFiveStepsAfterUnpremultiplying) {
    auto two = [](std::uint8_t second, std::uint8_t alpha) {
        // The left two columns are the opaque reference colour and the right two vary in red and
        // alpha, so the difference under test is exactly second minus 100.
        return painted(4, 4, [=](int x, int, std::uint8_t* p) { p[0] = x < 2 ? 100 : second, p[1] = 50, p[2] = 10, p[3] = x < 2 ? 255 : alpha; });
    };
    struct Case {
        const char* name;
        im::ImagePtr image;
        bool solid;
    };
    // A red of 105 against 100 still passes and 106 does not. Alpha 128 on the same colour does
    // not make it a second colour, and at alpha 24 even a red of 250 is ignored.
    const Case cases[] = {
        {"one colour", two(100, 255), true},
        {"five apart", two(105, 255), true},
        {"six apart", two(106, 255), false},
        {"same colour, half transparent", two(100, 128), true},
        {"different colour under alpha 25", two(250, 24), true},
        {"nothing visible", painted(4, 4, solid(0, 0, 0, 0)), true},
        {"no bitmap", std::make_shared<im::Image>(im::Size{4, 4}, std::vector<im::Representation>{}), false},
    };
    for (const auto& c : cases) EXPECT_EQ(lumora_isSolidColor(*c.image), c.solid) << c.name;
}

TEST(ImageAnalysis, LongestEdgeInPixels) {
    // Pixel sizes of the representations in order, and the edge they give for a 16 by 12 image.
    struct Case { std::vector<std::pair<int, int>> sizes; double edge; };
    // The rows fit one rule: a later representation replaces the chosen one when its height is at
    // least the chosen width and greater than the chosen height. From 8 by 4, a 20 by 8 one
    // qualifies since 8 reaches 8 and exceeds 4, and the edge is then its longer side, 20.
    const Case cases[] = {
        {{}, 16},                                // no representation: the point size
        {{{16, 16}, {64, 32}, {32, 32}}, 64},    // 64 by 32 replaces 16 by 16; 32 by 32 does not replace it
        {{{10, 10}, {40, 5}}, 10},               // a lower height never replaces the chosen size
        {{{10, 10}, {5, 10}}, 10},               // nor an equal one
        {{{4, 6}, {9, 4}}, 6},                   // a height equal to the chosen width but lower than its height does not
        {{{8, 4}, {20, 8}}, 20},                 // a height equal to the chosen width and above its height does
        {{{40, 0}}, 16},                         // a representation of no height is never chosen
    };
    for (const auto& c : cases) {
        std::vector<im::Representation> reps;
        for (auto [w, h] : c.sizes) reps.push_back(im::Representation::ofBitmap(im::Bitmap::filled(w, h, 0, 0, 0)));
        EXPECT_EQ(lumora_longestEdgeInPixels(im::Image({16, 12}, std::move(reps))), c.edge) << c.sizes.size() << " representations";
    }
    // A vector representation of size 0 by 0 is passed over as well, which leaves the point size
    // of 16.
    EXPECT_EQ(lumora_longestEdgeInPixels(im::Image({16, 16}, {im::Representation::ofSVG("<svg/>", 0, 0)})), 16);
}

}  // namespace
