/*
 * Takes a manager through the life of a background: an image file is prefetched, committed to the
 * global file or to the file of an identifier, and later cleared, with the effects read back from
 * disk, defaults and notifications. Prefetching leaves an image waiting in the manager;
 * processImageForIdentifier or commitPrefetchedImageWithLuminance then installs it, and an empty
 * identifier means the global background. Work runs on a test scheduler, so a test drains or
 * advances it before reading results. The fixture resets process-wide state around each test.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include <fstream>

#include "Outside/Base/Bundle.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Imaging/ImageDestination.h"
#include "Outside/Imaging/ImageSource.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/KRTDefaultsKeys.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Velloway/StartPageBackgrounds/KRTStartPageBackgroundDefaultsKeys.h"
#include "Outside/Velloway/StartPageBackgrounds/KRTStartPageBackgroundFiles.h"
#include "Panemoor/BackgroundImages/KRTBackgroundImageFile.h"
#include "Panemoor/StartPage/Background/KRTStartPageBackgroundImagesDataSource.h"
#include "Panemoor/StartPage/Background/KRTStartPageBackgroundManager.h"
#include "Panemoor/StartPage/Background/Tests/FakeTabGroupManager.h"
#include "Panemoor/StartPage/Background/Tests/SidewaysPhoto.h"
#include "Panemoor/StartPage/Background/Tests/StartPageBackgroundTestState.h"

namespace fs = std::filesystem;
namespace im = outside::imaging;
namespace ui = outside::ui;
using Manager = KRTStartPageBackgroundManager;

namespace {

class StartPageBackgroundChoosing : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        resetStartPageBackgroundState();
        ui::Appearance::setApplicationEffectiveAppearance(ui::kAppearanceNameLight);
        KRTStartPageBackgroundImagesDataSource::setDesktopPicturesDirectoryForTesting(std::nullopt);
    }
    // The file name matters as well as the pixels: the manager takes the background's name from
    // it, without the last extension.
    outside::URL png(const std::string& name, std::uint8_t grey) {
        auto data = im::encodePNG(im::Bitmap::filled(6, 4, grey, grey, grey));
        EXPECT_TRUE(data && outside::writeFileAtomically(dir / name, *data));
        return *outside::URL::fileURL(dir / name);
    }
    // A HEIC file of one flat grey image for each level, in that order.
    outside::URL heic(const std::string& name, const std::vector<std::uint8_t>& greys) {
        const auto url = *outside::URL::fileURL(dir / name);
        auto destination = im::ImageDestination::withURL(url, im::kImageTypeHEIC, greys.size());
        // Each image carries its own thumbnail, since a background processed without a luminance
        // is measured from its thumbnail, which must match the image that was picked.
        for (std::uint8_t grey : greys) destination->addImage(*im::Image::withBitmap(im::Bitmap::filled(16, 16, grey, grey, grey)), nullptr, {.embedThumbnail = true});
        EXPECT_TRUE(destination->finalize());
        return url;
    }
    // Leaves the image held by the manager for the next process or commit call. The callback
    // writes to a local by reference, so the scheduler is drained before returning; if the load
    // gives nothing, the result is empty and the caller's ASSERT_TRUE catches it.
    KRTCGImage prefetch(const outside::URL& url) {
        KRTCGImage got;
        manager->cacheImageFromURL(url, [&](KRTCGImage image) { got = image; });
        scheduler.runUntilIdle();
        return got;
    }
    static outside::URL identifierFile(const std::string& id) { return *Velloway::lumora_startPageBackgroundImageFileURLForIdentifier(id); }

    // Members are built from top to bottom and destroyed in reverse, so the manager is made after
    // the scheduler and the directory and goes before them.
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    // The global folder is not created here, so storing a background has to create it.
    outside::URL globalFile = *outside::URL::fileURL(dir / "global" / "background.heic");
    std::shared_ptr<Manager> manager = Manager::initWithImageURL(globalFile);
    std::vector<outside::Value::Dictionary> cloudUpdates;
    // Declared after cloudUpdates, so the subscription ends before the vector its handler appends
    // to is destroyed. It also hears managers a test makes for itself.
    outside::Subscription cloudObservation = outside::NotificationCenter::defaultCenter().addObserver(
        std::string(KRTStartPageBackgroundImageNeedsSkyledgerUpdateNotification), nullptr, nullptr,
        [this](const outside::Notification& n) { cloudUpdates.push_back(n.details); });
};

TEST_F(StartPageBackgroundChoosing, AChosenImageIsProcessedInstalledStoredAndAnnounced) {
    lumora_browserDefaults()->setBool(true, KRTShowBackgroundImagePreferenceKey);
    // 240/255 is about 0.94, well into the light range. Only the last extension is dropped from
    // the name, so the .602 stays.
    const auto chosen = png("Lumora-Background_California-Quail.602.png", 240);
    ASSERT_TRUE(prefetch(chosen));
    EXPECT_TRUE(manager->prefetchedImageThumbnailForProfile(nullptr));
    EXPECT_EQ(manager->prefetchedImageNameForProfile(nullptr), "Lumora-Background_California-Quail.602");
    bool done = false;
    manager->processImageForIdentifier("", false, false, [&] { done = true; });
    scheduler.runUntilIdle();
    ASSERT_TRUE(done);
    ASSERT_TRUE(manager->image());
    EXPECT_EQ(manager->appearanceForImageWithIdentifier("", nullptr)->name(), ui::kAppearanceNameVibrantLight);
    struct stat info {};
    ASSERT_EQ(::stat(globalFile.filePath()->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    auto stored = im::ImageSource::withURL(globalFile);
    ASSERT_TRUE(stored && stored->thumbnail());
    EXPECT_EQ(stored->metadata()->tag(KRTBackgroundImageFileNameMetadataTag), "Lumora-Background_California-Quail.602");
    EXPECT_EQ(stored->metadata()->tag(generatedBackgroundImageMetadataTag), "False");
    EXPECT_EQ(*lumora_browserDefaults()->objectForKey(KRTLastKnownStartPageAppearancePreferenceKey)->asString(), ui::kAppearanceNameVibrantLight);
    ASSERT_EQ(cloudUpdates.size(), 1u);
    EXPECT_EQ(*cloudUpdates[0].at("BackgroundImageIdentifier").asString(), "");
    EXPECT_EQ(cloudUpdates[0].count("ProfileBackgroundImageIsDefined"), 0u) << "no profile's background";
    EXPECT_FALSE(manager->prefetchedImageThumbnailForProfile(nullptr)) << "committed";
    EXPECT_EQ(manager->prefetchedImageNameForProfile(nullptr), "Lumora-Background_California-Quail.602") << "the stored name";

    bool again = false;
    // The first call used up the prefetched image. With none held, the completion is not run
    // either, so a caller must not wait for it.
    manager->processImageForIdentifier("", false, false, [&] { again = true; });
    scheduler.runUntilIdle();
    EXPECT_FALSE(again) << "nothing prefetched: nothing happens";

    // A person's own photograph is tagged as custom; the name kept is still its own.
    ASSERT_TRUE(prefetch(png("Holiday.png", 30)));
    manager->processImageForIdentifier("", false, false);
    scheduler.runUntilIdle();
    stored = im::ImageSource::withURL(globalFile);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->metadata()->tag(KRTBackgroundImageFileNameMetadataTag), "custom");
    EXPECT_EQ(*lumora_browserDefaults()->objectForKey(KRTLastKnownStartPageBackgroundImageNameKey)->asString(), "Holiday");

    manager->clearImage();
    scheduler.runUntilIdle();
    EXPECT_FALSE(fs::exists(*globalFile.filePath()));
    EXPECT_FALSE(manager->image());
    EXPECT_FALSE(lumora_browserDefaults()->objectForKey(KRTLastKnownStartPageAppearancePreferenceKey));
}

// A background that cannot be stored, or removed, says so at error level; the update for cloud
// sync is posted all the same, and the name kept stays as it was.
TEST_F(StartPageBackgroundChoosing, AFailedSaveOrClearIsLoggedAndStillAnnounced) {
    // A plain file stands where a folder is needed, so the path below it can be neither written
    // nor removed.
    ASSERT_TRUE(outside::writeFileAtomically(dir / "blocked", outside::Data{1}));
    const auto blocked = Manager::initWithImageURL(*outside::URL::fileURL(dir / "blocked" / "background.heic"));
    lumora_browserDefaults()->setObject(outside::Value("Earlier"), KRTLastKnownStartPageBackgroundImageNameKey);
    std::vector<std::string> errors;
    outside::log::setSinkForTesting([&](const outside::log::Record& r) {
        if (r.level == outside::log::Level::Error) errors.push_back(r.message);
    });
    blocked->cacheImageFromURL(png("Holiday.png", 30), [](KRTCGImage) {});
    scheduler.runUntilIdle();
    bool done = false;
    blocked->processImageForIdentifier("", false, false, [&] { done = true; });
    scheduler.runUntilIdle();
    blocked->clearImage();
    scheduler.runUntilIdle();
    // The sink holds a reference to a local vector, so it is taken down before the assertions, one
    // of which can leave the test early.
    outside::log::setSinkForTesting(nullptr);
    // The completion runs on failure too, unlike the case with nothing prefetched.
    EXPECT_TRUE(done);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "Unable to save image to path <private>");
    EXPECT_TRUE(errors[1].starts_with("Failed to clear wallpaper ")) << errors[1];
    EXPECT_EQ(cloudUpdates.size(), 2u);
    EXPECT_EQ(*lumora_browserDefaults()->objectForKey(KRTLastKnownStartPageBackgroundImageNameKey)->asString(), "Earlier");
}

// A photograph taken on its side carries its orientation in its EXIF data: the chosen
// background is shown upright.
TEST_F(StartPageBackgroundChoosing, AJPEGIsTurnedUprightByTheOrientationItsEXIFDataGives) {
    // Turning the image upright is part of post-processing, so it is forced on here whatever the
    // machine, and stays on until the prefetch has been drained.
    Manager::setShouldSkipPostProcessingForTesting(false);
    const auto file = sidewaysPhotoJPEG();
    ASSERT_TRUE(file);
    ASSERT_TRUE(outside::writeFileAtomically(dir / "sideways.jpg", *file));
    const auto url = *outside::URL::fileURL(dir / "sideways.jpg");
    EXPECT_EQ(im::ImageSource::withURL(url)->orientation(), 6);

    KRTCGImage image = prefetch(url);
    Manager::setShouldSkipPostProcessingForTesting(std::nullopt);
    ASSERT_TRUE(image && image.bitmap());
    EXPECT_TRUE(isUprightSidewaysPhoto(*image.bitmap())) << image.width() << " x " << image.height();
}

TEST_F(StartPageBackgroundChoosing, ANightVariantShowsItsSecondImage) {
    lumora_browserDefaults()->setBool(true, KRTShowBackgroundImagePreferenceKey);
    fs::create_directories(dir / "desktop");
    KRTStartPageBackgroundImagesDataSource::setDesktopPicturesDirectoryForTesting(dir / "desktop");
    // A desktop picture of two images shows its second only while the interface is dark.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> greys;
        std::string_view interface;
        int shown;
    } cases[] = {{"Dunes Night.heic", {40, 200}, ui::kAppearanceNameLight, 200}, {"Cove Night.heic", {40}, ui::kAppearanceNameLight, 40},
                 {"Dunes.heic", {40, 200}, ui::kAppearanceNameDark, 40},       {"desktop/Dunes.heic", {40, 200}, ui::kAppearanceNameDark, 200},
                 {"desktop/Cove.heic", {40, 200}, ui::kAppearanceNameLight, 40}};
    for (const auto& c : cases) {
        // Set before the prefetch, because the image is picked while loading.
        ui::Appearance::setApplicationEffectiveAppearance(c.interface);
        auto image = prefetch(heic(c.name, c.greys));
        ASSERT_TRUE(image) << c.name;
        EXPECT_NEAR(image.bitmap()->pixel(8, 8)[0], c.shown, 6) << c.name;
        // Processed with no luminance of its own, its appearance comes from its thumbnail: the
        // thumbnail of the same image.
        manager->processImageForIdentifier("", false, false);
        scheduler.runUntilIdle();
        ASSERT_TRUE(manager->appearanceForImageWithIdentifier("", nullptr)) << c.name;
        // 200/255 is about 0.78 and gives light; 40/255 is about 0.16 and gives dark, whatever the
        // interface.
        EXPECT_EQ(manager->appearanceForImageWithIdentifier("", nullptr)->name(),
                  c.shown > 128 ? ui::kAppearanceNameVibrantLight : ui::kAppearanceNameVibrantDark)
            << c.name;
    }
}

TEST_F(StartPageBackgroundChoosing, SuccessivePrefetchesWaitLongerAndOnlyTheNewestDecodes) {
    const auto a = png("a.png", 10), b = png("b.png", 20), c = png("c.png", 30);
    std::vector<bool> answers;
    // All three are asked for before the scheduler runs, so c is already the newest when a starts.
    // They come due at 0, 200 and 400 ms.
    for (const auto& url : {a, b, c}) manager->prefetchImage(url, [&](KRTCGImage image) { answers.push_back(static_cast<bool>(image)); });
    scheduler.runUntilIdle();
    EXPECT_EQ(answers, std::vector<bool>{false}) << "the first ran at once and found itself overtaken";
    // Now b runs, finds c newer and answers false; 200 ms later c has nothing newer and decodes.
    scheduler.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(answers.size(), 2u);
    scheduler.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(answers, (std::vector<bool>{false, false, true}));
    EXPECT_EQ(manager->fetchImage(c).bitmap()->pixel(0, 0)[0], 30) << "the prefetched image";
    // It answers without the clock moving, which a leftover delay would not allow.
    manager->prefetchImage(a, [&](KRTCGImage image) { answers.push_back(static_cast<bool>(image)); });
    scheduler.runUntilIdle();
    EXPECT_EQ(answers.size(), 4u) << "a decode reset the delay";
}

TEST_F(StartPageBackgroundChoosing, ACommittedTileKeepsItsLuminanceAndMarksItsTabGroup) {
    ASSERT_TRUE(prefetch(png("tile.png", 15)));
    // The first flag becomes the generated tag in the file, and the second says whether the
    // identifier is a profile. The grey of 15 is only about 0.06 and would give dark, so a light
    // result must come from the 0.9.
    manager->commitPrefetchedImageWithLuminance(0.9, "TG", true, false);
    scheduler.runUntilIdle();
    EXPECT_TRUE(manager->hasTabGroupSpecificBackgroundImage("TG"));
    auto stored = im::ImageSource::withURL(identifierFile("TG"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->metadata()->tag(generatedBackgroundImageMetadataTag), "True");
    lumora_browserDefaults()->setBool(true, KRTShowBackgroundImagePreferenceKey);
    EXPECT_EQ(manager->appearanceForImageWithIdentifier("TG", nullptr)->name(), ui::kAppearanceNameVibrantLight) << "0.9, not the pixels";
}

TEST_F(StartPageBackgroundChoosing, ClearingAnIdentifierRemovesItsBackgroundAndCommitsNothingElse) {
    ASSERT_TRUE(prefetch(png("mine.png", 99)));
    manager->processImageForIdentifier("P1", false, true);
    scheduler.runUntilIdle();
    ASSERT_TRUE(manager->hasProfileSpecificBackgroundImage("P1"));
    ASSERT_TRUE(fs::exists(*identifierFile("P1").filePath()));

    // The clear runs while another image is held, so a clear that went through the usual commit
    // would store grey 5 for P1.
    ASSERT_TRUE(prefetch(png("other.png", 5))) << "chosen and not yet committed";
    manager->clearImageWithIdentifier("P1", true);
    scheduler.runUntilIdle();
    EXPECT_FALSE(fs::exists(*identifierFile("P1").filePath())) << "the prefetched image is not committed in place of the clear";
    EXPECT_FALSE(manager->hasProfileSpecificBackgroundImage("P1")) << "it shows the global background again";
    EXPECT_FALSE(manager->imageForIdentifier("P1", nullptr));
    ASSERT_GE(cloudUpdates.size(), 2u);
    EXPECT_EQ(cloudUpdates.back().at("ProfileBackgroundImageIsDefined"), outside::Value(true));
}

TEST_F(StartPageBackgroundChoosing, TheLastNamedProfileTakesAGeneratedGlobalBackgroundWithIt) {
    FakeTabGroupManager groups;
    // P1 is known, but namedCount stays 0, so the manager is told that no named profile remains.
    groups.profiles = {"P1"};
    ASSERT_TRUE(prefetch(png("symbol.png", 70)));
    // Marked as generated, the kind of global background that goes with the last named profile.
    // Work queued by the commit finishes when the next prefetch drains the scheduler.
    manager->commitPrefetchedImageWithLuminance(0.5, "", true, false);
    ASSERT_TRUE(prefetch(png("mine.png", 80)));
    manager->processImageForIdentifier("P1", false, true);
    scheduler.runUntilIdle();
    ASSERT_TRUE(fs::exists(*globalFile.filePath()));
    manager->tabGroupManagerDidRemoveProfileWithIdentifier(groups, "P1");
    scheduler.runUntilIdle();
    EXPECT_FALSE(fs::exists(*globalFile.filePath()));
    EXPECT_FALSE(fs::exists(*identifierFile("P1").filePath()));
}

// With nothing chosen and no name stored, the chosen picture is named by the start page's own
// text, in the user's language.
TEST_F(StartPageBackgroundChoosing, WithNothingChosenOrStoredTheNameIsTheStartPagesTextForACustomImage) {
    EXPECT_EQ(manager->prefetchedImageNameForProfile(nullptr), "A custom image");
    auto original = outside::Bundle::named("Panemoor");
    ASSERT_TRUE(original) << "the library's bundle is built beside the tests";
    const fs::path originalPath = original->bundlePath();
    const auto copy = dir / "Panemoor";
    // Works on a copy, so the German text is never added to the bundle the other tests use.
    fs::copy(originalPath, copy, fs::copy_options::recursive);
    fs::create_directories(copy / "Resources" / "de.lproj");
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // bundle is registered.
    std::ofstream(copy / "Resources" / "de.lproj" / "StartPage.json") << R"({"A custom image": "Ein eigenes Bild"})";
    ASSERT_TRUE(outside::Bundle::registerNamed("Panemoor", copy).ok());
    outside::Bundle::setPreferredLanguages(std::vector<std::string>{"de"});
    // The answer is kept and checked last, so the language and the bundle are put back first
    // whether or not it matches.
    const auto named = manager->prefetchedImageNameForProfile(nullptr);
    outside::Bundle::setPreferredLanguages(std::nullopt);
    // The copy goes away with the temporary directory, so the name must point at the first bundle
    // again before the test ends.
    ASSERT_TRUE(outside::Bundle::registerNamed("Panemoor", originalPath).ok());
    EXPECT_EQ(named, "Ein eigenes Bild");
}

}  // namespace
