// The session bus calls of libsystemd (and the few system bus and login calls beside them), loaded with it on first use: a program that links code
// speaking on the session bus but never starts it (most short runs) does not load libsystemd
// and the six libraries it brings. Included only by sources built with libsystemd's headers
// on their include path (they need its headers, never its library).
#pragma once

#include <dlfcn.h>
#include <sys/types.h>
#include <systemd/sd-bus.h>

#include <type_traits>

namespace outside {

struct SessionBusCalls {
    decltype(&sd_bus_open_user) openUser = nullptr;
    decltype(&sd_bus_unref) unref = nullptr;
    decltype(&sd_bus_flush) flush = nullptr;
    decltype(&sd_bus_flush_close_unref) flushCloseUnref = nullptr;
    decltype(&sd_bus_match_signal) matchSignal = nullptr;
    decltype(&sd_bus_process) process = nullptr;
    decltype(&sd_bus_wait) wait = nullptr;
    decltype(&sd_bus_emit_signal) emitSignal = nullptr;
    decltype(&sd_bus_call_method) callMethod = nullptr;
    decltype(&sd_bus_message_read) messageRead = nullptr;
    decltype(&sd_bus_message_unref) messageUnref = nullptr;
    decltype(&sd_bus_error_free) errorFree = nullptr;
    // The system bus and the login manager's view of sessions (sd-login).
    decltype(&sd_bus_open_system) openSystem = nullptr;
    decltype(&sd_bus_get_property_trivial) getPropertyTrivial = nullptr;
    int (*pidGetSession)(pid_t pid, char** session) = nullptr;
    int (*uidGetDisplay)(uid_t uid, char** session) = nullptr;

    bool complete() const {
        return openUser && unref && flush && flushCloseUnref && matchSignal && process && wait && emitSignal && callMethod &&
               messageRead && messageUnref && errorFree && openSystem && getPropertyTrivial && pidGetSession && uidGetDisplay;
    }
};

// Loaded once and kept for the life of the process; empty (complete() false) when libsystemd
// cannot be loaded or lacks one of the calls.
inline const SessionBusCalls& sessionBusCalls() {
    static const SessionBusCalls calls = [] {
        SessionBusCalls loaded;
        void* library = ::dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return loaded;
        auto find = [library](auto& entry, const char* name) {
            entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(::dlsym(library, name));
        };
        find(loaded.openUser, "sd_bus_open_user");
        find(loaded.unref, "sd_bus_unref");
        find(loaded.flush, "sd_bus_flush");
        find(loaded.flushCloseUnref, "sd_bus_flush_close_unref");
        find(loaded.matchSignal, "sd_bus_match_signal");
        find(loaded.process, "sd_bus_process");
        find(loaded.wait, "sd_bus_wait");
        find(loaded.emitSignal, "sd_bus_emit_signal");
        find(loaded.callMethod, "sd_bus_call_method");
        find(loaded.messageRead, "sd_bus_message_read");
        find(loaded.messageUnref, "sd_bus_message_unref");
        find(loaded.errorFree, "sd_bus_error_free");
        find(loaded.openSystem, "sd_bus_open_system");
        find(loaded.getPropertyTrivial, "sd_bus_get_property_trivial");
        find(loaded.pidGetSession, "sd_pid_get_session");
        find(loaded.uidGetDisplay, "sd_uid_get_display");
        return loaded.complete() ? loaded : SessionBusCalls{};
    }();
    return calls;
}

}  // namespace outside
