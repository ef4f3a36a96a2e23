/*
 * Checks the clustering from its word splitting up to a reconciled result. The embedding tests
 * call the pure functions; the engine tests run clusterItems directly or drive a
 * KRTClusterManager, whose rebuild runs when the test's scheduler is told to. Several share one
 * set of twenty tabs on three topics. The topic generator's availability and the standard defaults
 * belong to the whole process, so the tests that change them put them back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "Outside/Base/Defaults.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Velloway/TabClustering/KRTClusterManager.h"
#include "Outside/Velloway/TabClustering/KRTTextEmbedding.h"
#include "Outside/Velloway/TabClustering/KRTTopicGenerator.h"

namespace {

using Item = KRTClusterManager::Item;

// The parsed URL is dereferenced unchecked, so it must parse. Text left out stays absent rather
// than empty.
KRTClusterManager::ItemPtr tab(const std::string& id, const std::string& url, const std::string& title, std::optional<std::string> text = std::nullopt) {
    auto context = KRTPageContext::make(0, *outside::URL::parse(url), title, std::move(text), std::string("Default"));
    return std::make_shared<Item>(id, title, context);
}

// Twenty tabs on three topics: pasta cooking, mountain hiking, guitar lessons.
std::vector<KRTClusterManager::ItemPtr> twentyTabsOnThreeTopics() {
    // Order matters: the index becomes part of the identifier, tab0 to tab19, and the cluster test
    // expects pasta at 0 to 6, hiking at 7 to 12 and guitar at 13 to 19.
    const std::vector<std::pair<std::string, std::string>> pages{
        {"Pasta carbonara recipe", "Cook the pasta, whisk eggs and cheese for the carbonara sauce"},
        {"Fresh pasta dough recipe", "Knead flour and eggs into pasta dough"},
        {"Pasta with pesto recipe", "Basil pesto tossed with pasta"},
        {"Baked pasta recipe", "Pasta baked with tomato sauce and cheese"},
        {"Pasta sauce recipe ideas", "Tomato, cream and pesto sauce for pasta"},
        {"Quick weeknight pasta recipe", "Pasta with garlic and olive oil"},
        {"Lasagna pasta recipe", "Layered pasta sheets with sauce and cheese"},
        {"Mountain hiking trail guide", "Trail maps and hiking routes in the mountain range"},
        {"Hiking boots for mountain trail", "Choose boots for a rocky hiking trail"},
        {"Mountain hiking safety", "Weather and safety on a mountain hiking trail"},
        {"Best mountain hiking trail views", "Hiking trail with summit views"},
        {"Hiking trail camping", "Camp beside the hiking trail in the mountain"},
        {"Mountain trail hiking map", "Download a hiking trail map"},
        {"Guitar chords lesson", "Learn guitar chords in this lesson"},
        {"Guitar strumming lesson", "Strumming patterns for guitar beginners lesson"},
        {"Guitar scales lesson", "Practice guitar scales every lesson"},
        {"Beginner guitar lesson", "First guitar lesson: tuning and chords"},
        {"Guitar fingerpicking lesson", "Fingerpicking guitar lesson with chords"},
        {"Acoustic guitar lesson songs", "Easy songs for an acoustic guitar lesson"},
        {"Guitar lesson practice plan", "Plan your guitar practice after each lesson"},
    };
    std::vector<KRTClusterManager::ItemPtr> items;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        items.push_back(tab("tab" + std::to_string(i), "https://site" + std::to_string(i) + ".example/page", pages[i].first, pages[i].second));
    }
    return items;
}

TEST(TabClusteringEmbedding, TermsAreLoweredWordsWithoutCommonWordsOrPlurals) {
    // "The" and "Best" go as common words, "a to is of" falls on length alone, "Trails" and "maps"
    // lose their s, and "glass" and "boss" keep theirs because another s stands before it.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
        {"The Best Pasta Recipes", {"pasta", "recipe"}},
        {"a to is of", {}},
        {"Trails & maps: 2024!", {"trail", "map", "2024"}},
        {"glass boss", {"glass", "boss"}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(outside::velloway::embeddingTerms(text), expected) << text;
}

TEST(TabClusteringEmbedding, PagesOfOneTopicAreNearerThanPagesOfAnother) {
    const auto embeddings = outside::velloway::embedTexts({"pasta recipe carbonara", "pasta recipe pesto", "guitar lesson chords"});
    // The first two share pasta and recipe, whose weight of 1.29 each against 1.69 for the third
    // word gives a cosine near 0.54 and a distance near 0.96. The first and third share no word,
    // which puts them near 1.41, hash collisions aside.
    EXPECT_LT(outside::velloway::embeddingDistance(embeddings.row(0), embeddings.row(1)),
              outside::velloway::embeddingDistance(embeddings.row(0), embeddings.row(2)));
    // Both words are shorter than three letters, so no term is left and the row is zero.
    EXPECT_TRUE(outside::velloway::embedTexts({"a of"}).isZero(0));
}

TEST(TabClusteringEngine, TwentyTabsOnThreeTopicsMakeThreeNamedClusters) {
    const auto items = twentyTabsOnThreeTopics();
    std::size_t embedded = 0;
    const auto result = KRTClusterManager::clusterItems(items, KRTPageContextConfiguration::kDefaultMaximumDistance,
                                                        KRTClusterManager::SortMode::byFirstTab, &embedded);
    EXPECT_EQ(embedded, 20u);
    // An ASSERT, since the loop below indexes three clusters.
    ASSERT_EQ(result.clusters.size(), 3u);
    // Counting title and text, all six hiking pages hold hiking, trail and mountain, so the summed
    // weight decides: hiking occurs twice in six pages, trail in five, mountain in two. Guitar and
    // lesson tie in all seven of theirs, and alphabetical order puts Guitar first.
    EXPECT_EQ(result.topicNames, (std::vector<std::string>{"Pasta Recipe", "Hiking Trail", "Guitar Lesson"}));
    // Half-open ranges in tab order. The first-tab sort matters: by size, guitar's seven tabs
    // would come before hiking's six.
    const std::vector<std::pair<std::size_t, std::size_t>> ranges{{0, 7}, {7, 13}, {13, 20}};
    for (std::size_t c = 0; c < 3; ++c) {
        std::set<std::string> ids;
        for (const auto& item : result.clusters[c].items) ids.insert(item->id());
        std::set<std::string> expected;
        for (auto i = ranges[c].first; i < ranges[c].second; ++i) expected.insert("tab" + std::to_string(i));
        EXPECT_EQ(ids, expected) << result.clusters[c].title;
        for (const auto& item : result.clusters[c].items) {
            EXPECT_EQ(item->clusterID(), result.clusters[c].id);
            EXPECT_EQ(item->pageContext()->topicTitle(), result.clusters[c].title);
            EXPECT_EQ(item->pageContext()->topicID(), result.clusters[c].id);
        }
    }
}

TEST(TabClusteringEngine, ATinyDistanceLeavesEveryPageAsNoise) {
    const auto items = twentyTabsOnThreeTopics();
    // No two of these pages lie within 0.01, so each group holds one page and is dropped. The
    // pages still keep their embedding, but get no topic and no cluster.
    const auto result = KRTClusterManager::clusterItems(items, 0.01, KRTClusterManager::SortMode::bySize);
    EXPECT_TRUE(result.clusters.empty());
    EXPECT_TRUE(items[0]->pageContext()->hasEmbedding());
    EXPECT_EQ(items[0]->pageContext()->topicTitle(), std::nullopt);
    EXPECT_FALSE(items[0]->clusterID());
}

TEST(TabClusteringEngine, PagesWithoutWordsOrOutsideTheWebAreExempt) {
    // The first tab has no usable word, the second has words but a file URL, and the third has no
    // context at all, which the clustering has to tolerate.
    std::vector<KRTClusterManager::ItemPtr> items{tab("a", "https://a.example/", "of to"), tab("b", "file:///tmp/pasta.txt", "Pasta recipe"),
                                                  std::make_shared<Item>("c", std::nullopt, nullptr)};
    KRTClusterManager::clusterItems(items, 1.0, KRTClusterManager::SortMode::bySize);
    EXPECT_EQ(KRTStringFromEmbeddingExemption(items[0]->pageContext()->embeddingExemption()), "too short");
    EXPECT_EQ(KRTStringFromEmbeddingExemption(items[1]->pageContext()->embeddingExemption()), "not a web page");
    EXPECT_FALSE(items[0]->pageContext()->hasEmbedding());
}

TEST(TabClusteringEngine, ARebuildPublishesItsResultAndTellsTheInspector) {
    outside::dispatch::TestScheduler scheduler;
    auto engine = KRTClusterManager::make();
    engine->setItems(twentyTabsOnThreeTopics());
    int updates = 0;
    auto subscription = outside::NotificationCenter::defaultCenter().addObserver(updateClusterManagerInspector, nullptr, nullptr,
                                                                                 [&](const outside::Notification&) { ++updates; });
    bool done = false;
    engine->rebuildAllClustersNow([&] { done = true; });
    // The rebuild is only queued at this point; nothing is published until runUntilIdle lets it
    // run.
    EXPECT_TRUE(engine->currentResult().clusters.empty());
    scheduler.runUntilIdle();
    EXPECT_TRUE(done);
    EXPECT_EQ(updates, 1);
    const auto state = engine->inspectorState();
    EXPECT_EQ(state.result.clusters.size(), 3u);
    EXPECT_EQ(state.items.size(), 20u);
    EXPECT_EQ(state.embeddingCount, 20u);
    EXPECT_TRUE(state.lastReloadDate);
}

TEST(TabClusteringEngine, AReconciliationAdoptsAResultAndStampsEveryTabWithItsCluster) {
    outside::dispatch::TestScheduler scheduler;
    auto contexts = std::make_shared<KRTPageContextManager>();
    auto engine = KRTClusterManager::make(contexts);
    auto items = twentyTabsOnThreeTopics();
    // A tab without a usable word, which no topic cluster takes: it shows how leftovers are
    // marked, stamped and listed.
    items.push_back(tab("odd", "https://odd.example/", "of to"));
    engine->setItems(items);
    EXPECT_EQ(contexts->pageContexts().size(), items.size());
    engine->rebuildAllClustersNow();
    scheduler.runUntilIdle();
    const auto shadow = engine->shadowResult();
    ASSERT_EQ(shadow.clusters.size(), 3u);
    EXPECT_TRUE(items.back()->pageContext()->wasClusteredNonSemantically());
    EXPECT_FALSE(items.front()->pageContext()->wasClusteredNonSemantically());

    // Reconciled with a result of one cluster: that cluster's tabs take its identifier, the rest none.
    KRTClusterManager::Result one;
    one.clusters = {shadow.clusters[1]};
    // The items come back in full and in order, although the adopted result covers only some of
    // them.
    EXPECT_EQ(engine->reconciledResult(one), items);
    EXPECT_EQ(engine->currentResult().clusters.size(), 1u);
    for (const auto& item : items) {
        const bool inIt = std::find(one.clusters[0].items.begin(), one.clusters[0].items.end(), item) != one.clusters[0].items.end();
        EXPECT_EQ(item->clusterID(), inIt ? std::optional(one.clusters[0].id) : std::nullopt) << item->id();
    }
    // Without a result, the shadow one is adopted again.
    engine->reconciledResult(std::nullopt);
    // Adopting the single cluster did not overwrite the shadow result, so all three are back.
    EXPECT_EQ(engine->currentResult().clusters.size(), 3u);
    for (const auto& cluster : shadow.clusters)
        for (const auto& item : cluster.items) EXPECT_EQ(item->clusterID(), cluster.id) << item->id();
    EXPECT_FALSE(items.back()->clusterID());

    const auto csv = contexts->pageContextsAsCSV();
    EXPECT_EQ(csv.substr(0, csv.find('\n')), "url,title,topic,embeddingExemption");
    // The empty topic leaves two commas together; the title needs no quotes, as it holds no comma,
    // quote or line break.
    EXPECT_NE(csv.find("https://odd.example/,of to,,too short\n"), std::string::npos) << csv;
}

TEST(TabClusteringEngine, TheTopicGeneratorsAvailabilityIsOneValueTheInspectorReadsAndEachChangeIsPosted) {
    int posts = 0;
    auto subscription = outside::NotificationCenter::defaultCenter().addObserver(topicGeneratorAvailabilityDidChange, nullptr, nullptr,
                                                                                 [&](const outside::Notification&) { ++posts; });
    // Relies on the process still holding its initial value, available.
    EXPECT_TRUE(KRTTopicGenerator::isTopicGeneratorAvailable());
    const auto off = outside::lm::Availability::unavailable(outside::lm::Availability::UnavailableReason::ModelNotReady, "warming up");
    KRTTopicGenerator::setAvailability(off);
    KRTTopicGenerator::setAvailability(off);
    EXPECT_FALSE(KRTTopicGenerator::isTopicGeneratorAvailable());
    EXPECT_EQ(KRTClusterManager::make()->inspectorState().topicGeneratorAvailability, off);
    // Also puts the process-wide value back for whichever test runs next.
    KRTTopicGenerator::setAvailability(outside::lm::Availability::available());
    // Two posts for three calls: the second call repeated the value already set.
    EXPECT_EQ(posts, 2);
    EXPECT_TRUE(KRTClusterManager::make()->inspectorState().topicGeneratorAvailability.isAvailable);
}

TEST(TabClusteringEngine, TheMaximumDistanceIsSavedToTheDefaults) {
    auto defaults = outside::Defaults::standard();
    KRTPageContextConfiguration configuration;
    // Binary floating point holds 2.5 exactly, so the comparison after the round trip can be
    // exact.
    configuration.setMaximumDistance(2.5);
    configuration.saveToUserDefaults(*defaults);
    EXPECT_EQ(defaults->doubleForKey(KRTPageContextConfiguration::kMaximumDistanceKey), 2.5);
    // A leftover value would be picked up by the first use of defaultConfiguration() in this
    // process and replace 1.3 there.
    defaults->removeObject(KRTPageContextConfiguration::kMaximumDistanceKey);
}

}  // namespace
