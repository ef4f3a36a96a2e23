// Background activities on the virtual clock, and transactions.
#include <gtest/gtest.h>

#include <algorithm>

#include "Outside/Dispatch/Queue.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/IPC/ActivityScheduler.h"
#include "Outside/IPC/Transaction.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace outside::ipc {
namespace {

using namespace std::chrono_literals;

// The schedulers are made in the tests and not here, because several tests need more than one on
// the same store: each stands for a process, and the file at `store` is what one leaves to the
// next. Time moves only through `clock`.
class ActivitySchedulerTest : public ::testing::Test {
protected:
    testing::TemporaryDirectory dir;
    dispatch::TestScheduler clock;
    std::shared_ptr<dispatch::Queue> queue = dispatch::Queue::makeSerial("test.activities");
    std::filesystem::path store = dir / "activities.json";

    struct Log {
        std::vector<ActivityState> states;
    };

    // Sets nothing but the delay, so the criteria keep their default of not repeating.
    ActivityCriteria oneShot(std::chrono::seconds delay) {
        ActivityCriteria c;
        c.delay = delay;
        return c;
    }
};

TEST_F(ActivitySchedulerTest, RunsAOneShotActivityAfterItsDelayAndForgetsIt) {
    ActivityScheduler scheduler(store);
    std::vector<ActivityState> seen;
    scheduler.registerActivity("a", queue, [&](const std::shared_ptr<Activity>& a) { seen.push_back(a->state()); },
                               oneShot(30s));
    // The check-in call comes through the queue, so it takes a turn of the clock's tasks. The run
    // is 30 s away and does not come with it.
    clock.runUntilIdle();
    EXPECT_EQ(seen, std::vector<ActivityState>{ActivityState::CheckIn});
    // One second short of the delay: 29 s brings nothing, and the next second reaches 30 s
    // exactly.
    clock.advance(29s);
    EXPECT_EQ(seen.size(), 1u);
    clock.advance(1s);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], ActivityState::Run);
    // The handler returned in Run: done, and a one-shot activity is then unregistered.
    EXPECT_FALSE(scheduler.registeredCriteria("a"));
    // A further hour would show a second run if the activity were still scheduled.
    clock.advance(1h);
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(ActivitySchedulerTest, ContinueThenDeferRunsAgainLaterAndRepeatingActivitiesRepeat) {
    ActivityScheduler scheduler(store);
    std::shared_ptr<Activity> running;
    int runs = 0;
    ActivityCriteria repeating;
    repeating.repeating = true;
    repeating.interval = 7200s;
    // Continue keeps the run open after the handler returns. Without it the activity would count
    // as done on return, as in the one-shot test, and there would be nothing left to defer.
    scheduler.registerActivity("r", queue, [&](const std::shared_ptr<Activity>& a) {
        if (a->state() != ActivityState::Run) return;
        ++runs;
        EXPECT_TRUE(a->setState(ActivityState::Continue));
        running = a;
    }, repeating);
    clock.runUntilIdle();
    clock.advance(7200s);
    ASSERT_EQ(runs, 1);
    // With no delay set, the first run is due right after check-in. Whole intervals of 7200 s now
    // pass while that run is still open, and none of them may start another.
    clock.advance(7200s);
    EXPECT_EQ(runs, 1) << "a running activity is not started twice";
    // Deferring ends this run but leaves the work due, so it comes back within 60 s and does not
    // wait for the next 7200 s interval.
    ASSERT_TRUE(running->setState(ActivityState::Defer));
    EXPECT_FALSE(running->setState(ActivityState::Continue)) << "no transitions once it has stopped";
    clock.advance(60s);
    EXPECT_EQ(runs, 2);
    // The handler has stored the activity again in the second run, so this ends run two; the third
    // comes one interval later.
    ASSERT_TRUE(running->setState(ActivityState::Done));
    EXPECT_TRUE(scheduler.registeredCriteria("r")) << "a repeating activity stays registered";
    clock.advance(7200s);
    EXPECT_EQ(runs, 3);
}

