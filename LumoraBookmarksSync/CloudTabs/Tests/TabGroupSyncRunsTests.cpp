// Tab group sync runs against a scripted manager on the virtual clock, and the focus filter
// entities read from a real tab collection.
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <mutex>

#include "LumoraBookmarksSync/CloudTabs/TabGroupSyncRuns.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Folioset/TabCollection/FoliosetTabCollection.h"
#include "Outside/Testing/TemporaryDirectory.h"

using namespace std::chrono_literals;
using outside::Value;

namespace tab_group_sync_runs_tests {

// Plays the manager from a script: the syncs take their results from the front of the queue, and
// an exhausted queue answers 0. The requests and calls are recorded, so a test can check both what
// was asked and how the runs reacted.
struct ScriptedManager : CloudTabGroupSyncManaging {
    bool discretionary = false;
    std::filesystem::path database;
    std::deque<std::uint64_t> results;
    std::vector<std::pair<std::int64_t, bool>> syncs;  // (kind, local change)
    int zoneClears = 0, migrations = 0;
    bool shouldScheduleDiscretionarySync() override { return discretionary; }
    std::filesystem::path databasePath() override { return database; }
    std::int64_t storeOwner() override { return 1; }
    void beginSyncing(std::int64_t kind, bool isLocalChange, std::function<void(std::uint64_t)> completion) override {
        syncs.emplace_back(kind, isLocalChange);
        auto result = results.empty() ? 0 : results.front();
        if (!results.empty()) results.pop_front();
        // The completion is posted to the main queue instead of being called inline, so
        // beginSyncing returns first and the result arrives only once the clock drains the queue.
        outside::dispatch::Queue::main()->async([completion, result] { completion(result); });
    }
    void clearCachedRecordZoneAfterAccountChange() override { ++zoneClears; }
    void startMigrationIfNeeded() override { ++migrations; }
};

class TabGroupSyncRunsTest : public ::testing::Test {
protected:
    outside::testing::TemporaryDirectory home;
    // Declared ahead of the scheduler and the runs, so it is built before them and destroyed after
    // them.
    outside::dispatch::TestScheduler clock;
    outside::ipc::ActivityScheduler scheduler{home / "activities.json"};
    std::shared_ptr<ScriptedManager> manager = std::make_shared<ScriptedManager>();
    std::vector<std::int64_t> subscriptionDelays;
    std::optional<outside::Data> hash = outside::Data{1, 2, 3};
    int cloudTabNotices = 0;
    std::shared_ptr<TabGroupSyncRuns> runs;

