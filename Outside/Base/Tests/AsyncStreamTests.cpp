/*
 * Checks the contract between a stream's producer side and its consumer: order of delivery,
 * buffering, cancellation and the one-time end. The tests make a stream and feed pair, consume on
 * the main queue, and let a TestScheduler decide when queued deliveries run. Nothing reaches a
 * consumer until runUntilIdle, so what happens before that call shows buffering and what happens
 * after it shows delivery. Termination handlers differ: they run directly inside the call that
 * ends the stream.
 */
#include "Outside/Base/AsyncStream.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "Outside/Dispatch/TestScheduler.h"

using outside::AsyncStream;

TEST(AsyncStream, DeliversBufferedAndLaterValuesInOrderThenEndsOnce) {
    outside::dispatch::TestScheduler scheduler;
    auto [stream, feed] = AsyncStream<int>::make();
    feed.yield(1);
    feed.yield(2);  // before anyone consumes: buffered
    std::vector<int> got;
    int ends = 0;
    std::optional<outside::Error> failure;
    // The callbacks write to locals by reference, so those locals are declared before sub and
    // outlive it.
    auto sub = stream.consume(outside::dispatch::Queue::main(), [&](int v) { got.push_back(v); }, [&](auto e) {
        ++ends;
        failure = e;
    });
    EXPECT_TRUE(got.empty()) << "delivered on the consumer's queue";
    scheduler.runUntilIdle();
    feed.yield(3);
    // The first finish settles the outcome. The 4 and the plain finish after it must leave no
    // trace: a second end would make ends 2, and an end without an error would clear failure.
    feed.finish(outside::Error("test", 1));
    feed.yield(4);
    feed.finish();
    scheduler.runUntilIdle();
    EXPECT_EQ(got, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(ends, 1);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, 1);
}

TEST(AsyncStream, CancellingStopsDeliveriesNotYetStarted) {
    outside::dispatch::TestScheduler scheduler;
    auto [stream, feed] = AsyncStream<std::string>::make();
    std::vector<std::string> got;
    bool ended = false;
    auto sub = stream.consume(outside::dispatch::Queue::main(), [&](std::string v) { got.push_back(std::move(v)); },
                              [&](auto) { ended = true; });
    // Yielded while the consumer is still subscribed but before its queue runs, so cancel has to
    // withdraw a delivery that is already waiting. The end callback stays silent too, as a
    // cancelled consumer is not told of the finish.
    feed.yield("a");
    sub.cancel();
    feed.yield("b");
    feed.finish();
    scheduler.runUntilIdle();
    EXPECT_TRUE(got.empty());
    EXPECT_FALSE(ended);
}

TEST(AsyncStream, YieldsFromAnotherThreadArriveInOrder) {
    outside::dispatch::TestScheduler scheduler;
    auto [stream, feed] = AsyncStream<int>::make();
    std::vector<int> got;
    bool ended = false;
    auto sub = stream.consume(outside::dispatch::Queue::main(), [&](int v) { got.push_back(v); }, [&](auto) { ended = true; });
    std::thread producer([feed = feed] {
        for (int i = 0; i < 1000; ++i) feed.yield(i);
        feed.finish();
    });
    // Joining before the queue runs means the consumer callback and the checks stay on the test's
    // thread, so got needs no lock. The 1000 values wait in the stream until then.
    producer.join();
    scheduler.runUntilIdle();
    ASSERT_EQ(got.size(), 1000u);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(got[static_cast<std::size_t>(i)], i);
    EXPECT_TRUE(ended);
}

