// The application whose window is in front, passing over the system's own overlays (the
// search overlay and the window manager): the compact password list remembers it when it opens.
//
// What the lookup asks of the desktop is in `VXFrontmostApplicationPlatform`, so a caller (or a
// test) hands its own. Each on-screen window is a dictionary as the window server reports it:
// "layer" (0 for an ordinary application window) and "ownerProcessIdentifier"; either may be
// missing or not an integer. `system()` answers from this session: the running program from the
// application registry, a process's application from its program through the registry, and the
// X display's windows, front to back (`outside::desktop::onScreenWindows`; none without a
// display, when the lookup finds nothing). A process of the web engine
// (`outside::webengine::chromiumExecutable()`) with no record belongs to the registered
// application that started the engine (its page windows are the browser's); any other program
// with no record, whoever started it, is an application without a bundle identifier. The browser and the password manager install their records.
//
// Synchronous; the caller runs it on the main queue.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "Outside/Base/Value.h"
#include "Outside/Desktop/RunningApplication.h"

struct VXFrontmostApplicationPlatform {
    std::function<outside::desktop::RunningApplication()> currentApplication;
    // Front to back, desktop elements left out; none when the window server gives no list.
    std::function<std::optional<std::vector<outside::Value::Dictionary>>()> onScreenWindows;
    std::function<std::optional<outside::desktop::RunningApplication>(std::int32_t processIdentifier)> runningApplication;
    // Whether a bundle identifier belongs to the web browser family.
    std::function<bool(const std::string& bundleIdentifier)> isLumoraFamilyBundleIdentifier;

    static VXFrontmostApplicationPlatform system();
};

// With `allowingCurrentBrowser` inside a browser of the family, that browser; else the owner
// of the frontmost ordinary window that is not a system overlay, or none.
std::optional<outside::desktop::RunningApplication> frontmostApplication(bool allowingCurrentBrowser,
                                                                         const VXFrontmostApplicationPlatform& platform = VXFrontmostApplicationPlatform::system());
