#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeSessionQueue.h"
#include "Lockwell/Tests/Support/AppInfrastructureFixture.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"

namespace {

using Queue = VXAutomaticPasswordChangeSessionQueue;
using Task = KRTSavedAccountSecurityUpgradeTask;
using Status = Task::Status;
using Event = Task::TriggerEvent;
using Session = KRTSavedAccountSecurityUpgradeSession;

// The process's kind of store, recording each call and failing those the test names.
class RecordingStore final : public KRTSavedAccountSecurityUpgradeStoring {
public:
    void addSession(Session session, Done completion) override {
        calls.push_back("addSession");
        if (failSessions) return completion(outside::Error("test", 1));
        real.addSession(std::move(session), std::move(completion));
    }
    void updateSession(Session session, Done completion) override { real.updateSession(std::move(session), std::move(completion)); }
    void allSessions(std::function<void(outside::Result<std::vector<Session>>)> completion) override { real.allSessions(std::move(completion)); }
    void addTask(Task task, Done completion) override {
        calls.push_back("addTask " + task.savedAccountUUID());
        if (failTasksOf.count(task.savedAccountUUID())) return completion(outside::Error("test", 2));
        real.addTask(std::move(task), std::move(completion));
    }
    void updateTask(Task task, Done completion) override {
        calls.push_back("updateTask " + task.savedAccountUUID());
        real.updateTask(std::move(task), std::move(completion));
    }
    void task(std::string sessionID, std::string savedAccountUUID, std::function<void(outside::Result<std::optional<Task>>)> completion) override {
        real.task(std::move(sessionID), std::move(savedAccountUUID), std::move(completion));
    }

    KRTSavedAccountSecurityUpgradeStore real;
    std::vector<std::string> calls;
    bool failSessions = false;
    std::set<std::string> failTasksOf;
};

class SessionQueueTest : public AppInfrastructureFixture {
protected:
    void SetUp() override {
        AppInfrastructureFixture::SetUp();
        ann = save("ann", "shop.example");
        bob = save("bob", "mail.example");
        cat = save("cat", "news.example");
    }

    // Runs an enqueue to its end; false when it failed.
    bool enqueue(std::vector<VXAccount> accounts, Event event = Event::detailView) {
        std::optional<bool> ok;
        queue->enqueue(std::move(accounts), event, store->accountStore(), [&](outside::Result<void> r) { ok = r.ok(); });
        run();
        EXPECT_TRUE(ok.has_value()) << "the enqueue never ended";
        return ok.value_or(false);
    }
    std::vector<std::string> waiting() const {
        std::vector<std::string> names;
        for (const auto& id : queue->accountsToProcessQueue()) names.push_back(id == ann.id() ? "ann" : id == bob.id() ? "bob" : id == cat.id() ? "cat" : id);
        return names;
    }
    std::string uuid(const VXAccount& a) const { return a.savedAccount()->uniqueIdentifier(); }
    std::string name(const VXAccount& a) const { return a.userName().value_or("?"); }
    void finish(const VXAccount& account, Status status) {
        auto task = queue->allAccountsWithTasks();
        for (auto& e : task) {
            if (e.account.id() != account.id()) continue;
            e.task.update(status);
            queue->updateEntry(e.task, e.account);
        }
    }

    double now = 1000;
    std::shared_ptr<RecordingStore> recording = std::make_shared<RecordingStore>();
    std::shared_ptr<Queue> queue = std::make_shared<Queue>(
        recording, Session::make("session-1", outside::Data(32, 1), outside::Date::fromUnixSeconds(0), "this"),
        [this] { return outside::Date::fromUnixSeconds(now); });
    VXAccount ann{VXAccount::MockData{}}, bob{VXAccount::MockData{}}, cat{VXAccount::MockData{}};
};

TEST_F(SessionQueueTest, AnEmptyEnqueueWritesTheSessionOnceAndAddsNoTriggerEvent) {
    EXPECT_TRUE(enqueue({}));
    EXPECT_TRUE(queue->isSessionPersisted());
    EXPECT_TRUE(queue->triggerEvents().empty());
    EXPECT_TRUE(enqueue({ann}, Event::tool));
    EXPECT_EQ(recording->calls, (std::vector<std::string>{"addSession", "addTask " + uuid(ann)}));
    EXPECT_EQ(queue->triggerEvents(), std::set<Event>{Event::tool});
}

TEST_F(SessionQueueTest, WhileStoppingNothingIsEnqueuedAndNothingIsStored) {
    queue->setStopping(true);
    EXPECT_TRUE(enqueue({ann, bob}));
    EXPECT_TRUE(recording->calls.empty());
    EXPECT_FALSE(queue->isActive());
    EXPECT_FALSE(queue->isSessionPersisted());
}

TEST_F(SessionQueueTest, ASessionThatCannotBeWrittenFailsTheEnqueueUntilTheStoreRecovers) {
    recording->failSessions = true;
    EXPECT_FALSE(enqueue({ann}));
    EXPECT_FALSE(queue->isSessionPersisted());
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
    queue->updateEntry(attempted, doneWith.account);
    queue->setAccountsToProcessQueue({bob.id()});
    recording->calls.clear();

    ASSERT_TRUE(enqueue({ann}, Event::tool));
    EXPECT_EQ(recording->calls, std::vector<std::string>{"updateTask " + uuid(ann)});
    EXPECT_EQ(queue->status(ann.id()), Status::of(Status::Kind::queued));
    EXPECT_EQ(queue->triggerEvent(ann.id()), Event::tool);
    EXPECT_EQ(waiting(), (std::vector<std::string>{"bob", "ann"}));
    EXPECT_EQ(queue->progressCounts(), (Queue::ProgressCounts{0, 2}));
    for (const auto& e : queue->allAccountsWithTasks()) EXPECT_EQ(e.task.attemptCount, 0) << name(e.account);
}

TEST_F(SessionQueueTest, FinishedAccountsComeFirstThenTheRunningOneThenThoseWaiting) {
    ASSERT_TRUE(enqueue({ann, bob, cat}));
    queue->setCurrentProcessingAccount(bob);
    finish(cat, Status::of(Status::Kind::successFullyCommittedToVaultring));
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
        queue = std::make_shared<Queue>(recording, Session::make("s-" + c.tasks, outside::Data(32, 1), outside::Date::fromUnixSeconds(0), "this"));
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
        now = 1000;
        queue->didRequestManualOneTimeCode(outside::Date::fromUnixSeconds(now));
        if (c.endAfter >= 0) {
            now = 1000 + c.endAfter;
            queue->didEndManualOneTimeCodeRequest();
        }
        now = 1000 + c.askAt;
        EXPECT_EQ(queue->hasIgnoredManualOneTimeCodeRequest(), c.ignored) << c.endAfter << " " << c.askAt;
        queue->didRespondToManualOneTimeCodeRequest();
        EXPECT_FALSE(queue->hasIgnoredManualOneTimeCodeRequest());
    }
}

}  // namespace
