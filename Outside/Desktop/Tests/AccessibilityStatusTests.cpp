// The accessibility status is read from the accessibility bus's status properties; a session
// without that bus counts as no assistive technology.
#include <gtest/gtest.h>

#include <systemd/sd-bus.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "Outside/Desktop/AccessibilityStatus.h"
#include "Outside/Testing/NetworkManagerStandIn.h"
#include "Outside/Testing/SessionBusAddress.h"

using outside::desktop::AccessibilityStatus;
using outside::testing::PrivateBus;

namespace {

// The accessibility bus's status object on a private bus, with the two properties as given.
class AccessibilityBusStandIn {
public:
    // Connects as a bus client, publishes the status object and then claims the name. If
    // connecting fails it returns early, with ready() false and no thread started.
    AccessibilityBusStandIn(const std::string& address, bool screenReader, bool enabled) : screenReader_(screenReader), enabled_(enabled) {
        if (sd_bus_new(&bus_) < 0) return;
        if (sd_bus_set_address(bus_, address.c_str()) < 0 || sd_bus_set_bus_client(bus_, 1) < 0 || sd_bus_start(bus_) < 0) return;
        // Static because sd-bus keeps using the table after registration. The zero offsets mean
        // that the getters receive the registered `this` unchanged.
        static const sd_bus_vtable status[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_PROPERTY("ScreenReaderEnabled", "b", &AccessibilityBusStandIn::screenReader, 0, 0),
            SD_BUS_PROPERTY("IsEnabled", "b", &AccessibilityBusStandIn::isEnabled, 0, 0),
            SD_BUS_VTABLE_END,
        };
        sd_bus_add_object_vtable(bus_, nullptr, "/org/a11y/bus", "org.a11y.Status", status, this);
        // Claimed after the object is in place, so a reader that finds the name also finds its
        // properties.
        ready_ = sd_bus_request_name(bus_, "org.a11y.Bus", 0) >= 0;
        // From here on only this thread uses the connection, until the destructor has joined it.
        thread_ = std::thread([this] {
            // A positive result means that work was done and more may be queued, so it processes
            // again at once; otherwise it waits up to 50000 microseconds. That 50 ms also bounds
            // how long an idle thread takes to notice stop_.
            while (!stop_)
                if (sd_bus_process(bus_, nullptr) <= 0) sd_bus_wait(bus_, 50000);
        });
    }
    ~AccessibilityBusStandIn() {
        // The order matters: stop, join, then close, so the connection is never released under the
        // running thread.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (bus_) sd_bus_flush_close_unref(bus_);
    }
    bool ready() const { return ready_; }

private:
    static int screenReader(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* self, sd_bus_error*) {
        // The "b" type reads an int from the variable arguments, hence the conversion.
        return sd_bus_message_append(reply, "b", int(static_cast<AccessibilityBusStandIn*>(self)->screenReader_));
    }
    static int isEnabled(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* self, sd_bus_error*) {
        return sd_bus_message_append(reply, "b", int(static_cast<AccessibilityBusStandIn*>(self)->enabled_));
    }

    sd_bus* bus_ = nullptr;
    bool screenReader_, enabled_;
    bool ready_ = false;
    // Atomic because the destructor sets it while the bus thread reads it.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

using outside::testing::SessionBusAddress;

}  // namespace

TEST(AccessibilityStatusTest, TheAccessibilityBusSaysWhatDrivesTheDesktop) {
    struct Case {
        bool screenReader, enabled;
        bool voiceOver, switchControl;
    };
    // A screen reader wins: with both properties true only voiceOver is expected, and enabled
    // without a screen reader counts as switch control.
    for (const Case c : {Case{false, false, false, false}, Case{true, true, true, false}, Case{false, true, false, true}}) {
        PrivateBus bus;
        ASSERT_FALSE(bus.address().empty()) << "dbus-daemon is a dependency of the tree";
        AccessibilityBusStandIn status(bus.address(), c.screenReader, c.enabled);
        ASSERT_TRUE(status.ready());
        SessionBusAddress session(bus.address());
        const auto read = AccessibilityStatus::current();
        EXPECT_EQ(read.screenReaderEnabled, c.voiceOver);
        EXPECT_EQ(read.switchControlEnabled(), c.switchControl);
    }
}

// The bus runs here but nobody owns the accessibility name, so the read must equal a default-made
// status.
TEST(AccessibilityStatusTest, ASessionWithoutTheAccessibilityBusHasNoAssistiveTechnology) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    SessionBusAddress session(bus.address());
    EXPECT_EQ(AccessibilityStatus::current(), AccessibilityStatus{});
}
