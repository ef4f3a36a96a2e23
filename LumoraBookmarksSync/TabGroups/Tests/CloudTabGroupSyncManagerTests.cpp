// The tab group sync manager: bursts of requests folded into one, discretionary syncs, the
// readiness gates, syncs and migration through the coordinator with their results posted; and
// the browser's sharing calls between two accounts of one in-process record server, with their
// refusals and the remote sync observers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>

#include "LumoraBookmarksSync/BookmarkSync/Tests/BookmarkSyncTestSupport.h"
#include "LumoraBookmarksSync/Support/Tests/MainQueueRun.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupSyncManager.h"
#include "LumoraBookmarksSync/TabGroups/Tests/CloudTabGroupSyncManagerTesting.h"
#include "LumoraBookmarksSync/TabGroups/Tests/TabCollectionTestSupport.h"
#include "Outside/LinkSharing/LinkSharing.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Nimbra/Client/NimbraTransport.h"
#include "Outside/Nimbra/Client/QSFetchRecordsOperation.h"
#include "Outside/Nimbra/Server/NimbraStorageEngines.h"
#include "Outside/SQLite/KRTSQLiteExecute.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Velloway/SyncSupport/KRTPerSitePreferencesSQLiteStore.h"

// Runs tab group sync managers against an in-process record server and watches what they ask for
// and report. The fixture builds each manager with its own device, folders and hooks: requests for
// a sync arrive at the shared owner, results of syncs and migrations in a list on the fixture.
// Tests of delays create a TestScheduler before the manager and move its clock by hand, while the
// others run the main queue until a reply comes. The sharing tests wrap a manager, a collection
// and an observer into one browser per account or device, which has to be migrated before it can
// share.
extern char** environ;

namespace tab_group_manager_tests {

using outside::dispatch::Queue;
using outside::nimbra::NimbraServer;

// The delegate the managers question before they act. Everything is allowed at first, so a test
// switches off just the one condition whose refusal it wants to see.
struct Owner : CloudTabGroupSyncManagerDelegate {
    bool entitled = true;
    bool morwen = true;
    bool answers = true;
    bool terms = true;
    // Times rather than a count, so that tests can check how long after its cause a request was
    // made.
    std::vector<outside::dispatch::TimePoint> requests;
    bool hasEntitlementForSensitiveOperationInCloudTabGroupSyncManager(CloudTabGroupSyncManager&) override { return entitled; }
    bool isDeviceToDeviceEncryptionEnabledForCloudTabGroupSyncManager(CloudTabGroupSyncManager&) override { return morwen; }
    bool areAccountTermsVerifiedForCloudTabGroupSyncManager(CloudTabGroupSyncManager&) override { return terms; }
    bool answersUserDidUpdateCloudTabGroupSyncManagerDatabase() const override { return answers; }
    void userDidUpdateCloudTabGroupSyncManagerDatabase(CloudTabGroupSyncManager&) override { requests.push_back(outside::dispatch::now()); }
};

class CloudTabGroupSyncManagerTest : public ::testing::Test {
protected:
    // Declared before the server, so it is destroyed after it: the server's record database lies
    // in this folder.
    outside::testing::TemporaryDirectory home;
    std::shared_ptr<NimbraServer> server;
    // One owner serves every manager of a test, so changing a flag changes the answer for all of
    // them.
    std::shared_ptr<Owner> owner = std::make_shared<Owner>();
    // Collects the results of all the test's managers in the order they were posted; with several
    // browsers only the last entry belongs to the newest run.
    std::vector<std::uint64_t> posted;
    // Runs after the result was added to the list, so it can already be read from there. Tests
    // mostly put the end of a main queue run here.
    std::function<void()> onPosted;
    std::function<void(bool)> moveDidFinish;
    // Read while a manager is made, so a test has to set it first; managers made earlier keep what
    // they were given.
    std::string browserBundleIdentifier;
    // Null unless a test sets it, and like the bundle identifier handed over only when a manager
    // is made.
    std::shared_ptr<outside::Defaults> cloudBookmarksDefaults;

    // Alice's first device keeps the store owner's own database (where the manager's lock and
    // local operations always go); the others keep theirs in the test's folder.
    const std::filesystem::path aliceDatabase = FoliosetCollection::databasePathForConfiguration(QNCollectionConfiguration(1, 1));