    // The database path is named here but no file is created, so a test starts with a missing
    // database unless it writes one itself.
    void SetUp() override {
        manager->database = home / "TabGroups.db";
        TabGroupSyncRuns::Environment environment;
        environment.manager = manager;
        environment.tabCollectionPathOverride = home / "TabCollection.db";
        environment.scheduler = &scheduler;
        environment.isSyncEnabled = [] { return true; };
        // Reads the member at call time, so assigning `hash` in the middle of a test acts as a
        // change of account.
        environment.accountHash = [this] { return hash; };
        environment.registerTabGroupSubscriptions = [this](std::int64_t delay) { subscriptionDelays.push_back(delay); };
        environment.attemptCloudTabsSyncForPushNotification = [this] { ++cloudTabNotices; };
        runs = TabGroupSyncRuns::make(std::move(environment));
    }
    // The runs go first and the queue is drained afterwards, while the members that leftover
    // blocks may refer to are still alive.
    void TearDown() override {
        runs.reset();
        clock.runUntilIdle();
    }
    // Posts the trigger to the main queue and drains it, so the scripted completion, itself posted
    // to that queue, has also run by the time this returns.
    void attempt(std::uint64_t trigger) {
        outside::dispatch::Queue::main()->async([this, trigger] { runs->attemptTabGroupsSyncForTrigger(trigger); });
        clock.runUntilIdle();
    }
};

TEST(TabGroupSyncKindsTest, OneKindPerTrigger) {
    // Trigger 3 jumps to 205, so the kind is not simply the trigger plus 201. The values 6 and 99
    // pin the fallback, which is the same kind as trigger 0.
    const std::pair<std::uint64_t, std::int64_t> cases[] = {{0, 201}, {1, 202}, {2, 203}, {3, 205}, {4, 206}, {5, 207}, {6, 201}, {99, 201}};
    for (auto [trigger, kind] : cases) EXPECT_EQ(TabGroupSyncRuns::operationGroupKindForTrigger(trigger), kind) << trigger;
}

TEST_F(TabGroupSyncRunsTest, AMissingDatabaseStopsAllButLocalChanges) {
    attempt(2);
    EXPECT_TRUE(manager->syncs.empty()) << "no database file, no sync";
    // Trigger 0 counts as a local change, which is why it goes through while the file is still
    // missing.
    attempt(0);
    ASSERT_EQ(manager->syncs.size(), 1u);
    EXPECT_EQ(manager->syncs[0], std::make_pair(std::int64_t{201}, true));

    // An empty file is enough here: its presence lets the push through.
    std::ofstream(manager->database) << "";
    attempt(1);
    ASSERT_EQ(manager->syncs.size(), 2u);
    EXPECT_EQ(manager->syncs[1], std::make_pair(std::int64_t{202}, false)) << "a push is no local change";
}

TEST_F(TabGroupSyncRunsTest, DiscretionaryPushesAndRetriesWaitForTheNetworkActivity) {
    std::ofstream(manager->database) << "";
    // With the network off the activity cannot run, so the discretionary push has to stay pending
    // until the network returns below.
    scheduler.setNetworkAvailable(false);
    manager->discretionary = true;
    attempt(1);
    EXPECT_TRUE(manager->syncs.empty());
    scheduler.setNetworkAvailable(true);
    clock.runUntilIdle();
    EXPECT_EQ(manager->syncs.size(), 1u);

    // Result 3 of an immediate run is tried again once through the activity.
    manager->discretionary = false;
    // The immediate run takes the first 3 and its retry the second. If the retry were itself
    // retried, a further sync would show up in the counts below.
    manager->results = {3, 3};
    attempt(4);
    // One sync from the push above, one immediate run and one retry make three.
    EXPECT_EQ(manager->syncs.size(), 3u);
    EXPECT_EQ(manager->syncs[1].first, 206);
    EXPECT_EQ(manager->syncs[2].first, 206);
    clock.advance(1h);
    EXPECT_EQ(manager->syncs.size(), 3u) << "a run from the activity is not retried";
    EXPECT_FALSE(scheduler.registeredCriteria(TabGroupSyncRuns::kTabGroupSyncActivityIdentifier));
}

TEST_F(TabGroupSyncRunsTest, TheMigrationStartsOncePerAccount) {
    // No database file is written in this test, so it relies on trigger 0 being let through
    // without one.
    manager->results = {2, 1, 2};
    attempt(0);
    attempt(0);
    EXPECT_EQ(manager->migrations, 1) << "the second run on the same account logs the duplicate";
    // Two registrations with a delay of 5 stand against one migration, so the limit of once per
    // account applies to the migration and not to the subscriptions.
    EXPECT_EQ(subscriptionDelays, (std::vector<std::int64_t>{5, 5}));
    hash = outside::Data{9};
    attempt(0);
    EXPECT_EQ(manager->migrations, 2) << "another account migrates again";
}

TEST_F(TabGroupSyncRunsTest, ZoneChangesReachCloudTabsOnlyForTheirZone) {
    runs->didFindChangesToRecordZonesWithIDs({QSRecordZoneID("TabGroup-1")});
    EXPECT_EQ(cloudTabNotices, 0);
    // The clock is not run between the call and the check, so the notice has to be given before
    // the call returns. A list that mixes zones gives one notice.
    runs->didFindChangesToRecordZonesWithIDs({QSRecordZoneID("TabGroup-1"), QSRecordZoneID("CloudTabs")});
    EXPECT_EQ(cloudTabNotices, 1);
}

TEST_F(TabGroupSyncRunsTest, FocusEntitiesComeFromTheTabCollection) {
    // The titles are the user's: their lines carry only a hash of them, whatever the private
    // logging switch. A refused listing of profiles is an error line of the quick-link log.
    std::mutex lock;
    std::vector<outside::log::Record> records;
    outside::log::setSinkForTesting([&](const outside::log::Record& record) {
        std::lock_guard hold(lock);
        records.push_back(record);
    });
    auto entities = [&](bool profiles, bool entitled) {
        // The placeholder element makes a callback that never comes visible: the result would then
        // hold one element, and a check for an empty list would fail instead of passing by
        // accident.
        Value::Array out{Value("unset")};
        if (profiles) {
            runs->fetchProfileEntities(entitled, [&](Value::Array a) { out = std::move(a); });
        } else {
            runs->fetchTabGroupEntities(entitled, [&](Value::Array a) { out = std::move(a); });
        }
        clock.runUntilIdle();
        return out;
    };
    auto configuration = QNCollectionConfiguration::lumoraTabCollectionConfiguration();
    // The same path as the override in SetUp, so the runs read the collection that this test
    // fills.
    configuration.setDatabasePathOverride(home / "TabCollection.db");
    auto collection = FoliosetTabCollection::initWithConfiguration(configuration);
    ASSERT_TRUE(collection);
    collection->createProfile("Work");
    collection->createTabGroup("Trip", 0);
    EXPECT_TRUE(entities(true, true).empty()) << "one profile: nothing to choose";
    collection->createProfile("Home");
    auto profiles = entities(true, true);
    ASSERT_EQ(profiles.size(), 2u);
    EXPECT_EQ(profiles[1].asDictionary()->at(KRTLumoraBookmarksSyncAgentProfileTitleKey), Value("Home"));
    auto groups = entities(false, true);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].asDictionary()->at(KRTLumoraBookmarksSyncAgentTabGroupTitleKey), Value("Trip"));
    {
        std::lock_guard hold(lock);
        int mappings = 0;
        for (const auto& r : records) {
            if (r.message.rfind("Mapping ", 0) != 0) continue;
            ++mappings;
            for (const char* title : {"Work", "Home", "Trip"}) EXPECT_EQ(r.message.find(title), std::string::npos) << r.message;
            EXPECT_EQ(r.message.find("<private>"), std::string::npos) << "a hash, not a placeholder: " << r.message;
        }
        // Two profiles and one tab group make three lines. The earlier listing with a single
        // profile must therefore not have logged a mapping.
        EXPECT_EQ(mappings, 3);
        // Drops the lines of the permitted listings, so that the check on refusals sees what the
        // two refused calls logged.
        records.clear();
    }
    EXPECT_TRUE(entities(true, false).empty());
    EXPECT_TRUE(entities(false, false).empty());
    // With the sink removed, the loop below can read the records without taking the lock.
    outside::log::setSinkForTesting(nullptr);
    std::vector<outside::log::Record> refusals;
    for (const auto& r : records) {
        if (r.category == "QuillaLink") refusals.push_back(r);
    }
    ASSERT_EQ(refusals.size(), 1u) << "only the refused listing of profiles is noted";
    EXPECT_EQ(refusals[0].level, outside::log::Level::Error);
    EXPECT_EQ(refusals[0].message, "");
}

}  // namespace tab_group_sync_runs_tests
