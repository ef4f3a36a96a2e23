// The controller's activity check-in on the virtual clock: what it logs and in which order,
// the check-in queue held until the scheduler's handler has checked in, and where a run's work
// is called.
#include <gtest/gtest.h>

#include "LumoraBookmarksSync/Support/Tests/CapturedLogs.h"
#include "LumoraBookmarksSync/Support/SyncLogs.h"
#include "LumoraBookmarksSync/SyncController/IPCActivityCheckIn.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/TemporaryDirectory.h"

using namespace std::chrono_literals;
using outside::dispatch::Queue;

namespace {

// Runs the check-in function against a real activity scheduler whose store lies in a temporary
// folder. Work goes in on the serial check-in queue, as in the controller, and the tests then run
// the virtual clock until idle before they look at the log lines or at the criteria the scheduler
// holds for an identifier.
class IPCActivityCheckInTest : public ::testing::Test {
protected:
    outside::testing::TemporaryDirectory home;
    outside::dispatch::TestScheduler clock;
    outside::dispatch::QueuePtr checkInQueue = Queue::makeSerial("IPCActivityCheckInTests");

    // The check-in lines in the order they were written, without the category.
    static std::vector<std::string> checkInLines(const CapturedLogs& logs) {
        std::vector<std::string> found;
        for (const auto& line : logs.lines()) {
            // Captured lines read "Category: message". Cutting at the first ": " leaves a message
            // with a colon of its own whole; every captured line must carry a category for this to
            // hold.
            const std::string text = line.substr(line.find(": ") + 2);
            // The marker line is matched whole and the others by a fragment, so unrelated lines
            // that the scheduler or the queue may write do not disturb the exact comparison of the
            // order.
            if (text.find("ipc activity") != std::string::npos || text.find("activity was found") != std::string::npos ||
                text.find("already scheduled") != std::string::npos || text == "after the check-in") {
                found.push_back(text);
            }
        }
        return found;
    }
};

TEST_F(IPCActivityCheckInTest, LogsInTheHandlersOrderAndHoldsTheQueueUntilTheHandlerCheckedIn) {
    const std::string id = "com.zantic.LumoraBookmarksSyncAgent.IPC.Test";
    const struct {
        const char* name;
        bool registeredBefore;
        bool registerIfNeeded;
        const char* decision;
        bool registeredAfter;
    } cases[] = {
        {"kept", true, false, "An activity with identifier com.zantic.LumoraBookmarksSyncAgent.IPC.Test is already scheduled", true},
        {"registered", false, true, "No prior com.zantic.LumoraBookmarksSyncAgent.IPC.Test activity was found. Registering a new one", true},
        {"not requested", false, false,
         "No prior com.zantic.LumoraBookmarksSyncAgent.IPC.Test activity was found and registration is not requested", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a store file named after it. With a shared file, the activity registered
        // by "kept" would be found by "registered", which expects no prior one.
        outside::ipc::ActivityScheduler scheduler(home / (std::string(c.name) + ".json"));
        const auto criteria = lumora_networkActivityCriteria(60s);
        // The earlier registration has a delay of 5 min, the check-in asks for 60 s. The different
        // numbers let the last expectation tell replaced criteria from ones merely left in place.
        if (c.registeredBefore) scheduler.registerActivity(id, nullptr, [](auto&) {}, lumora_networkActivityCriteria(5min));
        // Whatever the earlier registration sets off runs here, before the log capture begins, so
        // its lines are not taken for those of the check-in.
        clock.runUntilIdle();
        CapturedLogs logs;
        checkInQueue->async([&] {
            lumora_checkInIPCActivity(scheduler, checkInQueue, id, criteria, c.registerIfNeeded, [](auto&, IPCActivityCompletion) {});
        });
        // Queued right behind the check-in on the same serial queue. Its line can come last only
        // if the check-in block keeps the queue occupied until the scheduler's handler has written
        // its lines; a check-in that returned early would let it slip in between.
        checkInQueue->async([] { lumora_cloudBookmarksLog().info("after the check-in"); });
        clock.runUntilIdle();
        EXPECT_EQ(checkInLines(logs), (std::vector<std::string>{"Checking In ipc activity with identifier " + id,
                                                                 "Checked In ipc activity with identifier " + id, c.decision,
                                                                 "after the check-in"}));
        EXPECT_EQ(scheduler.registeredCriteria(id).has_value(), c.registeredAfter);
        if (c.registeredAfter) EXPECT_EQ(scheduler.registeredCriteria(id)->delay, 60s) << "the given criteria replace earlier ones";
        clock.advance(10s);
    }
}

TEST_F(IPCActivityCheckInTest, ARunsWorkIsCalledOffTheMainQueueAndItsCompletionEndsTheRun) {
    outside::ipc::ActivityScheduler scheduler(home / "activities.json");
    scheduler.setNetworkAvailable(true);
    const std::string id = "com.zantic.LumoraBookmarksSyncAgent.IPC.Run";
    int runs = 0;
    bool onMain = true;
    // The completion is kept instead of called, so the run stays open and the test can look at the
    // registration in the middle of it.
    IPCActivityCompletion finish;
    checkInQueue->async([&] {
        lumora_checkInIPCActivity(scheduler, checkInQueue, id, lumora_networkActivityCriteria(0s), true,
                                  [&](const std::shared_ptr<outside::ipc::Activity>& activity, IPCActivityCompletion completion) {
                                      ++runs;
                                      onMain = Queue::main()->isCurrent();
                                      EXPECT_EQ(activity->state(), outside::ipc::ActivityState::Continue);
                                      finish = std::move(completion);
                                  });
    });
    clock.runUntilIdle();
    ASSERT_EQ(runs, 1);
    EXPECT_FALSE(onMain) << "the work is called on the scheduler's own queue";
    EXPECT_TRUE(scheduler.registeredCriteria(id)) << "registered while it runs";
    // Finished, and not to be kept registered: the second argument is what makes the activity
    // disappear from the scheduler below.
    finish(true, false);
    clock.runUntilIdle();
    EXPECT_FALSE(scheduler.registeredCriteria(id)) << "done and unregistered";
}

}  // namespace
