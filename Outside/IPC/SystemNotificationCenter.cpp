/*
 * Sends named posts as signals on the user's session bus and hands the signals that arrive to the
 * observers of the same name. A post leaves through emit() on one connection and returns, to this
 * process too, on a second one that a detached thread reads; deliver() then queues a call for each
 * matching observer. When start() gets no bus, or a signal cannot be sent, post() calls deliver()
 * directly. The observer table and the posting connection have separate mutexes, so a slow bus
 * does not hold up registration.
 */
#include "Outside/IPC/SystemNotificationCenter.h"

#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "Outside/Base/SessionBusCalls.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Log/Log.h"

namespace outside::ipc {

namespace {

constexpr const char* kPath = "/com/zantic/Lumora/Notifications";
constexpr const char* kInterface = "com.zantic.Lumora.Notifications";
// Each member goes with one signature, "s" for Posted and "ss" for PostedWithPayload. The post()
// overloads and the two signal handlers must agree on the pair, or the read fails and the signal
// is dropped.
constexpr const char* kMember = "Posted";
constexpr const char* kPayloadMember = "PostedWithPayload";

const log::Handle& notifyLog() {
    static const log::Handle handle("com.zantic.outside.IPC", "Notifications");
    return handle;
}

}  // namespace

struct SystemNotificationCenter::Impl {
    struct Observer {
        std::string name;
        std::shared_ptr<dispatch::Queue> queue;
        PayloadHandler handler;
    };

    std::mutex mutex;
    std::map<Token, Observer> observers;
    Token nextToken = 1;

    // Two bus connections: one owned by the receiving thread, one for posting under `postMutex`
    // (an sd-bus connection must not be used from two threads at once).
    sd_bus* receiveBus = nullptr;
    sd_bus* postBus = nullptr;
    std::mutex postMutex;

    // Copies the matching observers under the lock and queues their calls after releasing it, so
    // the table is not locked while queues are at work. An observer removed after the copy was
    // taken still gets this call.
    void deliver(const std::string& name, const std::string& payload = {}) {
        std::vector<Observer> matching;
        {
            std::lock_guard lock(mutex);
            for (const auto& [token, o] : observers)
                if (o.name == name) matching.push_back(o);
        }
        for (auto& o : matching) {
            auto handler = o.handler;
            // An observer added with a null queue runs on the global queue.
            auto queue = o.queue ? o.queue : dispatch::Queue::global();
            queue->async([handler, name, payload] { handler(name, payload); });
        }
    }

    // The name points into the message, so deliver() takes it as a std::string before this
    // returns. Returning 0 lets the bus go on to other matches.
    static int onSignal(sd_bus_message* m, void* userdata, sd_bus_error*) {
        const char* name = nullptr;
        if (sessionBusCalls().messageRead(m, "s", &name) >= 0 && name) static_cast<Impl*>(userdata)->deliver(name);
        return 0;
    }

    static int onPayloadSignal(sd_bus_message* m, void* userdata, sd_bus_error*) {
        const char* name = nullptr;
        const char* payload = nullptr;
        if (sessionBusCalls().messageRead(m, "ss", &name, &payload) >= 0 && name && payload) static_cast<Impl*>(userdata)->deliver(name, payload);
        return 0;
    }

    // Emits one signal and flushes it; false when the bus refused it.
    template <class... Arguments>
    bool emit(const char* member, const char* signature, Arguments... arguments) {
        std::lock_guard lock(postMutex);
        const auto& bus = sessionBusCalls();
        int r = bus.emitSignal(postBus, kPath, kInterface, member, signature, arguments...);
        // Emitting may only queue the signal. No thread processes postBus, so it has to be flushed
        // here.
        if (r >= 0) r = bus.flush(postBus);
        return r >= 0;
    }

