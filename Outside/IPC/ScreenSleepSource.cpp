/*
 * Follows a login session's idle hint over the system bus and reports it to a callback as asleep
 * or awake. Setup finds the session, asks the login manager for its object path and subscribes to
 * property changes, after which the first state is reported and a detached thread takes over the
 * bus. Whenever the state cannot be known, the answer leans to asleep.
 */
#include "Outside/IPC/ScreenSleepSource.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "Outside/Base/SessionBusCalls.h"
#include "Outside/IPC/_LoginManager.h"
#include "Outside/Log/Log.h"

namespace outside::ipc {

namespace {

const log::Handle& screenLog() {
    static const log::Handle handle("com.zantic.outside.IPC", "ScreenSleep");
    return handle;
}

// This process's session, else the user's graphical one.
std::string sessionIdentifier(const SessionBusCalls& calls) {
    // Pid 0 asks about the calling process. The library allocates the string, so it is copied and
    // then freed; freeing null is harmless.
    char* session = nullptr;
    if (calls.pidGetSession(0, &session) < 0 || !session) calls.uidGetDisplay(::getuid(), &session);
    std::string identifier = session ? session : "";
    std::free(session);
    return identifier;
}

}  // namespace

struct ScreenSleepSource::Impl {
    std::function<void(bool)> onChange;
    sd_bus* bus = nullptr;
    std::string sessionPath;

    bool idleHint() {
        const auto& calls = sessionBusCalls();
        sd_bus_error error = SD_BUS_ERROR_NULL;
        int value = 0;
        const int r = calls.getPropertyTrivial(bus, login::kService, sessionPath.c_str(), login::kSessionInterface, "IdleHint", &error, 'b', &value);
        calls.errorFree(&error);
        // A hint that cannot be read says nothing: nobody is seen at the screen.
        return r < 0 || value != 0;
    }

    // The signal's content is not examined: any property change of the session triggers a fresh
    // read of the hint, so `onChange` can get the same value several times in a row.
    static int onPropertiesChanged(sd_bus_message*, void* userdata, sd_bus_error*) {
        auto* self = static_cast<Impl*>(userdata);
        self->onChange(self->idleHint());
        return 0;
    }

    bool connect() {
        const auto& calls = sessionBusCalls();
        if (!calls.complete()) return false;
        const std::string session = sessionIdentifier(calls);
        if (session.empty() || calls.openSystem(&bus) < 0) return false;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        const char* path = nullptr;
        const int r = calls.callMethod(bus, login::kService, login::kManagerPath, login::kManagerInterface, "GetSession", &error, &reply, "s",
                                       session.c_str());
        // `path` points into the reply, so it is copied before the reply is released.
        if (r >= 0 && calls.messageRead(reply, "o", &path) >= 0 && path) sessionPath = path;
        if (reply) calls.messageUnref(reply);
        calls.errorFree(&error);
        // The match first, so a change right after the first reading is not missed.
        if (sessionPath.empty() ||
            calls.matchSignal(bus, nullptr, login::kService, sessionPath.c_str(), "org.freedesktop.DBus.Properties", "PropertiesChanged", &Impl::onPropertiesChanged,
                              this) < 0) {
            bus = calls.unref(bus);
            return false;
        }
        return true;
    }
};

std::shared_ptr<ScreenSleepSource> ScreenSleepSource::start(std::function<void(bool asleep)> onChange) {
    // The signal match keeps a raw pointer to this object. The shared pointer captured by the
    // thread keeps it alive even when the caller drops the returned source.
    auto impl = std::make_shared<Impl>();
    impl->onChange = std::move(onChange);
    if (!impl->connect()) {
        screenLog().notice("No login session to tell whether the screen sleeps; it counts as asleep");
        return nullptr;
    }
    // This first call runs on the caller's thread, before the worker exists, so calls to
    // `onChange` never overlap.
    impl->onChange(impl->idleHint());
    // The thread keeps the source for the rest of the process.
    std::thread([impl] {
        const auto& calls = sessionBusCalls();
        while (true) {
            // Signal callbacks run inside this call. A positive result means there may be more
            // queued, so the loop drains the bus before it sleeps in wait(), which has no time
            // limit.
            const int r = calls.process(impl->bus, nullptr);
            if (r < 0) {
                screenLog().error("Lost the system bus; the screen counts as asleep from now on");
                // There is no reconnection: this is the last update the callback gets.
                impl->onChange(true);
                return;
            }
            if (r > 0) continue;
            calls.wait(impl->bus, UINT64_MAX);
        }
    }).detach();
    return std::make_shared<ScreenSleepSource>(impl);
}

}  // namespace outside::ipc
