/*
 * Checks how a toolkit image appears in the interface by inspecting the rendered view and
 * comparing its bitmap with the source.
 */
#include <gtest/gtest.h>

#include "Outside/UI/Inspector.h"
#include "Panemoor/GeneratedExtensionAgents/ImageKRTImage.h"

namespace {

namespace imaging = outside::imaging;
using outside::ui::BitmapImage;

// The bitmap is copied out because the inspector it was found through ends with this function. A
// view without one gives a default bitmap, which the tests expect to be invalid.
BitmapImage shown(const imaging::ImagePtr& image) {
    outside::ui::Inspector ui(Image(image));
    const auto* bitmap = ui.byKind(outside::ui::Kind::image).style("bitmap").get<BitmapImage>();
    return bitmap ? *bitmap : BitmapImage{};
}

TEST(ImageOfAToolkitImage, ShowsItsPixelsAtItsOwnPointSize) {
    // 40 x 20 pixels of a 20 x 10 point image: drawn at scale 2, pixels as they were.
    auto bitmap = imaging::Bitmap::filled(40, 20, 200, 10, 30, 128);
    auto shownBitmap = shown(imaging::Image::withBitmap(bitmap, imaging::Size{20, 10}));
    ASSERT_TRUE(shownBitmap.isValid());
    EXPECT_EQ(shownBitmap.pixelWidth, 40);
    EXPECT_EQ(shownBitmap.pixelHeight, 20);
    EXPECT_EQ(shownBitmap.scale, 2.0);
    EXPECT_EQ(*shownBitmap.rgba, bitmap.rgba);
}

TEST(ImageOfAToolkitImage, ShowsNothingForNoImage) {
    EXPECT_FALSE(shown(nullptr).isValid());
    // An image can have a size and still hold no representations to draw.
    EXPECT_FALSE(shown(std::make_shared<imaging::Image>(imaging::Size{16, 16}, std::vector<imaging::Representation>{})).isValid());
}

}  // namespace
