#include <gtest/gtest.h>

#include <fstream>

#include "Outside/Base/Defaults.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Panemoor/BulkInference/KRTBookmarkClusteringSubtest.h"
#include "Outside/Velloway/TabClustering/KRTTopicGenerator.h"
#include "Panemoor/BulkInference/KRTBulkIntelligenceInferenceController.h"
#include "Panemoor/BulkInference/Tests/Helpers/BulkInferenceTestSuite.h"

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace bulk_inference_bookmark_tests {

using BookmarkSubtest = KRTBookmarkClusteringSubtest;
using Bookmark = KRTBulkIntelligenceInferenceBookmarkInfo;

Bookmark bookmark(const std::string& page, const char* uuid) { return {page, *outside::UUID::fromString(uuid), "Title of " + page, false, "text of " + page}; }
const char* kA = "00000000-0000-4000-8000-00000000000A";
const char* kB = "00000000-0000-4000-8000-00000000000B";
const char* kC = "00000000-0000-4000-8000-00000000000C";

class BookmarkHost : public bulk_inference_testing::WindowHost {
public:
    void getBookmarkInformation(KRTBulkIntelligenceInferenceController&, const KRTTextExtractionConfiguration& extraction,
                                std::function<void(outside::Result<std::vector<Bookmark>>)> completion) override {
        calls.push_back(extraction.visibleTextOnly && extraction.useMarkdownFormat && !extraction.includeRects && extraction.nodeIdentifierInclusion == 0 &&
                                !extraction.includeTextInAutoFilledControls && extraction.urlRepresentation == KRTTextExtractionURLRepresentation::shortenedURLs
                            ? "bookmarks as visible markdown"
                            : "bookmarks");
        completion(std::vector<Bookmark>{bookmark("https://ferries.example/", kA), bookmark("https://tides.example/", kB)});
    }
    void computeBookmarkClusters(KRTBulkIntelligenceInferenceController&, bool clearing,
                                 std::function<void(outside::Result<std::vector<KRTBulkIntelligenceInferenceClusterInfo>>)> completion) override {
        calls.push_back(clearing ? "clusters, cleared" : "clusters");
        if (clusterError) return completion(*clusterError);
        completion(std::vector<KRTBulkIntelligenceInferenceClusterInfo>{{"Harbour", {kA}}});
    }
    void getBookmarkContextsCSV(KRTBulkIntelligenceInferenceController&, std::function<void(outside::Result<std::string>)> completion) override {
        calls.push_back("contexts");
        completion(std::string("url,title\n"));
    }
    void teardownBookmarkEvaluationState(KRTBulkIntelligenceInferenceController&, std::function<void()> completion) override {
        calls.push_back("teardown");
        completion();
    }
    std::optional<outside::Error> clusterError;
    std::vector<std::string> calls;
};

using BookmarkResults = bulk_inference_testing::ResultsByName;

}  // namespace bulk_inference_bookmark_tests
using namespace bulk_inference_bookmark_tests;

TEST(KRTBookmarkClusteringSubtestTest, TheOutputListsTheHostsClustersOfKnownBookmarksAndTheRestAsUnclustered) {
    const std::vector<Bookmark> bookmarks{bookmark("a", kA), bookmark("b", kB), bookmark("c", kC)};
    struct Case {
        const char* what;
        std::vector<KRTBulkIntelligenceInferenceClusterInfo> clusters;
        json expected;
    } cases[] = {
        {"no clusters", {}, json::parse(R"({"clusteredTabs": [], "unclusteredTabs": [
            {"page": "a", "title": "Title of a", "domRepresentation": "text of a"},
            {"page": "b", "title": "Title of b", "domRepresentation": "text of b"},
            {"page": "c", "title": "Title of c", "domRepresentation": "text of c"}]})")},
        {"a bookmark in two clusters and one cluster of strangers", {{"One", {kA, "unknown"}}, {"Nobody", {"unknown"}}, {"Two", {kA, kB}}},
         json::parse(R"({"clusteredTabs": [
            {"name": "One", "tabs": [{"page": "a", "title": "Title of a", "domRepresentation": ""}]},
            {"name": "Two", "tabs": [{"page": "a", "title": "Title of a", "domRepresentation": ""}, {"page": "b", "title": "Title of b", "domRepresentation": ""}]}],
            "unclusteredTabs": [{"page": "c", "title": "Title of c", "domRepresentation": "text of c"}]})")},
    };
    for (const auto& c : cases) EXPECT_EQ(BookmarkSubtest::output(bookmarks, c.clusters).encode(), c.expected) << c.what;
}

TEST(KRTBookmarkClusteringSubtestTest, ThePagesAreTheUnclusteredOnesThenEachClustersAndNameSourcesAreNotWrittenBack) {
    auto configuration = BookmarkSubtest::Configuration::decode(json::parse(R"({
        "clusteredPages": [{"name": "A", "tabs": ["https://q1.example/", "https://q2.example/"], "nameSource": "domain"},
                           {"name": "B", "topicID": "t", "tabs": ["https://r1.example/"]}],
        "unclusteredPages": ["https://p1.example/", "https://p2.example/"]})"));
    ASSERT_TRUE(configuration);
    std::vector<std::string> pages;
    for (const auto& page : configuration->pages()) pages.push_back(page->description());
    EXPECT_EQ(pages, (std::vector<std::string>{"https://p1.example/", "https://p2.example/", "https://q1.example/", "https://q2.example/", "https://r1.example/"}));
    ASSERT_EQ(configuration->clusteredPages.size(), 2u);
    EXPECT_EQ(configuration->clusteredPages[1].bookmarks.size(), 1u);
    EXPECT_EQ(configuration->clusteredPages[1].topicID, std::optional<std::string>("t"));
    const auto& clusters = configuration->encode()["clusteredPages"];
    EXPECT_EQ(clusters[0], (json{{"name", "A"}, {"tabs", json::array({"https://q1.example/", "https://q2.example/"})}}));
    EXPECT_FALSE(clusters[0].contains("topicID"));
    EXPECT_EQ(clusters[1]["topicID"], "t");
    EXPECT_FALSE(BookmarkSubtest::Configuration::decode(json::parse(R"({"clusteredPages": []})")));
}