TEST(AsyncStream, TheProducerHearsOnceThatTheStreamEnded) {
    outside::dispatch::TestScheduler scheduler;
    struct Case {
        const char* name;
        bool cancel;  // the consumer cancels; else the producer finishes
    };
    for (const Case& c : {Case{"consumer cancels", true}, Case{"producer finishes", false}}) {
        SCOPED_TRACE(c.name);
        auto [stream, feed] = AsyncStream<int>::make();
        int terminations = 0;
        feed.onTermination([&] { ++terminations; });
        auto sub = stream.consume(outside::dispatch::Queue::main(), [](int) {}, [](auto) {});
        feed.yield(1);
        scheduler.runUntilIdle();
        EXPECT_EQ(terminations, 0) << "a stream that is read has not ended";
        if (c.cancel) sub.cancel();
        else feed.finish();
        // Checked without running the scheduler first: both cancel and finish must call the
        // handler before they return.
        EXPECT_EQ(terminations, 1);
        // Ends the stream again from both sides, so whichever side ended it first, a repeat and
        // the opposite call are both covered.
        feed.finish();
        sub.cancel();
        scheduler.runUntilIdle();
        EXPECT_EQ(terminations, 1) << "once only";
        int late = 0;
        feed.onTermination([&] { ++late; });
        EXPECT_EQ(late, 1) << "asked after the end: at once";
    }
}

TEST(AsyncStream, ANewestOnlyBufferKeepsTheLatestValuesAConsumerHasNotTaken) {
    outside::dispatch::TestScheduler scheduler;
    for (std::size_t capacity : {std::size_t(1), std::size_t(2)}) {
        SCOPED_TRACE(capacity);
        auto [stream, feed] = AsyncStream<int>::make(capacity);
        std::vector<int> got;
        auto sub = stream.consume(outside::dispatch::Queue::main(), [&](int v) { got.push_back(v); }, [](auto) {});
        feed.yield(1);
        feed.yield(2);
        feed.yield(3);  // all before the consumer's queue runs
        scheduler.runUntilIdle();
        // With room for one value, 2 replaces 1 and 3 replaces 2, leaving {3}. With room for two,
        // 3 pushes out only 1, leaving {2, 3}.
        EXPECT_EQ(got, (capacity == 1 ? std::vector<int>{3} : std::vector<int>{2, 3}));
        feed.yield(4);
        scheduler.runUntilIdle();
        EXPECT_EQ(got.back(), 4) << "a consumer that keeps up misses nothing";
    }
}

TEST(AsyncStream, ValuesYieldedAfterTheConsumerCancelledAreDropped) {
    outside::dispatch::TestScheduler scheduler;
    auto [stream, feed] = AsyncStream<int>::make();
    std::vector<int> got;
    auto sub = stream.consume(outside::dispatch::Queue::main(), [&](int v) { got.push_back(v); }, [](auto) {});
    sub.cancel();
    for (int i = 0; i < 1000; ++i) feed.yield(i);
    // A consumer that comes later finds nothing kept for it: the stream ended for good.
    auto later = stream.consume(outside::dispatch::Queue::main(), [&](int v) { got.push_back(v); }, [](auto) {});
    scheduler.runUntilIdle();
    EXPECT_TRUE(got.empty());
}

// A stream nobody can read any more ends: dropped unread at once, dropped while read when its
// consumer stops.
TEST(AsyncStream, AStreamDroppedUnreadEnds) {
    outside::dispatch::TestScheduler scheduler;
    int terminations = 0;
    {
        auto [stream, feed] = AsyncStream<int>::make(1);
        feed.onTermination([&] { ++terminations; });
        // The stream ends only when its last copy goes, and the value still buffered does not keep
        // it alive.
        auto copy = stream;
        feed.yield(1);
    }
    EXPECT_EQ(terminations, 1) << "dropped unread";

    terminations = 0;
    std::vector<int> got;
    outside::Subscription sub;
    std::optional<AsyncStream<int>::Continuation> producer;  // the producer outlives the value
    {
        auto [stream, feed] = AsyncStream<int>::make();
        feed.onTermination([&] { ++terminations; });
        // The subscription is stored outside the block, so reading goes on after the stream value
        // is destroyed: the 2 yielded below still arrives, and only cancel ends the stream.
        sub = stream.consume(outside::dispatch::Queue::main(), [&](int v) { got.push_back(v); }, [](auto) {});
        producer = feed;
        scheduler.runUntilIdle();
        EXPECT_EQ(terminations, 0);
    }
    producer->yield(2);
    scheduler.runUntilIdle();
    EXPECT_EQ(terminations, 0) << "still read after the stream value went";
    EXPECT_EQ(got, std::vector<int>{2});
    sub.cancel();
    EXPECT_EQ(terminations, 1);
}
