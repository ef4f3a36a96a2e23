// A window of another program shown in place: `foreignWindow(id)` is the element that embeds
// the window the window system knows by `id` (an X11 window identifier), filling the room it is
// given. The Qt renderer embeds it on an X server (the window becomes a child of the element's
// widget and follows its size); on a platform that cannot embed another program's window, and
// for the identifier 0, the room stays empty.
//
// `windowSlot(slot)` is the other direction, the one for a window of a program that is not
// trusted: the element makes a window of its own, filling its room, and tells `slot` that
// window's identifier (0 while there is none). The other program puts its window into it; the
// renderer sizes what sits in the slot to fill it and, before the slot goes, hands it back to
// the root. This side never acts on a window the other program names.
//
// Main queue only.
#pragma once

#include <cstdint>
#include <memory>

#include "Outside/Dispatch/Observable.h"

#include "Outside/UI/Element.h"

namespace outside::ui {

// The "foreignWindow" hint of the element that embeds a window.
struct ForeignWindow {
    std::uint64_t windowIdentifier = 0;
    bool operator==(const ForeignWindow&) const = default;
};

Element foreignWindow(std::uint64_t windowIdentifier);

// Where the window system's identifier of a slot's own window is told.
class WindowSlot {
public:
    outside::Observable<std::uint64_t> windowIdentifier{0};
};

// The "windowSlot" hint of the element that keeps such a window.
struct WindowSlotHint {
    std::shared_ptr<WindowSlot> slot;
    bool operator==(const WindowSlotHint&) const = default;
};

Element windowSlot(std::shared_ptr<WindowSlot> slot);

}  // namespace outside::ui
