// The windows on the X display, as the window server stacks them: front to back, desktop
// elements (the desktop's own background window) left out. Each window is a dictionary with
// "layer" (0 for an ordinary application window, 20 for a dock or panel, 101 for a window that
// bypasses the window manager: menus, tooltips, popups) and, when the window names its
// process, "ownerProcessIdentifier" (its _NET_WM_PID); "windowNumber" is its X window. The stacking is the window manager's
// client list when it keeps one, else the order of the root window's children.
//
// Synchronous, over a connection of its own; any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Value.h"

namespace outside::desktop {

// None when no X display can be reached (`display`, else the session's DISPLAY).
std::optional<std::vector<Value::Dictionary>> onScreenWindows(const std::optional<std::string>& display = std::nullopt);

}  // namespace outside::desktop
