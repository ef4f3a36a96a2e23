// The desktop notification centre against a stand-in notification service on a private
// session bus. CTest runs the SessionBus tests under dbus-run-session; run by hand without a
// session bus they are skipped.
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Outside/Desktop/Workspace.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UserNotifications/DesktopNotificationCenter.h"

using namespace outside::notifications;

namespace {

// Serves Notify on "org.freedesktop.Notifications" and answers the test's requests to act on
// a notification, all on its own thread.
class FakeNotificationService {
public:
    FakeNotificationService() {
        if (sd_bus_open_user(&bus_) < 0) return;
        static const sd_bus_vtable vtable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", &FakeNotificationService::onNotify, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("CloseNotification", "u", "", &FakeNotificationService::onClose, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_SIGNAL("ActionInvoked", "us", 0),
            SD_BUS_SIGNAL("NotificationClosed", "uu", 0),
            SD_BUS_VTABLE_END,
        };
        sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/Notifications", "org.freedesktop.Notifications", vtable, this);
        ready_ = sd_bus_request_name(bus_, "org.freedesktop.Notifications", 0) >= 0;
        thread_ = std::thread([this] {
            while (!stop_) {
                flushPendingSignals();
                if (sd_bus_process(bus_, nullptr) > 0) continue;
                sd_bus_wait(bus_, 20000);
            }
        });
    }
    ~FakeNotificationService() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (bus_) sd_bus_flush_close_unref(bus_);
    }
    bool ready() const { return ready_; }

    std::vector<std::string> titles() {
        std::lock_guard lock(mutex_);
        return titles_;
    }
    std::vector<std::uint32_t> closed() {
        std::lock_guard lock(mutex_);
        return closed_;
    }
    // Sends the signal of the user opening (or dismissing) the notification with this id.
    void act(std::uint32_t id, bool open) {
        std::lock_guard lock(mutex_);
        pending_.push_back({id, open});
    }

private:
    static int onNotify(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<FakeNotificationService*>(userdata);
        const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
        std::uint32_t replaces = 0;
        sd_bus_message_read(m, "susss", &app, &replaces, &icon, &summary, &body);
        std::lock_guard lock(self->mutex_);
        self->titles_.push_back(summary ? summary : "");
        return sd_bus_reply_method_return(m, "u", static_cast<std::uint32_t>(self->titles_.size()));
    }

    static int onClose(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<FakeNotificationService*>(userdata);
        std::uint32_t id = 0;
        sd_bus_message_read(m, "u", &id);
        {
            std::lock_guard lock(self->mutex_);
            self->closed_.push_back(id);
        }
        return sd_bus_reply_method_return(m, "");
    }

    void flushPendingSignals() {
        std::vector<std::pair<std::uint32_t, bool>> pending;
        {
            std::lock_guard lock(mutex_);
            pending.swap(pending_);
        }
        for (auto [id, open] : pending) {
            if (open) {
                sd_bus_emit_signal(bus_, "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "ActionInvoked", "us", id,
                                   "default");
            } else {
                sd_bus_emit_signal(bus_, "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "NotificationClosed", "uu",
                                   id, 2u);
            }
        }
    }

    sd_bus* bus_ = nullptr;
    bool ready_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> titles_;
    std::vector<std::uint32_t> closed_;
    std::vector<std::pair<std::uint32_t, bool>> pending_;
};

}  // namespace

TEST(SessionBusUserNotifications, PostedNotificationsReachTheDesktopAndAnswersComeBack) {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs a session bus; CTest runs it under dbus-run-session";
    FakeNotificationService service;
    ASSERT_TRUE(service.ready());
    outside::dispatch::TestScheduler scheduler;
    DesktopNotificationCenter center;
    std::vector<std::pair<std::string, UserNotificationResponse>> answers;
    center.setResponseHandler([&](const std::string& id, UserNotificationResponse r) { answers.emplace_back(id, r); });

    std::optional<outside::Status> posted;
    center.post({"first", "Tallykeep", "A password needs attention", "dialog-password"}, [&](outside::Status s) { posted = s; });
    center.post({"second", "Tallykeep", "Another one", ""}, nullptr);
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return posted.has_value(); }, std::chrono::seconds(10)));
    EXPECT_TRUE(*posted);
    EXPECT_EQ(service.titles(), (std::vector<std::string>{"Tallykeep", "Tallykeep"}));

    service.act(2, false);  // the user dismisses the second
    service.act(1, true);   // and opens the first
    service.act(7, true);   // another program's notification: not ours to answer
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return answers.size() >= 2; }, std::chrono::seconds(10)));
    EXPECT_EQ(answers[0], std::make_pair(std::string("second"), UserNotificationResponse::Dismissed));
    EXPECT_EQ(answers[1], std::make_pair(std::string("first"), UserNotificationResponse::DefaultAction));
}

