/*
 * Asks the session bus first whether the accessibility bus has an owner, and only then for its two
 * boolean properties. A failure on the way returns the default status with both flags off, and
 * once the bus is open each return closes it first.
 */
#include "Outside/Desktop/AccessibilityStatus.h"

#include "Outside/Base/SessionBusCalls.h"

namespace outside::desktop {

AccessibilityStatus AccessibilityStatus::current() {
    AccessibilityStatus status;
    const auto& calls = sessionBusCalls();
    if (!calls.complete()) return status;
    sd_bus* bus = nullptr;
    if (openUserSessionBus(calls, &bus) < 0 || !bus) return status;
    // Only a running accessibility bus is asked: asking an absent one would have the session
    // bus start it.
    {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        // An int, not a bool: sd-bus stores a "b" value as an int, and a one-byte target would be
        // overrun.
        int running = 0;
        const int r = calls.callMethod(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner", &error, &reply,
                                       "s", "org.a11y.Bus");
        if (r >= 0 && reply && calls.messageRead(reply, "b", &running) < 0) running = 0;
        if (reply) calls.messageUnref(reply);
        calls.errorFree(&error);
        // Tested only after the reply and the error are released, so neither outcome leaks them.
        if (r < 0 || !running) {
            calls.flushCloseUnref(bus);
            return status;
        }
    }
    // Each property fails on its own: one that cannot be read is off, and the other is still asked
    // for.
    const auto read = [&](const char* property) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        int value = 0;
        const int r = calls.getPropertyTrivial(bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Status", property, &error, 'b', &value);
        calls.errorFree(&error);
        return r >= 0 && value != 0;
    };
    status.screenReaderEnabled = read("ScreenReaderEnabled");
    status.assistiveTechnologiesEnabled = read("IsEnabled");
    calls.flushCloseUnref(bus);
    return status;
}

}  // namespace outside::desktop