    void SetUp() override {
        // Alice's database has a fixed path outside the temporary folder, so a run that ended
        // before TearDown may have left one behind.
        removeAliceDatabase();
        auto storage = outside::nimbra::openSQLiteStorage((home / "records.db").string());
        ASSERT_TRUE(storage);
        server = NimbraServer::make(*storage);
    }
    void TearDown() override { removeAliceDatabase(); }
    void removeAliceDatabase() {
        // The write-ahead log and shared memory files go with the database: SQLite could otherwise
        // pair an old log with a new file. Removing a file that does not exist is no error here.
        for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(aliceDatabase.string() + suffix);
    }
    // Makes a manager for one account on one device of the shared server. The pair of names picks
    // the database, the asset cache and the profile folder, so two calls with the same pair share
    // them, and different pairs meet only through the server.
    std::shared_ptr<CloudTabGroupSyncManager> manager(std::int64_t storeOwner = 1, outside::ipc::ActivityScheduler* scheduler = nullptr,
                                                      const std::string& account = "alice", const std::string& device = "A") {
        QNCollectionConfiguration configuration(1, storeOwner);
        // Only alice on device "A" keeps the configuration's own path; alice on "phone", for
        // example, gets TabCollection-alice-phone.db in the test's folder.
        if (account != "alice" || device != "A") configuration.setDatabasePathOverride(home / ("TabCollection-" + account + "-" + device + ".db"));
        QSContainerOptions containerOptions;
        containerOptions.assetCacheDirectory = home / ("assets-" + account + "-" + device);
        auto container = QSContainer::make("com.zantic.Lumora.Bookmarks",
                                           outside::nimbra::makeInProcessTransport(server, *server->provisionDevice(account, device)), containerOptions);
        CloudTabGroupSyncManager::Options options;
        options.scheduler = scheduler;
        options.cloudBookmarksDefaults = cloudBookmarksDefaults;
        _CloudTabGroupSyncManagerTesting::Options testing;
        // These tests do not look at the sync debugger, so none is made and none writes a file.
        testing.makesSyncDebugger = false;
        testing.browserBundleIdentifier = browserBundleIdentifier;
        testing.profileDataDirectory = home / ("Profiles-" + account + "-" + device);
        // Looks the hook up when the move ends, not when the manager is made, so a test can set or
        // change it afterwards. The same holds for the hook on posted results.
        testing.presenceMoveDidFinish = [this](bool done) {
            if (moveDidFinish) moveDidFinish(done);
        };
        testing.postSyncResult = [this](std::uint64_t result) {
            // Added before the hook runs, because the hook may end the wait of a test that then
            // reads this list.
            posted.push_back(result);
            if (onPosted) onPosted();
        };
        // Has to be a named variable that lives past make(), which takes the options. When it
        // goes, the earlier options are back, so managers made elsewhere are not affected.
        _CloudTabGroupSyncManagerTesting::Scope scope(std::move(testing));
        auto made = CloudTabGroupSyncManager::make(configuration, container, std::make_shared<bookmark_sync_testing::SyncTestAccounts>(), options);
        made->setDelegate(owner);
        return made;
    }
};

// The five requests come at 0, 500, 1000, 1500 and 2000 ms, and each restarts the one-second wait.
// The single request therefore reaches the owner at 2000 + 1000 = 3000 ms.
TEST_F(CloudTabGroupSyncManagerTest, ABurstOfRequestsBecomesOneASecondAfterTheLast) {
    outside::dispatch::TestScheduler scheduler;
    auto m = manager();
    const auto start = scheduler.now();
    EXPECT_FALSE(m->shouldScheduleDiscretionarySync()) << "the browser counts as running until its monitor tells";
    // Lets the monitor's first report arrive. It uses up no simulated time, or the 3000 ms
    // measured from the start below would not fit.
    scheduler.runUntilIdle();
    EXPECT_TRUE(m->shouldScheduleDiscretionarySync()) << "the browser does not run and no request was made yet";
    for (int i = 0; i < 5; ++i) {
        m->scheduleSyncIfNeeded();
        scheduler.advance(std::chrono::milliseconds(500));
    }
    // The clock stands at 2500 ms, half a second after the last call, so the wait is still
    // running.
    EXPECT_TRUE(owner->requests.empty());
    scheduler.advance(std::chrono::seconds(2));
    ASSERT_EQ(owner->requests.size(), 1u);
    EXPECT_EQ(owner->requests[0] - start, std::chrono::milliseconds(3000));
    // For ten minutes after a request a push may wait for a better time; then no longer.
    EXPECT_TRUE(m->shouldScheduleDiscretionarySync());
    // One second more than the ten minutes, counted from a moment already past the request.
    scheduler.advance(std::chrono::seconds(601));
    EXPECT_FALSE(m->shouldScheduleDiscretionarySync());

    // No request without the caller's entitlement, or from an owner that takes none.
    owner->entitled = false;
    m->scheduleSyncIfNeeded();
    owner->entitled = true;
    owner->answers = false;
    m->scheduleSyncIfNeeded();
    // Well beyond the one-second wait, so a request that was only delayed and not refused would
    // show up in the count.
    scheduler.advance(std::chrono::seconds(5));
    EXPECT_EQ(owner->requests.size(), 1u);
}

// A share saved or sharing stopped in the system sharing interface, for the manager's container,
// asks for a sync a second later; one that failed, or one of another container, does not.
TEST_F(CloudTabGroupSyncManagerTest, AShareChangedInTheSharingInterfaceAsksForASync) {
    outside::dispatch::TestScheduler scheduler;
    auto m = manager();
    scheduler.runUntilIdle();
    auto other = QSContainer::make("com.zantic.Lumora.Elsewhere", outside::nimbra::makeInProcessTransport(server, *server->provisionDevice("alice", "B")),
                                   QSContainerOptions{});
    const QSRecordID tabGroup("TabGroup-1", QSRecordZoneID("TabGroup-1"));
    // The share record lies in the tab group's own zone, as the zone of its ID is taken from
    // there.
    const QSRecord share("cloud.share", QSRecordID("cloud.share", tabGroup.zoneID));
    const outside::Error failure("com.zantic.test", 1, {});
    struct Case {
        const char* what;
        std::function<void()> report;
        std::size_t requests;
    };
    // Success and failure differ only in the error argument, and the last case differs from the
    // first only in the container, so each row tests a single condition.
    const Case cases[] = {
        {"share saved", [&] { QSSharingInterfaceObserver::reportShareSaved(*m->container(), tabGroup, share, std::nullopt); }, 1},
        {"sharing stopped", [&] { QSSharingInterfaceObserver::reportShareStopped(*m->container(), tabGroup, std::nullopt); }, 1},
        {"saving failed", [&] { QSSharingInterfaceObserver::reportShareSaved(*m->container(), tabGroup, std::nullopt, failure); }, 0},
        {"stopping failed", [&] { QSSharingInterfaceObserver::reportShareStopped(*m->container(), tabGroup, failure); }, 0},
        {"another container's share", [&] { QSSharingInterfaceObserver::reportShareSaved(*other, tabGroup, share, std::nullopt); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The count starts again for each case, so the expected numbers do not add up along the
        // table.
        owner->requests.clear();
        const auto reported = scheduler.now();
        c.report();
        // Longer than the one-second wait, so that a request is made before the next case begins.
        // Reports that followed each other faster would be folded into one.
        scheduler.advance(std::chrono::seconds(2));
        // Asserted and not just expected, because the next line reads the first entry.
        ASSERT_EQ(owner->requests.size(), c.requests);
        if (c.requests) EXPECT_EQ(owner->requests[0] - reported, std::chrono::milliseconds(1000));
    }
}

TEST_F(CloudTabGroupSyncManagerTest, DiscretionarySyncsAreOnlyForWhileTheBrowserDoesNotRun) {
    outside::dispatch::TestScheduler scheduler;
    auto m = manager();
    ASSERT_TRUE(m->processMonitor());
    // Process watching works in real time, which the simulated clock cannot bring forward, so this
    // waits for the condition with a limit of 20 seconds.
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return m->shouldScheduleDiscretionarySync(); }, std::chrono::seconds(20)));
    // The browser starts: a process of its own that announces itself as the browser does (a
    // file named by its pid in the browser's instances folder, locked, then touched).
    auto instances = outside::ipc::ProcessMonitor::instancesDirectory("com.zantic.Lumora");
    ASSERT_TRUE(instances);
    int input[2];
    // Close-on-exec keeps the write end out of the child. If the shell inherited it, its read
    // would never see the end of input when the test closes its own copy.
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy made on standard input does not carry the close-on-exec flag, so it is the one end
    // of the pipe the shell keeps.
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    // $0 is the instances folder passed after the script and $$ the shell's pid. Descriptor 9
    // creates the file and holds the lock for as long as the shell lives, since the lock belongs
    // to the open file and outlasts the flock command. The touch comes after the lock, so whoever
    // notices it finds the file locked. The read then keeps the shell alive until its input ends.
    const std::string script = "exec 9>>\"$0/$$\" && flock 9 && touch \"$0/$$\" && read line";
    const std::string directory = instances->string();
    // posix_spawn wants pointers to non-const characters but does not change the strings. They are
    // locals of the test, so they are still there when the call is made.
    char* argv[] = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"), const_cast<char*>(script.c_str()), const_cast<char*>(directory.c_str()), nullptr};
    pid_t browser = -1;
    ASSERT_EQ(::posix_spawn(&browser, "/bin/sh", &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    EXPECT_TRUE(scheduler.runUntilRealtime([&] { return !m->shouldScheduleDiscretionarySync(); }, std::chrono::seconds(20)))
        << "the browser's start went unnoticed";
    // The browser ends.
    ::close(input[1]);
    int status = 0;
    // Waits for the shell and collects it, so its lock is certainly released and its pid no longer
    // taken by a finished process.
    ASSERT_EQ(::waitpid(browser, &status, 0), browser);
    // Only a normal exit is asked for, not status 0: read reports failure at the end of input, and
    // the shell passes that on.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_TRUE(scheduler.runUntilRealtime([&] { return m->shouldScheduleDiscretionarySync(); }, std::chrono::seconds(20)))
        << "the browser's end went unnoticed";

    // A browser that cannot be watched counts as running.
    browserBundleIdentifier = "no/name";
    // Another device name, so that this manager does not share alice's first database with the one
    // still alive above.
    auto unwatched = manager(1, nullptr, "alice", "B");
    // Without this step the check could pass merely because the monitor had not reported yet,
    // which also counts as running.
    scheduler.runUntilIdle();
    EXPECT_FALSE(unwatched->processMonitor());
    EXPECT_FALSE(unwatched->shouldScheduleDiscretionarySync());
}

TEST_F(CloudTabGroupSyncManagerTest, ALocalTabOperationRunsUnderTheLockAndClosesOnlyTheDatabaseItOpened) {
    using Outcome = std::optional<std::pair<bool, std::optional<outside::Error>>>;
    // The outcome is a local that the reply writes to, so the reply has to come before
    // processLocalTabOperation returns. An empty outcome means that it did not, which the callers
    // assert against.
    auto run = [](CloudTabGroupSyncManager& m, const CloudTabGroupSyncManager::LocalTabOperation& operation) {
        Outcome outcome;
        m.processLocalTabOperation(operation, [&](bool done, std::optional<outside::Error> error) { outcome.emplace(done, std::move(error)); });
        return outcome;
    };
    // A database that cannot be opened: the library's error, and the lock is given back.
    std::filesystem::create_directories(aliceDatabase);
    {
        // A folder now stands at the path of the database, so SQLite cannot open a file there.
        auto unopenable = manager();
        ASSERT_TRUE(unopenable->databaseLockArbiter());
        runMainUntilFinished([&](std::function<void()> finished) {
            // The operation would return true, so the false reported below shows that it was not
            // run or that its answer was not used.
            const auto unopened = run(*unopenable, [](QNTabCollection&) { return true; });
            ASSERT_TRUE(unopened);
            EXPECT_FALSE(unopened->first);
            ASSERT_TRUE(unopened->second);
            EXPECT_EQ(unopened->second->domain, QNFoliosetErrorDomain);
            EXPECT_EQ(unopened->second->code, QNDatabaseOpenErrorCode);
            EXPECT_EQ(unopenable->databaseLockArbiter()->databaseLockCount(), 0);
            finished();
        });
    }
    // Removes the empty folder, so that the next manager can create its database at the same path.
    std::filesystem::remove(aliceDatabase);

    auto m = manager();
    ASSERT_TRUE(m->databaseLockArbiter());
    auto& arbiter = *m->databaseLockArbiter();
    runMainUntilFinished([&](std::function<void()> finished) {

        // The four cases combine a database that was closed or already open with an operation that
        // succeeds or fails.
        struct Case {
            const char* what;
            bool openBefore;
            bool succeeds;
        };
        for (const Case& c : {Case{"closed, done", false, true}, Case{"closed, failed", false, false}, Case{"open, done", true, true},
                              Case{"open, failed", true, false}}) {
            SCOPED_TRACE(c.what);
            // Plays another client that already holds the lock and has the database open. The
            // operation has to leave both as they were: still open, with a lock count of 1.
            if (c.openBefore) {
                ASSERT_TRUE(arbiter.lockForClient("Test"));
                ASSERT_TRUE(arbiter.openDatabase());
            }
            const auto outcome = run(*m, [&](QNTabCollection& collection) {
                EXPECT_TRUE(arbiter.isDatabaseOpen());
                // The group is named after its case, so the end of the test can tell which
                // operations left their writes behind.
                EXPECT_TRUE(collection.createTabGroup(c.what, BookmarksRootID));
                if (c.succeeds) return true;
                // Fails on purpose, so that there is an error on the connection for the manager to
                // pass on along with the false.
                _KRTSQLiteDatabaseExecuteAndReturnError(collection.database()->connection(), nullptr, "INSERT INTO no_such_table VALUES (1)");
                return false;
            });
            ASSERT_TRUE(outcome);
            EXPECT_EQ(outcome->first, c.succeeds);
            // A failure carries the collection's error.
            EXPECT_EQ(outcome->second.has_value(), !c.succeeds);
            // Closed before means closed after; opened by someone else means left open for them.
            EXPECT_EQ(arbiter.isDatabaseOpen(), c.openBefore);
            EXPECT_EQ(arbiter.databaseLockCount(), c.openBefore ? 1 : 0);
            if (c.openBefore) {
                // The test gives back what it took, so the next case starts with a closed database
                // and a count of 0.
                arbiter.closeDatabaseAndSave(true);
                arbiter.unlockForClient("Test");
            }
        }
        finished();
    });
    // What the operations wrote was kept with the database.
    auto collection = FoliosetTabCollection::initWithConfiguration(m->configuration());
    ASSERT_TRUE(collection);
    // The failed cases are listed as well: an operation that returns false has its earlier writes
    // kept, not undone.
    for (const char* title : {"closed, done", "closed, failed", "open, done", "open, failed"}) {
        EXPECT_TRUE(tab_collection_testing::findItemWithTitle(*collection, title)) << title;
    }
}

TEST_F(CloudTabGroupSyncManagerTest, TheDailyMaintenanceRunsOnAnExistingCollectionAndAsksForASync) {
    outside::dispatch::TestScheduler scheduler;
    // The scheduler's own state also lies in the test's folder, so no activity registered by an
    // earlier run is found.
    outside::ipc::ActivityScheduler activities(home / "activities.json");
    auto m = manager(1, &activities);
    scheduler.runUntilIdle();
    // Daily, idle and on mains power only.
    outside::ipc::ActivityCriteria daily;
    // The times in seconds are one day between runs (86400), four hours before the first (14400)
    // and eight hours of grace (28800).
    daily.repeating = true;
    daily.priority = "maintenance";
    daily.allowBattery = false;
    daily.requiresNetwork = false;
    daily.requiresScreenSleep = true;
    daily.interval = std::chrono::seconds(86400);
    daily.delay = std::chrono::seconds(14400);
    daily.gracePeriod = std::chrono::seconds(28800);
    EXPECT_EQ(activities.registeredCriteria(CloudTabGroupMaintenanceActivity::kIdentifier), daily);
    // Due after four hours: the collection's file is gone, so nothing is done and no sync asked for.
    removeAliceDatabase();
    // Past the four-hour delay, so the activity has become due once.
    scheduler.advance(std::chrono::hours(5));
    EXPECT_TRUE(owner->requests.empty());
    // The run must not create the collection either, as merely opening one could.
    EXPECT_FALSE(std::filesystem::exists(aliceDatabase));
    // A day later the collection exists: maintained once the screen sleeps, then a sync is
    // asked for.
    ASSERT_TRUE(FoliosetTabCollection::initWithConfiguration(m->configuration()));
    activities.setScreenAsleep(false);
    // More than the daily interval, so the next run is due well before the end and only the waking
    // screen holds it back.
    scheduler.advance(std::chrono::hours(30));
    EXPECT_TRUE(owner->requests.empty()) << "maintenance ran while the screen was awake";
    activities.setScreenAsleep(true);
    scheduler.advance(std::chrono::seconds(2));  // the request is made a second after the maintenance
    EXPECT_EQ(owner->requests.size(), 1u);
    // Held by another user, the sync lock makes the run end without maintenance.
    auto holder = QNTabCollection::initWithConfiguration(m->configuration(), true);
    // Taken through a second collection on the same configuration, so to the manager the lock
    // belongs to someone else.
    ASSERT_TRUE(holder && holder->lockSync());
    // Another run falls due within these hours; an unchanged count therefore means that it ended
    // early and not that it never came.
    scheduler.advance(std::chrono::hours(30));
    EXPECT_EQ(owner->requests.size(), 1u);
    holder->unlockSync();
}

// The zone and the migration state kept from the account before are forgotten when the account
// changes, though no connection asked (there is no caller whose entitlement could be checked);
// a connection without the entitlement cannot make the manager forget them.
TEST_F(CloudTabGroupSyncManagerTest, AnAccountChangeForgetsTheCachedZoneWithoutACallingConnection) {
    // Defaults in a folder of the test, handed to the fixture before the manager is made. The test
    // can then look at the very store the manager clears.
    auto defaults = outside::Defaults::makeUnshared("com.zantic.Lumora.CloudBookmarks", home / "defaults");
    ASSERT_TRUE(defaults);
    cloudBookmarksDefaults = *defaults;
    const char* key = "LFXTabGroupMigrationStateEncodedRecordData";
    auto m = manager();
    ASSERT_TRUE(m->cloudBookmarkStore());
    // The empty block waits for what was put on the store's internal queue before it, so the key
    // is looked up after the clearing and not during it.
    auto kept = [&] {
        m->cloudBookmarkStore()->internalQueue()->sync([] {});
        return cloudBookmarksDefaults->objectForKey(key).has_value();
    };
    owner->entitled = false;
    // Any bytes will do, since the test only asks whether the key is still there.
    cloudBookmarksDefaults->setObject(outside::Value(outside::Data{1, 2, 3}), key);
    m->clearCachedRecordZone();
    EXPECT_TRUE(kept()) << "a caller without the entitlement";
    // The owner still refuses the entitlement at this point, so this call has to work without
    // asking for it.
    m->clearCachedRecordZoneAfterAccountChange();
    EXPECT_FALSE(kept()) << "the service's own call after an account change";
}

// Every request of a manager's operation group runs at utility priority with a 30 s time-out,
// unless it was given a configuration of its own.
TEST(CloudTabGroupSyncManagerOperationGroups, GiveTheirRequestsUtilityPriorityAndThirtySeconds) {
    using QoS = QSOperationConfiguration::QualityOfService;
    // The kind goes into the group's name, as in "CloudBookmarks.201", while the defaults are the
    // same for all four.
    for (std::int64_t kind : {201, 200, 290, 294}) {
        const QSOperationGroup group = CloudTabGroupSyncManager::_createOperationGroupWithKind(kind);
        EXPECT_EQ(group.name, "CloudBookmarks." + std::to_string(kind));
        QSFetchRecordsOperation fetch({});
        // Nothing is set on the operation itself, so the values read next can only come from its
        // group.
        fetch.setGroup(group);
        EXPECT_EQ(fetch.configuration().qualityOfService, QoS::Utility) << kind;
        EXPECT_EQ(fetch.configuration().timeoutIntervalForRequest, std::chrono::seconds(30)) << kind;
        // A configuration of its own replaces the group's as a whole and is not merged with it.
        // Only the priority is set here, yet the time-out also changes, from 30 s to the 60 s of a
        // new configuration.
        QSOperationConfiguration own;
        own.qualityOfService = QoS::UserInitiated;
        fetch.setConfiguration(own);
        EXPECT_EQ(fetch.configuration().qualityOfService, QoS::UserInitiated) << kind;
        EXPECT_EQ(fetch.configuration().timeoutIntervalForRequest, std::chrono::seconds(60)) << kind;
    }
}

TEST_F(CloudTabGroupSyncManagerTest, StoresThatDoNotSyncAndMigrationsRefuseSyncs) {
    // For these store owners the manager has no coordinator, store or process monitor, and a sync
    // is answered with 4, the result for one that was not run.
    for (std::int64_t storeOwner : {0, 4}) {
        auto m = manager(storeOwner);
        EXPECT_FALSE(m->syncCoordinator());
        EXPECT_FALSE(m->cloudBookmarkStore());
        EXPECT_FALSE(m->processMonitor());
        std::optional<std::uint64_t> result;
        m->beginSyncingWithOperationGroupKind(201, true, [&result](std::uint64_t r, std::optional<outside::Error>) { result = r; });
        // Read straight after the call, so a refusal has to be answered before
        // beginSyncingWithOperationGroupKind returns.
        EXPECT_EQ(result, 4u) << storeOwner;
    }

    auto m = manager();
    ASSERT_TRUE(m->syncCoordinator());
    runMainUntilFinished([&](std::function<void()> finished) {
        m->startMigrationIfNeeded();
        // The state is set within the call that starts the migration, which is what lets the two
        // calls below be turned away.
        EXPECT_TRUE(m->isMigrating());
        // During the migration: a second one does nothing, a sync is not run.
        m->startMigrationIfNeeded();
        m->beginSyncingWithOperationGroupKind(201, true, [](std::uint64_t r, std::optional<outside::Error>) { EXPECT_EQ(r, 4u); });
        // Ends the run when the migration's result is posted, as the migration has no reply of its
        // own.
        onPosted = finished;
    });
    // The hook still holds the end of a run that is over; a result posted by the later syncs must
    // not call it again.
    onPosted = nullptr;
    // A single entry: neither the second start nor the refused sync posted a result.
    EXPECT_EQ(posted, std::vector<std::uint64_t>{0});
    EXPECT_FALSE(m->isMigrating());
    // The refused sync is asked for once, after the migration.
    EXPECT_TRUE(runMainUntil([&] { return !owner->requests.empty(); }));
    EXPECT_EQ(owner->requests.size(), 1u);
    // A value that is none of the results expected here, so a reply that never came is not taken
    // for the 0 of a sync that was done.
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
    // Refused before any work starts, so the answer is there without running the main queue.
    m->beginSyncingWithOperationGroupKind(201, true, [&result](std::uint64_t r, std::optional<outside::Error>) { result = r; });
    EXPECT_EQ(result, 4u);
}

// A remote observer as the browser registers it: its proxy records the events.
struct RecordingObserver : QNTabGroupSyncAgentSyncObserver {
    // Turns each event into one line of text, kind first and then its arguments, as in "added T
    // Map G bob". Tests can so compare whole sequences, order included.
    struct Proxy : QNTabGroupSyncAgentSyncObserver {
        std::vector<std::string> events;
        void shareDidUpdateForTabGroupWithUUID(const std::string& uuid) override { events.push_back("share " + uuid); }
        void participantsDidJoinSharedTabGroupWithUUID(const std::set<std::string>& who, const std::string& uuid) override {
            // One line per participant, in the sorted order of the set.
            for (const auto& p : who) events.push_back("joined " + p + " " + uuid);
        }
        void activeParticipantsDidUpdateInTabWithUUID(const std::string& uuid) override { events.push_back("presence in tab " + uuid); }
        // The date is left out of the line, because a test could not foretell it in an exact
        // comparison.
        void didFetchRecentlyAcceptedSharedTabGroupWithUUID(const std::string& uuid, outside::Date) override { events.push_back("accepted " + uuid); }
        void didAddTabWithUUID(const std::string& tab, const std::string& title, const std::string& group, const std::string& who) override {
            events.push_back("added " + tab + " " + title + " " + group + " " + who);
        }
        void didNavigateInTabWithUUID(const std::string& tab, const std::string& title, const std::string& group, const std::string& who) override {
            events.push_back("navigated " + tab + " " + title + " " + group + " " + who);
        }
        void didRemoveTabWithUUID(const std::string& tab, const std::string& title, const std::string& group, const std::string& who) override {
            events.push_back("removed " + tab + " " + title + " " + group + " " + who);
        }
        void didChangeScopedFavoritesInSharedTabGroupWithUUID(const std::string& group, const std::string& who) override {
            events.push_back("favorites " + group + " " + who);
        }
        void didChangeBackgroundImageInSharedTabGroupWithUUID(const std::string& group, const std::string& who) override {
            events.push_back("image " + group + " " + who);
        }
        // Compares the whole line, so "share" followed by another tab group's UUID does not match.
        bool saw(const std::string& event) const { return std::find(events.begin(), events.end(), event) != events.end(); }
    };
    // One entry per proxy handed out, so the size tells how often the manager asked for one.
    std::vector<std::shared_ptr<Proxy>> proxies;
    // Kept from the latest request for a proxy; calling it plays the failure of that proxy's
    // connection.
    ErrorHandler failConnection;
    std::shared_ptr<QNTabGroupSyncAgentSyncObserver> remoteObjectProxyWithErrorHandler(ErrorHandler errorHandler) override {
        failConnection = std::move(errorHandler);
        return proxies.emplace_back(std::make_shared<Proxy>());
    }
};

using Reply = std::pair<std::optional<QSRecord>, std::optional<outside::Error>>;

// One browser store of one account, with its manager.
struct Browser {
    // Manager and collection are opened with the same configuration, so what a test edits through
    // the collection is what the manager's next sync sends.
    std::shared_ptr<CloudTabGroupSyncManager> manager;
    std::shared_ptr<FoliosetTabCollection> collection;
    std::shared_ptr<RecordingObserver> observer = std::make_shared<RecordingObserver>();

    // Runs one sync to its end and returns its result: 0 when done, 99 if no result was written.
    // The local can be captured by reference because the function does not return before the
    // reply.
    std::uint64_t sync() {
        std::uint64_t out = 99;
        runMainUntilFinished([&](std::function<void()> finished) {
            manager->beginSyncingWithOperationGroupKind(201, true, [&out, finished](std::uint64_t r, std::optional<outside::Error>) {
                out = r;
                finished();
            });
        });
        return out;
    }
    // Runs one of the manager's share calls until it replies.
    Reply call(const std::function<void(CloudTabGroupSyncManager::ShareReply)>& start) {
        Reply out;
        runMainUntilFinished([&](std::function<void()> finished) {
            start([&out, finished](std::optional<QSRecord> share, std::optional<outside::Error> error) {
                out = {std::move(share), std::move(error)};
                finished();
            });
        });
        return out;
    }
    // Gives an empty string for an item without a UUID. The UUID is looked up in this browser's
    // own collection, so tests ask each browser for its own.
    std::string uuidOf(const std::string& title) const {
        return collection->accessor().copyUUIDWithItem(tab_collection_testing::findItemWithTitle(*collection, title)).value_or("");
    }
    std::string tree() const { return tab_collection_testing::treeDescription(*collection); }
    // Reads the name of the server record from the item's sync data, which is the name two devices
    // have in common. It is empty as long as the item has no record, so a sync has to come first.
    std::string recordNameOf(const std::string& title) const {
        auto bytes = collection->accessor().copySyncDataWithItem(tab_collection_testing::findItemWithTitle(*collection, title));
        auto syncData = bytes ? QNBookmarkSyncData::syncDataWithContentsOfData(*bytes) : std::nullopt;
        return syncData && syncData->record() ? syncData->record()->recordID().recordName : "";
    }
    void addTabGroup(const std::string& title, const std::vector<std::pair<std::string, std::string>>& tabs) {
        auto group = collection->createTabGroup(title, BookmarksRootID);
        ASSERT_TRUE(group);
        for (const auto& [tabTitle, url] : tabs) {
            // Each tab is written in a transaction of its own, and a setter that fails makes the
            // block false and so fails the assertion. Title and address are captured under new
            // names, because C++17 does not let a lambda capture structured bindings directly.
            ASSERT_TRUE(collection->performDatabaseUpdatesWithTransaction(
                [&, tabTitle = tabTitle, url = url] {
                    auto& accessor = collection->accessor();
                    auto tab = accessor.createBookmark(0, group->localID, -1, collection->database());
                    return tab && accessor.setValue(outside::Value(tabTitle), "Title", tab) && accessor.setValue(outside::Value(url), "URL", tab);
                },
                false));
        }
    }
};

class CloudTabGroupSyncManagerSharingTest : public CloudTabGroupSyncManagerTest {
protected:
    // Makes a browser that is ready to share: migrated first, then observed. The device is
    // "laptop" by default, so alice's database here also lies in the test's folder.
    std::unique_ptr<Browser> browser(const std::string& account, const std::string& device = "laptop") {
        auto b = std::make_unique<Browser>();
        b->manager = manager(1, nullptr, account, device);
        // The address lets addParticipants find the account later, so it is set before anyone is
        // invited.
        EXPECT_TRUE(server->setAccountEmail(account, account + "@example.org"));
        b->collection = FoliosetTabCollection::initWithConfiguration(b->manager->configuration());
        runMainUntilFinished([&](std::function<void()> finished) {
            // Set before the migration starts, so that its result cannot be missed.
            onPosted = finished;
            b->manager->startMigrationIfNeeded();
        });
        onPosted = nullptr;
        // Only the last result is this browser's; an earlier browser of the same test has left its
        // own in the list.
        EXPECT_EQ(posted.back(), 0u);
        runMainUntilFinished([&](std::function<void()> finished) {
            // Gives the observer its first proxy, the one tests read as proxies[0].
            b->manager->addSyncObserver(b->observer);
            finished();
        });
        return b;
    }
};

TEST_F(CloudTabGroupSyncManagerSharingTest, AShareBegunHereIsAcceptedByAnotherAccountByLinkAndToken) {
    auto alice = browser("alice");
    auto bob = browser("bob");
    alice->addTabGroup("Trip", {{"Map", "https://map.example/"}});
    // Brings the tab group to the server before it is shared.
    ASSERT_EQ(alice->sync(), 0u);

    auto shared = alice->call([&](auto reply) { alice->manager->beginSharingTabGroupWithUUID(alice->uuidOf("Trip"), reply); });
    ASSERT_TRUE(shared.first) << (shared.second ? shared.second->debugDescription() : "");
    EXPECT_FALSE(shared.second);
    // A shared tab group is moved out of the common zone: its share lies in a secondary zone of
    // its own.
    EXPECT_TRUE(alice->manager->cloudBookmarkStore()->isSecondaryRecordZoneID(shared.first->recordID().zoneID));
    std::promise<std::optional<QSRecord>> added;
    alice->manager->addParticipants({"bob@example.org"}, *shared.first, [&](auto share, auto, auto, auto) { added.set_value(share); });
    // Blocks this thread instead of running the main queue, which works only for a reply that is
    // not delivered on that queue. Calls that need it go through call().
    auto invited = added.get_future().get();
    ASSERT_TRUE(invited);

    // Bob's other device read the link and hands its token over with it.
    std::promise<std::optional<QSShareMetadata>> read;
    QSOperationGroup group;
    group.name = "TabGroups.manager-test";
    bob->manager->cloudBookmarkStore()->fetchShareMetadataWithURL(invited->shareURL(), std::nullopt, group,
                                                                  [&](std::string, auto metadata, auto) { read.set_value(metadata); });
    auto metadata = read.get_future().get();
    ASSERT_TRUE(metadata);
    // The token arrives as text in the metadata but is handed to the manager as bytes, so it is
    // copied character by character.
    const outside::Data token(metadata->invitationToken.begin(), metadata->invitationToken.end());
    auto accepted = bob->call([&](auto reply) { bob->manager->acceptShareForURL(invited->shareURL(), token, reply); });
    ASSERT_TRUE(accepted.first) << (accepted.second ? accepted.second->debugDescription() : "");
    EXPECT_EQ(accepted.first->recordID().zoneID.zoneName, shared.first->recordID().zoneID.zoneName);
    // Accepting already fetched the contents: bob sees the tab without a sync of his own.
    EXPECT_EQ(bob->tree(), "Trip[Map<https://map.example/>]");
    ASSERT_EQ(bob->observer->proxies.size(), 1u);
    EXPECT_TRUE(bob->observer->proxies[0]->saw("accepted " + bob->uuidOf("Trip")));

    // Alice's device learns of bob through the share; her observer is told.
    EXPECT_EQ(alice->sync(), 0u);
    ASSERT_EQ(alice->observer->proxies.size(), 1u);
    EXPECT_TRUE(alice->observer->proxies[0]->saw("share " + alice->uuidOf("Trip")));

    // Bob's presence move through his manager reaches alice.
    std::optional<bool> moved;
    runMainUntilFinished([&](std::function<void()> finished) {
        // The move has no reply, so its end comes through this hook, which has to be in place
        // before the move starts.
        moveDidFinish = [&moved, finished](bool done) {
            moved = done;
            finished();
        };
        bob->manager->movePresenceForParticipantToTabWithUUID(bob->uuidOf("Map"));
    });
    EXPECT_EQ(moved, true);
    EXPECT_EQ(alice->sync(), 0u);
    auto presence = alice->collection->currentTabServerIDPresenceForParticipant("bob");
    ASSERT_TRUE(presence);
    // A presence names the tab by its server record, not by a UUID of bob's device, so alice can
    // match it to her own item.
    EXPECT_EQ(*presence, alice->recordNameOf("Map"));
    EXPECT_TRUE(alice->observer->proxies[0]->saw("presence in tab " + alice->uuidOf("Map")));
}

// The manager's syncs announce this user's edits of a shared tab group on its collaboration
// highlight in the system's link-sharing service: the highlight whose link is the share's.
TEST_F(CloudTabGroupSyncManagerSharingTest, EditsOfASharedTabGroupAreAnnouncedOnItsHighlightInTheLinkSharingService) {
    namespace linksharing = outside::linksharing;
    auto service = linksharing::LinkSharingService::make();
    // Put in place before the browsers are made, so their managers find this service and not the
    // system's.
    linksharing::LinkSharingService::setShared(service);
    // Puts a new service in place however the test ends, also after a failed assertion, which
    // returns early. Declared before the browsers, so it runs after they are destroyed.
    struct Restore {
        ~Restore() { linksharing::LinkSharingService::setShared(linksharing::LinkSharingService::make()); }
    } restore;
    auto alice = browser("alice");
    auto bob = browser("bob");
    alice->addTabGroup("Trip", {{"Map", "https://map.example/"}});
    // Stays unshared for the whole test, as the counterpart whose rename must not be announced.
    alice->addTabGroup("Work", {{"Mail", "https://mail.example/"}});
    ASSERT_EQ(alice->sync(), 0u);
    auto shared = alice->call([&](auto reply) { alice->manager->beginSharingTabGroupWithUUID(alice->uuidOf("Trip"), reply); });
    ASSERT_TRUE(shared.first);
    std::promise<std::optional<QSRecord>> added;
    alice->manager->addParticipants({"bob@example.org"}, *shared.first, [&](auto share, auto, auto, auto) { added.set_value(share); });
    auto invited = added.get_future().get();
    ASSERT_TRUE(invited);
    // Takes care of the sharing itself, so that the two renames are the edits the next sync finds.
    ASSERT_EQ(alice->sync(), 0u);
    auto link = outside::URL::parse(invited->shareURL());
    ASSERT_TRUE(link);
    // The highlight is tied to the tab group by the share's link alone; its identifier is made up
    // here and comes back in the event.
    service->addHighlights({std::make_shared<linksharing::Highlight>(linksharing::Highlight{"trip-highlight", *link, {}, {}})});

    // Changes the title through the collection's accessor, as a local edit that waits for the next
    // sync.
    auto rename = [&](const std::string& from, const std::string& to) {
        return alice->collection->accessor().setValue(outside::Value(to), "Title", tab_collection_testing::findItemWithTitle(*alice->collection, from));
    };
    ASSERT_TRUE(rename("Trip", "Rome"));
    ASSERT_TRUE(rename("Work", "Office"));
    ASSERT_EQ(alice->sync(), 0u);
    // Posted as the service answers the highlight, on its serial queue: after what is queued there.
    std::promise<void> answered;
    service->queue()->async([&] { answered.set_value(); });
    answered.get_future().wait();
    const auto events = service->collaborationEvents();
    ASSERT_EQ(events.size(), 1u) << "the shared tab group's rename; nothing for the unshared one";
    EXPECT_EQ(events[0].highlightIdentifier, "trip-highlight");
    EXPECT_EQ(events[0].kind, linksharing::CollaborationEvent::Kind::Persistence);
    EXPECT_EQ(events[0].type, CloudTabGroupHighlightCenter::kRenameEventType);
}

TEST_F(CloudTabGroupSyncManagerSharingTest, SharingCallsRefuseWithoutTheEntitlementWhenNotReadyAndForAnotherContainer) {
    auto bob = browser("bob");
    // Nothing on the server matches this metadata; the calls below are expected to be turned down
    // before it would matter.
    QSShareMetadata metadata{QSRecordZoneID("TabGroup-1", "alice"), "share-1", "alice", "token", "nimbra://zone-share/x"};
    // Makes the three sharing calls in a fixed order, so a position in the replies stands for the
    // same call each time.
    auto calls = [&](const std::string& container) {
        std::vector<Reply> replies;
        replies.push_back(bob->call([&](auto reply) { bob->manager->beginSharingTabGroupWithUUID("G", reply); }));
        replies.push_back(bob->call([&](auto reply) { bob->manager->acceptShareForURL("nimbra://zone-share/x", std::nullopt, reply); }));
        replies.push_back(bob->call([&](auto reply) { bob->manager->userDidAcceptTabGroupShareWithMetadata(metadata, container, std::nullopt, reply); }));
        return replies;
    };
    // Checks along the way that a refusal brings no share and an error of the cloud bookmarks
    // domain. A missing error becomes -1, which is none of the expected codes.
    auto codes = [](const std::vector<Reply>& replies) {
        std::vector<std::int64_t> out;
        for (const auto& [share, error] : replies) {
            EXPECT_FALSE(share);
            EXPECT_TRUE(error && error->domain == "KRTCloudBookmarksErrorDomain");
            out.push_back(error ? error->code : -1);
        }
        return out;
    };
    owner->entitled = false;
    auto refused = calls(bob->manager->container()->containerIdentifier());
    // Code 1 stands for the missing entitlement, whichever call was made.
    EXPECT_EQ(codes(refused), (std::vector<std::int64_t>{1, 1, 1}));
    EXPECT_EQ(refused[0].second->failureReason(), "The attempted operation requires an entitlement");
    // Without the entitlement no observer is taken either.
    auto stranger = std::make_shared<RecordingObserver>();
    bob->manager->addSyncObserver(stranger);
    // The manager did not even ask for a proxy, so nothing could be sent to this observer.
    EXPECT_TRUE(stranger->proxies.empty());

    owner->entitled = true;
    // The entitlement is back, so the code has to change from 1 to 2 for this one reason.
    owner->morwen = false;
    refused = calls(bob->manager->container()->containerIdentifier());
    EXPECT_EQ(codes(refused), (std::vector<std::int64_t>{2, 2, 2}));
    EXPECT_EQ(refused[2].second->failureReason(), "Morwen is currently unavailable on the current account.");

    // Not ready to sync (the account's terms not accepted): only the metadata is refused, code 0.
    owner->morwen = true;
    owner->terms = false;
    auto notReady = bob->call([&](auto reply) {
        bob->manager->userDidAcceptTabGroupShareWithMetadata(metadata, bob->manager->container()->containerIdentifier(), std::nullopt, reply);
    });
    ASSERT_TRUE(notReady.second);
    EXPECT_EQ(notReady.second->code, 0);

    owner->terms = true;
    // Everything else is allowed again, so the foreign container is the only ground left for a
    // refusal.
    auto wrong = bob->call([&](auto reply) { bob->manager->userDidAcceptTabGroupShareWithMetadata(metadata, "com.zantic.Other", std::nullopt, reply); });
    ASSERT_TRUE(wrong.second);
    EXPECT_EQ(wrong.second->code, 3);
    EXPECT_EQ(wrong.second->failureReason(), "Only container com.zantic.Lumora.Bookmarks is supported, received share metadata from container com.zantic.Other");
    // None of the refused calls left anything in bob's collection.
    EXPECT_EQ(bob->tree(), "");

    // A store not migrated yet cannot share: the run ends without a share and without an error
    // of its own, which reaches the caller as the not-ready error, not as nothing at all.
    Browser carol;
    // Put together by hand, because browser() would run the migration this case has to do without.
    carol.manager = manager(1, nullptr, "carol", "laptop");
    auto unmigrated = carol.call([&](auto reply) { carol.manager->beginSharingTabGroupWithUUID("G", reply); });
    EXPECT_FALSE(unmigrated.first);
    ASSERT_TRUE(unmigrated.second);
    EXPECT_EQ(unmigrated.second->code, 0);
}

TEST_F(CloudTabGroupSyncManagerSharingTest, AnObserverIsKeptOnceAndLeavesWhenRemovedOrItsConnectionFails) {
    auto alice = browser("alice");
    auto other = std::make_shared<RecordingObserver>();
    runMainUntilFinished([&](std::function<void()> finished) {
        // The same observer was already added by browser(), so this is its second time.
        alice->manager->addSyncObserver(alice->observer);
        alice->manager->addSyncObserver(other);
        // Removing an observer that was never added changes nothing, as the count of 2 below
        // shows.
        alice->manager->removeSyncObserver(std::make_shared<RecordingObserver>());
        finished();
    });
    EXPECT_EQ(alice->observer->proxies.size(), 1u) << "added twice, one proxy";
    EXPECT_EQ(alice->manager->syncObserverCount(), 2u);
    // Only passed along as the sender: the test itself makes the calls a coordinator would make to
    // its delegate.
    CloudTabGroupSyncCoordinator& coordinator = *alice->manager->syncCoordinator();
    runMainUntilFinished([&](std::function<void()> finished) {
        // The proxy's connection fails: it leaves on the main queue.
        other->failConnection();
        // The failed observer's removal is queued on the main queue, so the checks are queued
        // behind it and find it done.
        Queue::main()->async([&, finished] {
            EXPECT_EQ(alice->manager->syncObserverCount(), 1u);
            alice->manager->cloudTabGroupSyncCoordinatorParticipantsDidJoinSharedTabGroupWithUUID(coordinator, {"bob"}, "G");
            alice->manager->removeSyncObserver(alice->observer);
            // Comes after the last observer was removed, so it must not appear among the recorded
            // events.
            alice->manager->cloudTabGroupSyncCoordinatorDidUpdateShareForTabGroupWithUUID(coordinator, "G");
            finished();
        });
    });
    // Just the one event sent while the observer was registered and after the other had left.
    EXPECT_EQ(alice->observer->proxies[0]->events, std::vector<std::string>{"joined bob G"});
    EXPECT_TRUE(other->proxies[0]->events.empty());
    EXPECT_EQ(alice->manager->syncObserverCount(), 0u);
}

TEST_F(CloudTabGroupSyncManagerSharingTest, EditsOfOtherParticipantsReachEveryObserverOnce) {
    auto alice = browser("alice");
    auto other = std::make_shared<RecordingObserver>();
    CloudTabGroupSyncCoordinator& coordinator = *alice->manager->syncCoordinator();
    runMainUntilFinished([&](std::function<void()> finished) {
        // Added next to the observer from browser(), so every edit has two receivers.
        alice->manager->addSyncObserver(other);
        auto& m = *alice->manager;
        // Called directly on the manager, so the passing on is tested without a second account or
        // a sync.
        m.cloudTabGroupSyncCoordinatorDidAddTabWithUUID(coordinator, "T", "Map", "G", "bob");
        m.cloudTabGroupSyncCoordinatorDidNavigateInTabWithUUID(coordinator, "T", "Map", "G", "bob");
        m.cloudTabGroupSyncCoordinatorDidRemoveTabWithUUID(coordinator, "T", "Map", "G", "bob");
        m.cloudTabGroupSyncCoordinatorDidChangeScopedFavoritesInSharedTabGroupWithUUID(coordinator, "G", "bob");
        m.cloudTabGroupSyncCoordinatorDidChangeBackgroundImageInTabGroupWithUUID(coordinator, "G", "bob");
        finished();
    });
    // One line per call and in the order of the calls, so a doubled, lost or swapped event fails
    // the comparison.
    const std::vector<std::string> expected{"added T Map G bob", "navigated T Map G bob", "removed T Map G bob", "favorites G bob", "image G bob"};
    EXPECT_EQ(alice->observer->proxies[0]->events, expected);
    EXPECT_EQ(other->proxies[0]->events, expected);
}

TEST_F(CloudTabGroupSyncManagerSharingTest, AProfileMadeOnAnotherDeviceGetsItsDataDirectoryHere) {
    auto laptop = browser("alice");
    auto phone = browser("alice", "phone");
    ASSERT_TRUE(laptop->collection->createProfile("Home"));
    // The laptop has to send the profile before the phone can fetch it, so the order of the two
    // syncs matters.
    ASSERT_EQ(laptop->sync(), 0u);
    ASSERT_EQ(phone->sync(), 0u);
    // The folder is named after the profile's UUID as the phone's collection knows it.
    EXPECT_TRUE(std::filesystem::is_directory(home / "Profiles-alice-phone" / phone->uuidOf("Home")));
    EXPECT_FALSE(std::filesystem::exists(home / "Profiles-alice-laptop")) << "the device that made it has its own already";
}

// The sites a profile deleted on another device opened go back to the default profile here; the
// others stay, and once no profile besides the default one is left, every site does.
TEST_F(CloudTabGroupSyncManagerSharingTest, AProfileDeletedOnAnotherDeviceTakesItsSitesWithIt) {
    auto laptop = browser("alice");
    auto phone = browser("alice", "phone");
    ASSERT_TRUE(laptop->collection->createProfile("Home"));
    ASSERT_TRUE(laptop->collection->createProfile("Games"));
    ASSERT_EQ(laptop->sync(), 0u);
    ASSERT_EQ(phone->sync(), 0u);
    // Shared by the whole process, so both managers and the test work on the same site
    // preferences.
    auto store = KRTPerSitePreferencesSQLiteStore::sharedStore();
    ASSERT_TRUE(store);
    const std::string preference = KRTProfilePreferenceManager::kProfilePreferenceName;
    // Lists the sites that have a profile preference, each followed by a space. The reply is
    // waited for by blocking, so the locals it writes to are still alive.
    auto sites = [&] {
        std::string out;
        std::promise<void> done;
        store->getAllPreferenceInformationForPreference(preference, [&](std::vector<KRTPerSitePreferencesSQLiteStore::PreferenceInformation> all, bool) {
            for (const auto& information : all) out += information.domain.value_or("(default)") + " ";
            done.set_value();
        });
        done.get_future().wait();
        return out;
    };
    // Three kinds of site: one for each profile, and one for a profile that neither device knows.
    for (const auto& [site, profile] : {std::pair{"news.example", "Home"}, std::pair{"games.example", "Games"}, std::pair{"old.example", ""}}) {
        std::promise<bool> stored;
        // A site names its profile by the server record, which the laptop and the phone have in
        // common, so the phone can match the sites to a deletion it fetches.
        const std::string named = *profile ? laptop->recordNameOf(profile) : "a-profile-gone-before";
        store->setPreferenceValue(preference, site, outside::Value(named), [&](bool ok) { stored.set_value(ok); });
        ASSERT_TRUE(stored.get_future().get());
    }
    auto removeProfile = [&](const std::string& title) {
        // Deletes on the laptop and sends it; the phone's sync then fetches the deletion and
        // clears the sites.
        ASSERT_TRUE(laptop->collection->deleteBookmark(tab_collection_testing::findItemWithTitle(*laptop->collection, title), true));
        ASSERT_EQ(laptop->sync(), 0u);
        ASSERT_EQ(phone->sync(), 0u);
    };
    removeProfile("Home");
    // The site with the unknown profile stays: a deletion clears only the sites of the profile
    // that was deleted.
    EXPECT_EQ(sites(), "games.example old.example ");
    removeProfile("Games");
    // The last profile is gone, so the site with the unknown one is cleared too, although no
    // deletion named it.
    EXPECT_EQ(sites(), "");
}

}  // namespace tab_group_manager_tests
