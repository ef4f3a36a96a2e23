/*
 * Checks the image type and its codecs by building tiny bitmaps with known pixels, passing them
 * through encoding, decoding, scaling or turning, and comparing the resulting bytes. Numbers
 * painted into a colour channel serve as marks, so a result shows which source pixel or which
 * representation it came from. Nothing is read from disk and each test builds its own images, so
 * the tests can run in any order.
 */
#include <gtest/gtest.h>

#include "Outside/Imaging/Image.h"
#include "Outside/Imaging/ImageSource.h"

using namespace outside;
using namespace outside::imaging;

namespace {

// Gives neighbouring pixels different colours and alternating alpha, so that swapped rows, columns
// or channels show up. Pixel (3, 2) becomes 120, 60, 200 with alpha 255, because 3 + 2 is odd;
// pixel (0, 0) gets alpha 128. Red wraps past 255 from x = 7 on, so keep the width at 7 or less if
// columns must differ.
Bitmap checker(int w, int h) {
    Bitmap b = Bitmap::filled(w, h, 0, 0, 0, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = b.pixel(x, y);
            p[0] = std::uint8_t(x * 40), p[1] = std::uint8_t(y * 30), p[2] = 200, p[3] = std::uint8_t((x + y) % 2 ? 255 : 128);
        }
    return b;
}

TEST(Image, PNGRoundTripKeepsEveryPixelAndAlpha) {
    Bitmap original = checker(5, 3);
    auto png = encodePNG(original);
    ASSERT_TRUE(png);
    auto image = Image::withData(*png);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), (Size{5, 3}));
    ASSERT_TRUE(image->decodedBitmap());
    EXPECT_EQ(image->decodedBitmap()->rgba, original.rgba);
    EXPECT_TRUE(image->decodedBitmap()->hasAlpha);
}

TEST(Image, UnreadableDataGivesNoImage) {
    // The three cases are no bytes at all, plain text, and a valid PNG signature with nothing
    // usable after it; the last shows that a matching head alone is not enough.
    for (const Data& data : {Data{}, Data{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}, Data{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0}})
        EXPECT_FALSE(Image::withData(data));
    EXPECT_FALSE(encodePNG(Bitmap{}));
}

TEST(Image, JPEGDecodesAsOpaque) {
    auto jpeg = encodeJPEG(Bitmap::filled(8, 8, 250, 10, 10));
    ASSERT_TRUE(jpeg);
    auto image = Image::withData(*jpeg);
    ASSERT_TRUE(image && image->decodedBitmap());
    EXPECT_FALSE(image->decodedBitmap()->hasAlpha);
    // JPEG is lossy, so the red value is compared within 8 steps instead of exactly.
    EXPECT_NEAR(image->decodedBitmap()->pixel(4, 4)[0], 250, 8);
}

TEST(Image, DecodedBitmapIsTheLargestBitmapRepresentation) {
    // Each bitmap's fill value tells which one was chosen. The SVG declares the largest size but
    // holds no pixels, and of the two 32 x 32 bitmaps the earlier one, filled with 2, is expected
    // to win the tie.
    std::vector<Representation> reps;
    reps.push_back(Representation::ofSVG("<svg/>", 512, 512));
    reps.push_back(Representation::ofBitmap(Bitmap::filled(16, 16, 1, 1, 1)));
    reps.push_back(Representation::ofBitmap(Bitmap::filled(32, 32, 2, 2, 2)));
    reps.push_back(Representation::ofBitmap(Bitmap::filled(32, 32, 3, 3, 3)));
    Image image({16, 16}, std::move(reps));
    ASSERT_TRUE(image.decodedBitmap());
    EXPECT_EQ(image.decodedBitmap()->rgba[0], 2);
    EXPECT_FALSE(Image({1, 1}, {Representation::ofSVG("<svg/>")}).decodedBitmap());
}

