#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Lockwell/AutomaticPasswordChange/_VXAutomaticPasswordChangeSessionQueueLibrary.h"
#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeSessionQueue.h"
#include "Lockwell/Tests/Support/AppInfrastructureFixture.h"
#include "Lockwell/Tests/Support/ReplacedDependencyStore.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"
#include "Outside/Marrowin/Support/KRTAnalyticsLogger.h"
#include "Outside/Marrowin/SecurityUpgrades/Tests/Helpers/StoredSession.h"

namespace {

using Queue = VXAutomaticPasswordChangeSessionQueue;
using QueueLibrary = VXAutomaticPasswordChangeSessionQueueLibrary;
using Task = KRTSavedAccountSecurityUpgradeTask;
using Status = Task::Status;
using Event = Task::TriggerEvent;
using Session = KRTSavedAccountSecurityUpgradeSession;
using security_upgrade_testing::storedSession;

// The process's kind of store, recording each call and failing those the test names.
class RecordingStore final : public KRTSavedAccountSecurityUpgradeStoring {
public:
    void addSession(SessionRef session, Done completion) override {
        calls.push_back("addSession");
        if (failSessions) return completion(outside::Error("test", 1));
        real.addSession(std::move(session), std::move(completion));
    }
    void updateSession(SessionRef session, Done completion) override {
        calls.push_back("updateSession");
        if (sessionUpdateFailure) return completion(*sessionUpdateFailure);
        real.updateSession(std::move(session), std::move(completion));
    }
    void allSessions(std::function<void(outside::Result<std::vector<SessionRef>>)> completion) override { real.allSessions(std::move(completion)); }
    void addTask(Task task, Done completion) override {
        calls.push_back("addTask " + task.savedAccountUUID());
        if (failTasksOf.count(task.savedAccountUUID())) return completion(outside::Error("test", 2));
        real.addTask(std::move(task), std::move(completion));
    }
    void updateTask(Task task, Done completion) override {
        calls.push_back("updateTask " + task.savedAccountUUID());
        real.updateTask(std::move(task), std::move(completion));
    }
    void task(SessionRef session, std::string savedAccountUUID, std::function<void(outside::Result<std::optional<Task>>)> completion) override {
        calls.push_back("task " + savedAccountUUID);
        if (failReads) return completion(outside::Error("test", 3));
        real.task(std::move(session), std::move(savedAccountUUID), std::move(completion));
    }

    KRTSavedAccountSecurityUpgradeStore real;
    std::vector<std::string> calls;
    bool failSessions = false;
    bool failReads = false;
    std::set<std::string> failTasksOf;
    std::optional<outside::Error> sessionUpdateFailure;
};

class SessionQueueTest : public AppInfrastructureFixture {
protected:
    void SetUp() override {
        AppInfrastructureFixture::SetUp();
        // The queue reads the account store of this vault through the dependency store.
        useDependencyStore(VXDependencyStoreProxy{});
        ann = save("ann", "shop.example");
        bob = save("bob", "mail.example");
        cat = save("cat", "news.example");
    }

    // Runs an enqueue to its end; false when it failed.
    bool enqueue(std::vector<VXAccount> accounts, Event event = Event::detailView) {
        std::optional<bool> ok;
        queue->enqueue(std::move(accounts), event, [&](outside::Result<void> r) { ok = r.ok(); });
        run();
        EXPECT_TRUE(ok.has_value()) << "the enqueue never ended";
        return ok.value_or(false);
    }
    std::vector<std::string> waiting() const {
        std::vector<std::string> names;
        for (const auto& id : QueueLibrary::accountsToProcessQueue(*queue)) names.push_back(id == ann.id() ? "ann" : id == bob.id() ? "bob" : id == cat.id() ? "cat" : id);
        return names;
    }
    std::string uuid(const VXAccount& a) const { return a.savedAccount()->uniqueIdentifier(); }
    std::string name(const VXAccount& a) const { return a.userName().value_or("?"); }
    void finish(const VXAccount& account, Status status) {
        auto task = queue->allAccountsWithTasks();
        for (auto& e : task) {
            if (e.account.id() != account.id()) continue;
            e.task.update(status);
            QueueLibrary::updateEntry(*queue, e.task, e.account);
        }
    }

    // Runs one of the queue's asynchronous steps to its end.
    template <class Step>
    void await(Step step) {
        bool ended = false;
        step([&] { ended = true; });
        run();
        EXPECT_TRUE(ended) << "the step never ended";
    }
    void useAccountStore() {
        // The queue reads the account store through the dependency store: this test's.
        useDependencyStore(VXDependencyStoreProxy{});
        KRTAnalyticsLogger::setSharedLogger(analytics);
    }
    // Hears what the queue's reporter tells the analytics logger, from the time the test uses its
    // account store, as (the saved-account unique identifier of the account whose change-password
    // address was named, error code or -1 for a success). The reporter names a saved account's
    // address only when the queue gives it the task's saved account.
    struct RecordingAnalytics final : KRTAnalyticsLogger {
        explicit RecordingAnalytics(SessionQueueTest& test) : test(test) {}
        SessionQueueTest& test;
        void reportVorerodidActionEvent(std::int64_t, bool, std::int64_t, std::int64_t) override {}
        void didFinishAutomaticallyChangingPasswordForURL(const std::string& url, bool success, std::int64_t code) override {
            std::string named = url;
            for (const auto& a : {test.ann, test.bob, test.cat})
                if (a.savedAccount() && a.savedAccount()->wellKnownChangePasswordURL() == url) named = test.uuid(a);
            test.reported.emplace_back(named, success ? -1 : code);
        }
    };
    std::shared_ptr<RecordingAnalytics> analytics = std::make_shared<RecordingAnalytics>(*this);
    // Moves the dispatch clock forward to the date `seconds` after its start (outside::Date{0}).
    void clockAt(double seconds) {
        const double ahead = outside::Date{seconds}.secondsSince(outside::dispatch::wallNow());
        scheduler.advance(std::chrono::duration_cast<outside::dispatch::Duration>(std::chrono::duration<double>(ahead)));
    }
    std::optional<Task> stored(const VXAccount& a) {
        std::optional<Task> found;
        recording->real.task(queue->persistedSession(), uuid(a), [&](outside::Result<std::optional<Task>> t) { found = t ? *t : std::nullopt; });
        run();
        return found;
    }
    Task task(const VXAccount& a) { return queue->taskAndAccount(a.id()).value().task; }
    // What the browser does for a change it runs: the password it generated goes into the
    // stored copy of the task.
    void storeGeneratedPassword(const VXAccount& a, const std::string& password) {
        auto running = *stored(a);
        running.update(Status::inProgress(password));
        recording->real.updateTask(running, [](outside::Result<void>) {});
        run();
    }

