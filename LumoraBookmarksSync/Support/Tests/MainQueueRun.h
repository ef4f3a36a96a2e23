// For tests of main-queue code: runs the main queue on the test's thread until the work that
// `start` begins calls `finished`. A guard ends a run that never finishes after a minute (or
// the `guard` given), so a broken test fails instead of hanging (a loaded machine with the
// sanitizers on can take a third of that for a large sync).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "Outside/Dispatch/Queue.h"

inline void runMainUntilFinished(const std::function<void(std::function<void()> finished)>& start,
                                 std::chrono::seconds guard = std::chrono::seconds(60)) {
    using outside::dispatch::Queue;
    auto done = std::make_shared<std::atomic<bool>>(false);
    Queue::main()->async([start, done] {
        start([done] {
            if (!done->exchange(true)) outside::dispatch::stopMain(0);
        });
    });
    Queue::main()->after(guard, [done] {
        if (!done->exchange(true)) outside::dispatch::stopMain(1);
    });
    ASSERT_EQ(outside::dispatch::runMain(), 0) << "timed out";
}

// Runs the main queue until `condition` holds, looking every 20 ms for 10 s at most; whether it
// came to hold.
inline bool runMainUntil(const std::function<bool()>& condition) {
    using outside::dispatch::Queue;
    bool held = false;
    auto poll = std::make_shared<std::function<void(int)>>();
    runMainUntilFinished([&](std::function<void()> finished) {
        *poll = [&held, condition, finished, again = std::weak_ptr(poll)](int left) {
            held = condition();
            if (held || left == 0) return finished();
            Queue::main()->after(std::chrono::milliseconds(20), [again, left] {
                if (auto next = again.lock()) (*next)(left - 1);
            });
        };
        (*poll)(500);
    });
    return held;
}
