/*
 * Runs the helper on a simulated clock, once with a group left before the limit of 5 s and once
 * with one left after it, so that both outcomes are seen without real waiting.
 */
#include <gtest/gtest.h>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/Support/KRTDispatchGroupNotifyWithTimeout.h"

using namespace std::chrono_literals;

TEST(DispatchGroupNotifyWithTimeoutTest, TheBlockRunsOnceOnTheQueueWithWhicheverCameFirst) {
    outside::dispatch::TestScheduler scheduler;
    auto queue = outside::dispatch::Queue::makeSerial("test.group-timeout");
    struct Case {
        outside::dispatch::Duration leaveAfter;
        bool timedOut;
    } cases[] = {{1s, false}, {6s, true}};
    for (const auto& c : cases) {
        auto group = outside::dispatch::Group::make();
        group->enter();
        std::vector<bool> calls;
        KRTDispatchGroupNotifyWithTimeout(group, queue, 5s, [&](bool timedOut) {
            EXPECT_TRUE(queue->isCurrent());
            calls.push_back(timedOut);
        });
        queue->after(c.leaveAfter, [group] { group->leave(); });
        // Ten seconds pass both the leave and the limit, so a second call for the later event
        // would show up as an extra element in calls.
        scheduler.advance(10s);
        EXPECT_EQ(calls, std::vector<bool>{c.timedOut});
    }
}
