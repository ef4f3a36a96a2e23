// The value a window of values was opened with, as its host keeps it (the value names the
// window: opening it again brings this window forward, and the window's title is made from
// it). Writing gives the window another value, as when the item it shows got a new
// identifier; outside such a window `isAvailable()` is false.
//
// Main queue only, like the host.
#pragma once

#include <functional>
#include <string>

#include "Outside/UI/Environment.h"

namespace outside::ui {

struct WindowValueAccess {
    std::function<std::string()> read;
    std::function<void(const std::string&)> write;
    bool isAvailable() const { return read && write; }
};

namespace env {
// Set by the app host in each window of a window group for values.
inline const EnvironmentKey<WindowValueAccess> windowValue{"windowValue", {}};
}  // namespace env

}  // namespace outside::ui
