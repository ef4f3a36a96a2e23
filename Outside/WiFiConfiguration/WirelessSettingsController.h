// The desktop's wireless settings: whether Bluetooth is on, and turning it on. Bluetooth is the
// Bluetooth daemon's (BlueZ, on the system bus): it is on when one of its adapters is powered,
// and turning it on powers the first adapter (by object path, "/org/bluez/hci0" before "hci1").
//
// The system bus is the one libsystemd opens (DBUS_SYSTEM_BUS_ADDRESS names another, as tests
// do). Without a bus, a daemon or an adapter, Bluetooth is off and cannot be turned on; nothing
// blocks longer than the bus's call time-out.
//
// Queue contract: any thread; each call opens the bus for its own use.
#pragma once

namespace outside::wifi {

class WirelessSettingsController {
public:
    bool isBluetoothEnabled() const;
    // Whether an adapter took the request.
    bool enableBluetooth() const;
};

}  // namespace outside::wifi
