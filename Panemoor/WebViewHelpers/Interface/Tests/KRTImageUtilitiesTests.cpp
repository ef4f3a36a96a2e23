/*
 * Checks the image helpers on small pictures made in memory. Bitmaps have one known colour or a
 * simple pattern, so results can be worked out by hand and compared pixel by pixel. SVG images
 * stand for pictures without pixels, which some helpers refuse with null, some hand back unchanged
 * and others can still handle. Where a helper promises to return the same image, the tests compare
 * pointers, not contents. File tests work in a temporary directory, and the privacy icon test also
 * changes an environment variable and the log sink for the whole process.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <fstream>

#include "Outside/Log/Log.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Panemoor/WebViewHelpers/Interface/FontDescriptorPanemoorExtras.h"
#include "Panemoor/WebViewHelpers/Interface/ImageVellowayExtras.h"
#include "Panemoor/WebViewHelpers/Interface/KRTGeometryFunctions.h"
#include "Panemoor/WebViewHelpers/Interface/KRTImageUtilities.h"

namespace im = outside::imaging;

namespace {

// Opaque unless a is given, and uniform, so checking one pixel speaks for the whole image.
im::ImagePtr bitmapImage(int w, int h, std::uint8_t r = 10, std::uint8_t g = 20, std::uint8_t b = 30, std::uint8_t a = 255) {
    return im::Image::withBitmap(im::Bitmap::filled(w, h, r, g, b, a));
}

// The size comes from the argument, as the source text states none. There is no bitmap
// representation.
im::ImagePtr svgImage(double w, double h) { return std::make_shared<im::Image>(im::Size{w, h}, std::vector<im::Representation>{im::Representation::ofSVG("<svg/>")}); }

TEST(ImageUtilities, SizeArithmetic) {
    using U = KRTImageUtilities;
    // Scales by the smaller ratio: min(100 / 200, 100 / 100) = 0.5 gives 100 x 50. The next line
    // shows that a smaller image is not enlarged.
    EXPECT_EQ(U::imageSizeScalingSize({200, 100}, {100, 100}), (im::Size{100, 50}));
    EXPECT_EQ(U::imageSizeScalingSize({50, 50}, {100, 100}), (im::Size{50, 50}));
    EXPECT_EQ(U::imageSizeScalingSize({100, 400}, {100, 100}), (im::Size{25, 100}));
    // The first size is the box and the second is the content. Fill takes the larger ratio,
    // max(0.5, 1) = 1, and may overflow the box; fit takes the smaller, 0.5.
    EXPECT_EQ(KRTSizeScaleAspectFillSize({100, 100}, {200, 100}), (im::Size{200, 100}));
    EXPECT_EQ(KRTSizeScaleAspectFitSize({100, 100}, {200, 100}), (im::Size{100, 50}));
    EXPECT_EQ(KRTSizeScaleAspectFillSize({100, 100}, {100, 200}), (im::Size{100, 200}));
    EXPECT_EQ(KRTSizeScaleAspectFitSize({100, 100}, {100, 200}), (im::Size{50, 100}));
    // The exact origin would be (11 - 4) / 2 = 3.5; it is rounded down to a whole number.
    EXPECT_EQ(KRTRectCenteredWithinRect({0, 0, 11, 11}, {4, 4}), (im::Rect{3, 3, 4, 4}));
    EXPECT_EQ(KRTRectCenteredWithinRect({10, 20, 100, 50}, {20, 10}), (im::Rect{50, 40, 20, 10}));
    EXPECT_EQ(KRTUIStringFromRectHorizontalBounds({1.5, 2, 10, 3}), "{1.5, 11.5}");
    // A negative height runs from 2 to -1, and the lower bound is still written first.
    EXPECT_EQ(KRTUIStringFromRectVerticalBounds({1.5, 2, 10, -3}), "{-1, 2}");
    // 0.1 + 0.2 is not exactly 0.3 in binary, so this also checks that the text is rounded.
    EXPECT_EQ(KRTUIStringFromRectHorizontalBounds({0.1, 0, 0.2, 0}), "{0.1, 0.3}");
    EXPECT_DOUBLE_EQ(KRTUIUninterpolate(15, 10, 20), 0.5);
    // 0.75 falls short of 1 by exactly the tolerance and still passes. These values are exact in
    // binary, so rounding plays no part.
    EXPECT_TRUE(KRTUIGreaterThanOrEqualWithEpsilon(0.75, 1, 0.25));
    EXPECT_FALSE(KRTUIGreaterThanOrEqualWithEpsilon(0.5, 1, 0.25));
    EXPECT_DOUBLE_EQ(KRTEuclideanDistanceBetweenPoints({0, 0}, {3, 4}), 5);
}

TEST(ImageUtilities, DisplayableImages) {
    struct Case {
        im::Size size;
        bool displayable;
    };
    // One long side is enough if the other is not too short: 30 x 60 passes and 100 x 20 does not.
    // 30 x 30 fails because neither side reaches 50.
    const Case cases[] = {{{100, 20}, false}, {{100, 40}, true}, {{40, 100}, true}, {{30, 30}, false}, {{30, 60}, true}, {{0, 0}, false}};
    for (const auto& c : cases) {
        // No representations are given, so the size alone is judged.
        im::Image image(c.size, {});
        EXPECT_EQ(KRTImageUtilities::isDisplayableImage(&image, {50, 50}), c.displayable) << c.size.width << "x" << c.size.height;
    }
    EXPECT_FALSE(KRTImageUtilities::isDisplayableImage(nullptr, {1, 1}));
}

TEST(ImageUtilities, TheLargestImageOfASet) {
    auto bitmap32 = bitmapImage(32, 32), svg = svgImage(16, 16), bitmap64 = bitmapImage(64, 64);
    auto tall = bitmapImage(32, 64), wide = bitmapImage(64, 32);
    // An SVG wins over a larger bitmap, even at 16 x 16 against 64 x 64.
    EXPECT_EQ(lumora_largestSizedBitmapImageOrSVGFromImages({bitmap32, svg, bitmap64}), svg);
    EXPECT_EQ(lumora_largestSizedBitmapImageOrSVGFromImages({bitmap32, bitmap64}), bitmap64);
    // Equal areas of 2048 pixels; the tall one, listed first, is chosen.
    EXPECT_EQ(lumora_largestSizedBitmapImageOrSVGFromImages({tall, wide}), tall);
    EXPECT_EQ(lumora_largestSizedBitmapImageOrSVGFromImages({svg, svgImage(32, 32)})->size(), (im::Size{32, 32}));
    EXPECT_EQ(lumora_largestSizedBitmapImageOrSVGFromImages({}), nullptr);
}

TEST(ImageUtilities, SquareThumbnailCropsTheCentre) {
    // 300 x 200: columns 0-49 and 250-299 red, the centre blue. The thumbnail is all blue.
    im::Bitmap b = im::Bitmap::filled(300, 200, 0, 0, 255);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x)
            if (x < 50 || x >= 250) b.pixel(x, y)[0] = 255, b.pixel(x, y)[2] = 0;
    auto image = im::Image::withBitmap(b);
    // The centred square covers columns 50 to 249, exactly the blue part. A crop one column off
    // would bring in red and fail the exact comparison below. The side of 20.7 is cut to 20.
    auto thumbnail = KRTImageUtilities::squareThumbnailImageFromImage(*image, 20.7);
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->size(), (im::Size{20, 20}));
    EXPECT_EQ(*thumbnail->decodedBitmap(), im::Bitmap::filled(20, 20, 0, 0, 255));
    // 0.5 is cut to 0, and an empty thumbnail is reported as null.
    EXPECT_FALSE(KRTImageUtilities::squareThumbnailImageFromImage(*image, 0.5));
    EXPECT_FALSE(KRTImageUtilities::squareThumbnailImageFromImage(*svgImage(10, 10), 20));
    auto data = KRTImageUtilities::readingListThumbnailDataFromImage(*image);
    ASSERT_TRUE(data);
    // The side is fixed at 192. The data is encoded, so it is decoded here to read its size.
    EXPECT_EQ(im::Image::withData(*data)->size(), (im::Size{192, 192}));
}

TEST(ImageUtilities, ResizingAndEquality) {
    auto image = bitmapImage(8, 4, 200, 100, 50, 128);
    // At the same size the image itself comes back, not a copy.
    EXPECT_EQ(KRTImageUtilities::resizedImage(image, {8, 4}), image);
    // Fractions are dropped, so 4.9 becomes 4.
    auto half = KRTImageUtilities::resizedImage(image, {4.9, 2});
    ASSERT_TRUE(half);
    EXPECT_EQ(half->size(), (im::Size{4, 2}));
    // The tolerance allows for rounding of the colour in a half-transparent pixel; alpha must be
    // exact.
    EXPECT_NEAR(half->decodedBitmap()->pixel(0, 0)[0], 200, 2);
    EXPECT_EQ(half->decodedBitmap()->pixel(0, 0)[3], 128);
    EXPECT_FALSE(KRTImageUtilities::resizedImage(image, {0, 3}));

    // Different objects with equal pixels count as equal. The next line changes a single channel
    // from 10 to 11.
    EXPECT_TRUE(KRTImageUtilities::image(bitmapImage(3, 3).get(), bitmapImage(3, 3).get()));
    EXPECT_FALSE(KRTImageUtilities::image(bitmapImage(3, 3).get(), bitmapImage(3, 3, 11).get()));
    // Both have nine identical pixels and therefore the same bytes, so the dimensions have to be
    // compared as well.
    EXPECT_FALSE(KRTImageUtilities::image(bitmapImage(3, 3).get(), bitmapImage(1, 9).get()));
    // Without pixels there is nothing to compare, so even two SVGs with the same source are not
    // equal.
    EXPECT_FALSE(KRTImageUtilities::image(svgImage(3, 3).get(), svgImage(3, 3).get()));
}

TEST(ImageUtilities, PNGDataAndJPEGFiles) {
    // Partly transparent, so a conversion that drops alpha would show.
    auto image = bitmapImage(5, 5, 255, 0, 0, 100);
    auto png = lumora_pngData(*image);
    ASSERT_TRUE(png);
    EXPECT_EQ(*im::Image::withData(*png)->decodedBitmap(), *image->decodedBitmap());
    auto normalised = lumora_pngDataNormalizingColorSpace(*image);
    ASSERT_TRUE(normalised);
    EXPECT_EQ(im::Image::withData(*normalised)->decodedBitmap()->pixel(2, 2)[3], 100);
    EXPECT_FALSE(lumora_pngData(*svgImage(3, 3)));

    outside::testing::TemporaryDirectory dir;
    auto file = dir.path() / "photo.jpg";
    EXPECT_TRUE(KRTImageUtilities::savePlexImage(*bitmapImage(16, 16, 0, 200, 0), file));
    std::ifstream in(file, std::ifstream::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    outside::Data bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto read = im::Image::withData(bytes);
    ASSERT_TRUE(read);
    // JPEG is lossy, hence the margin of 6 around the original green of 200.
    EXPECT_NEAR(read->decodedBitmap()->pixel(8, 8)[1], 200, 6);
    // Counts directory entries: the photo must be the one file there, whatever was written on the
    // way to it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no partial file left";
    // A missing parent directory is not created; saving fails instead.
    EXPECT_FALSE(KRTImageUtilities::savePlexImage(*bitmapImage(4, 4), dir.path() / "missing" / "x.jpg"));
    EXPECT_FALSE(KRTImageUtilities::savePlexImage(*svgImage(4, 4), dir.path() / "svg.jpg"));
    EXPECT_TRUE(KRTImageUtilities::lumora_supportedBackgroundImageTypes().count("image/webp"));
    EXPECT_TRUE(KRTImageUtilities::lumora_PlexImageTypes().count("image/png"));
}

TEST(ImageUtilities, GrayCopiesSilhouettesAndFilledIcons) {
    auto image = bitmapImage(4, 4, 255, 0, 0, 128);
    auto gray = lumora_makeGrayscale(*image);
    ASSERT_TRUE(gray);
    EXPECT_EQ(gray, lumora_makeGrayscale(*image)) << "made once per image";
    EXPECT_TRUE(lumora_isGrayscale(*gray));
    // Red counts with the Rec. 709 weight: 0.2126 * 255 = 54.2, stored as 54. Alpha is carried
    // over unchanged.
    EXPECT_EQ(gray->decodedBitmap()->pixel(1, 1)[0], 54);
    EXPECT_EQ(gray->decodedBitmap()->pixel(1, 1)[3], 128);
    EXPECT_FALSE(lumora_makeGrayscale(*svgImage(4, 4)));

    auto flat = lumora_flatImageWithColor(image, KRTColor::sRGB(0, 0, 1));
    ASSERT_TRUE(flat);
    const std::uint8_t* p = flat->decodedBitmap()->pixel(0, 0);
    // The colour is replaced entirely and the alpha of 128 kept, which leaves a silhouette.
    EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{0, 0, 255, 128}));

    struct Case {
        KRTColor color;
        KRTTransparencyAnalysisResult result;
    };
    // The icon is fully transparent, so the result depends on the fill: alpha 1 makes it opaque,
    // 0.5 mostly opaque.
    for (const Case& c : {Case{KRTColor::sRGB(1, 1, 1), KRTTransparencyAnalysisResultOpaque}, Case{KRTColor::sRGB(1, 1, 1, 0.5), KRTTransparencyAnalysisResultMostlyOpaque}}) {
        auto filled = lumora_iconFilledWithBackgroundColor(bitmapImage(20, 20, 0, 0, 0, 0), c.color);
        ASSERT_TRUE(filled);
        EXPECT_EQ(lumora_transparencyAnalysisResult(*filled), c.result);
    }
    auto over = lumora_iconFilledWithBackgroundColor(image, KRTColor::sRGB(0, 0, 1));
    const std::uint8_t* q = over->decodedBitmap()->pixel(0, 0);
    // Red at alpha 128 over opaque blue: 255 * 128 / 255 = 128 red, 255 * 127 / 255 = 127 blue,
    // and full alpha.
    EXPECT_EQ((std::vector<int>{q[0], q[1], q[2], q[3]}), (std::vector<int>{128, 0, 127, 255}));
    EXPECT_EQ(lumora_iconFilledWithBackgroundColor(image, std::nullopt), image);
    auto symbol = bitmapImage(2, 2);
    // A symbol image is passed through without a background, as is an icon for which no colour is
    // given.
    symbol->setSymbolImage(true);
    EXPECT_EQ(lumora_iconFilledWithBackgroundColor(symbol, KRTColor::sRGB(0, 0, 1)), symbol);
    lumora_setThemeColor(*image, KRTColor::sRGB(0.5, 0.5, 0.5));
    EXPECT_EQ(lumora_themeColor(*image), KRTColor::sRGB(0.5, 0.5, 0.5));
    // The theme colour belongs to one image object; the gray copy made from it earlier does not
    // have it.
    EXPECT_FALSE(lumora_themeColor(*gray));
}

TEST(ImageUtilities, AnSVGOnlyIconIsHandedBackWhereItCannotBeDrawn) {
    auto svg = svgImage(32, 32);
    // Set beforehand, so that a helper marking the image opaque without filling it would be
    // noticed below.
    lumora_setTransparencyAnalysisResult(*svg, KRTTransparencyAnalysisResultTransparent);
    EXPECT_EQ(lumora_flatImageWithColor(svg, KRTColor::sRGB(0, 0, 1)), svg);
    EXPECT_EQ(lumora_iconFilledWithBackgroundColor(svg, KRTColor::sRGB(1, 1, 1)), svg);
    EXPECT_EQ(lumora_transparencyAnalysisResult(*svg), KRTTransparencyAnalysisResultTransparent) << "not claimed opaque: nothing was filled";
    // Unlike the helper above, this one can colour an SVG, and the result is still an SVG of the
    // same size.
    auto flat = KRTImageUtilities::flatImage(*svg, KRTColor::sRGB(0, 0, 1));
    ASSERT_TRUE(flat);
    EXPECT_TRUE(lumora_isSVGImage(*flat));
    EXPECT_EQ(flat->size(), (im::Size{32, 32}));
    EXPECT_EQ(lumora_flatImageWithColor(nullptr, KRTColor::sRGB(0, 0, 1)), nullptr);
}

TEST(ImageUtilities, DeviceIconsByType) {
    // Gives the SVG source, so two icons can be compared by template. A null icon becomes an empty
    // string.
    auto templateOf = [](const std::string& type) {
        auto image = KRTImageUtilities::relaywiseIconForDeviceType(type);
        return image ? image->representations().front().svgSource : std::string();
    };
    const std::string phone = templateOf(KRTDeviceTypePhone);
    const std::string generic = templateOf("");
    // Checked first, because comparisons between two empty strings would pass without proving
    // anything.
    ASSERT_FALSE(phone.empty());
    ASSERT_FALSE(generic.empty());
    EXPECT_NE(phone, generic);
    struct Case {
        std::string type;
        std::string expected;
    };
    // Types are matched by whole dotted parts. "phone.compact" falls back to the phone icon, while
    // "phonebook" merely begins with the same letters and gets the generic one.
    const Case cases[] = {
        {"com.zantic.device.phone.compact", phone},      {KRTDeviceTypePortableMediaPlayer, phone},
        {"com.zantic.device.phonebook", generic},         {"unheard.of", generic},
        {KRTDeviceTypeTablet, templateOf(KRTDeviceTypeTablet)},
    };
    for (const auto& c : cases) EXPECT_EQ(templateOf(c.type), c.expected) << c.type;
    // A set drops duplicates, so six entries mean that no two of these types share a template.
    std::set<std::string> distinct;
    for (const char* type : {KRTDeviceTypePortableComputer, KRTDeviceTypeDesktopComputer, KRTDeviceTypeWatch, KRTDeviceTypePhone,
                             KRTDeviceTypeTablet, ""})
        distinct.insert(templateOf(type));
    EXPECT_EQ(distinct.size(), 6u) << "six templates";
    auto icon = KRTImageUtilities::relaywiseIconForDeviceType(KRTDeviceTypeWatch);
    EXPECT_TRUE(lumora_isSVGImage(*icon));
}

TEST(ImageUtilities, ThePrivacyIconComesFromTheIconThemeOrIsMissedInTheLog) {
    outside::testing::TemporaryDirectory dir;
    const char* saved = std::getenv("XDG_DATA_DIRS");
    // Copied at once, since setenv may invalidate the pointer from getenv. From here on saved just
    // tells whether the variable was set, so that an unset one can be unset again.
    std::string restore = saved ? saved : "";
    std::vector<std::string> errors;
    outside::log::setSinkForTesting([&](const outside::log::Record& r) {
        if (r.level == outside::log::Level::Error) errors.push_back(r.message);
    });

    // Points the icon lookup at the empty directory, so the first call finds nothing and logs one
    // error.
    setenv("XDG_DATA_DIRS", dir.path().c_str(), 1);
    EXPECT_EQ(lumora_privacyGraphicIcon(), nullptr);
    EXPECT_EQ(errors.size(), 1u);

    // The path the icon theme standard prescribes: hicolor is its fallback theme, with scalable
    // icons sorted by context.
    auto folder = dir.path() / "icons" / "hicolor" / "scalable" / "status";
    std::filesystem::create_directories(folder);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the lookup.
    std::ofstream(folder / "security-high-symbolic.svg") << "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
    // Found on the second call, so the earlier miss was not remembered.
    auto icon = lumora_privacyGraphicIcon();
    ASSERT_TRUE(icon);
    EXPECT_TRUE(lumora_isSVGImage(*icon));
    // The file states no size; the icon is given 16 x 16.
    EXPECT_EQ(icon->size(), (outside::imaging::Size{16, 16}));
    EXPECT_EQ(errors.size(), 1u);

    // The sink refers to the local errors list and must be gone before that list is.
    outside::log::setSinkForTesting(nullptr);
    if (saved)
        setenv("XDG_DATA_DIRS", restore.c_str(), 1);
    else
        unsetenv("XDG_DATA_DIRS");
}

TEST(ImageUtilities, ThePreferredFontOfATextStyleIsTheStyleAtItsOwnSize) {
    auto font = lumora_preferredFontDescriptorWithTextStyle(outside::ui::Font::Style::headline);
    EXPECT_EQ(font.style, outside::ui::Font::Style::headline);
    // Zero means that no size is set, which leaves it to the style.
    EXPECT_EQ(font.size, 0);
    EXPECT_EQ(font.weight, outside::ui::Font::Weight::regular);
}

TEST(ImageUtilities, BlockDrawnImagesAndThePixelGrid) {
    // Starts false, so finding it true later also proves that the block was run.
    bool flippedSeen = false;
    auto image = lumora_imageWithSize({3, 2}, [&](outside::imaging::DrawingContext& context) {
        flippedSeen = context.isFlipped();
        // In flipped coordinates y = 0 is the top, so this fills row 0 and leaves row 1
        // transparent. Unflipped, the two rows would be swapped.
        context.fillRect({0, 0, 3, 1}, 1, 1, 1);
    });
    // Encoding needs the pixels, so the block has run by the time the flag is checked, even if
    // drawing waits until then.
    auto png = lumora_pngData(*image);
    ASSERT_TRUE(png) << "a drawn image encodes like any other";
    EXPECT_TRUE(flippedSeen);
    EXPECT_EQ(image->decodedBitmap()->pixel(0, 0)[3], 255);
    EXPECT_EQ(image->decodedBitmap()->pixel(0, 1)[3], 0);

    // Two pixels per unit, so values snap to halves: 1.3 * 2 = 2.6 rounds to 3, which is 1.5
    // units.
    outside::imaging::DrawingContext retina({10, 10}, 2, true);
    EXPECT_EQ(KRTRoundFloatToPixelsInContext(1.3, retina), 1.5);
    EXPECT_EQ(KRTRoundFloatToPixelsInContext(1.25, retina), 1.5) << "halves away from zero";
    // The same rule below zero: -2.5 rounds to -3, giving -1.5.
    EXPECT_EQ(KRTRoundFloatToPixelsInContext(-1.25, retina), -1.5);
    outside::imaging::DrawingContext plain({10, 10}, 1, false);
    EXPECT_EQ(KRTRoundFloatToPixelsInContext(2.5, plain), 3);
}

TEST(ImageUtilities, BackgroundImageSourcesGoByContent) {
    outside::testing::TemporaryDirectory dir;
    auto write = [&](const char* name, const outside::Data& bytes) {
        auto path = dir.path() / name;
        // The stream is a temporary that closes here, so the bytes are on disk before the URL is
        // used.
        std::ofstream(path, std::ofstream::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return *outside::URL::fileURL(path);
    };
    auto pixel = outside::imaging::Bitmap::filled(2, 2, 9, 9, 9);
    // PNG bytes under a .jpg name, to set content against extension. The JPEG below has no
    // extension at all.
    auto png = KRTImageUtilities::lumora_createBackgroundImageSourceWithURL(write("photo.jpg", *outside::imaging::encodePNG(pixel)));
    ASSERT_TRUE(png) << "the content decides, not the name";
    EXPECT_EQ(png->type(), "image/png");
    ASSERT_TRUE(png->image());
    EXPECT_EQ(png->image()->size(), (outside::imaging::Size{2, 2}));
    auto jpeg = KRTImageUtilities::lumora_createBackgroundImageSourceWithURL(write("a", *outside::imaging::encodeJPEG(pixel)));
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->type(), "image/jpeg");

    EXPECT_FALSE(KRTImageUtilities::lumora_createBackgroundImageSourceWithURL(std::nullopt));
    // The reverse case: an image name on plain text, which yields no source.
    EXPECT_FALSE(KRTImageUtilities::lumora_createBackgroundImageSourceWithURL(write("notes.png", {'h', 'i'})));
    // Not a file URL, so it is refused whatever its name promises.
    EXPECT_FALSE(KRTImageUtilities::lumora_createBackgroundImageSourceWithURL(outside::URL::parse("https://a.test/b.png")));
    EXPECT_FALSE(KRTImageUtilities::lumora_createBackgroundImageSourceWithURL(outside::URL::fileURL(dir.path() / "missing.png")));
    // A well-formed picture, so it is the type that gets it turned down and not damaged content.
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"/>";
    EXPECT_FALSE(KRTImageUtilities::lumora_createBackgroundImageSourceWithURL(write("v.svg", outside::Data(svg.begin(), svg.end()))))
        << "a picture of another type";
}

}  // namespace
