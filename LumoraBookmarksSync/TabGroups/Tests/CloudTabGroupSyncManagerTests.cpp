// The tab group sync manager: bursts of requests folded into one, discretionary syncs, the
// readiness gates, the refusals of the browser's sharing calls, and syncs and migration
// through the coordinator with their results posted.
#include <gtest/gtest.h>

#include "LumoraBookmarksSync/BookmarkSync/Tests/BookmarkSyncTestSupport.h"
#include "LumoraBookmarksSync/Support/Tests/MainQueueRun.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupSyncManager.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Nimbra/Client/NimbraTransport.h"
#include "Outside/Nimbra/Server/NimbraStorageEngines.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace tab_group_manager_tests {

using outside::nimbra::NimbraServer;

struct Owner : CloudTabGroupSyncManagerDelegate {
    bool entitled = true;
    bool morwen = true;
    bool answers = true;
    std::vector<outside::dispatch::TimePoint> requests;
    bool hasEntitlementForSensitiveOperationInCloudTabGroupSyncManager(CloudTabGroupSyncManager&) override { return entitled; }
    bool isDeviceToDeviceEncryptionEnabledForCloudTabGroupSyncManager(CloudTabGroupSyncManager&) override { return morwen; }
    bool answersUserDidUpdateCloudTabGroupSyncManagerDatabase() const override { return answers; }
    void userDidUpdateCloudTabGroupSyncManagerDatabase(CloudTabGroupSyncManager&) override { requests.push_back(outside::dispatch::now()); }
};

class CloudTabGroupSyncManagerTest : public ::testing::Test {
protected:
    outside::testing::TemporaryDirectory home;
    std::shared_ptr<NimbraServer> server;
    std::shared_ptr<Owner> owner = std::make_shared<Owner>();
    std::vector<std::uint64_t> posted;
    std::function<void()> onPosted;

    void SetUp() override {
        auto storage = outside::nimbra::openSQLiteStorage((home / "records.db").string());
        ASSERT_TRUE(storage);
        server = NimbraServer::make(*storage);
    }
    std::shared_ptr<CloudTabGroupSyncManager> manager(std::int64_t storeOwner = 1, outside::ipc::ActivityScheduler* scheduler = nullptr) {
        QNCollectionConfiguration configuration(1, storeOwner);
        configuration.setDatabasePathOverride(home / "TabCollection.db");
        auto container = QSContainer::make("com.zantic.Lumora.Bookmarks", outside::nimbra::makeInProcessTransport(server, *server->provisionDevice("alice", "A")));
        CloudTabGroupSyncManager::Options options;
        options.makesSyncDebugger = false;
        options.scheduler = scheduler;
        options.postSyncResult = [this](std::uint64_t result) {
            posted.push_back(result);
            if (onPosted) onPosted();
        };
        auto made = CloudTabGroupSyncManager::make(configuration, container, std::make_shared<bookmark_sync_testing::SyncTestAccounts>(), options);
        made->setDelegate(owner);
        return made;
    }
};

TEST_F(CloudTabGroupSyncManagerTest, ABurstOfRequestsBecomesOneASecondAfterTheLast) {
    auto m = manager();
    outside::dispatch::TestScheduler scheduler;
    const auto start = scheduler.now();
    EXPECT_FALSE(m->shouldScheduleDiscretionarySync()) << "the browser counts as running until told";
    m->browserProcessDidChangeRunningState(false);
    EXPECT_TRUE(m->shouldScheduleDiscretionarySync()) << "no request made yet";
    for (int i = 0; i < 5; ++i) {
        m->scheduleSyncIfNeeded();
        scheduler.advance(std::chrono::milliseconds(500));
    }
    EXPECT_TRUE(owner->requests.empty());
    scheduler.advance(std::chrono::seconds(2));
    ASSERT_EQ(owner->requests.size(), 1u);
    EXPECT_EQ(owner->requests[0] - start, std::chrono::milliseconds(3000));
    // For ten minutes after a request a push may wait for a better time; then no longer.
    EXPECT_TRUE(m->shouldScheduleDiscretionarySync());
    scheduler.advance(std::chrono::seconds(601));
    EXPECT_FALSE(m->shouldScheduleDiscretionarySync());
    m->browserProcessDidChangeRunningState(true);
    EXPECT_FALSE(m->shouldScheduleDiscretionarySync());

    // No request without the caller's entitlement, or from an owner that takes none.
    owner->entitled = false;
    m->scheduleSyncIfNeeded();
    owner->entitled = true;
    owner->answers = false;
    m->scheduleSyncIfNeeded();
    scheduler.advance(std::chrono::seconds(5));
    EXPECT_EQ(owner->requests.size(), 1u);
}

