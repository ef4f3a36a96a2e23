/*
 * Shows notifications through the session bus's Notify call and turns the service's signals back
 * into opened links, response callbacks and released waiters. A post runs synchronously on the
 * caller's thread over one connection, and the number the service returns becomes the key for the
 * identifier, the link and the waiting handler. A receiver thread reads signals on a second
 * connection, looks the number up and hands callbacks to the main queue. One mutex guards these
 * maps and is held across the Notify call, so a quick answer cannot be looked up before its number
 * is recorded.
 */
#include "Outside/UserNotifications/DesktopNotificationCenter.h"
#include "Outside/UserNotifications/_NotificationServiceNames.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>

#include "Outside/Base/SessionBusCalls.h"
#include "Outside/Desktop/Workspace.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Log/Log.h"

namespace outside::notifications {
namespace {

using bus::kInterface;
using bus::kPath;
using bus::kService;

const log::Handle& notificationLog() {
    static const log::Handle handle("com.zantic.outside.UserNotifications", "Desktop");
    return handle;
}

Error makeError(ErrorCode code, std::string description) {
    return Error::withDescription(std::string(kErrorDomain), static_cast<std::int64_t>(code), std::move(description));
}

// Function-local statics are built on first use, so a centre asked for during static
// initialisation finds them ready. This one mutex covers both the shared centre and the
// per-application map.
std::mutex& sharedMutex() {
    static std::mutex mutex;
    return mutex;
}
std::shared_ptr<UserNotificationCenter>& installedCenter() {
    static std::shared_ptr<UserNotificationCenter> center;
    return center;
}
// The transparent std::less<> lets find() take a string_view without building a string first.
std::map<std::string, std::shared_ptr<UserNotificationCenter>, std::less<>>& applicationCenters() {
    static std::map<std::string, std::shared_ptr<UserNotificationCenter>, std::less<>> centers;
    return centers;
}

}  // namespace

UserNotificationCenter::~UserNotificationCenter() = default;

void UserNotificationCenter::remove(const std::string&) {}

// Fallback for centres that learn nothing of answers: the handler runs when the post completes,
// whether it succeeded or failed, so a waiting caller is still released. DesktopNotificationCenter
// overrides it to wait for the real answer.
void UserNotificationCenter::postAwaitingAnswer(UserNotification notification, UserNotificationAnswerHandler answered) {
    post(std::move(notification), [answered = std::move(answered)](outside::Status) {
        if (answered) answered();
    });
}

// The centre is made under the lock, so concurrent first callers get the same one. Its constructor
// opens the bus connections, which the first caller waits for.
std::shared_ptr<UserNotificationCenter> UserNotificationCenter::shared() {
    std::lock_guard lock(sharedMutex());
    if (!installedCenter()) installedCenter() = std::make_shared<DesktopNotificationCenter>();
    return installedCenter();
}

// Null drops the installed centre, and the next shared() call then builds a desktop one. Whoever
// already holds the old centre keeps it alive.
void UserNotificationCenter::setShared(std::shared_ptr<UserNotificationCenter> center) {
    std::lock_guard lock(sharedMutex());
    installedCenter() = std::move(center);
}

// Each identifier gets a centre with its own connections and receiver thread, kept for later calls
// with the same identifier.
std::shared_ptr<UserNotificationCenter> UserNotificationCenter::forApplication(std::string_view bundleIdentifier) {
    std::lock_guard lock(sharedMutex());
    auto& centers = applicationCenters();
    auto it = centers.find(bundleIdentifier);
    if (it == centers.end())
        it = centers.emplace(std::string(bundleIdentifier), std::make_shared<DesktopNotificationCenter>(std::string(bundleIdentifier))).first;
    return it->second;
}

// A null centre removes the entry, so the next forApplication() call makes a desktop one again; an
// identifier without an entry is left as it is.
void UserNotificationCenter::setForApplication(std::string_view bundleIdentifier, std::shared_ptr<UserNotificationCenter> center) {
    std::lock_guard lock(sharedMutex());
    auto& centers = applicationCenters();
    if (center) centers.insert_or_assign(std::string(bundleIdentifier), std::move(center));
    else if (auto it = centers.find(bundleIdentifier); it != centers.end()) centers.erase(it);
}

// State shared by posting threads and the receiver thread. The mutex guards the maps, the handler
// and the use of sendBus in show() and remove(). receiveBus belongs to the receiver thread while
// that runs, so stop() touches it only after the join. desktopEntry needs no lock because it is
// set before start() and only read afterwards.
struct DesktopNotificationCenter::Impl {
    std::mutex mutex;
    sd_bus* sendBus = nullptr;
    sd_bus* receiveBus = nullptr;
    // An entry lives from a successful Notify until the first response, close or remove(); its
    // absence is what makes respond() ignore a signal.
    std::map<std::uint32_t, std::string> identifiersByServerID;
    // The links of the notifications that carry one, opened on their default action.
    std::map<std::uint32_t, std::string> urlsByServerID;
    ResponseHandler handler;
    // Who waits for the answer to one notification.
    std::map<std::uint32_t, UserNotificationAnswerHandler> answersByServerID;
    // Atomic because stop() sets it while the receiver thread reads it without the mutex.
    std::atomic<bool> stopping{false};
    std::thread receiver;
    // The application the notifications are posted for (its desktop entry); empty: this program.
    std::string desktopEntry;

