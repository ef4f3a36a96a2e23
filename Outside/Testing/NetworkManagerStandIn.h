// A network settings daemon for tests: the part of NetworkManager's D-Bus interface the Wi-Fi
// configuration stand-in speaks (saved connections with their settings and secrets, deleting
// one, clearing its secrets, the active connections, and the signals of each change), on a
// private bus of its own (PrivateBus: a dbus-daemon the test starts and stops). Header-only;
// the test program links libsystemd.
//
// Thread-safe: the daemon answers on its own thread; the test's changes are made under its lock.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Outside/Testing/ServiceProcesses.h"

namespace outside::testing {

// A dbus-daemon of the test's own; `address()` is empty when none could be started.
class PrivateBus {
public:
    // Blocks until the child has printed one full line or closed its end of the pipe. The parent
    // closes its own copy of the write end before reading; with that copy open, a child that exits
    // early would never bring the read to end of file. When dbus-daemon cannot be run, the child
    // leaves with 127, the first read returns 0 and the address stays empty.
    PrivateBus() {
        int out[2];
        if (::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            // Its complaints about limits it may not raise are no news to a test.
            if (int null = ::open("/dev/null", O_WRONLY); null >= 0) ::dup2(null, STDERR_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        if (pid_ < 0) {
            ::close(out[0]);
            return;
        }
        // The daemon prints its address once it listens.
        char c = 0;
        while (::read(out[0], &c, 1) == 1 && c != '\n') address_ += c;
        ::close(out[0]);
    }
    // The pid is positive even when exec failed in the child, so that child is handed over here
    // too. It is -1 when the pipe or the fork failed, and then there is nothing to end.
    ~PrivateBus() {
        if (pid_ > 0) killAndWaitForProcess(pid_);
    }
    // The object owns a process; a copy would end the same pid a second time.
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const std::string& address() const { return address_; }

private:
    pid_t pid_ = -1;
    std::string address_;
};

// Answers on `bus` on a thread of its own until `stop` is set, each turn under `mutex` (the lock
// under which the test reads and changes what the daemon serves).
inline std::thread serveBus(sd_bus* bus, std::mutex& mutex, const std::atomic<bool>& stop) {
    // The thread keeps the bus pointer and references to the mutex and the flag, so all three must
    // outlive it: set the flag and join before letting any of them go.
    return std::thread([bus, &mutex, &stop] {
        while (!stop) {
            int r;
            {
                // The lock covers one sd_bus_process call and so every handler and property getter
                // that call runs. It is released between turns, which lets the test's own calls
                // in.
                std::lock_guard lock(mutex);
                r = sd_bus_process(bus, nullptr);
            }
            if (r > 0) continue;
            // Reached when the last turn found no work. The wait is in microseconds, so an idle
            // thread looks at the stop flag again after at most about 50 ms.
            sd_bus_wait(bus, 50000);
        }
    });
}

// One userdata pointer, `this`, serves every object on the bus, so handlers for saved connections
// tell them apart by the object path in the message. The handlers and getters take no lock
// themselves: they run inside a turn of serveBus or inside setActive, which both hold the mutex
// already, and std::mutex cannot be locked twice by one thread.
class NetworkManagerStandIn {
public:
    struct Connection {
        std::string uuid;
        std::string ssid;
        // The value "none" selects the WEP names for the key and its flags in the replies; any
        // other non-empty value selects the psk names.
        std::string keyManagement;  // empty: an open network without security settings
        // Never part of the GetSettings reply; only GetSecrets returns it, and ClearSecrets
        // empties it.
        std::string password;
        std::vector<std::string> protocols;
        bool hidden = false;
        std::string mode = "infrastructure";
        std::uint64_t lastJoined = 0;  // Unix seconds; 0 never
        std::string filename;
        // Reported as given in GetSettings. It does not affect whether GetSecrets returns the
        // password.
        std::uint32_t passwordFlags = 0;
    };

    // Any failure before the thread starts leaves ready() false and no thread to join. The objects
    // are registered before the name is requested, so a client that sees the name appear finds
    // them in place, and the thread starts last, once this constructor has finished with the bus.
    explicit NetworkManagerStandIn(const std::string& busAddress) {
        if (sd_bus_new(&bus_) < 0) return;
        // Being a bus client makes sd-bus register with the dbus-daemon at the other end, which is
        // needed before a name can be requested.
        if (sd_bus_set_address(bus_, busAddress.c_str()) < 0 || sd_bus_set_bus_client(bus_, 1) < 0 || sd_bus_start(bus_) < 0) return;
        // The tables are static because sd-bus keeps pointers into them instead of copying. The
        // property offsets are 0, so the getters receive exactly the `this` passed at
        // registration.
        static const sd_bus_vtable manager[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_PROPERTY("ActiveConnections", "ao", &NetworkManagerStandIn::activeConnections, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
            SD_BUS_VTABLE_END,
        };
        static const sd_bus_vtable settings[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("ListConnections", "", "ao", &NetworkManagerStandIn::listConnections, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_SIGNAL("NewConnection", "o", 0),
            SD_BUS_SIGNAL("ConnectionRemoved", "o", 0),
            SD_BUS_VTABLE_END,
        };
        static const sd_bus_vtable active[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_PROPERTY("Type", "s", &NetworkManagerStandIn::activeType, 0, 0),
            SD_BUS_PROPERTY("Connection", "o", &NetworkManagerStandIn::activeConnection, 0, 0),
            SD_BUS_VTABLE_END,
        };
        // With no slot asked for, these three registrations last as long as the bus connection.
        sd_bus_add_object_vtable(bus_, nullptr, kManagerPath, "org.freedesktop.NetworkManager", manager, this);
        sd_bus_add_object_vtable(bus_, nullptr, kSettingsPath, "org.freedesktop.NetworkManager.Settings", settings, this);
        sd_bus_add_object_vtable(bus_, nullptr, kActivePath, "org.freedesktop.NetworkManager.Connection.Active", active, this);
        ready_ = sd_bus_request_name(bus_, "org.freedesktop.NetworkManager", 0) >= 0;
        thread_ = serveBus(bus_, mutex_, stop_);
    }
    // The thread is joined first because it uses the bus, the mutex and the maps. The slots go
    // next, while the bus still exists. A connection that was never registered has a null slot,
    // which sd-bus accepts.
    ~NetworkManagerStandIn() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (auto& [path, entry] : connections_) sd_bus_slot_unref(entry.slot);
        if (bus_) sd_bus_flush_close_unref(bus_);
    }
    NetworkManagerStandIn(const NetworkManagerStandIn&) = delete;
    NetworkManagerStandIn& operator=(const NetworkManagerStandIn&) = delete;

    bool ready() const { return ready_; }

    // Saves a connection and announces it; its object path.
    std::string add(Connection connection) {
        static const sd_bus_vtable vtable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("GetSettings", "", "a{sa{sv}}", &NetworkManagerStandIn::getSettings, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("GetSecrets", "s", "a{sa{sv}}", &NetworkManagerStandIn::getSecrets, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("ClearSecrets", "", "", &NetworkManagerStandIn::clearSecrets, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("Delete", "", "", &NetworkManagerStandIn::deleteConnection, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_PROPERTY("Filename", "s", &NetworkManagerStandIn::filename, 0, 0),
            SD_BUS_SIGNAL("Updated", "", 0),
            SD_BUS_SIGNAL("Removed", "", 0),
            SD_BUS_VTABLE_END,
        };
        std::lock_guard lock(mutex_);
        // Numbers start at 1 and are not reused: after three additions and the deletion of number
        // 2, the next path ends in /4. A client holding a deleted path therefore never reaches a
        // different connection through it.
        const std::string path = std::string(kSettingsPath) + "/" + std::to_string(++lastNumber_);
        Entry& entry = connections_[path];
        entry.connection = std::move(connection);
        order_.push_back(path);
        // Registered before the signal goes out, so a client that reacts to NewConnection by
        // calling GetSettings finds the object. The slot is kept because this object must be
        // removable on its own when the connection is deleted.
        sd_bus_add_object_vtable(bus_, &entry.slot, path.c_str(), "org.freedesktop.NetworkManager.Settings.Connection", vtable, this);
        sd_bus_emit_signal(bus_, kSettingsPath, "org.freedesktop.NetworkManager.Settings", "NewConnection", "o", path.c_str());
        // Writes the queued signal out from the calling thread, without waiting for the daemon
        // thread's next turn.
        sd_bus_flush(bus_);
        return path;
    }
    // The connection with `uuid` is the one joined now (none: nothing is joined).
    void setActive(const std::optional<std::string>& uuid) {
        std::lock_guard lock(mutex_);
        // A UUID that matches no saved connection ends up like none at all: nothing is active, and
        // the change is still announced.
        active_.reset();
        for (const auto& [path, entry] : connections_)
            if (uuid && entry.connection.uuid == *uuid) active_ = path;
        // The property is flagged to carry its value in the change signal, so sd-bus calls
        // activeConnections from here, on the test's thread. For that reason active_ must be
        // updated first, and the getter must not take the lock.
        sd_bus_emit_properties_changed(bus_, kManagerPath, "org.freedesktop.NetworkManager", "ActiveConnections", nullptr);
        sd_bus_flush(bus_);
    }
    // The UUIDs of the saved connections, in order.
    std::vector<std::string> savedUUIDs() {
        std::lock_guard lock(mutex_);
        std::vector<std::string> uuids;
        // at() finds every path because add and deleteConnection change the map and the order
        // together under the lock.
        for (const auto& path : order_) uuids.push_back(connections_.at(path).connection.uuid);
        return uuids;
    }
    // What was asked of the connections: "GetSecrets <uuid>", "ClearSecrets <uuid>", "Delete <uuid>".
    std::vector<std::string> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    static constexpr const char* kManagerPath = "/org/freedesktop/NetworkManager";
    static constexpr const char* kSettingsPath = "/org/freedesktop/NetworkManager/Settings";
    // One fixed object stands for whatever is joined; its Connection property names the saved
    // connection behind it.
    static constexpr const char* kActivePath = "/org/freedesktop/NetworkManager/ActiveConnection/1";

    struct Entry {
        Connection connection;
        // An owned reference; dropping it takes the object off the bus.
        sd_bus_slot* slot = nullptr;
    };

    // Called on the daemon's thread, under the lock.
    Entry* entryOf(sd_bus_message* m) {
        auto it = connections_.find(sd_bus_message_get_path(m));
        return it == connections_.end() ? nullptr : &it->second;
    }

    static int listConnections(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<NetworkManagerStandIn*>(userdata);
        sd_bus_message* reply = nullptr;
        sd_bus_message_new_method_return(m, &reply);
        sd_bus_message_open_container(reply, 'a', "o");
        // Walks order_ and not the map, whose keys sort as text: a path ending in /10 would come
        // before one ending in /2.
        for (const auto& path : self->order_) sd_bus_message_append(reply, "o", path.c_str());
        sd_bus_message_close_container(reply);
        const int r = sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        return r;
    }

    // Opens two containers, the dictionary entry and the array of properties inside it. Each call
    // needs one closeGroup, which closes both, before the enclosing array can be closed.
    static void openGroup(sd_bus_message* reply, const char* name) {
        sd_bus_message_open_container(reply, 'e', "sa{sv}");
        sd_bus_message_append(reply, "s", name);
        sd_bus_message_open_container(reply, 'a', "{sv}");
    }
    static void closeGroup(sd_bus_message* reply) {
        sd_bus_message_close_container(reply);
        sd_bus_message_close_container(reply);
    }
    static void appendString(sd_bus_message* reply, const char* key, const std::string& value) {
        sd_bus_message_append(reply, "{sv}", key, "s", value.c_str());
    }

    static int getSettings(sd_bus_message* m, void* userdata, sd_bus_error* error) {
        auto* self = static_cast<NetworkManagerStandIn*>(userdata);
        Entry* entry = self->entryOf(m);
        if (!entry) return sd_bus_error_set(error, "org.freedesktop.NetworkManager.Settings.Connection.InvalidConnection", "no such connection");
        const Connection& c = entry->connection;
        sd_bus_message* reply = nullptr;
        sd_bus_message_new_method_return(m, &reply);
        sd_bus_message_open_container(reply, 'a', "{sa{sv}}");
        openGroup(reply, "connection");
        appendString(reply, "id", c.ssid);
        appendString(reply, "uuid", c.uuid);
        appendString(reply, "type", "802-11-wireless");
        // A connection never joined has no timestamp key at all, not one with the value 0.
        if (c.lastJoined) sd_bus_message_append(reply, "{sv}", "timestamp", "t", c.lastJoined);
        closeGroup(reply);
        openGroup(reply, "802-11-wireless");
        sd_bus_message_open_container(reply, 'e', "sv");
        sd_bus_message_append(reply, "s", "ssid");
        sd_bus_message_open_container(reply, 'v', "ay");
        // Sent as a byte array with an explicit length, since an SSID is raw bytes and need not be
        // text.
        sd_bus_message_append_array(reply, 'y', c.ssid.data(), c.ssid.size());
        sd_bus_message_close_container(reply);
        sd_bus_message_close_container(reply);
        appendString(reply, "mode", c.mode);
        if (c.hidden) sd_bus_message_append(reply, "{sv}", "hidden", "b", 1);
        closeGroup(reply);
        // An open network is recognised by the absence of this whole group.
        if (!c.keyManagement.empty()) {
            openGroup(reply, "802-11-wireless-security");
            appendString(reply, "key-mgmt", c.keyManagement);
            sd_bus_message_open_container(reply, 'e', "sv");
            sd_bus_message_append(reply, "s", "proto");
            sd_bus_message_open_container(reply, 'v', "as");
            sd_bus_message_open_container(reply, 'a', "s");
            for (const auto& p : c.protocols) sd_bus_message_append(reply, "s", p.c_str());
            sd_bus_message_close_container(reply);
            sd_bus_message_close_container(reply);
            sd_bus_message_close_container(reply);
            // With key management "wpa-psk" and flags 1 the reply holds "psk-flags" = 1; with
            // "none" it holds "wep-key-flags" = 1.
            sd_bus_message_append(reply, "{sv}", c.keyManagement == "none" ? "wep-key-flags" : "psk-flags", "u", c.passwordFlags);
            closeGroup(reply);
        }
        sd_bus_message_close_container(reply);
        const int r = sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        return r;
    }

    static int getSecrets(sd_bus_message* m, void* userdata, sd_bus_error* error) {
        auto* self = static_cast<NetworkManagerStandIn*>(userdata);
        Entry* entry = self->entryOf(m);
        if (!entry) return sd_bus_error_set(error, "org.freedesktop.NetworkManager.Settings.Connection.InvalidConnection", "no such connection");
        const char* setting = nullptr;
        sd_bus_message_read(m, "s", &setting);
        // Recorded before the setting name is looked at, so a request that gets an empty answer
        // still counts.
        self->requests_.push_back("GetSecrets " + entry->connection.uuid);
        const Connection& c = entry->connection;
        sd_bus_message* reply = nullptr;
        sd_bus_message_new_method_return(m, &reply);
        sd_bus_message_open_container(reply, 'a', "{sa{sv}}");
        // Another setting name or an empty password gives an empty dictionary, not an error. After
        // ClearSecrets this is what a caller gets.
        if (setting && std::string(setting) == "802-11-wireless-security" && !c.password.empty()) {
            openGroup(reply, "802-11-wireless-security");
            appendString(reply, c.keyManagement == "none" ? "wep-key0" : "psk", c.password);
            closeGroup(reply);
        }
        sd_bus_message_close_container(reply);
        const int r = sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        return r;
    }

    static int clearSecrets(sd_bus_message* m, void* userdata, sd_bus_error* error) {
        auto* self = static_cast<NetworkManagerStandIn*>(userdata);
        Entry* entry = self->entryOf(m);
        if (!entry) return sd_bus_error_set(error, "org.freedesktop.NetworkManager.Settings.Connection.InvalidConnection", "no such connection");
        self->requests_.push_back("ClearSecrets " + entry->connection.uuid);
        // Only the password goes; the security settings and the flags stay, so GetSettings answers
        // as before.
        entry->connection.password.clear();
        return sd_bus_reply_method_return(m, "");
    }

    static int deleteConnection(sd_bus_message* m, void* userdata, sd_bus_error* error) {
        auto* self = static_cast<NetworkManagerStandIn*>(userdata);
        // A copy, because the path is still needed for the order, the active connection and the
        // signal after the map entry has gone.
        const std::string path = sd_bus_message_get_path(m);
        auto it = self->connections_.find(path);
        if (it == self->connections_.end())
            return sd_bus_error_set(error, "org.freedesktop.NetworkManager.Settings.Connection.InvalidConnection", "no such connection");
        // Must come before the erase, which destroys the UUID it reads.
        self->requests_.push_back("Delete " + it->second.connection.uuid);
        // The reply is queued ahead of the signal, so the caller sees its call answered before
        // ConnectionRemoved.
        const int r = sd_bus_reply_method_return(m, "");
        // Takes the object off the bus while the entry still holds the slot; erasing the entry
        // alone would leave it registered.
        sd_bus_slot_unref(it->second.slot);
        self->connections_.erase(it);
        std::erase(self->order_, path);
        if (self->active_ == path) self->active_.reset();
        sd_bus_emit_signal(self->bus_, kSettingsPath, "org.freedesktop.NetworkManager.Settings", "ConnectionRemoved", "o", path.c_str());
        return r;
    }

    static int filename(sd_bus*, const char* path, const char*, const char*, sd_bus_message* reply, void* userdata, sd_bus_error*) {
        auto* self = static_cast<NetworkManagerStandIn*>(userdata);
        auto it = self->connections_.find(path);
        // An unknown path reads as an empty string, not as an error.
        return sd_bus_message_append(reply, "s", it == self->connections_.end() ? "" : it->second.connection.filename.c_str());
    }

    static int activeConnections(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata, sd_bus_error*) {
        auto* self = static_cast<NetworkManagerStandIn*>(userdata);
        sd_bus_message_open_container(reply, 'a', "o");
        // The array holds one path or none, depending on whether a connection is active.
        if (self->active_) sd_bus_message_append(reply, "o", kActivePath);
        return sd_bus_message_close_container(reply);
    }
    static int activeType(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
        return sd_bus_message_append(reply, "s", "802-11-wireless");
    }
    static int activeConnection(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata, sd_bus_error*) {
        auto* self = static_cast<NetworkManagerStandIn*>(userdata);
        // An object path cannot be empty in D-Bus, so "/" stands for no connection.
        return sd_bus_message_append(reply, "o", self->active_ ? self->active_->c_str() : "/");
    }

    sd_bus* bus_ = nullptr;
    // Written only in the constructor before the thread starts, so ready() reads it without the
    // lock.
    bool ready_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    // Guards the connections, their order, the active path, the recorded requests and the last
    // number.
    std::mutex mutex_;
    // Keyed by object path, the same string that arrives in each message.
    std::map<std::string, Entry> connections_;
    std::vector<std::string> order_;
    // The object path of the joined connection, not its UUID; deleting that connection clears it.
    std::optional<std::string> active_;
    std::vector<std::string> requests_;
    int lastNumber_ = 0;
};

// The daemon on a private bus of its own, which this process takes for its system bus while
// this lives (DBUS_SYSTEM_BUS_ADDRESS, read by libsystemd). `daemon` is empty without a
// dbus-daemon to run.
class PrivateNetworkSettings {
public:
    // The variable is set before the daemon is made, and the daemon is dropped again if it could
    // not take its name, so a test needs to check only whether `daemon` holds a value.
    PrivateNetworkSettings() {
        if (bus_.address().empty()) return;
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus_.address().c_str(), 1);
        daemon.emplace(bus_.address());
        if (!daemon->ready()) daemon.reset();
    }
    ~PrivateNetworkSettings() {
        // Members are destroyed in reverse order, which would end the bus before the daemon.
        // Resetting it here lets it stop its thread and close its connection while the dbus-daemon
        // is still running.
        daemon.reset();
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
    std::optional<NetworkManagerStandIn> daemon;

private:
    PrivateBus bus_;
};

}  // namespace outside::testing
