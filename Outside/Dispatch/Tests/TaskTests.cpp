// Awaiting forms: a task runs only once started or awaited, awaits completion forms that answer
// at once, later, or from another thread, hands its value to the awaiting task, and ends its
// frame after its completion.
#include "Outside/Dispatch/Task.h"

#include "Outside/Dispatch/TestScheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using outside::dispatch::awaitCompletion;
using outside::dispatch::resumeOn;
using outside::dispatch::Task;

namespace {

// Awaits `source` twice and joins both answers, so a second suspension is exercised too.
Task<std::string> twice(std::function<void(std::function<void(std::string)>)> source, std::vector<std::string>* steps) {
    // The source is a by-value parameter, so it lives in the coroutine frame across both
    // suspensions. The steps are only pointed to, so the caller must keep the vector alive until
    // the task ends.
    steps->push_back("began");
    auto first = co_await awaitCompletion<std::string>(source);
    steps->push_back("first " + first);
    auto second = co_await awaitCompletion<std::string>(source);
    co_return first + second;
}

Task<std::string> outer(std::function<void(std::function<void(std::string)>)> source, std::vector<std::string>* steps) {
    // Awaiting the inner task is what starts it, so "began" is not recorded until this task is
    // itself started.
    auto inner = co_await twice(std::move(source), steps);
    co_return "<" + inner + ">";
}

Task<int> hopping(std::vector<std::string>* steps) {
    steps->push_back("before");
    // The part above runs inside start(); the part below becomes an item on the main queue.
    co_await resumeOn(outside::dispatch::Queue::main());
    steps->push_back("after");
    co_return 1;
}

Task<int> holding(std::shared_ptr<int> token) {
    // The by-value parameter makes the frame a co-owner of the token, so the use count tells
    // whether the frame still exists.
    co_return *token;
}

}  // namespace

TEST(Task, AwaitsCompletionFormsAndHandsItsValueOn) {
    std::vector<std::function<void(std::string)>> pending;
    // Numbers the answers. It is atomic because, in the threaded case, the second request may be
    // made on the thread that gave the first answer.
    std::atomic<int> calls = 0;
    struct Case {
        const char* name;
        std::function<void(std::function<void(std::string)>)> source;
        // Answers what the source kept, after start() returned.
        std::function<void()> answerLater;
    };
    const Case cases[] = {
        {"answered at once", [&](auto done) { done("x" + std::to_string(++calls)); }, [] {}},
        {"answered later on this thread", [&](auto done) { pending.push_back(done); },
         [&] {
             // Answering the first request lets the task go on to its second, which adds a new
             // completion, so the loop runs twice. Each completion is taken out before it is
             // called, because the call itself may append to the vector.
             while (!pending.empty()) {
                 auto next = std::move(pending.front());
                 pending.erase(pending.begin());
                 next("x" + std::to_string(++calls));
             }
         }},
        {"answered from another thread", [&](auto done) { std::thread([done, n = ++calls] { done("x" + std::to_string(n)); }).detach(); }, [] {}},
    };
    for (const auto& c : cases) {
        calls = 0;
        std::vector<std::string> steps;
        std::mutex lock;
        std::condition_variable finished;
        std::optional<std::string> result;
        auto task = outer(c.source, &steps);
        EXPECT_TRUE(steps.empty()) << c.name << ": nothing runs before the task is started";
        std::move(task).start([&](std::string value) {
            std::lock_guard held(lock);
            result = std::move(value);
            // Notified with the lock held, so the waiting thread cannot go on and destroy the
            // condition variable during this call.
            finished.notify_all();
        });
        c.answerLater();
        std::unique_lock held(lock);
        // When the answer came on this thread the result is already set, and the condition lets
        // the wait return without a notification.
        finished.wait(held, [&] { return result.has_value(); });
        ASSERT_TRUE(result.has_value()) << c.name;
        // The source answers x1, then x2; the inner task joins them to x1x2 and the outer one adds
        // the brackets.
        EXPECT_EQ(*result, "<x1x2>") << c.name;
        EXPECT_EQ(steps, (std::vector<std::string>{"began", "first x1"})) << c.name;
    }
}

TEST(Task, EndsItsFrameOnceFinishedOrDropped) {
    auto token = std::make_shared<int>(7);
    std::optional<int> result;
    holding(token).start([&](int value) { result = value; });
    // Read without any wait, because this task never suspends and start() runs it to its end.
    EXPECT_EQ(result, 7);
    EXPECT_EQ(token.use_count(), 1) << "a finished task keeps nothing";

    { auto never = holding(token); }
    EXPECT_EQ(token.use_count(), 1) << "a task dropped unstarted ends its frame";
}

TEST(Task, MovedOntoAQueueGoesOnAsItsNextWork) {
    outside::dispatch::TestScheduler scheduler;
    std::vector<std::string> steps;
    std::optional<int> result;
    // The temporary task object is gone after this statement while the body is still suspended, so
    // a started task has to live on without it.
    hopping(&steps).start([&](int value) { result = value; });
    EXPECT_EQ(steps, (std::vector<std::string>{"before"}));
    EXPECT_FALSE(result.has_value()) << "the rest waits for the main queue";
    scheduler.runUntilIdle();
    EXPECT_EQ(steps, (std::vector<std::string>{"before", "after"}));
    EXPECT_EQ(result, 1);
}
