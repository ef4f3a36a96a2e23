// Waiting for the one answer of a callback form: the first answer counts, from this thread or
// another; a completion dropped unanswered, or kept past the deadline, gives no answer.
#include "Outside/Dispatch/OneAnswer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

using outside::dispatch::waitForOneAnswer;
using namespace std::chrono_literals;

// Each case is one way a start function can treat the completion it is given, and one table checks
// them all through the form that takes a deadline.
TEST(OneAnswer, TheFirstAnswerCountsAndNoAnswerEndsTheWait) {
    // Outlives the loop, so the completion parked here by the last case still exists after its 20
    // ms wait and is not taken for a dropped one.
    std::function<void(int)> kept;
    // Declared outside the cases because a start function returns while its thread may still run.
    // The loop joins it before the next case, since assigning to a joinable std::thread terminates
    // the program.
    std::thread answerer;
    struct Case {
        const char* name;
        std::function<void(std::function<void(int)>)> start;
        std::optional<int> expected;
        // Long except where the deadline is what ends the wait.
        std::chrono::milliseconds deadline = 30000ms;
    };
    const Case cases[] = {
        {"answered at once, twice", [](auto done) {
             // Both calls happen before the start function returns, so the wait finds 1 already
             // there and must ignore 2.
             done(1);
             done(2);
         }, 1},
        {"answered from another thread", [&](auto done) { answerer = std::thread([done] { done(3); }); }, 3},
        {"dropped unanswered", [](auto) {}, std::nullopt},
        {"dropped on another thread", [&](auto done) { answerer = std::thread([done = std::move(done)]() mutable { done = nullptr; }); },
         std::nullopt},
        {"kept past the deadline", [&](auto done) { kept = std::move(done); }, std::nullopt, 20ms},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(waitForOneAnswer<int>(c.deadline, c.start), c.expected) << c.name;
        if (answerer.joinable()) answerer.join();
    }
    // Shows that the last case really kept the completion, so its empty result came from the
    // deadline.
    ASSERT_TRUE(kept);
    kept(4);  // a late answer reaches nobody
}

TEST(OneAnswer, WithoutADeadlineTheWaitLastsUntilTheAnswerOrTheCompletionIsGone) {
    std::thread answerer;
    struct Case {
        const char* name;
        std::function<void(std::function<void(int)>)> start;
        std::optional<int> expected;
    };
    const Case cases[] = {
        {"answered at once", [](auto done) { done(1); }, 1},
        {"answered later on another thread", [&](auto done) {
             // The thread holds its own copy of the completion, which keeps the wait open after
             // the start function has returned.
             answerer = std::thread([done] {
                 std::this_thread::sleep_for(50ms);
                 done(2);
             });
         }, 2},
        {"dropped unanswered", [](auto) {}, std::nullopt},
        {"dropped later on another thread", [&](auto done) {
             // Moved, not copied, so that setting it to null gives up the last completion this
             // case holds.
             answerer = std::thread([done = std::move(done)]() mutable {
                 std::this_thread::sleep_for(50ms);
                 done = nullptr;
             });
         }, std::nullopt},
    };
    for (const auto& c : cases) {
        // With no deadline, a dropped completion that went unnoticed would hang here instead of
        // failing the comparison.
        EXPECT_EQ(waitForOneAnswer<int>(c.start), c.expected) << c.name;
        if (answerer.joinable()) answerer.join();
    }
}
