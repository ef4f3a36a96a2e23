#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>

#include <sys/wait.h>

#include "Hosts/Browser/BrowserStartPageBackground.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Folioset/TabCollection/FoliosetTabCollection.h"
#include "Outside/Folioset/TabCollection/QNCollectionConfiguration.h"
#include "Outside/Folioset/TabCollection/QNTabGroupManager.h"
#include "Outside/Imaging/ImageDestination.h"
#include "Outside/Imaging/ImageSource.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Velloway/StartPageBackgrounds/KRTStartPageBackgroundDefaultsKeys.h"
#include "Outside/Velloway/StartPageBackgrounds/KRTStartPageBackgroundFiles.h"
#include "Panemoor/BackgroundImages/KRTBackgroundImageAssetController.h"
#include "Panemoor/BackgroundImages/KRTBackgroundImageManager.h"
#include "Panemoor/StartPage/Background/KRTStartPageBackgroundManager.h"
#include "Panemoor/WebViewHelpers/WebView/WebsiteDataStoreVellowayExtras.h"

namespace fs = std::filesystem;
namespace imaging = outside::imaging;
using lumora::browser::StartPageBackground;
using lumora::browser::startPageBackgroundFile;

namespace {

// The profile's background managers answer on their queues; these run them until they did.
outside::Status chooseStartPageBackground(outside::dispatch::TestScheduler& scheduler, const fs::path& profile, const fs::path& file,
                                          const lumora::browser::StartPageOwner& owner = {}) {
    std::optional<outside::Status> chosen;
    lumora::browser::chooseStartPageBackground(profile, file, [&](outside::Status status) { chosen = std::move(status); }, owner);
    EXPECT_TRUE(scheduler.runUntil([&] { return chosen.has_value(); }, std::chrono::seconds(60)));
    return chosen.value_or(outside::Status(outside::Error::withDescription("test", 1, "no answer")));
}

outside::Result<StartPageBackground> loadStartPageBackground(outside::dispatch::TestScheduler& scheduler, const fs::path& profile, int width, int height,
                                                             const lumora::browser::StartPageOwner& owner = {}) {
    std::optional<outside::Result<StartPageBackground>> loaded;
    lumora::browser::loadStartPageBackground(
        profile, width, height, [&](outside::Result<StartPageBackground> background) { loaded = std::move(background); }, owner);
    EXPECT_TRUE(scheduler.runUntil([&] { return loaded.has_value(); }, std::chrono::seconds(60)));
    return loaded.value_or(outside::Result<StartPageBackground>(outside::Error::withDescription("test", 1, "no answer")));
}

// A 64 x 32 picture: a dark red left half and a light blue right half.
imaging::Bitmap picture() {
    imaging::Bitmap bitmap = imaging::Bitmap::filled(64, 32, 120, 10, 10, 255);
    for (int y = 0; y < 32; ++y)
        for (int x = 32; x < 64; ++x) {
            std::uint8_t* p = bitmap.pixel(x, y);
            p[0] = 140, p[1] = 190, p[2] = 250;
        }
    return bitmap;
}

void writeBytes(const fs::path& file, const outside::Data& bytes) {
    std::ofstream(file, std::ofstream::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void writePicture(const fs::path& file, const std::string& kind) {
    if (kind == "png") writeBytes(file, *imaging::encodePNG(picture()));
    if (kind == "jpeg") writeBytes(file, *imaging::encodeJPEG(picture()));
    if (kind == "heic") {
        auto destination = imaging::ImageDestination::withURL(*outside::URL::fileURL(file), imaging::kImageTypeHEIC, 1);
        ASSERT_TRUE(destination);
        destination->addImage(*imaging::Image::withBitmap(picture()), nullptr, {});
        ASSERT_TRUE(destination->finalize());
    }
}

std::uint32_t crc32(const std::uint8_t* bytes, std::size_t size) {
    std::uint32_t crc = 0xffffffffu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void appendChunk(outside::Data& png, const char* type, const outside::Data& body) {
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(std::uint8_t(body.size() >> shift));
    const std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), body.begin(), body.end());
    const std::uint32_t crc = crc32(png.data() + start, png.size() - start);
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(std::uint8_t(crc >> shift));
}

// A PNG whose header declares `width` x `height` pixels and which holds no pixels at all.
outside::Data pngHeader(std::uint32_t width, std::uint32_t height) {
    outside::Data png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    outside::Data header;
    for (std::uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) header.push_back(std::uint8_t(v >> shift));
    for (std::uint8_t b : {8, 6, 0, 0, 0}) header.push_back(b);
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", {});
    appendChunk(png, "IEND", {});
    return png;
}

mode_t modeOf(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

class BrowserStartPageBackground : public ::testing::TestWithParam<std::string> {
protected:
    outside::dispatch::TestScheduler scheduler;
};

TEST_P(BrowserStartPageBackground, AChosenPictureIsStoredOwnerOnlyAndLoadsCoveringTheWindow) {
    outside::testing::TemporaryDirectory dir;
    const fs::path file = dir / ("chosen." + GetParam());
    writePicture(file, GetParam());
    ASSERT_TRUE(chooseStartPageBackground(scheduler, dir / "profile", file).ok());

    const fs::path stored = startPageBackgroundFile(dir / "profile");
    EXPECT_EQ(modeOf(stored), 0600u);
    EXPECT_EQ(modeOf(stored.parent_path()), 0700u);
    auto source = imaging::ImageSource::withURL(*outside::URL::fileURL(stored));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->type(), "image/heic");

    // A square window shows the middle of the wide picture: red on the left, blue on the right.
    auto background = loadStartPageBackground(scheduler, dir / "profile", 40, 40);
    ASSERT_TRUE(background.ok()) << background.error().localizedDescription();
    EXPECT_TRUE(background->chosen);
    const auto appearance = lumora::browser::StartPageBackgrounds::forProfile(dir / "profile")->startPageBackgroundManager()->appearanceForImageWithIdentifier("", nullptr);
    ASSERT_TRUE(appearance);
    EXPECT_EQ(background->appearanceName, appearance->name()) << "the manager's appearance for the picture";
    const imaging::Bitmap* bitmap = background->image->decodedBitmap();
    ASSERT_TRUE(bitmap);
    ASSERT_EQ(bitmap->width, 40);
    ASSERT_EQ(bitmap->height, 40);
    EXPECT_GT(bitmap->pixel(2, 20)[0], bitmap->pixel(2, 20)[2]);
    EXPECT_LT(bitmap->pixel(37, 20)[0], bitmap->pixel(37, 20)[2]);
}

INSTANTIATE_TEST_SUITE_P(Kinds, BrowserStartPageBackground, ::testing::Values("png", "jpeg", "heic"));

class BrowserStartPageBackgroundRefusal : public ::testing::Test {
protected:
    outside::dispatch::TestScheduler scheduler;
};

TEST_F(BrowserStartPageBackgroundRefusal, PicturesThatCannotBeShownAreRefusedWithTheirReasonAndTheStoredOneStays) {
    outside::testing::TemporaryDirectory dir;
    writePicture(dir / "first.png", "png");
    ASSERT_TRUE(chooseStartPageBackground(scheduler, dir / "profile", dir / "first.png").ok());
    const auto storedBefore = outside::readFile(startPageBackgroundFile(dir / "profile"), 1 << 24);
    ASSERT_TRUE(storedBefore.ok());

    const outside::Data png = *imaging::encodePNG(picture());
    writeBytes(dir / "truncated.png", outside::Data(png.begin(), png.begin() + 40));
    // Cut inside its picture data, and cut before its end marker only.
    const outside::Data jpeg = *imaging::encodeJPEG(picture());
    writeBytes(dir / "truncated.jpg", outside::Data(jpeg.begin(), jpeg.begin() + jpeg.size() / 2));
    writeBytes(dir / "unended.jpg", outside::Data(jpeg.begin(), jpeg.end() - 2));
    writeBytes(dir / "huge.png", pngHeader(10000, 10000));
    std::ofstream(dir / "notes.png") << "not a picture";
    std::ofstream(dir / "big.png") << "";
    fs::resize_file(dir / "big.png", std::uintmax_t(300) << 20);  // sparse: no disk used
    fs::create_directories(dir / "folder.png");
    const struct {
        const char* name;
        const char* reason;
    } cases[] = {
        {"truncated.png", "is damaged"},
        {"truncated.jpg", "is damaged"},
        {"unended.jpg", "is damaged"},
        {"huge.png", "is too large: 10000 x 10000 pixels"},
        {"big.png", "is too large: 300 MiB"},
        {"notes.png", "is not a picture"},
        {"missing.png", "could not be read"},
        {"folder.png", "could not be read"},
    };
    for (const auto& c : cases) {
        auto chosen = chooseStartPageBackground(scheduler, dir / "profile", dir / c.name);
        ASSERT_FALSE(chosen.ok()) << c.name;
        EXPECT_NE(chosen.error().localizedDescription().find(c.reason), std::string::npos) << c.name << ": " << chosen.error().localizedDescription();
        EXPECT_NE(chosen.error().localizedDescription().find(c.name), std::string::npos) << c.name;
        EXPECT_EQ(*outside::readFile(startPageBackgroundFile(dir / "profile"), 1 << 24), *storedBefore) << c.name;
    }
}

TEST_F(BrowserStartPageBackgroundRefusal, WithoutAUsableChoiceTheGeneratedProfileBackgroundIsTiledOverTheWindow) {
    outside::testing::TemporaryDirectory dir;
    const struct {
        const char* what;
        std::string storedBytes;  // empty: nothing stored
    } cases[] = {{"nothing chosen", ""}, {"a stored file damaged on disk", std::string(2000, 'x')}};
    for (const auto& c : cases) {
        const fs::path profile = dir / c.what;
        if (!c.storedBytes.empty()) {
            fs::create_directories(startPageBackgroundFile(profile).parent_path());
            std::ofstream(startPageBackgroundFile(profile)) << c.storedBytes;
        }
        auto background = loadStartPageBackground(scheduler, profile, 500, 700);
        ASSERT_TRUE(background.ok()) << c.what;
        EXPECT_FALSE(background->chosen) << c.what;
        const imaging::Bitmap* bitmap = background->image->decodedBitmap();
        ASSERT_TRUE(bitmap) << c.what;
        EXPECT_EQ(bitmap->width, 500) << c.what;
        EXPECT_EQ(bitmap->height, 700) << c.what;
        // The 240 x 320 tile repeats.
        EXPECT_EQ(0, std::memcmp(bitmap->pixel(0, 10), bitmap->pixel(240, 330), 4 * 200)) << c.what;
    }
}

// Every profile keeps the picture chosen in it: another profile's start page neither shows it
// nor loses its own to it.
TEST_F(BrowserStartPageBackgroundRefusal, EachProfileShowsOnlyThePictureChosenInIt) {
    outside::testing::TemporaryDirectory dir;
    writePicture(dir / "chosen.png", "png");
    ASSERT_TRUE(chooseStartPageBackground(scheduler, dir / "work", dir / "chosen.png").ok());
    auto other = loadStartPageBackground(scheduler, dir / "home", 40, 40);
    ASSERT_TRUE(other.ok());
    EXPECT_FALSE(other->chosen) << "the other profile shows its generated background";
    auto again = loadStartPageBackground(scheduler, dir / "home", 40, 40);
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(again->chosen) << "the generated background it stored, not the other profile's picture";
    auto own = loadStartPageBackground(scheduler, dir / "work", 40, 40);
    ASSERT_TRUE(own.ok());
    EXPECT_TRUE(own->chosen);
}

// The profile's start page is drawn by a start page background manager whose files lie in that
// profile: its global background is the profile's chosen picture, and a tab group's background
// of its own is kept there too, not in a folder every profile shares. The process's first
// profile has the one shared manager; a later one, its own.
TEST_F(BrowserStartPageBackgroundRefusal, TheSharedManagerKeepsTheProfilesBackgroundsInTheProfile) {
    outside::testing::TemporaryDirectory dir;
    writePicture(dir / "chosen.png", "png");
    ASSERT_TRUE(chooseStartPageBackground(scheduler, dir / "work", dir / "chosen.png").ok());
    auto work = lumora::browser::StartPageBackgrounds::forProfile(dir / "work");
    EXPECT_EQ(*Velloway::lumora_startPageBackgroundImageFileURLForDefaultProfile().filePath(), startPageBackgroundFile(dir / "work"));
    EXPECT_EQ(Velloway::lumora_startPageBackgroundImageFileURLForIdentifier("GROUP")->filePath()->parent_path(), startPageBackgroundFile(dir / "work").parent_path());
    EXPECT_TRUE(work->startPageBackgroundManager()->hasGlobalBackgroundImage());

    auto home = lumora::browser::StartPageBackgrounds::forProfile(dir / "home");
    EXPECT_NE(home->startPageBackgroundManager(), KRTStartPageBackgroundManager::defaultManager()) << "the shared one went to the first profile";
    EXPECT_NE(home->startPageBackgroundManager(), work->startPageBackgroundManager());
    EXPECT_FALSE(home->startPageBackgroundManager()->hasGlobalBackgroundImage()) << "nothing was chosen in this profile";
}

// A picture chosen after another replaces it on the start page the profile already drew.
TEST_F(BrowserStartPageBackgroundRefusal, APictureChosenLaterReplacesTheOneShown) {
    outside::testing::TemporaryDirectory dir;
    writeBytes(dir / "green.png", *imaging::encodePNG(imaging::Bitmap::filled(64, 32, 20, 200, 20, 255)));
    writeBytes(dir / "grey.png", *imaging::encodePNG(imaging::Bitmap::filled(64, 32, 128, 128, 128, 255)));
    for (const char* file : {"green.png", "grey.png"}) {
        ASSERT_TRUE(chooseStartPageBackground(scheduler, dir / "profile", dir / file).ok()) << file;
        auto shown = loadStartPageBackground(scheduler, dir / "profile", 40, 40);
        ASSERT_TRUE(shown.ok()) << file;
        const imaging::Bitmap* bitmap = shown->image->decodedBitmap();
        ASSERT_TRUE(bitmap) << file;
        const std::uint8_t* p = bitmap->pixel(20, 20);
        const bool green = p[1] > p[0] + 60;
        EXPECT_EQ(green, std::string(file) == "green.png") << file << ": " << int(p[0]) << "," << int(p[1]) << "," << int(p[2]);
    }
}

// Two pictures chosen at once are both answered, in order, and the later one is shown.
TEST_F(BrowserStartPageBackgroundRefusal, TwoPicturesChosenAtOnceAreBothAnsweredAndTheLaterOneShown) {
    outside::testing::TemporaryDirectory dir;
    writeBytes(dir / "green.png", *imaging::encodePNG(imaging::Bitmap::filled(64, 32, 20, 200, 20, 255)));
    writeBytes(dir / "grey.png", *imaging::encodePNG(imaging::Bitmap::filled(64, 32, 128, 128, 128, 255)));
    std::vector<std::pair<std::string, bool>> answers;
    for (const char* file : {"green.png", "grey.png"})
        lumora::browser::chooseStartPageBackground(dir / "profile", dir / file,
                                                   [&answers, file](outside::Status status) { answers.emplace_back(file, status.ok()); });
    ASSERT_TRUE(scheduler.runUntil([&] { return answers.size() == 2; }, std::chrono::seconds(30))) << answers.size() << " answered";
    EXPECT_EQ(answers, (std::vector<std::pair<std::string, bool>>{{"green.png", true}, {"grey.png", true}}));
    auto shown = loadStartPageBackground(scheduler, dir / "profile", 40, 40);
    ASSERT_TRUE(shown.ok());
    const imaging::Bitmap* bitmap = shown->image->decodedBitmap();
    ASSERT_TRUE(bitmap);
    const std::uint8_t* p = bitmap->pixel(20, 20);
    EXPECT_LT(std::abs(int(p[1]) - int(p[0])), 30) << "grey is shown: " << int(p[0]) << "," << int(p[1]) << "," << int(p[2]);
}

// The generated background is stored in the profile as a tiled background and served from
// there; a picture chosen after it replaces it on the start page at once.
TEST_F(BrowserStartPageBackgroundRefusal, TheGeneratedBackgroundIsStoredTiledUntilAPictureIsChosen) {
    outside::testing::TemporaryDirectory dir;
    auto backgrounds = lumora::browser::StartPageBackgrounds::forProfile(dir / "profile");
    auto generated = loadStartPageBackground(scheduler, dir / "profile", 40, 40);
    ASSERT_TRUE(generated.ok());
    EXPECT_FALSE(generated->chosen);
    std::optional<bool> tiled;
    std::optional<bool> read;
    backgrounds->backgroundImageManager()->loadImageFromDiskAtURL(
        *outside::URL::fileURL(startPageBackgroundFile(dir / "profile")),
        [&](std::shared_ptr<KRTRBImage> image, std::optional<KRTBackgroundImageManager::Attributes> attributes, std::optional<outside::Error>) {
            read = image != nullptr;
            auto found = attributes ? attributes->find(KRTBackgroundImageManager::kIsTiledAttribute) : KRTBackgroundImageManager::Attributes::iterator();
            if (attributes && found != attributes->end()) tiled = std::any_cast<bool>(found->second);
        });
    ASSERT_TRUE(scheduler.runUntil([&] { return read.has_value(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(*read) << "the generated background is kept in the profile";
    EXPECT_EQ(tiled, true);

    writePicture(dir / "chosen.png", "png");
    ASSERT_TRUE(chooseStartPageBackground(scheduler, dir / "profile", dir / "chosen.png").ok());
    auto shown = loadStartPageBackground(scheduler, dir / "profile", 40, 40);
    ASSERT_TRUE(shown.ok());
    EXPECT_TRUE(shown->chosen) << "the chosen picture, not the generated background kept before";
}

// A background the start page background manager stores by itself replaces, at its
// announcement, the one the background image manager kept of the same file.
TEST_F(BrowserStartPageBackgroundRefusal, AnAnnouncedChangeOfTheFileIsReadAgainByTheBackgroundImageManager) {
    outside::testing::TemporaryDirectory dir;
    auto backgrounds = lumora::browser::StartPageBackgrounds::forProfile(dir / "profile");
    writeBytes(dir / "tile.png", *imaging::encodePNG(imaging::Bitmap::filled(30, 20, 10, 200, 10, 255)));
    std::optional<bool> stored;
    backgrounds->backgroundImageManager()->updateImageFromURL(outside::URL::fileURL(dir / "tile.png"), KRTDefaultProfileIdentifier, true, false,
                                                              [&](bool ok) { stored = ok; });
    ASSERT_TRUE(scheduler.runUntil([&] { return stored.has_value(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(*stored);

    int changes = 0;
    auto subscription = backgrounds->watch([&] { ++changes; });
    writePicture(dir / "chosen.png", "png");
    auto manager = backgrounds->startPageBackgroundManager();
    std::optional<bool> saved;
    manager->cacheImageFromURL(*outside::URL::fileURL(dir / "chosen.png"), [&, manager](KRTCGImage decoded) {
        if (!decoded) return outside::dispatch::Queue::main()->async([&] { saved = false; });
        manager->processImageForIdentifier("", false, false, [&] { outside::dispatch::Queue::main()->async([&] { saved = true; }); });
    });
    ASSERT_TRUE(scheduler.runUntil([&] { return saved.has_value() && changes > 0; }, std::chrono::seconds(60)));
    ASSERT_TRUE(*saved);
    auto shown = loadStartPageBackground(scheduler, dir / "profile", 40, 40);
    ASSERT_TRUE(shown.ok());
    EXPECT_TRUE(shown->chosen) << "the picture stored, not the tile kept before";
}

// A background stored in the profile under its earlier name is still the profile's.
TEST_F(BrowserStartPageBackgroundRefusal, ABackgroundStoredUnderItsEarlierNameStillShows) {
    outside::testing::TemporaryDirectory dir;
    writePicture(dir / "chosen.png", "png");
    ASSERT_TRUE(chooseStartPageBackground(scheduler, dir / "first", dir / "chosen.png").ok());
    fs::create_directories(dir / "later" / "StartPageBackground");
    fs::copy_file(startPageBackgroundFile(dir / "first"), dir / "later" / "StartPageBackground" / "Background.heic");
    auto manager = lumora::browser::StartPageBackgrounds::forProfile(dir / "later")->startPageBackgroundManager();
    EXPECT_TRUE(scheduler.runUntil([&] { return bool(manager->imageForIdentifier("", nullptr)); }, std::chrono::seconds(60)));
    EXPECT_TRUE(fs::exists(startPageBackgroundFile(dir / "later")));
}

// A background file put into the profile after the manager's first read found none is read
// when the start page loads, and the page shows it once it is installed.
TEST_F(BrowserStartPageBackgroundRefusal, AFileStoredAfterTheFirstReadIsReadWhenTheStartPageLoads) {
    outside::testing::TemporaryDirectory dir;
    writePicture(dir / "chosen.png", "png");
    ASSERT_TRUE(chooseStartPageBackground(scheduler, dir / "first", dir / "chosen.png").ok());
    auto backgrounds = lumora::browser::StartPageBackgrounds::forProfile(dir / "later");
    auto manager = backgrounds->startPageBackgroundManager();
    // Answered from the manager's queue, after its first read.
    bool firstReadDone = false;
    manager->getHasGeneratedBackgroundImage("", std::string(KRTDefaultProfileIdentifier), [&](bool) { firstReadDone = true; });
    ASSERT_TRUE(scheduler.runUntil([&] { return firstReadDone; }, std::chrono::seconds(60)));
    fs::create_directories(startPageBackgroundFile(dir / "later").parent_path());
    fs::copy_file(startPageBackgroundFile(dir / "first"), startPageBackgroundFile(dir / "later"));
    ASSERT_FALSE(manager->isCorrectBackgroundImageLoadedForIdentifier(""));
    int changes = 0;
    auto subscription = backgrounds->watch([&] { ++changes; });
    ASSERT_TRUE(loadStartPageBackground(scheduler, dir / "later", 40, 40).ok());
    EXPECT_TRUE(scheduler.runUntil([&] { return changes > 0 && manager->isCorrectBackgroundImageLoadedForIdentifier(""); }, std::chrono::seconds(60)));
    auto shown = loadStartPageBackground(scheduler, dir / "later", 40, 40);
    ASSERT_TRUE(shown.ok());
    EXPECT_TRUE(shown->chosen);
}

// A published background is chosen by its file name: its full-size image is downloaded into
// the downloaded backgrounds' folder and stored as the profile's background. A name nothing
// publishes is refused with its reason, and what was stored stays.
TEST_F(BrowserStartPageBackgroundRefusal, APublishedBackgroundIsDownloadedWhenChosenByItsName) {
    outside::testing::TemporaryDirectory dir;
    const fs::path asset = outside::xdg::dataHome() / "Lumora" / "Tidepack" / "Catalogue" / KRTBackgroundImageAssetController::tidepackType() / "dunes";
    fs::create_directories(asset);
    std::ofstream(asset / "Attributes.json") << R"({"FileName": "Dunes.png", "IsBackgroundImageThumbnailV1": "NO", "ContentVersion": 1})";
    writePicture(asset / "Dunes.png", "png");
    struct RemoveAsset {
        fs::path asset;
        ~RemoveAsset() { fs::remove_all(asset); }
    } removeAsset{asset};

    ASSERT_FALSE(fs::exists("Dunes.png")) << "a bare name that is no file here";
    auto chosen = chooseStartPageBackground(scheduler, dir / "profile", "Dunes.png");
    ASSERT_TRUE(chosen.ok()) << chosen.error().localizedDescription();
    EXPECT_TRUE(KRTBackgroundImageAssetController::tidepackBackgroundImageNamesOnDisk().count("Dunes.png"));
    EXPECT_EQ(lumora::browser::StartPageBackgrounds::forProfile(dir / "profile")->assetController()->downloadStateForFileName("Dunes.png"),
              KRTBackgroundImageAssetController::downloaded);
    auto background = loadStartPageBackground(scheduler, dir / "profile", 40, 40);
    ASSERT_TRUE(background.ok());
    EXPECT_TRUE(background->chosen);

    const auto storedBefore = outside::readFile(startPageBackgroundFile(dir / "profile"), 1 << 24);
    ASSERT_TRUE(storedBefore);
    auto refused = chooseStartPageBackground(scheduler, dir / "profile", "Nowhere.png");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().localizedDescription(), "The background \u201CNowhere.png\u201D could not be downloaded: it is not published.");
    EXPECT_EQ(*outside::readFile(startPageBackgroundFile(dir / "profile"), 1 << 24), *storedBefore);
}

TEST_F(BrowserStartPageBackgroundRefusal, AWindowWithoutPixelsHasNoBackground) {
    outside::testing::TemporaryDirectory dir;
    for (auto [w, h] : {std::pair{0, 10}, {10, -1}, {20000, 10}}) EXPECT_FALSE(loadStartPageBackground(scheduler, dir / "profile", w, h).ok()) << w << "x" << h;
}

}  // namespace

namespace {

// The profile's tab groups are the managers' own store: removing a named tab group there takes
// the background it had of its own with it.
TEST_F(BrowserStartPageBackgroundRefusal, ARemovedTabGroupTakesItsOwnBackgroundWithIt) {
    outside::testing::TemporaryDirectory dir;
    auto backgrounds = lumora::browser::StartPageBackgrounds::forProfile(dir / "profile");
    auto& store = *backgrounds->tabGroupManager();
    ASSERT_TRUE(store.collection());
    const std::string trip = store.collection()->accessor().copyUUIDWithItem(store.collection()->createTabGroup("Trip", BookmarksRootID)).value_or("");
    ASSERT_FALSE(trip.empty());
    writePicture(dir / "trip.png", "png");
    std::optional<bool> stored;
    backgrounds->backgroundImageManager()->updateImageFromURL(outside::URL::fileURL(dir / "trip.png"), trip, false, false, [&](bool ok) { stored = ok; });
    ASSERT_TRUE(scheduler.runUntil([&] { return stored.has_value(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(*stored);
    const auto file = backgrounds->backgroundImageManager()->backgroundImageURLForIdentifier(trip);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->lastPathComponent(), trip + ".heic") << "the group's own background, not its profile's";
    ASSERT_TRUE(fs::exists(*file->filePath()));

    ASSERT_TRUE(store.removeTabGroupWithUUID(trip));
    scheduler.runUntilIdle();
    EXPECT_FALSE(fs::exists(*file->filePath()));
    EXPECT_FALSE(backgrounds->backgroundImageManager()->backgroundImageURLForIdentifier(trip)) << "the group is gone";
}

// A background of the default profile's own, stored through the background image manager (a
// generated one here), is what the start page asks for first: it is served tiled.
TEST_F(BrowserStartPageBackgroundRefusal, TheProfilesOwnBackgroundIsServedFirstAndAGeneratedOneTiled) {
    outside::testing::TemporaryDirectory dir;
    auto backgrounds = lumora::browser::StartPageBackgrounds::forProfile(dir / "profile");
    writePicture(dir / "chosen.png", "png");
    ASSERT_TRUE(chooseStartPageBackground(scheduler, dir / "profile", dir / "chosen.png").ok());
    writeBytes(dir / "tile.png", *imaging::encodePNG(imaging::Bitmap::filled(30, 20, 10, 200, 10, 255)));
    std::optional<bool> stored;
    auto manager = backgrounds->backgroundImageManager();
    manager->updateImageFromURL(outside::URL::fileURL(dir / "tile.png"), KRTDefaultProfileIdentifier, true, false, [&](bool ok) { stored = ok; });
    ASSERT_TRUE(scheduler.runUntil([&] { return stored.has_value(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(*stored);

    auto background = loadStartPageBackground(scheduler, dir / "profile", 100, 50);
    manager->clearImageForIdentifier(KRTDefaultProfileIdentifier);  // the default profile's file is the data folder's
    scheduler.runUntilIdle();
    ASSERT_TRUE(background.ok()) << background.error().localizedDescription();
    EXPECT_FALSE(background->chosen) << "a generated tile, not the chosen picture";
    const imaging::Bitmap* bitmap = background->image->decodedBitmap();
    ASSERT_TRUE(bitmap);
    ASSERT_EQ(bitmap->width, 100);
    EXPECT_GT(bitmap->pixel(5, 5)[1], bitmap->pixel(5, 5)[0]) << "the green tile";
    EXPECT_EQ(0, std::memcmp(bitmap->pixel(0, 3), bitmap->pixel(30, 23), 4 * 30)) << "repeated every 30 x 20 pixels";

    // Once it is cleared, the chosen picture shows again.
    auto chosen = loadStartPageBackground(scheduler, dir / "profile", 100, 50);
    ASSERT_TRUE(chosen.ok());
    EXPECT_TRUE(chosen->chosen);
}

}  // namespace

namespace {

bool isGreen(const outside::Result<StartPageBackground>& shown) {
    const imaging::Bitmap* bitmap = shown.ok() && shown->image ? shown->image->decodedBitmap() : nullptr;
    if (!bitmap) return false;
    const std::uint8_t* p = bitmap->pixel(20, 20);
    return p[1] > p[0] + 60;
}

// A tab group of the profile, and a named profile of its store, have a start page of their
// own: a picture chosen there is theirs, shown on their page and not on the profile's, read
// again from its file when their page opens, and removed there.
TEST_F(BrowserStartPageBackgroundRefusal, ATabGroupsOrNamedProfilesOwnBackgroundIsShownOnItsPageReadAgainWhenItOpensAndRemoved) {
    outside::testing::TemporaryDirectory dir;
    writeBytes(dir / "green.png", *imaging::encodePNG(imaging::Bitmap::filled(64, 32, 20, 200, 20, 255)));
    writeBytes(dir / "grey.png", *imaging::encodePNG(imaging::Bitmap::filled(64, 32, 128, 128, 128, 255)));
    for (const bool namedProfile : {false, true}) {
        const fs::path profile = dir / (namedProfile ? "named" : "group");
        auto backgrounds = lumora::browser::StartPageBackgrounds::forProfile(profile);
        auto& collection = *backgrounds->tabGroupManager()->collection();
        const auto item = namedProfile ? collection.createProfile("Work") : collection.createTabGroup("Trip", BookmarksRootID);
        const std::string identifier = collection.accessor().copyUUIDWithItem(item).value_or("");
        ASSERT_FALSE(identifier.empty());
        auto named = namedProfile ? backgrounds->namedProfilePage("Work") : backgrounds->tabGroupPage("Trip");
        ASSERT_TRUE(named.ok()) << namedProfile;
        EXPECT_EQ(*named, (lumora::browser::StartPageOwner{identifier, namedProfile}));
        const auto unknown = namedProfile ? backgrounds->namedProfilePage("Nowhere") : backgrounds->tabGroupPage("Nowhere");
        ASSERT_FALSE(unknown.ok());
        EXPECT_EQ(unknown.error().localizedDescription(),
                  std::string("The profile has no ") + (namedProfile ? "named profile" : "tab group") + " \u201CNowhere\u201D.");
        const lumora::browser::StartPageOwner owner = *named;

        ASSERT_TRUE(chooseStartPageBackground(scheduler, profile, dir / "green.png", owner).ok()) << namedProfile;
        const fs::path file = *Velloway::lumora_startPageBackgroundImageFileURLForIdentifier(identifier)->filePath();
        EXPECT_TRUE(fs::exists(file)) << namedProfile;
        EXPECT_TRUE(backgrounds->hasBackground(owner));
        EXPECT_TRUE(isGreen(loadStartPageBackground(scheduler, profile, 40, 40, owner))) << namedProfile;
        // A named profile's own switch of backgrounds decides for its page, whatever the
        // browser's: switched off, the page shows none (not the profile's), and a picture
        // offered there shows no thumbnail.
        for (const bool shows : {false, true}) {
            if (!namedProfile) break;
            lumora_browserDefaults()->setBool(!shows, KRTShowBackgroundImagePreferenceKey);
            std::optional<bool> kept;
            backgrounds->tabGroupManager()->updateProfileWithIdentifier(
                identifier, true, [&](QNMutableProfile& record) { record.settings[std::string(KRTShowBackgroundImagePreferenceKey)] = outside::Value(shows); },
                [&](bool ok) { kept = ok; });
            ASSERT_TRUE(scheduler.runUntil([&] { return kept.has_value(); }, std::chrono::seconds(60)));
            ASSERT_TRUE(*kept);
            const auto shown = loadStartPageBackground(scheduler, profile, 40, 40, owner);
            ASSERT_TRUE(shown.ok()) << shows;
            EXPECT_EQ(shown->image != nullptr, shows);
            EXPECT_EQ(isGreen(shown), shows);
            std::optional<outside::Result<lumora::browser::OfferedStartPageBackground>> offered;
            backgrounds->offer(dir / "grey.png", [&](outside::Result<lumora::browser::OfferedStartPageBackground> o) { offered = std::move(o); }, owner);
            ASSERT_TRUE(scheduler.runUntil([&] { return offered.has_value(); }, std::chrono::seconds(60)));
            ASSERT_TRUE(offered->ok()) << shows;
            EXPECT_EQ((*offered)->thumbnail != nullptr, shows);
            EXPECT_EQ((*offered)->name == "grey", shows) << "the offer's own name while it shows, else the stored one";
        }
        lumora_browserDefaults()->removeObject(KRTShowBackgroundImagePreferenceKey);
        auto profilesPage = loadStartPageBackground(scheduler, profile, 40, 40);
        ASSERT_TRUE(profilesPage.ok());
        EXPECT_FALSE(profilesPage->chosen) << "the profile's page keeps its generated background";
        // The profile's own page, and a tab group's, follow the browser's switch.
        lumora_browserDefaults()->setBool(false, KRTShowBackgroundImagePreferenceKey);
        for (const auto& page : {lumora::browser::StartPageOwner{}, owner}) {
            if (page.namedProfile) continue;
            const auto off = loadStartPageBackground(scheduler, profile, 40, 40, page);
            ASSERT_TRUE(off.ok()) << page.identifier;
            EXPECT_FALSE(off->image) << page.identifier;
        }
        lumora_browserDefaults()->removeObject(KRTShowBackgroundImagePreferenceKey);

        // The profile's own picture leaves the owner's alone; the owner's file, changed, is
        // read again when its page opens.
        ASSERT_TRUE(chooseStartPageBackground(scheduler, profile, dir / "grey.png").ok());
        EXPECT_TRUE(isGreen(loadStartPageBackground(scheduler, profile, 40, 40, owner))) << namedProfile;
        fs::copy_file(startPageBackgroundFile(profile), file, fs::copy_options::overwrite_existing);
        int changes = 0;
        auto opened = backgrounds->watch([&] { ++changes; }, owner);
        scheduler.runUntilIdle();
        EXPECT_GT(changes, 0) << namedProfile;
        EXPECT_FALSE(isGreen(loadStartPageBackground(scheduler, profile, 40, 40, owner))) << "the file as it is now";

        std::optional<outside::Status> removed;
        backgrounds->remove([&](outside::Status status) { removed = std::move(status); }, owner);
        ASSERT_TRUE(scheduler.runUntil([&] { return removed.has_value(); }, std::chrono::seconds(60)));
        EXPECT_TRUE(removed->ok()) << removed->error().localizedDescription();
        EXPECT_FALSE(fs::exists(file));
        EXPECT_FALSE(backgrounds->hasBackground(owner));
        auto after = loadStartPageBackground(scheduler, profile, 40, 40, owner);
        ASSERT_TRUE(after.ok());
        EXPECT_TRUE(after->chosen && !isGreen(after)) << "the profile's grey picture";
    }
}

// A named profile of the store whose page has no background of its own shows a tile drawn
// from its symbol in the symbol's colour, stored as its own generated background and repeated
// over the page. A picture chosen there replaces it; once that is removed, the tile is back.
// A picture offered meanwhile keeps the manager's one prefetched slot until it is kept.
TEST_F(BrowserStartPageBackgroundRefusal, ANamedProfileWithoutABackgroundShowsATileOfItsSymbolUntilAPictureIsChosen) {
    outside::testing::TemporaryDirectory dir;
    writeBytes(dir / "green.png", *imaging::encodePNG(imaging::Bitmap::filled(64, 32, 20, 200, 20, 255)));
    const fs::path profile = dir / "profile";
    auto backgrounds = lumora::browser::StartPageBackgrounds::forProfile(profile);
    auto& collection = *backgrounds->tabGroupManager()->collection();
    const auto item = collection.createProfile("School");
    ASSERT_TRUE(collection.accessor().setValue(outside::Value("graduationcap.fill"), "SymbolImageName", item));
    const auto owner = backgrounds->namedProfilePage("School");
    ASSERT_TRUE(owner.ok());
    const std::string identifier = owner->identifier;
    auto manager = backgrounds->startPageBackgroundManager();
    auto generated = [&] {
        std::optional<bool> tile;
        manager->getHasGeneratedBackgroundImage(identifier, identifier, [&](bool answer) { tile = answer; });
        EXPECT_TRUE(scheduler.runUntil([&] { return tile.has_value(); }, std::chrono::seconds(60)));
        return tile.value_or(false);
    };
    const auto colour = KRTStartPageBackgroundManager::presetIconColorForSymbol("graduationcap.fill");
    ASSERT_TRUE(colour);
    // The 240 x 320 tile in the symbol's colour, repeated over a 500 x 700 window.
    auto isTile = [&](const outside::Result<StartPageBackground>& shown) {
        const imaging::Bitmap* bitmap = shown.ok() ? shown->image->decodedBitmap() : nullptr;
        if (!bitmap || shown->chosen || bitmap->width != 500 || bitmap->height != 700) return false;
        const std::uint8_t* corner = bitmap->pixel(5, 5);  // clear of the symbols
        const double expected[] = {colour->red, colour->green, colour->blue};
        for (int c = 0; c < 3; ++c)
            if (std::abs(corner[c] - expected[c] * 255) > 8) return false;
        return std::memcmp(bitmap->pixel(0, 10), bitmap->pixel(240, 330), 4 * 200) == 0;
    };
    auto removeOwn = [&] {
        std::optional<outside::Status> removed;
        backgrounds->remove([&](outside::Status status) { removed = std::move(status); }, *owner);
        ASSERT_TRUE(scheduler.runUntil([&] { return removed.has_value(); }, std::chrono::seconds(60)));
        ASSERT_TRUE(removed->ok()) << removed->error().localizedDescription();
    };

    EXPECT_FALSE(backgrounds->hasBackground(*owner));
    EXPECT_TRUE(isTile(loadStartPageBackground(scheduler, profile, 500, 700, *owner)));
    EXPECT_TRUE(backgrounds->hasBackground(*owner)) << "stored as the named profile's own";
    EXPECT_TRUE(fs::exists(*Velloway::lumora_startPageBackgroundImageFileURLForIdentifier(identifier)->filePath()));
    EXPECT_TRUE(generated());
    for (const auto& entry : fs::directory_iterator(startPageBackgroundFile(profile).parent_path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".Temporary-")) << "the drawn file's folder goes once it is stored";
    EXPECT_FALSE(isTile(loadStartPageBackground(scheduler, profile, 500, 700))) << "the profile's own page keeps its background";

    ASSERT_TRUE(chooseStartPageBackground(scheduler, profile, dir / "green.png", *owner).ok());
    auto chosen = loadStartPageBackground(scheduler, profile, 40, 40, *owner);
    EXPECT_TRUE(isGreen(chosen) && chosen->chosen);
    EXPECT_FALSE(generated());

    removeOwn();
    EXPECT_TRUE(isTile(loadStartPageBackground(scheduler, profile, 500, 700, *owner))) << "the tile is back";
    EXPECT_TRUE(generated());

    // With a picture offered, the page draws no tile: the offer stays and is kept as the
    // named profile's own.
    removeOwn();
    std::optional<outside::Result<lumora::browser::OfferedStartPageBackground>> offered;
    backgrounds->offer(dir / "green.png", [&](auto answer) { offered = std::move(answer); });
    ASSERT_TRUE(scheduler.runUntil([&] { return offered.has_value(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(offered->ok());
    EXPECT_FALSE(isTile(loadStartPageBackground(scheduler, profile, 500, 700, *owner)));
    std::optional<outside::Status> kept;
    backgrounds->keepOffered([&](outside::Status status) { kept = std::move(status); }, *owner);
    ASSERT_TRUE(scheduler.runUntil([&] { return kept.has_value(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(kept->ok()) << kept->error().localizedDescription();
    EXPECT_TRUE(isGreen(loadStartPageBackground(scheduler, profile, 40, 40, *owner)));
    EXPECT_FALSE(generated());
}

// A choice that begins while the tile is on its way to the manager, and leaves it holding
// nothing, does not cost the page its tile: it is made again.
TEST_F(BrowserStartPageBackgroundRefusal, ANamedProfilesTileOvertakenByAChoiceThatFailsIsMadeAgain) {
    outside::testing::TemporaryDirectory dir;
    const outside::Data png = *imaging::encodePNG(picture());
    writeBytes(dir / "truncated.png", outside::Data(png.begin(), png.end() - 30));  // cut inside its picture data
    const fs::path profile = dir / "profile";
    auto backgrounds = lumora::browser::StartPageBackgrounds::forProfile(profile);
    auto& collection = *backgrounds->tabGroupManager()->collection();
    ASSERT_TRUE(collection.accessor().setValue(outside::Value("bag.fill"), "SymbolImageName", collection.createProfile("Shop")));
    const auto owner = backgrounds->namedProfilePage("Shop");
    ASSERT_TRUE(owner.ok());
    // A picture the manager cannot decode, offered first, makes it wait before it decodes the
    // next prefetched one (the tile), so the choice below reaches it first.
    std::optional<outside::Result<lumora::browser::OfferedStartPageBackground>> offered;
    backgrounds->offer(dir / "truncated.png", [&](auto answer) { offered = std::move(answer); });
    ASSERT_TRUE(scheduler.runUntil([&] { return offered.has_value(); }, std::chrono::seconds(60)));
    ASSERT_FALSE(offered->ok());

    std::optional<outside::Result<StartPageBackground>> first;
    backgrounds->load(500, 700, [&](auto shown) { first = std::move(shown); }, *owner);
    std::optional<outside::Status> chosen;
    backgrounds->choose(dir / "truncated.png", [&](outside::Status status) { chosen = std::move(status); }, *owner);
    ASSERT_TRUE(scheduler.runUntil([&] { return first.has_value() && chosen.has_value(); }, std::chrono::seconds(60)));
    EXPECT_FALSE(chosen->ok());

    auto again = loadStartPageBackground(scheduler, profile, 500, 700, *owner);
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(backgrounds->hasBackground(*owner)) << "the tile is stored as the named profile's own";
    EXPECT_FALSE(again->chosen);
}

}  // namespace

namespace {

// lumora-browser run with `arguments`: its exit status and what it wrote on standard error.
std::pair<int, std::string> runBrowser(const std::vector<std::string>& arguments) {
    // The image encoder's own allocations are no leak of the program's.
    std::string command = "LSAN_OPTIONS=suppressions='" LUMORA_BROWSER_SOURCE_DIR "/Tests/lsan-suppressions.txt' '" LUMORA_BROWSER_PROGRAM "'";
    for (const auto& argument : arguments) command += " '" + argument + "'";
    FILE* out = ::popen((command + " 2>&1 >/dev/null").c_str(), "r");
    std::string said;
    char buffer[512];
    for (std::size_t n; out && (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) said.append(buffer, n);
    const int status = out ? ::pclose(out) : -1;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, said};
}

// Through the program: a picture chosen for a tab group of the profile, or for a named profile
// of its store, named by its title, is stored as that group's or profile's own; a name the
// profile lacks is refused with its reason.
TEST(BrowserStartPageBackgroundProgram, AChoiceForATabGroupOrNamedProfileNamedByItsTitleIsStoredAsItsOwn) {
    outside::testing::TemporaryDirectory dir;
    const fs::path profile = dir / "profile";
    fs::create_directories(profile);
    std::string trip, work;
    {
        auto configuration = QNCollectionConfiguration::lumoraTabCollectionConfiguration();
        configuration.setDatabasePathOverride(profile / "TabCollection.db");
        auto collection = FoliosetTabCollection::initWithConfiguration(configuration);
        ASSERT_TRUE(collection);
        trip = collection->accessor().copyUUIDWithItem(collection->createTabGroup("Trip", BookmarksRootID)).value_or("");
        work = collection->accessor().copyUUIDWithItem(collection->createProfile("Work")).value_or("");
    }
    ASSERT_FALSE(trip.empty() || work.empty());
    writePicture(dir / "chosen.png", "png");
    EXPECT_EQ(runBrowser({"--profile", profile.string(), "--tab-group", "Trip", "--named-profile", "Work", "--start-page-background", "x.png"}).first, 2);

    const struct {
        const char* option;
        const char* title;
        std::string identifier;
        const char* kind;
    } cases[] = {{"--tab-group", "Trip", trip, "tab group"}, {"--named-profile", "Work", work, "named profile"}};
    for (const auto& c : cases) {
        const auto [refused, reason] = runBrowser({"--profile", profile.string(), c.option, "Nowhere", "--start-page-background", (dir / "chosen.png").string()});
        EXPECT_EQ(refused, 1) << reason;
        EXPECT_NE(reason.find(std::string("lumora-browser: The profile has no ") + c.kind + " \u201CNowhere\u201D."), std::string::npos) << reason;

        const auto [chosen, said] = runBrowser({"--profile", profile.string(), c.option, c.title, "--start-page-background", (dir / "chosen.png").string()});
        ASSERT_EQ(chosen, 0) << said;
        EXPECT_TRUE(fs::exists(profile / "StartPageBackground" / (c.identifier + ".heic"))) << c.option;
        EXPECT_FALSE(fs::exists(startPageBackgroundFile(profile))) << "the profile's own background is left alone";
    }
}

// The default profile's tab collection is the one the sync service syncs: a collection its
// folder held before moves there, its tab groups with it; another profile keeps its own.
TEST(BrowserTabCollectionPath, TheDefaultProfilesCollectionIsTheSyncedOneAndAnEarlierOneMovesThere) {
    using lumora::browser::browserTabCollectionPath;
    using lumora::browser::defaultBrowserProfile;
    const fs::path profile = defaultBrowserProfile();
    const fs::path synced = FoliosetTabCollection::databasePathForConfiguration(QNCollectionConfiguration::lumoraTabCollectionConfiguration());
    fs::create_directories(profile);
    {
        auto configuration = QNCollectionConfiguration::lumoraTabCollectionConfiguration();
        configuration.setDatabasePathOverride(profile / "TabCollection.db");
        auto earlier = FoliosetTabCollection::initWithConfiguration(configuration);
        ASSERT_TRUE(earlier && earlier->createTabGroup("Trip", BookmarksRootID));
    }
    ASSERT_FALSE(fs::exists(synced));
    EXPECT_EQ(browserTabCollectionPath(profile), synced);
    EXPECT_FALSE(fs::exists(profile / "TabCollection.db"));
    auto configuration = QNCollectionConfiguration::lumoraTabCollectionConfiguration();
    configuration.setDatabasePathOverride(synced);
    auto moved = FoliosetTabCollection::initWithConfiguration(configuration);
    ASSERT_TRUE(moved);
    std::vector<std::string> titles;
    for (auto id : moved->accessor().copyLocalIDsInFolderWithLocalID(BookmarksRootID, moved->database()).value_or(std::vector<std::int64_t>{})) {
        const outside::Value title = moved->accessor().copyValueForKey("Title", moved->accessor().copyItemWithLocalID(id, moved->database()));
        if (title.asString()) titles.push_back(*title.asString());
    }
    EXPECT_EQ(titles, std::vector<std::string>{"Trip"});
    // Once there, it stays the one used.
    EXPECT_EQ(browserTabCollectionPath(profile), synced);
    const fs::path other = outside::xdg::dataHome() / "Elsewhere";
    EXPECT_EQ(browserTabCollectionPath(other), other / "TabCollection.db");
}

namespace {

// The root's titles in the tab collection at `path`; "unreadable" when it does not open.
std::vector<std::string> tabCollectionTitles(const fs::path& path) {
    auto configuration = QNCollectionConfiguration::lumoraTabCollectionConfiguration();
    configuration.setDatabasePathOverride(path);
    auto collection = FoliosetTabCollection::initWithConfiguration(configuration);
    if (!collection) return {"unreadable"};
    std::vector<std::string> titles;
    for (auto id : collection->accessor().copyLocalIDsInFolderWithLocalID(BookmarksRootID, collection->database()).value_or(std::vector<std::int64_t>{})) {
        const outside::Value title = collection->accessor().copyValueForKey("Title", collection->accessor().copyItemWithLocalID(id, collection->database()));
        if (title.asString()) titles.push_back(*title.asString());
    }
    return titles;
}

// A tab collection at `path` with a tab group made here and, unless empty, one the sync fetched.
std::shared_ptr<FoliosetTabCollection> tabCollectionWith(const fs::path& path, const std::string& madeHere, const std::string& fetched) {
    auto configuration = QNCollectionConfiguration::lumoraTabCollectionConfiguration();
    configuration.setDatabasePathOverride(path);
    auto collection = FoliosetTabCollection::initWithConfiguration(configuration);
    if (!collection) return nullptr;
    if (!madeHere.empty()) EXPECT_TRUE(collection->createTabGroup(madeHere, BookmarksRootID));
    if (!fetched.empty()) {
        QNBookmarkDatabaseLocalChangesNotRecorded quiet(collection->database());
        auto group = collection->createTabGroup(fetched, BookmarksRootID);
        EXPECT_TRUE(group && collection->accessor().setServerId("server-" + fetched, group));
    }
    return collection;
}

}  // namespace

// Where the sync service made its collection before, the earlier one still moves when the
// synced one holds only what the server has (kept aside, not deleted); when both hold tab groups
// of their own, or the synced one is open elsewhere, or the move fails, the person's earlier
// collection stays whole and is the one used. The profile is the default one however written.
TEST(BrowserTabCollectionPath, AnEarlierCollectionIsNeverLostToTheSyncedOne) {
    using lumora::browser::browserTabCollectionPath;
    using lumora::browser::defaultBrowserProfile;
    const fs::path profile = defaultBrowserProfile();
    const fs::path own = profile / "TabCollection.db";
    const fs::path synced = FoliosetTabCollection::databasePathForConfiguration(QNCollectionConfiguration::lumoraTabCollectionConfiguration());
    const fs::path container = synced.parent_path();
    const fs::path link = profile.parent_path() / "BrowserLink";
    fs::create_directories(profile);
    fs::create_symlink(profile, link);
    const std::vector<std::string> trip{"Trip"};
    struct Case {
        const char* what;
        fs::path asked;
        std::string syncedMadeHere, syncedFetched;  // no synced file when both are empty
        bool syncedOpen = false, containerIsAFile = false;
        bool moves;
    } cases[] = {
        {"the synced one is as the service made it", profile, "", "", false, false, true},
        {"the synced one holds only fetched tab groups", profile / "", "", "From server", false, false, true},
        {"named through a link", link, "", "From server", false, false, true},
        {"both hold tab groups of their own", profile, "Here", "From server", false, false, false},
        {"the synced one is open elsewhere", profile, "", "From server", true, false, false},
        {"the move fails", profile, "", "", false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(container);
        for (const char* suffix : {"", "-wal", "-shm", ".device"}) fs::remove(own.string() + suffix);
        ASSERT_TRUE(tabCollectionWith(own, "Trip", ""));
        std::shared_ptr<FoliosetTabCollection> service;
        if (c.containerIsAFile) {
            fs::remove_all(container);
            std::ofstream(container) << "not a folder";
        } else {
            service = tabCollectionWith(synced, c.syncedMadeHere, c.syncedFetched);
            ASSERT_TRUE(service);
            if (!c.syncedOpen) service.reset();
        }
        const auto beforeSynced = c.containerIsAFile ? std::vector<std::string>{} : tabCollectionTitles(synced);
        const fs::path used = browserTabCollectionPath(c.asked);
        service.reset();
        if (c.moves) {
            EXPECT_EQ(used, synced);
            EXPECT_EQ(tabCollectionTitles(synced), trip);
            EXPECT_FALSE(fs::exists(own));
            // What the service had is kept beside it, whole.
            ASSERT_TRUE(fs::exists(container / "TabCollection-1-SetAside-1.db"));
            EXPECT_EQ(tabCollectionTitles(container / "TabCollection-1-SetAside-1.db"), beforeSynced);
        } else {
            EXPECT_EQ(used, own);
            EXPECT_EQ(tabCollectionTitles(own), trip);
            if (!c.containerIsAFile) EXPECT_EQ(tabCollectionTitles(synced), beforeSynced);
        }
    }
    fs::remove_all(container);
}

}  // namespace
