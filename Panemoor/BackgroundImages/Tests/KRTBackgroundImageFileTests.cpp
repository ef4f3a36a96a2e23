/*
 * Exercises background image files end to end: choosing an appearance from luminance, naming a
 * source in a tag, writing a tagged file, and loading it back through the manager. Test pictures
 * come from `png`, go through `write` into a temporary directory and return through `load`, which
 * turns the manager's callback into a plain value. Two pieces of state live outside that
 * directory, the folder of downloaded images and the luminance threshold preference, so the
 * fixture clears both around each test. Loads with a URL are awaited by running the scheduler,
 * while a load without one has to call back before it returns.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "Outside/Base/Defaults.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Desktop/ExtensionRequestHost.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Imaging/ImageSource.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Velloway/StartPageBackgrounds/KRTStartPageBackgroundDefaultsKeys.h"
#include "Outside/Velloway/StartPageBackgrounds/KRTStartPageBackgroundFiles.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Panemoor/BackgroundImages/KRTBackgroundAppearance.h"
#include "Panemoor/BackgroundImages/KRTBackgroundImageAssetController.h"
#include "Panemoor/BackgroundImages/KRTBackgroundImageFile.h"
#include "Panemoor/BackgroundImages/KRTBackgroundImageManager.h"

namespace fs = std::filesystem;
namespace im = outside::imaging;
using namespace backgroundimages;

namespace {

// Dereferences the conversion result directly, so `path` has to be one that converts to a file
// URL.
outside::URL fileURL(const fs::path& path) { return *outside::URL::fileURL(path); }

class BackgroundImageFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder need not exist: `remove_all` on a missing path removes nothing and does not
        // throw.
        fs::remove_all(*Velloway::lumora_startPageBackgroundImageTidepackFolderURL().filePath());
        lumora_browserDefaults()->removeObject(KRTStartPageBackgroundImageLuminanceThresholdPreferenceKey);
    }
    // Repeating the cleanup keeps a stored threshold or a leftover downloaded image from changing
    // what a later test sees.
    void TearDown() override { SetUp(); }

    // A PNG of one colour at `path`.
    fs::path png(const fs::path& path, std::uint8_t grey) {
        auto data = im::encodePNG(im::Bitmap::filled(8, 6, grey, grey, grey));
        // A non-fatal check, because the ASSERT macros return without a value and so cannot be
        // used in a helper that returns a path.
        EXPECT_TRUE(data && outside::writeFileAtomically(path, *data));
        return path;
    }
    // A background file written from `source` the way the manager writes one.
    fs::path write(const fs::path& source, const fs::path& destination, bool generated) {
        auto image = im::ImageSource::withURL(fileURL(source))->image();
        // The luminance passed is 0.5 whatever the pixels are, which lets a test tell the stored
        // tag from a value computed on loading. The set of downloaded names is read from disk at
        // the time of the call, so an asset must be in its folder before `write` runs if its name
        // is to be recorded.
        EXPECT_TRUE(writeBackgroundImageFile(*image, 0.5, generated, fileURL(source), fileURL(destination),
                                             KRTBackgroundImageAssetController::tidepackBackgroundImageNamesOnDisk()));
        return destination;
    }
    struct Loaded {
        std::shared_ptr<KRTRBImage> image;
        std::optional<KRTBackgroundImageManager::Attributes> attributes;
        std::optional<outside::Error> error;
        // The attribute of that key as the type the key promises; none when absent.
        template <typename T>
        std::optional<T> attribute(std::string_view key) const {
            if (!attributes) return std::nullopt;
            auto found = attributes->find(key);
            if (found == attributes->end()) return std::nullopt;
            // The pointer form of `any_cast` yields null on a type mismatch instead of throwing,
            // so a wrongly typed attribute looks the same as an absent one and fails the caller's
            // comparison.
            const T* value = std::any_cast<T>(&found->second);
            return value ? std::optional<T>(*value) : std::nullopt;
        }
        std::optional<bool> isTiled() const { return attribute<bool>(KRTBackgroundImageManager::kIsTiledAttribute); }
        std::optional<bool> isCustom() const { return attribute<bool>(KRTBackgroundImageManager::kIsCustomAttribute); }
        std::string appearanceName() const {
            // The match is on the exact stored type, including the `const`; a `shared_ptr` to a
            // non-const appearance would not be found. Both an absent attribute and a null pointer
            // come out as an empty name.
            auto appearance = attribute<std::shared_ptr<const outside::ui::Appearance>>(KRTBackgroundImageManager::kAppearanceAttribute);
            return appearance && *appearance ? (*appearance)->name() : std::string();
        }
    };
    Loaded load(const std::optional<outside::URL>& url) {
        Loaded loaded;
        bool called = false;
        // The callback writes to locals by reference, which works because `runUntil` below keeps
        // this frame alive until `called` is set.
        manager->loadImageFromDiskAtURL(url, [&](auto image, auto attributes, auto error) {
            loaded = {image, attributes, error};
            called = true;
        });
        EXPECT_TRUE(scheduler.runUntil([&] { return called; }));
        return loaded;
    }

    // Declared ahead of the manager, so it is constructed before the manager and destroyed after
    // it.
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    std::shared_ptr<KRTBackgroundImageManager> manager = KRTBackgroundImageManager::make();
};

TEST_F(BackgroundImageFile, TheAppearanceFollowsTheLuminanceThreshold) {
    // Light requires a luminance strictly above the threshold: with 0.3 stored, 0.31 is light and
    // 0.3 itself is dark. With nothing stored the limit is 0.65. The row with 0.0 shows that zero
    // counts as unset, since a real threshold of 0 would make 0.65 light.
    struct Case {
        std::optional<double> setting;
        double luminance;
        std::string_view appearance;
    } cases[] = {
        {std::nullopt, 0.65, outside::ui::kAppearanceNameVibrantDark}, {std::nullopt, 0.6501, outside::ui::kAppearanceNameVibrantLight},
        {0.0, 0.65, outside::ui::kAppearanceNameVibrantDark},          {-1.0, 0.66, outside::ui::kAppearanceNameVibrantLight},
        {0.3, 0.31, outside::ui::kAppearanceNameVibrantLight},         {0.3, 0.3, outside::ui::kAppearanceNameVibrantDark},
    };
    for (const auto& c : cases) {
        // Removing the key for an unset row keeps the rows independent of their order, as a value
        // stored by one row would otherwise carry over to the next.
        if (c.setting) lumora_browserDefaults()->setDouble(*c.setting, KRTStartPageBackgroundImageLuminanceThresholdPreferenceKey);
        else lumora_browserDefaults()->removeObject(KRTStartPageBackgroundImageLuminanceThresholdPreferenceKey);
        // The -9 only labels an unset threshold in the failure message; it is not passed to the
        // code under test.
        EXPECT_EQ(appearanceNameForLuminance(c.luminance), c.appearance) << c.setting.value_or(-9) << " " << c.luminance;
        EXPECT_EQ(appearanceForLuminance(c.luminance)->name(), c.appearance);
    }
}

TEST_F(BackgroundImageFile, TagTextReadsAsABooleanByItsFirstLetter) {
    // Leading blanks are skipped and only the first remaining character counts, so "9x" is true
    // although it is no number. "-1" is false below because its first character is the minus sign.
    for (auto text : {"True", "  true", "Yes", "y", "1", "9x"}) EXPECT_TRUE(boolFromTagText(text)) << text;
    for (auto text : {"False", "", "   ", "0", "no", "-1"}) EXPECT_FALSE(boolFromTagText(text)) << text;
}

TEST_F(BackgroundImageFile, TheFileNameTagNamesBuiltInAndDownloadedImagesAndElseSaysCustom) {
    const auto downloaded = Velloway::lumora_startPageBackgroundImageTidepackFolderURL();
    ASSERT_TRUE(Velloway::lumora_ensureDirectoryExists(downloaded));
    png(*downloaded.filePath() / "Mountains.heic", 10);
    const auto names = KRTBackgroundImageAssetController::tidepackBackgroundImageNamesOnDisk();
    EXPECT_EQ(names, std::set<std::string>{"Mountains.heic"});
    // A built-in name is recorded without its extension, a downloaded one with it. The directory
    // plays no part, so Mountains.heic matches from /elsewhere, but the extension does:
    // Mountains.png is not in the set and becomes "custom".
    struct Case {
        const char* path;
        const char* tag;
    } cases[] = {
        {"/x/Lumora-Background_California-Quail.602.heic", "Lumora-Background_California-Quail.602"},
        {"/x/Lumora_Background_2NE45_Pink.526.png", "Lumora_Background_2NE45_Pink.526"},
        {"/x/Holiday photo.jpeg", "custom"},
        {"/elsewhere/Mountains.heic", "Mountains.heic"},
        {"/x/Mountains.png", "custom"},
    };
    for (const auto& c : cases) EXPECT_EQ(fileNameTagForSourceURL(fileURL(c.path), names), c.tag) << c.path;
}

TEST_F(BackgroundImageFile, AWrittenFileCarriesItsThumbnailTagsAndLuminanceAndReadsBackAsCustom) {
    const auto stored = write(png(dir / "photo.png", 200), dir / "stored.heic", false);
    auto source = im::ImageSource::withURL(fileURL(stored));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->type(), "image/heic");
    EXPECT_TRUE(source->thumbnail());
    auto metadata = source->metadata();
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->tag(generatedBackgroundImageMetadataTag), "False");
    EXPECT_EQ(metadata->tag(KRTBackgroundImageFileNameMetadataTag), "custom");
    // This is the 0.5 given by `write`, not the brightness of the grey 200 picture.
    EXPECT_EQ(metadata->tag("exif:UserComment"), "0.5");

    auto loaded = load(fileURL(stored));
    ASSERT_FALSE(loaded.error);
    ASSERT_TRUE(loaded.image && loaded.image->RBImage());
    ASSERT_TRUE(loaded.attributes);
    // 200 / 255 is about 0.784, so the stored 0.5 would miss the 0.03 tolerance, and so would the
    // -1 used for an absent attribute. The same figure explains the light appearance expected
    // next: 0.784 is above 0.65, while 0.5 would give dark.
    EXPECT_NEAR(loaded.attribute<double>(KRTBackgroundImageManager::kLuminanceAttribute).value_or(-1), 200.0 / 255, 0.03) << "recomputed from the pixels, not read from the tag";
    EXPECT_EQ(loaded.appearanceName(), outside::ui::kAppearanceNameVibrantLight);
    std::vector<std::string> keys;
    for (const auto& [key, value] : *loaded.attributes) keys.push_back(key);
    // Vector equality depends on order, so this fixes the complete set of keys and also that they
    // are iterated alphabetically.
    EXPECT_EQ(keys, (std::vector<std::string>{"appearance", "isCustom", "isTiled", "luminance"}));
    // Comparing the optional with `false` also demands that the attribute is present, because an
    // empty optional does not equal `false`.
    EXPECT_EQ(loaded.isTiled(), false);
    EXPECT_EQ(loaded.isCustom(), true);
}

TEST_F(BackgroundImageFile, TheTileTagIsTheWritersFlagNotTheSources) {
    const auto tile = write(png(dir / "tile.png", 30), dir / "tile.heic", true);
    auto loadedTile = load(fileURL(tile));
    EXPECT_EQ(loadedTile.isTiled(), true);
    EXPECT_EQ(loadedTile.isCustom(), false) << "a generated tile is never custom";
    EXPECT_EQ(loadedTile.appearanceName(), outside::ui::kAppearanceNameVibrantDark);

    // The source here is itself a tagged tile. Writing it again with the flag off must give an
    // untiled file, so the tag cannot have been copied along with the source's metadata.
    const auto rewritten = write(tile, dir / "rewritten.heic", false);
    EXPECT_TRUE(KRTBackgroundImageManager::_isGeneratedBackgroundImageInImageSource(im::ImageSource::withURL(fileURL(tile)).get()));
    EXPECT_FALSE(KRTBackgroundImageManager::_isGeneratedBackgroundImageInImageSource(im::ImageSource::withURL(fileURL(rewritten)).get()));
    EXPECT_EQ(load(fileURL(rewritten)).isTiled(), false);
    // A null image source is a permitted argument and counts as not generated.
    EXPECT_FALSE(KRTBackgroundImageManager::_isGeneratedBackgroundImageInImageSource(nullptr));
}

TEST_F(BackgroundImageFile, BuiltInAndDownloadedImagesAreNotCustomWhileTheirAssetStaysOnDisk) {
    // Stored directly by `png`, so it never passed through the writer that adds tags; the file's
    // own base name has to be enough to recognise it.
    auto untagged = load(fileURL(png(dir / "Lumora-Background_California-Quail.602.png", 90)));
    ASSERT_TRUE(untagged.attributes);
    EXPECT_EQ(untagged.isTiled(), false);
    EXPECT_EQ(untagged.isCustom(), false) << "a built-in base name";

    const auto downloaded = Velloway::lumora_startPageBackgroundImageTidepackFolderURL();
    ASSERT_TRUE(Velloway::lumora_ensureDirectoryExists(downloaded));
    const auto asset = png(*downloaded.filePath() / "Dunes.png", 120);
    const auto stored = write(asset, dir / "stored.heic", false);
    EXPECT_EQ(im::ImageSource::withURL(fileURL(stored))->metadata()->tag(KRTBackgroundImageFileNameMetadataTag), "Dunes.png");
    EXPECT_EQ(load(fileURL(stored)).isCustom(), false);
    // The stored file is not touched between the two loads. Only the asset disappears, so the
    // custom flag must be worked out against the folder on every load rather than fixed when the
    // file was written.
    fs::remove(asset);
    EXPECT_EQ(load(fileURL(stored)).isCustom(), true) << "the asset has left the disk";
}

TEST_F(BackgroundImageFile, ReadingReportsAMissingURLAMissingFileAndAnUnsupportedType) {
    bool calledAtOnce = false;
    manager->loadImageFromDiskAtURL(std::nullopt, [&](auto image, auto attributes, auto error) {
        calledAtOnce = true;
        EXPECT_FALSE(image);
        EXPECT_FALSE(attributes);
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->is(outside::desktop::kGeneralErrorDomain, 259));
        EXPECT_EQ(error->localizedDescription(), "Invalid parameters");
    });
    EXPECT_TRUE(calledAtOnce) << "on the caller's thread, before any queue runs";
    // The handler is optional: a null one must be tolerated on this early path, where it would
    // otherwise be called at once.
    manager->loadImageFromDiskAtURL(std::nullopt, nullptr);

    const auto missing = dir / "missing.heic";
    auto notFound = load(fileURL(missing));
    // A missing file leaves the attributes absent altogether, unlike the undecodable files below,
    // which yield an attribute map that is present but empty.
    EXPECT_FALSE(notFound.attributes);
    ASSERT_TRUE(notFound.error);
    EXPECT_TRUE(notFound.error->is(outside::desktop::kGeneralErrorDomain, 260));
    EXPECT_NE(notFound.error->localizedDescription().find(missing.string()), std::string::npos);

    // A 2 x 1 BMP: decodable, yet no background type.
    const std::uint8_t bmp[] = {'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0,
                                0, 0, 0, 0, 8, 0, 0, 0, 0x13, 0x0B, 0, 0, 0x13, 0x0B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                255, 0, 0, 0, 255, 0, 0, 0};
    ASSERT_TRUE(outside::writeFileAtomically(dir / "picture.bmp", bmp));
    ASSERT_TRUE(im::ImageSource::withURL(fileURL(dir / "picture.bmp"))) << "the codecs read it";
    // Both files exist and must be refused in the same way, one for its type and the other for its
    // incomplete content. The second is created inside the loop, just before it is loaded.
    for (const char* name : {"picture.bmp", "damaged.heic"}) {
        if (std::string(name) == "damaged.heic") {
            const std::uint8_t head[] = {0, 0, 0, 24, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c', 0, 0, 0, 0, 'm', 'i', 'f', '1', 'h', 'e', 'i', 'c'};
            ASSERT_TRUE(outside::writeFileAtomically(dir / name, head));
        }
        auto refused = load(fileURL(dir / name));
        EXPECT_FALSE(refused.image) << name;
        ASSERT_TRUE(refused.attributes) << name;
        EXPECT_TRUE(refused.attributes->empty()) << name;
        ASSERT_TRUE(refused.error) << name;
        EXPECT_TRUE(refused.error->is(outside::desktop::kGeneralErrorDomain, 259)) << name;
        EXPECT_EQ(refused.error->localizedDescription(), "Unable to create image from image source");
    }
}

}  // namespace
