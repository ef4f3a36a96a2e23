/*
 * Exercises serial, concurrent and main queues, with groups, semaphores and a timer, on real
 * threads. Items note what they saw in locals captured by reference, and the test thread waits on
 * a semaphore, a group or a sync call before it reads them; that wait orders the accesses and
 * keeps the locals alive while items use them. Semaphore and group waits for queued work have a 30
 * second limit, so a lost item fails an assertion instead of hanging. Main-queue work is carried
 * out by the test thread itself once it calls runMain.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Outside/Dispatch/Group.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Dispatch/Timer.h"

using namespace outside::dispatch;
using namespace std::chrono_literals;

namespace {

// Generous: only reached when something is broken.
constexpr auto kTimeout = std::chrono::seconds(30);

}  // namespace

TEST(Queue, KeepsLabelsVerbatim) {
    EXPECT_EQ(Queue::makeSerial("com.zantic.cloakwised")->label(), "com.zantic.cloakwised");
    EXPECT_TRUE(Queue::makeSerial("a")->isSerial());
    EXPECT_FALSE(Queue::makeConcurrent("b")->isSerial());
    EXPECT_TRUE(Queue::main()->isSerial());
    // Compares handles, so main() has to give the same queue on each call.
    EXPECT_EQ(Queue::main(), Queue::main());
    EXPECT_EQ(Queue::global(), Queue::global(QoS::Default));
}

TEST(Queue, SerialRunsInOrderAndNeverOverlaps) {
    auto queue = Queue::makeSerial("serial");
    // Written without a lock: the queue's promise to run one item at a time is all that protects
    // it, and that promise is under test.
    std::vector<int> order;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    Semaphore done;
    constexpr int kCount = 500;
    // Submit from several threads at once; each thread's items must stay in order.
    std::vector<std::thread> producers;
    for (int t = 0; t < 4; ++t) {
        producers.emplace_back([&, t] {
            for (int i = 0; i < kCount; ++i) {
                queue->async([&, t, i] {
                    // A count other than 0 on entry means another item is still between its add
                    // and its subtract, so two items overlapped.
                    if (inside.fetch_add(1) != 0) overlapped = true;
                    // The value carries its producer: item 3 of producer 2 is 2 * 500 + 3 = 1003,
                    // and 1003 / 500 gives 2 again below.
                    order.push_back(t * kCount + i);
                    inside.fetch_sub(1);
                    // Whichever item brings the total to 2000 signals, as the last one may come
                    // from any producer.
                    if (order.size() == 4 * kCount) done.signal();
                });
            }
        });
    }
    for (auto& p : producers) p.join();
    ASSERT_TRUE(done.wait(kTimeout));
    EXPECT_FALSE(overlapped);
    // Starts at -1 so that producer 0's first value, 0, counts as a rise. Producers may interleave
    // freely; only the values of each one have to rise.
    std::vector<int> last(4, -1);
    for (int v : order) {
        int t = v / kCount;
        EXPECT_GT(v, last[t]);
        last[t] = v;
    }
}

TEST(Queue, SyncWaitsForEarlierItemsAndReturnsResults) {
    auto queue = Queue::makeSerial("sync");
    std::vector<int> order;
    for (int i = 0; i < 100; ++i) queue->async([&, i] { order.push_back(i); });
    // All 100 items were queued from this same thread before the call, so the synced block has to
    // find every one of them done.
    int result = queue->syncResult([&] {
        EXPECT_TRUE(queue->isCurrent());
        return static_cast<int>(order.size());
    });
    EXPECT_EQ(result, 100);
    EXPECT_FALSE(queue->isCurrent());
}

// An item suspends its queue: the items after it, work and a sync caller's turn, start only once
// the queue is resumed as often as it was suspended, in the order they were queued.
TEST(Queue, ASuspendedSerialQueueStartsNothingUntilResumed) {
    auto queue = Queue::makeSerial("suspended");
    std::vector<std::string> order;
    std::atomic<int> resumes{0};
    std::atomic<bool> early{false};
    Semaphore suspended, synced;
    queue->async([&] {
        // Suspending from inside an item does not cut that item short: it still records its step
        // and signals.
        queue->suspend();
        queue->suspend();
        order.push_back("suspending");
        suspended.signal();
    });
    ASSERT_TRUE(suspended.wait(kTimeout));
    for (const char* name : {"first", "second"})
        queue->async([&, name] {
            if (resumes.load() < 2) early = true;
            order.push_back(name);
        });
    // The sync call blocks until the queue is resumed, so it needs a thread of its own; the test
    // thread has to stay free to resume.
    std::thread caller([&] {
        queue->sync([&] {
            if (resumes.load() < 2) early = true;
            order.push_back("sync");
        });
        synced.signal();
    });
    queue->after(0ms, [&] {
        if (resumes.load() < 2) early = true;
        order.push_back("after");
    });
    // A suspended queue does not count as idle although nothing runs on it, so the block is
    // refused and not kept for later.
    EXPECT_FALSE(queue->runNowIfIdle([&] { early = true; }));
    // Let the sync caller queue its turn before the queue is resumed.
    std::this_thread::sleep_for(50ms);
    // Counted before resume() is called, because the second resume may start an item on another
    // thread at once, and that item must already read 2.
    ++resumes;
    queue->resume();
    ++resumes;
    queue->resume();
    ASSERT_TRUE(synced.wait(kTimeout));
    caller.join();
    // An empty sync runs behind what is already queued, so the delayed item is done before order
    // is read.
    queue->sync([] {});
    EXPECT_FALSE(early.load()) << "an item ran while the queue was suspended";
    ASSERT_EQ(order.size(), 5u);
    // Only the first three places are fixed. The sync caller's turn and the delayed item reach the
    // queue by separate routes, so either may come first.
    EXPECT_EQ((std::vector<std::string>(order.begin(), order.begin() + 3)), (std::vector<std::string>{"suspending", "first", "second"}));
}

// A resume without a suspend before it, and a suspend on a concurrent queue, both end the process
// with the queue's label in the message.
TEST(QueueDeathTest, SuspendAndResumeAbortWhereTheyCannotHold) {
    auto serial = Queue::makeSerial("com.example.notsuspended");
    EXPECT_DEATH(serial->resume(), "com.example.notsuspended");
    auto concurrent = Queue::makeConcurrent("com.example.concurrent");
    EXPECT_DEATH(concurrent->suspend(), "com.example.concurrent");
}

TEST(Queue, RunNowIfIdleRunsOnlyOnAnIdleSerialQueue) {
    auto queue = Queue::makeSerial("idle");
    bool ran = false;
    EXPECT_TRUE(queue->runNowIfIdle([&] {
        EXPECT_EQ(Queue::current(), queue);
        // The block given to runNowIfIdle makes the queue busy while it runs, so a nested call
        // returns false instead of running inline.
        EXPECT_FALSE(queue->runNowIfIdle([] { ADD_FAILURE() << "ran inside the queue's own item"; }));
        ran = true;
    }));
    EXPECT_TRUE(ran);
    Semaphore started, release;
    queue->async([&] {
        started.signal();
        // Keeps the queue busy until the attempt below has been made; the time limit lets the item
        // end even if no release comes.
        release.wait(kTimeout);
    });
    ASSERT_TRUE(started.wait(kTimeout));
    EXPECT_FALSE(queue->runNowIfIdle([] { ADD_FAILURE() << "ran beside a running item"; }));
    release.signal();
    // The signal alone does not mean the item has ended; this sync returns after it, when the
    // queue is idle again.
    queue->sync([] {});
    EXPECT_TRUE(queue->runNowIfIdle([] {}));
    EXPECT_FALSE(Queue::makeConcurrent("concurrent")->runNowIfIdle([] { ADD_FAILURE() << "ran on a concurrent queue"; }));
}

TEST(Queue, CurrentAndIsCurrentFollowNestedSync) {
    auto outer = Queue::makeSerial("outer");
    auto inner = Queue::makeSerial("inner");
    EXPECT_EQ(Queue::current(), nullptr);
    outer->sync([&] {
        EXPECT_EQ(Queue::current(), outer);
        inner->sync([&] {
            // current() names only the innermost queue, while isCurrent() holds for both queues of
            // the nesting.
            EXPECT_EQ(Queue::current(), inner);
            EXPECT_TRUE(inner->isCurrent());
            EXPECT_TRUE(outer->isCurrent());  // still inside outer's work
            outer->assertCurrent();
        });
        EXPECT_EQ(Queue::current(), outer);
    });
    Semaphore done;
    QueuePtr seen;
    auto concurrent = Queue::makeConcurrent("concurrent");
    concurrent->async([&] {
        seen = Queue::current();
        done.signal();
    });
    ASSERT_TRUE(done.wait(kTimeout));
    EXPECT_EQ(seen, concurrent);
}

TEST(QueueDeathTest, SyncOnOwnSerialQueueAbortsNamingIt) {
    // This style runs the dying statement in a freshly executed test binary; a plain fork would
    // copy only the calling thread, without any queue threads earlier tests started.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto queue = Queue::makeSerial("com.example.deadlock");
    // The inner sync would wait for the item it is called from, which cannot end until that sync
    // returns. The queue aborts instead of hanging.
    EXPECT_DEATH(queue->sync([&] { queue->sync([] {}); }), "com.example.deadlock");
}

TEST(QueueDeathTest, AssertCurrentAbortsOffQueue) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto queue = Queue::makeSerial("com.example.elsewhere");
    EXPECT_DEATH(queue->assertCurrent(), "com.example.elsewhere");
}

TEST(Queue, BarrierRunsAloneBetweenConcurrentItems) {
    auto queue = Queue::makeConcurrent("concurrent");
    std::mutex mutex;
    int running = 0;
    int finishedBefore = 0;
    bool barrierSawOthers = false;
    bool laterSawBarrierUndone = false;
    bool barrierDone = false;
    Group::make();
    auto group = Group::make();
    for (int i = 0; i < 20; ++i) {
        group->async(queue, [&] {
            std::lock_guard lock(mutex);
            ++finishedBefore;
        });
    }
    // The barrier is not submitted through the group, so it is counted by hand. enter() comes
    // before the submission, so the matching leave() cannot run first.
    group->enter();
    queue->asyncBarrier([&] {
        {
            std::lock_guard lock(mutex);
            // All 20 items submitted earlier must have finished by the time the barrier starts.
            barrierSawOthers = running != 0 || finishedBefore != 20;
            ++running;
        }
        {
            std::lock_guard lock(mutex);
            --running;
            barrierDone = true;
        }
        group->leave();
    });
    for (int i = 0; i < 20; ++i) {
        group->async(queue, [&] {
            std::lock_guard lock(mutex);
            // An item submitted after the barrier that does not find it done has started too
            // early.
            if (!barrierDone) laterSawBarrierUndone = true;
        });
    }
    ASSERT_TRUE(group->wait(kTimeout));
    EXPECT_FALSE(barrierSawOthers);
    EXPECT_FALSE(laterSawBarrierUndone);
}

TEST(Queue, AfterRunsLaterOnItsQueue) {
    auto queue = Queue::makeSerial("after");
    Semaphore done;
    bool onQueue = false;
    // Taken before the item is submitted, so the measured span cannot come out shorter than the
    // delay. Only this lower bound is checked, as a busy machine may run the item much later.
    auto start = now();
    TimePoint ranAt;
    queue->after(5ms, [&] {
        onQueue = queue->isCurrent();
        ranAt = now();
        done.signal();
    });
    ASSERT_TRUE(done.wait(kTimeout));
    EXPECT_TRUE(onQueue);
    EXPECT_GE(ranAt - start, 5ms);
}

TEST(Queue, RunMainRunsMainWorkUntilStoppedFromAnotherThread) {
    std::thread::id mainThread;
    std::vector<int> order;
    // Queued before the other thread exists, so it comes ahead of that thread's sync and the order
    // is 1, 2.
    Queue::main()->async([&] {
        mainThread = std::this_thread::get_id();
        order.push_back(1);
    });
    std::thread other([&] {
        Queue::main()->sync([&] {
            EXPECT_TRUE(Queue::main()->isCurrent());
            order.push_back(2);
        });
        // Called after the sync has returned, so 2 is recorded before the loop is told to stop;
        // runMain returns the 7.
        stopMain(7);
    });
    EXPECT_EQ(runMain(), 7);
    other.join();
    EXPECT_EQ(mainThread, std::this_thread::get_id());
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(Queue, StopMainLeavesLaterMainWorkForTheNextRun) {
    bool ranSecond = false;
    // The stop takes effect once this item ends. The next item stays queued through the first run,
    // and the second run reaches it before its own stop.
    Queue::main()->async([] { stopMain(3); });
    Queue::main()->async([&] { ranSecond = true; });
    EXPECT_EQ(runMain(), 3);
    EXPECT_FALSE(ranSecond);
    Queue::main()->async([] { stopMain(); });
    EXPECT_EQ(runMain(), 0);
    EXPECT_TRUE(ranSecond);
}

TEST(Queue, RunMainStopsOnTerminationSignalWhenAsked) {
    // Raised from an item, so that the signal comes only when runMain(true) is running; by default
    // SIGTERM would end the test process.
    Queue::main()->async([] { std::raise(SIGTERM); });
    EXPECT_EQ(runMain(true), 0);
}

TEST(Group, NotifiesWhenEmptyAndWaits) {
    auto group = Group::make();
    auto queue = Queue::makeConcurrent("work");
    auto serial = Queue::makeSerial("notify");
    std::atomic<int> count{0};
    for (int i = 0; i < 50; ++i) group->async(queue, [&] { ++count; });
    Semaphore notified;
    int seenAtNotify = -1;
    group->notify(serial, [&] {
        seenAtNotify = count.load();
        notified.signal();
    });
    ASSERT_TRUE(group->wait(kTimeout));
    // The group being empty and the notification having run are separate events, as the block runs
    // on another queue, so each has its own wait.
    ASSERT_TRUE(notified.wait(kTimeout));
    EXPECT_EQ(seenAtNotify, 50);
    group->enter();
    // An enter() without any work keeps the group occupied, and a zero timeout turns the wait into
    // a plain check.
    EXPECT_FALSE(group->wait(0ms));
    group->leave();
    EXPECT_TRUE(group->wait(0ms));
}

TEST(Semaphore, CountsSignalsAndTimesOut) {
    Semaphore semaphore(1);
    EXPECT_TRUE(semaphore.wait(0ms));
    EXPECT_FALSE(semaphore.wait(1ms));
    std::thread signaller([&] { semaphore.signal(); });
    EXPECT_TRUE(semaphore.wait(kTimeout));
    signaller.join();
    // Signals sent while nobody waits are counted: two of them let two waits through, and the
    // third times out.
    semaphore.signal();
    semaphore.signal();
    EXPECT_TRUE(semaphore.wait(0ms));
    EXPECT_TRUE(semaphore.wait(0ms));
    EXPECT_FALSE(semaphore.wait(0ms));
}

TEST(Timer, RepeatsOnARealQueueUntilCancelled) {
    auto queue = Queue::makeSerial("timer");
    Semaphore thirdFire;
    int fires = 0;
    std::shared_ptr<Timer> timer;
    // Creating the timer inside an item keeps its serial queue busy until the variable is
    // assigned, so the handler cannot use it before then.
    queue->sync([&] {
        timer = Timer::make(queue, 1ms, true, [&] {
            if (++fires == 3) {
                timer->cancel();
                thirdFire.signal();
            }
        });
    });
    ASSERT_TRUE(thirdFire.wait(kTimeout));
    // Once cancelled on its own queue, no later fire can be waiting behind this item.
    queue->sync([&] { EXPECT_EQ(fires, 3); });
    EXPECT_TRUE(timer->isCancelled());
}