    void start() {
        const auto& bus = sessionBusCalls();
        if (!bus.complete()) {
            notifyLog().notice("No session bus library: system-wide notifications stay inside this process");
            return;
        }
        // The second open is skipped when the first fails. unref() returns null, so a partial
        // start leaves both pointers null, which post() and isSystemWide() take to mean no bus.
        if (openUserSessionBus(bus, &receiveBus) < 0 || openUserSessionBus(bus, &postBus) < 0) {
            if (receiveBus) receiveBus = bus.unref(receiveBus);
            if (postBus) postBus = bus.unref(postBus);
            notifyLog().notice("No session bus: system-wide notifications stay inside this process");
            return;
        }
        // The match is in place before the first observer returns, so a notification posted by
        // another process after that is never missed.
        if (bus.matchSignal(receiveBus, nullptr, nullptr, kPath, kInterface, kMember, &Impl::onSignal, this) < 0 ||
            bus.matchSignal(receiveBus, nullptr, nullptr, kPath, kInterface, kPayloadMember, &Impl::onPayloadSignal, this) < 0) {
            notifyLog().error("Could not subscribe to notifications on the session bus");
            receiveBus = bus.unref(receiveBus);
            postBus = bus.unref(postBus);
            return;
        }
        std::thread([this, &bus] {
            while (true) {
                int r = bus.process(receiveBus, nullptr);
                if (r < 0) {
                    notifyLog().error("Lost the session bus; notifications from other processes stop");
                    return;
                }
                // A positive result means something was handled and more may be waiting, so
                // process() runs again until it returns 0; only then does the thread wait.
                if (r > 0) continue;
                bus.wait(receiveBus, UINT64_MAX);
            }
        }).detach();
    }
};

SystemNotificationCenter& SystemNotificationCenter::shared() {
    static SystemNotificationCenter* center = new SystemNotificationCenter();  // never destroyed
    return *center;
}

SystemNotificationCenter::SystemNotificationCenter() : impl_(new Impl) { impl_->start(); }

bool SystemNotificationCenter::isSystemWide() const { return impl_->postBus != nullptr; }

SystemNotificationCenter::Token SystemNotificationCenter::addObserver(std::string name,
                                                                      std::shared_ptr<dispatch::Queue> queue,
                                                                      Handler handler) {
    // The wrapper drops the payload, so an observer added this way also hears posts that carry
    // one.
    return addPayloadObserver(std::move(name), std::move(queue),
                              [handler = std::move(handler)](const std::string& posted, const std::string&) { handler(posted); });
}

SystemNotificationCenter::Token SystemNotificationCenter::addPayloadObserver(std::string name, std::shared_ptr<dispatch::Queue> queue,
                                                                             PayloadHandler handler) {
    std::lock_guard lock(impl_->mutex);
    // Tokens start at 1 and count up, so 0 names no observer and removing a token twice does
    // nothing the second time.
    Token token = impl_->nextToken++;
    impl_->observers[token] = Impl::Observer{std::move(name), std::move(queue), std::move(handler)};
    return token;
}

void SystemNotificationCenter::removeObserver(Token token) {
    std::lock_guard lock(impl_->mutex);
    impl_->observers.erase(token);
}

void SystemNotificationCenter::post(const std::string& name) {
    if (!impl_->postBus) {
        impl_->deliver(name);
        return;
    }
    // A signal that went out is not delivered here as well: it comes back through receiveBus, and
    // a direct call would run each local handler twice.
    if (!impl_->emit(kMember, "s", name.c_str())) {
        notifyLog().error("Could not post {} on the session bus; delivering it in this process only", {log::Pub(name)});
        impl_->deliver(name);
    }
}

void SystemNotificationCenter::post(const std::string& name, const std::string& payload) {
    if (!impl_->postBus) {
        impl_->deliver(name, payload);
        return;
    }
    if (!impl_->emit(kPayloadMember, "ss", name.c_str(), payload.c_str())) {
        notifyLog().error("Could not post {} on the session bus; delivering it in this process only", {log::Pub(name)});
        impl_->deliver(name, payload);
    }
}

}  // namespace outside::ipc
