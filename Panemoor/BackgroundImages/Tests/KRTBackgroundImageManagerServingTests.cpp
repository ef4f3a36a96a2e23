/*
 * Checks how the background image manager serves, stores and removes start page pictures, using a
 * fake tab group manager for the groups and a recording delegate for the responses. A request
 * passed to `prepareResponseForRequest` is mapped to the identifier that owns its background, and
 * what the manager produces arrives in `deliveries`; `responseForRequest` then shows what is
 * cached. Besides the manager, the tests share the background folder on disk and lists in the
 * browser defaults, which decide whose picture a tab group shows. The fixture's tests advance
 * queued work through a scheduler, while the last test runs the main queue itself to check
 * ordering between threads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <type_traits>

#include "Outside/Base/Defaults.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Imaging/Image.h"
#include "Outside/Marrowin/Support/KRTDefaultsKeys.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Velloway/StartPageBackgrounds/KRTStartPageBackgroundDefaultsKeys.h"
#include "Outside/Velloway/StartPageBackgrounds/KRTStartPageBackgroundFiles.h"
#include "Panemoor/StartPage/Background/Tests/FakeTabGroupManager.h"
#include "Panemoor/BackgroundImages/KRTBackgroundImageFile.h"
#include "Panemoor/BackgroundImages/KRTBackgroundImageManager.h"
#include "Panemoor/BackgroundImages/KRTGeneratedProfileBackground.h"
#include "Outside/Imaging/ImageSource.h"
#include "Panemoor/WebViewHelpers/WebView/WebsiteDataStoreVellowayExtras.h"

namespace fs = std::filesystem;
namespace im = outside::imaging;
using ImageManager = KRTBackgroundImageManager;

namespace {

// One response handed over by the manager. `newData` tells a fresh load from a repeat of the
// cached response, and comparing the `response` pointers shows whether two requests were served by
// the same object.
struct Delivery {
    std::shared_ptr<const KRTBackgroundImageResponse> response;
    bool newData;
    std::string uuid;
};

// Records what the manager hands the site metadata manager; asks nothing else of it.
class RecordingProviderDelegate : public KRTSiteMetadataProviderDelegate {
public:
    void siteMetadataProviderDidReceiveResponseOfTypeDidReceiveNewDataForRequest(KRTSiteMetadataProvider&, KRTSiteMetadataResponsePtr response,
                                                                                KRTSiteMetadataResponseType, bool newData,
                                                                                const KRTSiteMetadataRequestPtr& request) override {
        // The dynamic cast leaves `response` null for any other response type, whereas the static
        // cast relies on the request being a background image content request. That holds here
        // because the tests send no other kind.
        deliveries.push_back({std::dynamic_pointer_cast<const KRTBackgroundImageResponse>(response), newData,
                              static_cast<const KRTBackgroundImageContentRequest&>(*request).uuidString()});
    }
    // This and the remaining overrides discard their arguments, and those that return a token
    // return null, so a call to one of them leaves nothing in `deliveries`.
    void siteMetadataProviderDidReceiveResponseOfTypeDidReceiveNewDataForRequests(KRTSiteMetadataProvider&, KRTSiteMetadataResponsePtr, KRTSiteMetadataResponseType, bool, const std::vector<KRTSiteMetadataRequestPtr>&) override {}
    void siteMetadataProviderDidReceiveResponseForRequestBeginWebViewOperationUsingBlock(KRTSiteMetadataProvider&, KRTSiteMetadataResponsePtr, const KRTSiteMetadataRequestPtr&, OperationBlock) override {}
    void siteMetadataProviderDidReceiveResponseForRequestBeginOperationWithOptionsUsingBlock(KRTSiteMetadataProvider&, KRTSiteMetadataResponsePtr, const KRTSiteMetadataRequestPtr&, KRTSiteMetadataOperationOptions, OperationBlock) override {}
    KRTSiteMetadataRequestToken siteMetadataProviderRegisterSubrequestForRequestsQueueResponseHandler(KRTSiteMetadataProvider&, const KRTSiteMetadataRequestPtr&, const std::vector<KRTSiteMetadataRequestPtr>&, outside::dispatch::QueuePtr, KRTSiteMetadataResponseHandler) override { return nullptr; }
    KRTSiteMetadataRequestToken siteMetadataProviderRegisterOneTimeSubrequestForRequestsQueueResponseHandler(KRTSiteMetadataProvider&, const KRTSiteMetadataRequestPtr&, const std::vector<KRTSiteMetadataRequestPtr>&, outside::dispatch::QueuePtr, KRTSiteMetadataResponseHandler) override { return nullptr; }
    KRTSiteMetadataRequestToken siteMetadataProviderRegisterOneTimeRequestPriorityResponseHandler(KRTSiteMetadataProvider&, const KRTSiteMetadataRequestPtr&, KRTSiteMetadataRequestPriority, KRTSiteMetadataResponseHandler) override { return nullptr; }
    void siteMetadataProviderCancelRequestsWithTokens(KRTSiteMetadataProvider&, const std::vector<KRTSiteMetadataRequestToken>&) override {}
    void siteMetadataProviderDidFinishCachingDataWithToken(KRTSiteMetadataProvider&, const KRTSiteMetadataRequestToken&) override {}
    void siteMetadataProviderCacheDataForRequest(KRTSiteMetadataProvider&, const std::any&, const KRTSiteMetadataRequestPtr&) override {}
    void siteMetadataProviderGetWebViewOfSizeWithConfigurationCompletionHandler(KRTSiteMetadataProvider&, im::Size, outside::webengine::WebViewConfiguration, std::function<void(WebViewPtr)>) override {}
    void siteMetadataProviderDidFinishUsingWebView(KRTSiteMetadataProvider&, const WebViewPtr&) override {}
    void siteMetadataProviderRemoveAllQueuedOperationsForRequestsCompletionHandler(KRTSiteMetadataProvider&, const std::vector<KRTSiteMetadataRequestPtr>&, std::function<void(bool)>) override {}
    std::vector<Delivery> deliveries;
};

// Looks in the profiles list only, not in the list for tab groups. A list that was never stored
// counts as empty, and entries that are not strings are skipped.
bool listContainsForTest(const std::string& identifier) {
    auto array = lumora_browserDefaults()->arrayForKey(KRTProfilesWithSpecifiedStartPageBackgroundImage);
    if (!array) return false;
    for (const auto& item : *array)
        if (item.asString() && *item.asString() == identifier) return true;
    return false;
}

class BackgroundImageManagerServing : public ::testing::Test {
protected:
    void SetUp() override {
        reset();
        // A profile's own start page, a named synced tab group and a local one.
        tabGroups->groups = {{"P1", FakeTabGroupManager::group("P1", "P1", false, false)},
                             {"SYNCED", FakeTabGroupManager::group("SYNCED", "P1", false, true)},
                             {"LOCAL", FakeTabGroupManager::group("LOCAL", "P1", true, true)},
                             {"DEFAULT-GROUP", FakeTabGroupManager::group("DEFAULT-GROUP", std::string(KRTDefaultProfileIdentifier), false, false)}};
        manager->setProviderDelegate(delegate);
    }
    void TearDown() override { reset(); }
    // Removes the files together with the lists that refer to them. A list entry left behind would
    // make a tab group resolve to its own picture in the next test instead of its profile's.
    static void reset() {
        fs::remove_all(*Velloway::lumora_startPageBackgroundImageFolderURL().filePath());
        for (std::string_view key : {std::string_view(KRTTabGroupsWithSpecifiedStartPageBackgroundImage), std::string_view(KRTProfilesWithSpecifiedStartPageBackgroundImage),
                                     KRTLastKnownStartPageAppearancePreferenceKey})
            lumora_browserDefaults()->removeObject(key);
    }
    outside::URL source(const std::string& name, std::uint8_t grey) {
        auto data = im::encodePNG(im::Bitmap::filled(6, 4, grey, grey, grey));
        EXPECT_TRUE(data && outside::writeFileAtomically(dir / name, *data));
        return *outside::URL::fileURL(dir / name);
    }
    bool update(const outside::URL& from, const std::string& identifier, bool generated, bool withinProfile) {
        // An optional rather than a bool, so that waiting can tell "not called yet" from "called
        // with false". A refusal delivered before `updateImageFromURL` returns works as well,
        // because the condition already holds when the scheduler is asked to run.
        std::optional<bool> stored;
        manager->updateImageFromURL(from, identifier, generated, withinProfile, [&](bool ok) { stored = ok; });
        EXPECT_TRUE(scheduler.runUntil([&] { return stored.has_value(); }));
        return stored.value_or(false);
    }
    KRTSiteMetadataRequestPtr request(const std::string& uuid) { return std::make_shared<KRTBackgroundImageRequest>(uuid); }

    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    std::shared_ptr<FakeTabGroupManager> tabGroups = std::make_shared<FakeTabGroupManager>();
    std::shared_ptr<RecordingProviderDelegate> delegate = std::make_shared<RecordingProviderDelegate>();
    std::shared_ptr<ImageManager> manager = ImageManager::initWithTabGroupManager(tabGroups);
    int cloudUpdates = 0;
    // Declared after `cloudUpdates`, so the subscription is destroyed before the counter that its
    // callback increments through `this`.
    outside::Subscription observation = outside::NotificationCenter::defaultCenter().addObserver(
        std::string(KRTBackgroundImageNeedsSkyledgerUpdateNotification), nullptr, nullptr, [this](const auto&) { ++cloudUpdates; });
};

TEST_F(BackgroundImageManagerServing, StartPagesOfOneProfileShareOneLoadAndThenTheCachedResponse) {
    // The file written by another process's manager: nothing of it is cached here.
    auto writer = ImageManager::initWithTabGroupManager(tabGroups);
    // `update` works on the `manager` member, so the swap makes the second instance do the
    // writing. That instance was given no delegate and keeps its cache to itself, which is why the
    // deliveries counted below come only from the fixture's manager reading the file.
    std::swap(writer, manager);
    ASSERT_TRUE(update(source("photo.png", 200), "P1", false, true));
    std::swap(writer, manager);
    auto first = request("P1"), second = request("SYNCED");
    // Both requests are made before the scheduler runs, so the second arrives while the first load
    // is still outstanding. SYNCED has no entry in the tab group list and therefore needs the same
    // picture as P1.
    manager->prepareResponseForRequest(first, true);
    manager->prepareResponseForRequest(second, true);
    scheduler.runUntilIdle();
    ASSERT_EQ(delegate->deliveries.size(), 2u);
    EXPECT_TRUE(delegate->deliveries[0].newData);
    EXPECT_EQ(delegate->deliveries[0].response, delegate->deliveries[1].response) << "one load, one response object";
    ASSERT_TRUE(delegate->deliveries[0].response->image());
    EXPECT_NEAR(*delegate->deliveries[0].response->luminance(), 200.0 / 255, 0.02);

    // A new request object with the same identifier is enough to reach the cache, so the lookup
    // does not depend on the identity of the request.
    manager->prepareResponseForRequest(request("P1"), true);
    scheduler.runUntilIdle();
    EXPECT_FALSE(delegate->deliveries.back().newData) << "the cached response";
    // `updates` is an output argument. Starting it at false means the true expected below must
    // have been written by the call; the next test starts it at true for the same reason.
    bool updates = false;
    EXPECT_EQ(manager->responseForRequest(request("P1"), updates), delegate->deliveries[0].response);
    EXPECT_TRUE(updates);
}

TEST_F(BackgroundImageManagerServing, RequestsAreMappedToTheirBackgroundIdentifier) {
    bool updates = true;
    EXPECT_EQ(manager->responseForRequest(request("UNKNOWN"), updates), nullptr);
    EXPECT_FALSE(updates);
    manager->prepareResponseForRequest(request("UNKNOWN"), true);
    scheduler.runUntilIdle();
    EXPECT_TRUE(delegate->deliveries.empty()) << "registered, nothing loaded";

    EXPECT_EQ(*manager->backgroundImageURLForIdentifier("SYNCED"), *manager->backgroundImageURLForIdentifier("P1")) << "not listed: its profile's";
    // The list entry is what gives a tab group a picture of its own. The same entry has no effect
    // for LOCAL, which keeps resolving to P1.
    lumora_addStringValue(*lumora_browserDefaults(), "SYNCED", KRTTabGroupsWithSpecifiedStartPageBackgroundImage);
    lumora_addStringValue(*lumora_browserDefaults(), "LOCAL", KRTTabGroupsWithSpecifiedStartPageBackgroundImage);
    EXPECT_EQ(manager->backgroundImageURLForIdentifier("SYNCED")->filePath()->stem(), "SYNCED");
    EXPECT_EQ(manager->backgroundImageURLForIdentifier("LOCAL")->filePath()->stem(), "P1") << "a local group shows its profile's";
    EXPECT_EQ(*manager->backgroundImageURLForIdentifier("DEFAULT-GROUP"), Velloway::lumora_startPageBackgroundImageFileURLForDefaultProfile());
    EXPECT_FALSE(manager->backgroundImageURLForIdentifier(""));

    // The general content request type is accepted by the manager but has no picture behind it:
    // preparing it delivers nothing and looking it up returns null, yet `updates` turns from false
    // to true.
    auto base = std::make_shared<KRTBackgroundImageContentRequest>("P1");
    EXPECT_TRUE(manager->canHandleRequest(base));
    manager->prepareResponseForRequest(base, true);
    scheduler.runUntilIdle();
    EXPECT_TRUE(delegate->deliveries.empty());
    EXPECT_EQ(manager->responseForRequest(base, updates), nullptr);
    EXPECT_TRUE(updates);
}

TEST_F(BackgroundImageManagerServing, AMissingFileGivesAnEmptyResponseThatIsNotCached) {
    manager->prepareResponseForRequest(request("P1"), true);
    scheduler.runUntilIdle();
    ASSERT_EQ(delegate->deliveries.size(), 1u);
    // The page still gets an answer, a response object without an image, so it is not left
    // waiting. Because that answer is not kept, a picture stored later is not hidden behind a
    // cached empty result.
    EXPECT_FALSE(delegate->deliveries[0].response->image());
    bool updates = false;
    EXPECT_EQ(manager->responseForRequest(request("P1"), updates), nullptr);
    manager->prepareResponseForRequest(std::make_shared<KRTBackgroundImageThumbnailRequest>("P1"), true);
    scheduler.runUntilIdle();
    // The count is still the one from the first request, so the thumbnail request added nothing.
    EXPECT_EQ(delegate->deliveries.size(), 1u) << "thumbnail requests get no response from this manager";
}

TEST_F(BackgroundImageManagerServing, WritingTheDefaultProfilesBackgroundAnnouncesItAndSetsItsAppearance) {
    EXPECT_FALSE(update(source("photo.png", 10), "", false, true)) << "no identifier";
    // The scheduler is not run between this call and the check, so the refusal of an absent source
    // URL has to arrive before the call returns.
    std::optional<bool> immediate;
    manager->updateImageFromURL(std::nullopt, "P1", false, true, [&](bool ok) { immediate = ok; });
    EXPECT_EQ(immediate, false) << "on the calling thread";

    ASSERT_TRUE(update(source("photo.png", 10), "P1", false, true));
    EXPECT_EQ(cloudUpdates, 0) << "a named profile's background posts nothing";
    ASSERT_TRUE(update(source("bright.png", 250), std::string(KRTDefaultProfileIdentifier), false, true));
    EXPECT_EQ(cloudUpdates, 1);
    // Grey 250 gives a luminance of about 0.98, which selects the light appearance. The earlier
    // write for P1 used grey 10, so a value taken from that picture would be dark.
    EXPECT_EQ(*lumora_browserDefaults()->objectForKey(KRTLastKnownStartPageAppearancePreferenceKey)->asString(), outside::ui::kAppearanceNameVibrantLight);
    // Unlike the absent URL above, this one is well formed but names no file. The failure must
    // still reach the completion as false, otherwise `update` would be left waiting.
    EXPECT_FALSE(update(*outside::URL::fileURL(dir / "missing.png"), "P1", false, true));
}

TEST_F(BackgroundImageManagerServing, ClearingATabGroupsBackgroundFallsBackToItsProfiles) {
    ASSERT_TRUE(update(source("profile.png", 50), "P1", false, true));
    // Listing the group first makes the next write and the existence check refer to its own file
    // instead of P1's.
    lumora_addStringValue(*lumora_browserDefaults(), "SYNCED", KRTTabGroupsWithSpecifiedStartPageBackgroundImage);
    ASSERT_TRUE(update(source("group.png", 150), "SYNCED", false, false));
    ASSERT_TRUE(fs::exists(*manager->backgroundImageURLForIdentifier("SYNCED")->filePath()));
    manager->clearImageForIdentifier("SYNCED");
    scheduler.runUntilIdle();
    // Clearing has to remove the list entry as well as the picture. If the entry stayed, the group
    // would keep resolving to its own file name and show nothing instead of the profile's picture.
    EXPECT_EQ(manager->backgroundImageURLForIdentifier("SYNCED")->filePath()->stem(), "P1");
    EXPECT_TRUE(fs::exists(*manager->backgroundImageURLForIdentifier("P1")->filePath())) << "the profile's stays";
}

TEST_F(BackgroundImageManagerServing, ASyncedTabGroupsFirstPictureIsItsOwnAndLeavesItsProfilesAlone) {
    ASSERT_TRUE(update(source("profile.png", 50), "P1", false, true));
    const fs::path profileFile = *manager->backgroundImageURLForIdentifier("P1")->filePath();
    // Reads up to 64 << 20 bytes, which is 64 MiB, and turns a failed read into empty data. The
    // check that `profileBytes` is not empty is therefore needed, or two failed reads would
    // compare equal and the test would pass without proving anything.
    const auto readBytes = [](const fs::path& file) { return outside::readFile(file, 64 << 20).valueOr(outside::Data{}); };
    const auto profileBytes = readBytes(profileFile);
    ASSERT_FALSE(profileBytes.empty());
    // The group is not listed beforehand, so at this moment it still resolves to P1's file. The
    // write must register the group under its own identifier rather than follow that mapping; the
    // different greys, 50 and 150, make an overwritten profile picture show up in the bytes.
    ASSERT_TRUE(update(source("group.png", 150), "SYNCED", false, false));
    EXPECT_EQ(readBytes(profileFile), profileBytes) << "the profile's picture is kept";
    ASSERT_EQ(manager->backgroundImageURLForIdentifier("SYNCED")->filePath()->stem(), "SYNCED");
    EXPECT_TRUE(fs::exists(*manager->backgroundImageURLForIdentifier("SYNCED")->filePath()));
}

TEST_F(BackgroundImageManagerServing, TheLastNamedProfileTakesOnlyAGeneratedDefaultBackground) {
    const std::string defaultProfile(KRTDefaultProfileIdentifier);
    const fs::path defaultFile = *Velloway::lumora_startPageBackgroundImageFileURLForDefaultProfile().filePath();
    // Runs the same removal twice, first with a chosen picture for the default profile and then
    // with a generated one. The second pass replaces the default file that the first pass is
    // expected to leave in place.
    for (bool generated : {false, true}) {
        ASSERT_TRUE(update(source("default.png", 90), defaultProfile, generated, true));
        EXPECT_EQ(manager->hasGeneratedBackgroundImageForProfileIdentifier(defaultProfile), generated);
        ASSERT_TRUE(update(source("profile.png", 50), "P1", false, true));
        tabGroups->profiles = {"P1"};
        // With one named profile still counted, removing P1 deletes only P1's own picture. The
        // checks follow without running the scheduler, so that deletion must already be visible
        // when the call returns.
        tabGroups->namedCount = 1;
        manager->tabGroupManagerDidRemoveProfileWithIdentifier(*tabGroups, "P1");
        EXPECT_TRUE(fs::exists(defaultFile)) << "named profiles remain";
        EXPECT_FALSE(fs::exists(*manager->backgroundImageURLForIdentifier("P1")->filePath()));

        // Written again because the first removal deleted it, so the second removal starts from
        // the same state except for the count.
        ASSERT_TRUE(update(source("profile.png", 50), "P1", false, true));
        tabGroups->namedCount = 0;
        manager->tabGroupManagerDidRemoveProfileWithIdentifier(*tabGroups, "P1");
        scheduler.runUntilIdle();
        // With no named profile left, a generated default picture goes (`generated` true, file
        // gone) while a chosen one stays (`generated` false, file present).
        EXPECT_EQ(fs::exists(defaultFile), !generated) << generated;
        EXPECT_FALSE(manager->hasGeneratedBackgroundImageForProfileIdentifier("P1"));
    }
}

TEST_F(BackgroundImageManagerServing, AGeneratedTileIsHandedBackOrStoredAsTheProfilesTiledBackground) {
    struct Result {
        bool called = false;
        std::shared_ptr<KRTRBImage> tile;
    };
    auto generate = [&](const std::string& symbol, const std::string& profile, bool persist) {
        // Shared ownership, because `generate` returns before a queued tile is finished. The
        // callback holds its own copy, so the result outlives whichever side finishes first.
        auto result = std::make_shared<Result>();
        manager->generateProfileSpecificBackgroundImageWithSymbol(symbol, profile, std::nullopt, persist, [result](std::shared_ptr<KRTRBImage> tile) {
            result->called = true;
            result->tile = tile;
        });
        return result;
    };
    // Without a symbol there is nothing to draw, and the callback gets a null tile before the call
    // returns, even though storing was requested.
    auto missing = generate("", "P1", true);
    EXPECT_TRUE(missing->called) << "at once";
    EXPECT_FALSE(missing->tile);

    auto loose = generate("star", "P1", false);
    EXPECT_TRUE(scheduler.runUntil([&] { return loose->called; }));
    ASSERT_TRUE(loose->tile);
    EXPECT_EQ(loose->tile->RBImage()->decodedBitmap()->width, 240);
    // Accepts either no URL or a URL without a file, since both mean that the tile was handed back
    // without being stored.
    EXPECT_FALSE(manager->backgroundImageURLForIdentifier("P1") && fs::exists(*manager->backgroundImageURLForIdentifier("P1")->filePath()));
    EXPECT_FALSE(manager->hasGeneratedBackgroundImageForProfileIdentifier("P1"));

    auto stored = generate("star", "P1", true);
    EXPECT_TRUE(scheduler.runUntil([&] { return stored->called; }));
    ASSERT_TRUE(stored->tile);
    // The same symbol and profile as before, with only the persist argument changed, so the flag
    // and the file must result from storing and not from drawing the tile.
    EXPECT_TRUE(manager->hasGeneratedBackgroundImageForProfileIdentifier("P1"));
    auto file = im::ImageSource::withURL(*manager->backgroundImageURLForIdentifier("P1"));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->metadata()->tag(generatedBackgroundImageMetadataTag), "True");
    // A generated tile has no built-in or downloaded name, so it gets the "custom" file name tag.
    // Reading it back still counts it as not custom, because the generated tag takes precedence
    // there.
    EXPECT_EQ(file->metadata()->tag(KRTBackgroundImageFileNameMetadataTag), "custom");

    auto forDefault = generate("bicycle", std::string(KRTDefaultProfileIdentifier), true);
    EXPECT_TRUE(scheduler.runUntil([&] { return forDefault->called; }));
    // The counter covers the whole test, so exactly one means that storing the tile for P1 posted
    // nothing and storing the one for the default profile posted once.
    EXPECT_EQ(cloudUpdates, 1);
    EXPECT_FALSE(listContainsForTest("DefaultProfile")) << "the default profile is written without the within-profile flag";
}

TEST_F(BackgroundImageManagerServing, ARemovedTabGroupTakesOnlyItsOwnSyncedBackgroundWithIt) {
    struct Case {
        const char* name;
        std::optional<QNTabGroup> removed;
        bool deleted;
    };
    // Only a group that is synced, not private and reported as removed loses its picture. Each of
    // the other rows changes one of those conditions, and in the last row the manager is told of a
    // removal that the tab group manager has no record of.
    const Case cases[] = {
        {"named synced", FakeTabGroupManager::group("G", "P1", false, true), true},
        {"local", FakeTabGroupManager::group("G", "P1", true, true), false},
        {"private browsing", FakeTabGroupManager::group("G", "P1", false, true, true), false},
        {"not known as removed", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = *Velloway::lumora_startPageBackgroundImageFileURLForIdentifier("G")->filePath();
        fs::create_directories(file.parent_path());
        // The picture is placed by hand so that the removal is tested apart from the manager's own
        // writing. Overwriting must be allowed because the rows that expect no deletion leave the
        // file behind for the next one, and `copy_file` would otherwise throw.
        fs::copy_file(*source("group.png", 120).filePath(), file, fs::copy_options::overwrite_existing);
        lumora_addStringValue(*lumora_browserDefaults(), "G", KRTTabGroupsWithSpecifiedStartPageBackgroundImage);
        // Records from an earlier row are dropped first; otherwise the last row, which adds none,
        // would still find G as a removed group.
        tabGroups->removed.clear();
        if (c.removed) tabGroups->removed.emplace("G", *c.removed);
        manager->tabGroupManagerDidRemoveTabGroupWithUUID(*tabGroups, "G");
        scheduler.runUntilIdle();
        EXPECT_EQ(fs::exists(file), !c.deleted);
        auto listed = lumora_browserDefaults()->arrayForKey(KRTTabGroupsWithSpecifiedStartPageBackgroundImage);
        // A missing list counts as not listed, so the check also holds if removing the last entry
        // takes the whole key away.
        const bool stillListed = listed && std::any_of(listed->begin(), listed->end(), [](const auto& v) { return v.asString() && *v.asString() == "G"; });
        // The file and the list entry have to go or stay together. An entry without a file would
        // leave the group pointing at a picture that no longer exists.
        EXPECT_EQ(stillListed, !c.deleted);
    }
}

TEST_F(BackgroundImageManagerServing, TheLastWatcherLeavingDropsTheCachedBackground) {
    ASSERT_TRUE(update(source("photo.png", 200), "P1", false, true));
    // Two pages with different identifiers that share P1's background, so they use the same cached
    // response and both count as its watchers.
    auto page = request("P1"), other = request("SYNCED");
    manager->prepareResponseForRequest(page, true);
    manager->prepareResponseForRequest(other, true);
    scheduler.runUntilIdle();
    bool updates = false;
    ASSERT_NE(manager->responseForRequest(page, updates), nullptr);
    manager->stopWatchingUpdatesForRequest(page);
    scheduler.runUntilIdle();
    // The lookup uses the page that has just stopped watching and still succeeds, because the
    // cache belongs to the background and not to a single request. Only when `other` stops too is
    // the response dropped.
    EXPECT_NE(manager->responseForRequest(page, updates), nullptr) << "another page of the profile still shows it";
    manager->stopWatchingUpdatesForRequest(other);
    scheduler.runUntilIdle();
    EXPECT_EQ(manager->responseForRequest(page, updates), nullptr);
}

// A delegate that holds the internal queue in its first delivery until released.
class HoldingProviderDelegate : public RecordingProviderDelegate {
public:
    void siteMetadataProviderDidReceiveResponseOfTypeDidReceiveNewDataForRequest(KRTSiteMetadataProvider& provider, KRTSiteMetadataResponsePtr response,
                                                                                KRTSiteMetadataResponseType type, bool newData,
                                                                                const KRTSiteMetadataRequestPtr& request) override {
        // The base class records the delivery after the wait, so `deliveries` is empty only for
        // the first call. That restricts the blocking to one delivery and also keeps `entered`
        // from being set twice, which would throw.
        if (deliveries.empty()) {
            entered.set_value();
            released.wait();
        }
        RecordingProviderDelegate::siteMetadataProviderDidReceiveResponseOfTypeDidReceiveNewDataForRequest(provider, response, type, newData, request);
    }
    std::promise<void> entered, release;
    // Initialised from `release`, so it has to be declared after it.
    std::shared_future<void> released = release.get_future().share();
};

TEST(BackgroundImageManagerQueues, OnlyTheFactoryBuildsAManagerSoItAlwaysHasItsQueues) {
    // Checked at compile time: making the default constructor public would stop this file from
    // compiling.
    static_assert(!std::is_default_constructible_v<ImageManager>);
    auto manager = ImageManager::make();
    EXPECT_TRUE(manager->imageOperationQueue());
}

// On the real queues: a write reports success only once its picture is cached and has reached
// the start pages, even while the internal queue is still busy with earlier work.
TEST(BackgroundImageManagerQueues, AWriteCompletesOnlyAfterItsPictureIsCachedAndSent) {
    // There is no fixture here, so the test clears the shared folder and the profiles list itself,
    // both before it starts and after it ends.
    const auto folder = *Velloway::lumora_startPageBackgroundImageFolderURL().filePath();
    fs::remove_all(folder);
    lumora_browserDefaults()->removeObject(KRTProfilesWithSpecifiedStartPageBackgroundImage);
    outside::testing::TemporaryDirectory dir;
    auto data = im::encodePNG(im::Bitmap::filled(6, 4, 90, 90, 90));
    ASSERT_TRUE(data && outside::writeFileAtomically(dir / "photo.png", *data));
    auto tabGroups = std::make_shared<FakeTabGroupManager>();
    tabGroups->groups = {{"P1", FakeTabGroupManager::group("P1", "P1", false, false)}};
    auto delegate = std::make_shared<HoldingProviderDelegate>();
    auto manager = ImageManager::initWithTabGroupManager(tabGroups);
    manager->setProviderDelegate(delegate);
    auto page = std::make_shared<KRTBackgroundImageRequest>("P1");

    // The page's disk load (no file yet) is delivered first and holds the internal queue.
    manager->prepareResponseForRequest(page, true);
    // Waiting here guarantees that the internal queue is already blocked when the write begins.
    // Without it the write could finish before the hold took effect, and the order under test
    // would not be exercised.
    delegate->entered.get_future().wait();
    bool completed = false, releasedFirst = false, cachedAtCompletion = false, sentAtCompletion = false;
    manager->updateImageFromURL(*outside::URL::fileURL(dir / "photo.png"), "P1", false, true, [&](bool ok) {
        EXPECT_TRUE(ok);
        completed = true;
        bool flag = false;
        cachedAtCompletion = manager->responseForRequest(page, flag) != nullptr;
        // Two deliveries are expected: the empty response for the file that did not exist yet,
        // then the one carrying the new picture. Looking at the second inside the completion shows
        // that it was sent beforehand and not merely soon afterwards.
        sentAtCompletion = delegate->deliveries.size() == 2 && delegate->deliveries[1].response->image();
        // The completion and the release block below each stop the main loop only if the other has
        // already run, so whichever comes last ends it. In the expected order the release block
        // runs first, sets `releasedFirst` and does not stop the loop; the completion then does.
        // In the reverse order `completed` is already true, so the release block stops it and the
        // test fails on its checks instead of hanging.
        if (releasedFirst) outside::dispatch::stopMain();
    });
    // Queued on the image queue after the write's file work: reaches the main queue after any
    // main-queue step that work queued directly.
    manager->imageOperationQueue()->async([&] {
        outside::dispatch::Queue::main()->async([&] {
            // Taken before the hold is lifted, since the completion may follow at any time after
            // `set_value`.
            releasedFirst = !completed;
            delegate->release.set_value();
            if (completed) outside::dispatch::stopMain();
        });
    });
    // Processes the main queue on this thread until one of the two blocks stops it. The locals
    // captured by reference stay valid meanwhile, because the test function does not go on.
    outside::dispatch::runMain();
    EXPECT_TRUE(releasedFirst) << "the completion did not wait for the internal queue";
    EXPECT_TRUE(cachedAtCompletion);
    EXPECT_TRUE(sentAtCompletion);
    fs::remove_all(folder);
    lumora_browserDefaults()->removeObject(KRTProfilesWithSpecifiedStartPageBackgroundImage);
}

}  // namespace