TEST(Image, ScaledDrawingAveragesAreasAndPremultiplies) {
    // Left half opaque red, right half transparent: each output pixel of a 2 x 1 reduction is
    // the average of its own half; half-transparent areas darken when premultiplied.
    Bitmap b = Bitmap::filled(4, 2, 255, 0, 0, 255);
    // Only alpha is cleared: the right half keeps red 255. The zeros expected below therefore come
    // from premultiplying, not from the source colour.
    for (int y = 0; y < 2; ++y)
        for (int x = 2; x < 4; ++x) b.pixel(x, y)[3] = 0;
    Bitmap two = drawScaled(b, 2, 1);
    EXPECT_EQ(std::vector<std::uint8_t>(two.rgba.begin(), two.rgba.end()), (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 0, 0}));
    // Four of the eight pixels are opaque, so alpha averages 4 * 255 / 8 = 127.5, rounded to 128.
    // Red is weighted by alpha and gives 128 too; a plain average of the colours would leave it at
    // 255.
    Bitmap one = drawScaled(b, 1, 1);
    EXPECT_EQ(one.pixel(0, 0)[0], 128);
    EXPECT_EQ(one.pixel(0, 0)[3], 128);
    // Enlarging repeats pixels.
    Bitmap big = drawScaled(Bitmap::filled(1, 1, 10, 20, 30), 4, 4);
    EXPECT_EQ(big.pixel(3, 3)[2], 30);
    // An empty source still gives a bitmap of the size asked, fully transparent: 4 * 4 pixels of 4
    // bytes are 64 zeros.
    EXPECT_EQ(drawScaled(Bitmap{}, 4, 4).rgba, std::vector<std::uint8_t>(64, 0));
}

TEST(Image, AssociatedValuesAreKeptByTypeAndKey) {
    Image image({1, 1}, {});
    EXPECT_EQ(image.associatedValue<int>("k"), nullptr);
    image.setAssociatedValue("k", 3);
    ASSERT_NE(image.associatedValue<int>("k"), nullptr);
    EXPECT_EQ(*image.associatedValue<int>("k"), 3);
    // Asking for a stored int as a double gives null, not a converted 3.
    EXPECT_EQ(image.associatedValue<double>("k"), nullptr);
}

}  // namespace

// Each EXIF orientation names how the stored pixels lie; made upright, a 3 x 2 picture whose
// pixels are numbered 0 to 5 in reading order shows them in the order the orientation implies.
TEST(Image, EveryEXIFOrientationIsMadeUpright) {
    Bitmap stored = Bitmap::filled(3, 2, 0, 0, 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) stored.pixel(x, y)[0] = std::uint8_t(y * 3 + x);
    // Orientations 5 to 8 swap the sides, so their width is 2. With 6, the stored rows 0 1 2 and 3
    // 4 5 become 3 0, 4 1 and 5 2, a quarter turn clockwise. The values 0 and 9 lie outside the
    // range 1 to 8 and leave the picture as stored.
    struct Case {
        int orientation;
        int width;
        std::vector<int> shown;  // the stored pixel at each upright position, in reading order
    } cases[] = {
        {1, 3, {0, 1, 2, 3, 4, 5}}, {2, 3, {2, 1, 0, 5, 4, 3}}, {3, 3, {5, 4, 3, 2, 1, 0}}, {4, 3, {3, 4, 5, 0, 1, 2}},
        {5, 2, {0, 3, 1, 4, 2, 5}}, {6, 2, {3, 0, 4, 1, 5, 2}}, {7, 2, {5, 2, 4, 1, 3, 0}}, {8, 2, {2, 5, 1, 4, 0, 3}},
        {0, 3, {0, 1, 2, 3, 4, 5}}, {9, 3, {0, 1, 2, 3, 4, 5}},
    };
    for (const auto& c : cases) {
        const Bitmap upright = uprightBitmap(stored, c.orientation);
        ASSERT_EQ(upright.width, c.width) << c.orientation;
        // The six pixels are kept, so the height follows from the width. Both sizes are asserted
        // before the loops below, which read pixels by them.
        ASSERT_EQ(upright.height, 6 / c.width) << c.orientation;
        std::vector<int> shown;
        for (int y = 0; y < upright.height; ++y)
            for (int x = 0; x < upright.width; ++x) shown.push_back(upright.pixel(x, y)[0]);
        EXPECT_EQ(shown, c.shown) << c.orientation;
    }
}
