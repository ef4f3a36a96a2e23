// The desktop's notification service on the session bus: its bus name, object and interface.
#pragma once

namespace outside::notifications::bus {
inline constexpr const char* kService = "org.freedesktop.Notifications";
inline constexpr const char* kPath = "/org/freedesktop/Notifications";
inline constexpr const char* kInterface = "org.freedesktop.Notifications";
}  // namespace outside::notifications::bus
