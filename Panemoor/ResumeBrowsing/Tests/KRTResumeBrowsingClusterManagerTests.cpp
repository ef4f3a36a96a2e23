/*
 * Drives the cluster manager with made-up tabs and checks the clusters, log records and
 * announcements that result. The fixture acts as the browser through a fixed tab source and counts
 * the update notifications. Queued announcements run when a test calls runUntilIdle, which lets it
 * look at the count before and after. The browser defaults and the clustering switch outlive a
 * single test, so they are set before each one and put back afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <type_traits>

#include "Outside/Base/Defaults.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/KRTSharedFeatureAvailability.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Velloway/TabClustering/KRTTabClusteringKeys.h"
#include "Panemoor/ResumeBrowsing/KRTResumeBrowsingClusteringSteps.h"
#include "Panemoor/ResumeBrowsing/KRTResumeBrowsingWindowManager.h"
#include "Panemoor/ResumeBrowsing/Tests/ResumeBrowsingFixtures.h"

namespace {

using namespace resume_browsing_test;
namespace steps = panemoor::resume_browsing;
// In seconds. Seven of these make 604800, the manager's age limit, so 8 * kDay lies one day past
// it.
constexpr double kDay = 86400;

class ResumeBrowsingClusterManagerTest : public ::testing::Test {
protected:
    // The defaults and the switch are set before the manager exists, so these writes cannot make
    // it schedule an announcement that would disturb updateCount.
    void SetUp() override {
        defaults = lumora_browserDefaults();
        defaults->setBool(true, KRTCloudTabsOnStartPageConsentPreferenceKey);
        defaults->removeObject(KRTResumeBrowsingHiddenClustersKey);
        KRTSharedFeatureAvailability::setPageClusteringEnabled(true);
        manager = KRTResumeBrowsingClusterManager::make();
        manager->setDelegate(tabs);
        updates = outside::NotificationCenter::defaultCenter().addObserver(KRTResumeBrowsingClusterManagerDidUpdateClusters, nullptr, nullptr,
                                                                          [this](const outside::Notification&) { ++updateCount; });
    }
    // Undoes the shared settings, including those a test changed halfway, so that the next test
    // does not inherit them.
    void TearDown() override {
        defaults->removeObject(KRTCloudTabsOnStartPageConsentPreferenceKey);
        defaults->removeObject(KRTResumeBrowsingHiddenClustersKey);
        KRTSharedFeatureAvailability::setPageClusteringEnabled(true);
    }

    // Three closed tabs of `topic`, closed a minute apart, the newest `secondsAgo`.
    void closeThree(const std::string& topic, double secondsAgo = 0) {
        // Neighbours lie 60 seconds apart, well under the 480 that filterForTimeThreshold allows,
        // so the three always pass as one run. Starting at 3600, the tabs are 3600, 3660 and 3720
        // seconds old.
        for (int i = 0; i < 3; ++i) tabs->closed.push_back(closedTab(topic, std::to_string(i), secondsAgo + 60 * i));
    }
    void remoteThree(const std::string& topic, std::optional<std::string> device, double secondsAgo = 0) {
        // Topic, index and device together keep the second argument distinct, as in "Split0D1" and
        // "Split0D2", so the same topic on two devices shares no page.
        for (int i = 0; i < 3; ++i) tabs->remote.push_back(remoteTab(topic, topic + std::to_string(i) + device.value_or(""), secondsAgo + i, device));
    }
    // Joins the titles with commas, so one string comparison checks the number of clusters and
    // their order.
    std::string titles(const std::vector<KRTResumeBrowsingClusterPtr>& clusters) {
        std::string text;
        for (const auto& cluster : clusters) text += (text.empty() ? "" : ",") + cluster->title();
        return text;
    }

    // Declared first, so it is built before the manager and the subscription and destroyed after
    // them.
    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<outside::Defaults> defaults;
    // The manager holds its delegate weakly, so this pointer is what keeps the tab source alive
    // during a test.
    std::shared_ptr<FixedTabs> tabs = std::make_shared<FixedTabs>();
    std::shared_ptr<KRTResumeBrowsingClusterManager> manager;
    outside::Subscription updates;
    int updateCount = 0;
};

// The topics are added out of age order (two days, one day, ten seconds), so the expected order
// can only come from sorting across both kinds.
TEST_F(ResumeBrowsingClusterManagerTest, ClustersOfBothKindsComeNewestFirst) {
    closeThree("Closed Old", 2 * kDay);
    remoteThree("Remote", "D1", kDay);
    closeThree("Closed New", 10);
    const auto clusters = manager->clusters("p");
    EXPECT_EQ(titles(clusters), "Closed New,Remote,Closed Old");
    ASSERT_EQ(clusters.size(), 3u);
    EXPECT_EQ(clusters[1]->kind(), KRTResumeBrowsingClusterKind::remote);
    EXPECT_TRUE(clusters[1]->remoteClusterConfiguration());
    EXPECT_EQ(clusters[0]->remoteClusterConfiguration(), nullptr);
    EXPECT_EQ(clusters[0]->identifier().size(), 64u);
    EXPECT_EQ(clusters[0]->profileIdentifier(), "p");
    // The first and last item hold the same box, as assignTopicID gives one to the whole cluster.
    EXPECT_EQ(clusters[0]->items()[0]->topicIDBox(), clusters[0]->items()[2]->topicIDBox());
}

// Covers both switches in turn: consent governs the remote tabs, the clustering feature the
// recently closed ones. The ask counters show that the delegate is not even called, which the
// titles alone could not prove.
TEST_F(ResumeBrowsingClusterManagerTest, WithoutConsentTheRemoteTabsAreNotAskedFor) {
    remoteThree("Remote", "D1");
    closeThree("Closed");
    defaults->setBool(false, KRTCloudTabsOnStartPageConsentPreferenceKey);
    EXPECT_EQ(titles(manager->clusters("p")), "Closed");
    EXPECT_EQ(tabs->remoteAsks, 0);
    defaults->setBool(true, KRTCloudTabsOnStartPageConsentPreferenceKey);
    KRTSharedFeatureAvailability::setPageClusteringEnabled(false);
    // The first request has already asked for closed tabs, so the counter starts again before the
    // second.
    tabs->closedAsks = 0;
    EXPECT_EQ(titles(manager->clusters("p")), "Remote");
    EXPECT_EQ(tabs->closedAsks, 0);
}

TEST_F(ResumeBrowsingClusterManagerTest, RemoteGroupsNeedThreeURLsADeviceAndATitle) {
    // Three tabs but only two URLs: after the repeated "x" is dropped, two items remain, below the
    // minimum of three.
    tabs->remote = {remoteTab("Two", "x", 1, "D1"), remoteTab("Two", "x", 2, "D1"), remoteTab("Two", "y", 3, "D1")};
    remoteThree("NoDevice", std::nullopt);
    remoteThree("Split", "D1");
    remoteThree("Split", "D2");
    const auto clusters = manager->clusters("p");
    ASSERT_EQ(titles(clusters), "Split,Split");
    // The title is the same, so the device has to make the difference in the identifier.
    EXPECT_NE(clusters[0]->identifier(), clusters[1]->identifier());
}

TEST_F(ResumeBrowsingClusterManagerTest, AClusterIsAsOldAsItsFirstItem) {
    // The first item is 691200 seconds old, past the limit of 604800, and the two fresh ones
    // behind it do not save the cluster.
    tabs->remote = {remoteTab("Stale", "a", 8 * kDay, "D1"), remoteTab("Stale", "b", 1, "D1"), remoteTab("Stale", "c", 1, "D1")};
    // The first item sits exactly on the limit and is accepted; the other two are one and two
    // seconds older and do not count against it.
    remoteThree("Edge", "D1", KRTResumeBrowsingClusterManager::kAgeLimitSeconds);
    EXPECT_EQ(titles(manager->clusters("p")), "Edge");
}

// Checks that requests made before the queue runs collapse into one announcement, whichever thread
// or trigger they come from, and that a later burst announces again.
TEST_F(ResumeBrowsingClusterManagerTest, BurstsOfReloadsAnnounceOnceOnTheMainQueue) {
    std::thread background([&] {
        for (int i = 0; i < 5; ++i) manager->reloadClusters();
    });
    // Joining first makes sure that all five calls are done, so the zero below means "queued but
    // not run" and not "not yet called".
    background.join();
    EXPECT_EQ(updateCount, 0);
    scheduler.runUntilIdle();
    EXPECT_EQ(updateCount, 1);
    // Three different triggers, two notifications and a changed default, fall in one turn of the
    // queue and raise the count by one, from 1 to 2.
    outside::NotificationCenter::defaultCenter().post(KRTResumeBrowsingClusterManagerShouldUpdateClusters);
    outside::NotificationCenter::defaultCenter().post("KRTRecentsStoreDidRebuildRecentItems");
    defaults->setBool(false, KRTTabClusteringPolicyKey);
    scheduler.runUntilIdle();
    EXPECT_EQ(updateCount, 2);
    defaults->removeObject(KRTTabClusteringPolicyKey);
    scheduler.runUntilIdle();
    // Removing the key may itself announce, so the count is taken after the queue has settled and
    // the next check is relative to it.
    const int before = updateCount;
    outside::NotificationCenter::defaultCenter().post(topicGeneratorAvailabilityDidChange);
    manager->_topicGeneratorAvailabilityDidChange();
    scheduler.runUntilIdle();
    EXPECT_EQ(updateCount, before + 1) << "the topic generator's observer reloads like the others";
}

TEST_F(ResumeBrowsingClusterManagerTest, EveryManagerIsSharedObservesAndDelegatesItsContextManager) {
    // A manager outside a shared pointer would never clear its pending announcement.
    EXPECT_FALSE((std::is_default_constructible_v<KRTResumeBrowsingClusterManager>)) << "only make() builds a manager";
    // A copy of the shared pointer, so the context manager outlives the manager and its delegate
    // can be read afterwards.
    const auto context = manager->contextManager();
    EXPECT_EQ(context->delegate(), manager);
    // Drops the last strong reference. Had an observer or the context manager held the manager
    // strongly, it would survive here and the two checks below would fail.
    manager.reset();
    outside::NotificationCenter::defaultCenter().post(KRTResumeBrowsingClusterManagerShouldUpdateClusters);
    scheduler.runUntilIdle();
    EXPECT_EQ(updateCount, 0) << "a manager that is gone observes nothing";
    EXPECT_EQ(context->delegate(), nullptr);
}

TEST_F(ResumeBrowsingClusterManagerTest, AnAddedRemoteClusterLogsItsItemsInListNotation) {
    remoteThree("Remote", "D1");
    std::vector<outside::log::Record> records;
    // The expected message contains the topic and item descriptions in full, so private values
    // have to be logged in the open for this request.
    outside::log::setPrivateLoggingEnabled(true);
    outside::log::setSinkForTesting([&](const outside::log::Record& record) { records.push_back(record); });
    const auto clusters = manager->clusters("p");
    // The sink refers to the local vector, so it is removed before that vector goes out of scope.
    outside::log::setSinkForTesting(nullptr);
    outside::log::setPrivateLoggingEnabled(false);
    ASSERT_EQ(clusters.size(), 1u);
    const auto& items = clusters[0]->items();
    const std::string expected = "Adding remote cluster for topic Remote, items = ([" + items[0]->debugDescription() + ", " + items[1]->debugDescription() +
                                 ", " + items[2]->debugDescription() + "])";
    // Searches all records, as a request may log other messages too.
    const bool logged = std::any_of(records.begin(), records.end(), [&](const auto& record) { return record.message == expected; });
    EXPECT_TRUE(logged) << expected;
}

// Follows one topic through hiding, hiding again and clearing, with a second profile as control.
TEST_F(ResumeBrowsingClusterManagerTest, AHiddenTopicStaysHiddenUntilItIsCleared) {
    closeThree("Cooking");
    // An hour older than "Cooking", which fixes the order and makes clusters[0] the one that gets
    // hidden.
    closeThree("Travel", 3600);
    auto clusters = manager->clusters("A");
    ASSERT_EQ(titles(clusters), "Cooking,Travel");
    std::vector<outside::log::Record> records;
    outside::log::setSinkForTesting([&](const outside::log::Record& record) { records.push_back(record); });
    manager->hideCluster(*clusters[0], "A");
    // Removed at once, so the two records counted are those of hideCluster and not of the requests
    // that follow.
    outside::log::setSinkForTesting(nullptr);
    EXPECT_EQ(records.size(), 2u);
    scheduler.runUntilIdle();
    EXPECT_EQ(updateCount, 1);
    EXPECT_EQ(titles(manager->clusters("A")), "Travel");
    EXPECT_EQ(titles(manager->clusters("B")), "Cooking,Travel");
    // The store is keyed by cluster identifier, so hiding the same cluster twice leaves one entry.
    manager->hideCluster(*clusters[0], "A");
    auto stored = steps::storedHiddenClusters(*defaults);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->at("A").size(), 1u);
    manager->clearAllHiddenTopicsForProfileIdentifier("A");
    EXPECT_EQ(titles(manager->clusters("A")), "Cooking,Travel");
}

// The range runs from 1000 up to but not including 2000: the entries at 1000 and 1500 go, those at
// 2000 and 10 stay. Profile B has an entry at 1000 too, which must survive because the call names
// A.
TEST_F(ResumeBrowsingClusterManagerTest, ClearingADateRangeTakesItsStartAndLeavesItsEnd) {
    const outside::Date t1{1000}, t2{2000};
    steps::HiddenClusters hidden{{"A", {{"atStart", t1}, {"inside", outside::Date{1500}}, {"atEnd", t2}, {"before", outside::Date{10}}}},
                                 {"B", {{"other", t1}}}};
    defaults->setObject(steps::hiddenClustersValue(hidden), KRTResumeBrowsingHiddenClustersKey);
    // With the ends swapped no date can lie in the range, so the stored record must come back
    // unchanged.
    KRTResumeBrowsingClusterManager::clearHiddenTopicsFromDefaults(*defaults, t2, t1, "A");
    EXPECT_EQ(steps::storedHiddenClusters(*defaults), hidden);
    manager->clearHiddenClustersFromDate(t1, t2, "A");
    auto stored = steps::storedHiddenClusters(*defaults);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->at("A"), (std::map<std::string, outside::Date>{{"atEnd", t2}, {"before", outside::Date{10}}}));
    EXPECT_EQ(stored->at("B").size(), 1u);
    // Without dates the profile's whole entry goes, leaving no empty dictionary behind for A.
    KRTResumeBrowsingClusterManager::clearHiddenTopicsFromDefaults(*defaults, "A");
    EXPECT_EQ(steps::storedHiddenClusters(*defaults), (steps::HiddenClusters{{"B", {{"other", t1}}}}));
}

TEST_F(ResumeBrowsingClusterManagerTest, StoredValuesOfAnotherShapeHideNothing) {
    closeThree("Cooking");
    // A text in place of the outer dictionary, a number in place of the inner one, and a
    // well-formed but empty entry. In all three cases the cluster must still be shown.
    const std::vector<outside::Value> values{outside::Value("text"), outside::Value(outside::Value::Dictionary{{"p", outside::Value(3)}}),
                                             outside::Value(outside::Value::Dictionary{{"p", outside::Value(outside::Value::Dictionary{})}})};
    for (const auto& value : values) {
        defaults->setObject(value, KRTResumeBrowsingHiddenClustersKey);
        EXPECT_EQ(titles(manager->clusters("p")), "Cooking");
    }
    defaults->removeObject(KRTResumeBrowsingHiddenClustersKey);
    std::vector<outside::log::Record> records;
    outside::log::setSinkForTesting([&](const outside::log::Record& record) { records.push_back(record); });
    // No clusters are needed: the lookup comes first, so hiddenTopics and the filter each log once
    // even for an empty list.
    steps::filterClustersByHiddenTopics({}, "p");
    EXPECT_EQ(records.size(), 2u) << "nothing stored: the read and the filter each say so";
    // The steps read the browser defaults themselves: an empty entry of the profile hides
    // nothing and says nothing.
    records.clear();
    defaults->setObject(outside::Value(outside::Value::Dictionary{{"p", outside::Value(outside::Value::Dictionary{})}}), KRTResumeBrowsingHiddenClustersKey);
    // An empty set, not an absent one. That difference decides whether the missing-topics messages
    // are logged, hence the empty record list at the end.
    EXPECT_EQ(steps::hiddenTopics("p"), std::optional<std::unordered_set<std::string>>(std::unordered_set<std::string>{}));
    EXPECT_EQ(steps::storedHiddenClusters(), (steps::HiddenClusters{{"p", {}}}));
    outside::log::setSinkForTesting(nullptr);
    EXPECT_TRUE(records.empty());
}

// Without a profile there are no clusters to collect from, so the result is empty although closed
// tabs exist. With "p", the three items of the one cluster give three pages.
TEST_F(ResumeBrowsingClusterManagerTest, AProblemReportWithoutAProfileHasNoPages) {
    closeThree("Cooking");
    EXPECT_TRUE(manager->contextManagerPreparePagesForTapToSnagboard(*manager->contextManager(), std::nullopt).empty());
    auto pages = manager->contextManagerPreparePagesForTapToSnagboard(*manager->contextManager(), std::string("p"));
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0]->topicTitle(), "Cooking");
}

class OpenTopics : public KRTClusterManager::ItemProviding {
public:
    KRTClusterManager::ItemPtr selectedItem() const override { return nullptr; }
    void select(const KRTClusterManager::ItemPtr&) override {}
};

// Three clusters differ from the open topic in one respect at most: the closed "Pasta Recipe"
// matches in kind and name and is left out, the lower-case one differs in spelling, the remote one
// in kind. Their ages of 0, 100 and 200 seconds fix the order.
TEST_F(ResumeBrowsingClusterManagerTest, AWindowIsNotOfferedAClosedTopicItHasOpen) {
    closeThree("Pasta Recipe");
    closeThree("pasta recipe", 100);
    remoteThree("Pasta Recipe", "D1", 200);
    // The window's open tabs: three pasta pages, which its engine names "Pasta Recipe".
    auto engine = KRTClusterManager::make();
    std::vector<KRTClusterManager::ItemPtr> open;
    for (const auto* title : {"Pasta recipe carbonara", "Pasta recipe pesto", "Pasta recipe baked"}) {
        open.push_back(std::make_shared<KRTClusterManager::Item>(title, title, KRTPageContext::make(0, *outside::URL::parse("https://pasta.example/"), title, std::nullopt, std::nullopt)));
    }
    engine->setItems(open);
    engine->rebuildAllClustersNow();
    scheduler.runUntilIdle();
    // The rest of the test rests on this name, so a different result from the engine stops it
    // here.
    ASSERT_EQ(engine->currentResult().topicNames, std::vector<std::string>{"Pasta Recipe"});
    KRTResumeBrowsingWindowManager window(manager, engine);
    // An engine without tabs has no topic names, so this window shows the unfiltered list.
    KRTResumeBrowsingWindowManager otherWindow(manager, KRTClusterManager::make());
    const auto shown = window.clustersForProfileWithIdentifier("p");
    EXPECT_EQ(titles(shown), "pasta recipe,Pasta Recipe");
    EXPECT_EQ(shown[1]->kind(), KRTResumeBrowsingClusterKind::remote);
    const auto all = otherWindow.clustersForProfileWithIdentifier("p");
    EXPECT_EQ(titles(all), "Pasta Recipe,pasta recipe,Pasta Recipe");
    // The second list comes from a new request, so this passes by cluster equality and not by
    // shared pointers.
    EXPECT_TRUE(KRTResumeBrowsingWindowManager::currentClustersAreEqualToNewClusters(all, manager->clusters("p")));
    // The same clusters with the first two swapped: order counts.
    EXPECT_FALSE(KRTResumeBrowsingWindowManager::currentClustersAreEqualToNewClusters(all, {all[1], all[0], all[2]}));
    EXPECT_TRUE(KRTResumeBrowsingWindowManager::currentClustersAreEqualToNewClusters({}, {}));
}

}  // namespace
