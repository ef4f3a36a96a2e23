// The bookmark side of the controller on the virtual clock, with a scripted bookmark engine:
// syncs wait for the network activity and run one at a time, results that show an unmigrated
// device lead to the remote migration state and a migration, the remote migration state
// observer, forced syncs and migrations, generated extension syncs, and the debugging aids.
#include <gtest/gtest.h>

#include "Outside/Marrowin/Support/KRTAnalyticsLogger.h"

#include <deque>
#include <mutex>

#include "LumoraBookmarksSync/Support/Tests/CapturedLogs.h"
#include "LumoraBookmarksSync/SyncController/IPCActivityCheckIn.h"
#include "LumoraBookmarksSync/SyncController/LumoraBookmarkSyncTriggers.h"
#include "LumoraBookmarksSync/SyncController/LumoraUpgradeSteps.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/IPC/Transaction.h"
#include "Outside/Marrowin/Support/KRTCloudBookmarksError.h"
#include "Outside/Nimbra/QSError.h"
#include "Outside/Testing/TemporaryDirectory.h"

using namespace std::chrono_literals;
using outside::Error;
using outside::Value;
using Triggers = LumoraBookmarkSyncTriggers;
using QoS = QSOperationConfiguration::QualityOfService;

namespace bookmark_sync_triggers_tests {

// Answers each call with the next scripted answer; a call without one waits until answered.
class ScriptedEngine : public CloudBookmarkSyncEngine {
public:
    // What one sync reports to its completion. In these tests 0 is a plain success, 1 and 7 lead
    // to a fetch of the remote migration state, 2 is a missing zone, 3 comes with an error as a
    // failed sync, and 4 leads to no fetch.
    struct SyncAnswer {
        std::uint64_t result;
        std::optional<Error> error;
    };
    // Taken from the front, one for each call. A test that expects a migration also has to script
    // the sync that follows it, or that sync stays held and the controller goes on counting as
    // syncing.
    std::deque<SyncAnswer> syncAnswers;
    std::deque<bool> migrationAnswers;
    // State 0 without a migrating device is the default: a store still awaiting migration. Setting
    // the optional to empty instead plays a fetch that brings no information.
    std::optional<CloudBookmarkRemoteMigrationInfo> remoteInfo = CloudBookmarkRemoteMigrationInfo{0, std::nullopt};
    std::optional<Error> remoteError;
    std::vector<std::string> syncGroups;
    std::vector<std::string> migrationGroups;
    // The quality of service each migration and each remote migration state fetch ran at.
    std::vector<QoS> migrationQualities;
    // Recorded when the fetch is called, not when it is answered, so the last entry belongs to the
    // latest request.
    std::vector<QoS> remoteFetchQualities;
    // Whether each group held a background activity's run.
    std::vector<bool> migrationActivities, remoteFetchActivities;
    int remoteFetches = 0;
    bool featureTextMigration = false;
    // The completion of the latest sync that found no scripted answer; a further unanswered one
    // replaces it. It is empty until such a sync has begun, and calling it then throws, which is
    // why tests first assert that the sync was recorded.
    SyncCompletion heldSync;
    std::function<void(bool)> heldMigration;

    // Only the name of the first group is recorded. The answer is copied out before it is popped,
    // and delivered in a later block on the main queue, so the completion does not run inside the
    // call that started the sync.
    void beginSyncing(const QSOperationGroup& fetching, const QSOperationGroup&, SyncCompletion completion) override {
        syncGroups.push_back(fetching.name);
        if (syncAnswers.empty()) {
            heldSync = std::move(completion);
            return;
        }
        auto answer = syncAnswers.front();
        syncAnswers.pop_front();
        outside::dispatch::Queue::main()->async([completion, answer] { completion(answer.result, answer.error); });
    }
    // Works like a sync, with its own answers and its own held completion. It also notes the
    // group's quality of service and whether the group carries an activity, which shows whether
    // the migration was started from within an activity's run.
    void startCoordinatingMigration(const QSOperationGroup& group, std::function<void(bool)> completion) override {
        migrationGroups.push_back(group.name);
        migrationQualities.push_back(group.defaultConfiguration.qualityOfService);
        migrationActivities.push_back(group.ipcActivity != nullptr);
        if (migrationAnswers.empty()) {
            heldMigration = std::move(completion);
            return;
        }
        bool success = migrationAnswers.front();
        migrationAnswers.pop_front();
        outside::dispatch::Queue::main()->async([completion, success] { completion(success); });
    }
    // Drops its completion without calling it, so a caller waiting for the reset would wait for
    // good; it only fills out the interface.
    void resetToNonMigratedState(const QSOperationGroup&, std::function<void(std::optional<Error>)>) override {}
    // The answer is read from the members when the queued block runs, so a change made between the
    // call and the next turn of the clock is what the caller gets. The block holds a bare pointer
    // to the engine, which must therefore outlive it.
    void fetchRemoteMigrationInfo(const QSOperationGroup& group,
                                  std::function<void(std::optional<CloudBookmarkRemoteMigrationInfo>, std::optional<Error>)> completion) override {
        ++remoteFetches;
        remoteFetchQualities.push_back(group.defaultConfiguration.qualityOfService);
        remoteFetchActivities.push_back(group.ipcActivity != nullptr);
        // The store answers on a queue of its own.
        outside::dispatch::Queue::global()->async([this, completion] { completion(remoteInfo, remoteError); });
    }
    // The name by which a remote state written by this very device is recognised; the observer
    // test compares it with "this-device" and "other-device".
    std::string cloudBookmarkDeviceIdentifier() override { return "this-device"; }
    bool isInFeatureTextMigration() override { return featureTextMigration; }
    bool performHierarchyCheck() override { return true; }
    void reorderAllBookmarksUsingSyncPosition() override { ++reorders; }
    std::int64_t localMigrationState() override { return migrationState; }
    void setLocalMigrationState(std::int64_t state) override { migrationState = state; }
    void resetDeviceIdentifier() override { ++deviceIdentifierResets; }
    void performMaintenanceAfterVersion(const std::string& version) override { maintenanceVersions.push_back(version); }

