#include <gtest/gtest.h>

#include "LumoraBookmarksSync/SyncController/PushNotificationSyncDelay.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/IPC/Transaction.h"

using namespace std::chrono_literals;

namespace {

TEST(PushNotificationSyncDelayTest, HintsCoalesceUntilTheLimit) {
    struct Case {
        const char* name;
        std::vector<outside::dispatch::Duration> hints;  // times of the hints
        outside::dispatch::Duration runFor;
        std::vector<outside::dispatch::Duration> expectedChecks;
    };
    std::vector<outside::dispatch::Duration> stream;
    for (auto t = 0s; t <= 60s; t += 2s) stream.push_back(t);
    const Case cases[] = {
        {"one hint", {0s}, 20s, {5s}},
        {"three hints two seconds apart: one check five seconds after the last", {0s, 2s, 4s}, 20s, {9s}},
        // From 30 s after the first hint on, hints no longer move the pending check (set at
        // 28 s for 33 s); the next hint starts a new burst.
        {"a steady stream: checked no later than 35 seconds after the first", stream, 61s, {33s, 65s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        outside::dispatch::TestScheduler scheduler;
        const auto start = outside::dispatch::now();
        std::vector<outside::dispatch::Duration> checks;
        PushNotificationSyncDelay delay([&](const std::string& container, std::uint64_t trigger) {
            EXPECT_EQ(container, "settings");
            EXPECT_EQ(trigger, 1u);
            checks.push_back(outside::dispatch::now() - start);
        });
        for (auto t : c.hints) {
            scheduler.advance(t - (outside::dispatch::now() - start));
            delay.attempt("settings", 1);
        }
        scheduler.advance(c.runFor + 10s - (outside::dispatch::now() - start));
        EXPECT_EQ(checks, c.expectedChecks);
    }
}

TEST(PushNotificationSyncDelayTest, NoCheckAfterCancelOrDestruction) {
    outside::dispatch::TestScheduler scheduler;
    int checks = 0;
    {
        PushNotificationSyncDelay delay([&](const std::string&, std::uint64_t) { ++checks; });
        delay.attempt("settings", 1);
        delay.cancel();
        scheduler.advance(10s);
        EXPECT_EQ(checks, 0);
        delay.attempt("settings", 1);
    }
    scheduler.advance(10s);
    EXPECT_EQ(checks, 0);
}

// A cancel (an account gone, or sync turned off) ends the burst: hints long after it coalesce
// as a new burst of their own, rather than meeting the old burst's limit, already passed, and
// being dropped behind the first of them.
TEST(PushNotificationSyncDelayTest, ACancelledBurstsLimitDoesNotCutShortTheNextBurst) {
    outside::dispatch::TestScheduler scheduler;
    const auto start = outside::dispatch::now();
    std::vector<outside::dispatch::Duration> checks;
    PushNotificationSyncDelay delay([&](const std::string&, std::uint64_t) { checks.push_back(outside::dispatch::now() - start); });
    delay.attempt("settings", 1);
    scheduler.advance(2s);
    delay.cancel();
    for (auto t : {40s, 42s, 44s}) {
        scheduler.advance(t - (outside::dispatch::now() - start));
        delay.attempt("settings", 1);
    }
    scheduler.advance(20s);
    EXPECT_EQ(checks, std::vector<outside::dispatch::Duration>{49s}) << "one check five seconds after the last hint";
}

// A pending check keeps the process from being ended as idle, until it runs or is cancelled.
// (The count is the process's: each step is compared with the count just before it.)
TEST(PushNotificationSyncDelayTest, APendingCheckHoldsATransaction) {
    using outside::ipc::Transaction;
    outside::dispatch::TestScheduler scheduler;
    std::ptrdiff_t heldDuringCheck = 0;
    std::size_t beforeFiring = 0;
    PushNotificationSyncDelay delay([&](const std::string&, std::uint64_t) {
        heldDuringCheck = static_cast<std::ptrdiff_t>(Transaction::activeCount()) - static_cast<std::ptrdiff_t>(beforeFiring);
    });
    auto before = Transaction::activeCount();
    delay.attempt("settings", 1);
    EXPECT_EQ(Transaction::activeCount(), before + 1);
    before = Transaction::activeCount();
    delay.attempt("settings", 1);
    EXPECT_EQ(Transaction::activeCount(), before) << "one transaction for the pending check, however often it moves";
    beforeFiring = Transaction::activeCount();
    scheduler.advance(10s);
    EXPECT_EQ(heldDuringCheck, 0) << "held until the check has been started";
    EXPECT_EQ(Transaction::activeCount() + 1, beforeFiring) << "and let go after";
    before = Transaction::activeCount();
    delay.attempt("settings", 1);
    delay.cancel();
    EXPECT_EQ(Transaction::activeCount(), before);
}

}  // namespace
