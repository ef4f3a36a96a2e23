/*
 * Checks the reading of memory stall figures in the Linux pressure format and the notification
 * sent when they climb. The first test feeds text straight to the parser. The second rewrites a
 * file between calls to check(), which reads it afresh and posts to the process-wide center on a
 * rise to the threshold.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Outside/Base/MemoryPressure.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace outside {
namespace {

TEST(MemoryPressure, ReadsTheShareOfTimeSomeTaskWaitedForMemory) {
    struct Case {
        const char* text;
        std::optional<double> share;
    };
    // Only avg10 on the "some" line counts, wherever that line stands. A share of 0.0 is a real
    // reading, while an absent line, field or number gives no value.
    const Case cases[] = {
        {"some avg10=12.50 avg60=3.00 avg300=1.00 total=42\nfull avg10=2.00 avg60=0.00 avg300=0.00 total=7\n", 12.5},
        {"full avg10=90.00 avg60=0.00 avg300=0.00 total=7\nsome avg10=0.00 avg60=0.00 avg300=0.00 total=1\n", 0.0},
        {"full avg10=90.00 avg60=0.00 avg300=0.00 total=7\n", std::nullopt},
        {"some avg60=3.00\n", std::nullopt},
        {"some avg10=x\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(memoryStallShareFromPressureText(c.text), c.share) << c.text;
}

// The figures are read from a file the test writes; each rise to the threshold posts once.
TEST(MemoryPressure, PostsWhenTheShareRisesToTheThreshold) {
    testing::TemporaryDirectory root;
    const auto path = root / "memory";
    int heard = 0;
    auto subscription = NotificationCenter::defaultCenter().addObserver(memoryPressureNotification, nullptr, nullptr,
                                                                        [&](const Notification&) { ++heard; });
    MemoryPressureMonitor monitor(path.string(), 10.0);
    EXPECT_FALSE(monitor.check()) << "no file, no figures";

    struct Step {
        const char* avg10;
        bool posts;
    };
    // The threshold itself counts as reached, so 10.00 posts. 55.00 stays quiet because the share
    // was already above; 3.00 falls below and rearms the monitor, so 20.00 posts again.
    const Step steps[] = {{"9.99", false}, {"10.00", true}, {"55.00", false}, {"3.00", false}, {"20.00", true}};
    int expected = 0;
    for (const auto& step : steps) {
        // The unnamed stream closes at the end of this statement, so the figures are on disk
        // before check() opens the file.
        std::ofstream(path) << "some avg10=" << step.avg10 << " avg60=0.00 avg300=0.00 total=1\n"
                            << "full avg10=0.00 avg60=0.00 avg300=0.00 total=1\n";
        EXPECT_EQ(monitor.check(), step.posts) << step.avg10;
        expected += step.posts ? 1 : 0;
        EXPECT_EQ(heard, expected) << step.avg10;
    }
}

}  // namespace
}  // namespace outside
