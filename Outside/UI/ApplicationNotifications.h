// Names of the notifications an application host posts on the default notification centre
// (outside::NotificationCenter): the application became active, resigned being active or is about
// to quit, a
// window became or stopped being the key window. The window notifications carry the window
// (an opaque pointer the host chooses, the same for both) as their object. Every window that
// became key resigns before it goes away, so an observer may keep the pointers it was given
// until their resign.
//
// Posted on the main queue.
#pragma once

namespace outside::ui {

inline constexpr const char* ApplicationDidBecomeActiveNotification = "OutsideUIApplicationDidBecomeActiveNotification";
inline constexpr const char* ApplicationDidResignActiveNotification = "OutsideUIApplicationDidResignActiveNotification";
// Posted once, when the application is about to quit.
inline constexpr const char* ApplicationWillTerminateNotification = "OutsideUIApplicationWillTerminateNotification";
inline constexpr const char* WindowDidBecomeKeyNotification = "OutsideUIWindowDidBecomeKeyNotification";
inline constexpr const char* WindowDidResignKeyNotification = "OutsideUIWindowDidResignKeyNotification";

}  // namespace outside::ui
