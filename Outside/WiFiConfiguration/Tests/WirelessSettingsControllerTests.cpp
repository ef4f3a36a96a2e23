// The wireless settings over a Bluetooth daemon of the test's own, on a private bus: Bluetooth is
// on while an adapter is powered, and turning it on powers the first adapter.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "Outside/Testing/BluetoothStandIn.h"
#include "Outside/WiFiConfiguration/WirelessSettingsController.h"

using outside::testing::BluetoothStandIn;
using outside::wifi::WirelessSettingsController;

namespace {

TEST(WirelessSettingsController, BluetoothIsOnWhileAnAdapterIsPoweredAndTurningItOnPowersTheFirst) {
    struct Case {
        const char* what;
        std::vector<bool> adapters;
        bool onBefore;
        bool turnedOn;   // what enableBluetooth answers
        bool onAfter;
    };
    const Case cases[] = {
        {"one adapter, off", {false}, false, true, true},
        {"one adapter, on", {true}, true, true, true},
        {"the second adapter on", {false, true}, true, true, true},
        {"no adapter", {}, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BluetoothStandIn daemon(c.adapters);
        ASSERT_TRUE(daemon.ready()) << "no dbus-daemon to run a private bus";
        const WirelessSettingsController settings;
        EXPECT_EQ(settings.isBluetoothEnabled(), c.onBefore);
        EXPECT_EQ(settings.enableBluetooth(), c.turnedOn);
        EXPECT_EQ(settings.isBluetoothEnabled(), c.onAfter);
        if (!c.adapters.empty()) EXPECT_TRUE(daemon.powered(0)) << "the first adapter is the one powered";
    }
}

TEST(WirelessSettingsController, WithoutADaemonBluetoothIsOffAndCannotBeTurnedOn) {
    // A bus on which nobody answers for Bluetooth.
    outside::testing::PrivateBus bus;
    ASSERT_FALSE(bus.address().empty()) << "no dbus-daemon to run a private bus";
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().c_str(), 1);
    const WirelessSettingsController settings;
    EXPECT_FALSE(settings.isBluetoothEnabled());
    EXPECT_FALSE(settings.enableBluetooth());
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

}  // namespace
