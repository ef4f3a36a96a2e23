/*
 * Drives the start page's asset controllers through updates, lookups and image downloads, and
 * checks what they tell their delegate. A scripted service and scripted assets answer inside the
 * call with codes chosen by the test, while a recording delegate turns callbacks into short
 * strings whose order can be compared. Tests of the downloading controller act, drain the test
 * scheduler and then look at the results. The update date lives in the standard defaults, which
 * outlast a test, so it has to be removed between cases. The last test replaces the script with a
 * service that works on real directories.
 */
#include <gtest/gtest.h>

#include <deque>
#include <fstream>

#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Panemoor/StartPage/KRTRivariDidadController.h"

namespace {

namespace desktop = outside::desktop;
using outside::Value;

// Besides naming the assets, this forms the defaults key of the update date, kType +
// ".UpdateDate", for controllers made without a key of their own.
constexpr const char* kType = "com.zantic.Tidepack.LumoraStartPageTest";

// An asset whose download finishes inside startDownload with a code fixed at construction. It
// counts its downloads and keeps the last options, so a test can check both that it was asked and
// how.
class ScriptedDownloadAsset : public desktop::Asset {
public:
    ScriptedDownloadAsset(double version, bool installed, std::int64_t downloadResult = 0)
        : attributes_{{desktop::kAssetContentVersionAttribute, Value(version)}}, installed_(installed), downloadResult_(downloadResult) {}
    std::int64_t state() const override { return installed_ ? desktop::kAssetStateInstalled : desktop::kAssetStateNotInstalled; }
    const Value::Dictionary& attributes() const override { return attributes_; }
    // The path is made from the version alone, so version 3 gives /assets/3 whether or not the
    // asset is installed. That is why a failed download can still be reported with a URL. A value
    // that is not a number would give /assets/0.
    std::optional<std::filesystem::path> localURL() const override {
        return "/assets/" + std::to_string(static_cast<int>(attributes_.at(desktop::kAssetContentVersionAttribute).asDouble().value_or(0)));
    }
    void startDownload(const desktop::AssetDownloadOptions& options, std::function<void(std::int64_t)> completion) override {
        ++downloads;
        lastOptions = options;
        // The state changes before the completion runs, so a completion that asks for it already
        // sees the asset installed. A non-zero code leaves the asset as it was.
        if (downloadResult_ == 0) installed_ = true;
        completion(downloadResult_);
    }
    int downloads = 0;
    desktop::AssetDownloadOptions lastOptions;

private:
    Value::Dictionary attributes_;
    bool installed_;
    std::int64_t downloadResult_;
};

// Answers at once with scripted codes and assets.
class ScriptedAssetService : public desktop::AssetDownloadService {
public:
    void downloadCatalog(const std::string&, const desktop::AssetDownloadOptions&, std::function<void(std::int64_t)> completion) override {
        ++catalogDownloads;
        completion(catalogResult);
    }
    // Keeps the query for later checks but does not apply its filters: the whole list in assets is
    // handed back whatever was asked.
    void queryAssets(const desktop::AssetQuery& query, QueryCompletion completion) override {
        queries.push_back(query);
        std::int64_t code = 0;
        // Codes are used up one per query and an empty queue means success, so {2, 2} fails two
        // queries and lets a third through.
        if (!queryCodes.empty()) {
            code = queryCodes.front();
            queryCodes.pop_front();
        }
        std::optional<outside::Error> error;
        // Only a missing catalog comes with an error object. Another non-zero code would give an
        // empty list and no error.
        if (code == desktop::kAssetResultMissingCatalog) error = outside::Error("service", code);
        completion(code, error, code == 0 ? assets : std::vector<desktop::AssetPtr>{});
    }
    int catalogDownloads = 0;
    std::int64_t catalogResult = 0;
    std::deque<std::int64_t> queryCodes;
    std::vector<desktop::AssetPtr> assets;
    std::vector<desktop::AssetQuery> queries;
};

// Writes each callback as one line, so a single vector comparison checks which callbacks came, in
// what order, with which URL or code. A missing URL is written as "-".
struct AssetRecordingDelegate : KRTRivariDidadControllerDelegate {
    void rivariDidadControllerDidDownloadWithAttributes(KRTRivariDidadControllerProtocol&, const std::optional<outside::URL>& url,
                                                        const Value::Dictionary&) override {
        events.push_back("downloaded " + (url ? url->absoluteString() : std::string("-")));
    }
    void rivariDidadControllerDidBecomeAvailableWithAttributes(KRTRivariDidadControllerProtocol&, const std::optional<outside::URL>& url,
                                                               const std::optional<Value::Dictionary>&) override {
        events.push_back("available " + (url ? url->absoluteString() : std::string("-")));
    }
    void rivariDidadControllerDidFailDownload(KRTRivariDidadControllerProtocol&, const outside::Error& error) override {
        events.push_back("failed download " + std::to_string(error.code));
        // Kept for failed downloads only; the other two failure callbacks leave it alone. Clearing
        // events does not reset it.
        lastError = error;
    }
    void rivariDidadControllerDidFailCatalogDownload(KRTRivariDidadControllerProtocol&, const outside::Error& error) override {
        events.push_back("failed catalog " + std::to_string(error.code));
    }
    void rivariDidadControllerDidFailRetrieve(KRTRivariDidadControllerProtocol&, const outside::Error& error) override {
        events.push_back("failed retrieve " + std::to_string(error.code));
    }
    // Lets a test refuse an update by setting performUpdates to false before calling update().
    bool rivariDidadControllerShouldPerformScheduledUpdate(KRTRivariDidadControllerProtocol&) override { return performUpdates; }
    std::vector<std::string> events;
    std::optional<outside::Error> lastError;
    bool performUpdates = true;
};

class KRTRivariDidadControllerTest : public ::testing::Test {
protected:
    // The defaults are shared by the tests of the process. A date left behind would make the next
    // controller appear to have been updated already.
    void TearDown() override { outside::Defaults::standard()->removeObject(std::string(kType) + ".UpdateDate"); }

