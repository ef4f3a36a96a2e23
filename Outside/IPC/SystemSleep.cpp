/*
 * Talks to the login manager over the system bus, either to hold a lock against idle sleep or to
 * hear that sleep is coming. Both functions open a connection of their own and answer with a
 * shared_ptr whose release undoes the work: one closes the lock's descriptor, the other stops and
 * joins a listening thread.
 */
#include "Outside/IPC/SystemSleep.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "Outside/Base/SessionBusCalls.h"
#include "Outside/IPC/_LoginManager.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Log/Log.h"

namespace outside::ipc {

namespace {

const log::Handle& sleepLog() {
    static const log::Handle handle("com.zantic.outside.IPC", "SystemSleep");
    return handle;
}

sd_bus* openSystemBus() {
    const auto& calls = sessionBusCalls();
    sd_bus* bus = nullptr;
    if (!calls.complete() || calls.openSystem(&bus) < 0) return nullptr;
    return bus;
}

// Listens on its own bus and thread until it goes.
struct WillSleepObserver {
    sd_bus* bus = nullptr;
    std::function<void()> willSleep;
    std::atomic<bool> stop{false};
    std::thread thread;

    // The signal also comes with false when the system wakes, which is ignored. A bus boolean is
    // read into an int. The queued call holds its own copy of willSleep, so it does not depend on
    // the observer still being there.
    static int onPrepareForSleep(sd_bus_message* message, void* userdata, sd_bus_error*) {
        auto* self = static_cast<WillSleepObserver*>(userdata);
        int starting = 0;
        if (sessionBusCalls().messageRead(message, "b", &starting) >= 0 && starting)
            dispatch::Queue::main()->async([willSleep = self->willSleep] { willSleep(); });
        return 0;
    }
    // The thread uses the bus, so it must have ended before the connection is closed. The join can
    // take up to one wait of 50 ms, plus the work in hand.
    ~WillSleepObserver() {
        stop = true;
        if (thread.joinable()) thread.join();
        if (bus) sessionBusCalls().flushCloseUnref(bus);
    }
};

}  // namespace

std::shared_ptr<void> holdIdleSleepOff(const std::string& who, const std::string& why) {
    sd_bus* bus = openSystemBus();
    if (!bus) return nullptr;
    const auto& calls = sessionBusCalls();
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int lock = -1;
    const int r = calls.callMethod(bus, login::kService, login::kManagerPath, login::kManagerInterface, "Inhibit", &error, &reply, "ssss", "idle", who.c_str(), why.c_str(),
                                   "block");
    // The reply owns the descriptor it carries: ours is a copy.
    if (r >= 0 && calls.messageRead(reply, "h", &lock) >= 0 && lock >= 0) lock = ::fcntl(lock, F_DUPFD_CLOEXEC, 3);
    else lock = -1;
    if (r < 0) sleepLog().error("The login manager keeps no lock against idle sleep: {}", {log::Pub(error.message ? error.message : "no answer")});
    if (reply) calls.messageUnref(reply);
    calls.errorFree(&error);
    calls.flushCloseUnref(bus);
    if (lock < 0) return nullptr;
    // The login manager keeps the lock while a copy of its descriptor is open, so it outlasts the
    // connection closed above and ends in this deleter.
    return std::shared_ptr<void>(new int(lock), [](void* held) {
        auto* descriptor = static_cast<int*>(held);
        ::close(*descriptor);
        delete descriptor;
    });
}

std::shared_ptr<void> observeSystemWillSleep(std::function<void()> willSleep) {
    auto observer = std::make_shared<WillSleepObserver>();
    observer->willSleep = std::move(willSleep);
    observer->bus = openSystemBus();
    if (!observer->bus) return nullptr;
    const auto& calls = sessionBusCalls();
    if (calls.matchSignal(observer->bus, nullptr, login::kService, login::kManagerPath, login::kManagerInterface, "PrepareForSleep", &WillSleepObserver::onPrepareForSleep,
                          observer.get()) < 0) {
        sleepLog().error("Cannot hear of the system going to sleep");
        return nullptr;
    }
    // The thread gets a plain pointer: a shared one would keep the observer alive, and the
    // destructor that stops the thread would not run.
    WillSleepObserver* self = observer.get();
    observer->thread = std::thread([self] {
        const auto& calls = sessionBusCalls();
        while (!self->stop) {
            const int r = calls.process(self->bus, nullptr);
            if (r < 0) {
                sleepLog().error("Lost the system bus; the system's sleep goes unheard from now on");
                return;
            }
            if (r > 0) continue;
            // Woken at least every 50 ms to see whether the observer went.
            calls.wait(self->bus, 50000);
        }
    });
    return observer;
}

}  // namespace outside::ipc