    // (saved-account unique identifier, error code or -1 for a success)
    void TearDown() override {
        KRTAnalyticsLogger::setSharedLogger(nullptr);
        scope.reset();
        AppInfrastructureFixture::TearDown();
    }
    void useDependencyStore(VXDependencyStoreProxy proxy) {
        scope.reset();
        scope = std::make_unique<lockwell::testing::ScopedDependencyStore>(std::move(proxy),
                                                                              std::shared_ptr<VXDependencyStore>(store.get(), [](VXDependencyStore*) {}));
    }
    std::unique_ptr<lockwell::testing::ScopedDependencyStore> scope;
    std::vector<std::pair<std::string, std::int64_t>> reported;
    std::shared_ptr<RecordingStore> recording = std::make_shared<RecordingStore>();
    // A queue over `recording`, with the system's generated password store
    // and lock status unless others are given.
    std::shared_ptr<Queue> makeQueue(std::string sessionID, std::shared_ptr<VXGeneratedVorerodiDtoring> generated = nullptr,
                                     std::shared_ptr<VXKeyBagLockChecking> lock = nullptr) {
        if (!generated) generated = KRTGeneratedVorerodiDtore::sharedStore();
        if (!lock) lock = std::make_shared<VXSystemKeyBagLockChecker>(KRTKeyBagLockStatusManager::sharedManager());
        return std::make_shared<Queue>(recording, std::move(generated), std::move(lock),
                                       Session::make(security_upgrade_testing::sessionID(sessionID), outside::Data(32, 1), outside::Date::fromUnixSeconds(0), "this"));
    }
    std::shared_ptr<Queue> queue = makeQueue("session-1");
    VXAccount ann{VXAccount::MockData{}}, bob{VXAccount::MockData{}}, cat{VXAccount::MockData{}};
};

TEST_F(SessionQueueTest, AnEmptyEnqueueWritesTheSessionOnceAndAddsNoTriggerEvent) {
    EXPECT_TRUE(enqueue({}));
    EXPECT_TRUE(QueueLibrary::isSessionPersisted(*queue));
    EXPECT_TRUE(queue->triggerEvents().empty());
    EXPECT_TRUE(enqueue({ann}, Event::tool));
    EXPECT_EQ(recording->calls, (std::vector<std::string>{"addSession", "addTask " + uuid(ann)}));
    EXPECT_EQ(queue->triggerEvents(), std::set<Event>{Event::tool});
}

TEST_F(SessionQueueTest, TheUserNameIsPreferredUnlessTheRecommendationSaysTheAccountIsTheOnlyOneOfItsDomain) {
    const auto warned = [](VXAccount account, bool onlyOfDomain) {
        account.securityRecommendation =
            VXSecurityRecommendation(std::make_shared<const KRTPasswordWarning>(account.savedAccount(), KRTPasswordWarningIssueTypeWeak, onlyOfDomain));
        return account;
    };
    ASSERT_TRUE(enqueue({warned(ann, true), warned(bob, false), cat}));
    EXPECT_FALSE(task(ann).preferShowingUserName()) << "a live warning of the only account of its domain";
    EXPECT_TRUE(task(bob).preferShowingUserName());
    EXPECT_TRUE(task(cat).preferShowingUserName()) << "no recommendation";
}

TEST_F(SessionQueueTest, WhileStoppingNothingIsEnqueuedAndNothingIsStored) {
    queue->setStopping(true);
    EXPECT_TRUE(enqueue({ann, bob}));
    EXPECT_TRUE(recording->calls.empty());
    EXPECT_FALSE(queue->isActive());
    EXPECT_FALSE(QueueLibrary::isSessionPersisted(*queue));
}

TEST_F(SessionQueueTest, ASessionThatCannotBeWrittenFailsTheEnqueueUntilTheStoreRecovers) {
    recording->failSessions = true;
    EXPECT_FALSE(enqueue({ann}));
    EXPECT_FALSE(QueueLibrary::isSessionPersisted(*queue));
    EXPECT_FALSE(queue->isActive());
    recording->failSessions = false;
    EXPECT_TRUE(enqueue({ann}));
    EXPECT_EQ(waiting(), std::vector<std::string>{"ann"});
}

TEST_F(SessionQueueTest, SkippedAccountsLeaveTheOthersInTheirOrder) {
    VXAccount mock{VXAccount::MockData{}};
    recording->failTasksOf = {uuid(bob)};
    // Mock data, a task that cannot be written and the same account twice are left out.
    EXPECT_TRUE(enqueue({cat, mock, bob, ann, cat}, Event::bulkSecurityUpgrade));
    EXPECT_EQ(waiting(), (std::vector<std::string>{"cat", "ann"}));
    EXPECT_EQ(recording->calls, (std::vector<std::string>{"addSession", "addTask " + uuid(cat), "addTask " + uuid(bob), "addTask " + uuid(ann)}));
    EXPECT_FALSE(queue->status(bob.id()));
    EXPECT_EQ(queue->progressCounts(), (Queue::ProgressCounts{0, 2}));
    ASSERT_TRUE(queue->accountInfoSnapshot(uuid(ann)));
    EXPECT_EQ(queue->accountInfoSnapshot(uuid(ann))->snapshottedUserName, "ann");
    EXPECT_EQ(queue->accountInfoSnapshot(uuid(ann))->snapshottedPassword, "Horse-Battery-Staple-7");
    EXPECT_TRUE(queue->accountInfoSnapshot(uuid(ann))->canAutoFill());

    // Accounts already waiting are not enqueued again; when every account is left out the
    // trigger events stay as they were.
    recording->calls.clear();
    EXPECT_TRUE(enqueue({ann, mock}, Event::tool));
    EXPECT_TRUE(recording->calls.empty());
    EXPECT_EQ(queue->triggerEvents(), std::set<Event>{Event::bulkSecurityUpgrade});
}

TEST_F(SessionQueueTest, AFinishedAccountEnqueuedAgainIsRetriedAtTheEnd) {
    ASSERT_TRUE(enqueue({ann, bob}));
    finish(ann, Status::failureFullyCommittedToVaultring({KRTAutomaticPasswordChangeErrorCodes::websiteError}));
    // What advancing does once an account is done: it leaves the processing order.
    auto doneWith = queue->allAccountsWithTasks().front();
    auto attempted = doneWith.task;
    attempted.attemptCount = 3;
    QueueLibrary::updateEntry(*queue, attempted, doneWith.account);
    QueueLibrary::setAccountsToProcessQueue(*queue, {bob.id()});
    recording->calls.clear();
    const auto snapshotBefore = queue->accountInfoSnapshot(uuid(ann));
    int snapshotsTold = 0;
    auto snapshots = QueueLibrary::observedAccountInfoSnapshotsByUniqueID(*queue).observeChanges([&] { ++snapshotsTold; });

    ASSERT_TRUE(enqueue({ann}, Event::tool));
    EXPECT_EQ(recording->calls, std::vector<std::string>{"updateTask " + uuid(ann)});
    // The retried account's snapshot is taken again, the same as before, and still told.
    EXPECT_EQ(queue->accountInfoSnapshot(uuid(ann)), snapshotBefore);
    EXPECT_EQ(snapshotsTold, 1);
    EXPECT_EQ(queue->status(ann.id()), Status::queued());
    EXPECT_EQ(task(ann).triggerEvent(), Event::tool);
    EXPECT_EQ(queue->triggerEvent(ann.id()), Event::tool);
    EXPECT_EQ(waiting(), (std::vector<std::string>{"bob", "ann"}));
    EXPECT_EQ(queue->progressCounts(), (Queue::ProgressCounts{0, 2}));
    for (const auto& e : queue->allAccountsWithTasks()) EXPECT_EQ(e.task.attemptCount, 0) << name(e.account);
}

TEST_F(SessionQueueTest, WithoutAnAccountStoreNoTaskIsTakenForOneOfAMissingAccount) {
    ASSERT_TRUE(enqueue({ann, bob}));
    ASSERT_EQ(queue->allAccountsWithTasks().size(), 2u);
    // No vault open.
    useDependencyStore(VXDependencyStoreProxy{}.overriding(VXDependencyKeyPaths::itemStoreManager, std::shared_ptr<VXItemStoreManager>()));
    QueueLibrary::removeTasksOfMissingAccounts(*queue);
    EXPECT_EQ(queue->allAccountsWithTasks().size(), 2u) << "tasks dropped for accounts nobody could look up";
}

TEST_F(SessionQueueTest, FinishedAccountsComeFirstThenTheRunningOneThenThoseWaiting) {
    ASSERT_TRUE(enqueue({ann, bob, cat}));
    QueueLibrary::setCurrentProcessingAccount(*queue, bob);
    finish(cat, Status::passwordFullyCommittedToVaultring());
    std::vector<std::string> order;
    for (const auto& e : queue->allAccountsWithTasks()) order.push_back(name(e.account));
    EXPECT_EQ(order, (std::vector<std::string>{"cat", "bob", "ann"}));
    EXPECT_EQ(queue->progressCounts(), (Queue::ProgressCounts{1, 3}));
}

TEST_F(SessionQueueTest, KeepsTimingOutWhenEightOfTheLastTenFinishedTasksTimedOut) {
    const Status timedOut = Status::failureFullyCommittedToVaultring({KRTAutomaticPasswordChangeErrorCodes::timedOut});
    const Status failed = Status::failureFullyCommittedToVaultring({KRTAutomaticPasswordChangeErrorCodes::websiteError});
    const struct {
        std::string tasks;  // 't' timed out, 'f' failed otherwise, 'w' still waiting
        bool keepsTimingOut;
    } cases[] = {
        {"tttttttt", true}, {"tttttttfff", false}, {"ttffttttffff", false}, {"ttttttttwwww", true}, {"tttttttwww", false}, {"", false},
    };
    for (const auto& c : cases) {
        std::vector<VXAccount> accounts;
        for (std::size_t i = 0; i < c.tasks.size(); ++i) accounts.push_back(save("user" + std::to_string(i) + c.tasks, "site.example"));
        queue = makeQueue("s-" + c.tasks);
        ASSERT_TRUE(enqueue(accounts));
        for (std::size_t i = 0; i < c.tasks.size(); ++i) {
            if (c.tasks[i] != 'w') finish(accounts[i], c.tasks[i] == 't' ? timedOut : failed);
        }
        EXPECT_EQ(queue->keepsTimingOut(), c.keepsTimingOut) << c.tasks;
    }
}

TEST_F(SessionQueueTest, AnUnansweredManualCodeRequestCountsAsIgnoredAfterTheGracePeriod) {
    const struct {
        double endAfter;  // seconds after the request; negative: not ended
        double askAt;
        bool ignored;
    } cases[] = {{-1, 14.9, false}, {-1, 15, true}, {10, 30, false}, {20, 30, true}};
    for (const auto& c : cases) {
        // Each case asks at a whole second of its own.
        const double asked = 100.0 * static_cast<double>(&c - cases + 1);
        clockAt(asked);
        queue->didRequestManualOneTimeCode(outside::Date{asked});
        if (c.endAfter >= 0) {
            clockAt(asked + c.endAfter);
            queue->didEndManualOneTimeCodeRequest();
        }
        clockAt(asked + c.askAt);
        EXPECT_EQ(queue->hasIgnoredManualOneTimeCodeRequest(), c.ignored) << c.endAfter << " " << c.askAt;
        queue->didRespondToManualOneTimeCodeRequest();
        EXPECT_FALSE(queue->hasIgnoredManualOneTimeCodeRequest());
    }
}

TEST_F(SessionQueueTest, AnEqualManualCodeRequestDateIsStoredSilentlyAndTheDateDefaultsToNow) {
    int told = 0;
    auto counting = queue->observedUnansweredManualOneTimeCodeRequestDate().observeChanges([&] { ++told; });
    clockAt(1200);
    queue->didRequestManualOneTimeCode();
    EXPECT_EQ(queue->unansweredManualOneTimeCodeRequestDate(), outside::Date{1200});
    EXPECT_EQ(told, 1);
    queue->didRequestManualOneTimeCode(outside::Date{1200});
    EXPECT_EQ(told, 1) << "the same date was announced again";
    queue->didRespondToManualOneTimeCodeRequest();
    queue->didRespondToManualOneTimeCodeRequest();
    EXPECT_EQ(told, 2);
}

TEST_F(SessionQueueTest, EachPropertyTellsItsOwnObserversAndAnEqualWriteIsSilent) {
    std::map<std::string, int> told;
    std::vector<outside::Subscription> subs;
    const auto count = [&](auto observable, const char* name) { subs.push_back(observable.observeChanges([&told, name] { ++told[name]; })); };
    count(QueueLibrary::observedAccountsToTasksDictionary(*queue), "tasks");
    count(QueueLibrary::observedAccountInfoSnapshotsByUniqueID(*queue), "snapshots");
    count(QueueLibrary::observedAccountsToProcessQueue(*queue), "queue");
    count(queue->observedTriggerEvents(), "events");
    count(QueueLibrary::observedIsSessionPersisted(*queue), "persisted");
    count(queue->observedIsStopping(), "stopping");
    count(queue->observedCurrentProcessingAccount(), "running");
    count(queue->observedUnansweredManualOneTimeCodeRequestDate(), "code");

    ASSERT_TRUE(enqueue({ann, bob}));
    // Each account's entry, snapshot and place in the queue tell their own property; the
    // session is written once and the event inserted once.
    EXPECT_EQ(told, (std::map<std::string, int>{{"tasks", 2}, {"snapshots", 2}, {"queue", 2}, {"events", 1}, {"persisted", 1}}));
    // Inserting an event the session already has still tells its observers: an insertion is an
    // in-place change, told without comparison.
    ASSERT_TRUE(enqueue({cat}));
    EXPECT_EQ(told["events"], 2);
    EXPECT_EQ(told["snapshots"], 3);
    EXPECT_EQ(told["persisted"], 1) << "the session is written only once";

    told.clear();
    queue->setStopping(false);
    QueueLibrary::setCurrentProcessingAccount(*queue, std::nullopt);
    QueueLibrary::setAccountsToProcessQueue(*queue, QueueLibrary::accountsToProcessQueue(*queue));
    queue->didRespondToManualOneTimeCodeRequest();
    EXPECT_TRUE(told.empty()) << "an equal value was announced";
    queue->setStopping(true);
    QueueLibrary::setCurrentProcessingAccount(*queue, ann);
    EXPECT_EQ(told, (std::map<std::string, int>{{"stopping", 1}, {"running", 1}}));
}

TEST_F(SessionQueueTest, EnqueueingReadsTheAccountStoreOfTheVaultOpenNow) {
    // No vault open: no account can be named to the store.
    useDependencyStore(VXDependencyStoreProxy{}.overriding(VXDependencyKeyPaths::itemStoreManager, std::shared_ptr<VXItemStoreManager>()));
    ASSERT_TRUE(enqueue({ann}));
    EXPECT_FALSE(queue->isActive());
    EXPECT_EQ(recording->calls, (std::vector<std::string>{"addSession"}));
    // Open again: the next enqueue finds it.
    useDependencyStore(VXDependencyStoreProxy{});
    ASSERT_TRUE(enqueue({ann}));
    EXPECT_EQ(waiting(), (std::vector<std::string>{"ann"}));
    ASSERT_TRUE(queue->accountInfoSnapshot(uuid(ann)));
}

using TaskKind = Status::Kind;

TEST_F(SessionQueueTest, AdvancingStartsTheFirstWaitingAccountInMemoryAndInTheStore) {
    clockAt(1000);
    useAccountStore();
    await([&](auto done) { queue->advanceToNextAccount(done); });
    EXPECT_FALSE(queue->currentProcessingAccount());
    ASSERT_TRUE(enqueue({ann, bob}));
    await([&](auto done) { queue->advanceToNextAccount(done); });
    ASSERT_TRUE(queue->currentProcessingAccount());
    EXPECT_EQ(queue->currentProcessingAccount()->id(), ann.id());
    EXPECT_EQ(task(ann).status(), Status::inProgress(std::nullopt));
    EXPECT_EQ(task(ann).attemptCount, 1);
    EXPECT_EQ(task(ann).lastAttemptedAt, outside::Date{1000});
    ASSERT_TRUE(stored(ann));
    EXPECT_EQ(stored(ann)->status().kind(), TaskKind::inProgress);
    // A second advance while one runs changes nothing.
    await([&](auto done) { queue->advanceToNextAccount(done); });
    EXPECT_EQ(queue->currentProcessingAccount()->id(), ann.id());
    EXPECT_EQ(task(bob).status().kind(), TaskKind::queued);
}

TEST_F(SessionQueueTest, AnAccountIsStartedAtMostThreeTimesThenFailsWithTheRetryError) {
    useAccountStore();
    ASSERT_TRUE(enqueue({ann, bob}));
    const KRTAutomaticPasswordChangeError siteDown(KRTAutomaticPasswordChangeErrorCodes::websiteError);
    for (int attempt = 1; attempt <= 2; ++attempt) {
        await([&](auto done) { queue->advanceToNextAccount(done); });
        await([&](auto done) { queue->requeueCurrentAccountForRetry(siteDown, done); });
        EXPECT_FALSE(queue->currentProcessingAccount());
        EXPECT_EQ(task(ann).status().kind(), TaskKind::queued);
        EXPECT_EQ(waiting(), (std::vector<std::string>{"ann", "bob"}));
    }
    await([&](auto done) { queue->advanceToNextAccount(done); });
    await([&](auto done) { queue->requeueCurrentAccountForRetry(siteDown, done); });
    EXPECT_EQ(task(ann).attemptCount, 3);
    EXPECT_EQ(task(ann).status().error(), KRTAutomaticPasswordChangeErrorCode{KRTAutomaticPasswordChangeErrorCodes::websiteError});
    EXPECT_TRUE(task(ann).isStagedOrComplete());
    EXPECT_EQ(waiting(), std::vector<std::string>{"bob"});
    EXPECT_EQ(reported, (decltype(reported){{uuid(ann), KRTAutomaticPasswordChangeErrorCodes::websiteError}}));
    // Without a running account there is nothing to put back.
    await([&](auto done) { queue->requeueCurrentAccountForRetry(siteDown, done); });
    EXPECT_EQ(waiting(), std::vector<std::string>{"bob"});
}

TEST_F(SessionQueueTest, ABrowserResultBecomesTheTasksFinalStatus) {
    const auto ours = KRTAutomaticPasswordChangeError(KRTAutomaticPasswordChangeErrorCodes::accountLocked).error();
    const struct {
        std::optional<std::string> newPassword;
        bool staged;
        std::optional<outside::Error> error;
        std::int64_t userAgent;
        Status status;
        std::optional<std::int64_t> errorCode;
        std::optional<Task::UserAgent> agent;
    } cases[] = {
        {"n3w-Pass", true, std::nullopt, 1, Status::passwordChangeStagedInVaultring("n3w-Pass"), std::nullopt, Task::UserAgent::desktop},
        {"n3w-Pass", false, std::nullopt, 2, Status::passwordFullyCommittedToVaultring(), std::nullopt, Task::UserAgent::mobile},
        {std::nullopt, false, ours, 3, Status::failureStagedInVaultring({108}), 108, std::nullopt},
        {std::nullopt, false, outside::Error("elsewhere", 108), 0, Status::failureStagedInVaultring({0}), 0, std::nullopt},
    };
    clockAt(30);
    // Each result is applied to a running task and to one that had ended before (at second 10).
    const std::optional<outside::Date> endings[] = {std::nullopt, outside::Date{10}};
    for (const auto& c : cases) {
        for (const auto& endedBefore : endings) {
            auto result = c.newPassword ? KRTAutomaticPasswordChangeResult("u-1", *c.newPassword) : KRTAutomaticPasswordChangeResult("u-1", *c.error);
            result.isNewVorerodiDtagedInVaultring = c.staged;
            result.userAgent = c.userAgent;
            result.loadsWentThroughPrivacyRelay = true;
            auto before = security_upgrade_testing::TaskFields::blank();
            before.modelTags = {"kept"};
            if (endedBefore) security_upgrade_testing::TaskFields::setCompletionDate(before, *endedBefore);
            const auto [after, error] = QueueLibrary::updatedTask(*queue, before, result);
            EXPECT_EQ(after.status(), c.status) << c.userAgent;
            EXPECT_EQ(error ? std::optional(error->code.rawValue) : std::nullopt, c.errorCode) << c.userAgent;
            EXPECT_EQ(after.userAgent, c.agent) << c.userAgent;
            EXPECT_TRUE(after.wasPrivacyProxied);
            EXPECT_EQ(after.modelTags, std::set<std::string>{"kept"});
            EXPECT_EQ(after.completionDate(), endedBefore.value_or(outside::Date{30}))
                << c.userAgent << ": the final status dates the end, unless the task had ended before";
        }
    }
    // Tags the result names replace the task's, even none at all; a result that names none keeps them.
    const struct {
        std::optional<std::set<std::string>> given;
        std::set<std::string> left;
    } tags[] = {{std::nullopt, {"kept"}}, {std::set<std::string>{}, {}}, {std::set<std::string>{"m-2"}, {"m-2"}}};
    for (const auto& c : tags) {
        KRTAutomaticPasswordChangeResult result("u-1", std::string("n3w-Pass"));
        result.modelTags = c.given;
        auto before = security_upgrade_testing::TaskFields::blank();
        before.modelTags = {"kept"};
        EXPECT_EQ(QueueLibrary::updatedTask(*queue, before, result).first.modelTags, c.left) << c.given.has_value();
    }
}

TEST_F(SessionQueueTest, CompletingTheLastAccountFailsTheOthersLeftUnfinishedAndResets) {
    useAccountStore();
    ASSERT_TRUE(enqueue({ann, bob}));
    // bob is no longer waiting, yet his task never finished.
    QueueLibrary::setAccountsToProcessQueue(*queue, {ann.id()});
    await([&](auto done) { queue->advanceToNextAccount(done); });
    KRTAutomaticPasswordChangeResult changed(uuid(ann), std::string("n3w-Pass"));
    changed.agentSnapshots = std::map<std::string, outside::Data>{{"page", outside::Data(3, 7)}};
    await([&](auto done) { queue->markCurrentAccountComplete(changed, done); });
    EXPECT_EQ(task(ann).status().kind(), TaskKind::passwordFullyCommittedToVaultring);
    EXPECT_EQ(stored(ann)->status().kind(), TaskKind::passwordFullyCommittedToVaultring);
    EXPECT_EQ(task(bob).status(), Status::failureStagedInVaultring({0}));
    EXPECT_EQ(stored(bob)->status(), Status::failureStagedInVaultring({0}));
    EXPECT_EQ(reported, (decltype(reported){{uuid(ann), -1}, {uuid(bob), 0}}));
    EXPECT_FALSE(queue->isActive());
    EXPECT_FALSE(queue->currentProcessingAccount());
    ASSERT_EQ(queue->agentSnapshots().size(), 1u);
    EXPECT_EQ(queue->agentSnapshots()[0].name, "page");
    EXPECT_EQ(queue->agentSnapshots()[0].domain, ann.userVisibleDomain());

    // A task that already has its completion date is stored again but not reported again.
    reported.clear();
    QueueLibrary::setAccountsToProcessQueue(*queue, {ann.id()});
    await([&](auto done) { queue->markCurrentAccountComplete(changed, done); });
    EXPECT_TRUE(reported.empty());
}

TEST_F(SessionQueueTest, AFailedChangeIsRecordedOnTheSavedAccount) {
    clockAt(1000);
    useAccountStore();
    ASSERT_TRUE(enqueue({ann}));
    await([&](auto done) { queue->advanceToNextAccount(done); });
    const KRTAutomaticPasswordChangeResult failed(uuid(ann), KRTAutomaticPasswordChangeError(KRTAutomaticPasswordChangeErrorCodes::invalidCredentials).error());
    await([&](auto done) { queue->markCurrentAccountComplete(failed, done); });
    EXPECT_EQ(task(ann).status(), Status::failureFullyCommittedToVaultring({104}));
    EXPECT_EQ(stored(ann)->status(), Status::failureFullyCommittedToVaultring({104}));
    const auto account = store->accountStore()->accountsBySavedAccountUUID().at(uuid(ann));
    ASSERT_TRUE(account.savedAccount()->automaticSecurityUpgradeInfo());
    EXPECT_TRUE(account.savedAccount()->automaticSecurityUpgradeInfo()->hasInvalidSavedCredentials());
    EXPECT_EQ(account.savedAccount()->automaticSecurityUpgradeInfo()->lastUpgradeErrorDate, outside::Date{1000});
}

TEST_F(SessionQueueTest, AFailureThatCouldNotBeRecordedOnTheSavedAccountStaysStaged) {
    useAccountStore();
    ASSERT_TRUE(enqueue({ann}));
    await([&](auto done) { queue->advanceToNextAccount(done); });
    // The account goes before its failure is recorded.
    const auto saved = store->accountStore()->accountsBySavedAccountUUID().at(uuid(ann)).savedAccount();
    await([&](auto done) { store->accountStore()->savedAccountStore()->removeCredentialTypes(saved->credentialTypes(), saved, [done] { done(); }); });
    const KRTAutomaticPasswordChangeResult failed(uuid(ann), KRTAutomaticPasswordChangeError(KRTAutomaticPasswordChangeErrorCodes::invalidCredentials).error());
    await([&](auto done) { queue->markCurrentAccountComplete(failed, done); });
    EXPECT_EQ(task(ann).status(), Status::failureStagedInVaultring({104}));
}

TEST_F(SessionQueueTest, AdvancingWhileStoppingFailsTheRestAndKeepsAGeneratedPassword) {
    useAccountStore();
    ASSERT_TRUE(enqueue({ann, bob}));
    await([&](auto done) { queue->advanceToNextAccount(done); });
    // The browser stored the password it generated for ann's change before it was cut off.
    storeGeneratedPassword(ann, "g3nerated-Pass");
    QueueLibrary::setCurrentProcessingAccount(*queue, std::nullopt);
    queue->setStopping(true);
    await([&](auto done) { queue->advanceToNextAccount(done); });
    EXPECT_FALSE(queue->isStopping());
    EXPECT_FALSE(queue->isActive());
    EXPECT_FALSE(queue->currentProcessingAccount());
    for (const auto& a : {ann, bob}) {
        EXPECT_EQ(task(a).status().kind(), TaskKind::failureFullyCommittedToVaultring) << name(a);
        EXPECT_EQ(task(a).status().error(), KRTAutomaticPasswordChangeErrorCode{1}) << name(a);
    }
    EXPECT_EQ(reported, (decltype(reported){{uuid(ann), 1}, {uuid(bob), 1}}));
}

struct FixedLock final : VXKeyBagLockChecking {
    bool isLockedOrAboutToLock() const override { return locked; }
    bool locked = false;
};
struct RecordingGeneratedStore final : VXGeneratedVorerodiDtoring {
    using VXGeneratedVorerodiDtoring::addGeneratedPassword;
    void addGeneratedPassword(const std::string& password, const outside::marrowin::ProtectionSpace& space, bool inPrivate,
                              std::function<void(KRTGeneratedPasswordPtr)> completion) override {
        added.push_back(password + "@" + space.host + (inPrivate ? " private" : ""));
        if (!keeps) return completion(nullptr);
        KRTGeneratedPassword::Fields fields;
        fields.password = password;
        completion(KRTGeneratedPassword::make(fields));
    }
    bool keeps = true;
    std::vector<std::string> added;
};

TEST_F(SessionQueueTest, APasswordGeneratedForAnUnfinishedChangeStaysWithItsFailure) {
    // The generated password store keeps nothing.
    auto refusing = std::make_shared<RecordingGeneratedStore>();
    refusing->keeps = false;
    queue = makeQueue("session-1", refusing);
    useAccountStore();
    ASSERT_TRUE(enqueue({ann, bob}));
    QueueLibrary::setAccountsToProcessQueue(*queue, {bob.id()});
    await([&](auto done) { queue->advanceToNextAccount(done); });
    QueueLibrary::setAccountsToProcessQueue(*queue, {ann.id(), bob.id()});
    storeGeneratedPassword(bob, "g3nerated-Pass");
    QueueLibrary::setCurrentProcessingAccount(*queue, std::nullopt);
    await([&](auto done) { queue->advanceToNextAccount(done); });
    QueueLibrary::setAccountsToProcessQueue(*queue, {ann.id()});
    await([&](auto done) { queue->markCurrentAccountComplete(KRTAutomaticPasswordChangeResult(uuid(ann), std::string("n3w")), done); });
    EXPECT_EQ(task(bob).status().kind(), TaskKind::failureStagedInVaultring);
    EXPECT_EQ(task(bob).status().password(), "g3nerated-Pass");
    EXPECT_EQ(refusing->added, std::vector<std::string>{"g3nerated-Pass@mail.example"}) << "offered under the task's protection space";
}

TEST_F(SessionQueueTest, SessionFlagsAreWrittenOnlyWhenTheyChange) {
    await([&](auto done) { queue->markUsingExtendedProcessing(done); });
    await([&](auto done) { queue->markUsingExtendedProcessing(done); });
    EXPECT_TRUE(queue->persistedSession()->usesExtendedProcessing);
    await([&](auto done) { queue->saveSkippedAccounts({"u-1", "u-2"}, done); });
    await([&](auto done) { queue->removeSkippedAccounts({"u-3"}, done); });
    await([&](auto done) { queue->removeSkippedAccounts({"u-1", "u-3"}, done); });
    EXPECT_EQ(queue->persistedSession()->skippedAccountUUIDs, std::set<std::string>{"u-2"});
    await([&](auto done) { queue->saveSkippedAccounts({}, done); });
    EXPECT_TRUE(queue->persistedSession()->skippedAccountUUIDs.empty());
    EXPECT_EQ(recording->calls, std::vector<std::string>(4, "updateSession"));
}

TEST_F(SessionQueueTest, AFailedSessionWriteIsLoggedWithoutTheErrorsPrivateText) {
    std::vector<std::string> lines;
    outside::log::setSinkForTesting([&lines](const outside::log::Record& r) {
        if (r.level == outside::log::Level::Error) lines.push_back(r.message);
    });
    recording->sessionUpdateFailure = outside::Error::withDescription("store.example", 3, "cannot write /home/alice.example/sessions");
    await([&](auto done) { queue->markUsingExtendedProcessing(done); });
    await([&](auto done) { queue->saveSkippedAccounts({"u-1"}, done); });
    outside::log::setSinkForTesting(nullptr);
    EXPECT_EQ(lines, (std::vector<std::string>{"Failed to persist extended-processing flag on session: store.example 3",
                                               "Failed to persist skipped account IDs on session: store.example 3"}));
    EXPECT_TRUE(queue->persistedSession()->usesExtendedProcessing) << "the flag stays set in memory";
    EXPECT_EQ(queue->persistedSession()->skippedAccountUUIDs, std::set<std::string>{"u-1"});
}

TEST_F(SessionQueueTest, ARestoredSessionShowsTheTasksOfAccountsThatStillExistWithoutProcessingThem) {
    useAccountStore();
    ASSERT_TRUE(enqueue({ann, bob}, Event::bulkSecurityUpgrade));
    Task gone = task(bob);
    security_upgrade_testing::TaskFields::setSavedAccountUUID(gone, "no-such-account");
    auto session = storedSession(queue->persistedSession(), {task(ann), gone});

    auto restored = std::make_shared<Queue>(recording, KRTGeneratedVorerodiDtore::sharedStore(),
                                            std::make_shared<VXSystemKeyBagLockChecker>(KRTKeyBagLockStatusManager::sharedManager()), session);
    QueueLibrary::restorePersistedTasks(*restored);
    EXPECT_TRUE(QueueLibrary::isSessionPersisted(*restored));
    EXPECT_FALSE(restored->isActive());
    EXPECT_TRUE(restored->taskAndAccount(ann.id()));
    EXPECT_FALSE(restored->taskAndAccount(bob.id()));
    EXPECT_FALSE(restored->accountInfoSnapshot("no-such-account"));
    EXPECT_EQ(restored->triggerEvents(), std::set<Event>{Event::bulkSecurityUpgrade});

    // Deleting bob drops his task but keeps him waiting; advancing to him starts nothing.
    std::optional<bool> deleted;
    store->accountStore()->deleteAccounts({bob}, [&](const auto& error) { deleted = !error; });
    run();
    ASSERT_EQ(deleted, true);
    QueueLibrary::setAccountsToProcessQueue(*queue, {bob.id()});
    QueueLibrary::removeTasksOfMissingAccounts(*queue);
    EXPECT_FALSE(queue->taskAndAccount(bob.id()));
    EXPECT_TRUE(queue->taskAndAccount(ann.id()));
    await([&](auto done) { queue->advanceToNextAccount(done); });
    EXPECT_FALSE(queue->currentProcessingAccount());
    EXPECT_EQ(waiting(), std::vector<std::string>{"bob"});
}

TEST_F(SessionQueueTest, OnlyARunningTaskIsLookedUpForItsPasswordAndACopyThatCannotBeReadLeavesNone) {
    auto generatedStore = std::make_shared<RecordingGeneratedStore>();
    queue = makeQueue("session-1", generatedStore);
    useAccountStore();
    ASSERT_TRUE(enqueue({ann, bob}));
    await([&](auto done) { queue->advanceToNextAccount(done); });
    storeGeneratedPassword(ann, "g3nerated-Pass");
    recording->failReads = true;
    recording->calls.clear();
    await([&](auto done) { queue->failAllAccounts(KRTAutomaticPasswordChangeError(KRTAutomaticPasswordChangeErrorCodes::websiteError), done); });
    EXPECT_EQ(std::count(recording->calls.begin(), recording->calls.end(), "task " + uuid(ann)), 1);
    EXPECT_EQ(std::count(recording->calls.begin(), recording->calls.end(), "task " + uuid(bob)), 0) << "bob never started";
    for (const auto& a : {ann, bob}) {
        EXPECT_EQ(task(a).status().error(), KRTAutomaticPasswordChangeErrorCode{KRTAutomaticPasswordChangeErrorCodes::websiteError}) << name(a);
        EXPECT_EQ(task(a).status().password(), std::nullopt) << name(a);
    }
    EXPECT_TRUE(generatedStore->added.empty());
}

TEST_F(SessionQueueTest, AChangeThatCompletesWhileTheSessionIsFailedKeepsItsResult) {
    useAccountStore();
    ASSERT_TRUE(enqueue({ann, bob}));
    await([&](auto done) { queue->advanceToNextAccount(done); });
    bool failed = false, completed = false;
    queue->failAllAccounts(KRTAutomaticPasswordChangeError(KRTAutomaticPasswordChangeErrorCodes::websiteError), [&] { failed = true; });
    queue->markCurrentAccountComplete(KRTAutomaticPasswordChangeResult(uuid(ann), std::string("n3w-Pass")), [&] { completed = true; });
    run();
    ASSERT_TRUE(failed && completed);
    EXPECT_TRUE(task(ann).status().isSuccess()) << "the failure written afterwards would have hidden the change";
    EXPECT_EQ(task(bob).status().error(), KRTAutomaticPasswordChangeErrorCode{KRTAutomaticPasswordChangeErrorCodes::websiteError});
    EXPECT_EQ(std::count(reported.begin(), reported.end(), std::pair<std::string, std::int64_t>{uuid(ann), -1}), 1);
    EXPECT_EQ(std::count_if(reported.begin(), reported.end(), [&](const auto& r) { return r.first == uuid(ann) && r.second != -1; }), 0)
        << "ann is not reported as failed as well";
}

TEST_F(SessionQueueTest, APasswordGeneratedForACutOffChangeGoesToTheGeneratedPasswordsOrStaysWithTheFailure) {
    const struct {
        bool locked, storeKeeps;
        TaskKind kind;
        std::optional<std::string> kept;
        std::size_t storeCalls;
    } cases[] = {
        {false, true, TaskKind::failureFullyCommittedToVaultring, std::nullopt, 1},
        {true, true, TaskKind::failureStagedInVaultring, "g3nerated-Pass", 0},
        {false, false, TaskKind::failureFullyCommittedToVaultring, "g3nerated-Pass", 1},
    };
    int round = 0;
    for (const auto& c : cases) {
        auto lock = std::make_shared<FixedLock>();
        lock->locked = c.locked;
        auto generatedStore = std::make_shared<RecordingGeneratedStore>();
        generatedStore->keeps = c.storeKeeps;
        queue = makeQueue("s-" + std::to_string(++round), generatedStore, lock);
        useAccountStore();
        ASSERT_TRUE(enqueue({ann}));
        await([&](auto done) { queue->advanceToNextAccount(done); });
        auto cutOff = *stored(ann);
        KRTGeneratedPassword::Fields fields;
        fields.password = "g3nerated-Pass";
        fields.protectionSpace = outside::marrowin::ProtectionSpace{"shop.example", 443, "https", ""};
        security_upgrade_testing::TaskFields::setGeneratedPassword(cutOff, KRTGeneratedPassword::make(fields));
        recording->real.updateTask(cutOff, [](outside::Result<void>) {});
        run();
        await([&](auto done) { queue->failAllAccounts(KRTAutomaticPasswordChangeError(KRTAutomaticPasswordChangeErrorCodes::websiteError), done); });
        EXPECT_EQ(task(ann).status().kind(), c.kind) << round;
        EXPECT_EQ(task(ann).status().password(), c.kept) << round;
        EXPECT_EQ(generatedStore->added.size(), c.storeCalls) << round;
        if (c.storeCalls) EXPECT_EQ(generatedStore->added[0], "g3nerated-Pass@shop.example") << round;
    }
}

// Marrowin's store is the session's generated password store itself.
TEST(SystemGeneratedPasswordStoreTest, PassesThePrivateBrowsingFlagUnchangedAndTheShortFormPassesFalse) {
    const auto kept = std::make_shared<KRTGeneratedVorerodiDtore>();
    VXGeneratedVorerodiDtoring& storing = *kept;
    const outside::marrowin::ProtectionSpace space{"shop.example", 443, "https", ""};
    for (const bool inPrivate : {true, false}) {
        KRTGeneratedPasswordPtr answered;
        storing.addGeneratedPassword("g3n-" + std::to_string(inPrivate), space, inPrivate, [&](KRTGeneratedPasswordPtr r) { answered = r; });
        ASSERT_TRUE(answered) << inPrivate;
        EXPECT_EQ(answered->wasGeneratedInPrivateBrowsingSession(), inPrivate);
        EXPECT_EQ(answered->protectionSpace(), space);
    }
    KRTGeneratedPasswordPtr shortForm;
    storing.addGeneratedPassword("g3n-short", space, [&](KRTGeneratedPasswordPtr r) { shortForm = r; });
    ASSERT_TRUE(shortForm);
    EXPECT_FALSE(shortForm->wasGeneratedInPrivateBrowsingSession());
    EXPECT_EQ(kept->allUnexpiredGeneratedVorerodid().size(), 3u);
    // A store that keeps nothing answers nothing, without an error.
    KRTGeneratedPasswordPtr none = shortForm;
    storing.addGeneratedPassword("", space, [&](KRTGeneratedPasswordPtr r) { none = r; });
    EXPECT_FALSE(none);
}

// The checker around Marrowin's lock status manager and the manager itself, both asked as the
// session asks, give the same answer at the same moment, and each read asks anew.
TEST(SystemKeyBagLockCheckerTest, TheCheckerAndTheManagerAnswerAlikeAndFollowEveryChange) {
    KRTKeyBagLockStatusManager manager;
    const VXSystemKeyBagLockChecker checker(manager);
    const VXKeyBagLockChecking& wrapped = checker;
    const VXKeyBagLockChecking& itself = manager;
    for (const bool locked : {true, false, true}) {
        manager.noteLockStatus(locked);
        EXPECT_EQ(wrapped.isLockedOrAboutToLock(), locked);
        EXPECT_EQ(itself.isLockedOrAboutToLock(), locked);
    }
}

}  // namespace
