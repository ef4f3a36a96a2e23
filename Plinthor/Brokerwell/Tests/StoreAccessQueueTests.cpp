#include <gtest/gtest.h>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Plinthor/Brokerwell/StoreAccessQueue.h"

namespace {

using namespace std::chrono_literals;
using outside::brokerwell::StoreAccessQueue;
using outside::dispatch::TestScheduler;
using Ran = std::vector<std::string>;

TEST(StoreAccessQueue, ASuspendedQueueHoldsBackWhatWaitsAndWhatComesUntilResumed) {
    TestScheduler scheduler;
    auto queue = StoreAccessQueue::make("test.store-access", 30s);
    Ran ran;
    std::function<void()> resume;
    queue->async([&] {
        ran.push_back("write");
        resume = queue->suspend();
    });
    queue->async([&] { ran.push_back("queued with it"); });
    scheduler.runUntilIdle();
    queue->async([&] { ran.push_back("queued while it runs"); });
    scheduler.runUntilIdle();
    EXPECT_EQ(ran, Ran{"write"});
    EXPECT_EQ(queue->waitingCount(), 2u);

    resume();
    resume();  // a second call changes nothing
    scheduler.runUntilIdle();
    EXPECT_EQ(ran, (Ran{"write", "queued with it", "queued while it runs"}));
    EXPECT_EQ(queue->waitingCount(), 0u);
}

TEST(StoreAccessQueue, ASuspensionEndsAtItsDeadlineAndItsLateResumeChangesNothing) {
    TestScheduler scheduler;
    auto queue = StoreAccessQueue::make("test.store-access", 30s);
    std::vector<std::string> logged;
    outside::log::setSinkForTesting([&](const outside::log::Record& r) {
        if (r.level == outside::log::Level::Error) logged.push_back(r.message);
    });
    Ran ran;
    std::function<void()> first, second;
    queue->async([&] { first = queue->suspend(); });
    queue->async([&] { ran.push_back("behind the first"); });
    scheduler.advance(29s);
    EXPECT_TRUE(ran.empty());
    scheduler.advance(1s);
    EXPECT_EQ(ran, Ran{"behind the first"});
    EXPECT_EQ(logged, std::vector<std::string>{
                          "Store work of a connection is still running after 30 s; the work queued behind it goes ahead"});

    queue->async([&] { second = queue->suspend(); });
    queue->async([&] { ran.push_back("behind the second"); });
    scheduler.runUntilIdle();
    first();  // late: the second suspension holds
    scheduler.runUntilIdle();
    EXPECT_EQ(ran, Ran{"behind the first"});
    second();
    scheduler.runUntilIdle();
    EXPECT_EQ(ran, (Ran{"behind the first", "behind the second"}));
    // Its deadline passes without effect.
    scheduler.advance(30s);
    EXPECT_EQ(logged.size(), 1u);
    outside::log::setSinkForTesting(nullptr);
}

}  // namespace
