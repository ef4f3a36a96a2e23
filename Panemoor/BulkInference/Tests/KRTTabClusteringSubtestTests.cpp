#include <gtest/gtest.h>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Velloway/TabClustering/KRTClusterManager.h"
#include "Panemoor/BulkInference/KRTTabClusteringSubtest.h"

using json = nlohmann::ordered_json;

namespace bulk_inference_tab_clustering_tests {

using TabSubtest = KRTTabClusteringSubtest;

KRTBulkIntelligenceInferenceTabInfo tab(const std::string& page, const std::string& title, const std::string& text) {
    return {page, outside::UUID::random(), title, false, text};
}

}  // namespace bulk_inference_tab_clustering_tests
using namespace bulk_inference_tab_clustering_tests;

TEST(KRTTabClusteringSubtestTest, TabsOfOneTopicShareANamedClusterAndEveryTabIsListedOnce) {
    outside::dispatch::TestScheduler scheduler;
    const std::vector<KRTBulkIntelligenceInferenceTabInfo> tabs{
        tab("file://pages/ferry-times.html", "Lowmarsh ferry timetable", "The harbour ferry to Lowmarsh sails at nine. Ferry tickets at the harbour."),
        tab("file://pages/ferry-tickets.html", "Harbour ferry tickets", "Buy ferry tickets for the Lowmarsh harbour ferry, single and return."),
        tab("file://pages/roses.html", "Pruning climbing roses", "Prune climbing roses in late winter and tie the rose canes to the trellis."),
    };
    auto manager = KRTClusterManager::make(std::make_shared<KRTPageContextManager>());
    std::vector<KRTClusterManager::ItemPtr> items;
    for (const auto& t : tabs) {
        auto context = KRTPageContext::make(0, *outside::URL::parse("https://" + t.title().substr(0, 3) + ".example/"), t.title(), t.domRepresentation(), std::nullopt);
        items.push_back(std::make_shared<KRTClusterManager::Item>(t.uuid().uuidString(), t.title(), context));
    }
    manager->setItems(items);
    bool rebuilt = false;
    manager->rebuildAllClustersNow([&] { rebuilt = true; });
    scheduler.runUntilIdle();
    ASSERT_TRUE(rebuilt);

    auto output = TabSubtest::output(tabs, *manager);
    std::multiset<std::string> listed;
    bool ferriesTogether = false;
    for (const auto& cluster : output["clusteredTabs"]) {
        EXPECT_EQ(cluster["nameSource"], "pithwright");
        EXPECT_TRUE(outside::UUID::fromString(cluster["topicID"].get<std::string>()));
        std::set<std::string> pages;
        for (const auto& t : cluster["tabs"]) pages.insert(t["page"].get<std::string>());
        listed.insert(pages.begin(), pages.end());
        ferriesTogether = ferriesTogether || (pages.count("file://pages/ferry-times.html") && pages.count("file://pages/ferry-tickets.html") && !pages.count("file://pages/roses.html"));
    }
    for (const auto& t : output["unclusteredTabs"]) listed.insert(t["page"].get<std::string>());
    EXPECT_TRUE(ferriesTogether) << output.dump(2);
    EXPECT_EQ(listed, (std::multiset<std::string>{"file://pages/ferry-tickets.html", "file://pages/ferry-times.html", "file://pages/roses.html"}));
    EXPECT_NE(TabSubtest::pageContextsCSV(*manager).find("Pruning climbing roses"), std::string::npos);
}

TEST(KRTTabClusteringSubtestTest, ExpectedClustersKeepTheirNameSourceAndTopicOnlyWhenGiven) {
    auto configuration = TabSubtest::Configuration::decode(json::parse(R"({
        "clusteredPages": [{"name": "Ferries", "tabs": ["https://ferry.example/"], "nameSource": "domain"}, {"name": "Roses", "topicID": "t", "tabs": []}],
        "unclusteredPages": [], "actions": {}})"), true);
    ASSERT_TRUE(configuration);
    const auto& clusters = configuration->encode()["clusteredPages"];
    EXPECT_EQ(clusters[0], (json{{"name", "Ferries"}, {"tabs", json::array({"https://ferry.example/"})}, {"nameSource", "domain"}}));
    EXPECT_EQ(clusters[1], (json{{"name", "Roses"}, {"topicID", "t"}, {"tabs", json::array()}}));
    EXPECT_TRUE(configuration->encode().contains("actions"));
    EXPECT_FALSE(configuration->encode().contains("validators"));
    EXPECT_FALSE(TabSubtest::Configuration::decode(json::parse(R"({"clusteredPages": []})"), true));
}

TEST(KRTTabClusteringSubtestTest, PageContextExtractionWritesEachTabsPageAndTitleInOrderAndItsMetricsAnswerTheirTags) {
    using Extraction = KRTTabClusteringPageContextExtractionSubtest;
    const Extraction::Output output{{{"ferry.zip", "Ferries"}, {"https://tide.example/", "Tides"}}};
    EXPECT_EQ(output.encode().dump(), R"({"pages":[{"url":"ferry.zip","title":"Ferries"},{"url":"https://tide.example/","title":"Tides"}]})");
    EXPECT_EQ(Extraction::Output{}.encode().dump(), R"({"pages":[]})");
    EXPECT_EQ(Extraction::Metrics({"b", "a"}).modelTags(), (std::set<std::string>{"a", "b"}));
}
