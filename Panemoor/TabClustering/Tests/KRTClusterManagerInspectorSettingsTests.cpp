/*
 * Checks the settings model behind the inspector's distance slider, then the two rules that pick a
 * tab's badge and build the cluster outline. The settings tests move a test scheduler by hand, so
 * the one-second wait before a save can be checked to the millisecond. A save ends up in the
 * shared page context configuration and in the standard defaults, which outlive a test, so the
 * fixture puts both back. The rule tests need neither a scheduler nor a running engine: they build
 * their input directly and compare the returned values.
 */
#include <gtest/gtest.h>

#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Panemoor/TabClustering/KRTClusterManagerInspectorSettings.h"

namespace {

using namespace panemoor::tab_clustering;
using namespace std::chrono_literals;

class InspectorSettingsTest : public ::testing::Test {
protected:
    // A save leaves its value in two places, so both are reset. The key is removed last, which
    // also clears anything the setter may have stored under it.
    void TearDown() override {
        KRTPageContextConfiguration::defaultConfiguration().setMaximumDistance(KRTPageContextConfiguration::kDefaultMaximumDistance);
        outside::Defaults::standard()->removeObject(KRTPageContextConfiguration::kMaximumDistanceKey);
    }
    // As a fixture member it exists before the test body creates a model and outlives the models
    // local to that body.
    outside::dispatch::TestScheduler scheduler;
};

TEST_F(InspectorSettingsTest, ADragEndedWithinASecondSavesOnceASecondAfterLettingGo) {
    int saves = 0;
    auto settings = Settings::make([&] { ++saves; });
    EXPECT_EQ(settings->maximumDistance.get(), KRTPageContextConfiguration::kDefaultMaximumDistance);
    settings->editingChanged();
    settings->maximumDistance.set(2.0);
    scheduler.advance(500ms);
    settings->maximumDistance.set(3.5);
    settings->editingChanged();
    // The first call set a save for 1000 ms, and the second one, at 500 ms, moved it to 1500 ms.
    // This step stops at 1499 ms, past the first due time, so a timer that was not replaced would
    // show up as a save here.
    scheduler.advance(999ms);
    EXPECT_EQ(saves, 0);
    scheduler.advance(1ms);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(KRTPageContextConfiguration::defaultConfiguration().maximumDistance(), 3.5);
    EXPECT_EQ(outside::Defaults::standard()->doubleForKey(KRTPageContextConfiguration::kMaximumDistanceKey), 3.5);
    // No second save may trail behind, neither from the replaced timer nor from a repeating one.
    scheduler.advance(5s);
    EXPECT_EQ(saves, 1);
    // A new model starts from the configured distance, not from the default.
    EXPECT_EQ(Settings::make({})->maximumDistance.get(), 3.5);
}

// The first timer fires at 1 s, while the slider is still held, and saves 4.0. Setting 6.0 starts
// no timer by itself, so the next 2 s save nothing; the call at 3 s, on letting go, leads to the
// second save at 4 s.
TEST_F(InspectorSettingsTest, AHeldSliderSavesInTheMiddleAndAgainAfterLettingGo) {
    std::vector<double> saved;
    // Reads the shared configuration instead of the model, which proves that the new distance is
    // already stored there when the host is told.
    auto settings = Settings::make([&] { saved.push_back(KRTPageContextConfiguration::defaultConfiguration().maximumDistance()); });
    settings->editingChanged();
    settings->maximumDistance.set(4.0);
    scheduler.advance(1s);
    settings->maximumDistance.set(6.0);
    scheduler.advance(2s);
    settings->editingChanged();
    scheduler.advance(1s);
    EXPECT_EQ(saved, (std::vector<double>{4.0, 6.0}));
}

TEST_F(InspectorSettingsTest, ASaveDueAfterTheModelIsGoneIsDropped) {
    int saves = 0;
    auto settings = Settings::make([&] { ++saves; });
    settings->editingChanged();
    settings->maximumDistance.set(9.0);
    auto timer = settings->saveTimer.get();
    // Drops the model before its one-second wait is over. The clock then runs past the due time,
    // and 9.0, which so far was only in the model, must reach neither the host nor the
    // configuration.
    settings.reset();
    scheduler.advance(2s);
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(KRTPageContextConfiguration::defaultConfiguration().maximumDistance(), KRTPageContextConfiguration::kDefaultMaximumDistance);
}

TEST_F(InspectorSettingsTest, ObserversAreToldOfEachNewTimerAndOfEveryWriteOfTheHostsClosure) {
    auto settings = Settings::make({});
    EXPECT_EQ(settings->saveTimer.get(), nullptr);
    int timers = 0, updates = 0, distances = 0;
    auto timerSub = settings->saveTimer.observeChanges([&] { ++timers; });
    auto updateSub = settings->didUpdate.observeChanges([&] { ++updates; });
    auto distanceSub = settings->maximumDistance.observeChanges([&] { ++distances; });
    // Writing null over null is no change, so observers stay quiet.
    settings->saveTimer.set(nullptr);
    EXPECT_EQ(timers, 0);
    // Two calls give exactly two notifications, so replacing a timer is one write, with no null
    // written in between.
    settings->editingChanged();
    const auto first = settings->saveTimer.get();
    settings->editingChanged();
    EXPECT_EQ(timers, 2);
    EXPECT_NE(settings->saveTimer.get(), first);
    settings->saveTimer.set(settings->saveTimer.get());
    EXPECT_EQ(timers, 2);
    // A save keeps the invalidated timer and writes nothing the view would redraw for.
    settings->save();
    EXPECT_NE(settings->saveTimer.get(), nullptr);
    EXPECT_EQ(timers, 2);
    // Two `std::function` values can't be compared for equality, so each write counts as a change,
    // even an empty closure over an empty one. The timer and the distance can be compared, and for
    // them an equal write is silent.
    settings->didUpdate.set({});
    settings->didUpdate.set({});
    EXPECT_EQ(updates, 2);
    settings->maximumDistance.set(settings->maximumDistance.get());
    EXPECT_EQ(distances, 0);
}

TEST_F(InspectorSettingsTest, TheLabelShowsTwoDecimals) {
    auto settings = Settings::make({});
    // 0.1 and 10.0 show that the zeros at the end are kept. 1.305 is the tie case: it gives 1.30,
    // where rounding halves up would give 1.31.
    const std::vector<std::pair<double, std::string>> cases{{0.1, "0.10"}, {10.0, "10.00"}, {1.305, "1.30"}};
    for (const auto& [value, label] : cases) {
        settings->maximumDistance.set(value);
        EXPECT_EQ(settings->valueLabel(), label);
    }
}

TEST(ClusteringInspectorRules, TheFirstRuleThatAppliesGivesTheBadge) {
    auto context = [](std::optional<std::string> topic, std::int64_t exemption, bool embedded) {
        auto made = KRTPageContext::make(0, *outside::URL::parse("https://a.example/"), "A", std::nullopt, std::nullopt);
        made->setTopicTitle(std::move(topic));
        made->setEmbeddingExemption(exemption);
        made->setHasEmbedding(embedded);
        return made;
    };
    // Each row still meets conditions of later rules, which fixes the order: a topic wins over an
    // exemption of 1, that exemption wins over an embedding, and only with exemption 0 does the
    // embedding decide between "noise" and "no embedding".
    const std::vector<std::pair<std::shared_ptr<KRTPageContext>, Badge>> cases{
        {nullptr, {"no page context", outside::ui::Color::red()}},
        {context("Cooking", 1, true), {"Cooking", outside::ui::Color::green()}},
        {context(std::nullopt, 1, true), {"too short", outside::ui::Color::secondary()}},
        {context(std::nullopt, 0, true), {"noise", outside::ui::Color::blue()}},
        {context(std::nullopt, 0, false), {"no embedding", outside::ui::Color::secondary()}},
    };
    for (const auto& [pageContext, badge] : cases) EXPECT_EQ(badgeForItem(KRTClusterManager::Item("t", "T", pageContext)), badge) << badge.title;
}

TEST(ClusteringInspectorRules, TheOutlineListsTopicClustersWithTheirTabsUnderIdentitiesOfTheirOwn) {
    KRTClusterManager::InspectorState state;
    // The same tab sits in the topic and in the user group, so it would be listed twice if groups
    // were not left out.
    auto tab = std::make_shared<KRTClusterManager::Item>("tab", "T", nullptr);
    KRTClusterManager::Cluster topic{outside::UUID::random(), "Topic", {}, KRTClusterManager::Cluster::ClusterType::topic, {tab}};
    KRTClusterManager::Cluster empty{outside::UUID::random(), "Empty", {}, KRTClusterManager::Cluster::ClusterType::topic, {}};
    KRTClusterManager::Cluster group{outside::UUID::random(), "Group", {}, KRTClusterManager::Cluster::ClusterType::userGroup, {tab}};
    // The group stands between the two topics: the outline must skip it, keep the order of the
    // others, and keep the empty topic as a row without children.
    state.result.clusters = {topic, group, empty};
    const auto outline = clusterOutline(state);
    ASSERT_EQ(outline.size(), 2u);
    EXPECT_EQ(outline[0].id(), OutlineItemID(topic.id));
    ASSERT_EQ(outline[0].children().size(), 1u);
    EXPECT_EQ(outline[0].children()[0].id(), OutlineItemID(std::string("tab")));
    EXPECT_TRUE(outline[1].children().empty());
    // A cluster's UUID and a tab ID spelled with the same characters must stay different
    // identities, or a cluster row and a tab row could be taken for one another.
    const std::string sameText = topic.id.uuidString();
    EXPECT_NE(OutlineItemID(topic.id), OutlineItemID(sameText));
}

}  // namespace
