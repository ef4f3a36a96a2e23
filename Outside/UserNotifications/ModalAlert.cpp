/*
 * Shows an alert as a desktop notification and lets a thread wait for the button pressed. create()
 * checks the dictionary, opens a connection for this one alert, subscribes to the service's
 * signals, and only then sends Notify and keeps the returned number. The signals are dispatched
 * while receiveResponse() drives that connection: the callbacks store the first answer and the
 * loop returns it. cancel() may come from another thread and works through a flag plus a call that
 * closes the notification.
 */
#include "Outside/UserNotifications/ModalAlert.h"
#include "Outside/UserNotifications/_NotificationServiceNames.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "Outside/Base/SessionBusCalls.h"
#include "Outside/Base/XMLText.h"
#include "Outside/Log/Log.h"

namespace outside::notifications {
namespace {


const log::Handle& alertLog() {
    static const log::Handle handle("com.zantic.outside.UserNotifications", "Alert");
    return handle;
}

// A missing key, a value that is no string and an empty string all read as empty, which create()
// takes as no such button, no message or, for the header, an invalid alert.
std::string text(const Value::Dictionary& dictionary, std::string_view key) {
    auto it = dictionary.find(key);
    return it != dictionary.end() && it->second.asString() ? *it->second.asString() : std::string();
}

// The icon the notification shows: the theme icon named after the bundle identifier of the
// icon description, else none.
std::string iconName(const Value::Dictionary& dictionary) {
    auto it = dictionary.find("IconConfiguration");
    if (it == dictionary.end()) return {};
    const Value* bundle = it->second.find(IconServiceKey::applicationBundleIdentifier);
    return bundle && bundle->asString() ? *bundle->asString() : std::string();
}

// The desktop reads a notification's body as simple markup: texts that name apps or sites
// come from outside, so their markup characters are shown, never interpreted.
std::string escapedMarkup(const std::string& text) { return outside::xmlEscapedText(text); }

}  // namespace

struct ModalAlert::Impl {
    sd_bus* bus = nullptr;
    std::uint32_t serverID = 0;
    std::mutex mutex;  // the answer
    // Empty until the first signal about this alert. Later signals leave it alone, so the close
    // that follows a button press does not turn the answer into cancel.
    std::optional<AlertFlags> answer;
    // The bus is used by one thread at a time: the waiting one, or the one withdrawing.
    std::mutex busMutex;
    // Atomic and outside busMutex, so cancel() can set it while receiveResponse() holds that mutex
    // through a wait.
    std::atomic<bool> withdrawn{false};

    static int onActionInvoked(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<Impl*>(userdata);
        std::uint32_t id = 0;
        const char* action = nullptr;
        // The match also delivers signals about other notifications, so the number decides whether
        // this one is ours.
        if (sessionBusCalls().messageRead(m, "us", &id, &action) < 0 || id != self->serverID || !action) return 0;
        const std::string_view key(action);
        // A key other than the three sent by create() counts as cancel.
        AlertFlags flags = kAlertCancelResponse;
        if (key == "default") flags = kAlertDefaultResponse;
        else if (key == "alternate") flags = kAlertAlternateResponse;
        else if (key == "other") flags = kAlertOtherResponse;
        std::lock_guard lock(self->mutex);
        if (!self->answer) self->answer = flags;
        return 0;
    }

    static int onClosed(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<Impl*>(userdata);
        std::uint32_t id = 0, reason = 0;
        if (sessionBusCalls().messageRead(m, "uu", &id, &reason) < 0 || id != self->serverID) return 0;
        std::lock_guard lock(self->mutex);
        // The reason is not looked at: expiry, dismissal and withdrawal all answer cancel unless a
        // button came first.
        if (!self->answer) self->answer = kAlertCancelResponse;
        return 0;
    }

