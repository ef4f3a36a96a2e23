/*
 * Records twenty pages on three subjects, plus one repeat visit, into a fresh profile, then checks
 * the grouping both as returned data and as printed text. Both checks read the same open history,
 * so every visit has to be recorded before the first of them.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "Hosts/Browser/BrowserTabClusters.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace {

using lumora::browser::clusterRecentHistory;

TEST(BrowserTabClusters, TwentyPagesOfHistoryOnThreeTopicsMakeThreeNamedTopics) {
    // Declared before the history so that it is destroyed after it: the profile's directory
    // outlives the open history.
    outside::testing::TemporaryDirectory dir;
    auto history = lumora::browser::openBrowserHistory(dir / "profile");
    ASSERT_TRUE(history.ok());
    const std::vector<std::pair<std::string, std::vector<std::string>>> topics{
        {"bread", {"Sourdough bread baking starter", "Bread baking flour guide", "Rye bread baking at home", "Bread baking oven temperature",
                   "Whole wheat bread baking", "Bread baking kneading technique", "Bread baking for beginners"}},
        {"chess", {"Chess opening strategy", "Chess endgame strategy", "Chess tactics and strategy puzzles", "Chess strategy for club players",
                   "Chess middlegame strategy plans", "Chess strategy with pawns", "Chess opening repertoire"}},
        {"garden", {"Vegetable garden planting calendar", "Garden soil for planting", "Planting tomatoes in the garden", "Garden planting in spring",
                    "Small garden planting ideas", "Herb garden planting guide"}},
    };
    // Runs on across topics, so each URL is unique: bread gets 0 to 6, chess 7 to 13, garden 14 to
    // 19.
    int n = 0;
    for (const auto& [topic, titles] : topics) {
        for (const auto& title : titles) {
            ASSERT_TRUE(lumora::browser::recordFinishedVisit(**history, "https://" + topic + ".example/" + std::to_string(n++), title).ok());
        }
    }
    // A page visited twice counts once.
    ASSERT_TRUE(lumora::browser::recordFinishedVisit(**history, "https://bread.example/0", "Sourdough bread baking starter").ok());
    auto grouped = clusterRecentHistory(**history);
    ASSERT_TRUE(grouped.ok());
    // Stops the test here on a wrong count, because the first topic is indexed below.
    ASSERT_EQ(grouped->size(), 3u);
    std::map<std::string, std::set<std::string>> hosts;
    for (const auto& topic : *grouped) {
        // The set folds a topic's pages into their distinct hosts, so one stray page shows up as a
        // second host under that title.
        for (const auto& page : topic.pages) hosts[topic.title].insert(outside::URL::parse(page.url)->host().value_or(""));
    }
    EXPECT_EQ(hosts, (std::map<std::string, std::set<std::string>>{
                         {"Baking Bread", {"bread.example"}}, {"Chess Strategy", {"chess.example"}}, {"Garden Planting", {"garden.example"}}}));
    // Bread and chess have seven pages each, so either may come first, but garden with six may
    // not.
    EXPECT_EQ((*grouped)[0].pages.size(), 7u);
    std::ostringstream printed;
    EXPECT_EQ(lumora::browser::printTabClusters(**history, printed), 0);
    // The URL stops before its number, so any garden page may be listed first.
    EXPECT_NE(printed.str().find("Garden Planting\t6 pages\n  https://garden.example/"), std::string::npos) << printed.str();
}

}  // namespace