    int reorders = 0;
    int deviceIdentifierResets = 0;
    // Starts away from 0 so that the upgrade test can see the state being set back to 0.
    std::int64_t migrationState = 1;
    std::vector<std::string> maintenanceVersions;
};

// Unlike the bookmark engine it holds nothing back: with no scripted answer left a sync succeeds,
// and each answer comes from a global queue rather than from the main one.
class ScriptedVimbleCoordinator : public CloudVimbleExtensionSyncCoordinating {
public:
    std::deque<std::optional<Error>> answers;
    std::vector<std::string> groups;
    void synchronizeVimbleExtensions(const QSOperationGroup& group, std::function<void(std::optional<Error>)> completion) override {
        groups.push_back(group.name);
        // The front is read before it is removed, and both steps check for an empty queue, as
        // front() and pop_front() on an empty deque are undefined.
        auto answer = answers.empty() ? std::nullopt : answers.front();
        if (!answers.empty()) answers.pop_front();
        outside::dispatch::Queue::global()->async([completion, answer] { completion(answer); });
    }
};

// The controller's answers to its detected problems and to its bookmark side, scripted.
struct ScriptedController final : DetectedSyncProblems, LumoraBookmarkSyncTriggers, std::enable_shared_from_this<ScriptedController> {
    std::shared_ptr<outside::Defaults> defaults;
    std::optional<KRTBookmarkDBAccess> accessor;
    std::function<void(const std::string&, Value::Dictionary)> post;
    std::shared_ptr<CloudBookmarkSyncEngine> engine;
    std::shared_ptr<CloudVimbleExtensionSyncCoordinating> vimble;
    outside::ipc::ActivityScheduler* scheduler = nullptr;
    // Functions rather than plain flags: they are asked anew at each question, so a fixture flag
    // changed in the middle of a test counts from the next question on.
    std::function<bool()> syncEnabled, vimbleFeature;
    std::shared_ptr<outside::Defaults> browser, standard;
    std::function<void(QoS)> registerSubscription;
    std::function<void()> identityWait;

    std::shared_ptr<outside::Defaults> cloudBookmarksDefaults() override { return defaults; }
    std::optional<KRTBookmarkDBAccess> databaseAccessor() override { return accessor; }
    void postSyncAgentNotification(const std::string& name, Value::Dictionary details) override { post(name, std::move(details)); }
    // Both weak pointers, this one and the one for the bookmark triggers, come from the same
    // shared ownership. They are empty unless the controller was made as a shared pointer, so the
    // fixture must not hold it any other way.
    std::weak_ptr<DetectedSyncProblems> weakDetectedSyncProblems() override { return weak_from_this(); }
    std::shared_ptr<CloudBookmarkSyncEngine> bookmarkSyncCoordinator() override { return engine; }
    std::shared_ptr<CloudVimbleExtensionSyncCoordinating> vimbleExtensionSyncEngine() override { return vimble; }
    bool isVimbleExtensionsFeatureEnabled() override { return vimbleFeature(); }
    outside::ipc::ActivityScheduler& activityScheduler() override { return *scheduler; }
    outside::dispatch::QueuePtr activityCheckInQueue() override { return lumora_activityCheckInQueue(); }
    bool isSyncEnabled() override { return syncEnabled(); }
    std::shared_ptr<outside::Defaults> browserDefaults() override { return browser; }
    std::shared_ptr<outside::Defaults> standardDefaults() override { return standard; }
    void registerBookmarksDatabaseSubscription(QoS qos) override { registerSubscription(qos); }
    void didReceiveUnsyncedVaultringSkyledgerError() override { identityWait(); }
    std::weak_ptr<LumoraBookmarkSyncTriggers> weakBookmarkSyncTriggers() override { return weak_from_this(); }
};

// Wires one scripted controller to scripted engines, a real activity scheduler and defaults kept
// in a temporary folder. What the controller sends out (notifications, subscription registrations,
// waits for identities) is gathered in vectors and counters. Tests start work with `onMain` or
// directly, then let the virtual clock run before they check anything.
class LumoraBookmarkSyncTriggersTest : public ::testing::Test {
protected:
    // Declared first and so destroyed last, after the members that keep files in it.
    outside::testing::TemporaryDirectory home;
    outside::dispatch::TestScheduler clock;
    std::unique_ptr<outside::ipc::ActivityScheduler> scheduler;
    std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
    std::shared_ptr<ScriptedVimbleCoordinator> vimble = std::make_shared<ScriptedVimbleCoordinator>();
    std::shared_ptr<outside::Defaults> cloudBookmarksDefaults;
    std::shared_ptr<outside::Defaults> browserDefaults;
    std::shared_ptr<outside::Defaults> serviceDefaults;
    std::shared_ptr<ScriptedController> problems;
    // The same object as `problems`, under the name the bookmark tests use; the controller lives
    // until both pointers are reset.
    std::shared_ptr<ScriptedController> triggers;
    std::vector<std::pair<std::string, Value::Dictionary>> posted;
    std::vector<QoS> subscriptionRegistrations;
    int identityWaits = 0;

    // The local bookmark database the hierarchy checks read.
    std::filesystem::path bookmarksDatabase() const { return home / "Bookmarks.db"; }
    bool syncEnabled = true;
    bool vimbleFeature = true;

    void SetUp() override {
        scheduler = std::make_unique<outside::ipc::ActivityScheduler>(home / "activities.json");
        cloudBookmarksDefaults = *outside::Defaults::makeUnshared("com.zantic.Lumora.CloudBookmarks", home / "defaults");
        browserDefaults = *outside::Defaults::makeUnshared("com.zantic.Lumora", home / "defaults");
        serviceDefaults = *outside::Defaults::makeUnshared("com.zantic.LumoraBookmarksSyncAgent", home / "defaults");
        // Details are moved into the list, so `posted` keeps the full order of all notifications,
        // of whatever name; tests that expect a number of them count every kind.
        auto post = [this](const std::string& name, Value::Dictionary details) { posted.emplace_back(name, std::move(details)); };
        problems = std::make_shared<ScriptedController>();
        problems->defaults = cloudBookmarksDefaults;
        problems->accessor = KRTBookmarkDBAccess(bookmarksDatabase());
        problems->post = post;
        problems->startObservingDetectedBugs();
        problems->engine = engine;
        problems->vimble = vimble;
        problems->scheduler = scheduler.get();
        // Reads the fixture's flag through `this`, which holds only as long as the fixture
        // outlives the controller; `TearDown` drops the controller first.
        problems->syncEnabled = [this] { return syncEnabled; };
        problems->vimbleFeature = [this] { return vimbleFeature; };
        problems->browser = browserDefaults;
        problems->standard = serviceDefaults;
        problems->registerSubscription = [this](QoS qos) { subscriptionRegistrations.push_back(qos); };
        problems->identityWait = [this] { ++identityWaits; };
        triggers = problems;
    }
    // Both pointers must go before the clock runs: with either one left, the controller would
    // still be alive. Work still queued then runs while the engines, the scheduler and the
    // fixture's members that it may refer to exist.
    void TearDown() override {
        triggers.reset();
        problems.reset();
        clock.runUntilIdle();
    }