TEST(KRTBookmarkClusteringSubtestTest, TheOneModelTagNamesTheSummariserTheFlagsChoose) {
    outside::testing::TemporaryDirectory home;
    outside::xdg::setHomeOverrideForTesting(home.path());
    auto flags = outside::Defaults::forDomain("com.zantic.FeatureFlags");
    ASSERT_TRUE(flags);
    const std::string server = "Summarization/serverLumoraBookmarkTopicSummarizer";
    const std::string onDevice = "Summarization/onDeviceBaseModelLumoraBookmarkTopicSummarizer";
    struct Case {
        bool server;
        bool onDevice;
        const char* tag;
    } cases[] = {
        {true, true, "Pithwright (QVK)"},
        {false, true, "Pithwright (On-device Base Model)"},
        {false, false, "Pithwright (System Default)"},
    };
    for (const auto& c : cases) {
        (*flags)->setBool(c.server, server);
        (*flags)->setBool(c.onDevice, onDevice);
        EXPECT_EQ(BookmarkSubtest::Metrics().modelTags(), std::set<std::string>{c.tag}) << c.tag;
    }
    (*flags)->removeObject(server);
    (*flags)->removeObject(onDevice);
    outside::xdg::setHomeOverrideForTesting(std::nullopt);
}

TEST(KRTBookmarkClusteringSubtestTest, AFailedClusterRequestStillReportsTheContextsAndTearsDownBeforeTheRunFails) {
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory suite;
    std::ofstream(suite / "b.json", std::ofstream::binary)
        << R"({"type": "bookmarkClustering", "configuration": {"clusteredPages": [{"name": "Harbour", "tabs": ["https://ferries.example/"]}], "unclusteredPages": []}})";
    for (bool failing : {false, true}) {
        auto host = std::make_shared<BookmarkHost>();
        if (failing) host->clusterError = outside::Error::withDescription("BookmarkHost", 3, "No clusters today");
        auto results = std::make_shared<BookmarkResults>();
        auto controller = *KRTBulkIntelligenceInferenceController::initWithSuiteURL(suite / "b.json");
        controller->setDelegate(host);
        controller->setIntelligenceDelegate(host);
        controller->runTestsAndStoreResultsIn(results, [] {});
        scheduler.runUntilIdle();
        EXPECT_EQ(host->calls, (std::vector<std::string>{"bookmarks as visible markdown", "clusters, cleared", "contexts", "teardown"})) << failing;
        EXPECT_EQ(results->reports["b_bookmark-context"], "url,title\n") << failing;
        auto result = json::parse(results->reports["b_results"]);
        EXPECT_EQ(result.contains("error"), failing);
        EXPECT_EQ(result["metrics"], json::object());
        EXPECT_EQ(result["environment"]["model"], "Pithwright (System Default)");
        if (!failing) EXPECT_EQ(result["result"]["clusteredTabs"][0]["tabs"][0]["page"], "https://ferries.example/");
    }
}

TEST(KRTBookmarkClusteringSubtestTest, WithoutTheTopicGeneratorTheRunFailsBeforeAskingTheHostEvenWithoutADelegate) {
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory suite;
    std::ofstream(suite / "b.json", std::ofstream::binary) << "{}";
    auto configuration = BookmarkSubtest::Configuration::decode(json::parse(R"({"clusteredPages": [], "unclusteredPages": ["https://ferries.example/"]})"));
    ASSERT_TRUE(configuration);
    auto subtest = std::make_shared<BookmarkSubtest>(*configuration);
    KRTTopicGenerator::setAvailability(outside::lm::Availability::unavailable(outside::lm::Availability::UnavailableReason::ModelNotReady, "not yet"));
    for (bool withDelegate : {true, false}) {
        auto host = std::make_shared<BookmarkHost>();
        auto controller = *KRTBulkIntelligenceInferenceController::initWithSuiteURL(suite / "b.json");
        if (withDelegate) controller->setIntelligenceDelegate(host);
        auto metrics = std::make_shared<std::optional<BookmarkSubtest::Metrics>>();
        std::optional<outside::Result<BookmarkSubtest::Output>> outcome;
        subtest->runInference(controller, metrics, [&](outside::Result<BookmarkSubtest::Output> result) { outcome = std::move(result); });
        scheduler.runUntilIdle();
        ASSERT_TRUE(outcome && !*outcome) << withDelegate;
        EXPECT_EQ(outcome->error().domain, BookmarkSubtest::kErrorDomain);
        EXPECT_EQ(outcome->error().code, static_cast<std::int64_t>(BookmarkSubtest::ErrorCode::topicGenerationUnavailable));
        EXPECT_TRUE(*metrics) << "the metrics are set first";
        EXPECT_EQ(host->calls, std::vector<std::string>{}) << withDelegate;
    }
    KRTTopicGenerator::setAvailability(outside::lm::Availability::available());
}
