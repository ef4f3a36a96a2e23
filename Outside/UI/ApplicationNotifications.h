// Names of the notifications an application host posts on the default notification centre
// (outside::NotificationCenter): the application became active, resigned being active or is about
// to quit, a
// window became or stopped being the key window. The window notifications carry the window
// (an opaque pointer the host chooses, the same for both) as their object. Every window that
// became key resigns before it goes away, so an observer may keep the pointers it was given
// until their resign.
//
// The window notifications also carry the window itself under `WindowNotificationWindowKey`
// among their objects: a std::weak_ptr<const void> that expires when the window is freed, for an
// observer that keeps windows without keeping them, or their pointers, past their end.
//
// Posted on the main queue.
#pragma once

#include <any>
#include <memory>

#include "Outside/Base/NotificationCenter.h"

namespace outside::ui {

inline constexpr const char* ApplicationDidBecomeActiveNotification = "OutsideUIApplicationDidBecomeActiveNotification";
inline constexpr const char* ApplicationDidResignActiveNotification = "OutsideUIApplicationDidResignActiveNotification";
// Posted once, when the application is about to quit.
inline constexpr const char* ApplicationWillTerminateNotification = "OutsideUIApplicationWillTerminateNotification";
inline constexpr const char* WindowDidBecomeKeyNotification = "OutsideUIWindowDidBecomeKeyNotification";
inline constexpr const char* WindowDidResignKeyNotification = "OutsideUIWindowDidResignKeyNotification";
inline constexpr const char* WindowNotificationWindowKey = "window";

// A window notification for the window known as `identity`, carrying `window`.
inline Notification windowNotification(const char* name, const void* identity, std::weak_ptr<const void> window) {
    Notification notification(name, identity);
    notification.objects[WindowNotificationWindowKey] = std::move(window);
    return notification;
}

// The window a window notification carries (an empty pointer for one that carries none).
inline std::weak_ptr<const void> windowOfNotification(const Notification& notification) {
    const auto found = notification.objects.find(WindowNotificationWindowKey);
    if (found == notification.objects.end()) return {};
    const auto* window = std::any_cast<std::weak_ptr<const void>>(&found->second);
    return window ? *window : std::weak_ptr<const void>();
}

}  // namespace outside::ui