    // Returns only when nothing more is ready to run, so a whole chain such as sync, remote fetch,
    // migration and second sync has ended, as long as each step has a scripted answer. Timers set
    // for later need `clock.advance`.
    void onMain(std::function<void()> work) {
        outside::dispatch::Queue::main()->async(std::move(work));
        clock.runUntilIdle();
    }
    // Picks the results of finished syncs out of all notifications, in posting order. A result
    // notification without its result key makes `at` throw, which fails the test instead of
    // passing unnoticed.
    std::vector<std::int64_t> postedResults() const {
        std::vector<std::int64_t> results;
        for (const auto& [name, details] : posted) {
            if (name == KRTLumoraBookmarksSyncAgentDidUpdateBookmarksNotificationName) {
                results.push_back(*details.at(KRTLumoraBookmarksSyncAgentSyncResultKey).asInt64());
            }
        }
        return results;
    }
    // Asks the scheduler, not the controller, so it tells whether the activity itself is in place;
    // `isObservingRemoteMigrationState` gives the controller's own view.
    bool observerRegistered() const { return scheduler->registeredCriteria(Triggers::kRemoteMigrationStateObserverActivityIdentifier).has_value(); }
};

// Pins the numbers behind each trigger, including ones out of range: 7 and 1000 share the group
// kinds of trigger 0, but have quality of service 0 instead of user-initiated.
TEST(LumoraBookmarkSyncTriggersTables, GroupKindsAndQualityOfServicePerTrigger) {
    const struct {
        std::uint64_t trigger;
        std::int64_t bookmarkKind;
        std::int64_t extensionKind;
        QoS qos;
    } cases[] = {
        {0, 102, 600, QoS::UserInitiated}, {1, 103, 601, QoS::Utility}, {2, 104, 602, QoS::UserInitiated},
        {3, 106, 603, QoS::UserInitiated}, {4, 107, 604, QoS::UserInitiated}, {5, 108, 605, QoS::Utility},
        {6, 109, 606, QoS::Utility},       {7, 102, 600, static_cast<QoS>(0)}, {1000, 102, 600, static_cast<QoS>(0)},
    };
    // For triggers 0 to 6 the extension kind is 600 plus the trigger. The bookmark kind skips 105,
    // so it is no single offset: trigger 2 gives 102 + 2 = 104, while trigger 3 gives 106.
    for (const auto& c : cases) {
        EXPECT_EQ(Triggers::bookmarkSyncGroupKindForTrigger(c.trigger), c.bookmarkKind) << c.trigger;
        EXPECT_EQ(Triggers::vimbleExtensionGroupKindForTrigger(c.trigger), c.extensionKind) << c.trigger;
        EXPECT_EQ(Triggers::remoteMigrationStateQualityOfServiceForTrigger(c.trigger), c.qos) << c.trigger;
    }
    EXPECT_STREQ(KRTStringFromCloudBookmarksSyncResult(2), "Zone Missing");
    EXPECT_STREQ(KRTStringFromCloudBookmarksSyncResult(9), "Unknown");
    EXPECT_STREQ(KRTStringFromCloudBookmarksLocalMigrationState(-1), "Unreadable");
    EXPECT_STREQ(KRTStringFromCloudBookmarksLocalMigrationState(2), "Migrating As Secondary");
    EXPECT_STREQ(KRTStringFromCloudBookmarksLocalMigrationState(4), "Unknown");
}

// The process's analytics logger hears each bookmark sync begin and end, in its group.
TEST_F(LumoraBookmarkSyncTriggersTest, EachSyncIsReportedToTheAnalyticsLogger) {
    // Turns each report into one line of text, so that a single comparison covers the order, the
    // result, the presence of an error and the group.
    struct Told : KRTAnalyticsLogger {
        std::vector<std::string> reports;  // main queue only
        void reportVorerodidActionEvent(std::int64_t, bool, std::int64_t, std::int64_t) override {}
        void reportSyncOperationDidBeginWithGroup(const std::optional<QSOperationGroup>& group) override {
            reports.push_back("began " + (group ? group->name : "(none)"));
        }
        void reportSyncOperationDidFinishWithResult(std::uint64_t result, const std::optional<outside::Error>& error,
                                                    const std::optional<QSOperationGroup>& group) override {
            reports.push_back("ended " + std::to_string(result) + (error ? " with an error " : " ") + (group ? group->name : "(none)"));
        }
    };
    auto told = std::make_shared<Told>();
    // The shared logger belongs to the whole process. It is taken out again below, so that syncs
    // in later tests do not report to this one.
    KRTAnalyticsLogger::setSharedLogger(told);
    onMain([this] { triggers->attemptSyncAndFallBackToMigrationIfPossibleForTrigger(1); });
    // Also guards the next step: had the sync not reached the engine, `heldSync` would be empty
    // and calling it would throw.
    ASSERT_EQ(engine->syncGroups, std::vector<std::string>{"CloudBookmarks.103"});
    EXPECT_EQ(told->reports, std::vector<std::string>{"began CloudBookmarks.103"});
    onMain([this] { engine->heldSync(0, std::nullopt); });
    KRTAnalyticsLogger::setSharedLogger(nullptr);
    EXPECT_EQ(told->reports, (std::vector<std::string>{"began CloudBookmarks.103", "ended 0 CloudBookmarks.103"}));
}

// Every bookmark sync, forced or not, and every migration is bracketed by its trace point and
// performance mark: a begin and an end record of the "Skyledger Bookmarks" category, both in
// the interval's own tracing activity, the end after the engine answered.
TEST_F(LumoraBookmarkSyncTriggersTest, SyncsAndMigrationsAreBracketedByTheirPerformanceIntervals) {
    struct Mark {
        std::string message;
        std::uint64_t activity;
        std::string activityName;
    };
    std::mutex lock;
    std::vector<Mark> marks;
    // Keeps only records of the performance category, so ordinary log lines written meanwhile do
    // not shift the positions of the begin and end marks.
    outside::log::setSinkForTesting([&](const outside::log::Record& record) {
        if (record.category != SkyledgerBookmarksPerformanceInterval::kCategory) return;
        std::lock_guard hold(lock);
        marks.push_back({record.message, record.activityID, record.activityName});
    });
    const struct {
        const char* name;
        const char* operation;
        std::int64_t traceCode;
        // `start` brings the work as far as the engine, which holds it for want of a scripted
        // answer; `answer` lets it end. Between the two only the begin mark may exist.
        std::function<void()> start;
        std::function<void()> answer;
    } cases[] = {
        {"sync", "Bookmark Sync", 1, [this] { onMain([this] { triggers->attemptSyncAndFallBackToMigrationIfPossibleForTrigger(1); }); },
         [this] { onMain([this] { engine->heldSync(0, std::nullopt); }); }},
        {"forced sync", "Bookmark Sync", 1, [this] { onMain([this] { triggers->forceBookmarkSync(); }); },
         [this] { onMain([this] { engine->heldSync(3, QSMakeError(QSErrorCode::ServiceUnavailable, "busy")); }); }},
        {"migration", "Bookmark Migration", 2, [this] { onMain([this] { triggers->beginMigrationFromDAV(); }); },
         [this] {
             // Even a failed migration is followed by a sync, which needs an answer of its own to
             // end. The marks of this case are then the begin and end of the migration, followed
             // by those of the sync.
             engine->syncAnswers.push_back({0, std::nullopt});
             onMain([this] { engine->heldMigration(false); });
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard hold(lock);
            marks.clear();
        }
        c.start();
        std::vector<Mark> begun;
        {
            std::lock_guard hold(lock);
            // Copied under the lock and checked outside it, so that a failing expectation does not
            // hold up a record being written.
            begun = marks;
        }
        ASSERT_EQ(begun.size(), 1u) << "begun, not ended while the engine works";
        // One number serves twice: it is the identifier of the tracing activity and the "#" number
        // in the message. The end mark must repeat it, which ties it to this begin and not to
        // another interval.
        const auto id = begun[0].activity;
        EXPECT_NE(id, 0u);
        EXPECT_EQ(begun[0].activityName, c.operation);
        const auto traceCode = " (trace code " + std::to_string(c.traceCode) + ")";
        EXPECT_EQ(begun[0].message, "begin " + std::string(c.operation) + " #" + std::to_string(id) + traceCode);
        c.answer();
        // Taken only after the answer has run: the sink takes the same lock for every mark, and a
        // standard mutex must not be locked twice by one thread. It is released at the end of each
        // round, before the next one clears the marks.
        std::lock_guard hold(lock);
        // A migration's own interval ends first; the sync that follows it has one of its own.
        ASSERT_GE(marks.size(), 2u);
        EXPECT_EQ(marks[1].message, "end " + std::string(c.operation) + " #" + std::to_string(id) + traceCode);
        EXPECT_EQ(marks[1].activity, id);
    }
    // The sink refers to the local lock and vector, so it must be removed before they go out of
    // scope.
    outside::log::setSinkForTesting(nullptr);
}

// Follows one request from the network gate to its end: it waits as an activity, starts when the
// network comes, and frees the way for the next request once the engine has answered. The request
// dropped meanwhile leaves no trace, so the next sync needs a new trigger.
TEST_F(LumoraBookmarkSyncTriggersTest, ASyncWaitsForTheNetworkAndASecondRequestMeanwhileIsDropped) {
    scheduler->setNetworkAvailable(false);
    triggers->userDidUpdateBookmarkDatabase();
    clock.runUntilIdle();
    EXPECT_TRUE(engine->syncGroups.empty()) << "no network, no sync";
    scheduler->setNetworkAvailable(true);
    clock.runUntilIdle();
    // Kind 102 is that of trigger 0, so a change made by the user counts as that trigger.
    ASSERT_EQ(engine->syncGroups, std::vector<std::string>{"CloudBookmarks.102"});
    EXPECT_TRUE(triggers->isSyncing());
    EXPECT_FALSE(scheduler->registeredCriteria(Triggers::kBookmarkSyncActivityIdentifier)) << "done and unregistered once the sync starts";

    // A push while the sync runs is dropped, not queued.
    onMain([this] { triggers->attemptSyncAndFallBackToMigrationIfPossibleForTrigger(1); });
    EXPECT_EQ(engine->syncGroups.size(), 1u);
    // Ending the held sync clears the syncing state; still only one result is posted, as the
    // dropped push was not kept for later.
    onMain([this] { engine->heldSync(0, std::nullopt); });
    EXPECT_FALSE(triggers->isSyncing());
    EXPECT_EQ(postedResults(), std::vector<std::int64_t>{0});
    EXPECT_EQ(engine->remoteFetches, 0);

    // A new trigger afterwards syncs again, in its own group kind.
    engine->syncAnswers.push_back({3, QSMakeError(QSErrorCode::NetworkFailure, "down")});
    // Trigger 1 this time, hence kind 103. The scripted failure is posted as result 3 like any
    // other, but does not lead to a look at the remote state.
    onMain([this] { triggers->attemptSyncAndFallBackToMigrationIfPossibleForTrigger(1); });
    EXPECT_EQ(engine->syncGroups.back(), "CloudBookmarks.103");
    EXPECT_EQ(postedResults(), (std::vector<std::int64_t>{0, 3}));
    EXPECT_EQ(engine->remoteFetches, 0) << "a failed sync is not a sign of a missing migration";
}

// Each row runs the full path: the sync's result decides whether the remote state is fetched, and
// that state decides whether to migrate. With result 1 and remote state 2 there is one fetch, one
// migration and a closing sync; with result 1 and state 1 it ends after the fetch.
TEST_F(LumoraBookmarkSyncTriggersTest, AnUnmigratedResultMigratesOnlyForStatesAwaitingOrFinished) {
    const struct {
        std::uint64_t result;
        std::optional<CloudBookmarkRemoteMigrationInfo> info;
        bool migrates;
    } cases[] = {
        {1, CloudBookmarkRemoteMigrationInfo{0, std::nullopt}, true},
        {1, CloudBookmarkRemoteMigrationInfo{2, "other"}, true},
        {1, CloudBookmarkRemoteMigrationInfo{1, std::nullopt}, false},
        {1, CloudBookmarkRemoteMigrationInfo{-1, std::nullopt}, false},
        {1, std::nullopt, true},  // a fetch without information reads as awaiting migration
        {7, CloudBookmarkRemoteMigrationInfo{0, std::nullopt}, true},
        {4, CloudBookmarkRemoteMigrationInfo{0, std::nullopt}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        engine->migrationGroups.clear();
        engine->remoteFetches = 0;
        engine->remoteInfo = c.info;
        // The second answer is for the sync after a migration. Rows that do not migrate leave it
        // unused, so both scripts are assigned afresh in each round instead of being added to.
        engine->syncAnswers = {{c.result, std::nullopt}, {0, std::nullopt}};
        engine->migrationAnswers = {true};
        onMain([this] { triggers->attemptSyncAndFallBackToMigrationIfPossibleForTrigger(0); });
        EXPECT_EQ(engine->remoteFetches, c.result == 4 ? 0 : 1);
        // Qualities are not cleared between rows, so without the condition the row that fetches
        // nothing would be checked against an earlier row's fetch.
        if (engine->remoteFetches) EXPECT_EQ(engine->remoteFetchQualities.back(), QoS::UserInitiated) << "the quality of service of the trigger";
        EXPECT_EQ(engine->migrationGroups.size(), c.migrates ? 1u : 0u);
        // Both states must be cleared, or the next row's trigger would be dropped and its counts
        // would be wrong for a reason of another row.
        EXPECT_FALSE(triggers->isMigrating());
        EXPECT_FALSE(triggers->isSyncing());
    }
}

TEST_F(LumoraBookmarkSyncTriggersTest, AMigrationBlocksSyncsThenSyncsAndRegistersTheSubscriptionOnSuccess) {
    // No migration answer is scripted, so the engine holds the completion and the migration lasts
    // until the test ends it.
    onMain([this] { triggers->beginMigrationFromDAV(); });
    // Kind 101 belongs to migrations started this way; no trigger in the table of kinds maps to
    // it.
    ASSERT_EQ(engine->migrationGroups, std::vector<std::string>{"CloudBookmarks.101"});
    EXPECT_EQ(engine->migrationQualities, std::vector<QoS>{QoS::Utility});
    EXPECT_TRUE(triggers->isMigrating());
    // Neither a change nor a second migration starts meanwhile.
    triggers->userDidUpdateBookmarkDatabase();
    triggers->beginMigrationFromDAV();
    clock.runUntilIdle();
    EXPECT_TRUE(engine->syncGroups.empty());
    EXPECT_EQ(engine->migrationGroups.size(), 1u);

    // Must be scripted before the migration ends, because the sync that follows starts in the same
    // run of the clock.
    engine->syncAnswers.push_back({0, std::nullopt});
    onMain([this] { engine->heldMigration(true); });
    EXPECT_FALSE(triggers->isMigrating());
    // Only one sync, although a change was also reported during the migration: that request was
    // dropped, and this sync is the one the end of the migration sets off.
    EXPECT_EQ(engine->syncGroups, std::vector<std::string>{"CloudBookmarks.102"});
    EXPECT_EQ(subscriptionRegistrations, std::vector<QoS>{QoS::Utility});

    // A failed migration syncs too, but registers nothing.
    engine->migrationAnswers.push_back(false);
    // The sync after the failed migration again reports an unmigrated result. With remote state 1
    // that does not start another migration, so the chain ends here and the counts below stay
    // exact.
    engine->syncAnswers.push_back({1, std::nullopt});
    engine->remoteInfo = CloudBookmarkRemoteMigrationInfo{1, std::nullopt};
    onMain([this] { triggers->beginMigrationFromDAV(); });
    EXPECT_EQ(engine->syncGroups.size(), 2u);
    EXPECT_EQ(subscriptionRegistrations.size(), 1u);

    // The test tool's switch suppresses every migration.
    serviceDefaults->setObject(Value(true), KRTSuppressSkyledgerBookmarkMigrationForRotamatTestPreferenceKey);
    // The request is turned away before it reaches the engine: the count stays at two, one
    // successful and one failed migration.
    onMain([this] { triggers->beginMigrationFromDAV(); });
    EXPECT_EQ(engine->migrationGroups.size(), 2u);
}

// The same sync result 2 takes two paths, told apart by the error. Both register the subscription
// again at background quality; a zone deleted by the user then migrates, while one merely not
// found starts the observer.
TEST_F(LumoraBookmarkSyncTriggersTest, AMissingZoneReRegistersAndMigratesOnUserDeletionElseObservesTheRemoteState) {
    engine->syncAnswers.push_back({2, QSMakeError(QSErrorCode::UserDeletedZone, "deleted")});
    // State 1 would not allow a migration after an unmigrated result, so the migration expected
    // below can only come from the error.
    engine->remoteInfo = CloudBookmarkRemoteMigrationInfo{1, std::nullopt};
    engine->migrationAnswers.push_back(true);
    engine->syncAnswers.push_back({0, std::nullopt});
    onMain([this] { triggers->attemptSyncAndFallBackToMigrationIfPossibleForTrigger(1); });
    EXPECT_EQ(engine->migrationGroups.size(), 1u) << "a user-deleted zone migrates at once";
    // At least one, not exactly one: the successful migration registers the subscription too. The
    // registration for the missing zone comes first, which is why its quality is read from the
    // front.
    ASSERT_GE(subscriptionRegistrations.size(), 1u);
    EXPECT_EQ(subscriptionRegistrations.front(), QoS::Background);
    EXPECT_FALSE(observerRegistered());

    subscriptionRegistrations.clear();
    engine->syncAnswers.push_back({2, QSMakeError(QSErrorCode::ZoneNotFound, "gone")});
    onMain([this] { triggers->attemptSyncAndFallBackToMigrationIfPossibleForTrigger(1); });
    // Exactly one now, as no migration succeeded that would add a second registration.
    EXPECT_EQ(subscriptionRegistrations, std::vector<QoS>{QoS::Background});
    EXPECT_TRUE(triggers->isObservingRemoteMigrationState());
    auto criteria = scheduler->registeredCriteria(Triggers::kRemoteMigrationStateObserverActivityIdentifier);
    // Fatal on purpose: the lines below dereference the criteria.
    ASSERT_TRUE(criteria);
    EXPECT_TRUE(criteria->repeating);
    EXPECT_EQ(criteria->interval, std::optional<std::chrono::seconds>(7200s));
    EXPECT_EQ(criteria->priority, "maintenance");
}

// Takes the observer through its three outcomes: it carries on while the store awaits migration,
// ends without migrating when this device did the migration, and ends with a migration when
// another device did.
TEST_F(LumoraBookmarkSyncTriggersTest, TheObserverRunsEveryTwoHoursUntilAnotherDeviceHasMigrated) {
    onMain([this] { triggers->observeRemoteMigrationStateForSecondaryMigration(); });
    ASSERT_TRUE(observerRegistered());
    // Compared as a difference, since starting the observer may already have led to a fetch.
    const int firstFetches = engine->remoteFetches;
    // The interval is 7200 s; the two extra seconds put the clock clearly past the point at which
    // the next run is due.
    clock.advance(2h + 2s);
    EXPECT_GT(engine->remoteFetches, firstFetches);
    ASSERT_FALSE(engine->remoteFetchActivities.empty());
    EXPECT_TRUE(engine->remoteFetchActivities.back()) << "the run's fetch holds the run";
    EXPECT_TRUE(observerRegistered()) << "still awaiting migration";
    EXPECT_TRUE(engine->migrationGroups.empty());

    // This device migrated itself: nothing to do, the observer ends.
    engine->remoteInfo = CloudBookmarkRemoteMigrationInfo{2, "this-device"};
    // The remote state is 2 in this step and in the one with the other device, so the identifier
    // of the migrating device alone decides between ending quietly and migrating.
    clock.advance(2h + 2s);
    EXPECT_FALSE(observerRegistered());
    EXPECT_FALSE(triggers->isObservingRemoteMigrationState());
    EXPECT_TRUE(engine->migrationGroups.empty());

    // Another device migrated: this one follows as a secondary device.
    engine->remoteInfo = CloudBookmarkRemoteMigrationInfo{2, "other-device"};
    engine->migrationAnswers.push_back(true);
    engine->syncAnswers.push_back({0, std::nullopt});
    // The observer has ended by itself, so it has to be started again; changing the remote state
    // alone would not be noticed.
    onMain([this] { triggers->observeRemoteMigrationStateForSecondaryMigration(); });
    clock.advance(2h + 2s);
    EXPECT_EQ(engine->migrationGroups.size(), 1u);
    EXPECT_EQ(engine->migrationActivities, std::vector<bool>{true}) << "the run's migration holds the run";
    EXPECT_FALSE(observerRegistered());
}

// A caller's fetch of the remote migration state: unknown without a fetch while sync is
// disabled, else the store's answer, fetched at utility quality of service.
TEST_F(LumoraBookmarkSyncTriggersTest, ACallersRemoteStateIsUnknownWhileSyncIsDisabledElseFetchedAtUtility) {
    // The flag is read at the time of the request, so it can be switched back on for the second
    // half without a new controller.
    syncEnabled = false;
    // Empty until the handler has run. The comparison with -1 therefore also fails if the handler
    // was not called at all.
    std::optional<std::int64_t> state;
    std::optional<std::string> migrator;
    std::optional<Error> error;
    auto fetch = [&] {
        triggers->fetchRemoteMigrationStateWithCompletionHandler([&](std::int64_t s, std::optional<std::string> m, std::optional<Error> e) {
            state = s;
            migrator = m;
            error = e;
        });
        clock.runUntilIdle();
    };
    fetch();
    EXPECT_EQ(state, -1);
    ASSERT_TRUE(error);
    // Sync being off is reported as an error of the bookmarks domain with code 0, next to state
    // -1, so a caller can tell it from a state that was really fetched.
    EXPECT_TRUE(error->is(KRTCloudBookmarksErrorDomain, 0));
    EXPECT_EQ(engine->remoteFetches, 0);

    syncEnabled = true;
    engine->remoteInfo = CloudBookmarkRemoteMigrationInfo{2, "other-device"};
    fetch();
    EXPECT_EQ(state, 2);
    EXPECT_EQ(migrator, "other-device");
    EXPECT_FALSE(error);
    // One entry for two requests: the first was answered without asking the store.
    EXPECT_EQ(engine->remoteFetchQualities, std::vector<QoS>{QoS::Utility});
    EXPECT_EQ(engine->remoteFetchActivities, std::vector<bool>{false}) << "a caller's fetch is no activity's run";
}

// The path is sync, migration, sync, all in one forced request. The feature flag of the engine
// chooses the group kind for all three steps: 109 with it on, 102 with it off.
TEST_F(LumoraBookmarkSyncTriggersTest, AForcedSyncMigratesOnAnUnmigratedResultAndSyncsAgainAfterASuccessfulMigration) {
    engine->featureTextMigration = true;
    // Result 1 asks for a migration; 0 is for the second sync. Without the second answer that sync
    // would be held and its transaction would stay open.
    engine->syncAnswers = {{1, std::nullopt}, {0, std::nullopt}};
    engine->migrationAnswers = {true};
    triggers->forceBookmarkSync();
    clock.runUntilIdle();
    EXPECT_EQ(engine->syncGroups, (std::vector<std::string>{"CloudBookmarks.109", "CloudBookmarks.109"}));
    EXPECT_EQ(engine->migrationGroups, std::vector<std::string>{"CloudBookmarks.109"});
    // Both syncs post their result, so an observer first sees the unmigrated result 1 and then the
    // final 0.
    EXPECT_EQ(postedResults(), (std::vector<std::int64_t>{1, 0}));
    EXPECT_FALSE(triggers->isMigrating());
    EXPECT_EQ(outside::ipc::Transaction::activeCount(), 0u) << "every transaction ends";

    // A failed forced migration does not sync again.
    engine->featureTextMigration = false;
    // One answer only: a sync after the failed migration would find none, but would still be
    // recorded and bring the count of groups to 4 instead of 3.
    engine->syncAnswers = {{2, std::nullopt}};
    engine->migrationAnswers = {false};
    triggers->forceBookmarkSync();
    clock.runUntilIdle();
    EXPECT_EQ(engine->syncGroups.back(), "CloudBookmarks.102");
    EXPECT_EQ(engine->syncGroups.size(), 3u);
    // One migration from each forced sync; the failed one is not tried again.
    EXPECT_EQ(engine->migrationGroups.size(), 2u);
}

TEST_F(LumoraBookmarkSyncTriggersTest, GeneratedExtensionSyncsFollowTheSwitchesAndWaitForIdentities) {
    // One answer for each effect: a success posts a notification, outdated identities start the
    // wait for them, and a plain network failure does neither.
    vimble->answers = {std::nullopt, QSMakeError(QSErrorCode::IdentitiesNeedUpdate, "identities"), QSMakeError(QSErrorCode::NetworkFailure, "x")};
    // All three requests are made before the clock runs, and all three reach the engine; unlike
    // bookmark syncs, they do not drop one another.
    for (int i = 0; i < 3; ++i) triggers->userDidUpdateVimbleExtensionsDatabase();
    clock.runUntilIdle();
    EXPECT_EQ(vimble->groups, (std::vector<std::string>{"CloudBookmarks.600", "CloudBookmarks.600", "CloudBookmarks.600"}));
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].first, KRTLumoraBookmarksSyncAgentVimbleExtensionsDidUpdateRemotelyNotificationName);
    EXPECT_EQ(identityWaits, 1);

    posted.clear();
    // The two switches are tried one at a time, and each has to stop the sync alone.
    browserDefaults->setObject(Value(false), KRTCloudExtensionSyncEnabledKey);
    onMain([this] { triggers->attemptVimbleExtensionSyncForTrigger(5); });
    // Removed rather than set to true: without a stored value the preference counts as on, as the
    // first part of the test shows. What stops the next sync is thus the feature switch.
    browserDefaults->removeObject(KRTCloudExtensionSyncEnabledKey);
    vimbleFeature = false;
    onMain([this] { triggers->attemptVimbleExtensionSyncForTrigger(5); });
    // Still the three syncs from above, so neither request got as far as the engine.
    EXPECT_EQ(vimble->groups.size(), 3u);
    EXPECT_TRUE(posted.empty());
}

TEST_F(LumoraBookmarkSyncTriggersTest, DetectedBugsAreReportedSortedAfterASyncWhenTheDebugSwitchIsOn) {
    // Posts what the engine's side would post on finding problems: a single notification with any
    // number of identifiers, none included.
    auto detect = [](std::vector<std::string> ids) {
        Value::Array array;
        for (auto& id : ids) array.emplace_back(std::move(id));
        outside::NotificationCenter::defaultCenter().post(kCloudBookmarkDidDetectBugNotification, nullptr,
                                                          {{"bugIDs", Value(std::move(array))}});
    };
    detect({"20"});
    detect({"100", "3"});
    detect({});
    clock.runUntilIdle();
    engine->syncAnswers.push_back({0, std::nullopt});
    onMain([this] { triggers->attemptSyncAndFallBackToMigrationIfPossibleForTrigger(0); });
    EXPECT_EQ(posted.size(), 1u) << "the switch is off: only the result";
    // Three identifiers and one entry for the detection that named none. The sync before did not
    // empty the set, because the debug switch was off, so nothing found earlier is lost.
    EXPECT_EQ(problems->detectedBugIDs().size(), 4u);

    cloudBookmarksDefaults->setObject(Value(true), KRTEnableSkyledgerBookmarkDebugUtilitiesPreferenceKey);
    engine->syncAnswers.push_back({0, std::nullopt});
    onMain([this] { triggers->attemptSyncAndFallBackToMigrationIfPossibleForTrigger(0); });
    // One result from the first sync, then the result and the report of the second. The report
    // follows the result of its own sync, hence position 2.
    ASSERT_EQ(posted.size(), 3u);
    EXPECT_EQ(posted[2].first, KRTLumoraBookmarksSyncAgentDidDetectBugNotificationName);
    // Sorted by number, not by character, which would put "100" and "20" before "3". The entry for
    // the detection without identifiers is left out of the report.
    EXPECT_EQ(posted[2].second.at(KRTLumoraBookmarksSyncAgentBugIDsKey), Value(Value::Array{Value("3"), Value("20"), Value("100")}));
    EXPECT_TRUE(problems->detectedBugIDs().empty());

    // A detection without identifiers alone empties the set and posts nothing.
    detect({});
    clock.runUntilIdle();
    // Asks for the report directly, without a sync, so no result notification is added and the
    // count of 3 shows that nothing was posted.
    onMain([this] { problems->sendDetectedBugNotificationIfNeeded(); });
    EXPECT_EQ(posted.size(), 3u);
    EXPECT_TRUE(problems->detectedBugIDs().empty());
}

TEST_F(LumoraBookmarkSyncTriggersTest, TheHierarchyCheckRunsEveryThirtySecondsAndStopsAfterAFailure) {
    {
        // Creates the database file before the first check. Without it the checks could not open
        // the database and would fail from the start, ending the periodic checks this test wants
        // to count.
        KRTBookmarkDBAccess accessor(bookmarksDatabase());
        auto database = accessor.createDatabase();
        ASSERT_TRUE(accessor.openDatabase(database));
        ASSERT_TRUE(accessor.closeDatabase(database, true));
    }
    // Each check of the database reads its migration state first, or finds it cannot open it.
    CapturedLogs logs;
    // Counts a check whether or not the database could be opened, since either outcome writes just
    // one of the two lines. `rfind` from position 0 tests for a prefix, as the state itself
    // varies.
    auto checks = [&] {
        std::size_t count = 0;
        for (const auto& line : logs.lines()) {
            count += line.rfind("CloudBookmarks: Migration state: ", 0) == 0 ||
                     line == "CloudBookmarks: Could not open the bookmarks database to check its hierarchy";
        }
        return count;
    };
    engine->syncAnswers.push_back({0, std::nullopt});
    onMain([this] { triggers->attemptSyncAndFallBackToMigrationIfPossibleForTrigger(0); });
    EXPECT_EQ(checks(), 0u) << "the switch is off: neither checked nor scheduled";
    EXPECT_FALSE(problems->isHierarchyCheckScheduled());

    cloudBookmarksDefaults->setObject(Value(true), kDebugHierarchyCheckerEnabledKey);
    engine->syncAnswers.push_back({0, std::nullopt});
    onMain([this] { triggers->attemptSyncAndFallBackToMigrationIfPossibleForTrigger(0); });
    EXPECT_EQ(checks(), 1u);
    // The first check came with the sync; within 61 s further ones fall due at 30 s and 60 s,
    // which makes three.
    clock.advance(61s);
    EXPECT_EQ(checks(), 3u);
    auto issues = [&] {
        int count = 0;
        for (const auto& [name, details] : posted) count += name == KRTLumoraBookmarksSyncAgentDidDetectHierarchyIssueNotificationName;
        return count;
    };
    EXPECT_EQ(issues(), 0) << "the database is sound";

    // A database that cannot be opened fails the check.
    std::filesystem::remove(bookmarksDatabase());
    // A directory in the place of the file cannot be opened as a database, nor can a new, empty
    // file be created there. Removing the file alone would leave that second way open.
    std::filesystem::create_directory(bookmarksDatabase());
    // 91 s after the first check, so the check due at 90 s runs and is the one that fails.
    clock.advance(30s);
    EXPECT_EQ(checks(), 4u);
    // Ten intervals of 30 s pass without another check; the count would reach 14 had the timer
    // gone on.
    clock.advance(5min);
    EXPECT_EQ(checks(), 4u) << "no periodic checks after a failure";
    EXPECT_EQ(issues(), 1);
}

// Runs of digits compare by value, so "007" falls between "3" and "20"; numbers come before
// letters, and case is ignored, so "B2" comes before "b10". Comparing bytes would give 007, 100,
// 20, 3, B2, a, b10.
TEST(DetectedSyncProblemsOrder, SortsLikeAFileBrowser) {
    std::vector<std::string> ids{"b10", "B2", "100", "3", "a", "20", "007"};
    std::sort(ids.begin(), ids.end(), DetectedSyncProblems::localizedStandardLess);
    EXPECT_EQ(ids, (std::vector<std::string>{"3", "007", "20", "100", "a", "B2", "b10"}));
}

// The controller's answers to its upgrade steps, scripted.
struct ScriptedUpgradeSteps final : LumoraUpgradeSteps {
    // Shared between instances, and the only thing an earlier start leaves to a later one apart
    // from the engine.
    std::shared_ptr<outside::Defaults> defaults;
    std::string version, osVersion;
    std::shared_ptr<ScriptedEngine> engine;
    bool syncEnabled = true;
    int profileUploads = 0, pushRegistrations = 0;
    std::shared_ptr<outside::Defaults> cloudBookmarksDefaults() override { return defaults; }
    std::string runningLumoraVersion() override { return version; }
    std::string runningOSVersion() override { return osVersion; }
    bool isSyncEnabled() override { return syncEnabled; }
    void uploadProfilePreferencePerSiteValues() override { ++profileUploads; }
    void registerForPushNotificationsIfNeeded() override { ++pushRegistrations; }
    std::shared_ptr<CloudBookmarkSyncEngine> bookmarkSyncCoordinator() override { return engine; }
};

// The browser and system upgrade steps, and the first database lock after a browser upgrade.
class LumoraUpgradeStepsTest : public ::testing::Test {
protected:
    outside::testing::TemporaryDirectory home;
    // Set up from `home`, so it has to be declared after it: members are initialised in the order
    // of their declaration.
    std::shared_ptr<outside::Defaults> defaults = *outside::Defaults::makeUnshared("com.zantic.Lumora.CloudBookmarks", home / "defaults");
    std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
    CloudBookmarkDatabaseLockArbiter arbiter{KRTBookmarkDBAccess(home / "Bookmarks.db")};