    // The first response wins, because the entry is erased under the lock. If number 5 is clicked
    // and the service then reports it closed with reason 2, the click gives DefaultAction and the
    // close finds no entry, so no Dismissed follows. Link and handler are copied out so that the
    // workspace is not called with the mutex held.
    void respond(std::uint32_t serverID, UserNotificationResponse response) {
        std::string identifier, url;
        ResponseHandler h;
        {
            std::lock_guard lock(mutex);
            auto it = identifiersByServerID.find(serverID);
            if (it == identifiersByServerID.end()) return;  // another program's notification
            identifier = it->second;
            identifiersByServerID.erase(it);
            if (auto link = urlsByServerID.find(serverID); link != urlsByServerID.end()) {
                // A dismissal leaves `url` empty, yet the link is erased all the same, since no
                // later signal for this number may open it.
                if (response == UserNotificationResponse::DefaultAction) url = link->second;
                urlsByServerID.erase(link);
            }
            h = handler;
        }
        // The desktop's opener is handed only what parses as an absolute URL.
        if (!url.empty()) desktop::Workspace::shared()->openURL(url);
        // Checked only after the link was opened: a click opens the link even when no response
        // handler is set.
        if (!h) return;
        dispatch::Queue::main()->async([h, identifier, response] { h(identifier, response); });
    }

    // The one waiting for this notification's answer, if any, hears that it came (or that the
    // notification is gone).
    void answered(std::uint32_t serverID) {
        UserNotificationAnswerHandler waiting;
        {
            std::lock_guard lock(mutex);
            auto it = answersByServerID.find(serverID);
            if (it == answersByServerID.end()) return;
            // Moved out and erased in one locked step, so the handler runs at most once even
            // though a click and a close may both arrive for the number.
            waiting = std::move(it->second);
            answersByServerID.erase(it);
        }
        if (waiting) dispatch::Queue::main()->async(std::move(waiting));
    }

    // Runs on the receiver thread, inside process(). answered() comes first, so the waiting
    // caller's handler is queued ahead of the general response handler.
    static int onActionInvoked(sd_bus_message* m, void* userdata, sd_bus_error*) {
        std::uint32_t id = 0;
        const char* action = nullptr;
        if (sessionBusCalls().messageRead(m, "us", &id, &action) >= 0 && action && std::string_view(action) == "default") {
            static_cast<Impl*>(userdata)->answered(id);
            static_cast<Impl*>(userdata)->respond(id, UserNotificationResponse::DefaultAction);
        }
        return 0;
    }

    static int onClosed(sd_bus_message* m, void* userdata, sd_bus_error*) {
        std::uint32_t id = 0, reason = 0;
        if (sessionBusCalls().messageRead(m, "uu", &id, &reason) < 0) return 0;
        // Whoever waits is released however it went; but only reason 2 (dismissed by the user)
        // is a response: expired (1) and closed by a call (3) are none.
        static_cast<Impl*>(userdata)->answered(id);
        if (reason == 2)
            static_cast<Impl*>(userdata)->respond(id, UserNotificationResponse::Dismissed);
        else
            static_cast<Impl*>(userdata)->forget(id);
        return 0;
    }

