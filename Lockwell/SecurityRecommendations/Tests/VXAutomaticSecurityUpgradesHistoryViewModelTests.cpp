/*
 * Exercises the history view model against a test manager whose past sessions are a plain vector
 * that each test fills. The fixture turns ids, local start times and accounts into stored
 * sessions; the model reads them from the manager, drops accounts absent from the account store
 * and returns groups by day. Filling the vector announces nothing, so a test that wants an
 * observer to hear of it calls changed() on that member and then runs the scheduler, because the
 * model takes the change up on a later turn of the main queue. Clearing takes another path,
 * through an upgrade store installed for the process, and waits on real time for its callbacks.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "Lockwell/AutomaticPasswordChange/VXIdleAutomaticPasswordChangeManager.h"
#include "Lockwell/SecurityRecommendations/VXAppSecurityRecommendationsModel.h"
#include "Lockwell/SecurityRecommendations/VXAutomaticSecurityUpgradesHistoryViewModel.h"
#include "Lockwell/Tests/Support/InstalledSecurityUpgradeStore.h"
#include "Lockwell/Tests/Support/VXAutomaticSecurityUpgradesHistoryViewModelTestAccess.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Lockwell/Tests/Support/RunningAutomaticPasswordChangeManager.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Tests/Support/SavedAccountRecords.h"
#include "Lockwell/Tests/Support/VXAppSecurityRecommendationsModelTestAccess.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Marrowin/SecurityUpgrades/Tests/Helpers/StoredSession.h"

namespace automatic_upgrade_history_tests {

using History = VXAutomaticSecurityUpgradesHistoryViewModel;
using TaskStatus = KRTSavedAccountSecurityUpgradeTask::Status;
using EntryStatus = VXAutomaticSecurityUpgradesViewModel::Entry::Status;

// The session list goes through observed(), so a tracked reader of acknowledgedSessions() is tied
// to the same member that changed(&sessions) announces. hasSessionsInHistory() reads the vector
// directly and registers no such read. Reloading only counts the call and answers at once, which
// lets a test tell whether clearing got that far.
class PastSessions : public lockwell::testing::RunningAutomaticPasswordChangeManager {
public:
    std::vector<SessionRef> sessions;
    bool hasSessionsInHistory() const override { return !sessions.empty(); }
    int reloads = 0;
    std::vector<SessionRef> acknowledgedSessions() const override { return observed(sessions); }
    void loadPastSessionState(Done done) override {
        ++reloads;
        done();
    }
};

// A local time on a day of June 2026.
outside::Date localTime(int day, int hour, int minute) {
    std::tm parts{};
    // The tm fields have their own origins: years count from 1900, so 126 is 2026, and months
    // count from 0, so 5 is June.
    parts.tm_year = 126;
    parts.tm_mon = 5;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    // With -1, mktime works out itself whether daylight saving applies. The value is built in
    // local time because the model groups by local day: localTime(10, 23, 59) has to fall on the
    // 10th in the zone the test runs in.
    parts.tm_isdst = -1;
    return outside::Date::fromUnixSeconds(static_cast<double>(std::mktime(&parts)));
}

// Members are constructed in the order they are declared, and history takes the account store and
// the manager, so it has to stay last. The constructor body runs after them, when ada and bob
// exist to be put in the store. The account gone is left out of the store on purpose and plays the
// deleted account.
class AutomaticSecurityUpgradesHistoryTest : public ::testing::Test {
protected:
    AutomaticSecurityUpgradesHistoryTest() { environment.accountStore()->accounts.set({ada, bob}); }

    // Makes one task per account, all with the same status, and stores them in a session that
    // starts at the given time. The default status is a password fully committed, so a test that
    // only cares about dates or accounts can omit it.
    std::shared_ptr<KRTSavedAccountSecurityUpgradeSession> session(const std::string& id, outside::Date start, std::vector<VXAccount> accounts,
                                                  TaskStatus status = TaskStatus::passwordFullyCommittedToVaultring()) {
        std::vector<KRTSavedAccountSecurityUpgradeTask> tasks;
        for (const auto& account : accounts) {
            auto task = security_upgrade_testing::TaskFields::blank();
            security_upgrade_testing::TaskFields::setSavedAccountUUID(task, account.savedAccountRecord()->uniqueIdentifier());
            task.update(status);
            // The date is written after the status update, so it holds whatever the update
            // recorded. Using the session's start gives tests a completion date they can predict.
            security_upgrade_testing::TaskFields::setCompletionDate(task, start);
            tasks.push_back(task);
        }
        return security_upgrade_testing::storedSession(KRTSavedAccountSecurityUpgradeSession::make(security_upgrade_testing::sessionID(id), {}, start, "this-device"), std::move(tasks));
    }
    // Returns the names in the order the group holds them, so one comparison checks both which
    // sessions are there and how they are sorted.
    std::vector<std::string> sessionIDs(const History::DateGroup& group) const {
        std::vector<std::string> ids;
        for (const auto& s : group.sessions) ids.push_back(security_upgrade_testing::sessionName(s.id));
        return ids;
    }

    outside::dispatch::TestScheduler scheduler;
    LockwellMockEnvironment environment{0};
    VXAccount ada = lockwell::testing::savedAccountRecord("ada", "shop.example");
    VXAccount bob = lockwell::testing::savedAccountRecord("bob", "shop.example");
    VXAccount gone = lockwell::testing::savedAccountRecord("gone", "shop.example");
    std::shared_ptr<PastSessions> manager = std::make_shared<PastSessions>();
    History history = VXAutomaticSecurityUpgradesHistoryViewModelTestAccess::value(environment.accountStore(), manager);
};

TEST_F(AutomaticSecurityUpgradesHistoryTest, NoSessionsGiveNoDays) { EXPECT_TRUE(history.dateGroups().empty()); }

// Each change of the manager's past sessions raises the revision once, on the main queue, and
// a reader of the groups hears of it; a model gone by then is left alone.
TEST_F(AutomaticSecurityUpgradesHistoryTest, AChangeOfThePastSessionsRaisesTheRevisionForReadersOfTheGroups) {
    int redraws = 0;
    auto reader = outside::ObservationTracking::track([this] { (void)history.dateGroups(); }, [&redraws] { ++redraws; });
    EXPECT_EQ(history.sessionStateRevision(), 0);
    // Two rounds are needed to show that the model keeps observing after the first change. In
    // round 1 the revision is still 0 after changed() and becomes 1 once the queue has run; in
    // round 2 it goes from 1 to 2.
    for (std::int64_t change = 1; change <= 2; ++change) {
        manager->sessions.push_back(session("s" + std::to_string(change), localTime(10, 9, int(change)), {ada}));
        manager->changed(&manager->sessions);
        EXPECT_EQ(history.sessionStateRevision(), change - 1) << "raised on a later turn of the main queue";
        scheduler.runUntilIdle();
        EXPECT_EQ(history.sessionStateRevision(), change);
    }
    EXPECT_GE(redraws, 2);
    // Both sessions start on the 10th, at 9:01 and 9:02, so they share the first group.
    EXPECT_EQ(history.dateGroups()[0].sessions.size(), 2u);

    // This local model hides the fixture's account of the same name. It is released after the
    // change is announced but before the queue runs, so the pending work finds its model gone. The
    // fixture's history hears the same change, which takes its revision from 2 to 3.
    auto gone = VXAutomaticSecurityUpgradesHistoryViewModelTestAccess::make(environment.accountStore(), manager);
    manager->changed(&manager->sessions);
    gone.reset();
    scheduler.runUntilIdle();
    EXPECT_EQ(history.sessionStateRevision(), 3);
}

// Without a store or a manager of its own, the model reads the dependency store's at each use.
TEST_F(AutomaticSecurityUpgradesHistoryTest, TheDependencyStoresAccountsAndManagerAreReadAtEachUse) {
    // Overrides both dependencies together, so the two scopes below differ only in the manager
    // they supply.
    const auto overriding = [this](std::shared_ptr<VXAutomaticPasswordChangeManaging> m) {
        return VXDependencyStoreProxy()
            .overriding(VXDependencyKeyPaths::accountStore, std::shared_ptr<VXAccountStore>(environment.accountStore()))
            .overriding(VXDependencyKeyPaths::automaticPasswordChangeManager, std::move(m));
    };
    VXDependencyStoreProxy::Scope before(overriding(std::make_shared<PastSessions>()));
    History fromStore;
    manager->sessions = {session("one", localTime(10, 9, 0), {ada})};
    EXPECT_TRUE(fromStore.dateGroups().empty()) << "another manager";
    // The second scope is opened while the first is still alive, and the model was made under the
    // first. Finding the session now shows that the manager is looked up when the groups are read
    // and not kept from construction.
    VXDependencyStoreProxy::Scope now(overriding(manager));
    EXPECT_EQ(fromStore.dateGroups().size(), 1u);
}

TEST_F(AutomaticSecurityUpgradesHistoryTest, SessionsGroupByLocalDayNewestFirstAndEqualTimesKeepTheManagersOrder) {
    // The late session and the next two are only two minutes apart, 23:59 and 00:01, yet belong to
    // different days. The two at 00:01 tie, so next-a stays ahead of next-b as in the input.
    manager->sessions = {session("late", localTime(10, 23, 59), {ada}), session("morning", localTime(10, 8, 0), {ada}),
                         session("next-a", localTime(11, 0, 1), {bob}), session("next-b", localTime(11, 0, 1), {ada})};
    const auto groups = history.dateGroups();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].date, History::startOfDay(localTime(11, 12, 0)));
    EXPECT_EQ(sessionIDs(groups[0]), (std::vector<std::string>{"next-a", "next-b"}));
    EXPECT_EQ(sessionIDs(groups[1]), (std::vector<std::string>{"late", "morning"}));
}

TEST_F(AutomaticSecurityUpgradesHistoryTest, ASessionOfDeletedAccountsOnlyDisappearsWithItsDay) {
    // The session named kept loses the entry of the deleted account and stays with ada's. The one
    // named empty has no entry left, so it goes, and the 12th goes with it.
    manager->sessions = {session("kept", localTime(10, 9, 0), {gone, ada}), session("empty", localTime(12, 9, 0), {gone})};
    const auto groups = history.dateGroups();
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups[0].sessions.size(), 1u);
    ASSERT_EQ(groups[0].sessions[0].entries.size(), 1u);
    EXPECT_EQ(groups[0].sessions[0].entries[0].account.id(), ada.id());
}

TEST_F(AutomaticSecurityUpgradesHistoryTest, PastTasksMapToEntryStatusesWithTheirCompletionDates) {
    // A staged password already counts as a success and a staged failure as a failure, both with
    // the task's date. The in-progress, queued and unknown rows carry no date in the entry,
    // although session() writes one to those tasks too. The expected date is 9:00 on the 10th
    // because that is the start passed below.
    const struct {
        TaskStatus task;
        EntryStatus entry;
    } cases[] = {
        {TaskStatus::inProgress(std::nullopt), EntryStatus::inProgress(std::nullopt)},
        {TaskStatus::passwordChangeStagedInVaultring("new"), EntryStatus::success(localTime(10, 9, 0))},
        {TaskStatus::failureStagedInVaultring({105}), EntryStatus::failed({105}, localTime(10, 9, 0))},
        {TaskStatus::queued(), EntryStatus::of(EntryStatus::Case::queued)},
        {TaskStatus::unrecognized({}), EntryStatus::of(EntryStatus::Case::unknown)},
    };
    for (const auto& c : cases) {
        manager->sessions = {session("one", localTime(10, 9, 0), {ada}, c.task)};
        const auto groups = history.dateGroups();
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_EQ(groups[0].sessions[0].entries[0].status, c.entry);
    }
}

// Clearing deletes the acknowledged sessions of the process's security-upgrade store and then
// has the manager reload; a store that fails hands its error over and nothing is reloaded.
TEST_F(AutomaticSecurityUpgradesHistoryTest, ClearingDeletesTheStoredSessionsAndReloadsOnlyWhenTheStoreDeleted) {
    const outside::Error failure{"KRTTestErrorDomain", 7};
    for (bool fails : {true, false}) {
        SCOPED_TRACE(fails);
        auto upgrades = fails ? KRTSavedAccountSecurityUpgradeStore::unavailable(failure) : std::make_shared<KRTSavedAccountSecurityUpgradeStore>();
        // Clearing is given no upgrade store, so the one under test has to be installed for the
        // process before clearHistory() runs. It stays installed for this round of the loop.
        lockwell::testing::InstalledSecurityUpgradeStore installed(upgrades);
        auto past = session("past", localTime(10, 9, 0), {ada});
        past->isAcknowledged = true;
        std::optional<bool> added;
        upgrades->addSession(past, [&](outside::Result<void> r) { added = r.ok(); });
        // Waits only for an answer, not for success, since the unavailable store may refuse the
        // session and the round must still go on to clearing.
        ASSERT_TRUE(scheduler.runUntilRealtime([&] { return added.has_value(); }, std::chrono::seconds(20)));
        auto store = std::make_shared<PastSessions>();
        History clearing = VXAutomaticSecurityUpgradesHistoryViewModelTestAccess::value(environment.accountStore(), store);
        std::optional<outside::Result<void>> result;
        clearing.clearHistory([&](outside::Result<void> r) { result = std::move(r); });
        ASSERT_TRUE(scheduler.runUntilRealtime([&] { return result.has_value(); }, std::chrono::seconds(20)));
        EXPECT_EQ(result->ok(), !fails);
        if (fails) EXPECT_EQ(result->error(), failure);
        EXPECT_EQ(store->reloads, fails ? 0 : 1);
        if (fails) continue;
        std::optional<std::size_t> left;
        // A listing that fails is recorded as 99, so it cannot pass for the expected count of 0.
        upgrades->allSessions([&](auto all) { left = all.ok() ? all.value().size() : 99; });
        ASSERT_TRUE(scheduler.runUntilRealtime([&] { return left.has_value(); }, std::chrono::seconds(20)));
        EXPECT_EQ(*left, 0u) << "the acknowledged session is deleted";
    }
}

TEST_F(AutomaticSecurityUpgradesHistoryTest, TheRecommendationsOfferTheHistoryOnceTheManagerKeepsPastSessions) {
    // The history is offered only when the manager has past sessions and the default is switched
    // on. The steps add one condition at a time: neither, then sessions alone, then both.
    auto recommendations = VXAppSecurityRecommendationsModelTestAccess::make(environment.accountStore(), nullptr, manager);
    EXPECT_FALSE(recommendations->isAutomaticUpgradesHistoryAvailable());
    manager->sessions = {session("one", localTime(10, 9, 0), {ada})};
    EXPECT_FALSE(recommendations->isAutomaticUpgradesHistoryAvailable()) << "automatic changes are off";
    vx_defaults()->setBool(true, "KRTAutomaticPasswordChangesEnabled");  // the environment's private home
    EXPECT_TRUE(recommendations->isAutomaticUpgradesHistoryAvailable());
    vx_defaults()->removeObject("KRTAutomaticPasswordChangesEnabled");
    // The switch has been removed again by now, and the history model still returns its one day:
    // the default decides whether the history is offered, not what it contains.
    EXPECT_EQ(recommendations->historyViewModel.get()->dateGroups().size(), 1u) << "over the same manager and store";
}

}  // namespace automatic_upgrade_history_tests
