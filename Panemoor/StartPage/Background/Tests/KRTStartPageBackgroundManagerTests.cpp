/*
 * Checks how the manager loads, chooses and removes the start page backgrounds: the global one,
 * those of profiles and those of tab groups. A test writes an image file, records its owner in the
 * browser defaults, has the manager load it and runs the scheduler; only then are the image and
 * the appearance asked for. The defaults and the background folder are shared by the process, so
 * the state is reset before and after each test. Notifications are counted to show when the
 * manager announces a change or asks for a cloud update.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <type_traits>

#include "Outside/Base/Defaults.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Imaging/Image.h"
#include "Panemoor/WebViewHelpers/WebView/WebsiteDataStoreVellowayExtras.h"
#include "Outside/Marrowin/Support/KRTDefaultsKeys.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Velloway/StartPageBackgrounds/KRTStartPageBackgroundDefaultsKeys.h"
#include "Outside/Velloway/StartPageBackgrounds/KRTStartPageBackgroundFiles.h"
#include "Panemoor/BackgroundImages/KRTBackgroundImageFile.h"
#include "Panemoor/StartPage/Background/KRTStartPageBackgroundManager.h"
#include "Panemoor/StartPage/Background/Tests/FakeTabGroupManager.h"
#include "Panemoor/StartPage/Background/Tests/StartPageBackgroundTestState.h"

namespace fs = std::filesystem;
namespace im = outside::imaging;
namespace ui = outside::ui;
using Manager = KRTStartPageBackgroundManager;

namespace {

// Stands in for a profile with fixed answers. Only the switch for showing the background has a
// value; any other key, like a switch left empty, reads as not set.
class FakeProfile : public Manager::Profile {
public:
    FakeProfile(std::string identifier, std::int64_t kind, std::optional<bool> shows) : identifier_(std::move(identifier)), kind_(kind), shows_(shows) {}
    std::int64_t kind() const override { return kind_; }
    std::string identifier() const override { return identifier_; }
    std::optional<bool> settingForKey(std::string_view key) const override {
        return key == KRTShowBackgroundImagePreferenceKey ? shows_ : std::nullopt;
    }

private:
    std::string identifier_;
    std::int64_t kind_;
    std::optional<bool> shows_;
};

class StartPageBackgroundManager : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() { resetStartPageBackgroundState(); }
    // A stored background of one grey, 8 x 8, with `luminance` in its tags.
    outside::URL store(const outside::URL& destination, std::uint8_t grey, double luminance, bool tile = false) {
        // The folder must exist before the file is written. Grey and luminance are passed
        // separately on purpose: a file whose tag contradicts its pixels shows which of the two
        // the manager went by.
        fs::create_directories(destination.filePath()->parent_path());
        auto image = im::Image::withBitmap(im::Bitmap::filled(8, 8, grey, grey, grey));
        EXPECT_TRUE(backgroundimages::writeBackgroundImageFile(*image, luminance, tile, *outside::URL::fileURL(dir / "chosen.png"), destination, {}));
        return destination;
    }
    // What the browser's defaults record of a tab group or profile with a background of its own.
    static void markOwnBackground(const char* key, const std::string& identifier) { lumora_addStringValue(*lumora_browserDefaults(), identifier, key); }
    outside::URL identifierFile(const std::string& identifier) { return *Velloway::lumora_startPageBackgroundImageFileURLForIdentifier(identifier); }

    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    // The subscriptions below write to this counter and to cloudUpdates. Being declared after
    // them, they are destroyed first and never call into members that are gone.
    int changes = 0;
    std::vector<outside::Value::Dictionary> cloudUpdates;
    outside::Subscription changeObservation = outside::NotificationCenter::defaultCenter().addObserver(
        std::string(KRTStartPageBackgroundImageDidChangeNotification), nullptr, nullptr, [this](const auto&) { ++changes; });
    outside::Subscription cloudObservation = outside::NotificationCenter::defaultCenter().addObserver(
        std::string(KRTStartPageBackgroundImageNeedsSkyledgerUpdateNotification), nullptr, nullptr,
        [this](const outside::Notification& n) { cloudUpdates.push_back(n.details); });
};

// One shared instance serves the process, wherever the background files are placed later; a
// manager is made only with its queues (the shared one, or over a file).
static_assert(!std::is_default_constructible_v<Manager>);
TEST_F(StartPageBackgroundManager, TheDefaultManagerIsOneInstanceForTheProcess) {
    const auto shared = Manager::defaultManager();
    ASSERT_TRUE(shared);
    // Moving the folder between the two calls would expose a manager made anew for each location.
    // The folder is put back before the comparisons.
    Velloway::lumora_setStartPageBackgroundImageFolder(dir / "elsewhere");
    const auto later = Manager::defaultManager();
    Velloway::lumora_setStartPageBackgroundImageFolder(std::nullopt);
    EXPECT_EQ(later, shared);
    EXPECT_EQ(Manager::defaultManager(), shared);
}

TEST_F(StartPageBackgroundManager, TheGlobalBackgroundLoadsAndItsAppearanceIsRecomputedOnce) {
    // Pixels of 250 are almost white while the tag of 0.1 says dark, so a light appearance can
    // only come from the pixels.
    const auto global = store(*outside::URL::fileURL(dir / "global.heic"), 250, 0.1);
    auto manager = Manager::initWithImageURL(global);
    scheduler.runUntilIdle();
    EXPECT_FALSE(manager->image()) << "the background is switched off";
    // Nothing is loaded again after this switch, yet the image is there at once: the file was read
    // while the background was off, and the switch only decides whether image() hands it out.
    lumora_browserDefaults()->setBool(true, KRTShowBackgroundImagePreferenceKey);
    ASSERT_TRUE(manager->image());
    EXPECT_EQ(manager->image().width(), 8);
    EXPECT_GE(changes, 2) << "the embedded thumbnail first, then the full image";
    EXPECT_EQ(manager->appearanceForImageWithIdentifier("", nullptr)->name(), ui::kAppearanceNameVibrantLight) << "from the pixels, not the tag";
    EXPECT_EQ(*lumora_browserDefaults()->objectForKey(KRTLastKnownStartPageAppearancePreferenceKey)->asString(), ui::kAppearanceNameVibrantLight);
    // This flag is what makes the recomputation happen a single time. It is set along with the
    // stored appearance, and the reload further down relies on it.
    EXPECT_TRUE(lumora_browserDefaults()->boolForKey("DidRecomputeStartPageAppearanceAfterFixes"));
    EXPECT_EQ(*lumora_browserDefaults()->objectForKey(KRTLastKnownStartPageBackgroundImageNameKey)->asString(), "custom");
    EXPECT_TRUE(manager->isCorrectBackgroundImageLoadedForIdentifier(""));

    // Once recomputed, the stored appearance is taken as it stands.
    lumora_browserDefaults()->setObject(outside::Value(std::string(ui::kAppearanceNameVibrantDark)), KRTLastKnownStartPageAppearancePreferenceKey);
    // The dark appearance written just above contradicts the bright pixels. If it survives this
    // reload, the pixels were not measured again.
    manager->loadImageFromDiskForIdentifier("");
    scheduler.runUntilIdle();
    EXPECT_EQ(manager->appearanceForImageWithIdentifier("", nullptr)->name(), ui::kAppearanceNameVibrantDark);
}

TEST_F(StartPageBackgroundManager, AProfileBackgroundLoadsWithItsStoredLuminanceAndGoesWhenItsFileDoes) {
    lumora_browserDefaults()->setBool(true, KRTShowBackgroundImagePreferenceKey);
    auto manager = Manager::initWithImageURL(*outside::URL::fileURL(dir / "none.heic"));
    // The profile has to be recorded as having a background of its own, and its file has to be in
    // place, before the reload is asked for.
    markOwnBackground(KRTProfilesWithSpecifiedStartPageBackgroundImage, "P1");
    // Again the tag and the pixels disagree, this time almost black with a tag of 0.9. For a
    // profile the tag wins and the appearance is light, the opposite of the first load of the
    // global background.
    store(identifierFile("P1"), 10, 0.9);
    manager->reloadProfileSpecificBackgroundImageFromDisk("P1");
    scheduler.runUntilIdle();
    EXPECT_FALSE(manager->image()) << "no global file";
    ASSERT_TRUE(manager->imageForIdentifier("P1", nullptr));
    EXPECT_EQ(manager->appearanceForImageWithIdentifier("P1", nullptr)->name(), ui::kAppearanceNameVibrantLight) << "the stored 0.9";
    EXPECT_TRUE(manager->isCorrectBackgroundImageLoadedForIdentifier("P1"));

    fs::remove(*identifierFile("P1").filePath());
    // Loading has already posted an unspecified number of changes, so only the difference is
    // compared. Losing the file must announce exactly one more.
    const int before = changes;
    // The file is gone from disk, but it is this reload that drops the image. Afterwards the
    // appearance is null too, so a caller has to check it before asking for its name.
    manager->reloadProfileSpecificBackgroundImageFromDisk("P1");
    scheduler.runUntilIdle();
    EXPECT_FALSE(manager->imageForIdentifier("P1", nullptr));
    EXPECT_EQ(changes, before + 1);
    EXPECT_EQ(manager->appearanceForImageWithIdentifier("P1", nullptr), nullptr);
}

TEST_F(StartPageBackgroundManager, ATabGroupWithoutItsOwnBackgroundShowsItsProfilesOrTheGlobalOne) {
    // The global background is bright and the profile's is dark, so the two can be told apart by
    // appearance as well as by image.
    auto manager = Manager::initWithImageURL(store(*outside::URL::fileURL(dir / "global.heic"), 200, 0.8));
    markOwnBackground(KRTProfilesWithSpecifiedStartPageBackgroundImage, "P1");
    store(identifierFile("P1"), 20, 0.1);
    manager->reloadProfileSpecificBackgroundImageFromDisk("P1");
    scheduler.runUntilIdle();
    lumora_browserDefaults()->setBool(true, KRTShowBackgroundImagePreferenceKey);
    const KRTCGImage profileImage = manager->imageForIdentifier("P1", nullptr);
    // TG is never marked as having a background, so each answer below depends on the profile
    // passed in. switchedOff shares the identifier P1 with named and differs only in its switch,
    // which shows that a loaded image is withheld. The default profile has no setting and follows
    // the global switch.
    const FakeProfile named("P1", 1, true), unloaded("P2", 1, true), switchedOff("P1", 1, false), defaultProfile(std::string(KRTDefaultProfileIdentifier), 0, std::nullopt);
    const KRTCGImage global = manager->image();
    ASSERT_TRUE(profileImage && global);
    // isSameImage asks for the very image held for P1, so a second image that merely looks alike
    // would not do.
    EXPECT_TRUE(manager->imageForIdentifier("TG", &named).isSameImage(profileImage));
    // The switch of P2 is on but nothing was loaded for it. The answer is empty; it does not fall
    // back to the global image.
    EXPECT_FALSE(manager->imageForIdentifier("TG", &unloaded)) << "nothing loaded under P2";
    EXPECT_TRUE(manager->imageForIdentifier("TG", &defaultProfile).isSameImage(global));
    EXPECT_FALSE(manager->imageForIdentifier("TG", &switchedOff)) << "the profile's own switch";
    EXPECT_EQ(manager->appearanceForImageWithIdentifier("TG", &named)->name(), ui::kAppearanceNameVibrantDark);
    lumora_browserDefaults()->setBool(false, KRTShowBackgroundImagePreferenceKey);
    EXPECT_FALSE(manager->imageForIdentifier("TG", &defaultProfile));
    // The global switch is off by now and the answer is still true, so this asks whether a
    // background exists and not whether one is shown.
    EXPECT_TRUE(manager->hasAnyBackgroundImage());
}

TEST_F(StartPageBackgroundManager, WhetherABackgroundIsAGeneratedTileIsReadFromItsFileThenKnown) {
    auto manager = Manager::initWithImageURL(*outside::URL::fileURL(dir / "none.heic"));
    markOwnBackground(KRTTabGroupsWithSpecifiedStartPageBackgroundImage, "TG");
    // The last argument marks the file as a generated tile. It is the only place the fact is
    // recorded, so the first question has to read the file.
    store(identifierFile("TG"), 30, 0.2, true);
    scheduler.runUntilIdle();
    std::optional<bool> tile;
    manager->getHasGeneratedBackgroundImage("TG", "P1", [&](bool t) { tile = t; });
    // An empty optional means the completion has not run yet, which a plain bool could not tell
    // from an answer of false.
    EXPECT_FALSE(tile) << "read on the queue first";
    scheduler.runUntilIdle();
    EXPECT_EQ(tile, true);
    // Cleared so that the earlier true cannot pass for the second answer, which must arrive before
    // the call returns.
    tile.reset();
    manager->getHasGeneratedBackgroundImage("TG", "P1", [&](bool t) { tile = t; });
    EXPECT_EQ(tile, true) << "known now: answered at once";
    // An empty identifier asks about the global background. The variable still holds true from
    // before, so reading false afterwards proves that this completion ran as well.
    manager->getHasGeneratedBackgroundImage("", "P1", [&](bool t) { tile = t; });
    scheduler.runUntilIdle();
    EXPECT_EQ(tile, false) << "the global background, which does not exist";
}

TEST_F(StartPageBackgroundManager, RemovedTabGroupsAndProfilesTakeTheirOwnBackgroundsWithThem) {
    auto manager = Manager::initWithImageURL(*outside::URL::fileURL(dir / "none.heic"));
    FakeTabGroupManager groups;
    groups.removed = {{"LOCAL", FakeTabGroupManager::group("LOCAL", "P1", true, true)},
                      {"PRIVATE", FakeTabGroupManager::group("PRIVATE", "P1", false, true, true)},
                      {"SYNCED", FakeTabGroupManager::group("SYNCED", "P1", false, true)}};
    // All three have a record and a file, and the groups differ only in the flags they were built
    // with. Removal takes effect within the call; the scheduler is not run before the checks.
    for (const char* id : {"LOCAL", "PRIVATE", "SYNCED"}) {
        markOwnBackground(KRTTabGroupsWithSpecifiedStartPageBackgroundImage, id);
        store(identifierFile(id), 40, 0.3);
        manager->tabGroupManagerDidRemoveTabGroupWithUUID(groups, id);
    }
    EXPECT_TRUE(fs::exists(*identifierFile("LOCAL").filePath()));
    EXPECT_TRUE(fs::exists(*identifierFile("PRIVATE").filePath()));
    // The file and the record in the defaults go together. If the record stayed, the manager would
    // still claim a background for a group whose file is gone.
    EXPECT_FALSE(fs::exists(*identifierFile("SYNCED").filePath()));
    EXPECT_FALSE(manager->hasTabGroupSpecificBackgroundImage("SYNCED"));
    EXPECT_TRUE(manager->hasTabGroupSpecificBackgroundImage("LOCAL"));
    // Only the group whose background was deleted asks for a cloud update. The profile key is
    // absent from it, and that is how a receiver can tell it from the update for a profile.
    ASSERT_EQ(cloudUpdates.size(), 1u);
    EXPECT_EQ(*cloudUpdates[0].at("BackgroundImageIdentifier").asString(), "SYNCED");
    EXPECT_FALSE(cloudUpdates[0].contains("ProfileBackgroundImageIsDefined"));

    markOwnBackground(KRTProfilesWithSpecifiedStartPageBackgroundImage, "P1");
    store(identifierFile("P1"), 40, 0.3);
    // The group manager does not list P1 at this point, so record and file must both be left
    // alone.
    manager->tabGroupManagerDidRemoveProfileWithIdentifier(groups, "P1");
    EXPECT_TRUE(manager->hasProfileSpecificBackgroundImage("P1")) << "the manager no longer knows the profile: nothing is done";
    // With the profile listed and counted, the same call goes through and removes both the record
    // and the file.
    groups.profiles = {"P1"};
    groups.namedCount = 1;
    manager->tabGroupManagerDidRemoveProfileWithIdentifier(groups, "P1");
    EXPECT_FALSE(manager->hasProfileSpecificBackgroundImage("P1"));
    EXPECT_FALSE(fs::exists(*identifierFile("P1").filePath()));
    // One more than after the tab groups, so the call that did nothing posted nothing either.
    ASSERT_EQ(cloudUpdates.size(), 2u);
    EXPECT_EQ(cloudUpdates[1].at("ProfileBackgroundImageIsDefined"), outside::Value(true));
}

}  // namespace