namespace {

// Records the links it is asked to open instead of opening them.
class RecordingWorkspace final : public outside::desktop::Workspace {
public:
    void openURL(std::string_view url) override {
        std::lock_guard lock(mutex_);
        opened_.emplace_back(url);
    }
    std::vector<std::string> opened() {
        std::lock_guard lock(mutex_);
        return opened_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> opened_;
};

}  // namespace

TEST(SessionBusUserNotifications, ANotificationsLinkIsOpenedOnlyWhenTheUserClicksIt) {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs a session bus; CTest runs it under dbus-run-session";
    FakeNotificationService service;
    ASSERT_TRUE(service.ready());
    auto workspace = std::make_shared<RecordingWorkspace>();
    outside::desktop::Workspace::setShared(workspace);
    outside::dispatch::TestScheduler scheduler;
    DesktopNotificationCenter center;
    std::vector<std::string> answered;
    center.setResponseHandler([&](const std::string& id, UserNotificationResponse) { answered.push_back(id); });

    std::optional<outside::Status> posted;
    center.post({"opened", "Tallykeep", "One", "", "https://links.example/open"}, nullptr);
    center.post({"dismissed", "Tallykeep", "Two", "", "https://links.example/dismissed"}, nullptr);
    center.post({"plain", "Tallykeep", "Three", ""}, [&](outside::Status s) { posted = s; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return posted.has_value(); }, std::chrono::seconds(10)));
    service.act(2, false);
    service.act(3, true);
    service.act(1, true);
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return answered.size() >= 3; }, std::chrono::seconds(10)));
    EXPECT_EQ(workspace->opened(), (std::vector<std::string>{"https://links.example/open"}));
    outside::desktop::Workspace::setShared(nullptr);
}

TEST(SessionBusUserNotifications, ARemovedNotificationIsClosedOnTheDesktopAndAnswersNoMore) {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs a session bus; CTest runs it under dbus-run-session";
    FakeNotificationService service;
    ASSERT_TRUE(service.ready());
    outside::dispatch::TestScheduler scheduler;
    DesktopNotificationCenter center;
    std::vector<std::string> answered;
    center.setResponseHandler([&](const std::string& id, UserNotificationResponse) { answered.push_back(id); });
    std::optional<outside::Status> posted;
    center.post({"first", "Tallykeep", "Enter the code", ""}, nullptr);
    center.post({"second", "Tallykeep", "Another one", ""}, [&](outside::Status s) { posted = s; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return posted.has_value(); }, std::chrono::seconds(10)));

    center.remove("first");
    center.remove("never-posted");
    EXPECT_EQ(service.closed(), std::vector<std::uint32_t>{1});
    service.act(1, true);   // too late: it was taken back
    service.act(2, true);
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return !answered.empty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(answered, std::vector<std::string>{"second"});
}

TEST(UserNotificationCenterTest, WithoutASessionBusPostingFails) {
    const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string restore = saved ? saved : "";
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    outside::dispatch::TestScheduler scheduler;
    {
        DesktopNotificationCenter center;
        std::optional<outside::Status> posted;
        center.post({"x", "Title", "Body", ""}, [&](outside::Status s) { posted = s; });
        scheduler.runUntilIdle();
        ASSERT_TRUE(posted);
        ASSERT_FALSE(*posted);
        EXPECT_TRUE(posted->error().is(kErrorDomain, static_cast<std::int64_t>(ErrorCode::ServiceUnavailable)));
    }
    if (saved) setenv("DBUS_SESSION_BUS_ADDRESS", restore.c_str(), 1);
    else unsetenv("DBUS_SESSION_BUS_ADDRESS");
}