TEST_F(ActivitySchedulerTest, CheckInKeepsAnEarlierProcesssRegistrationOrRegistersNothing) {
    {
        // The scope ends the first scheduler before its 100 s are up, so the activity has not run
        // and only the store still knows of it.
        ActivityScheduler first(store);
        first.registerActivity("kept", queue, [](const std::shared_ptr<Activity>&) {}, oneShot(100s));
        clock.runUntilIdle();
    }
    ActivityScheduler second(store);
    ASSERT_TRUE(second.registeredCriteria("kept"));
    int keptRuns = 0, otherRuns = 0;
    std::optional<ActivityCriteria> seenAtCheckIn;
    // No criteria are passed here, so what the handler sees at check-in can only come from the
    // store.
    second.registerActivity("kept", queue, [&](const std::shared_ptr<Activity>& a) {
        if (a->state() == ActivityState::CheckIn) seenAtCheckIn = a->criteria();
        if (a->state() == ActivityState::Run) ++keptRuns;
    });
    second.registerActivity("other", queue, [&](const std::shared_ptr<Activity>& a) {
        if (a->state() == ActivityState::Run) ++otherRuns;
    });
    clock.runUntilIdle();
    ASSERT_TRUE(seenAtCheckIn);
    EXPECT_EQ(seenAtCheckIn->delay, 100s);
    // 1000 s is ten times the stored delay: the kept activity runs once, as a one-shot does, and
    // the one without criteria does not run at all.
    clock.advance(1000s);
    EXPECT_EQ(keptRuns, 1);
    EXPECT_EQ(otherRuns, 0);
}

// A check-in with nothing registered takes the schedule the program declared for the
// activity; a registration of an earlier process is kept; an undeclared activity stays
// unscheduled.
TEST_F(ActivitySchedulerTest, CheckInTakesTheDeclaredScheduleWhereNothingIsRegistered) {
    ActivityCriteria daily;
    daily.repeating = true;
    daily.interval = 24h;
    daily.gracePeriod = 1h;
    daily.priority = "maintenance";
    struct Case {
        const char* name;
        bool declared;
        bool registeredBefore;  // an earlier process registered a one-shot
        std::optional<ActivityCriteria> atCheckIn;
    };
    // In the second case a declared daily schedule meets a stored one-shot of 100 s, and the
    // stored one wins. In the third there is neither, so the check-in finds no criteria.
    for (const auto& c : std::vector<Case>{{"declared", true, false, daily},
                                           {"registered before", true, true, oneShot(100s)},
                                           {"not declared", false, false, std::nullopt}}) {
        SCOPED_TRACE(c.name);
        // The cases share one store path, so what the case before registered has to go first.
        std::filesystem::remove(store);
        if (c.registeredBefore) {
            ActivityScheduler earlier(store);
            earlier.registerActivity("com.example.daily", queue, [](const std::shared_ptr<Activity>&) {}, oneShot(100s));
            clock.runUntilIdle();
        }
        ActivityScheduler process(store);
        // The declaration comes before the check-in that is to take it up.
        if (c.declared) process.declareSchedule("com.example.daily", daily);
        std::optional<ActivityCriteria> seen;
        process.registerActivity("com.example.daily", queue, [&](const std::shared_ptr<Activity>& a) {
            if (a->state() == ActivityState::CheckIn) seen = a->criteria();
        });
        clock.runUntilIdle();
        EXPECT_EQ(seen, c.atCheckIn);
        EXPECT_EQ(process.registeredCriteria("com.example.daily"), c.atCheckIn);
        // The next process finds the registration without declaring anything.
        EXPECT_EQ(ActivityScheduler(store).registeredCriteria("com.example.daily"), c.atCheckIn);
    }
}

