// Accessibility notifications a view posts for the whole application, on the default
// notification centre (outside::NotificationCenter), without an object: assistive technologies
// are told through the host (the Qt host hands them to the platform's accessibility layer).
//
// - AccessibilityLayoutChangedNotification: the layout of what is shown changed (a value was
//   revealed, say), so assistive technologies read it again.
//
// Post on the main queue.
#pragma once

#include "Outside/Base/NotificationCenter.h"

namespace outside::ui {

inline constexpr const char* AccessibilityLayoutChangedNotification = "OutsideUIAccessibilityLayoutChangedNotification";

inline void postAccessibilityLayoutChanged() { NotificationCenter::defaultCenter().post(AccessibilityLayoutChangedNotification); }

}  // namespace outside::ui