    // A notification gone without an answer is no longer ours: the service may give its number
    // to another one.
    void forget(std::uint32_t serverID) {
        // Erasing a number that is not in the maps does nothing, so closes of other programs'
        // notifications pass through here without effect.
        std::lock_guard lock(mutex);
        identifiersByServerID.erase(serverID);
        urlsByServerID.erase(serverID);
    }

    // Shows the notification; `answered`, when given, is kept for its answer once it is shown.
    outside::Status show(const UserNotification& notification, const std::shared_ptr<UserNotificationAnswerHandler>& answered);

    // Failure here is not reported to the constructor's caller: without the library or either
    // connection both pointers stay null, no thread starts, and show() answers ServiceUnavailable.
    // The matches are added before the thread starts, so two threads do not use the receiving
    // connection at once.
    void start() {
        const auto& bus = sessionBusCalls();
        if (!bus.complete()) {
            notificationLog().notice("No session bus library: user notifications cannot be shown");
            return;
        }
        if (openUserSessionBus(bus, &sendBus) < 0 || openUserSessionBus(bus, &receiveBus) < 0) {
            // unref returns null, so neither show() nor stop() meets a half-open pair when only
            // the first connection succeeded.
            if (sendBus) sendBus = bus.unref(sendBus);
            if (receiveBus) receiveBus = bus.unref(receiveBus);
            notificationLog().notice("No session bus: user notifications cannot be shown");
            return;
        }
        if (bus.matchSignal(receiveBus, nullptr, nullptr, kPath, kInterface, "ActionInvoked", &Impl::onActionInvoked, this) < 0 ||
            bus.matchSignal(receiveBus, nullptr, nullptr, kPath, kInterface, "NotificationClosed", &Impl::onClosed, this) < 0) {
            notificationLog().error("Could not follow answers to user notifications");
        }
        receiver = std::thread([this, &bus] {
            while (!stopping) {
                int r = bus.process(receiveBus, nullptr);
                if (r < 0) return;
                // A positive result means something was handled and more may be queued, so the
                // queue is drained before the thread sleeps.
                if (r > 0) continue;
                bus.wait(receiveBus, 500000);  // wakes now and then to see whether to stop
            }
        });
    }

