// For tests of main-queue code: runs the main queue on the test's thread until the work that
// `start` begins calls `finished`. A guard ends a run that never finishes after 20 seconds, so
// a broken test fails instead of hanging.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "Outside/Dispatch/Queue.h"

inline void runMainUntilFinished(const std::function<void(std::function<void()> finished)>& start) {
    using outside::dispatch::Queue;
    auto done = std::make_shared<std::atomic<bool>>(false);
    Queue::main()->async([start, done] {
        start([done] {
            if (!done->exchange(true)) outside::dispatch::stopMain(0);
        });
    });
    Queue::main()->after(std::chrono::seconds(20), [done] {
        if (!done->exchange(true)) outside::dispatch::stopMain(1);
    });
    ASSERT_EQ(outside::dispatch::runMain(), 0) << "timed out";
}
