// Inter-application events between two parts of this process, over the receiver's named
// service: a handled event, an event nobody handles, and a receiver that is not running.
#include <gtest/gtest.h>

#include <chrono>

#include "Outside/Desktop/ApplicationEvents.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/LocalServiceDirectory.h"
#include "Outside/Testing/TemporaryDirectory.h"

using namespace std::chrono_literals;
using outside::desktop::ApplicationEvents;

namespace application_events_tests {

TEST(ApplicationEvents, ReachOnlyARunningReceiverWithAHandlerForThem) {
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory directory;
    outside::testing::LocalServiceDirectory services(directory.path());
    constexpr std::uint32_t kClass = 0x6e6f7465, kOpen = 0x6f70656e, kClose = 0x636c6f73;  // 'note' 'open' 'clos'

    std::optional<bool> handled;
    auto send = [&](std::uint32_t event) {
        handled.reset();
        ApplicationEvents::sendEvent("notes-example", kClass, event, [&](bool h) { handled = h; });
        return scheduler.runUntilRealtime([&] { return handled.has_value(); }, 20s) && *handled;
    };
    EXPECT_FALSE(send(kOpen));  // nobody listens: nothing is started

    int opened = 0;
    ASSERT_TRUE(ApplicationEvents::setEventHandler("notes-example", kClass, kOpen, [&] { ++opened; }).ok());
    EXPECT_TRUE(send(kOpen));
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return opened == 1; }, 20s));
    EXPECT_FALSE(send(kClose));  // no handler for that event
    ApplicationEvents::removeAllEventHandlers();
    EXPECT_FALSE(send(kOpen));
    EXPECT_EQ(opened, 1);
}

}  // namespace application_events_tests
