/*
 * Runs the asset controller against a temporary catalogue, with a test scheduler in place of real
 * queues and time. Tests publish assets as folders on disk, act on a controller, let the scheduler
 * run the queued blocks, and then compare the events a recording delegate collected. The last
 * update date lies in the standard defaults and not in the temporary directory, so tests that
 * cause an update remove it themselves. A last test covers background file identifiers and the
 * termination guard.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "Outside/Base/Coding.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Velloway/StartPageBackgrounds/KRTStartPageBackgroundFiles.h"
#include "Outside/Velloway/StartPageBackgrounds/KRTTidepackController.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kType = "com.zantic.Tidepack.Test";

// Keeps each report as a line of text, so that one comparison checks the kind, order and number of
// calls.
class Recorder : public KRTTidepackControllerDelegate {
public:
    void tidepackControllerWillPerformQuery(KRTTidepackControllerProtocol&, KRTTidepackQuery& query) override {
        // Narrows delegate queries to thumbnails. Requests by file name do not ask the delegate
        // for conditions, so this does not affect them.
        query.addKeyValuePair("IsBackgroundImageThumbnailV1", "YES");
    }
    void tidepackControllerDidBecomeAvailable(KRTTidepackControllerProtocol&, const outside::URL& url, const outside::Value::Dictionary& a) override {
        // The folder URL's path ends in a slash, so parent_path() only strips the slash and
        // filename() then gives the asset's folder, such as "thumb-2".
        events.push_back("available " + *a.at("FileName").asString() + " " + url.filePath()->parent_path().filename().string());
    }
    void tidepackControllerDidDownload(KRTTidepackControllerProtocol&, const outside::URL&, const outside::Value::Dictionary& a) override {
        events.push_back("downloaded " + *a.at("FileName").asString());
    }
    void tidepackControllerDidFailCatalogDownload(KRTTidepackControllerProtocol&, const outside::Error&) override { events.push_back("catalog failed"); }
    void tidepackControllerDidFailDownload(KRTTidepackControllerProtocol&, const outside::Error&) override { events.push_back("download failed"); }
    void tidepackControllerDidFailRetrieve(KRTTidepackControllerProtocol&, const outside::Error& e) override {
        events.push_back("retrieve failed: " + e.localizedDescription());
    }
    std::vector<std::string> events;
};

class TidepackController : public ::testing::Test {
protected:
    // The folders are process-wide, so each test has to point them at its own temporary directory
    // before it makes a controller.
    void SetUp() override { KRTTidepackController::setFoldersForTesting(dir / "catalogue", dir / "installed"); }
    // An ASSERT that fails in here ends only this helper; the test that called it goes on.
    void publish(const std::string& asset, const std::string& fileName, const char* thumbnail, int version) {
        const fs::path folder = dir / "catalogue" / kType / asset;
        fs::create_directories(folder);
        outside::Value::Dictionary attributes{{"FileName", outside::Value(fileName)},
                                              {"IsBackgroundImageThumbnailV1", outside::Value(thumbnail)},
                                              {"ContentVersion", outside::Value(std::int64_t(version))}};
        auto json = outside::json::encode(outside::Value(attributes));
        ASSERT_TRUE(json);
        ASSERT_TRUE(outside::writeFileAtomically(folder / "Attributes.json", std::span(reinterpret_cast<const std::uint8_t*>(json->data()), json->size())));
        // The content differs by asset, and it need not be a real picture because the controller
        // copies bytes without decoding them.
        const std::string content = "image " + asset;
        ASSERT_TRUE(outside::writeFileAtomically(folder / fileName, std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size())));
    }

    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
};

TEST_F(TidepackController, UpdatesInstallTheQueriedAssetsAndANewDelegateHearsOfTheNewest) {
    publish("thumb-1", "a.heic", "YES", 1);
    publish("thumb-2", "b.heic", "YES", 2);
    // Shares its file name with thumb-1, so only the thumbnail condition tells the two apart.
    publish("full-1", "a.heic", "NO", 1);
    auto controller = KRTTidepackController::initWithTidepackType(kType, 604800, 180);
    ASSERT_TRUE(controller);
    auto first = std::make_shared<Recorder>();
    controller->setDelegate(first);
    scheduler.runUntilIdle();
    // All three assets are published but none is installed, and setting a delegate installs
    // nothing.
    EXPECT_EQ(first->events, std::vector<std::string>{"retrieve failed: Failed to find matching asset for com.zantic.Tidepack.Test"});

    controller->performScheduledUpdate();
    scheduler.runUntilIdle();
    // The failed retrieval from before, plus one download for each of the two thumbnails.
    EXPECT_EQ(first->events.size(), 3u);
    EXPECT_EQ(first->events[1], "downloaded b.heic") << "the highest content version first";
    EXPECT_EQ(first->events[2], "downloaded a.heic");
    EXPECT_FALSE(fs::exists(dir / "installed" / kType / "full-1")) << "the delegate's conditions keep full-size images out";
    EXPECT_TRUE(outside::Defaults::standard()->objectForKey(std::string(kType) + ".UpdateDate"));

    auto second = std::make_shared<Recorder>();
    controller->setDelegate(second);
    scheduler.runUntilIdle();
    // Both thumbnails are installed by now, yet only the one with version 2 is reported.
    EXPECT_EQ(second->events, std::vector<std::string>{"available b.heic thumb-2"});
    // A date left behind would push back the first update of later controllers of this type.
    outside::Defaults::standard()->removeObject(std::string(kType) + ".UpdateDate");
}

TEST_F(TidepackController, AFullSizeImageIsInstalledOnRequest) {
    publish("full-1", "Dunes.heic", "NO", 1);
    auto controller = KRTTidepackController::initWithTidepackType(kType, 604800, 180);
    std::optional<KRTTidepackAsset> got;
    // Tells a completion that ran without an asset from one that never ran.
    bool answered = false;
    controller->downloadTidepackBackgroundImage("Dunes.heic", [&](auto asset, auto error) {
        answered = true;
        got = asset;
        EXPECT_FALSE(error);
    });
    controller->downloadTidepackBackgroundImage("Unknown.heic", [&](auto asset, auto error) {
        EXPECT_FALSE(asset);
        EXPECT_FALSE(error);
    });
    scheduler.runUntilIdle();
    ASSERT_TRUE(answered);
    ASSERT_TRUE(got && got->localURL);
    EXPECT_TRUE(fs::exists(*got->localURL->filePath() / "Dunes.heic"));

    // The image is still installed, but a request always starts from the catalogue, so it fails
    // all the same.
    fs::remove_all(dir / "catalogue");
    std::optional<outside::Error> failure;
    controller->downloadTidepackBackgroundImage("Dunes.heic", [&](auto, auto error) { failure = error; });
    scheduler.runUntilIdle();
    EXPECT_TRUE(failure) << "no catalogue";
    // An interval of 1 with a delay of 0 is acceptable, so the empty type alone causes the
    // refusal.
    EXPECT_FALSE(KRTTidepackController::initWithTidepackType("", 1, 0));
}

TEST_F(TidepackController, TheUpdateRunsByItselfAfterTheMinimumDelayAndThenEveryInterval) {
    // With a recent date stored, the first update would wait for most of the 3600 seconds instead
    // of 180.
    outside::Defaults::standard()->removeObject(std::string(kType) + ".UpdateDate");
    publish("thumb-1", "a.heic", "YES", 1);
    auto controller = KRTTidepackController::initWithTidepackType(kType, 3600, 180);
    auto recorder = std::make_shared<Recorder>();
    controller->setDelegate(recorder);
    scheduler.runUntilIdle();
    // Drops the failed retrieval reported when the delegate was set, as nothing was installed
    // then.
    recorder->events.clear();
    scheduler.advance(std::chrono::seconds(179));
    EXPECT_TRUE(recorder->events.empty());
    // 179 + 1 reaches the minimum delay of 180 exactly.
    scheduler.advance(std::chrono::seconds(1));
    EXPECT_EQ(recorder->events, std::vector<std::string>{"downloaded a.heic"});
    publish("thumb-2", "b.heic", "YES", 2);
    // The second update is due 3600 seconds after the first, at 3780. It skips thumb-1, which is
    // already installed, and fetches only thumb-2.
    scheduler.advance(std::chrono::seconds(3600));
    EXPECT_EQ(recorder->events.back(), "downloaded b.heic");
    outside::Defaults::standard()->removeObject(std::string(kType) + ".UpdateDate");
}

TEST(StartPageBackgroundFiles, IdentifiersNameFilesOnlyInsideTheFolder) {
    EXPECT_TRUE(Velloway::lumora_startPageBackgroundImageFileURLForIdentifier("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
    // The dot is outside the permitted characters, so "a.b" is refused along with the names that
    // would lead out of the folder.
    for (const char* bad : {"", "..", "a/b", "../x", "a.b"}) EXPECT_FALSE(Velloway::lumora_startPageBackgroundImageFileURLForIdentifier(bad)) << bad;
    {
        Velloway::SuddenTerminationDisabler guard("test");
        EXPECT_TRUE(Velloway::SuddenTerminationDisabler::suddenTerminationDisabled());
    }
    // The guard ended with the block above; this holds only while no other guard lives in the
    // process.
    EXPECT_FALSE(Velloway::SuddenTerminationDisabler::suddenTerminationDisabled());
}

}  // namespace