TEST_F(CloudTabGroupSyncManagerTest, TheDailyMaintenanceRunsOnAnExistingCollectionAndAsksForASync) {
    outside::dispatch::TestScheduler scheduler;
    outside::ipc::ActivityScheduler activities(home / "activities.json");
    auto m = manager(1, &activities);
    scheduler.runUntilIdle();
    EXPECT_EQ(activities.registeredCriteria(CloudTabGroupMaintenanceActivity::kIdentifier), CloudTabGroupMaintenanceActivity::criteria());
    // Due after four hours: no collection file yet, so nothing is done and no sync asked for.
    scheduler.advance(std::chrono::hours(5));
    EXPECT_TRUE(owner->requests.empty());
    EXPECT_FALSE(std::filesystem::exists(home / "TabCollection.db"));
    // A day later the collection exists: maintained, then a sync is asked for.
    ASSERT_TRUE(FoliosetTabCollection::collectionWithConfiguration(m->configuration()));
    scheduler.advance(std::chrono::hours(30));
    EXPECT_EQ(owner->requests.size(), 1u);
    // Held by another user, the sync lock makes the run end without maintenance.
    auto holder = FoliosetTabCollection::collectionWithConfiguration(m->configuration());
    ASSERT_TRUE(holder && holder->lockSync());
    scheduler.advance(std::chrono::hours(30));
    EXPECT_EQ(owner->requests.size(), 1u);
    holder->unlockSync();
}

TEST_F(CloudTabGroupSyncManagerTest, StoresThatDoNotSyncAndMigrationsRefuseSyncs) {
    for (std::int64_t storeOwner : {0, 4}) {
        auto m = manager(storeOwner);
        EXPECT_FALSE(m->syncCoordinator());
        EXPECT_FALSE(m->cloudBookmarkStore());
        std::optional<std::uint64_t> result;
        m->beginSyncingWithOperationGroupKind(201, true, [&result](std::uint64_t r, std::optional<outside::Error>) { result = r; });
        EXPECT_EQ(result, 4u) << storeOwner;
    }

    auto m = manager();
    ASSERT_TRUE(m->syncCoordinator());
    runMainUntilFinished([&](std::function<void()> finished) {
        m->startMigrationIfNeeded();
        EXPECT_TRUE(m->isMigrating());
        // During the migration: a second one does nothing, a sync is not run.
        m->startMigrationIfNeeded();
        m->beginSyncingWithOperationGroupKind(201, true, [](std::uint64_t r, std::optional<outside::Error>) { EXPECT_EQ(r, 4u); });
        onPosted = finished;
    });
    onPosted = nullptr;
    EXPECT_EQ(posted, std::vector<std::uint64_t>{0});
    EXPECT_FALSE(m->isMigrating());
    std::uint64_t result = 99;
    runMainUntilFinished([&](std::function<void()> finished) {
        m->beginSyncingWithOperationGroupKind(201, true, [&result, finished](std::uint64_t r, std::optional<outside::Error>) {
            result = r;
            finished();
        });
    });
    EXPECT_EQ(result, 0u);
    // Without end-to-end encryption available, not run.
    owner->morwen = false;
    m->beginSyncingWithOperationGroupKind(201, true, [&result](std::uint64_t r, std::optional<outside::Error>) { result = r; });
    EXPECT_EQ(result, 4u);
}

TEST_F(CloudTabGroupSyncManagerTest, SharingCallsAreRefusedWithTheirGatesErrorFirst) {
    auto m = manager();
    const struct {
        bool entitled, morwen;
        std::int64_t code;
    } cases[] = {{false, true, 1}, {true, false, 2}, {true, true, CloudTabGroupSyncManager::kErrorSharingUnavailable}};
    for (const auto& c : cases) {
        owner->entitled = c.entitled;
        owner->morwen = c.morwen;
        std::vector<std::optional<outside::Error>> errors;
        auto reply = [&errors](std::optional<outside::Error> error) { errors.push_back(std::move(error)); };
        m->beginSharingTabGroupWithUUID("G", reply);
        m->acceptShareForURL("nimbra://zone-share/x", reply);
        m->userDidAcceptTabGroupShareWithMetadata(reply);
        ASSERT_EQ(errors.size(), 3u);
        for (const auto& error : errors) {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->domain, "KRTCloudBookmarksErrorDomain");
            EXPECT_EQ(error->code, c.code);
        }
        if (c.code == 1) {
            EXPECT_EQ(errors[0]->failureReason(), "The attempted operation requires an entitlement");
        }
    }
}

}  // namespace tab_group_manager_tests
