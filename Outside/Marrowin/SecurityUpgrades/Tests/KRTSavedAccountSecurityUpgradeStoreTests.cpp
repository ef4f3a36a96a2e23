/*
 * Takes the session and task store through clean-up, reads and writes, record coding and request
 * counting, in memory and over a database file in a temporary directory. The fixtures build on
 * each other: the first owns a settable clock and a store that reads it, the next adds a scheduler
 * and turns a call with a completion into a bool, the last adds a vault that stores open again and
 * again. Sessions for the clean-up tests are first made by storedSession() in a store of its own,
 * then added to the store under test. Persistence is checked by opening a second store over the
 * same path.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "Outside/Base/FileSystem.h"
#include "Outside/Base/UUID.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Vaultring/Vaultring.h"
#include "Outside/Marrowin/GeneratedPasswords/KRTGeneratedVorerodiDtore.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeError.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeRequestLimitService.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticSecurityUpgradeResults.h"
#include "Outside/Marrowin/Support/KRTAutomaticPasswordChangeQVKLimitChecking.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTSavedAccountSecurityUpgradeRecordCoding.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTSavedAccountSecurityUpgradeStore.h"
#include "Outside/Marrowin/SecurityUpgrades/Tests/Helpers/StoredSession.h"
#include "Outside/Marrowin/Support/KRTDevice.h"

namespace security_upgrade_store_tests {

// Seconds in a day; the clock and the dates in these tests are in seconds.
constexpr double kDay = 86400;
using Task = KRTSavedAccountSecurityUpgradeTask;
using Status = Task::Status;
using Session = KRTSavedAccountSecurityUpgradeSession;
using security_upgrade_testing::addSession;
using security_upgrade_testing::allSessions;
using security_upgrade_testing::sessionID;
using security_upgrade_testing::sessionName;
using security_upgrade_testing::storedSession;
// kInProgress holds no password and kFailed carries code 0, the code a clean-up gives the tasks it
// fails. Tests that compare only the kind use kFailed.kind().
const Status kQueued = Status::queued(), kInProgress = Status::inProgress(std::nullopt),
    kSucceeded = Status::passwordFullyCommittedToVaultring(), kFailed = Status::failureFullyCommittedToVaultring(KRTAutomaticPasswordChangeErrorCode{0});

// Collects the accounts reported as failed and checks each report as it arrives: by then the task
// already has its failed status, and the code passed along is the one in that status.
struct Heard : KRTAutomaticPasswordChangeCompletionReporting {
    // reportCompletion() is const in the interface, so the list has to be mutable to be filled
    // there.
    mutable std::vector<std::string> failed;  // the accounts
    void reportCompletion(const Task& task, const KRTSavedAccount* savedAccount,
                          std::optional<KRTAutomaticPasswordChangeErrorCode> errorCode) const override {
        // Appended in the order of the reports, which lets a test check that order too.
        failed.push_back(task.savedAccountUUID());
        // Failed with a code; a password the running status held stays with it.
        EXPECT_EQ(task.status().kind(), kFailed.kind());
        EXPECT_EQ(task.status().error(), std::optional(KRTAutomaticPasswordChangeErrorCode{0})) << "a failure carries its code";
        EXPECT_FALSE(savedAccount);
        EXPECT_EQ(errorCode, task.status().error().value_or(KRTAutomaticPasswordChangeErrorCode{0}));
    }
};

// Dated day 100, the same moment the fixture's clock shows, so the password is brand new to a
// store that runs on that clock.
KRTGeneratedPasswordPtr generated(const std::string& password) {
    KRTGeneratedPassword::Fields fields;
    fields.password = password;
    fields.generationDate = outside::Date::fromUnixSeconds(100 * kDay);
    return KRTGeneratedPassword::make(std::move(fields));
}

// Builds a task in any state without a store. It names no session yet: storedSession() files it
// under the session it is added to. The status goes through update(), so a finished one also gets
// its completion date there.
Task task(std::string account, Status status, std::optional<std::string> device = {}, KRTGeneratedPasswordPtr password = {}) {
    auto made = security_upgrade_testing::TaskFields::blank();
    security_upgrade_testing::TaskFields::setSavedAccountUUID(made, std::move(account));
    made.update(status);
    security_upgrade_testing::TaskFields::setProcessingDeviceID(made, std::move(device));
    security_upgrade_testing::TaskFields::setGeneratedPassword(made, std::move(password));
    return made;
}

// Tests move time by changing now. The store's clock reads it through this at each call, so a new
// value counts from the next call on.
class SecurityUpgradeStoreTest : public ::testing::Test {
protected:
    // A fixed day instead of the real clock makes the dates exact, so completion dates can be
    // compared for equality.
    double now = 100 * kDay;
    KRTSavedAccountSecurityUpgradeStore store{[this] { return outside::Date::fromUnixSeconds(now); }};

    // The age is counted back from now: with daysAgo 2 the session is dated day 98. The result was
    // read back from a throwaway store and still has to be added to the store under test.
    std::shared_ptr<Session> session(std::string id, double daysAgo, std::vector<Task> tasks) {
        return storedSession(Session::make(sessionID(id), {}, outside::Date::fromUnixSeconds(now - daysAgo * kDay), ""), std::move(tasks));
    }
    // One text per task, such as "old/a=succeeded", with sessions oldest first and tasks in their
    // stored order. Comparing the whole list checks order, survivors and states at once.
    static std::vector<std::string> statuses(KRTSavedAccountSecurityUpgradeStore& of) {
        std::vector<std::string> out;
        for (const auto& s : allSessions(of)) {
            for (const auto& t : s->upgradeTasks()) {
                // By the order of the kinds.
                static const char* names[] = {"pending", "inProgress", "changeStaged", "failureStaged", "succeeded", "failed", "unknown"};
                // The kind's number is the index into names, so a kind added to the enumeration
                // needs its name at the same place here.
                out.push_back(sessionName(s->id()) + "/" + t.savedAccountUUID() + "=" + names[static_cast<int>(t.status().kind())]);
            }
        }
        return out;
    }
};

// Runs the four combinations of the two switches, each on a fresh store with the same three
// sessions, so the effect of one switch can't hide behind the other.
TEST_F(SecurityUpgradeStoreTest, MaintenancePrunesOnlyOldFinishedSessionsAndFailsCutOffChanges) {
    // Asked from the store, so the ages below stay on the right side of the limit when the
    // retention time changes.
    const double keep = KRTSavedAccountSecurityUpgradeStore::sessionRetentionTimeInDays();
    // prune and mark are passed to performMaintenance(), changed is what it has to return, and
    // left lists the tasks that remain afterwards.
    struct Case {
        bool prune, mark;
        bool changed;
        // Marking fails b and e but leaves c in progress: b has a generated password and e a
        // password in its status, while c has neither. Pruning takes only "old", as "unfinished"
        // is older but still has running tasks.
        std::vector<std::string> left;
    } cases[] = {
        {false, false, false, {"unfinished/b=inProgress", "unfinished/c=inProgress", "unfinished/e=inProgress", "old/a=succeeded", "new/d=failed"}},
        {true, false, true, {"unfinished/b=inProgress", "unfinished/c=inProgress", "unfinished/e=inProgress", "new/d=failed"}},
        {false, true, true, {"unfinished/b=failed", "unfinished/c=inProgress", "unfinished/e=failed", "old/a=succeeded", "new/d=failed"}},
        {true, true, true, {"unfinished/b=failed", "unfinished/c=inProgress", "unfinished/e=failed", "new/d=failed"}},
    };
    for (const auto& c : cases) {
        KRTSavedAccountSecurityUpgradeStore fresh{[this] { return outside::Date::fromUnixSeconds(now); }};
        // Saved out of order: allSessions() answers oldest first.
        addSession(fresh, session("new", keep - 1, {task("d", kFailed)}));
        // Exactly as old as the retention time: the limit itself already counts as old, while the
        // session one day younger stays.
        addSession(fresh, session("old", keep, {task("a", kSucceeded)}));
        // Old but unfinished: kept, whatever its age.
        addSession(fresh, session("unfinished", keep + 5,
                                  {task("b", kInProgress, "device", generated("x")), task("c", kInProgress, "device"),
                                   task("e", Status::inProgress("held"), "device")}));
        // The return value says whether anything changed, so with both switches off it has to be
        // false.
        EXPECT_EQ(fresh.performMaintenance(c.prune, c.mark), c.changed) << c.prune << c.mark;
        EXPECT_EQ(statuses(fresh), c.left) << c.prune << c.mark;
        // The oldest session is "unfinished" and its last task is e. Its password has to outlive
        // the change from running to failed, or a password the site may already have taken would
        // be lost.
        EXPECT_EQ(allSessions(fresh).front()->upgradeTasks().back().status().password(), "held") << "the password stays on the task";
        // A task failed here counts as a failure with its code, not as one still to come.
        const KRTAutomaticSecurityUpgradeResults results(allSessions(fresh).front()->upgradeTasks());
        // With marking, b and e count as failures and c is still pending, 2 + 1; without it all
        // three are pending, 0 + 3.
        EXPECT_EQ(results.failures.size(), c.mark ? 2u : 0u) << c.prune << c.mark;
        EXPECT_EQ(results.pendingCount, c.mark ? 1u : 3u) << c.prune << c.mark;
        // A cut-off change that fails here is dated now.
        EXPECT_EQ(allSessions(fresh).front()->upgradeTasks().front().completionDate(),
                  c.mark ? std::optional(outside::Date::fromUnixSeconds(now)) : std::nullopt) << c.prune << c.mark;
        // A second run finds nothing more to do.
        EXPECT_FALSE(fresh.performMaintenance(c.prune, c.mark)) << c.prune << c.mark;
    }
}

// A pruned session leaves the secure item store too: opened again, the store has only the
// sessions that were kept, whichever of them the pruning went past.
TEST_F(SecurityUpgradeStoreTest, MaintenancePrunesAPersistentStoresOldSessionsForGood) {
    // Same ages as in the in-memory test, this time against a database file.
    const double keep = KRTSavedAccountSecurityUpgradeStore::sessionRetentionTimeInDays();
    outside::testing::TemporaryDirectory vault;
    // Both stores get this clock, so the sessions have the same age before and after reopening.
    const auto clock = [this] { return outside::Date::fromUnixSeconds(now); };
    {
        auto opened = KRTSavedAccountSecurityUpgradeStore::openPersistent(vault.path(), clock);
        ASSERT_TRUE(opened);
        // The first two are past the limit and the third is not, so the pruning has to remove
        // several sessions in one run and stop at the right one.
        addSession(**opened, session("oldest", keep + 2, {task("a", kSucceeded)}));
        addSession(**opened, session("old", keep, {task("b", kFailed)}));
        addSession(**opened, session("recent", keep - 1, {task("c", kSucceeded)}));
        // Only pruning is switched on, so the true can only come from removed sessions.
        EXPECT_TRUE((*opened)->performMaintenance(true, false));
    }
    // The first store went out of scope with the block above, so what this one answers comes from
    // the database.
    auto reopened = KRTSavedAccountSecurityUpgradeStore::openPersistent(vault.path(), clock);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(statuses(**reopened), std::vector<std::string>{"recent/c=succeeded"});
}

// The secure item store refuses to rewrite any stored item (the transaction itself goes
// through): neither clean-up counts, reports or keeps a failure it could not store, and once
// the writes go through again they do.
TEST_F(SecurityUpgradeStoreTest, ACleanUpWhoseWriteIsRefusedLeavesTheTasksAsTheyWereAndCountsNothing) {
    // Checks both clean-ups twice, first while updates are refused and then with writes working
    // again, on the same store object.
    outside::testing::TemporaryDirectory vault;
    auto opened = KRTSavedAccountSecurityUpgradeStore::openPersistent(vault.path(), [this] { return outside::Date::fromUnixSeconds(now); });
    ASSERT_TRUE(opened);
    auto& persistent = **opened;
    // One task for each clean-up: "cut" is a running change with a password, which
    // performMaintenance() fails whatever its device, and "pending" is queued, which
    // markUnprocessedTasksAsFailed() fails. "cut" belongs to another device, so the second
    // clean-up leaves it alone.
    addSession(persistent, session("s1", 1, {task("pending", kQueued), task("cut", Status::inProgress("held"), "other")}));
    // A second connection to the same database file changes how it behaves without going through
    // the store.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((vault.path() / outside::vaultring::Vaultring::kDatabaseFileName).c_str(), &other), SQLITE_OK);
    // RAISE(ABORT) undoes the one UPDATE that set the trigger off and leaves its transaction open.
    // The store therefore sees single writes fail while the transaction can still be committed.
    ASSERT_EQ(sqlite3_exec(other, "CREATE TRIGGER refused BEFORE UPDATE ON items BEGIN SELECT RAISE(ABORT, 'refused'); END",
                           nullptr, nullptr, nullptr), SQLITE_OK);
    Heard heard;
    EXPECT_FALSE(persistent.performMaintenance(false, true));
    // The count is of failures that were stored, so a refused write leaves it at 0, and nobody is
    // told of a failure that didn't happen.
    EXPECT_EQ(persistent.markUnprocessedTasksAsFailed("this", nullptr, heard), 0u);
    EXPECT_TRUE(heard.failed.empty());
    // Read through the same store object, so this also shows that its own view wasn't changed
    // ahead of the refused write.
    EXPECT_EQ(statuses(persistent), (std::vector<std::string>{"s1/pending=pending", "s1/cut=inProgress"}));

    ASSERT_EQ(sqlite3_exec(other, "DROP TRIGGER refused", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    // Fails "cut" only. That leaves just "pending" for the next call, which is why it returns 1
    // and heard, still empty from before, gets one account.
    EXPECT_TRUE(persistent.performMaintenance(false, true));
    EXPECT_EQ(persistent.markUnprocessedTasksAsFailed("this", nullptr, heard), 1u);
    EXPECT_EQ(heard.failed, std::vector<std::string>{"pending"});
    EXPECT_EQ(statuses(persistent), (std::vector<std::string>{"s1/pending=failed", "s1/cut=failed"}));
}

// Covers what happens to changes that were under way or waiting on this device: which tasks fail,
// who is told, and where their passwords go.
TEST_F(SecurityUpgradeStoreTest, UnprocessedTasksOfThisDeviceFailAndKeepTheirGeneratedPasswords) {
    KRTGeneratedVorerodiDtore generatedStore{[this] { return outside::Date::fromUnixSeconds(now); }};
    const auto kept = generated("already-kept");
    // Put there beforehand, and the same password hangs on the task "again" below, so the clean-up
    // meets one that is already kept.
    generatedStore.addGeneratedPassword(kept);
    // This password sits in the running status alone, with no KRTGeneratedPassword on the task. It
    // has to reach the generated-password store all the same, as the last list shows.
    auto held = task("held", Status::inProgress("in-status"), "this");
    security_upgrade_testing::TaskFields::setProtectionSpace(held, outside::marrowin::ProtectionSpace{"shop.example", 443, "https", ""});
    addSession(store, session("s1", 2,
                              {task("pending", kQueued), task("mine", kInProgress, "this", generated("unsaved")),
                               task("theirs", kInProgress, "other"), task("done", kSucceeded, "this"), held}));
    addSession(store, session("s2", 1, {task("again", kInProgress, "this", kept)}));
    Heard heard;
    // The four are pending, mine, held and again. "theirs" runs on another device and "done" is
    // finished, so neither is touched; "pending" names no device and fails because it is still
    // queued.
    EXPECT_EQ(store.markUnprocessedTasksAsFailed("this", &generatedStore, heard), 4u);
    // Reports follow the order of the store: the older session s1 first, its tasks in order, then
    // s2.
    EXPECT_EQ(heard.failed, (std::vector<std::string>{"pending", "mine", "held", "again"}));
    EXPECT_EQ(statuses(store), (std::vector<std::string>{"s1/pending=failed", "s1/mine=failed", "s1/theirs=inProgress",
                                                    "s1/done=succeeded", "s1/held=failed", "s2/again=failed"}));
    // The last task of the oldest session is "held"; failing it must not wipe the password out of
    // its status.
    EXPECT_EQ(allSessions(store).front()->upgradeTasks().back().status().password(), "in-status") << "the password stays on the task";
    // Each failure counts as one with its code: only the other device's task is still to come.
    const KRTAutomaticSecurityUpgradeResults results(allSessions(store).front()->upgradeTasks());
    // Of the five tasks in s1, "done" is the success, pending, mine and held are the failures, and
    // "theirs" is still to come: 1 + 3 + 1.
    EXPECT_EQ(results.numberOfSuccesses, 1u);
    EXPECT_EQ(results.failures.size(), 3u);
    EXPECT_EQ(results.pendingCount, 1u);
    // Each failure is dated now; a task finished before keeps its own date.
    for (const auto& s : allSessions(store))
        for (const auto& t : s->upgradeTasks())
            if (t.status().kind() == kFailed.kind())
                EXPECT_EQ(t.completionDate(), outside::Date::fromUnixSeconds(now)) << sessionName(s->id()) << "/" << t.savedAccountUUID();
    // The unsaved password is found again, the one already there is not doubled.
    std::vector<std::string> passwords;
    // "pending" had no password and adds nothing, "again" adds no second entry, so the list grows
    // from one password to three.
    for (const auto& p : generatedStore.allUnexpiredGeneratedVorerodid()) passwords.push_back(*p->password());
    EXPECT_EQ(passwords, (std::vector<std::string>{"already-kept", "unsaved", "in-status"}));
    // Nothing is left to fail a second time.
    EXPECT_EQ(store.markUnprocessedTasksAsFailed("this", nullptr, heard), 0u);
}

// A staged status counts like its committed one, as the outcome is already known by then.
TEST(AutomaticSecurityUpgradeResultsTest, TasksCountAsSuccessesFailuresWithTheirCodesAndThoseStillToCome) {
    // a and b are the successes, c and d the failures with codes 5 and 7 in task order, e and f
    // are pending.
    const KRTAutomaticSecurityUpgradeResults results(std::vector<Task>{
        task("a", kSucceeded), task("b", Status::passwordChangeStagedInVaultring("n3w")), task("c", Status::failureFullyCommittedToVaultring({5})),
        task("d", Status::failureStagedInVaultring({7})), task("e", kQueued), task("f", kInProgress)});
    EXPECT_EQ(results, KRTAutomaticSecurityUpgradeResults(2, {KRTAutomaticPasswordChangeErrorCode{5}, KRTAutomaticPasswordChangeErrorCode{7}}, 2));
    // No tasks gives the same value as a default-made result: no successes, failures or pending
    // tasks.
    EXPECT_EQ(KRTAutomaticSecurityUpgradeResults(std::vector<Task>{}), KRTAutomaticSecurityUpgradeResults());
}

// The manager's calls, each answered once through its completion.
class SecurityUpgradeStoringTest : public SecurityUpgradeStoreTest {
protected:
    // While it is installed, answerOf() runs the queued work itself instead of blocking the
    // thread, which would wait forever with nobody else to run that work.
    outside::dispatch::TestScheduler scheduler;
    // The store of the base fixture seen through its interface. Calls through storing and through
    // store act on the same sessions.
    KRTSavedAccountSecurityUpgradeStoring& storing = store;

    // Makes the call, runs the scheduler until it has nothing left to do, and says whether the
    // call succeeded. A call that doesn't answer also gives false but fails the test as well, so a
    // plain false from here means a refusal.
    bool done(std::function<void(KRTSavedAccountSecurityUpgradeStoring::Done)> call) {
        std::optional<bool> ok;
        // The completion writes to a local by reference, so the scheduler has to be drained before
        // this method returns.
        call([&](outside::Result<void> r) { ok = r.ok(); });
        scheduler.runUntilIdle();
        EXPECT_TRUE(ok.has_value());
        return ok.value_or(false);
    }
    // Reads one task through the store. A failed read and a task that isn't there both give
    // nullopt, so a caller that dereferences the result relies on the task having been added.
    std::optional<Task> stored(const std::string& session, const std::string& account) {
        std::optional<Task> found;
        // The session object a caller holds: the store finds its task by the session's identifier.
        const auto held = Session::make(sessionID(session), outside::Data(32, 9), outside::Date::fromUnixSeconds(now), "this");
        storing.task(held, account, [&](outside::Result<std::optional<Task>> r) { found = r.ok() ? r.value() : std::nullopt; });
        scheduler.runUntilIdle();
        return found;
    }
    // A queued task of this device, for shop.example and with a weak password as its issue; tests
    // vary the session, the account and the number of attempts.
    static Task made(const std::string& session, const std::string& account, std::int64_t attempts) {
        return Task::make(sessionID(session), account, "this", Task::TriggerEvent::detailView, {}, "shop.example", KRTPasswordWarningIssueTypeWeak,
                          true, std::nullopt, false, attempts, std::nullopt);
    }
};

// Follows one session through its life: added, given a task, updated, read as separate objects,
// let go by its holder and finally deleted.
TEST_F(SecurityUpgradeStoringTest, StoresSessionsAndTasksAndReplacesATaskByANewlyMadeOne) {
    // Keeps a key other than the one stored() uses, and the key check near the end expects exactly
    // this one back.
    auto s1 = Session::make(sessionID("s1"), outside::Data(32, 7), outside::Date::fromUnixSeconds(now), "this");
    // The refusals in this block are the store's rules: a session is added once, a task needs a
    // stored session, a session has one task per account, and an update needs a task that exists.
    EXPECT_TRUE(done([&](auto d) { storing.addSession(s1, d); }));
    EXPECT_FALSE(done([&](auto d) { storing.addSession(s1, d); })) << "the same session twice";
    EXPECT_FALSE(done([&](auto d) { storing.addTask(made("nope", "ann", 0), d); })) << "a task of an unknown session";
    EXPECT_TRUE(done([&](auto d) { storing.addTask(made("s1", "ann", 0), d); }));
    EXPECT_FALSE(done([&](auto d) { storing.addTask(made("s1", "ann", 0), d); })) << "a second task for one account";
    EXPECT_FALSE(done([&](auto d) { storing.updateTask(made("s1", "bob", 0), d); })) << "updating a task never added";

    // Made from scratch instead of read from the store: the update matches it by session and
    // account and replaces the stored task, so attempts and status change together.
    auto retried = made("s1", "ann", 2);
    retried.update(Status::inProgress(std::string("generated")));
    EXPECT_TRUE(done([&](auto d) { storing.updateTask(retried, d); }));
    EXPECT_EQ(stored("s1", "ann")->attemptCount, 2);
    EXPECT_EQ(stored("s1", "ann")->status(), retried.status());
    EXPECT_EQ(stored("s1", "ann")->domain(), "shop.example");
    // The refused update for bob must not have added a task by the back door.
    EXPECT_FALSE(stored("s1", "bob"));

    // Updating the session keeps its tasks.
    s1->isAcknowledged = true;
    s1->skippedAccountUUIDs = {"bob"};
    EXPECT_TRUE(done([&](auto d) { storing.updateSession(s1, d); }));
    // What is stored is what the session held at the call. A read answers a new object with
    // what is stored, not what the holder set since without writing, and leaves the holder's
    // object as it set it.
    s1->skippedAccountUUIDs = {"cat"};
    s1->usesExtendedProcessing = true;
    // Each call gives freshly read objects. It takes the value of the answer directly, so the read
    // has to succeed.
    const auto read = [&] {
        std::vector<KRTSavedAccountSecurityUpgradeStoring::SessionRef> all;
        storing.allSessions([&](auto r) { all = r.value(); });
        scheduler.runUntilIdle();
        return all;
    };
    auto all = read();
    ASSERT_EQ(all.size(), 1u);
    // Compares the pointers: the answer is another object than the one this test holds.
    EXPECT_NE(all[0], s1);
    // Reading must not overwrite unsaved changes of the holder, which still says "cat" while the
    // stored set says "bob".
    EXPECT_EQ(s1->skippedAccountUUIDs, std::set<std::string>{"cat"});
    EXPECT_TRUE(all[0]->isAcknowledged);
    EXPECT_EQ(all[0]->skippedAccountUUIDs, std::set<std::string>{"bob"});
    EXPECT_FALSE(all[0]->usesExtendedProcessing);
    EXPECT_EQ(all[0]->upgradeTasks().size(), 1u);
    EXPECT_EQ(all[0]->upgradeTasks()[0].status(), retried.status());
    // A stored false is read as false while a holder's object says true.
    s1->skippedAccountUUIDs = {"bob"};
    // Brings the object back to the stored values, so that the following update changes the
    // acknowledgement alone.
    s1->usesExtendedProcessing = false;
    s1->isAcknowledged = false;
    EXPECT_TRUE(done([&](auto d) { storing.updateSession(s1, d); }));
    // Changed in the object only and not written yet, so the next read still has to answer false.
    // The update after that read stores it.
    s1->isAcknowledged = true;
    all = read();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_FALSE(all[0]->isAcknowledged);
    EXPECT_TRUE(done([&](auto d) { storing.updateSession(s1, d); }));
    all.clear();
    // Once the last shared pointer is reset, expired() shows that the store itself keeps no
    // reference to the caller's object. The read that follows can then only be answered from what
    // was stored.
    const std::weak_ptr<KRTSavedAccountSecurityUpgradeSession> held = s1;
    s1.reset();
    ASSERT_TRUE(held.expired());
    all = read();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_TRUE(all[0]->isAcknowledged);
    EXPECT_EQ(all[0]->skippedAccountUUIDs, std::set<std::string>{"bob"});
    EXPECT_EQ(all[0]->upgradeTasks().size(), 1u);
    // The key given when the session was made is still there after every update in between.
    EXPECT_EQ(all[0]->encryptionKey(), outside::Data(32, 7));

    // s1 was stored as acknowledged by the last update, so it goes, and its task goes with it.
    EXPECT_TRUE(done([&](auto d) { store.deleteAllAcknowledgedSessions(d); }));
    EXPECT_TRUE(allSessions(store).empty());
}

// Fills a session with as many non-default fields as possible, closes the store and compares them
// after reopening, so a field that the record leaves out shows up as a lost value.
TEST_F(SecurityUpgradeStoringTest, APersistentStoreGivesBackItsSessionsWhenOpenedAgain) {
    outside::testing::TemporaryDirectory vault;
    {
        auto opened = KRTSavedAccountSecurityUpgradeStore::openPersistent(vault.path());
        ASSERT_TRUE(opened);
        auto& persistent = **opened;
        auto s1 = Session::make(sessionID("s1"), outside::Data(32, 9), outside::Date::fromUnixSeconds(now), "this");
        s1->usesExtendedProcessing = true;
        EXPECT_TRUE(done([&](auto d) { persistent.addSession(s1, d); }));
        // Added first in its plain state and then updated with everything below, so the fields
        // also have to survive the update path.
        auto ann = made("s1", "ann", 1);
        EXPECT_TRUE(done([&](auto d) { persistent.addTask(ann, d); }));
        EXPECT_TRUE(done([&](auto d) { persistent.addTask(made("s1", "bob", 0), d); }));
        ann.update(Status::failureStagedInVaultring({KRTAutomaticPasswordChangeErrorCodes::timedOut}));
        security_upgrade_testing::TaskFields::setGeneratedPassword(ann, generated("unsaved"));
        ann.lastAttemptedAt = outside::Date::fromUnixSeconds(now);
        // Port 8443 and the realm "members" can't be worked out from the domain shop.example, so
        // they come back only if the protection space itself is stored.
        security_upgrade_testing::TaskFields::setProtectionSpace(ann, outside::marrowin::ProtectionSpace{"shop.example", 8443, "https", "members"});
        security_upgrade_testing::TaskFields::setWellKnownChangePasswordURL(ann, "https://shop.example/.well-known/change-password");
        security_upgrade_testing::TaskFields::setIsDebugAccountForAutomaticPasswordChange(ann, true);
        EXPECT_TRUE(done([&](auto d) { persistent.updateTask(ann, d); }));
        // Added last but dated a day earlier, so it has to come first after reopening: the order
        // follows the dates and not the order of writing.
        addSession(persistent, session("old", 1, {task("cat", kSucceeded)}));
    }
    // Sealed on disk: neither the unsaved password nor an account shows in the file.
    const auto file = outside::readFile(vault.path() / outside::vaultring::Vaultring::kDatabaseFileName, 64u << 20);
    ASSERT_TRUE(file);
    const std::string bytes(file->begin(), file->end());
    // Searches the raw bytes for the two texts just stored; either one would show up if records
    // were written as plain text.
    EXPECT_EQ(bytes.find("unsaved"), std::string::npos);
    EXPECT_EQ(bytes.find("shop.example"), std::string::npos);

    auto reopened = KRTSavedAccountSecurityUpgradeStore::openPersistent(vault.path());
    ASSERT_TRUE(reopened);
    const auto sessions = allSessions(**reopened);
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0]->id(), sessionID("old"));
    // The reference points into an object that sessions owns, so sessions has to stay alive as
    // long as it is used.
    const Session& s1 = *sessions[1];
    EXPECT_EQ(s1.encryptionKey(), outside::Data(32, 9));
    EXPECT_TRUE(s1.usesExtendedProcessing);
    ASSERT_EQ(s1.upgradeTasks().size(), 2u);
    const Task& ann = s1.upgradeTasks()[0];
    EXPECT_EQ(ann.savedAccountUUID(), "ann");
    // Status::timedOut() is worked out from the failure's code, so this covers the status kind and
    // the code together.
    EXPECT_TRUE(ann.status().timedOut());
    EXPECT_EQ(ann.triggerEvent(), Task::TriggerEvent::detailView);
    EXPECT_EQ(ann.domain(), "shop.example");
    EXPECT_EQ(ann.attemptCount, 1);
    EXPECT_EQ(ann.lastAttemptedAt, outside::Date::fromUnixSeconds(now));
    ASSERT_TRUE(ann.generatedPassword());
    EXPECT_EQ(ann.generatedPassword()->password(), "unsaved");
    EXPECT_EQ(ann.protectionSpace(), (outside::marrowin::ProtectionSpace{"shop.example", 8443, "https", "members"}));
    EXPECT_EQ(ann.wellKnownChangePasswordURL(), "https://shop.example/.well-known/change-password");
    EXPECT_TRUE(ann.isDebugAccountForAutomaticPasswordChange());
    // bob was never updated, so he shows the defaults of a made task next to ann's special values:
    // queued, standard port and no debug mark.
    EXPECT_EQ(s1.upgradeTasks()[1].status(), kQueued);
    EXPECT_EQ(s1.upgradeTasks()[1].protectionSpace(), (outside::marrowin::ProtectionSpace{"shop.example", 443, "https", ""}))
        << "the site its domain names, taken when it was made";
    EXPECT_FALSE(s1.upgradeTasks()[1].isDebugAccountForAutomaticPasswordChange());

    // What is deleted stays deleted.
    EXPECT_TRUE(done([&](auto d) { (*reopened)->deleteAllTasksAndSessions(d); }));
    EXPECT_TRUE(allSessions(**KRTSavedAccountSecurityUpgradeStore::openPersistent(vault.path())).empty());
}

// An older record named its session by text that is no UUID: the session and its tasks read
// under one UUID derived from that text, every time, and the session is written back and
// deleted under the record's own name, so it is never doubled or left behind. The older
// browser's tool sessions gave their one task an empty session text: it is filed under the
// session all the same, and written through that session.
TEST_F(SecurityUpgradeStoringTest, ASessionOfAnOlderRecordNamedByOtherTextKeepsOneIdentifierAndItsRecord) {
    // Twelve hexadecimal digits, too short for a UUID, so the identifier has to be derived from
    // the text.
    const std::string olderName = "0a1b2c3d4e5f";
    // Two older shapes: a task that repeats the session's own text, and one whose session text is
    // empty. Both have to end up under the same session.
    for (const std::string& taskSession : {olderName, std::string()}) {
        SCOPED_TRACE("the task's session text: \"" + taskSession + "\"");
        // Starts from a valid encoded record and then overwrites only the two identifier texts, so
        // everything else in it is what the coder writes today.
        auto record = encodedSession(*storedSession(Session::make(sessionID("any"), outside::Data(32, 9), outside::Date::fromUnixSeconds(now), "this"),
                                                    {made("any", "ann", 2)}));
        (*record.asDictionary())["id"] = outside::Value(olderName);
        (*(*(*record.asDictionary())["tasks"].asArray())[0].asDictionary())["session"] = outside::Value(taskSession);
        const auto older = decodedSession(record);
        ASSERT_TRUE(older);
        const outside::UUID id = older->id();
        // Derived by the same function that sessionID() uses for the tests' names, so the same
        // text gives the same identifier in each run.
        EXPECT_EQ(id, sessionIdentifier(olderName));
        EXPECT_NE(id, outside::UUID()) << "not the nil identifier of new recommendations";
        EXPECT_EQ(older->upgradeTasks().at(0).sessionID(), id);
        // Written back under its own name; its task now names the session by the UUID's text,
        // which reads as the same identifier.
        const auto again = encodedSession(*older);
        // The session keeps its old text on the way out while its task switches to the UUID's
        // text. Writing the UUID for the session as well would store it under a second name.
        EXPECT_EQ(*again.find("id"), outside::Value(olderName));
        EXPECT_EQ(*(*again.find("tasks")->asArray())[0].find("session"), outside::Value(id.uuidString()));
        EXPECT_EQ(decodedSession(again)->upgradeTasks().at(0).sessionID(), id);

        outside::testing::TemporaryDirectory vault;
        // Opens a new store for each step, so nothing carries over in memory and each step has to
        // find the record by what is on disk. The temporary store may be gone before done() runs
        // the answers; the write is stored before the call returns.
        const auto open = [&] { return *KRTSavedAccountSecurityUpgradeStore::openPersistent(vault.path()); };
        EXPECT_TRUE(done([&](auto d) { open()->addSession(older, d); }));
        auto read = allSessions(*open());
        ASSERT_EQ(read.size(), 1u);
        ASSERT_EQ(read[0]->id(), id);
        // Also needed for the last step, which deletes acknowledged sessions only.
        read[0]->isAcknowledged = true;
        EXPECT_TRUE(done([&](auto d) { open()->updateSession(read[0], d); }));
        auto retried = read[0]->upgradeTasks().at(0);
        retried.attemptCount = 3;
        EXPECT_TRUE(done([&](auto d) { open()->updateTask(retried, d); }));
        // Names the session by the derived UUID alone, so the store has to match that to a record
        // kept under the older text.
        EXPECT_TRUE(done([&](auto d) { open()->addTask(Task::make(id, "bob", "this", Task::TriggerEvent::tool, {}, std::nullopt, 0, false,
                                                                 std::nullopt, false, 0, std::nullopt), d); }));
        read = allSessions(*open());
        ASSERT_EQ(read.size(), 1u) << "one record, not a second under the UUID";
        EXPECT_TRUE(read[0]->isAcknowledged);
        ASSERT_EQ(read[0]->upgradeTasks().size(), 2u);
        EXPECT_EQ(read[0]->upgradeTasks()[0].attemptCount, 3);
        // After an update of the session, one of its task and an added task, the record still
        // carries its first name.
        EXPECT_EQ(*encodedSession(*read[0]).find("id"), outside::Value(olderName));
        EXPECT_TRUE(done([&](auto d) { open()->deleteAllAcknowledgedSessions(d); }));
        EXPECT_TRUE(allSessions(*open()).empty());
    }
}

// Only a bulk upgrade waits for the person to acknowledge it; each event reads back from its
// stored number, and a number no event has reads as none.
TEST(SecurityUpgradeTaskTest, AMadeTaskTakesTheSiteItsDomainNames) {
    // A host name gives https on port 443 with an empty realm, in lower case and without a final
    // dot: "Mail.Example." becomes "mail.example". No domain, an empty one, an identifier and a
    // text with a space give no site.
    const struct {
        std::optional<std::string> domain;
        std::optional<outside::marrowin::ProtectionSpace> site;
    } cases[] = {
        {"shop.example", outside::marrowin::ProtectionSpace{"shop.example", 443, "https", ""}},
        {"Mail.Example.", outside::marrowin::ProtectionSpace{"mail.example", 443, "https", ""}},
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        // An app's account is kept under an identifier, which names no site.
        {"0E3F2A6C-9B1D-4C57-8A2E-5D6F7A8B9C0D", std::nullopt},
        {"My Bank", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto task = Task::make(sessionID("s1"), "ann", "this", Task::TriggerEvent::detailView, {}, c.domain, 0, true,
                                     std::nullopt, false, 0, std::nullopt);
        // A case without a domain prints as "(none)", since there is no text to show for it.
        EXPECT_EQ(task.protectionSpace(), c.site) << c.domain.value_or("(none)");
    }
}

// Sets a series of statuses one second apart on the scheduler's clock and compares the completion
// date with the second of the first finished one.
TEST(SecurityUpgradeTaskTest, TheFirstFinishedStatusDatesTheEndAndLaterStatusesKeepThatDate) {
    using Kind = Status::Kind;
    // Makes a sample status for each kind, so the cases can list kinds only. The return after the
    // switch gives a value for a kind that has no case.
    const auto statusOf = [](Kind kind) {
        const KRTAutomaticPasswordChangeErrorCode code{KRTAutomaticPasswordChangeErrorCodes::timedOut};
        switch (kind) {
            case Kind::queued: return Status::queued();
            case Kind::inProgress: return Status::inProgress("g3n-Pass");
            case Kind::passwordChangeStagedInVaultring: return Status::passwordChangeStagedInVaultring("n3w-Pass");
            case Kind::passwordFullyCommittedToVaultring: return Status::passwordFullyCommittedToVaultring();
            case Kind::failureStagedInVaultring: return Status::failureStagedInVaultring(code);
            case Kind::failureFullyCommittedToVaultring: return Status::failureFullyCommittedToVaultring(code);
            case Kind::unrecognized: return Status::unrecognized({});
        }
        return Status::queued();
    };
    // Each status is set one second after the one before it, the first at second 1.
    const struct {
        // end is the second at which the task was first finished. In "a change committed after it
        // was staged" the staging at second 2 sets the date and the commit at second 3 leaves it.
        // A task sent back to the queue keeps its date as well.
        const char* name;
        std::vector<Kind> statuses;
        std::optional<double> end;
    } cases[] = {
        {"still running", {Kind::inProgress, Kind::queued, Kind::inProgress}, std::nullopt},
        {"a status a newer version wrote", {Kind::unrecognized}, std::nullopt},
        {"a staged change", {Kind::inProgress, Kind::passwordChangeStagedInVaultring}, 2},
        {"a change committed after it was staged", {Kind::inProgress, Kind::passwordChangeStagedInVaultring, Kind::passwordFullyCommittedToVaultring}, 2},
        {"a committed change", {Kind::passwordFullyCommittedToVaultring}, 1},
        {"a failure committed after it was staged", {Kind::inProgress, Kind::failureStagedInVaultring, Kind::failureFullyCommittedToVaultring}, 2},
        {"a failure", {Kind::queued, Kind::inProgress, Kind::failureFullyCommittedToVaultring}, 3},
        {"a finished task sent back to wait", {Kind::failureStagedInVaultring, Kind::queued, Kind::passwordFullyCommittedToVaultring}, 1},
    };
    for (const auto& c : cases) {
        // A new scheduler for each case starts the clock from zero again, so Date{2} is the moment
        // after two steps.
        outside::dispatch::TestScheduler scheduler;
        auto task = Task::make(sessionID("s1"), "ann", "this", Task::TriggerEvent::bulkSecurityUpgrade, {}, "shop.example", 0, true,
                               std::nullopt, false, 0, std::nullopt);
        for (const Kind kind : c.statuses) {
            // The time moves before the status is set, which puts the first status at second 1 and
            // keeps the seconds in step with the position in the list.
            scheduler.advance(std::chrono::seconds(1));
            task.update(statusOf(kind));
            // The date may stay, but the status itself has to change at each step, even after the
            // task was finished once.
            EXPECT_EQ(task.status().kind(), kind) << c.name;
        }
        const std::optional<outside::Date> end = c.end ? std::optional(outside::Date{*c.end}) : std::nullopt;
        EXPECT_EQ(task.completionDate(), end) << c.name;
    }
}

// Ties each event to its number in a stored record: the number is written, read back and compared,
// so renumbering an event would be noticed.
TEST(SecurityUpgradeRecords, EachTriggerEventSaysWhetherItsSessionIsAcknowledgedOnceDone) {
    // Bulk upgrades are 0 and stay unacknowledged when done; the detail view, 1, and the tool, 2,
    // acknowledge themselves.
    const struct {
        Task::TriggerEvent event;
        std::int64_t stored;
        bool acknowledged;
    } cases[] = {{Task::TriggerEvent::bulkSecurityUpgrade, 0, false}, {Task::TriggerEvent::detailView, 1, true}, {Task::TriggerEvent::tool, 2, true}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.event.shouldAcknowledgeUponCompletion(), c.acknowledged) << c.stored;
        auto made = Task::make(sessionID("s1"), "ann", "this", c.event, {}, std::nullopt, 0, false, std::nullopt, false, 0, std::nullopt);
        // Goes through storedSession() because the encoder takes a whole session, and the task's
        // number is then picked out of its list of tasks.
        const auto record = encodedSession(*storedSession(Session::make(sessionID("s1"), {}, outside::Date::fromUnixSeconds(kDay), "this"), {made}));
        EXPECT_EQ(*(*record.find("tasks")->asArray())[0].find("trigger"), outside::Value(c.stored));
        EXPECT_EQ(decodedSession(record)->upgradeTasks().at(0).triggerEvent(), c.event) << c.stored;
    }
    // 3 and -1 are the numbers just outside the known 0 to 2, so both ends of the range are
    // covered.
    EXPECT_EQ(Task::TriggerEvent::fromRawValue(3), std::nullopt);
    EXPECT_EQ(Task::TriggerEvent::fromRawValue(-1), std::nullopt);
}

// Older versions could write a failure without its error, and a staged change without its
// password: such records still load, each failure with an error (code 0, a change that ended
// without a usable result), and what a record kept stays.
TEST(SecurityUpgradeRecords, EveryStatusOfAnOlderRecordLoadsAndAFailureAlwaysCarriesItsError) {
    using Code = KRTAutomaticPasswordChangeErrorCode;
    // kind is the status number as a record stores it, error and password are the fields the
    // record had, and read is the status that has to come out.
    struct Case {
        std::int64_t kind;
        std::optional<std::int64_t> error;
        std::optional<std::string> password;
        Status read;
    };
    // The filled gaps are: a staged change without a password reads with an empty one, and a
    // failure without an error reads with code 0. Code 7 with "unsaved" shows that a committed
    // failure keeps both.
    const Case cases[] = {
        {0, std::nullopt, std::nullopt, Status::queued()},
        {1, std::nullopt, "generated", Status::inProgress("generated")},
        {1, std::nullopt, std::nullopt, Status::inProgress(std::nullopt)},
        {2, std::nullopt, "n3w", Status::passwordChangeStagedInVaultring("n3w")},
        {2, std::nullopt, std::nullopt, Status::passwordChangeStagedInVaultring("")},
        {3, 105, "unsaved", Status::failureStagedInVaultring(Code{105}, "unsaved")},
        {3, std::nullopt, std::nullopt, Status::failureStagedInVaultring(Code{0})},
        {4, std::nullopt, std::nullopt, Status::passwordFullyCommittedToVaultring()},
        {5, 7, std::nullopt, Status::failureFullyCommittedToVaultring(Code{7})},
        {5, std::nullopt, std::nullopt, Status::failureFullyCommittedToVaultring(Code{0})},
        {5, 7, "unsaved", Status::failureFullyCommittedToVaultring(Code{7}, "unsaved")},
    };
    const auto made = Session::make(sessionID("s1"), outside::Data(32, 3), outside::Date::fromUnixSeconds(kDay), "this");
    // A complete record written by the coder serves as the base, so the cases differ from a normal
    // one only in status, error and password.
    outside::Value record = encodedSession(*storedSession(made, {Task::make(sessionID("s1"), "ann", "this", Task::TriggerEvent::bulkSecurityUpgrade, {},
                                                                            "shop.example", 0, false, std::nullopt, false, 1, std::nullopt)}));
    for (const auto& c : cases) {
        // Each case edits its own copy, so the fields of one case don't show up in the next.
        auto older = record;
        auto& fields = *(*(*older.asDictionary())["tasks"].asArray())[0].asDictionary();
        // Both fields are cleared first and set again only when the case has them; otherwise the
        // base record could supply what an older record is meant to lack.
        fields.erase("error");
        fields.erase("password");
        fields["status"] = outside::Value(c.kind);
        if (c.error) fields["error"] = outside::Value(*c.error);
        if (c.password) fields["password"] = outside::Value(*c.password);
        const auto read = decodedSession(older);
        ASSERT_TRUE(read) << c.kind;
        ASSERT_EQ(read->upgradeTasks().size(), 1u);
        const auto& status = read->upgradeTasks()[0].status();
        EXPECT_EQ(status, c.read) << c.kind;
        // Both failure kinds have to carry an error and no other kind may, so the check works in
        // both directions.
        const bool failure = status.kind() == Status::Kind::failureStagedInVaultring || status.kind() == Status::Kind::failureFullyCommittedToVaultring;
        EXPECT_EQ(status.error().has_value(), failure) << c.kind;
        // Written again, it reads the same.
        EXPECT_EQ(decodedSession(encodedSession(*read))->upgradeTasks()[0].status(), c.read) << c.kind;
    }
}

// A status number this version doesn't know must survive a read and a write, or running this
// version once would damage records of a newer one.
TEST(SecurityUpgradeRecords, ATaskWhoseStatusANewerVersionWroteIsWrittenBackAsItWasRead) {
    const auto made = Session::make(sessionID("s1"), outside::Data(32, 3), outside::Date::fromUnixSeconds(kDay), "this");
    outside::Value newer = encodedSession(*storedSession(made, {Task::make(sessionID("s1"), "ann", "this", Task::TriggerEvent::bulkSecurityUpgrade, {"tag"}, "shop.example",
                                                                           KRTPasswordWarningIssueTypeWeak, false, std::nullopt, false, 1, std::nullopt)}));
    auto& fields = *(*(*newer.asDictionary())["tasks"].asArray())[0].asDictionary();
    // 42 is no known status and "stage" no known field, while "error" is a known field next to an
    // unknown status. All three have to be carried along.
    fields["status"] = outside::Value(std::int64_t{42});
    fields["stage"] = outside::Value(std::string("verifying"));
    fields["error"] = outside::Value(std::int64_t{7});

    auto read = decodedSession(newer);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->upgradeTasks().size(), 1u);
    EXPECT_EQ(read->upgradeTasks()[0].status().kind(), Status::Kind::unrecognized);
    // An unknown status must not pass for a finished one.
    EXPECT_FALSE(read->upgradeTasks()[0].isStagedOrComplete());
    // Compares the whole record, so even a field that was only dropped or added would be noticed.
    EXPECT_EQ(encodedSession(*read), newer);

    // The fields this version knows are its own to change; the rest stays.
    auto changed = read->upgradeTasks()[0];
    changed.attemptCount = 3;
    // storedSession() writes the task to a store and reads it back, so the unknown fields have to
    // pass through that as well as through the coder.
    const auto written = encodedSession(*storedSession(Session::make(sessionID("s1"), outside::Data(32, 3), outside::Date::fromUnixSeconds(kDay), "this"), {changed}));
    const auto& again = *(*written.find("tasks")->asArray())[0].asDictionary();
    // The attempts now say 3 while the unknown status, its stage and its error are as the record
    // had them.
    EXPECT_EQ(again.at("attempts"), outside::Value(std::int64_t{3}));
    EXPECT_EQ(again.at("status"), outside::Value(std::int64_t{42}));
    EXPECT_EQ(again.at("stage"), outside::Value(std::string("verifying")));
    EXPECT_EQ(again.at("error"), outside::Value(std::int64_t{7}));
}

// Makes several KRTDevice objects over one file, each standing for a new run of the program.
TEST(DeviceIdentifier, IsMadeOnceAndKeptAcrossRuns) {
    // The random directory doesn't exist yet, so the first object has to start without a file.
    const auto file = outside::xdg::dataHome() / "device-tests" / outside::UUID::random().uuidString() / "device-identifier";
    std::string first;
    {
        KRTDevice device(file);
        first = device.userUniqueDeviceIdentifier();
        // The identifier has to read as a UUID; the file's content is held to the same rule
        // further down, where a text that is none is replaced.
        EXPECT_TRUE(outside::UUID::fromString(first));
        EXPECT_EQ(device.userUniqueDeviceIdentifier(), first);
    }
    EXPECT_TRUE(std::filesystem::exists(file));
    // A new object over the same file has nothing in memory, so the equal identifier must have
    // come from the file.
    EXPECT_EQ(KRTDevice(file).userUniqueDeviceIdentifier(), first);
    // A damaged file gives way to a new identifier.
    const std::string junk = "not an identifier";
    ASSERT_TRUE(outside::writeFileAtomically(file, {reinterpret_cast<const std::uint8_t*>(junk.data()), junk.size()}));
    // The text in the file is no UUID, so it is neither returned nor fatal. The last check shows
    // that the replacement was also written, since another object gives the same one.
    const auto replaced = KRTDevice(file).userUniqueDeviceIdentifier();
    EXPECT_NE(replaced, first);
    EXPECT_EQ(KRTDevice(file).userUniqueDeviceIdentifier(), replaced);
}

// The limit service takes its count from the store, so attempts made before a restart still weigh
// on the day.
TEST_F(SecurityUpgradeStoringTest, RequestsUsedTodayStayUsedWhenTheStoreIsOpenedAgain) {
    outside::testing::TemporaryDirectory vault;
    // Asks a service with a limit of 30 for the limits of one feature, on the test's clock. The
    // optional tells an answer with an empty list from no answer, which fails the test.
    const auto used = [&](const std::shared_ptr<KRTSavedAccountSecurityUpgradeStore>& opened, std::string_view feature) {
        KRTAutomaticPasswordChangeRequestLimitService service(opened, 30, [&] { return outside::Date::fromUnixSeconds(now); });
        std::optional<std::vector<KRTModelServiceRateLimit>> limits;
        service.knownRateLimits(KRTAutomaticPasswordChangeQVKLimitChecking::targetBundleIdentifier(), feature, [&](auto l) { limits = std::move(l); });
        scheduler.runUntilIdle();
        EXPECT_TRUE(limits) << "the limits never came";
        return limits.value_or(std::vector<KRTModelServiceRateLimit>{});
    };
    {
        auto opened = *KRTSavedAccountSecurityUpgradeStore::openPersistent(vault.path());
        EXPECT_TRUE(done([&](auto d) { opened->addSession(Session::make(sessionID("s1"), outside::Data(32, 9), outside::Date::fromUnixSeconds(now), "this"), d); }));
        // Two attempts an hour ago, three yesterday (outside the day), one never started.
        const struct {
            // ann's attempts lie within the day. bob's lie 86401 seconds back, one second more
            // than a day, so they fall just outside it. cat has made none.
            const char* account;
            std::int64_t attempts;
            double ago;
        } tasks[] = {{"ann", 2, 3600}, {"bob", 3, kDay + 1}, {"cat", 0, 0}};
        for (const auto& t : tasks) {
            auto task = made("s1", t.account, t.attempts);
            // cat gets no date, as a task that never started has no last attempt.
            if (t.attempts) task.lastAttemptedAt = outside::Date::fromUnixSeconds(now - t.ago);
            EXPECT_TRUE(done([&](auto d) { opened->addTask(task, d); }));
        }
    }
    auto reopened = *KRTSavedAccountSecurityUpgradeStore::openPersistent(vault.path());
    const auto limits = used(reopened, KRTAutomaticPasswordChangeQVKLimitChecking::featureIdentifier());
    ASSERT_EQ(limits.size(), 1u);
    EXPECT_EQ(limits[0].count, 30u);
    // ann's two attempts account for all 6, three requests each. bob's three would have brought
    // the count to 15.
    EXPECT_EQ(limits[0].loggedCountSoFar, 6u);
    EXPECT_TRUE(limits[0].workloadParameters.empty());
    // A feature the service doesn't know gets an empty list, not a limit with a count of zero.
    EXPECT_TRUE(used(reopened, "another.feature").empty());
}

// The password manager and the browser each open the store over the same file: each sees the
// other's writes, and a change made by one keeps what the other wrote meanwhile.
TEST_F(SecurityUpgradeStoringTest, TwoProgramsSharingThePersistentStoreSeeAndKeepEachOthersWrites) {
    // Two stores over one path stand for the two programs. Neither is reopened during the test, so
    // each has to notice what the other writes while it is running.
    outside::testing::TemporaryDirectory vault;
    auto manager = *KRTSavedAccountSecurityUpgradeStore::openPersistent(vault.path());
    auto browser = *KRTSavedAccountSecurityUpgradeStore::openPersistent(vault.path());
    // Both sides have to use the same key: the browser passes it with its calls, the manager has
    // it in its session.
    const outside::Data key(32, 9);
    EXPECT_TRUE(done([&](auto d) { manager->addSession(Session::make(sessionID("s1"), key, outside::Date::fromUnixSeconds(now), "this"), d); }));
    EXPECT_TRUE(done([&](auto d) { manager->addTask(made("s1", "ann", 1), d); }));

    // The browser finds the task the manager wrote after the browser opened the store, and
    // keeps the password it generated in it.
    std::optional<Task> found;
    // The browser holds no session object, so it uses the call that takes the account, the
    // session's identifier and the key.
    browser->task("ann", sessionID("s1"), key, [&](outside::Result<std::optional<Task>> r) { found = r.ok() ? r.value() : std::nullopt; });
    scheduler.runUntilIdle();
    ASSERT_TRUE(found) << "the browser does not see the manager's task";
    found->update(Status::inProgress(std::string("Gen-Pass-7")));
    // Empty until the answer comes, so the comparison with true fails for a refusal as well as for
    // no answer.
    std::optional<bool> kept;
    browser->updateTask(*found, key, [&](outside::Result<void> r) { kept = r.ok(); });
    scheduler.runUntilIdle();
    EXPECT_EQ(kept, true);

    // The manager reads the password back, and its next changes keep it.
    std::optional<Task> read;
    // Read through the store that was opened before the browser wrote; an answer from memory alone
    // would still lack the password.
    manager->task(Session::make(sessionID("s1"), key, outside::Date::fromUnixSeconds(now), "this"), "ann", [&](outside::Result<std::optional<Task>> r) { read = r.ok() ? r.value() : std::nullopt; });
    scheduler.runUntilIdle();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->status().password(), "Gen-Pass-7");
    // A write of the manager to the same session right after the browser's: if it wrote back an
    // older picture of the session, ann's password would be gone.
    EXPECT_TRUE(done([&](auto d) { manager->addTask(made("s1", "bob", 0), d); }));
    // Made from scratch and without tasks. updateSession() writes the session's own fields, so the
    // two stored tasks have to stay although this object has none.
    auto session = Session::make(sessionID("s1"), key, outside::Date::fromUnixSeconds(now), "this");
    session->isAcknowledged = true;
    EXPECT_TRUE(done([&](auto d) { manager->updateSession(session, d); }));

    // Both programs have to agree on the end state, whichever of them wrote last.
    for (const auto& store : {manager, browser}) {
        const auto sessions = allSessions(*store);
        ASSERT_EQ(sessions.size(), 1u);
        EXPECT_TRUE(sessions[0]->isAcknowledged);
        ASSERT_EQ(sessions[0]->upgradeTasks().size(), 2u);
        EXPECT_EQ(sessions[0]->upgradeTasks()[0].status().password(), "Gen-Pass-7") << "a write of one program lost the other's";
        EXPECT_EQ(sessions[0]->upgradeTasks()[1].savedAccountUUID(), "bob");
    }
}

// Each program changes one field of a session it read, the agent's write coming after the
// password manager's: the store keeps both changes, and a read in either program gives them.
TEST_F(SecurityUpgradeStoringTest, AnUpdateWritesOnlyWhatItsHolderChangedSoTheOtherProgramsChangeStays) {
    using Change = std::function<void(Session&)>;
    // The four changes touch three fields; skipCat and keepBobOnly share one, for the case where
    // both programs change the same thing.
    const Change acknowledge = [](Session& s) { s.isAcknowledged = true; };
    const Change skipCat = [](Session& s) { s.skippedAccountUUIDs = {"cat"}; };
    const Change keepBobOnly = [](Session& s) { s.skippedAccountUUIDs = {"bob"}; };
    const Change extend = [](Session& s) { s.usesExtendedProcessing = true; };
    // byManager is written first and byAgent second; the last three members are what every store
    // has to answer afterwards.
    struct Case {
        const char* name;
        Change byManager;
        Change byAgent;
        bool acknowledged;
        std::set<std::string> skipped;
        bool extended;
    };
    // Both start from the skipped set {"ann", "bob"}. In the first case the manager stores
    // {"cat"}, and the agent, whose object still says ann and bob, stores only its
    // acknowledgement, so {"cat"} stays. In the last case both changed the set, and the later
    // write, {"bob"}, wins.
    const Case cases[] = {
        {"skipped, then acknowledged", skipCat, acknowledge, true, {"cat"}, false},
        {"extended, then acknowledged", extend, acknowledge, true, {"ann", "bob"}, true},
        {"acknowledged, then extended", acknowledge, extend, true, {"ann", "bob"}, true},
        {"skipped, then skipped otherwise", skipCat, keepBobOnly, false, {"bob"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        outside::testing::TemporaryDirectory vault;
        auto manager = *KRTSavedAccountSecurityUpgradeStore::openPersistent(vault.path());
        auto agent = *KRTSavedAccountSecurityUpgradeStore::openPersistent(vault.path());
        auto mine = Session::make(sessionID("s1"), outside::Data(32, 9), outside::Date::fromUnixSeconds(now), "this");
        mine->skippedAccountUUIDs = {"ann", "bob"};
        EXPECT_TRUE(done([&](auto d) { manager->addSession(mine, d); }));
        // Read before the manager's change on purpose: the agent then works on an outdated object,
        // which is the situation under test.
        const auto agentsRead = allSessions(*agent);
        ASSERT_EQ(agentsRead.size(), 1u);

        c.byManager(*mine);
        EXPECT_TRUE(done([&](auto d) { manager->updateSession(mine, d); }));
        // The agent doesn't read again before it writes, so the store has to tell what this holder
        // changed from what is merely old in its object.
        c.byAgent(*agentsRead[0]);
        EXPECT_TRUE(done([&](auto d) { agent->updateSession(agentsRead[0], d); }));

        // The third store is opened only now, so it shows what the database holds, next to what
        // the two running stores answer.
        for (const auto& store : {manager, agent, *KRTSavedAccountSecurityUpgradeStore::openPersistent(vault.path())}) {
            const auto sessions = allSessions(*store);
            ASSERT_EQ(sessions.size(), 1u);
            EXPECT_EQ(sessions[0]->isAcknowledged, c.acknowledged);
            EXPECT_EQ(sessions[0]->skippedAccountUUIDs, c.skipped);
            EXPECT_EQ(sessions[0]->usesExtendedProcessing, c.extended);
        }
    }
}

// Both programs writing at once: every task either one added is there afterwards.
TEST_F(SecurityUpgradeStoringTest, TwoProgramsWritingAtOnceLoseNoneOfEachOthersTasks) {
    // Two real threads write through two stores, each adding 15 tasks to the same session, so
    // their changes to it overlap.
    outside::testing::TemporaryDirectory vault;
    auto manager = *KRTSavedAccountSecurityUpgradeStore::openPersistent(vault.path());
    auto browser = *KRTSavedAccountSecurityUpgradeStore::openPersistent(vault.path());
    EXPECT_TRUE(done([&](auto d) { manager->addSession(Session::make(sessionID("s1"), outside::Data(32, 9), outside::Date::fromUnixSeconds(now), "this"), d); }));
    constexpr int kEach = 15;
    // Atomic, so the count stays right whichever thread an answer runs on.
    std::atomic<int> added{0};
    // The prefixes keep the accounts apart, m0 to m14 and b0 to b14, since a second task for one
    // account would be refused. made() may be called from both threads because sessionID() locks
    // its table of names.
    const auto addAll = [&](const std::shared_ptr<KRTSavedAccountSecurityUpgradeStore>& store, const std::string& prefix) {
        for (int i = 0; i < kEach; ++i)
            store->addTask(made("s1", prefix + std::to_string(i), 0), [&](outside::Result<void> r) { added += r.ok() ? 1 : 0; });
    };
    std::thread first(addAll, manager, "m"), second(addAll, browser, "b");
    // Both threads have to be done before the scheduler is drained and added is read, and before
    // the lambda they use goes away.
    first.join();
    second.join();
    scheduler.runUntilIdle();
    // All 30 additions have to report success; the count of stored tasks below then shows that
    // none of these reports was wrong.
    EXPECT_EQ(added.load(), 2 * kEach);
    // A newly opened store counts what reached the database, not what either writer remembers.
    const auto sessions = allSessions(**KRTSavedAccountSecurityUpgradeStore::openPersistent(vault.path()));
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0]->upgradeTasks().size(), 2u * kEach) << "a write of one program lost tasks of the other";
}

}  // namespace security_upgrade_store_tests

namespace security_upgrade_store_tests {

// Adds a vault that lasts for the whole test, so a store can be opened again over the same
// records, and a way to ask how many requests are used up.
class SecurityUpgradeRequestsTest : public SecurityUpgradeStoringTest {
protected:
    outside::testing::TemporaryDirectory vault;

    // Opens another store over the vault on the test's clock. If that fails, the test is marked as
    // failed and the caller gets an unavailable store instead of a null pointer, so it can go on
    // without crashing.
    std::shared_ptr<KRTSavedAccountSecurityUpgradeStore> open() {
        auto opened = KRTSavedAccountSecurityUpgradeStore::openPersistent(vault.path(), [this] { return outside::Date::fromUnixSeconds(now); },
                                                                           std::chrono::milliseconds(0));
        EXPECT_TRUE(opened) << "the store did not open";
        return opened ? *opened : KRTSavedAccountSecurityUpgradeStore::unavailable(opened.error());
    }
    // Asks a new limit service over the given store how many of the 30 requests are logged as
    // used. It expects exactly one limit; otherwise the test fails and 0 is returned.
    std::uint64_t usedToday(const std::shared_ptr<KRTSavedAccountSecurityUpgradeStore>& of) {
        KRTAutomaticPasswordChangeRequestLimitService service(of, 30, [this] { return outside::Date::fromUnixSeconds(now); });
        std::optional<std::vector<KRTModelServiceRateLimit>> limits;
        service.knownRateLimits(KRTAutomaticPasswordChangeQVKLimitChecking::targetBundleIdentifier(),
                                KRTAutomaticPasswordChangeQVKLimitChecking::featureIdentifier(), [&](auto l) { limits = std::move(l); });
        scheduler.runUntilIdle();
        EXPECT_TRUE(limits && limits->size() == 1) << "the limit never came";
        return limits && limits->size() == 1 ? (*limits)[0].loggedCountSoFar : 0;
    }
    // An acknowledged session whose task made two attempts an hour ago, and one whose task made
    // three yesterday.
    void addAcknowledgedSessions(const std::shared_ptr<KRTSavedAccountSecurityUpgradeStore>& to) {
        // As in the limit test above, 3600 seconds ago counts for today and 86401 seconds ago
        // doesn't, so the two sessions together use 6 requests.
        const struct {
            const char* id;
            std::int64_t attempts;
            double ago;
        } rows[] = {{"recent", 2, 3600}, {"yesterday", 3, kDay + 1}};
        for (const auto& r : rows) {
            auto s = Session::make(sessionID(r.id), outside::Data(32, 9), outside::Date::fromUnixSeconds(now - r.ago), "this");
            // Set before the session is added, so it is stored as acknowledged and clearing the
            // history will take it.
            s->isAcknowledged = true;
            EXPECT_TRUE(done([&](auto d) { to->addSession(s, d); }));
            // The same account in both sessions: the rule of one task per account holds within a
            // session only.
            auto t = made(r.id, "ann", r.attempts);
            t.lastAttemptedAt = outside::Date::fromUnixSeconds(now - r.ago);
            t.update(kSucceeded);
            EXPECT_TRUE(done([&](auto d) { to->addTask(t, d); }));
        }
    }
};

TEST_F(SecurityUpgradeRequestsTest, DeletingSessionsGivesNoRequestsBackNotEvenAfterARestart) {
    const struct {
        const char* name;
        // A pointer to the member function lets both ways of deleting run through the same steps.
        void (KRTSavedAccountSecurityUpgradeStore::*remove)(KRTSavedAccountSecurityUpgradeStoring::Done);
    } deletions[] = {{"clearing the history", &KRTSavedAccountSecurityUpgradeStore::deleteAllAcknowledgedSessions},
                     {"deleting everything", &KRTSavedAccountSecurityUpgradeStore::deleteAllTasksAndSessions}};
    for (const auto& deletion : deletions) {
        SCOPED_TRACE(deletion.name);
        {
            auto store = open();
            // Both rounds share the vault, so each starts by removing whatever sessions are left.
            EXPECT_TRUE(done([&](auto d) { store->deleteAllTasksAndSessions(d); }));
            // Not zero in the second round, as the requests of the first are still counted. The
            // checks are therefore made against this value and not against a fixed 6.
            const auto before = usedToday(store);
            addAcknowledgedSessions(store);
            EXPECT_EQ(usedToday(store), before + 6);
            EXPECT_TRUE(done([&](auto d) { ((*store).*deletion.remove)(d); }));
            EXPECT_TRUE(allSessions(*store).empty());
            // The sessions are gone but the count hasn't moved, so it can't be worked out from
            // stored sessions alone. Otherwise clearing the history would free the day's requests.
            EXPECT_EQ(usedToday(store), before + 6);
        }
        EXPECT_TRUE(allSessions(*open()).empty());
        // Asked of a store opened after the deletion, so the used requests have to be kept in the
        // vault as well.
        EXPECT_GE(usedToday(open()), 6u);
    }
    // A day later they are free again.
    now += kDay;
    // The clock has moved a full day on, so even the attempts of an hour ago are out of the
    // counted time.
    EXPECT_EQ(usedToday(open()), 0u);
}

// Holds the database locked from a second connection, so the store's deletions can't be written.
TEST_F(SecurityUpgradeRequestsTest, ADeletionTheDiskRefusesFailsAndKeepsTheSessions) {
    auto store = open();
    addAcknowledgedSessions(store);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((vault.path() / outside::vaultring::Vaultring::kDatabaseFileName).c_str(), &other), SQLITE_OK);
    // An exclusive transaction keeps every other connection from writing until it ends, so both
    // deletions have to fail and say so.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_FALSE(done([&](auto d) { store->deleteAllAcknowledgedSessions(d); }));
    EXPECT_FALSE(done([&](auto d) { store->deleteAllTasksAndSessions(d); }));
    // The store must not drop the sessions from its own view when the deletion didn't reach the
    // disk.
    EXPECT_EQ(allSessions(*store).size(), 2u);
    // Ending the transaction frees the database again, which the new store below and the repeated
    // deletion need.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(allSessions(*open()).size(), 2u);
    // The same store object that was refused before succeeds now, so a failed deletion leaves it
    // usable.
    EXPECT_TRUE(done([&](auto d) { store->deleteAllAcknowledgedSessions(d); }));
    EXPECT_TRUE(allSessions(*open()).empty());
}

// An unavailable store still answers its calls, so callers need no special path for a store that
// failed to open.
TEST_F(SecurityUpgradeRequestsTest, AStoreThatCouldNotOpenRefusesChangesAndLeavesNoRequests) {
    // Made from an error alone; the vault isn't opened here.
    auto store = KRTSavedAccountSecurityUpgradeStore::unavailable(outside::Error("test.example", 1));
    EXPECT_FALSE(done([&](auto d) { store->addSession(Session::make(sessionID("s1"), outside::Data(32, 9), outside::Date::fromUnixSeconds(now), "this"), d); }));
    EXPECT_FALSE(done([&](auto d) { store->addTask(made("s1", "ann", 0), d); }));
    EXPECT_FALSE(done([&](auto d) { store->deleteAllAcknowledgedSessions(d); }));
    // The full limit of 30 is reported as used: with no record of past requests the count goes to
    // the cautious side, and no change can start.
    EXPECT_EQ(usedToday(store), 30u);
}

}  // namespace security_upgrade_store_tests