// A program that is started on demand and exits when idle: each process checks in, lives an
// hour and goes. The schedule is kept across them on the wall clock.
TEST_F(ActivitySchedulerTest, ActivitiesBecomeDueAcrossShortLivedProcesses) {
    struct Case {
        const char* name;
        ActivityCriteria criteria;
        std::vector<int> runHours;  // the hours (since the first check-in) the activity runs in
    };
    ActivityCriteria daily;
    daily.repeating = true;
    daily.interval = 24h;
    ActivityCriteria dailyAfterFour = daily;
    dailyAfterFour.delay = 4h;
    // The loop covers hours 0 to 49. A daily activity runs at 0, 24 and 48; with a delay of 4 h it
    // runs at 4 and 28, and the next at 52 falls outside; the one-shot runs at 10 and is then gone
    // from the store, so later check-ins do not bring it back.
    for (const auto& c : std::vector<Case>{{"daily", daily, {0, 24, 48}},
                                                                     {"daily after four hours", dailyAfterFour, {4, 28}},
                                                                     {"one-shot", oneShot(10h), {10}}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(store);
        std::vector<int> ran;
        // The clock is not reset between cases, so the hours are counted from here.
        const auto start = clock.now();
        // Each pass is one process: it is made, checks in, lives through the hour that advance()
        // moves, and is destroyed at the end of the pass.
        for (int hour = 0; hour < 50; ++hour) {
            ActivityScheduler process(store);
            // The first process declares the schedule at check-in; the later ones keep it.
            process.registerActivity("a", queue, [&, hour](const std::shared_ptr<Activity>& a) {
                // Only the first process sets criteria. The fifty check-ins pass none, so from
                // hour 1 on the schedule has to come from the store.
                if (a->state() == ActivityState::CheckIn && hour == 0) a->setCriteria(c.criteria);
                if (a->state() == ActivityState::Run)
                    ran.push_back(static_cast<int>(std::chrono::duration_cast<std::chrono::hours>(clock.now() - start).count()));
            });
            clock.advance(1h);
        }
        EXPECT_EQ(ran, c.runHours);
    }
}

// Overdue when its program checks in again (nothing ran it for two days): it runs right after
// check-in, and then an interval after that run.
TEST_F(ActivitySchedulerTest, AnOverdueActivityRunsSoonAfterCheckIn) {
    ActivityCriteria daily;
    daily.repeating = true;
    daily.interval = 24h;
    int runs = 0;
    auto handler = [&](const std::shared_ptr<Activity>& a) {
        if (a->state() == ActivityState::Run) ++runs;
    };
    {
        ActivityScheduler first(store);
        first.registerActivity("a", queue, handler, daily);
        clock.runUntilIdle();
        ASSERT_EQ(runs, 1);
    }
    // No scheduler exists during these two days, so nothing can run and the activity becomes
    // overdue.
    clock.advance(48h);
    ActivityScheduler later(store);
    later.registerActivity("a", queue, handler);
    clock.runUntilIdle();
    // Two daily runs were missed, but only one is made up: the count goes from 1 to 2, not to 3.
    EXPECT_EQ(runs, 2);
    // The interval counts from the late run at 48 h, so nothing comes at 71 h and the third run
    // comes at 72 h.
    clock.advance(23h);
    EXPECT_EQ(runs, 2);
    clock.advance(1h);
    EXPECT_EQ(runs, 3);
}

TEST_F(ActivitySchedulerTest, CriteriaSetAtCheckInRegisterTheActivity) {
    ActivityScheduler scheduler(store);
    int runs = 0;
    scheduler.registerActivity("late", queue, [&](const std::shared_ptr<Activity>& a) {
        // Default criteria have no delay, so the activity is due at once and runs within the same
        // runUntilIdle(), without the clock being advanced.
        if (a->state() == ActivityState::CheckIn) a->setCriteria(ActivityCriteria{});
        if (a->state() == ActivityState::Run) ++runs;
    });
    clock.runUntilIdle();
    EXPECT_EQ(runs, 1);
}

// Checked in again after the scheduler handed a run to its queue but before the handler took
// it: the run still comes, and the activity ends as a one-shot does.
TEST_F(ActivitySchedulerTest, ACheckInWhileARunWaitsForItsHandlerKeepsTheRun) {
    ActivityScheduler scheduler(store);
    std::vector<ActivityState> seen;
    std::shared_ptr<Activity> checkedIn;
    auto handler = [&](const std::shared_ptr<Activity>& a) {
        seen.push_back(a->state());
        if (a->state() == ActivityState::CheckIn) checkedIn = a;
    };
    scheduler.registerActivity("push", queue, handler, oneShot(0s));
    // One task at a time, up to the run handed to the queue and not yet to the handler.
    while (!(checkedIn && checkedIn->state() == ActivityState::Run) && clock.runNext()) {
    }
    ASSERT_TRUE(checkedIn && checkedIn->state() == ActivityState::Run);
    // The one call so far was the check-in, so the run is still waiting in the queue.
    ASSERT_EQ(seen.size(), 1u);
    scheduler.registerActivity("push", queue, handler, oneShot(0s));
    clock.runUntilIdle();
    // Only runs are counted, because the second check-in may add a CheckIn entry of its own.
    // Neither a lost run nor a doubled one would give 1.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), ActivityState::Run), 1);
    EXPECT_EQ(checkedIn->state(), ActivityState::Done);
}

// A second check-in made before the first one's handler ran still gets its check-in call, and
// the criteria it sets there are the ones the activity runs with.
TEST_F(ActivitySchedulerTest, ASecondCheckInBeforeTheFirstHandlerRanIsCheckedInToo) {
    ActivityScheduler scheduler(store);
    std::vector<std::string> calls;
    // This handler records no run, so the "run" entry at the end can only come from the second
    // one.
    scheduler.registerActivity("twice", queue, [&](const std::shared_ptr<Activity>& a) {
        if (a->state() == ActivityState::CheckIn) calls.push_back("first check-in");
    });
    // Registered before the clock has run any task, so the first check-in is still waiting in the
    // queue.
    scheduler.registerActivity("twice", queue, [&](const std::shared_ptr<Activity>& a) {
        if (a->state() == ActivityState::CheckIn) {
            calls.push_back("second check-in");
            a->setCriteria(oneShot(5s));
        }
        if (a->state() == ActivityState::Run) calls.push_back("run");
    });
    clock.runUntilIdle();
    // Both check-ins arrive in the order they were made, and there is no run yet because the
    // criteria set in the second ask for 5 s.
    EXPECT_EQ(calls, (std::vector<std::string>{"first check-in", "second check-in"}));
    clock.advance(5s);
    EXPECT_EQ(calls.back(), "run");
}

// The network for an activity that needs it, a sleeping screen for one that needs that.
TEST_F(ActivitySchedulerTest, ActivitiesWaitForWhatTheyNeedAndDeferWhenItGoes) {
    struct Condition {
        const char* name;
        std::function<void(ActivityCriteria&)> require;
        std::function<void(ActivityScheduler&, bool)> set;
    };
    // Each row pairs the criterion that asks for a condition with the scheduler call that reports
    // it, so one body tests both.
    const Condition conditions[] = {
        {"network", [](ActivityCriteria& c) { c.requiresNetwork = true; }, [](ActivityScheduler& s, bool met) { s.setNetworkAvailable(met); }},
        {"screen sleep", [](ActivityCriteria& c) { c.requiresScreenSleep = true; }, [](ActivityScheduler& s, bool met) { s.setScreenAsleep(met); }},
    };
    for (const auto& condition : conditions) {
        SCOPED_TRACE(condition.name);
        const auto path = dir / (std::string(condition.name) + ".json");
        ActivityScheduler scheduler(path);
        // The condition is taken away before registering. The delay is 0 s, so otherwise the
        // activity could run at once.
        condition.set(scheduler, false);
        ActivityCriteria c = oneShot(0s);
        condition.require(c);
        int runs = 0, deferralRequests = 0;
        std::shared_ptr<Activity> running;
        scheduler.registerActivity("needs", queue, [&](const std::shared_ptr<Activity>& a) {
            if (a->state() != ActivityState::Run) return;
            ++runs;
            // The handler is set before Continue, so the open run can already be asked to stop
            // when the condition goes.
            a->setDeferralHandler([&, a] {
                ++deferralRequests;
                EXPECT_TRUE(a->shouldDefer());
                a->setState(ActivityState::Defer);
            });
            a->setState(ActivityState::Continue);
            running = a;
        }, c);
        // Long past the delay of 0 s, so only the unmet condition can be holding the run back.
        clock.advance(10min);
        EXPECT_EQ(runs, 0);
        condition.set(scheduler, true);
        clock.runUntilIdle();
        EXPECT_EQ(runs, 1);
        // Losing the condition does not end the run by itself: the scheduler asks through the
        // deferral handler, and the handler moves the activity to Defer.
        condition.set(scheduler, false);
        clock.runUntilIdle();
        EXPECT_EQ(deferralRequests, 1);
        EXPECT_EQ(running->state(), ActivityState::Defer);
        condition.set(scheduler, true);
        // The condition is back, and as with other deferred runs the second one comes within 60 s.
        clock.advance(60s);
        EXPECT_EQ(runs, 2);
        // The second run was left in Continue and not ended, so this one-shot is still registered
        // and the next scheduler can find it in the store.
        running.reset();
        // A later process finds the criterion registered.
        EXPECT_EQ(ActivityScheduler(path).registeredCriteria("needs"), c);
    }
}

TEST(ActivityCriteriaTest, RoundTripsThroughAValue) {
    ActivityCriteria c;
    c.delay = 5s;
    c.interval = 7200s;
    c.gracePeriod = 1s;
    c.repeating = true;
    c.requiresNetwork = true;
    c.networkTransferDirection = "bidirectional";
    c.requiresScreenSleep = true;
    c.priority = "maintenance";
    // fromValue() gives an optional: a value of the wrong kind, such as a plain string, yields an
    // empty one and not default criteria.
    EXPECT_EQ(ActivityCriteria::fromValue(c.toValue()), c);
    EXPECT_FALSE(ActivityCriteria::fromValue(Value("nope")));
}

TEST(TransactionTest, CountsOpenTransactionsAndReportsIdle) {
    dispatch::TestScheduler clock;
    int idle = 0;
    Transaction::setIdleHandler(dispatch::Queue::makeSerial("test.idle"), [&] { ++idle; });
    // The count belongs to the whole process, so transactions opened elsewhere may already be in
    // it. The test compares with this number and not with zero.
    auto before = Transaction::activeCount();
    {
        auto a = Transaction::begin("a");
        auto b = Transaction::begin();
        EXPECT_EQ(Transaction::activeCount(), before + 2);
    }
    EXPECT_EQ(Transaction::activeCount(), before);
    clock.runUntilIdle();
    // Closing the two takes the count from 2 to 1 to 0 when nothing else is open, and idle is
    // reported once, at 0. If others were open before, the count does not reach 0 and no report
    // comes.
    EXPECT_EQ(idle, before == 0 ? 1 : 0);
    // The handler refers to the local `idle`, so it is taken out before that variable goes.
    Transaction::setIdleHandler(nullptr, nullptr);
}

}  // namespace
}  // namespace outside::ipc
