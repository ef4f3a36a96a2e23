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
constexpr const char* kMember = "Posted";

const log::Handle& notifyLog() {
    static const log::Handle handle("com.zantic.outside.IPC", "Notifications");
    return handle;
}

}  // namespace

struct SystemNotificationCenter::Impl {
    struct Observer {
        std::string name;
        std::shared_ptr<dispatch::Queue> queue;
        Handler handler;
    };

    std::mutex mutex;
    std::map<Token, Observer> observers;
    Token nextToken = 1;

    // Two bus connections: one owned by the receiving thread, one for posting under `postMutex`
    // (an sd-bus connection must not be used from two threads at once).
    sd_bus* receiveBus = nullptr;
    sd_bus* postBus = nullptr;
    std::mutex postMutex;

    void deliver(const std::string& name) {
        std::vector<Observer> matching;
        {
            std::lock_guard lock(mutex);
            for (const auto& [token, o] : observers)
                if (o.name == name) matching.push_back(o);
        }
        for (auto& o : matching) {
            auto handler = o.handler;
            auto queue = o.queue ? o.queue : dispatch::Queue::global();
            queue->async([handler, name] { handler(name); });
        }
    }

    static int onSignal(sd_bus_message* m, void* userdata, sd_bus_error*) {
        const char* name = nullptr;
        if (sessionBusCalls().messageRead(m, "s", &name) >= 0 && name) static_cast<Impl*>(userdata)->deliver(name);
        return 0;
    }

    void start() {
        const auto& bus = sessionBusCalls();
        if (!bus.complete()) {
            notifyLog().notice("No session bus library: system-wide notifications stay inside this process");
            return;
        }
        if (openUserSessionBus(bus, &receiveBus) < 0 || openUserSessionBus(bus, &postBus) < 0) {
            if (receiveBus) receiveBus = bus.unref(receiveBus);
            if (postBus) postBus = bus.unref(postBus);
            notifyLog().notice("No session bus: system-wide notifications stay inside this process");
            return;
        }
        // The match is in place before the first observer returns, so a notification posted by
        // another process after that is never missed.
        if (bus.matchSignal(receiveBus, nullptr, nullptr, kPath, kInterface, kMember, &Impl::onSignal, this) < 0) {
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
    std::lock_guard lock(impl_->mutex);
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
    std::lock_guard lock(impl_->postMutex);
    const auto& bus = sessionBusCalls();
    int r = bus.emitSignal(impl_->postBus, kPath, kInterface, kMember, "s", name.c_str());
    if (r >= 0) r = bus.flush(impl_->postBus);
    if (r < 0) {
        notifyLog().error("Could not post {} on the session bus; delivering it in this process only", {log::Pub(name)});
        impl_->deliver(name);
    }
}

}  // namespace outside::ipc
