/*
 * Checks how a luminance becomes a vibrant light or dark appearance, how thresholding alters
 * pixels, how images are turned upright and how the image cache keeps its entries. Most tests pass
 * small flat bitmaps straight to the manager's static functions, with analyze gathering the
 * returned image and both output values. Those functions depend on process-wide state, namely a
 * skip switch and a threshold setting, so the fixture resets it before and after each test. The
 * cache test runs without the fixture.
 */
#include <gtest/gtest.h>

#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Velloway/StartPageBackgrounds/KRTStartPageBackgroundDefaultsKeys.h"
#include "Panemoor/StartPage/Background/KRTBackgroundImageCache.h"
#include "Panemoor/StartPage/Background/KRTBackgroundImageResponse.h"
#include "Panemoor/StartPage/Background/KRTStartPageBackgroundManager.h"

namespace im = outside::imaging;
namespace ui = outside::ui;
using Manager = KRTStartPageBackgroundManager;

namespace {

KRTCGImage grey(std::uint8_t value, int width = 4, int height = 4, std::string colorSpace = std::string(KRTColorSpaceSRGB)) {
    return KRTCGImage(im::Bitmap::filled(width, height, value, value, value), std::move(colorSpace));
}

// The weights add up to 1, so a grey pixel gives its value over 255: 100 gives about 0.392. Pixel
// (0, 0) can stand for the whole image where the image is one flat colour.
double pixelLuminance(const KRTCGImage& image) {
    const std::uint8_t* p = image.bitmap()->pixel(0, 0);
    return (0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]) / 255.0;
}

class StartPageBackgroundAppearance : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        // An explicit false makes processing run even on a machine whose model would skip it, so
        // the pixel checks don't depend on the hardware.
        Manager::setShouldSkipPostProcessingForTesting(false);
        lumora_browserDefaults()->removeObject(KRTStartPageBackgroundImageLuminanceThresholdPreferenceKey);
        ui::Appearance::setApplicationEffectiveAppearance(ui::kAppearanceNameLight);
    }
    // Luminance starts at -1, outside the range 0 to 1, so a test can tell a value left alone from
    // one written.
    struct Analysis {
        KRTCGImage image;
        std::string appearance;
        double luminance = -1;  // the caller's initial value
    };
    static Analysis analyze(const KRTCGImage& image, const KRTCGImage& thumbnail, double precomputed) {
        Analysis a;
        a.image = Manager::analyzeImageAndThresholdIfNecessary(image, thumbnail, precomputed, a.appearance, &a.luminance);
        return a;
    }
};

TEST_F(StartPageBackgroundAppearance, AnImageWithoutAnAppearanceOfItsOwnIsVibrantDark) {
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    const auto manager = Manager::initWithImageURL(*outside::URL::fileURL(dir / "background.heic"));
    scheduler.runUntilIdle();
    // The argument says whether an image exists, and here no file was ever written: false gives no
    // appearance, true falls back to vibrant dark.
    EXPECT_EQ(manager->appearanceIfImageExists(false), nullptr);
    EXPECT_EQ(manager->appearanceIfImageExists(true)->name(), ui::kAppearanceNameVibrantDark);
    EXPECT_EQ(manager->appearanceForImage(KRTCGImage()), nullptr);
    EXPECT_EQ(manager->appearanceForImage(grey(9))->name(), ui::kAppearanceNameVibrantDark);
    EXPECT_EQ(Manager::appearanceForLuminance(0.6501)->name(), ui::kAppearanceNameVibrantLight);
}

TEST_F(StartPageBackgroundAppearance, TheDarkInterfaceIsAnyOfTheDarkAppearances) {
    struct Case {
        std::string_view appearance;
        bool dark;
    } cases[] = {{ui::kAppearanceNameLight, false},           {ui::kAppearanceNameDark, true},
                 {ui::kAppearanceNameVibrantDark, true},      {ui::kAppearanceNameHighContrastDark, true},
                 {ui::kAppearanceNameHighContrastVibrantDark, true}, {ui::kAppearanceNameVibrantLight, false}};
    for (const auto& c : cases) {
        ui::Appearance::setApplicationEffectiveAppearance(c.appearance);
        EXPECT_EQ(isDarkSystemAppearance(), c.dark) << c.appearance;
    }
}

TEST_F(StartPageBackgroundAppearance, NoImageGivesTheLightAppearanceAndLeavesTheLuminanceAlone) {
    // The 0.9 isn't copied to the output: without an image the caller's -1 stays, yet the
    // appearance is still written.
    auto a = analyze(KRTCGImage(), KRTCGImage(), 0.9);
    EXPECT_FALSE(a.image);
    EXPECT_EQ(a.appearance, ui::kAppearanceNameVibrantLight);
    EXPECT_EQ(a.luminance, -1);
}