    // The order matters: the flag ends the loop, the join waits for the thread to leave
    // receiveBus, and only then are the connections closed. The join can last about half a second,
    // the length of one wait.
    void stop() {
        stopping = true;
        if (receiver.joinable()) receiver.join();
        // Both stay null unless the calls were loaded.
        if (sendBus) sendBus = sessionBusCalls().flushCloseUnref(sendBus);
        if (receiveBus) receiveBus = sessionBusCalls().flushCloseUnref(receiveBus);
    }
};

DesktopNotificationCenter::DesktopNotificationCenter() : impl_(std::make_shared<Impl>()) { impl_->start(); }

DesktopNotificationCenter::DesktopNotificationCenter(std::string applicationBundleIdentifier) : impl_(std::make_shared<Impl>()) {
    impl_->desktopEntry = std::move(applicationBundleIdentifier);
    impl_->start();
}

// Handlers still waiting for an answer go away with the maps and are not called.
DesktopNotificationCenter::~DesktopNotificationCenter() { impl_->stop(); }

void DesktopNotificationCenter::setResponseHandler(ResponseHandler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->handler = std::move(handler);
}

// The notification is already shown or refused when this returns; the completion is queued, not
// called from inside post().
void DesktopNotificationCenter::post(UserNotification notification, std::function<void(outside::Status)> completion) {
    const outside::Status status = impl_->show(notification, nullptr);
    if (completion) dispatch::Queue::main()->async([completion = std::move(completion), status] { completion(status); });
}

void DesktopNotificationCenter::postAwaitingAnswer(UserNotification notification, UserNotificationAnswerHandler answered) {
    // The holder is shared so that show() can move the handler out on success only; after a
    // failure it is still here to be queued.
    auto waiting = std::make_shared<UserNotificationAnswerHandler>(std::move(answered));
    // Not shown: nobody can answer it.
    if (!impl_->show(notification, waiting) && *waiting) dispatch::Queue::main()->async(std::move(*waiting));
}

outside::Status DesktopNotificationCenter::Impl::show(const UserNotification& notification,
                                                      const std::shared_ptr<UserNotificationAnswerHandler>& answered) {
    // Held through the blocking call, which also sends posts from several threads one after
    // another, as an sd-bus connection must not be used by two threads at once.
    std::lock_guard lock(mutex);
    if (!sendBus) return makeError(ErrorCode::ServiceUnavailable, "The desktop's notification service is not reachable.");
    const auto& bus = sessionBusCalls();
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    // The "default" action is what the desktop runs when the notification is clicked. A caution
    // has the critical urgency (2) and no time-out (0); others the desktop's own time-out (-1).
    const std::string label = notification.defaultActionLabel.empty() ? "Open" : notification.defaultActionLabel;
    // The "desktop-entry" hint names the application the notification is shown as.
    const auto notify = [&](auto... hintsAndTimeout) {
        // The arguments follow the signature: an array is passed as its length and then its
        // elements, so `2, "default", label` is one key and label pair. The 0u asks for a new
        // notification instead of replacing one. The pack supplies the hint count, the hints and
        // the time-out.
        return bus.callMethod(sendBus, kService, kPath, kInterface, "Notify", &error, &reply, "susssasa{sv}i", "Tallykeep", 0u,
                              notification.iconName.c_str(), notification.title.c_str(), notification.body.c_str(), 2, "default",
                              label.c_str(), hintsAndTimeout...);
    };
    const char* entry = desktopEntry.c_str();
    // The first argument must equal the number of hints after it, each hint being a key, a type
    // and a value. A caution for an application passes 2 hints and time-out 0; a plain
    // notification of this program passes 0 hints and -1.
    int r = notification.caution ? (desktopEntry.empty() ? notify(1, "urgency", "y", 2, 0)
                                                         : notify(2, "urgency", "y", 2, "desktop-entry", "s", entry, 0))
                                 : (desktopEntry.empty() ? notify(0, -1) : notify(1, "desktop-entry", "s", entry, -1));
    std::uint32_t serverID = 0;
    if (r >= 0) r = bus.messageRead(reply, "u", &serverID);
    outside::Status status;
    if (r < 0) {
        notificationLog().error("The notification service refused a notification: {}", {log::Pub(error.name ? error.name : "no reply")});
        status = makeError(ErrorCode::Refused, "The desktop's notification service refused the notification.");
    } else {
        identifiersByServerID[serverID] = notification.identifier;
        if (!notification.defaultActionURL.empty()) urlsByServerID[serverID] = notification.defaultActionURL;
        // Registered before the lock goes: the answer is looked up under it.
        if (answered) answersByServerID[serverID] = std::move(*answered);
    }
    bus.errorFree(&error);
    if (reply) bus.messageUnref(reply);
    return status;
}

// The entry is erased before the call, so a click still on its way is ignored. A waiting answer
// handler stays registered and is released by the close signal that follows. If several
// notifications share the identifier, only the one with the lowest number is taken back.
void DesktopNotificationCenter::remove(const std::string& identifier) {
    std::lock_guard lock(impl_->mutex);
    auto it = std::find_if(impl_->identifiersByServerID.begin(), impl_->identifiersByServerID.end(),
                           [&](const auto& entry) { return entry.second == identifier; });
    if (it == impl_->identifiersByServerID.end()) return;
    const std::uint32_t serverID = it->first;
    impl_->identifiersByServerID.erase(it);
    impl_->urlsByServerID.erase(serverID);
    if (!impl_->sendBus) return;
    const auto& bus = sessionBusCalls();
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    if (bus.callMethod(impl_->sendBus, kService, kPath, kInterface, "CloseNotification", &error, &reply, "u", serverID) < 0)
        notificationLog().error("The notification service did not take a notification back: {}", {log::Pub(error.name ? error.name : "no reply")});
    bus.errorFree(&error);
    if (reply) bus.messageUnref(reply);
}

}  // namespace outside::notifications