    std::shared_ptr<KRTRivariDidadController> makeController() {
        // The last number is the delay in seconds that the schedule test steps past by advancing
        // 61.
        return KRTRivariDidadController::initWithTidepackType(kType, 86400, 60, service);
    }
    // A controller whose delegate has heard the lookup of its setting, and nothing since.
    std::shared_ptr<KRTRivariDidadController> makeControllerWithDelegate() {
        auto controller = makeController();
        controller->setDelegate(delegate);
        // The lookup started by setDelegate must be answered before the events are cleared, or its
        // result would turn up among those of the test. With no installed asset that result is a
        // retrieve failure.
        scheduler.runUntilIdle();
        delegate->events.clear();
        return controller;
    }

    // Declared first, so it is built before the service and the delegate and destroyed after them.
    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<ScriptedAssetService> service = std::make_shared<ScriptedAssetService>();
    std::shared_ptr<AssetRecordingDelegate> delegate = std::make_shared<AssetRecordingDelegate>();
};

// Codes 0, 10 and 14 pass without a failure report while 1 and 15 are reported. In all five cases
// the "downloaded" event still follows and the date is set.
TEST_F(KRTRivariDidadControllerTest, OnlyFailureCodesOfADownloadAreReportedAndTheUpdateDateIsRecordedEitherWay) {
    struct Case {
        std::int64_t code;
        bool reported;
    } cases[] = {{0, false}, {10, false}, {14, false}, {1, true}, {15, true}};
    for (const auto& c : cases) {
        // TearDown runs only after the whole loop. Without this line the date of the first case
        // would satisfy the check on lastUpdateDate in the later ones.
        outside::Defaults::standard()->removeObject(std::string(kType) + ".UpdateDate");
        auto asset = std::make_shared<ScriptedDownloadAsset>(3, false, c.code);
        service->assets = {asset};
        auto controller = makeControllerWithDelegate();

        controller->update();
        scheduler.runUntilIdle();

        std::vector<std::string> expected;
        if (c.reported) expected.push_back("failed download " + std::to_string(c.code));
        expected.push_back("downloaded file:///assets/3/");
        EXPECT_EQ(delegate->events, expected) << c.code;
        EXPECT_TRUE(controller->lastUpdateDate()) << c.code;
        EXPECT_EQ(asset->downloads, 1);
        // An update asked for through update() is not discretionary and may use cellular and
        // expensive networks.
        EXPECT_FALSE(asset->lastOptions.discretionary);
        EXPECT_TRUE(asset->lastOptions.allowsCellularAccess);
        EXPECT_EQ(asset->lastOptions.allowsExpensiveAccess, true);
        if (c.reported) EXPECT_EQ(delegate->lastError->domain, "MADownLoadResult");
    }
}

// The asset is already installed, so the update downloads nothing and the catalog failure is the
// only event. The recorded date shows that the update was carried through after code 7.
TEST_F(KRTRivariDidadControllerTest, AFailedCatalogDownloadIsReportedAndTheUpdateGoesOn) {
    service->catalogResult = 7;
    service->assets = {std::make_shared<ScriptedDownloadAsset>(3, true)};
    auto controller = makeControllerWithDelegate();

    controller->update();
    scheduler.runUntilIdle();
    EXPECT_EQ(delegate->events, std::vector<std::string>{"failed catalog 7"});
    EXPECT_TRUE(controller->lastUpdateDate());
}

TEST_F(KRTRivariDidadControllerTest, AnUpdateTheDelegateDeclinesOrThatFindsNothingChangesNothing) {
    auto controller = makeControllerWithDelegate();

    // A refusal stops the update before the catalog is fetched, so the service is not touched at
    // all.
    delegate->performUpdates = false;
    controller->update();
    scheduler.runUntilIdle();
    EXPECT_EQ(service->catalogDownloads, 0);

    delegate->performUpdates = true;
    controller->update();
    scheduler.runUntilIdle();
    // This time the catalog is fetched, but the service has no assets. Finding nothing is not an
    // error: the delegate hears nothing and no date is recorded.
    EXPECT_EQ(service->catalogDownloads, 1);
    EXPECT_TRUE(delegate->events.empty());
    EXPECT_FALSE(controller->lastUpdateDate());
}

TEST_F(KRTRivariDidadControllerTest, ANewDelegateLearnsOnceOfTheNewestInstalledAsset) {
    service->assets = {std::make_shared<ScriptedDownloadAsset>(3, true), std::make_shared<ScriptedDownloadAsset>(5, true)};
    auto controller = makeController();
    controller->setDelegate(delegate);
    // Setting the same delegate again must not start a second report; the comparison below allows
    // one event only.
    controller->setDelegate(delegate);
    scheduler.runUntilIdle();
    EXPECT_EQ(delegate->events, std::vector<std::string>{"available file:///assets/5/"});
    EXPECT_EQ(controller->delegate(), delegate);

    std::optional<outside::URL> url;
    // The answer arrives while the scheduler is drained, so the captured variable has to live
    // until then.
    controller->queryURL([&](auto answer, auto) { url = answer; });
    scheduler.runUntilIdle();
    EXPECT_EQ(url->absoluteString(), "file:///assets/5/");

    // Nothing is installed any more, and the new delegate is told so. The controller looks again
    // for a new delegate instead of repeating the URL it found before.
    service->assets = {std::make_shared<ScriptedDownloadAsset>(5, false)};
    auto other = std::make_shared<AssetRecordingDelegate>();
    controller->setDelegate(other);
    scheduler.runUntilIdle();
    EXPECT_EQ(other->events, std::vector<std::string>{"failed retrieve 18"});
}

TEST_F(KRTRivariDidadControllerTest, ABackgroundImageQueryWithoutCatalogRefreshesItOnceThenFails) {
    auto controller = makeControllerWithDelegate();
    // Set after the controller is made, because the lookup for the delegate is a query too and
    // would use up the first code. The first 2 leads to a catalog download and the second ends the
    // attempt.
    service->queryCodes = {2, 2};

    std::optional<outside::Error> error;
    bool answered = false;
    controller->downloadTidepackBackgroundImage("Dunes.heic", [&](desktop::AssetPtr asset, std::optional<outside::Error> failure) {
        answered = true;
        EXPECT_EQ(asset, nullptr);
        error = failure;
    });
    scheduler.runUntilIdle();

    ASSERT_TRUE(answered);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, 2);
    EXPECT_EQ(error->localizedDescription(), std::string("Failed to download catalog for ") + kType + " after 2 attempts");
    EXPECT_EQ(service->catalogDownloads, 1);
    // The lost query is reported to the delegate as a failed download, not as a failed catalog or
    // retrieve, and the caller's completion gets an error as well.
    EXPECT_EQ(delegate->events, std::vector<std::string>{"failed download 2"});
    // The delegate's lookup, then the two attempts.
    ASSERT_EQ(service->queries.size(), 3u);
    EXPECT_TRUE(service->queries[0].filters().empty());
    // The pairs are compared as a vector, so their order counts: file name first, then the
    // thumbnail flag.
    EXPECT_EQ(service->queries[2].filters(), (std::vector<std::pair<std::string, std::string>>{{"FileName", "Dunes.heic"},
                                                                                               {"IsBackgroundImageThumbnailV1", "NO"}}));
}