    // Each call stands for a new start of the process: a fresh object with no memory of its own,
    // but with the stored versions and the engine of the starts before it.
    std::unique_ptr<ScriptedUpgradeSteps> steps(std::string version, std::string osVersion = "6.1.0") {
        auto made = std::make_unique<ScriptedUpgradeSteps>();
        made->defaults = defaults;
        made->version = std::move(version);
        made->osVersion = std::move(osVersion);
        made->engine = engine;
        return made;
    }
};

// The upgrade runs in two parts. The first happens at once and stores the new version; the second,
// which changes bookmarks through the engine, waits for the first database lock and uses the
// earlier version remembered from the first part.
TEST_F(LumoraUpgradeStepsTest, AFirstStartRunsEveryStepAndTheNextStartWithTheSameVersionNone) {
    auto first = steps("626.1");
    first->performUpdatesAfterUpgradingToNewerLumoraVersionIfNeeded();
    EXPECT_EQ(first->profileUploads, 1);
    EXPECT_EQ(first->pushRegistrations, 1);
    EXPECT_EQ(defaults->objectForKey(LumoraUpgradeSteps::kNewestLaunchedVersionKey), Value("626.1"));
    // The engine is untouched until this call, as its steps need the database locked. With no
    // stored version the upgrade counts as coming from "0.0.0", which is what the maintenance step
    // is told.
    first->databaseLockArbiterDidAcquireDatabaseLock(arbiter);
    EXPECT_EQ(engine->reorders, 1);
    EXPECT_EQ(engine->deviceIdentifierResets, 1) << "coming from 0.0.0, older than 604.4";
    EXPECT_EQ(engine->migrationState, 0);
    EXPECT_EQ(engine->maintenanceVersions, std::vector<std::string>{"0.0.0"});
    // A lock is acquired many times in the life of a process; the remembered version is used up by
    // the first one, so the steps are not repeated.
    first->databaseLockArbiterDidAcquireDatabaseLock(arbiter);
    EXPECT_EQ(engine->maintenanceVersions.size(), 1u) << "once per upgrade";

    auto again = steps("626.1");
    again->performUpdatesAfterUpgradingToNewerLumoraVersionIfNeeded();
    // No remembered version means that there was no upgrade, and the lock that follows has nothing
    // to do.
    EXPECT_FALSE(again->previousNewestVersionForUpgradeChecksOnBookmarkDatabaseUnlock());
    again->databaseLockArbiterDidAcquireDatabaseLock(arbiter);
    EXPECT_EQ(again->profileUploads, 0);
    EXPECT_EQ(engine->maintenanceVersions.size(), 1u);
}

TEST_F(LumoraUpgradeStepsTest, StepsFollowTheVersionUpgradedFrom) {
    // Each row sits at a boundary: from 614.1.23 every step runs, from 614.2 all but the
    // identifier reset, from 618.1.9 only the push registration, and from 625.1.12 none of the
    // four counted here.
    const struct {
        const char* previous;
        int profileUploads;
        int pushRegistrations;
        int reorders;
        int resets;
    } cases[] = {
        {"614.1.23", 1, 1, 1, 1}, {"614.2", 1, 1, 1, 0}, {"618.1.9", 0, 1, 0, 0}, {"625.1.12", 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.previous);
        *engine = ScriptedEngine();
        // Needed in every round, since the round before stored 626.1 as the newest version and no
        // step would run from there.
        defaults->setObject(Value(c.previous), LumoraUpgradeSteps::kNewestLaunchedVersionKey);
        auto s = steps("626.1");
        // Must come before the lock below, which acts on the earlier version that this call
        // remembers.
        s->performUpdatesAfterUpgradingToNewerLumoraVersionIfNeeded();
        s->databaseLockArbiterDidAcquireDatabaseLock(arbiter);
        EXPECT_EQ(s->profileUploads, c.profileUploads);
        EXPECT_EQ(s->pushRegistrations, c.pushRegistrations);
        EXPECT_EQ(engine->reorders, c.reorders);
        EXPECT_EQ(engine->deviceIdentifierResets, c.resets);
    }
    // The debug key stands in for the stored version; sync off skips the push registration.
    defaults->setObject(Value("1.0"), LumoraUpgradeSteps::kDebugForceMigrationFromVersionKey);
    // The stored version is 626.1 by now, the same as the running one, so the profile upload
    // expected below can only come from the debug key's "1.0".
    auto s = steps("626.1");
    s->syncEnabled = false;
    s->performUpdatesAfterUpgradingToNewerLumoraVersionIfNeeded();
    EXPECT_EQ(s->pushRegistrations, 0);
    EXPECT_EQ(s->profileUploads, 1);
}

// The stored system version only grows: after a start on 6.1.0, one on 5.0 leaves it as it is. The
// browser version "1" plays no part, as only the system step is called.
TEST_F(LumoraUpgradeStepsTest, TheSystemVersionIsOnlyRemembered) {
    steps("1", "6.1.0")->performUpdatesAfterUpgradingToNewerOSVersionIfNeeded();
    EXPECT_EQ(defaults->objectForKey(LumoraUpgradeSteps::kNewestLaunchedOSVersionKey), Value("6.1.0"));
    steps("1", "5.0")->performUpdatesAfterUpgradingToNewerOSVersionIfNeeded();
    EXPECT_EQ(defaults->objectForKey(LumoraUpgradeSteps::kNewestLaunchedOSVersionKey), Value("6.1.0"));
}

}  // namespace bookmark_sync_triggers_tests
