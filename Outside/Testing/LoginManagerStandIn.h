// A login manager for tests: the part of its D-Bus interface that holds off system sleep (the
// Inhibit method, whose descriptor holds the lock until every copy of it is closed) and
// announces it (the PrepareForSleep signal), on a private bus that this process takes for its
// system bus while the stand-in lives (DBUS_SYSTEM_BUS_ADDRESS, read by libsystemd).
// Header-only; the test program links libsystemd.
//
// Thread-safe: the daemon answers on its own thread; the test reads under its lock.
#pragma once

#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Outside/Testing/NetworkManagerStandIn.h"

namespace outside::testing {

class LoginManagerStandIn {
public:
    struct Inhibition {
        std::string what, who, why, mode;
        int ours = -1;  // the read end of the lock's pipe; at its end once the caller let go
    };

    LoginManagerStandIn() {
        if (bus_.address().empty()) return;
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus_.address().c_str(), 1);
        if (sd_bus_new(&daemon_) < 0) return;
        if (sd_bus_set_address(daemon_, bus_.address().c_str()) < 0 || sd_bus_set_bus_client(daemon_, 1) < 0 || sd_bus_start(daemon_) < 0) return;
        static const sd_bus_vtable manager[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("Inhibit", "ssss", "h", &LoginManagerStandIn::inhibit, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_SIGNAL("PrepareForSleep", "b", 0),
            SD_BUS_VTABLE_END,
        };
        sd_bus_add_object_vtable(daemon_, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", manager, this);
        ready_ = sd_bus_request_name(daemon_, "org.freedesktop.login1", 0) >= 0;
        thread_ = serveBus(daemon_, mutex_, stop_);
    }
    ~LoginManagerStandIn() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (const auto& held : inhibitions_) ::close(held.ours);
        if (daemon_) sd_bus_flush_close_unref(daemon_);
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
    LoginManagerStandIn(const LoginManagerStandIn&) = delete;
    LoginManagerStandIn& operator=(const LoginManagerStandIn&) = delete;

    bool ready() const { return ready_; }

    // Every lock asked for, in order.
    std::vector<Inhibition> inhibitions() {
        std::lock_guard lock(mutex_);
        return inhibitions_;
    }
    // The locks whose callers still hold them.
    std::size_t held() {
        std::lock_guard lock(mutex_);
        std::size_t count = 0;
        for (const auto& inhibition : inhibitions_) {
            pollfd watched{inhibition.ours, POLLIN, 0};
            // The pipe's far end closed: readable at its end, or hung up.
            if (::poll(&watched, 1, 0) == 0) ++count;
        }
        return count;
    }
    // Says that the system is about to sleep.
    void announceSleep() {
        std::lock_guard lock(mutex_);
        sd_bus_emit_signal(daemon_, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", "b", 1);
        sd_bus_flush(daemon_);
    }

private:
    static int inhibit(sd_bus_message* call, void* userdata, sd_bus_error*) {
        auto* self = static_cast<LoginManagerStandIn*>(userdata);
        const char *what = nullptr, *who = nullptr, *why = nullptr, *mode = nullptr;
        if (int r = sd_bus_message_read(call, "ssss", &what, &who, &why, &mode); r < 0) return r;
        int pipe[2];
        if (::pipe2(pipe, O_CLOEXEC) != 0) return -errno;
        // The method runs on the daemon's thread, under the lock.
        self->inhibitions_.push_back({what, who, why, mode, pipe[0]});
        const int r = sd_bus_reply_method_return(call, "h", pipe[1]);
        ::close(pipe[1]);
        return r;
    }

    PrivateBus bus_;
    sd_bus* daemon_ = nullptr;
    bool ready_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<Inhibition> inhibitions_;
};

}  // namespace outside::testing
