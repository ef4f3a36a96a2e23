/*
 * Tells whether a Bluetooth adapter is powered and asks for one to be powered, over D-Bus. Both
 * public methods build a short-lived bus object and take its sorted adapter list; one looks for a
 * powered entry, the other sends a property write to the first. Nothing is kept between calls, so
 * each answer comes from a fresh query. A bus that won't open yields an empty list, which both
 * methods turn into false.
 */
#include "Outside/WiFiConfiguration/WirelessSettingsController.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Outside/Base/SessionBusCalls.h"

namespace outside::wifi {

namespace {

constexpr const char* kBluetoothService = "org.bluez";
constexpr const char* kBluetoothAdapterInterface = "org.bluez.Adapter1";

struct BluetoothAdapter {
    std::string path;
    bool powered = false;
};

// The system bus for one call, closed when it goes.
class BluetoothBus {
public:
    BluetoothBus() : calls_(sessionBusCalls()) {
        // An incomplete call table or a failed open leaves a null bus, which the destructor,
        // `adapters` and `power` each test before using it.
        if (!calls_.complete() || calls_.openSystem(&bus_) < 0) bus_ = nullptr;
    }
    ~BluetoothBus() {
        if (bus_) calls_.flushCloseUnref(bus_);
    }
    // Two copies would close the same bus twice.
    BluetoothBus(const BluetoothBus&) = delete;
    BluetoothBus& operator=(const BluetoothBus&) = delete;

    // Every adapter the daemon manages, by object path, with its power.
    std::vector<BluetoothAdapter> adapters() const {
        std::vector<BluetoothAdapter> found;
        if (!bus_) return found;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        // The method takes no arguments, hence the empty signature. Entering a container gives a
        // positive number on success and zero at the end of an array, so `> 0` both guards each
        // level and ends the loops.
        if (calls_.callMethod(bus_, kBluetoothService, "/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects", &error, &reply, "") >= 0) {
            // a{oa{sa{sv}}}: each object, its interfaces, each interface's properties.
            if (calls_.enterContainer(reply, 'a', "{oa{sa{sv}}}") > 0) {
                while (calls_.enterContainer(reply, 'e', "oa{sa{sv}}") > 0) {
                    const char* path = nullptr;
                    calls_.readBasic(reply, 'o', &path);
                    std::optional<BluetoothAdapter> adapter;
                    if (calls_.enterContainer(reply, 'a', "{sa{sv}}") > 0) {
                        while (calls_.enterContainer(reply, 'e', "sa{sv}") > 0) {
                            const char* interface = nullptr;
                            calls_.readBasic(reply, 's', &interface);
                            const bool isAdapter = interface && std::string(interface) == kBluetoothAdapterInterface;
                            // The path is copied because strings read from the reply live only as
                            // long as the message, which is released below.
                            if (isAdapter) adapter = BluetoothAdapter{path ? path : ""};
                            if (calls_.enterContainer(reply, 'a', "{sv}") > 0) {
                                while (calls_.enterContainer(reply, 'e', "sv") > 0) {
                                    const char* name = nullptr;
                                    calls_.readBasic(reply, 's', &name);
                                    // A Powered value that isn't a boolean fails to open as one
                                    // and falls to the skip. The variant has to be consumed either
                                    // way, since a container can be left only once it is read to
                                    // its end.
                                    if (isAdapter && name && std::string(name) == "Powered" && calls_.enterContainer(reply, 'v', "b") > 0) {
                                        int on = 0;
                                        calls_.readBasic(reply, 'b', &on);
                                        adapter->powered = on != 0;
                                        calls_.exitContainer(reply);
                                    } else {
                                        calls_.skip(reply, "v");
                                    }
                                    calls_.exitContainer(reply);
                                }
                                calls_.exitContainer(reply);
                            }
                            calls_.exitContainer(reply);
                        }
                        calls_.exitContainer(reply);
                    }
                    if (adapter) found.push_back(std::move(*adapter));
                    calls_.exitContainer(reply);
                }
                calls_.exitContainer(reply);
            }
        }
        if (reply) calls_.messageUnref(reply);
        calls_.errorFree(&error);
        // The daemon lists its objects in no fixed order: the first is the first by path.
        std::sort(found.begin(), found.end(), [](const BluetoothAdapter& a, const BluetoothAdapter& b) { return a.path < b.path; });
        return found;
    }

    bool power(const std::string& path) const {
        if (!bus_) return false;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        // The variant in `ssv` takes its own signature, `b`, then the value as an int. The null
        // reply means only the return code is wanted.
        const int r = calls_.callMethod(bus_, kBluetoothService, path.c_str(), "org.freedesktop.DBus.Properties", "Set", &error, nullptr, "ssv",
                                        kBluetoothAdapterInterface, "Powered", "b", 1);
        calls_.errorFree(&error);
        return r >= 0;
    }

private:
    const SessionBusCalls& calls_;
    sd_bus* bus_ = nullptr;
};

}  // namespace

// One powered adapter is enough: hci0 off and hci1 on gives true.
bool WirelessSettingsController::isBluetoothEnabled() const {
    for (const auto& adapter : BluetoothBus().adapters())
        if (adapter.powered) return true;
    return false;
}

// Paths compare as plain strings, so hci10 comes before hci2. The write goes out even if that
// adapter is already on.
bool WirelessSettingsController::enableBluetooth() const {
    BluetoothBus bus;
    const auto adapters = bus.adapters();
    return !adapters.empty() && bus.power(adapters.front().path);
}

}  // namespace outside::wifi
