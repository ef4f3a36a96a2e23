/*
 * Checks the list of background images offered for the start page and the thumbnails made for
 * them, including the copies cached on disk. A source is built from a bundle or from explicit
 * URLs, but its list is filled only when the scheduler runs, so the tests call runUntilIdle()
 * before they count items and again before they expect a loaded thumbnail. Requests made earlier
 * are kept and answered later. The desktop pictures directory and the thumbnail size setting are
 * shared by the process, so the fixture undoes both after each test.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "Outside/Base/Defaults.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Imaging/ImageSource.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Panemoor/StartPage/Background/KRTStartPageBackgroundImagesDataSource.h"
#include "Panemoor/StartPage/Background/Tests/SidewaysPhoto.h"

namespace fs = std::filesystem;
namespace im = outside::imaging;
using DataSource = KRTStartPageBackgroundImagesDataSource;

namespace {

outside::URL url(const fs::path& path, bool directory = false) { return *outside::URL::fileURL(path, directory); }

class StartPageBackgroundImagesDataSource : public ::testing::Test {
protected:
    // This directory does not exist until a test puts a picture in it, so the pictures of the
    // machine running the tests never get into a list.
    void SetUp() override { DataSource::setDesktopPicturesDirectoryForTesting(dir / "desktop"); }
    void TearDown() override {
        DataSource::setDesktopPicturesDirectoryForTesting(std::nullopt);
        outside::Defaults::standard()->removeObject("ShowBackgroundImageThumbnailSize");
    }
    // Writes PNG data whatever extension the path has, which one test uses to make a PNG named
    // .heic. The even colour is unimportant; the tests look at the size.
    fs::path png(const fs::path& path, int width = 16, int height = 8) {
        fs::create_directories(path.parent_path());
        auto data = im::encodePNG(im::Bitmap::filled(width, height, 40, 80, 120));
        EXPECT_TRUE(data && outside::writeFileAtomically(path, *data));
        return path;
    }
    // Counts the sources made so that a test can derive a new cache folder for each. An empty list
    // of URLs is allowed and makes the source turn to the desktop pictures.
    std::shared_ptr<DataSource> make(std::vector<outside::URL> urls, const fs::path& caches) {
        auto source = DataSource::initWithBuiltInImageURLs(std::move(urls), url(caches, true));
        ++made;
        return source;
    }

    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    int made = 0;
};

TEST_F(StartPageBackgroundImagesDataSource, TheLuminanceIsTheNumberBehindTheLastDotInThousandths) {
    // The file extension goes first, then what follows the last remaining dot is read as
    // thousandths: X.661.heic gives 661 / 1000 = 0.661. With no such part (Desktop.jpg) or one
    // that is no number (a.b.heic) the result is 0, and 1000 gives the full 1.0.
    struct Case {
        const char* name;
        double luminance;
    } cases[] = {{"X.661.heic", 0.661}, {"Lumora_Background_2NE45_Pink.526.png", 0.526}, {"Desktop.jpg", 0}, {"a.b.heic", 0}, {"X.1000.png", 1.0}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(DataSource::luminanceFromFileURL(url(fs::path("/p") / c.name)), c.luminance) << c.name;
}

TEST_F(StartPageBackgroundImagesDataSource, ShippedImagesAreOfferedSortedAndDesktopPicturesOnlyWithoutThem) {
    png(dir / "desktop" / "Hills.png");
    fs::create_directories(dir / "bundle" / "Resources" / "Background Images");
    png(dir / "bundle" / "Resources" / "Background Images" / "X.661.png");
    png(dir / "bundle" / "Resources" / "Background Images" / "A.200.png");
    auto bundle = outside::Bundle::atPath(dir / "bundle");
    ASSERT_TRUE(bundle);
    // Declared before the subscription, whose callback refers to it, so the counter outlives the
    // callback.
    int posted = 0;
    auto observation = outside::NotificationCenter::defaultCenter().addObserver(std::string(KRTStartPageBackgroundImagesDataSourceUpdatedImages), nullptr,
                                                                                nullptr, [&](const auto&) { ++posted; });
    auto shipped = DataSource::initWithBundle(*bundle, url(dir / "caches", true));
    EXPECT_EQ(shipped->itemCount(), 0) << "not ready yet";
    // A lookup already works while itemCount() is still 0, and gives the index the sorted list
    // will have: A.200.png comes before X.661.png although it was written later.
    EXPECT_EQ(shipped->indexOfBackgroundImageWithName("X.661.png"), 1) << "before the list is ready: by file name";
    scheduler.runUntilIdle();
    ASSERT_EQ(shipped->itemCount(), 2);
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(shipped->imageURLAndLuminanceWithItemIndex(0).url().filePath()->filename(), "A.200.png");
    EXPECT_DOUBLE_EQ(shipped->imageURLAndLuminanceWithItemIndex(1).luminance(), 0.661);
    // A name matches with or without its file extension, but the luminance part belongs to it, so
    // a bare X finds nothing. An empty name is not found either, rather than matching the first
    // item.
    struct Case {
        const char* name;
        std::int64_t index;
    } cases[] = {{"X.661", 1}, {"X.661.png", 1}, {"X", DataSource::notFound}, {"", DataSource::notFound}};
    for (const auto& c : cases) EXPECT_EQ(shipped->indexOfBackgroundImageWithName(c.name), c.index) << c.name;

    // Without shipped images the one file in the desktop directory is listed. Hills.png has no
    // number in its name, hence a luminance of 0.
    auto desktop = make({}, dir / "caches");
    scheduler.runUntilIdle();
    ASSERT_EQ(desktop->itemCount(), 1);
    EXPECT_EQ(desktop->imageURLAndLuminanceWithItemIndex(0).luminance(), 0) << "not measured yet";

    // This path was never created. The source must still finish with an empty list and post, which
    // brings the count to three: one for each source in this test.
    DataSource::setDesktopPicturesDirectoryForTesting(dir / "unreadable");
    auto none = make({}, dir / "caches");
    scheduler.runUntilIdle();
    EXPECT_EQ(none->itemCount(), 0);
    EXPECT_EQ(posted, 3) << "posted even for an empty list";
}

TEST_F(StartPageBackgroundImagesDataSource, EarlyRequestsAreAnsweredOnceReadyAndThenFromMemory) {
    auto source = make({url(png(dir / "X.661.png"))}, dir / "caches");
    std::vector<std::string> answers;
    // Asked for before the list is ready, then asked for again for the same item. The later
    // completion takes the place of this one, so "replaced" must never show up among the answers.
    source->imageThumbnailWithItemIndex(0, [&](KRTCGImage, bool) { answers.push_back("replaced"); });
    source->imageThumbnailWithItemIndex(0, [&](KRTCGImage thumbnail, bool fromMemory) {
        EXPECT_TRUE(thumbnail);
        answers.push_back(fromMemory ? "memory" : "loaded");
    });
    scheduler.runUntilIdle();
    EXPECT_EQ(answers, std::vector<std::string>{"loaded"});
    // The scheduler is not run between this request and the check, so the answer can only have
    // come inside the call itself.
    source->imageThumbnailWithItemIndex(0, [&](KRTCGImage, bool fromMemory) { answers.push_back(fromMemory ? "memory" : "loaded"); });
    EXPECT_EQ(answers.back(), "memory") << "answered within the call";

    // X.661.png loses .png and then .661, and the thumbnail is stored as X.heic. Images whose
    // names differ only in the luminance would therefore share one cache file.
    const fs::path cached = dir / "caches" / "StartPage" / "BackgroundThumbnails" / "X.heic";
    auto stored = im::ImageSource::withURL(url(cached));
    ASSERT_TRUE(stored) << "cached under its name without both extensions";
    EXPECT_EQ(stored->type(), "image/jpeg") << "JPEG content whatever the name says";
}

// A picture whose EXIF data turns it gets an upright thumbnail, and the thumbnail cached on
// disk is upright too, so that a later launch shows it the same way.
TEST_F(StartPageBackgroundImagesDataSource, ASidewaysPhotoGetsAnUprightThumbnail) {
    const auto photo = sidewaysPhotoJPEG();
    ASSERT_TRUE(photo);
    ASSERT_TRUE(outside::writeFileAtomically(dir / "Sideways.400.jpg", *photo));
    auto source = make({url(dir / "Sideways.400.jpg")}, dir / "caches");
    // The list is made ready first here, so the request below takes the ordinary path and not the
    // one for early requests.
    scheduler.runUntilIdle();
    KRTCGImage got;
    source->imageThumbnailWithItemIndex(0, [&](KRTCGImage thumbnail, bool) { got = thumbnail; });
    scheduler.runUntilIdle();
    ASSERT_TRUE(got && got.bitmap());
    EXPECT_TRUE(isUprightSidewaysPhoto(*got.bitmap())) << got.width() << " x " << got.height();
    auto stored = im::ImageSource::withURL(url(dir / "caches" / "StartPage" / "BackgroundThumbnails" / "Sideways.heic"));
    ASSERT_TRUE(stored);
    auto storedImage = stored->image();
    ASSERT_TRUE(storedImage && storedImage->decodedBitmap());
    // Orientation 1 means the pixels are to be shown as stored. If the cached file kept the
    // photo's tag on pixels already turned, a reader that honours it would turn them a second
    // time.
    EXPECT_EQ(stored->orientation(), 1);
    EXPECT_TRUE(isUprightSidewaysPhoto(*storedImage->decodedBitmap()));
}

TEST_F(StartPageBackgroundImagesDataSource, ThumbnailsAreAsLargeAsTheSettingAllows) {
    const auto image = url(png(dir / "Big.300.png", 1100, 40));
    // The setting bounds the longer side: unset it is 512, and values are held between 128 and
    // 1024, so 50 becomes 128 and 4000 becomes 1024 while 700 is used as it is. The picture is
    // 1100 wide, more than the upper limit, so its own size never decides the result.
    struct Case {
        std::optional<std::int64_t> setting;
        int longest;
    } cases[] = {{std::nullopt, 512}, {50, 128}, {4000, 1024}, {700, 700}};
    for (const auto& c : cases) {
        if (c.setting) outside::Defaults::standard()->setInteger(*c.setting, "ShowBackgroundImageThumbnailSize");
        else outside::Defaults::standard()->removeObject("ShowBackgroundImageThumbnailSize");
        // Each case gets a cache folder of its own, caches0 and so on, so that no thumbnail stored
        // by an earlier case at another size can answer this one.
        auto source = make({image}, dir / ("caches" + std::to_string(made)));
        scheduler.runUntilIdle();
        KRTCGImage got;
        source->imageThumbnailWithItemIndex(0, [&](KRTCGImage thumbnail, bool) { got = thumbnail; });
        scheduler.runUntilIdle();
        ASSERT_TRUE(got);
        EXPECT_EQ(std::max(got.width(), got.height()), c.longest) << c.setting.value_or(0);
    }
}

TEST_F(StartPageBackgroundImagesDataSource, AReadyMadeThumbnailBesideTheImageIsPreferred) {
    const auto image = url(png(dir / "X.661.png", 64, 64));
    // The ready-made file lies in a thumbnails folder next to the image and carries the image's
    // name with .heic. Its width of 3 against 64 shows which of the two was used, since a
    // thumbnail made from the square image would be square.
    png(dir / "thumbnails" / "X.661.heic", 3, 2);
    auto source = make({image}, dir / "caches");
    scheduler.runUntilIdle();
    KRTCGImage got;
    source->imageThumbnailWithItemIndex(0, [&](KRTCGImage thumbnail, bool) { got = thumbnail; });
    scheduler.runUntilIdle();
    EXPECT_EQ(got.width(), 3);

    // The URL is listed although no file is there. A caller waiting for the thumbnail must still
    // be answered, with an empty image and not as if it came from memory.
    auto missing = make({url(dir / "gone.100.png")}, dir / "caches");
    scheduler.runUntilIdle();
    bool answered = false;
    missing->imageThumbnailWithItemIndex(0, [&](KRTCGImage thumbnail, bool fromMemory) {
        answered = true;
        EXPECT_FALSE(thumbnail);
        EXPECT_FALSE(fromMemory);
    });
    scheduler.runUntilIdle();
    EXPECT_TRUE(answered);
}

}  // namespace
