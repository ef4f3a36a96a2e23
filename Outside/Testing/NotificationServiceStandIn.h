// The desktop's notification service (org.freedesktop.Notifications) for tests on a private
// session bus (CTest runs them under dbus-run-session): it records every notification, answers
// CloseNotification, and sends the signals of the person acting on one, either when the test
// says so or at once with a chosen action. Header-only; the test program links libsystemd.
//
// Thread-safe: the service runs on its own thread.
#pragma once

#include <systemd/sd-bus.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace outside::testing {

class NotificationServiceStandIn {
public:
    struct Shown {
        std::string summary, body;
        std::vector<std::string> actions;  // key, title, key, title, ...
        std::optional<std::uint8_t> urgency;  // the "urgency" hint, when given
        std::int32_t expireTimeout = -1;      // milliseconds; 0 never, -1 the service's own
        std::string desktopEntry;             // the "desktop-entry" hint, when given
    };

    // With `autoAnswer`, each notification is answered at once: an action key, or nothing for
    // dismissing it.
    explicit NotificationServiceStandIn(std::optional<std::optional<std::string>> autoAnswer = std::nullopt)
        : autoAnswer_(std::move(autoAnswer)) {
        if (sd_bus_open_user(&bus_) < 0) return;
        static const sd_bus_vtable vtable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", &NotificationServiceStandIn::onNotify, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("CloseNotification", "u", "", &NotificationServiceStandIn::onClose, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_SIGNAL("ActionInvoked", "us", 0),
            SD_BUS_SIGNAL("NotificationClosed", "uu", 0),
            SD_BUS_VTABLE_END,
        };
        sd_bus_add_object_vtable(bus_, nullptr, kPath, kInterface, vtable, this);
        ready_ = sd_bus_request_name(bus_, kInterface, 0) >= 0;
        thread_ = std::thread([this] {
            while (!stop_) {
                sendPendingSignals();
                if (sd_bus_process(bus_, nullptr) > 0) continue;
                sd_bus_wait(bus_, 20000);
            }
        });
    }
    ~NotificationServiceStandIn() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (bus_) sd_bus_flush_close_unref(bus_);
    }
    NotificationServiceStandIn(const NotificationServiceStandIn&) = delete;
    NotificationServiceStandIn& operator=(const NotificationServiceStandIn&) = delete;

    bool ready() const { return ready_; }
    std::vector<Shown> shown() {
        std::lock_guard lock(mutex_);
        return shown_;
    }
    std::vector<std::string> titles() {
        std::vector<std::string> titles;
        for (const auto& s : shown()) titles.push_back(s.summary);
        return titles;
    }
    std::vector<std::uint32_t> closed() {
        std::lock_guard lock(mutex_);
        return closed_;
    }
    // The person runs the notification's action with this key, or dismisses it (no key).
    void act(std::uint32_t id, std::optional<std::string> action) {
        std::lock_guard lock(mutex_);
        pending_.push_back({id, std::move(action), 2});
    }
    // The service closes the notification itself, with this reason (1 expired, 3 closed by a call).
    void close(std::uint32_t id, std::uint32_t reason) {
        std::lock_guard lock(mutex_);
        pending_.push_back({id, std::nullopt, reason});
    }

private:
    static constexpr const char* kPath = "/org/freedesktop/Notifications";
    static constexpr const char* kInterface = "org.freedesktop.Notifications";

    static int onNotify(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<NotificationServiceStandIn*>(userdata);
        const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
        std::uint32_t replaces = 0;
        sd_bus_message_read(m, "susss", &app, &replaces, &icon, &summary, &body);
        Shown shown{summary ? summary : "", body ? body : "", {}, std::nullopt, -1, {}};
        char** actions = nullptr;
        if (sd_bus_message_read_strv(m, &actions) >= 0 && actions) {
            for (char** a = actions; *a; ++a) {
                shown.actions.emplace_back(*a);
                std::free(*a);
            }
            std::free(actions);
        }
        if (sd_bus_message_enter_container(m, 'a', "{sv}") > 0) {
            while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
                const char* key = nullptr;
                sd_bus_message_read(m, "s", &key);
                std::uint8_t urgency = 0;
                const char* entry = nullptr;
                if (key && std::string(key) == "urgency" && sd_bus_message_read(m, "v", "y", &urgency) >= 0) shown.urgency = urgency;
                else if (key && std::string(key) == "desktop-entry" && sd_bus_message_read(m, "v", "s", &entry) >= 0 && entry)
                    shown.desktopEntry = entry;
                else sd_bus_message_skip(m, "v");
                sd_bus_message_exit_container(m);
            }
            sd_bus_message_exit_container(m);
        }
        sd_bus_message_read(m, "i", &shown.expireTimeout);
        std::lock_guard lock(self->mutex_);
        self->shown_.push_back(std::move(shown));
        const auto id = static_cast<std::uint32_t>(self->shown_.size());
        if (self->autoAnswer_) self->pending_.push_back({id, *self->autoAnswer_, 2});
        return sd_bus_reply_method_return(m, "u", id);
    }

    static int onClose(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<NotificationServiceStandIn*>(userdata);
        std::uint32_t id = 0;
        sd_bus_message_read(m, "u", &id);
        {
            std::lock_guard lock(self->mutex_);
            self->closed_.push_back(id);
        }
        return sd_bus_reply_method_return(m, "");
    }

    void sendPendingSignals() {
        std::vector<Event> pending;
        {
            std::lock_guard lock(mutex_);
            pending.swap(pending_);
        }
        // In the order they were asked for.
        for (const auto& [id, action, reason] : pending) {
            if (action) sd_bus_emit_signal(bus_, kPath, kInterface, "ActionInvoked", "us", id, action->c_str());
            else sd_bus_emit_signal(bus_, kPath, kInterface, "NotificationClosed", "uu", id, reason);
        }
    }

    std::optional<std::optional<std::string>> autoAnswer_;
    sd_bus* bus_ = nullptr;
    bool ready_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<Shown> shown_;
    std::vector<std::uint32_t> closed_;
    // An action invoked (with its key) or a closing (no key) with its reason.
    struct Event {
        std::uint32_t id;
        std::optional<std::string> action;
        std::uint32_t reason;
    };
    std::vector<Event> pending_;
};

}  // namespace outside::testing