TEST_F(KRTRivariDidadControllerTest, ABackgroundImageDownloadTriesTheNewestVersionAndHandsItOverEvenAfterAFailure) {
    auto older = std::make_shared<ScriptedDownloadAsset>(3, false);
    // The newer asset fails with code 1. It must still be the one handed over, without an error
    // for the caller, and the older one must not be tried in its place. Only the delegate hears of
    // the failure.
    auto newer = std::make_shared<ScriptedDownloadAsset>(5, false, 1);
    service->assets = {older, newer};
    auto controller = makeControllerWithDelegate();

    desktop::AssetPtr handed;
    controller->downloadTidepackBackgroundImage("Dunes.heic", [&](desktop::AssetPtr asset, auto error) {
        handed = asset;
        EXPECT_FALSE(error);
    });
    scheduler.runUntilIdle();
    EXPECT_EQ(handed, newer);
    EXPECT_EQ(newer->downloads, 1);
    EXPECT_EQ(older->downloads, 0);
    EXPECT_EQ(delegate->events, std::vector<std::string>{"failed download 1"});

    service->assets = {};
    bool answeredEmpty = false;
    controller->downloadTidepackBackgroundImage("None.heic", [&](desktop::AssetPtr asset, auto error) {
        // The flag starts as false, so it also proves that the completion ran. An image that is
        // not found gives neither an asset nor an error.
        answeredEmpty = !asset && !error;
    });
    scheduler.runUntilIdle();
    EXPECT_TRUE(answeredEmpty);
}