TEST_F(StartPageBackgroundAppearance, OnlyAPrecomputedLuminanceOfExactlyZeroIsRecomputedFromTheThumbnail) {
    const KRTCGImage black = grey(0), white = grey(255);
    auto recomputed = analyze(black, white, 0);
    EXPECT_NEAR(recomputed.luminance, 1.0, 1e-9) << "from the thumbnail, not the image";
    EXPECT_EQ(recomputed.appearance, ui::kAppearanceNameVibrantLight);
    auto fromImage = analyze(white, KRTCGImage(), 0);
    EXPECT_NEAR(fromImage.luminance, 1.0, 1e-9);
    // 0.0001 is not zero, so it is kept and gives a dark appearance though both images are white.
    auto kept = analyze(white, white, 0.0001);
    EXPECT_EQ(kept.luminance, 0.0001);
    EXPECT_EQ(kept.appearance, ui::kAppearanceNameVibrantDark);
}

TEST_F(StartPageBackgroundAppearance, BrightImagesAreLiftedAndDarkImagesCappedByTheThreshold) {
    // The precomputed luminance decides whether an image counts as bright or dark; value is what
    // its pixels hold. Lifting black to 0.05 gives 13/255, about 0.051. The caps are 0.7 x 0.9 =
    // 0.63 and 0.7 x 0.5 = 0.35. Grey 100 is about 0.392, under 0.63, so it stays.
    struct Case {
        std::uint8_t value;
        double precomputed;
        std::optional<double> setting;
        double low, high;  // where the luminance of a pixel ends
    } cases[] = {
        {0, 0.8, std::nullopt, 0.05, 0.06},     // bright image: its black pixels lifted to 0.05
        {255, 0.2, std::nullopt, 0.62, 0.635},  // dark image: white capped at 0.7 x 0.9
        {255, 0.2, 0.5, 0.34, 0.355},           // the setting is the multiplier: 0.7 x 0.5
        {100, 0.2, std::nullopt, 0.38, 0.40},   // inside the range: unchanged
    };
    for (const auto& c : cases) {
        // The setting outlives a loop pass, so it is removed where a case has none. Left at 0.5,
        // it would cap the last case's 0.392 at 0.35 and fail it.
        if (c.setting) lumora_browserDefaults()->setDouble(*c.setting, KRTStartPageBackgroundImageLuminanceThresholdPreferenceKey);
        else lumora_browserDefaults()->removeObject(KRTStartPageBackgroundImageLuminanceThresholdPreferenceKey);
        auto a = analyze(grey(c.value), KRTCGImage(), c.precomputed);
        ASSERT_TRUE(a.image);
        EXPECT_EQ(a.image.width(), 4);
        // The luminance reported is the one passed in, not a new measurement of the thresholded
        // pixels.
        EXPECT_EQ(a.luminance, c.precomputed);
        EXPECT_GE(pixelLuminance(a.image), c.low) << int(c.value);
        EXPECT_LE(pixelLuminance(a.image), c.high) << int(c.value);
        EXPECT_EQ(a.image.colorSpaceName(), KRTColorSpaceDeviceRGB);
    }
}

TEST_F(StartPageBackgroundAppearance, AnImageInThePQColourSpaceComesBackAsItCame) {
    // White with a dark luminance of 0.3 would be capped in sRGB, so getting the same image back
    // shows that thresholding was passed over. The appearance and luminance are still reported.
    const KRTCGImage pq = grey(255, 4, 4, std::string(KRTColorSpaceITUR2100PQ));
    EXPECT_TRUE(Manager::_isColorSpaceIncompatibleForThresholdingInImage(pq));
    auto a = analyze(pq, KRTCGImage(), 0.3);
    EXPECT_TRUE(a.image.isSameImage(pq));
    EXPECT_EQ(a.appearance, ui::kAppearanceNameVibrantDark);
    EXPECT_EQ(a.luminance, 0.3);
}

TEST_F(StartPageBackgroundAppearance, OnASkippedMachineImagesAreCopiedNotProcessed) {
    Manager::setShouldSkipPostProcessingForTesting(true);
    const KRTCGImage white = grey(255, 2, 1);
    auto a = analyze(white, KRTCGImage(), 0);
    EXPECT_FALSE(a.image.isSameImage(white)) << "a copy";
    EXPECT_EQ(*a.image.bitmap(), *white.bitmap()) << "not thresholded";
    EXPECT_EQ(a.appearance, ui::kAppearanceNameVibrantLight);
    EXPECT_EQ(a.luminance, -1) << "the caller keeps its own value";
    // Normalising is skipped too: orientation 6 would swap width and height, but the very same
    // image comes back, not a copy.
    EXPECT_TRUE(Manager::normalizeImage(white, {{"Orientation", outside::Value(std::int64_t(6))}}).isSameImage(white));
}

