// Whether assistive technologies drive the desktop, as its accessibility bus says: the session
// bus's "org.a11y.Bus" at "/org/a11y/bus", interface "org.a11y.Status", whose boolean properties
// "ScreenReaderEnabled" (a screen reader runs) and "IsEnabled" (assistive technologies are on)
// the desktop's accessibility settings keep. Read at each call, synchronously, with the bus's
// own time-out; no bus, no accessibility bus or a property that cannot be read counts as off.
//
// A plain value; any thread.
#pragma once

namespace outside::desktop {

struct AccessibilityStatus {
    bool screenReaderEnabled = false;
    bool assistiveTechnologiesEnabled = false;

    // Switch control stands for an assistive technology other than the screen reader that
    // drives the interface (switch access, an on-screen keyboard): they are on and no screen
    // reader runs. The desktop names no switch control of its own.
    bool switchControlEnabled() const { return assistiveTechnologiesEnabled && !screenReaderEnabled; }

    static AccessibilityStatus current();
    bool operator==(const AccessibilityStatus&) const = default;
};

}  // namespace outside::desktop
