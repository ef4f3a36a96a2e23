/*
 * Checks drawing by reading single pixels back: where rectangles land, how images blend, and how
 * drawing handlers and SVG documents follow the size asked for. Shapes are given in points, so the
 * scale decides how many pixels they cover. Expected pixels are red, green, blue and alpha, with
 * the colour already multiplied by alpha.
 */
#include <gtest/gtest.h>

#include "Outside/Imaging/DrawingContext.h"

using namespace outside::imaging;

namespace {

std::vector<std::uint8_t> at(const Bitmap& b, int x, int y) {
    const std::uint8_t* p = b.pixel(x, y);
    return {p[0], p[1], p[2], p[3]};
}

TEST(DrawingContext, FilledRectanglesLandWhereTheOriginSays) {
    for (bool flipped : {true, false}) {
        DrawingContext context({4, 4}, 2, flipped);
        ASSERT_EQ(context.bitmap().width, 8);
        // One point high at scale 2 is two of the 8 rows: 0 and 1 when flipped, 6 and 7 when not.
        context.fillRect({0, 0, 4, 1}, 1, 0, 0);
        int filledRow = flipped ? 0 : 7;
        int clearRow = flipped ? 7 : 0;
        EXPECT_EQ(at(context.bitmap(), 3, filledRow), (std::vector<std::uint8_t>{255, 0, 0, 255})) << flipped;
        EXPECT_EQ(at(context.bitmap(), 3, clearRow), (std::vector<std::uint8_t>{0, 0, 0, 0})) << flipped;
    }
    DrawingContext half({1, 1}, 1, true);
    // The rectangle overhangs the 1 by 1 buffer on all sides. Half of 255 rounds to 128, in blue
    // as well as in alpha.
    half.fillRect({-5, -5, 50, 50}, 0, 0, 1, 0.5);
    EXPECT_EQ(at(half.bitmap(), 0, 0), (std::vector<std::uint8_t>{0, 0, 128, 128})) << "premultiplied, clipped to the buffer";
}

TEST(DrawingContext, ImagesDrawOverOrCutTheirSilhouetteOut) {
    Bitmap mask = Bitmap::filled(2, 1, 0, 0, 0, 255);
    mask.pixel(1, 0)[3] = 0;
    auto image = Image::withBitmap(mask);
    DrawingContext over({2, 1}, 1, true);
    over.fillRect({0, 0, 2, 1}, 0, 1, 0);
    // destinationIn keeps what is already drawn, multiplied by the image's alpha; the image's own
    // black is not painted.
    over.drawImage(*image, {0, 0, 2, 1}, CompositingOperation::destinationIn);
    EXPECT_EQ(at(over.bitmap(), 0, 0)[3], 255);
    EXPECT_EQ(at(over.bitmap(), 1, 0)[3], 0) << "the colour stays only where the image is opaque";

    DrawingContext faded({2, 1}, 1, true);
    faded.drawImage(*image, {0, 0, 2, 1}, CompositingOperation::sourceOver, 0.5);
    EXPECT_EQ(at(faded.bitmap(), 0, 0)[3], 128);
}

TEST(DrawingContext, ADrawingRunsAgainAtEverySizeAndDecodesOnce) {
    int runs = 0;
    std::vector<double> scales;
    // The handler writes to `runs` and `scales` by reference, so both must outlive the image that
    // holds it.
    auto handler = [&](DrawingContext& context) {
        ++runs;
        scales.push_back(context.scale());
        context.fillRect({0, 0, 10, 5}, 0, 0, 1);
        return true;
    };
    Image drawn({10, 10}, {Representation::ofDrawing(handler, true)});
    auto large = drawn.render(20, 20);
    ASSERT_TRUE(large);
    EXPECT_EQ(at(*large, 0, 0), (std::vector<std::uint8_t>{0, 0, 255, 255}));
    EXPECT_EQ(at(*large, 0, 19)[3], 0);
    // The decoded bitmap is made at scale 1, 10 pixels for 10 points, and kept: the later calls do
    // not run the handler again.
    ASSERT_TRUE(drawn.decodedBitmap());
    EXPECT_EQ(drawn.decodedBitmap()->width, 10);
    drawn.decodedBitmap();
    EXPECT_EQ(runs, 2) << "once per drawing, and once for the decoded bitmap";
    EXPECT_EQ(scales, (std::vector<double>{2, 1}));

    // A handler that returns false has failed, and neither way of asking may hand out a partly
    // drawn bitmap.
    Image failing({4, 4}, {Representation::ofDrawing([](DrawingContext&) { return false; }, true)});
    EXPECT_FALSE(failing.render(4, 4));
    EXPECT_EQ(failing.decodedBitmap(), nullptr);
}

// An SVG document is drawn at the size asked for; one that does not parse draws nothing.
TEST(DrawingContext, AnSVGImageIsDrawnAtTheSizeAskedFor) {
    const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10" viewBox="0 0 10 10">)"
                            R"(<rect x="0" y="0" width="5" height="10" fill="#ff0000"/></svg>)";
    Image image({10, 10}, {Representation::ofSVG(svg)});
    // At twice the document's size its rectangle, 5 units wide, covers columns 0 to 9; column 2
    // lies inside it and 17 outside.
    auto drawn = image.render(20, 20);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->width, 20);
    EXPECT_EQ(at(*drawn, 2, 10), (std::vector<std::uint8_t>{255, 0, 0, 255})) << "the left half is filled";
    EXPECT_EQ(at(*drawn, 17, 10)[3], 0) << "the right half stays clear";

    Image broken({10, 10}, {Representation::ofSVG("not a document")});
    EXPECT_FALSE(broken.render(20, 20));

    // Text needs a GUI application's fonts, and this program has none: the document draws
    // nothing rather than ending the process.
    Image lettered({10, 10}, {Representation::ofSVG(R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><text x="1" y="9">B</text></svg>)")});
    EXPECT_FALSE(lettered.render(20, 20));
}

}  // namespace
