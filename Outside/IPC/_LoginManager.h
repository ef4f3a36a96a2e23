// The login manager's names on the system bus, for this library's sources that speak to it.
#pragma once

namespace outside::ipc::login {

inline constexpr const char* kService = "org.freedesktop.login1";
inline constexpr const char* kManagerPath = "/org/freedesktop/login1";
inline constexpr const char* kManagerInterface = "org.freedesktop.login1.Manager";
inline constexpr const char* kSessionInterface = "org.freedesktop.login1.Session";

}  // namespace outside::ipc::login