TEST_F(StartPageBackgroundAppearance, NormalisingTurnsTheImageUprightByItsOrientation) {
    // One red pixel at the right end of a single row shows where each turn puts it. Orientation 6
    // is a quarter turn clockwise, so 2 x 1 becomes 1 x 2 with red at the bottom, (0, 1); 8 turns
    // the other way and puts it on top. From 5 up, width and height swap.
    im::Bitmap row = im::Bitmap::filled(2, 1, 0, 0, 0);
    row.pixel(1, 0)[0] = 255;  // [black, red]
    const KRTCGImage image(row);
    struct Case {
        std::int64_t orientation;
        int width, height;
        int redX, redY;
    } cases[] = {{2, 2, 1, 0, 0}, {3, 2, 1, 0, 0}, {4, 2, 1, 1, 0}, {5, 1, 2, 0, 1}, {6, 1, 2, 0, 1}, {7, 1, 2, 0, 0}, {8, 1, 2, 0, 0}};
    for (const auto& c : cases) {
        auto upright = Manager::normalizeImage(image, {{"Orientation", outside::Value(c.orientation)}});
        ASSERT_EQ(upright.width(), c.width) << c.orientation;
        ASSERT_EQ(upright.height(), c.height) << c.orientation;
        EXPECT_EQ(upright.bitmap()->pixel(c.redX, c.redY)[0], 255) << c.orientation;
    }
    EXPECT_TRUE(Manager::normalizeImage(image, {}).isSameImage(image)) << "no orientation reads as 1";
    EXPECT_TRUE(Manager::normalizeImage(image, {{"Orientation", outside::Value(std::int64_t(1))}}).isSameImage(image));
}

TEST_F(StartPageBackgroundAppearance, AnImageWithoutPixelsKeepsTheOldOne) {
    const KRTCGImage old = grey(1), fresh = grey(2);
    EXPECT_TRUE(Manager::assignImage(fresh, old).isSameImage(fresh));
    EXPECT_TRUE(Manager::assignImage(KRTCGImage(), old).isSameImage(old));
    EXPECT_TRUE(Manager::assignImage(KRTCGImage(im::Bitmap::filled(0, 3, 0, 0, 0)), old).isSameImage(old));
}

TEST_F(StartPageBackgroundAppearance, PostProcessingIsSkippedOnlyOnTheListedMachines) {
    EXPECT_TRUE(Manager::isPostProcessingSkippedForHardwareModel("zantic-allinone-2013"));
    // The model has to match exactly: a trailing space is enough to miss.
    EXPECT_FALSE(Manager::isPostProcessingSkippedForHardwareModel("zantic-allinone-2013 "));
    EXPECT_FALSE(Manager::isPostProcessingSkippedForHardwareModel(""));
    EXPECT_EQ(Manager::ciColorKernel()->name, "lumora_threshold");
    EXPECT_FALSE(Manager::ciContext().highQualityDownsample);
}

TEST(BackgroundImageCache, HoldsResponsesRequestsAndPendingLoads) {
    KRTBackgroundImageCache cache;
    auto response = std::make_shared<KRTBackgroundImageResponse>(KRTCGImage(), false, std::nullopt, nullptr);
    cache.cacheResponse(response, "profile");
    EXPECT_EQ(cache.responseForUUID("profile"), response);
    cache.cacheResponse(nullptr, "profile");
    EXPECT_EQ(cache.responseForUUID("profile"), nullptr) << "storing none removes the entry";

    auto request = std::make_shared<KRTSiteMetadataRequest>(outside::URL::parse("https://example.invalid/"));
    cache.cacheRequest(request);
    auto snapshot = cache.requests();
    // A separate object with an equal URL, so requests are compared by value and not by pointer.
    // Three calls leave two entries, and the earlier snapshot still has one.
    cache.cacheRequest(std::make_shared<KRTSiteMetadataRequest>(outside::URL::parse("https://example.invalid/")));
    cache.cacheRequest(std::make_shared<KRTSiteMetadataRequest>(outside::URL::parse("https://other.invalid/")));
    EXPECT_EQ(snapshot.size(), 1u) << "a snapshot";
    EXPECT_EQ(cache.requests().size(), 2u) << "equal requests are held once";
    cache.removeRequestFromCache(request);
    EXPECT_EQ(cache.requests().size(), 1u);

    cache.setPendingLoadForUUID("profile");
    // Pending is a flag, not a count: one removal undoes two settings.
    cache.setPendingLoadForUUID("profile");
    cache.removePendingLoadForUUID("profile");
    EXPECT_FALSE(cache.pendingLoadForUUID("profile"));

    auto images = std::make_shared<const std::vector<KRTCGImage>>(std::vector<KRTCGImage>{grey(1)});
    KRTBackgroundImageThumbnailResponse thumbnails(images, 0);
    EXPECT_EQ(thumbnails.images(), images) << "the array given, not a copy";
}

}  // namespace
