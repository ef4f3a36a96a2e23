/*
 * Checks that a TestScheduler takes over the queues while it exists: items, timers and group
 * notifications run on the test thread, in a fixed order and against a virtual clock. Tests submit
 * work first, then drive it with runUntilIdle, advance or one of the runUntil forms, and compare
 * what the items recorded. Queued work waits for such a call, while a sync from the test thread
 * runs at once. Work not run by the time the scheduler is destroyed is dropped, and the queues
 * then run on real threads again.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Outside/Dispatch/Group.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Dispatch/Timer.h"

using namespace outside::dispatch;
using namespace std::chrono_literals;

TEST(TestScheduler, RunsEveryQueueOnTheTestThreadInDueThenSubmissionOrder) {
    auto earlyQueue = Queue::makeSerial("created.before");  // queues made before it count too
    TestScheduler scheduler;
    auto serial = Queue::makeSerial("serial");
    auto concurrent = Queue::makeConcurrent("concurrent");
    std::vector<std::string> order;
    auto testThread = std::this_thread::get_id();
    auto record = [&](std::string what) {
        EXPECT_EQ(std::this_thread::get_id(), testThread);
        order.push_back(std::move(what));
    };
    // Submitted first but run last: due time goes before submission order, so the item due at 5 ms
    // overtakes this one.
    serial->after(10ms, [&] { record("serial+10"); });
    earlyQueue->async([&] { record("early"); });
    Queue::main()->async([&] {
        EXPECT_TRUE(Queue::main()->isCurrent());
        record("main");
        // Queued while the scheduler is already draining. It runs behind the barrier, which was
        // submitted earlier, and still counts among the four items of that drain.
        serial->async([&] { record("nested"); });
    });
    concurrent->asyncBarrier([&] { record("barrier"); });
    Queue::global()->after(5ms, [&] { record("global+5"); });
    EXPECT_TRUE(order.empty());  // nothing runs on its own
    // The five are the two delayed items, early, main and the barrier; the nested item does not
    // exist until main has run.
    EXPECT_EQ(scheduler.pendingCount(), 5u);

    EXPECT_EQ(scheduler.runUntilIdle(), 4u);
    EXPECT_EQ(order, (std::vector<std::string>{"early", "main", "barrier", "nested"}));
    EXPECT_EQ(scheduler.advance(10ms), 2u);
    EXPECT_EQ(order, (std::vector<std::string>{"early", "main", "barrier", "nested", "global+5", "serial+10"}));
}

// A suspended serial queue holds back what was queued before the suspension and what is queued
// or falls due meanwhile, while other queues go on; resumed as often as suspended, it runs them in order.
TEST(TestScheduler, ASuspendedSerialQueueWaitsForItsResume) {
    TestScheduler scheduler;
    auto serial = Queue::makeSerial("serial");
    auto other = Queue::makeSerial("other");
    std::vector<std::string> order;
    serial->async([&] { order.push_back("before"); });
    serial->suspend();
    serial->suspend();
    serial->async([&] { order.push_back("during"); });
    serial->after(1s, [&] { order.push_back("due"); });
    other->async([&] { order.push_back("other"); });
    // Takes the clock past the 1 s due time while the queue is held, so the delayed item is
    // overdue but must still wait.
    scheduler.advance(2s);
    EXPECT_EQ(order, (std::vector<std::string>{"other"}));
    serial->resume();
    scheduler.runUntilIdle();
    EXPECT_EQ(order, (std::vector<std::string>{"other"})) << "still suspended once";
    serial->resume();
    // Submitted when the queue is free again but before the scheduler has run, so it has to line
    // up behind the three items held back.
    serial->async([&] { order.push_back("after the resume"); });
    scheduler.runUntilIdle();
    EXPECT_EQ(order, (std::vector<std::string>{"other", "before", "during", "due", "after the resume"}));
    serial->after(1s, [&] { order.push_back("due again"); });
    scheduler.advance(1s);
    EXPECT_EQ(order.back(), "due again");
}

// Work a scheduler never ran goes with it: the next scheduler runs only the work given to it.
TEST(TestScheduler, WorkLeftByAnEarlierSchedulerIsDropped) {
    auto serial = Queue::makeSerial("serial");
    std::vector<std::string> order;
    {
        TestScheduler first;
        serial->async([&] { order.push_back("left"); });
        // Leaves one item queued before the suspension and one queued during it, as both kinds
        // have to be dropped.
        serial->suspend();
        serial->async([&] { order.push_back("held"); });
    }
    TestScheduler second;
    // The suspension belongs to the queue and outlasts the first scheduler, so it has to be
    // balanced here before new work can run; the held item must not come back with it.
    serial->resume();
    serial->async([&] { order.push_back("second"); });
    second.runUntilIdle();
    EXPECT_EQ(order, (std::vector<std::string>{"second"}));
}

// What a serial queue kept for a scheduler goes with it, at once: an item holding the queue's
// owner would otherwise keep the owner, and the queue, alive for good.
TEST(TestScheduler, WorkLeftOnASerialQueueGoesWithItsScheduler) {
    auto serial = Queue::makeSerial("serial");
    auto owner = std::make_shared<int>(7);
    std::weak_ptr<int> watched = owner;
    {
        TestScheduler scheduler;
        serial->async([owner] { (void)owner; });
        serial->suspend();
        serial->async([owner] { (void)owner; });
        // From here on the two queued closures are the only owners, so the weak pointer expires
        // only if both are destroyed.
        owner.reset();
        EXPECT_FALSE(watched.expired());
    }
    EXPECT_TRUE(watched.expired()) << "the items not run are destroyed when their scheduler goes";
    serial->resume();
}

TEST(TestSchedulerDeathTest, SyncOntoASuspendedQueueAborts) {
    TestScheduler scheduler;
    auto serial = Queue::makeSerial("com.example.held");
    serial->suspend();
    // The calling thread is the only one here that could resume the queue, so a wait would never
    // end; sync aborts with the queue's label instead.
    EXPECT_DEATH(serial->sync([] {}), "com.example.held");
}

TEST(TestScheduler, ClockIsVirtual) {
    // Sets only the wall clock's starting point. Both clocks then move together: after 60 s the
    // steady one reads start + 60 s and the wall clock 1060.
    TestScheduler scheduler(outside::Date{1000});
    auto start = now();
    EXPECT_EQ(scheduler.now(), start);
    EXPECT_EQ(wallNow(), outside::Date{1000});
    TimePoint seenInside;
    Queue::makeSerial("q")->after(90s, [&] { seenInside = now(); });
    scheduler.advance(60s);
    EXPECT_EQ(now() - start, 60s);
    EXPECT_EQ(wallNow(), outside::Date{1060});
    // Goes from 60 s to 120 s and so passes the item's due time at 90 s on the way.
    scheduler.advance(60s);
    EXPECT_EQ(seenInside - start, 90s);  // runs at its due time, not at the end of the step
}

TEST(TestScheduler, SyncRunsInlineMarkingTheQueueCurrent) {
    TestScheduler scheduler;
    auto queue = Queue::makeSerial("inline");
    // Runs the block at once on the caller and returns its value, without a call that drives the
    // scheduler and without leaving anything pending.
    int value = queue->syncResult([&] {
        EXPECT_TRUE(queue->isCurrent());
        EXPECT_EQ(Queue::current(), queue);
        return 42;
    });
    EXPECT_EQ(value, 42);
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST(TestScheduler, RunNowIfIdleLeavesWorkToTheScheduler) {
    TestScheduler scheduler;
    auto queue = Queue::makeSerial("idle");
    // Refused although the queue has no work. The block is neither run nor queued, so a caller
    // that gets false has to submit it another way.
    EXPECT_FALSE(queue->runNowIfIdle([] { ADD_FAILURE() << "ran outside the scheduler"; }));
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST(TestSchedulerDeathTest, SyncOnOwnQueueStillAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Sync runs inline under a scheduler and would not really block here, yet a sync onto the
    // queue's own running item still aborts as it does on real threads. The scheduler is created
    // within the dying statement, so the surviving test process never installs it.
    EXPECT_DEATH(
        {
            TestScheduler scheduler;
            auto queue = Queue::makeSerial("com.example.virtual");
            queue->async([&] { queue->sync([] {}); });
            scheduler.runUntilIdle();
        },
        "com.example.virtual");
}

TEST(TestScheduler, RunUntilStopsWhenDoneOrAtTheLimit) {
    TestScheduler scheduler;
    auto queue = Queue::makeSerial("q");
    bool done = false;
    queue->after(3h, [&] { done = true; });
    // The item is due after 3 h, so a limit of 1 h ends this call with false. The limit is virtual
    // time, and no real hours pass.
    EXPECT_FALSE(scheduler.runUntil([&] { return done; }, 1h));
    EXPECT_TRUE(scheduler.runUntil([&] { return done; }));
}

TEST(TestScheduler, RunUntilRealtimeRunsWorkPostedByRealThreads) {
    TestScheduler scheduler;
    auto queue = Queue::makeSerial("io.reply");
    std::thread::id ranOn;
    int reply = 0;
    std::thread io([&] {
        // A real thread both posts and waits synchronously, as an I/O thread would.
        int fromSync = queue->syncResult([&] { return 41; });
        queue->async([&, fromSync] {
            ranOn = std::this_thread::get_id();
            // Gives 42 only if the sync returned its 41 first. It needs no lock, because the item
            // runs on the test thread, where the condition below reads it.
            reply = fromSync + 1;
        });
    });
    // Comes before the join, because the other thread may be waiting for its sync block to be run
    // from within this call. If no reply came, the limit would end the wait.
    EXPECT_TRUE(scheduler.runUntilRealtime([&] { return reply != 0; }, 30s));
    io.join();
    EXPECT_EQ(reply, 42);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(TestScheduler, KeepsTheRealTimeOfItemsOffTheMainQueueOnly) {
    using Clock = std::chrono::steady_clock;
    TestScheduler scheduler;
    scheduler.keepOffMainQueueTimes();
    // Each item notes when it ran and lets the clock move on before it returns.
    std::vector<Clock::time_point> mainRan, serialRan;
    auto item = [](std::vector<Clock::time_point>& ran) {
        return [&ran] {
            ran.push_back(Clock::now());
            // Spins until the clock shows a later value, so each item lasts a measurable time and
            // the strict comparisons below can hold.
            while (Clock::now() == ran.back()) {
            }
        };
    };
    const auto before = Clock::now();
    auto serial = Queue::makeSerial("worker");
    Queue::main()->async(item(mainRan));
    serial->async(item(serialRan));
    Queue::main()->async([&, serialOnMain = item(serialRan)] { serial->sync(serialOnMain); });
    scheduler.runUntilIdle();
    const auto after = Clock::now();
    ASSERT_EQ(mainRan.size(), 1u);
    ASSERT_EQ(serialRan.size(), 2u);

    // The items ran in submission order, so mainRan[0], serialRan[0] and serialRan[1] mark points
    // before, inside and after the one serial item that counts.
    const auto all = scheduler.offMainQueueTime(before, after);
    EXPECT_GT(all, std::chrono::nanoseconds::zero());
    EXPECT_LE(all, after - before);
    // Only the serial item run on its own counts; the one the main queue waited for does not.
    EXPECT_EQ(scheduler.offMainQueueTime(before, mainRan[0]), std::chrono::nanoseconds::zero());
    EXPECT_EQ(scheduler.offMainQueueTime(mainRan[0], after), all);
    EXPECT_EQ(scheduler.offMainQueueTime(serialRan[1], after), std::chrono::nanoseconds::zero());
    // An interval that ends inside the item counts only its part.
    EXPECT_LT(scheduler.offMainQueueTime(before, serialRan[0]), all);
}

TEST(TestScheduler, DestroyingDropsPendingWorkAndQueuesRunForRealAgain) {
    // Made before the scheduler and used after it, so the same queue goes through both ways of
    // running.
    auto queue = Queue::makeSerial("q");
    bool ranVirtual = false;
    {
        TestScheduler scheduler;
        queue->async([&] { ranVirtual = true; });
        EXPECT_EQ(TestScheduler::installed(), &scheduler);
    }
    EXPECT_EQ(TestScheduler::installed(), nullptr);
    Semaphore done;
    queue->async([&] { done.signal(); });
    // Only a real thread can run this item now. On a serial queue a surviving earlier item would
    // have run first, so the flag can be judged once this wait succeeds.
    EXPECT_TRUE(done.wait(std::chrono::seconds(30)));
    EXPECT_FALSE(ranVirtual);
}

TEST(Timer, RepeatsCancelsAndReschedulesOnTheVirtualClock) {
    TestScheduler scheduler;
    auto queue = Queue::makeSerial("timer");
    auto start = now();
    std::vector<Duration> fires;
    auto timer = Timer::make(queue, 10s, true, [&] {
        EXPECT_TRUE(queue->isCurrent());
        fires.push_back(now() - start);
    });
    // Covers the fires at 10, 20 and 30 s and stops short of the one at 40 s.
    scheduler.advance(35s);
    EXPECT_EQ(fires, (std::vector<Duration>{10s, 20s, 30s}));
    timer->reschedule(2s);  // next at 37s, then every 10s
    // The reschedule at 35 s replaced the fire planned for 40 s. This step ends at 50 s, so it
    // takes in 35 + 2 = 37 s and 47 s but not 57 s.
    scheduler.advance(15s);
    EXPECT_EQ(fires, (std::vector<Duration>{10s, 20s, 30s, 37s, 47s}));
    timer->cancel();
    EXPECT_TRUE(timer->isCancelled());
    scheduler.advance(60s);
    // Still five, as the cancel also drops the fire that was planned for 57 s.
    EXPECT_EQ(fires.size(), 5u);
}

TEST(Timer, OneShotFiresOnceAfterItsInitialDelayAndDiesWithItsLastReference) {
    TestScheduler scheduler;
    auto queue = Queue::makeSerial("timer");
    int oneShot = 0;
    int dropped = 0;
    std::shared_ptr<Timer> timer;
    std::vector<bool> cancelledSeenByHandler;
    // The handler may use the variable being assigned here, since nothing fires until the clock is
    // advanced. The trailing 1s is the initial delay.
    timer = Timer::make(queue, 10s, false, [&] {
        ++oneShot;
        cancelledSeenByHandler.push_back(timer->isCancelled());
    }, 1s);
    Timer::make(queue, 1s, true, [&] { ++dropped; });  // handle discarded: cancelled at once
    scheduler.advance(1min);
    EXPECT_EQ(oneShot, 1);
    EXPECT_EQ(dropped, 0);
    // Firing spends a one-shot timer without cancelling it, inside its handler and after; a
    // reschedule no longer fires it, and only a cancel makes it cancelled.
    EXPECT_EQ(cancelledSeenByHandler, std::vector<bool>{false});
    EXPECT_FALSE(timer->isCancelled());
    timer->reschedule(1s);
    scheduler.advance(1min);
    EXPECT_EQ(oneShot, 1);
    timer->cancel();
    EXPECT_TRUE(timer->isCancelled());
}

TEST(Timer, ATimerWithAToleranceStillFiresAtItsPlannedTime) {
    TestScheduler scheduler;
    auto queue = Queue::makeSerial("timer");
    auto start = now();
    std::vector<Duration> fires;
    auto timer = Timer::make(queue, 3s, false, [&] { fires.push_back(now() - start); });
    EXPECT_EQ(timer->tolerance(), Duration::zero());
    timer->setTolerance(200ms);
    EXPECT_EQ(timer->tolerance(), Duration(200ms));
    timer->setTolerance(-1s);  // a negative tolerance is none
    EXPECT_EQ(timer->tolerance(), Duration::zero());
    timer->setTolerance(200ms);
    // The recorded time has to be 3 s exactly, even with a tolerance of 200 ms in force.
    scheduler.advance(10s);
    EXPECT_EQ(fires, (std::vector<Duration>{3s}));
}

TEST(Group, NotifiesUnderTheScheduler) {
    TestScheduler scheduler;
    auto group = Group::make();
    auto queue = Queue::makeSerial("work");
    int done = 0;
    bool notified = false;
    group->async(queue, [&] { ++done; });
    queue->after(5s, [&, group] { group->leave(); });
    // The second entry in the group, balanced by the delayed leave() at 5 s. It may follow that
    // submission because no item runs until the scheduler is driven.
    group->enter();
    // Becomes true only if the work was already done, so it checks the order as well as the
    // delivery.
    group->notify(Queue::main(), [&] { notified = done == 1; });
    // Finishes the group's own item but leaves the clock alone, so the entry released at 5 s still
    // holds the notification back.
    scheduler.runUntilIdle();
    EXPECT_FALSE(notified);
    scheduler.advance(5s);
    EXPECT_TRUE(notified);
}