    // The caller holds busMutex. The result of the call is ignored, as a notification that is
    // already gone needs no closing; number 0 means none was shown.
    void close() {
        if (!bus || serverID == 0) return;
        const auto& calls = sessionBusCalls();
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        calls.callMethod(bus, bus::kService, bus::kPath, bus::kInterface, "CloseNotification", &error, &reply, "u", serverID);
        calls.errorFree(&error);
        if (reply) calls.messageUnref(reply);
    }
};

ModalAlert::ModalAlert(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Only drops the connection; taking a shown alert back is the work of cancel(). No thread may
// still be inside receiveResponse().
ModalAlert::~ModalAlert() {
    if (impl_->bus) impl_->bus = sessionBusCalls().flushCloseUnref(impl_->bus);
}

std::shared_ptr<ModalAlert> ModalAlert::create(double timeout, AlertFlags, const Value::Dictionary& dictionary, std::int32_t* error) {
    auto fail = [error](std::int32_t code) -> std::shared_ptr<ModalAlert> {
        if (error) *error = code;
        return nullptr;
    };
    const std::string header = text(dictionary, AlertKey::alertHeader);
    if (header.empty()) return fail(kAlertErrorInvalid);
    const auto& calls = sessionBusCalls();
    if (!calls.complete()) return fail(kAlertErrorNoService);
    auto impl = std::make_unique<Impl>();
    if (openUserSessionBus(calls, &impl->bus) < 0) {
        impl->bus = nullptr;
        alertLog().notice("No session bus: the alert cannot be shown");
        return fail(kAlertErrorNoService);
    }
    // The matches keep the raw Impl pointer as their user data. It stays valid when the unique_ptr
    // moves into the ModalAlert, since the Impl itself does not move.
    if (calls.matchSignal(impl->bus, nullptr, nullptr, bus::kPath, bus::kInterface, "ActionInvoked", &Impl::onActionInvoked, impl.get()) < 0 ||
        calls.matchSignal(impl->bus, nullptr, nullptr, bus::kPath, bus::kInterface, "NotificationClosed", &Impl::onClosed, impl.get()) < 0) {
        calls.flushCloseUnref(impl->bus);
        impl->bus = nullptr;
        return fail(kAlertErrorNoService);
    }
    // One action per titled button, under the key that names its answer.
    const std::string titles[3] = {text(dictionary, AlertKey::defaultButtonTitle), text(dictionary, AlertKey::alternateButtonTitle),
                                   text(dictionary, AlertKey::otherButtonTitle)};
    const char* keys[3] = {"default", "alternate", "other"};
    // Points into `titles`, which must therefore live until Notify has been sent.
    const char* actions[6] = {};
    int actionCount = 0;
    // With a default title "OK", no alternate and an other title "Help", the array becomes
    // default, OK, other, Help and the count 4. Skipped buttons leave no gap, and the keys still
    // tell which answer was meant.
    for (int i = 0; i < 3; ++i) {
        if (titles[i].empty()) continue;
        actions[actionCount++] = keys[i];
        actions[actionCount++] = titles[i].c_str();
    }
    const std::string icon = iconName(dictionary);
    const std::string message = escapedMarkup(text(dictionary, AlertKey::alertMessage));
    // The service counts in milliseconds and takes 0 as no expiry: 2.5 seconds become 2500, while
    // a zero or negative timeout becomes 0.
    const std::int32_t expireMilliseconds = timeout > 0 ? static_cast<std::int32_t>(timeout * 1000) : 0;
    sd_bus_error busError = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int r = 0;
    // The notification stays until answered: critical urgency, never expiring unless timed.
    switch (actionCount) {
        // An array's length and elements are separate variadic arguments, so their number is fixed
        // where the call is written and each count of buttons needs a call of its own.
        case 0:
            r = calls.callMethod(impl->bus, bus::kService, bus::kPath, bus::kInterface, "Notify", &busError, &reply, "susssasa{sv}i", "Keyminder", 0u,
                                 icon.c_str(), header.c_str(), message.c_str(), 0, 1, "urgency", "y", 2, expireMilliseconds);
            break;
        case 2:
            r = calls.callMethod(impl->bus, bus::kService, bus::kPath, bus::kInterface, "Notify", &busError, &reply, "susssasa{sv}i", "Keyminder", 0u,
                                 icon.c_str(), header.c_str(), message.c_str(), 2, actions[0], actions[1], 1, "urgency", "y", 2,
                                 expireMilliseconds);
            break;
        case 4:
            r = calls.callMethod(impl->bus, bus::kService, bus::kPath, bus::kInterface, "Notify", &busError, &reply, "susssasa{sv}i", "Keyminder", 0u,
                                 icon.c_str(), header.c_str(), message.c_str(), 4, actions[0], actions[1], actions[2], actions[3], 1,
                                 "urgency", "y", 2, expireMilliseconds);
            break;
        // Only 6 is left here, as the count grows in steps of two up to three buttons.
        default:
            r = calls.callMethod(impl->bus, bus::kService, bus::kPath, bus::kInterface, "Notify", &busError, &reply, "susssasa{sv}i", "Keyminder", 0u,
                                 icon.c_str(), header.c_str(), message.c_str(), 6, actions[0], actions[1], actions[2], actions[3],
                                 actions[4], actions[5], 1, "urgency", "y", 2, expireMilliseconds);
            break;
    }
    // Signals arriving during the call are queued by sd-bus and dispatched by a later process(),
    // when serverID is already set.
    if (r >= 0) r = calls.messageRead(reply, "u", &impl->serverID);
    // Logged before errorFree() releases the error's name.
    if (r < 0) alertLog().error("The notification service refused an alert: {}", {log::Pub(busError.name ? busError.name : "no reply")});
    calls.errorFree(&busError);
    if (reply) calls.messageUnref(reply);
    if (r < 0) {
        calls.flushCloseUnref(impl->bus);
        impl->bus = nullptr;
        return fail(kAlertErrorRefused);
    }
    if (error) *error = 0;
    // The constructor is private, so std::make_shared cannot reach it.
    return std::shared_ptr<ModalAlert>(new ModalAlert(std::move(impl)));
}

std::int32_t ModalAlert::receiveResponse(double timeout, AlertFlags* responseFlags) {
    const auto& calls = sessionBusCalls();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    for (;;) {
        {
            // The stored answer is checked before the withdrawn flag, so a button pressed before
            // cancel() still counts. The lock ends with this block because the callbacks take it
            // again from inside process().
            std::lock_guard lock(impl_->mutex);
            if (impl_->answer) {
                if (responseFlags) *responseFlags = *impl_->answer;
                return 0;
            }
        }
        if (impl_->withdrawn) {
            if (responseFlags) *responseFlags = kAlertCancelResponse;
            return 0;
        }
        // Taken anew on each pass and released at its end, which gives cancel() its chance to
        // close the notification between two waits.
        std::lock_guard bus(impl_->busMutex);
        // The deadline is ignored for a timeout of 0. Closing here is safe against cancel()
        // because busMutex is held.
        if (timeout > 0 && std::chrono::steady_clock::now() >= deadline) {
            impl_->close();
            if (responseFlags) *responseFlags = kAlertCancelResponse;
            return 0;
        }
        int r = calls.process(impl_->bus, nullptr);
        // A negative sd-bus result goes to the caller unchanged, and responseFlags is not written.
        if (r < 0) return r;
        if (r > 0) continue;
        // Wakes now and then to see whether the alert was withdrawn or its time is over.
        calls.wait(impl_->bus, 200000);
    }
}

std::int32_t ModalAlert::cancel() {
    // Set before the lock is requested, so the waiting thread sees it on its next pass even if
    // this thread is still queued for the connection.
    impl_->withdrawn = true;
    std::lock_guard bus(impl_->busMutex);
    impl_->close();
    return 0;
}

}  // namespace outside::notifications
