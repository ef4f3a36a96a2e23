// A Bluetooth daemon for tests: the part of BlueZ's D-Bus interface the wireless settings
// controller speaks (the object manager's objects, an adapter's "Powered" property, read and
// written), on a private bus of its own that this process takes for its system bus while the
// stand-in lives (DBUS_SYSTEM_BUS_ADDRESS, read by libsystemd). Header-only; the test program
// links libsystemd.
//
// Thread-safe: the daemon answers on its own thread; the test reads and sets under its lock.
#pragma once

#include <systemd/sd-bus.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Outside/Testing/NetworkManagerStandIn.h"

namespace outside::testing {

class BluetoothStandIn {
public:
    // One adapter object per entry, "/org/bluez/hciN", powered as given.
    explicit BluetoothStandIn(std::vector<bool> adapters) : powered_(std::move(adapters)) {
        if (privateBus_.address().empty()) return;
        if (sd_bus_new(&bus_) < 0) return;
        if (sd_bus_set_address(bus_, privateBus_.address().c_str()) < 0 || sd_bus_set_bus_client(bus_, 1) < 0 || sd_bus_start(bus_) < 0) return;
        static const sd_bus_vtable adapter[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_WRITABLE_PROPERTY("Powered", "b", &BluetoothStandIn::getPowered, &BluetoothStandIn::setPowered, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
            SD_BUS_VTABLE_END,
        };
        sd_bus_add_object_manager(bus_, nullptr, "/");
        for (std::size_t i = 0; i < powered_.size(); ++i) {
            slots_.push_back(nullptr);
            paths_.push_back("/org/bluez/hci" + std::to_string(i));
            sd_bus_add_object_vtable(bus_, &slots_.back(), paths_.back().c_str(), "org.bluez.Adapter1", adapter, this);
        }
        ready_ = sd_bus_request_name(bus_, "org.bluez", 0) >= 0;
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", privateBus_.address().c_str(), 1);
        thread_ = serveBus(bus_, mutex_, stop_);
    }
    ~BluetoothStandIn() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (sd_bus_slot* slot : slots_) sd_bus_slot_unref(slot);
        if (bus_) sd_bus_flush_close_unref(bus_);
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
    BluetoothStandIn(const BluetoothStandIn&) = delete;
    BluetoothStandIn& operator=(const BluetoothStandIn&) = delete;

    // False without a dbus-daemon to run.
    bool ready() const { return ready_; }
    bool powered(std::size_t adapter) {
        std::lock_guard lock(mutex_);
        return powered_.at(adapter);
    }
    // How many times a client wrote "Powered".
    int writes() {
        std::lock_guard lock(mutex_);
        return writes_;
    }

private:
    std::size_t indexOf(const char* path) const {
        for (std::size_t i = 0; i < paths_.size(); ++i)
            if (paths_[i] == path) return i;
        return paths_.size();
    }
    static int getPowered(sd_bus*, const char* path, const char*, const char*, sd_bus_message* reply, void* userdata, sd_bus_error*) {
        auto* self = static_cast<BluetoothStandIn*>(userdata);
        const std::size_t i = self->indexOf(path);
        return sd_bus_message_append(reply, "b", i < self->powered_.size() && self->powered_[i] ? 1 : 0);
    }
    static int setPowered(sd_bus*, const char* path, const char*, const char*, sd_bus_message* value, void* userdata, sd_bus_error*) {
        auto* self = static_cast<BluetoothStandIn*>(userdata);
        int on = 0;
        const int r = sd_bus_message_read(value, "b", &on);
        if (r < 0) return r;
        const std::size_t i = self->indexOf(path);
        if (i < self->powered_.size()) self->powered_[i] = on != 0;
        ++self->writes_;
        return 1;
    }

    PrivateBus privateBus_;
    sd_bus* bus_ = nullptr;
    bool ready_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<bool> powered_;
    std::vector<std::string> paths_;
    std::vector<sd_bus_slot*> slots_;
    int writes_ = 0;
};

}  // namespace outside::testing
