// Work with a time limit, on the test clock.
#include <gtest/gtest.h>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/Support/KRTPerformWithTimeout.h"

using namespace std::chrono_literals;

// The limit is 2 s of simulated time. Work that answers after 500 ms hands on its value and is not
// cancelled; work that would answer after 3000 ms gives the timeout error and has its cancel
// function called.
TEST(PerformWithTimeout, AnswersTheWorkOrATimeoutAndCancelsOnlyLateWork) {
    const struct {
        const char* name;
        std::chrono::milliseconds answerAfter;
        bool expectTimeout;
    } cases[] = {
        {"answer before the limit", 500ms, false},
        {"answer after the limit", 3000ms, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        outside::dispatch::TestScheduler scheduler;
        auto main = outside::dispatch::Queue::main();
        int answers = 0;
        bool cancelled = false;
        std::optional<outside::Result<int>> result;
        performWithTimeout<int>(
            2.0, main,
            [&](std::function<void(outside::Result<int>)> done) -> KRTCancelWork {
                // The cancel function below only sets a flag and does not withdraw this answer, so
                // in the late case done still runs at 3 s, after the timeout was reported. The
                // answer count of 1 shows that it is then ignored.
                main->after(c.answerAfter, [done] { done(7); });
                return [&] { cancelled = true; };
            },
            [&](outside::Result<int> r) {
                ++answers;
                result.emplace(std::move(r));
            });
        scheduler.advance(5s);
        ASSERT_EQ(answers, 1);
        EXPECT_EQ(cancelled, c.expectTimeout);
        if (c.expectTimeout) {
            ASSERT_FALSE(result->ok());
            EXPECT_TRUE(KRTTimeoutError::is(result->error()));
        } else {
            ASSERT_TRUE(result->ok());
            EXPECT_EQ(result->value(), 7);
        }
    }
}
