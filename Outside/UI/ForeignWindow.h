// A window of another program shown in place: `foreignWindow(id)` is the element that embeds
// the window the window system knows by `id` (an X11 window identifier), filling the room it is
// given. The Qt renderer embeds it on an X server (the window becomes a child of the element's
// widget and follows its size); on a platform that cannot embed another program's window, and
// for the identifier 0, the room stays empty.
//
// Main queue only.
#pragma once

#include <cstdint>

#include "Outside/UI/Element.h"

namespace outside::ui {

// The "foreignWindow" hint of the element that embeds a window.
struct ForeignWindow {
    std::uint64_t windowIdentifier = 0;
    bool operator==(const ForeignWindow&) const = default;
};

Element foreignWindow(std::uint64_t windowIdentifier);

}  // namespace outside::ui
