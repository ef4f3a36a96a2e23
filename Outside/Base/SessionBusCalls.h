// The session bus calls of libsystemd (and the few system bus and login calls beside them), loaded with it on first use: a program that links code
// speaking on the session bus but never starts it (most short runs) does not load libsystemd
// and the six libraries it brings. Included only by sources built with libsystemd's headers
// on their include path (they need its headers, never its library).
#pragma once

#include <dlfcn.h>
#include <sys/auxv.h>
#include <sys/types.h>
#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <type_traits>

namespace outside {

struct SessionBusCalls {
    decltype(&sd_bus_open_user) openUser = nullptr;
    decltype(&sd_bus_new) newBus = nullptr;
    decltype(&sd_bus_set_address) setAddress = nullptr;
    decltype(&sd_bus_set_bus_client) setBusClient = nullptr;
    decltype(&sd_bus_start) start = nullptr;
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
    // Reading nested replies (arrays, dictionaries, variants) and properties.
    decltype(&sd_bus_message_enter_container) enterContainer = nullptr;
    decltype(&sd_bus_message_exit_container) exitContainer = nullptr;
    decltype(&sd_bus_message_peek_type) peekType = nullptr;
    decltype(&sd_bus_message_skip) skip = nullptr;
    decltype(&sd_bus_message_read_basic) readBasic = nullptr;
    decltype(&sd_bus_message_read_array) readArray = nullptr;
    decltype(&sd_bus_get_property) getProperty = nullptr;

    bool complete() const {
        return openUser && newBus && setAddress && setBusClient && start && unref && flush && flushCloseUnref && matchSignal && process && wait && emitSignal && callMethod &&
               messageRead && messageUnref && errorFree && openSystem && getPropertyTrivial && pidGetSession && uidGetDisplay && enterContainer &&
               exitContainer && peekType && skip && readBasic && readArray && getProperty;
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
        find(loaded.newBus, "sd_bus_new");
        find(loaded.setAddress, "sd_bus_set_address");
        find(loaded.setBusClient, "sd_bus_set_bus_client");
        find(loaded.start, "sd_bus_start");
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
        find(loaded.enterContainer, "sd_bus_message_enter_container");
        find(loaded.exitContainer, "sd_bus_message_exit_container");
        find(loaded.peekType, "sd_bus_message_peek_type");
        find(loaded.skip, "sd_bus_message_skip");
        find(loaded.readBasic, "sd_bus_message_read_basic");
        find(loaded.readArray, "sd_bus_message_read_array");
        find(loaded.getProperty, "sd_bus_get_property");
        return loaded.complete() ? loaded : SessionBusCalls{};
    }();
    return calls;
}

// Opens the user's session bus. A set-group-ID program (an installed entitled one) runs in the
// C library's secure mode, where libsystemd reads nothing of the session's environment: there
// the bus's address is read from it here (DBUS_SESSION_BUS_ADDRESS, else the bus under
// XDG_RUNTIME_DIR), as any program of the user would find it; the group grants no access to
// files, so the environment steers nothing the user could not reach anyway.
inline int openUserSessionBus(const SessionBusCalls& calls, sd_bus** bus) {
    if (::getauxval(AT_SECURE) == 0) return calls.openUser(bus);
    std::string address;
    if (const char* given = std::getenv("DBUS_SESSION_BUS_ADDRESS"); given && *given) {
        address = given;
    } else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        address = std::string("unix:path=") + runtime + "/bus";
    } else {
        return -ENOMEDIUM;
    }
    sd_bus* opened = nullptr;
    int r = calls.newBus(&opened);
    if (r < 0) return r;
    if ((r = calls.setAddress(opened, address.c_str())) < 0 || (r = calls.setBusClient(opened, 1)) < 0 ||
        (r = calls.start(opened)) < 0) {
        calls.unref(opened);
        return r;
    }
    *bus = opened;
    return 0;
}

}  // namespace outside
