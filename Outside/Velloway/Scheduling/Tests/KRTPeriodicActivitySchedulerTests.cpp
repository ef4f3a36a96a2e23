/*
 * Checks when the scheduler first runs its activity and that it then repeats, driving four
 * histories of the last run through a simulated clock with a 3600 s period and a 60 s minimum
 * delay.
 */
#include <gtest/gtest.h>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Velloway/Scheduling/KRTPeriodicActivityScheduler.h"

namespace {

TEST(KRTPeriodicActivitySchedulerTest, TheFirstRunComesAtTheLaterOfTheDueTimeAndTheMinimumDelay) {
    const outside::Date start{1000000};
    struct Case {
        const char* what;
        std::optional<double> lastRunSecondsAgo;
        double expectedDelay;
    } cases[] = {
        {"never ran", std::nullopt, 60},
        {"ran long ago", 10000, 60},
        {"ran a while ago", 3000, 600},
        {"ran just now", 0, 3600},
    };
    for (const auto& c : cases) {
        outside::dispatch::TestScheduler scheduler(start);
        int runs = 0;
        std::optional<outside::Date> last;
        if (c.lastRunSecondsAgo) last = start.addingSeconds(-*c.lastRunSecondsAgo);
        KRTPeriodicActivityScheduler activity(3600, 60, last, [&] { ++runs; });
        EXPECT_DOUBLE_EQ(activity.initialDelay(), c.expectedDelay) << c.what;
        // Stopping one millisecond short pins the exact moment: a run that came early would
        // already be counted.
        scheduler.advance(std::chrono::milliseconds(static_cast<long>(c.expectedDelay * 1000) - 1));
        EXPECT_EQ(runs, 0) << c.what;
        scheduler.advance(std::chrono::milliseconds(1));
        EXPECT_EQ(runs, 1) << c.what;
        scheduler.advance(std::chrono::seconds(3600));
        EXPECT_EQ(runs, 2) << c.what;
    }
}

}  // namespace