TEST_F(KRTRivariDidadControllerTest, TheScheduleRunsAnUpdateAfterTheMinimumDelay) {
    auto controller = makeController();
    scheduler.runUntilIdle();
    EXPECT_EQ(service->catalogDownloads, 0);
    // One second past the delay of 60. No delegate has been set, so a scheduled update does not
    // depend on one to go ahead.
    scheduler.advance(std::chrono::seconds(61));
    EXPECT_EQ(service->catalogDownloads, 1);
}

TEST(KRTLocalAssetControllerTest, AnswersWithItsURLAndKeepsNoDate) {
    outside::dispatch::TestScheduler scheduler;
    auto url = *outside::URL::parse("file:///usr/share/lumora/backgrounds/");
    auto controller = KRTLocalAssetController::initWithURL(url);
    auto delegate = std::make_shared<AssetRecordingDelegate>();
    controller->setDelegate(delegate);
    controller->setDelegate(delegate);
    scheduler.runUntilIdle();
    EXPECT_EQ(delegate->events, std::vector<std::string>{"available file:///usr/share/lumora/backgrounds/"});

    std::optional<outside::URL> answer;
    controller->queryURL([&](auto given, auto) { answer = given; });
    // Checked without draining the scheduler: this controller answers inside queryURL.
    EXPECT_EQ(answer, url);
    // The date is accepted and dropped, so reading it back gives nothing.
    controller->setLastUpdateDate(outside::Date{5});
    EXPECT_EQ(controller->lastUpdateDate(), std::nullopt);
    EXPECT_EQ(controller->updateInterval(), 0);
    EXPECT_FALSE(controller->respondsToDownloadTidepackBackgroundImage());
}

TEST(KRTRivariDidadControllerOnTheDirectoryServiceTest, AScheduledUpdateInstallsThePublishedAssetAndReportsWhereItLies) {
    outside::testing::TemporaryDirectory publisher;
    outside::testing::TemporaryDirectory device;
    // The publisher keeps a folder for the type, holding catalog.json and one folder per asset
    // identifier. An installed asset lands under the same type and identifier on the device.
    std::filesystem::create_directories(publisher / kType / "dunes");
    std::ofstream(publisher / kType / "catalog.json")
        << R"([{"identifier": "dunes", "attributes": {"FileName": "Dunes.heic", "_ContentVersion": 4}}, {"identifier": "../escape"}])";
    std::ofstream(publisher / kType / "dunes" / "Dunes.heic") << "image";
    auto service = desktop::DirectoryAssetDownloadService::make(publisher.path(), device.path());
    auto delegate = std::make_shared<AssetRecordingDelegate>();
    outside::dispatch::TestScheduler scheduler;
    // This controller gets its own defaults key, and the test has no fixture to clean up after it,
    // so the key is removed at the end of the body.
    auto controller = KRTRivariDidadController::initWithTidepackType(kType, "LumoraStartPageTestUpdateDate", 86400, 60, service);
    controller->setDelegate(delegate);
    scheduler.runUntilIdle();
    EXPECT_EQ(delegate->events, std::vector<std::string>{"failed retrieve 18"});

    controller->update();
    scheduler.runUntilIdle();
    const auto installed = device / kType / "dunes";
    // The events are not cleared after the first lookup, so the retrieve failure stays at index 0
    // and the download must be at index 1.
    ASSERT_EQ(delegate->events.size(), 2u);
    EXPECT_EQ(delegate->events[1], "downloaded " + outside::URL::fileURL(installed, true)->absoluteString());
    EXPECT_TRUE(std::filesystem::exists(installed / "Dunes.heic"));
    EXPECT_FALSE(std::filesystem::exists(device.path().parent_path() / "escape"));

    std::optional<outside::URL> url;
    controller->queryURL([&](auto answer, auto) { url = answer; });
    scheduler.runUntilIdle();
    EXPECT_EQ(url, outside::URL::fileURL(installed, true));
    outside::Defaults::standard()->removeObject("LumoraStartPageTestUpdateDate");
}

}  // namespace
