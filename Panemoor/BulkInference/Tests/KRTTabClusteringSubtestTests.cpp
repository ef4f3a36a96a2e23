/*
 * Checks the tab clustering subtest both piece by piece and as whole runs. The direct tests build
 * cluster items by hand, turn a shadow result into output and compare the encoded JSON. The run
 * tests write a suite file, start the inference controller against a host that answers from
 * memory, drain a virtual scheduler and then read the collected reports by name. The host logs
 * each request it gets, so the order in which a run asks for embeddings, the manager and the tabs
 * is itself checked. The topic generator's availability is static state shared by the tests, so
 * the fixture puts it back after each one.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Velloway/TabClustering/KRTClusterManager.h"
#include "Outside/Velloway/TabClustering/KRTTopicGenerator.h"
#include "Panemoor/BulkInference/KRTBulkIntelligenceInferenceController.h"
#include "Panemoor/BulkInference/KRTTabClusteringSubtest.h"
#include "Panemoor/BulkInference/Tests/Helpers/BulkInferenceTestSuite.h"

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace bulk_inference_tab_clustering_tests {

using TabSubtest = KRTTabClusteringSubtest;
using Manager = KRTClusterManager;

// Draws a fresh UUID on each call, so two tabs of the same page are still different tabs. A test
// that wants an item to stand for a tab must keep this record and pass it to itemOf, which takes
// the item's identifier from the UUID.
KRTBulkIntelligenceInferenceTabInfo tab(const std::string& page, const std::string& title, const std::string& text) {
    return {page, outside::UUID::random(), title, false, text};
}

// A cluster item for `tab` whose page context has the given language and placement.
Manager::ItemPtr itemOf(const KRTBulkIntelligenceInferenceTabInfo& tab, std::optional<std::string> language = std::nullopt, bool nonSemantically = false) {
    auto context = KRTPageContext::make(0, *outside::URL::parse("https://" + tab.title().substr(0, 3) + ".example/"), tab.title(), tab.domRepresentation(), std::nullopt);
    context->setPageLanguage(std::move(language));
    context->setWasClusteredNonSemantically(nonSemantically);
    return std::make_shared<Manager::Item>(tab.uuid().uuidString(), tab.title(), context);
}

// A host whose window holds `tabs`, clustered by a real engine over their titles and texts.
class TabHost : public bulk_inference_testing::WindowHost {
public:
    // Completes inside the call. With embeddingError unset the completion gets no error and the
    // run goes on; a test sets the field to make the run stop here.
    void awaitEmbeddingAvailability(KRTBulkIntelligenceInferenceController&, ErrorCompletion completion) override {
        calls.push_back("embeddings");
        completion(embeddingError);
    }
    void getClusterManager(KRTBulkIntelligenceInferenceController&, std::function<void(outside::Result<std::shared_ptr<Manager>>)> completion) override {
        calls.push_back("manager");
        completion(manager);
    }
    void getTabInformation(KRTBulkIntelligenceInferenceController&, const std::optional<KRTTextExtractionConfiguration>& extraction,
                           std::function<void(outside::Result<std::vector<KRTBulkIntelligenceInferenceTabInfo>>)> completion) override {
        // The same tabs are answered either way; the log entry alone tells whether the run asked
        // for the pages' text, since that request carries an extraction configuration.
        calls.push_back(extraction ? "tabs with text" : "tabs");
        completion(tabs);
    }
    // Both texts share the words ferry, harbour and Lowmarsh, which lets the engine put them in
    // one topic. The run test relies on this when it expects exactly one cluster.
    std::vector<KRTBulkIntelligenceInferenceTabInfo> tabs{
        tab("https://ferry.example/times", "Lowmarsh ferry timetable", "The harbour ferry to Lowmarsh sails at nine. Ferry tickets at the harbour."),
        tab("https://ferry.example/tickets", "Harbour ferry tickets", "Buy ferry tickets for the Lowmarsh harbour ferry, single and return."),
    };
    std::shared_ptr<Manager> manager = Manager::make(std::make_shared<KRTPageContextManager>());
    std::optional<outside::Error> embeddingError;
    std::vector<std::string> calls;
};

using TabResults = bulk_inference_testing::ResultsByName;

// Both page lists must be there even when one is empty: a configuration without unclusteredPages
// does not decode, as the last check on expected clusters shows.
const char* kSuite = R"({"type": "tabClustering", "configuration": {"clusteredPages": [{"name": "Ferries", "tabs": ["https://ferry.example/times", "https://ferry.example/tickets"]}],
  "unclusteredPages": []}})";

// The scheduler is declared first, so it exists before the host and its manager are made and is
// destroyed after them.
class KRTTabClusteringSubtestRunTest : public ::testing::Test {
protected:
    // The file's stem becomes the prefix of the report names: t.json leads to t_results and
    // t_page-context. The temporary stream is closed at the end of the statement, so the suite is
    // on disk before a test reads it.
    void SetUp() override { std::ofstream(suite / "t.json", std::ofstream::binary) << kSuite; }
    // One test makes the generator unavailable through this static setter; without the reset,
    // tests that run later in the same process would fail before reaching their host.
    void TearDown() override { KRTTopicGenerator::setAvailability(outside::lm::Availability::available()); }
    // Runs the suite with `host` (none: no intelligence delegate) and answers its result.
    json run(const std::shared_ptr<TabHost>& host) {
        auto controller = *KRTBulkIntelligenceInferenceController::initWithSuiteURL(suite / "t.json");
        controller->setDelegate(app);
        if (host) controller->setIntelligenceDelegate(host);
        controller->runTestsAndStoreResultsIn(results, [] {});
        // The run's queued work is carried out here, so reports may be read only after this
        // returns.
        scheduler.runUntilIdle();
        // Looks the name up first because indexing a missing key would yield an empty string,
        // which json::parse rejects with an exception. A run that reported nothing gives a null
        // value instead, which callers catch with is_object.
        return results->reports.count("t_results") ? json::parse(results->reports["t_results"]) : json();
    }
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory suite;
    std::shared_ptr<TabHost> app = std::make_shared<TabHost>();
    std::shared_ptr<TabResults> results = std::make_shared<TabResults>();
};

}  // namespace bulk_inference_tab_clustering_tests
using namespace bulk_inference_tab_clustering_tests;

TEST(KRTTabClusteringSubtestTest, TabsOfOneTopicShareANamedClusterAndEveryTabIsListedOnce) {
    outside::dispatch::TestScheduler scheduler;
    const std::vector<KRTBulkIntelligenceInferenceTabInfo> tabs{
        tab("file://pages/ferry-times.html", "Lowmarsh ferry timetable", "The harbour ferry to Lowmarsh sails at nine. Ferry tickets at the harbour."),
        tab("file://pages/ferry-tickets.html", "Harbour ferry tickets", "Buy ferry tickets for the Lowmarsh harbour ferry, single and return."),
        tab("file://pages/roses.html", "Pruning climbing roses", "Prune climbing roses in late winter and tie the rose canes to the trellis."),
    };
    auto manager = Manager::make(std::make_shared<KRTPageContextManager>());
    std::vector<Manager::ItemPtr> items;
    for (const auto& t : tabs) items.push_back(itemOf(t));
    manager->setItems(items);
    bool rebuilt = false;
    // The completion is not relied on to come within the call: the scheduler is drained first, and
    // the shadow result is read only once the flag proves that the rebuild ended.
    manager->rebuildAllClustersNow([&] { rebuilt = true; });
    scheduler.runUntilIdle();
    ASSERT_TRUE(rebuilt);

    auto output = TabSubtest::output(tabs, manager->shadowResult()).encode();
    // A multiset keeps repeats, so a tab listed in two clusters, or in a cluster and among the
    // unclustered tabs, breaks the final comparison. A plain set would hide it.
    std::multiset<std::string> listed;
    bool ferriesTogether = false;
    for (const auto& cluster : output["clusteredTabs"]) {
        EXPECT_EQ(cluster["nameSource"], "pithwright");
        EXPECT_TRUE(outside::UUID::fromString(cluster["topicID"].get<std::string>()));
        std::set<std::string> pages;
        for (const auto& t : cluster["tabs"]) pages.insert(t["page"].get<std::string>());
        listed.insert(pages.begin(), pages.end());
        // One cluster holding both ferry pages and not the roses page is enough. How the roses
        // page is placed is left open: alone in a cluster or unclustered both pass, as long as it
        // is listed once.
        ferriesTogether = ferriesTogether || (pages.count("file://pages/ferry-times.html") && pages.count("file://pages/ferry-tickets.html") && !pages.count("file://pages/roses.html"));
    }
    for (const auto& t : output["unclusteredTabs"]) listed.insert(t["page"].get<std::string>());
    EXPECT_TRUE(ferriesTogether) << output.dump(2);
    EXPECT_EQ(listed, (std::multiset<std::string>{"file://pages/ferry-tickets.html", "file://pages/ferry-times.html", "file://pages/roses.html"}));
    EXPECT_NE(manager->contextManager()->pageContextsAsCSV().find("Pruning climbing roses"), std::string::npos);
}

TEST(KRTTabClusteringSubtestTest, TheOutputFollowsTheShadowResultsTopicsWithLanguagesAndNameSources) {
    const std::vector<KRTBulkIntelligenceInferenceTabInfo> tabs{tab("a.zip", "Ferries", "ferry"), tab("https://b.example/", "Boats", "boat"),
                                                                tab("https://c.example/", "Crabs", "crab"), tab("https://d.example/", "Docks", "dock")};
    // Made from a tab that is not in the list handed to the output, so its topic ends up with no
    // tabs, and flagged as clustered non-semantically, so its topic gets the other name source.
    const auto stranger = itemOf(tab("https://x.example/", "Stranger", "x"), std::nullopt, true);
    // Builds a cluster with one UUID in both identifier places, so the expected topicID can be
    // read from the cluster's id. The type defaults to topic; a case passes userGroup to have its
    // cluster left out.
    auto topic = [](std::string title, std::vector<Manager::ItemPtr> items, Manager::Cluster::ClusterType type = Manager::Cluster::ClusterType::topic) {
        const auto id = outside::UUID::random();
        return Manager::Cluster{id, std::move(title), id, type, std::move(items)};
    };
    Manager::Result shadow;
    shadow.clusters = {
        topic("Harbour", {itemOf(tabs[0], "de"), itemOf(tabs[1], "")}),
        topic("Mine", {itemOf(tabs[2], "fr")}, Manager::Cluster::ClusterType::userGroup),
        topic("Elsewhere", {stranger}),
        topic("Boats again", {itemOf(tabs[1])}),
    };
    const auto output = TabSubtest::output(tabs, shadow).encode();
    const auto& clusters = output["clusteredTabs"];
    // Four shadow clusters give three: Harbour, Elsewhere and Boats again. Mine is a user group
    // and is skipped, so index 1 below is Elsewhere and index 2 is Boats again.
    ASSERT_EQ(clusters.size(), 3u) << output.dump(2);
    // The second item was given an empty language, and its tab is written without a language key
    // rather than with an empty string. Objects of ordered_json compare as sequences, so the order
    // of the keys counts too.
    EXPECT_EQ(clusters[0], (json{{"name", "Harbour"}, {"topicID", shadow.clusters[0].id.uuidString()},
                                 {"tabs", json::array({json{{"page", "a.zip"}, {"title", "Ferries"}, {"domRepresentation", "ferry"}, {"language", "de"}},
                                                       json{{"page", "https://b.example/"}, {"title", "Boats"}, {"domRepresentation", "boat"}}})},
                                 {"nameSource", "pithwright"}}));
    // A topic none of whose items is a tab is still listed, named by its pages' placement.
    EXPECT_EQ(clusters[1]["tabs"], json::array());
    EXPECT_EQ(clusters[1]["nameSource"], "domain");
    // This tab is already listed under Harbour. A tab held by two topics appears in each of them;
    // the output does not pick one.
    EXPECT_EQ(clusters[2]["tabs"][0]["page"], "https://b.example/");
    // The tab of a group the person made is unclustered, yet keeps the language the shadow result knows.
    EXPECT_EQ(output["unclusteredTabs"],
              json::array({json{{"page", "https://c.example/"}, {"title", "Crabs"}, {"domRepresentation", "crab"}, {"language", "fr"}},
                           json{{"page", "https://d.example/"}, {"title", "Docks"}, {"domRepresentation", "dock"}}}));
    // A written cluster reads back as it was; one without its name does not.
    auto decoded = TabSubtest::Cluster<TabSubtest::OutputTab>::decode(clusters[0], TabSubtest::OutputTab::decode);
    ASSERT_TRUE(decoded) << decoded.error().localizedDescription();
    // Cluster is a template over its tab type, so the caller supplies the tab's encoder here just
    // as it supplied the decoder above.
    EXPECT_EQ(decoded->encode([](const TabSubtest::OutputTab& t) { return t.encode(); }), clusters[0]);
    EXPECT_EQ(decoded->tabs[0].language, std::optional<std::string>("de"));
    EXPECT_FALSE((TabSubtest::Cluster<TabSubtest::OutputTab>::decode(json{{"tabs", json::array()}}, TabSubtest::OutputTab::decode)));
    // One tab that cannot be decoded, here one with a page and nothing else, fails the whole
    // cluster instead of being dropped from it.
    EXPECT_FALSE((TabSubtest::Cluster<TabSubtest::OutputTab>::decode(json{{"name", "n"}, {"tabs", json::array({json{{"page", "p"}}})}},
                                                                     TabSubtest::OutputTab::decode)));
}

TEST_F(KRTTabClusteringSubtestRunTest, ARunRebuildsReconcilesAndReportsTheContextManagersPages) {
    auto host = std::make_shared<TabHost>();
    std::vector<Manager::ItemPtr> items;
    // Marks the contexts as English so that the language seen in the report can be traced to the
    // manager's items; the host's tab records carry none.
    for (const auto& t : host->tabs) items.push_back(itemOf(t, "en"));
    host->manager->setItems(items);
    auto result = run(host);
    ASSERT_TRUE(result.is_object()) << results->reports.size();
    EXPECT_FALSE(result.contains("error")) << result.dump(2);
    // The manager is asked for twice: once to cluster, and once after the tabs. The run whose
    // embeddings fail also ends with a manager request and still reports the page contexts.
    EXPECT_EQ(host->calls, (std::vector<std::string>{"embeddings", "manager", "tabs with text", "manager"}));
    const auto& clusters = result["result"]["clusteredTabs"];
    ASSERT_EQ(clusters.size(), 1u) << result.dump(2);
    // Reads with a default, because a tab without a language has no such key and indexing a const
    // object by a missing key is undefined.
    EXPECT_EQ(clusters[0]["tabs"][0].value("language", ""), "en");
    // The shadow result was reconciled: the tabs carry their cluster.
    for (const auto& item : items) EXPECT_EQ(item->clusterID(), outside::UUID::fromString(clusters[0]["topicID"].get<std::string>()));
    EXPECT_EQ(results->reports["t_page-context"], host->manager->contextManager()->pageContextsAsCSV());
    EXPECT_NE(results->reports["t_page-context"].find("Harbour ferry tickets"), std::string::npos);
    EXPECT_EQ(result["metrics"], json::object());
}

TEST_F(KRTTabClusteringSubtestRunTest, ATopicGeneratorThatIsNotAvailableFailsTheRunBeforeTheHostIsAsked) {
    KRTTopicGenerator::setAvailability(outside::lm::Availability::unavailable(outside::lm::Availability::UnavailableReason::ModelNotReady, "not yet"));
    auto host = std::make_shared<TabHost>();
    auto result = run(host);
    EXPECT_EQ(result["error"]["message"], "The topic generator is not available");
    EXPECT_EQ(result["metrics"], json::object());
    EXPECT_NE(result["environment"]["model"].get<std::string>().find("Pithwright"), std::string::npos);
    EXPECT_TRUE(host->calls.empty());

    // Checked before the host: without one the error is still the generator's.
    auto subtest = std::static_pointer_cast<TabSubtest>(*KRTBulkIntelligenceInferenceSubtest::decodeFile(kSuite));
    // The caller owns this holder and the run fills it. It must hold a value even though the run
    // fails, which is how the report above could contain an empty metrics object.
    auto metrics = std::make_shared<std::optional<TabSubtest::Metrics>>();
    std::optional<outside::Result<TabSubtest::Output>> ended;
    // This controller has no delegate at all, yet the error is not about a missing host. The
    // result is read straight after the call, so this failure has to be delivered before
    // runInference returns.
    subtest->runInference(*KRTBulkIntelligenceInferenceController::initWithSuiteURL(suite / "t.json"), metrics, [&](auto output) { ended.emplace(std::move(output)); });
    ASSERT_TRUE(ended && !ended->ok());
    EXPECT_EQ(ended->error().domain, TabSubtest::kErrorDomain);
    EXPECT_EQ(ended->error().code, std::int64_t(TabSubtest::ErrorCode::topicGenerationUnavailable));
    EXPECT_TRUE(metrics->has_value());
    EXPECT_FALSE(KRTTopicGenerator::isTopicGeneratorAvailable());
    EXPECT_FALSE(Manager::make(std::make_shared<KRTPageContextManager>())->inspectorState().topicGeneratorAvailability.isAvailable);
}

TEST_F(KRTTabClusteringSubtestRunTest, EmbeddingsThatCannotBeHadStillReportThePageContextsOfTheHostsManager) {
    auto host = std::make_shared<TabHost>();
    host->embeddingError = outside::Error::withDescription("TabHost", 2, "No embeddings today");
    auto result = run(host);
    EXPECT_EQ(result["error"]["message"], "No embeddings today");
    // The tabs are never asked for once the embeddings fail; the one further request fetches the
    // manager for its page contexts.
    EXPECT_EQ(host->calls, (std::vector<std::string>{"embeddings", "manager"}));
    EXPECT_EQ(results->reports.count("t_page-context"), 1u);
}

TEST(KRTTabClusteringSubtestTest, ExpectedClustersKeepTheirNameSourceAndTopicOnlyWhenGiven) {
    auto configuration = TabSubtest::Configuration::decode(json::parse(R"({
        "clusteredPages": [{"name": "Ferries", "tabs": ["https://ferry.example/"], "nameSource": "domain"}, {"name": "Roses", "topicID": "t", "tabs": []}],
        "unclusteredPages": [], "actions": {}})"));
    ASSERT_TRUE(configuration);
    const auto& clusters = configuration->encode()["clusteredPages"];
    EXPECT_EQ(clusters[0], (json{{"name", "Ferries"}, {"tabs", json::array({"https://ferry.example/"})}, {"nameSource", "domain"}}));
    EXPECT_EQ(clusters[1], (json{{"name", "Roses"}, {"topicID", "t"}, {"tabs", json::array()}}));
    EXPECT_EQ(configuration->clusteredPages[0].nameSource, std::optional<std::string>("domain"));
    // An empty actions object was given and is written back, while validators was absent and stays
    // absent: being given counts, not having content.
    EXPECT_TRUE(configuration->encode().contains("actions"));
    EXPECT_FALSE(configuration->encode().contains("validators"));
    EXPECT_FALSE(TabSubtest::Configuration::decode(json::parse(R"({"clusteredPages": []})")));
}

TEST(KRTTabClusteringSubtestTest, PageContextExtractionWritesEachTabsPageAndTitleInOrderAndItsMetricsAnswerTheirTags) {
    using Extraction = KRTTabClusteringPageContextExtractionSubtest;
    const Extraction::Output output{{{"ferry.zip", "Ferries"}, {"https://tide.example/", "Tides"}}};
    // Compares the dumped text, so the key order and the order of the pages are both fixed.
    EXPECT_EQ(output.encode().dump(), R"({"pages":[{"url":"ferry.zip","title":"Ferries"},{"url":"https://tide.example/","title":"Tides"}]})");
    EXPECT_EQ(Extraction::Output{}.encode().dump(), R"({"pages":[]})");
    EXPECT_EQ(Extraction::Metrics({"b", "a"}).modelTags(), (std::set<std::string>{"a", "b"}));
}
