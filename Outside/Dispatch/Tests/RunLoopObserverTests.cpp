/*
 * Checks that a block given to observeMainBeforeWaiting runs once the main queue has no more due
 * work, both under a TestScheduler and in the real main loop. Two tests share one chain of nested
 * submissions and compare the order its steps record.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Outside/Dispatch/RunLoopObserver.h"
#include "Outside/Dispatch/TestScheduler.h"

using namespace outside::dispatch;
using namespace std::chrono_literals;

namespace {

// Main-queue work that submits more main-queue work, then one observer that records what
// had run by the time it fired (and whether it fired on the main queue).
void scheduleChain(std::vector<std::string>& order) {
    Queue::main()->async([&order] {
        order.push_back("change");
        observeMainBeforeWaiting([&order] {
            order.push_back(Queue::main()->isCurrent() ? "before waiting" : "off the main queue");
        });
        // Submitted after the observer is registered, yet expected to run before it, as is the
        // item it submits in turn.
        Queue::main()->async([&order] {
            order.push_back("caused");
            Queue::main()->async([&order] { order.push_back("caused later"); });
        });
    });
}

}  // namespace

TEST(RunLoopObserver, FiresOnceAfterEverythingDueHasRunUnderATestScheduler) {
    TestScheduler scheduler;
    std::vector<std::string> order;
    scheduleChain(order);
    // Work due later does not hold the observer back.
    Queue::main()->after(1s, [&] { order.push_back("not due yet"); });
    scheduler.runUntilIdle();
    EXPECT_EQ(order, (std::vector<std::string>{"change", "caused", "caused later", "before waiting"}));
    scheduler.advance(1s);  // one-shot: it does not fire again
    EXPECT_EQ(order.back(), "not due yet");
    EXPECT_EQ(order.size(), 5u);
}

TEST(RunLoopObserver, WorkAnObserverSubmitsRunsBeforeTheLoopWaits) {
    TestScheduler scheduler;
    std::vector<std::string> order;
    observeMainBeforeWaiting([&] {
        order.push_back("first");
        Queue::main()->async([&] { order.push_back("submitted"); });
        // An observer registered while another fires gets a round of its own, after the work
        // submitted beside it.
        observeMainBeforeWaiting([&] { order.push_back("second"); });
    });
    scheduler.runUntilIdle();
    EXPECT_EQ(order, (std::vector<std::string>{"first", "submitted", "second"}));
}

TEST(RunLoopObserver, FiresBetweenDrainsOfTheRealMainLoop) {
    std::vector<std::string> order;
    scheduleChain(order);
    // This item runs after the change item, so its observer is registered second and the stop does
    // not come ahead of the recording.
    Queue::main()->async([] { observeMainBeforeWaiting([] { stopMain(0); }); });
    EXPECT_EQ(runMain(), 0);
    EXPECT_EQ(order, (std::vector<std::string>{"change", "caused", "caused later", "before waiting"}));
}
