// What the frontmost-application lookup asks of the desktop, so that the area's tests hand
// their own desktop. Each on-screen window is a dictionary as the window server reports it:
// "layer" (0 for an ordinary application window) and "ownerProcessIdentifier"; either may be
// missing or not an integer. `system()` is this session's desktop, which
// `frontmostApplication(bool)` asks. Private to the area.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Lockwell/AppState/VXFrontmostApplication.h"
#include "Outside/Base/Value.h"

struct VXFrontmostApplicationPlatform {
    std::function<outside::desktop::RunningApplication()> currentApplication;
    // Front to back, desktop elements left out; none when the window server gives no list.
    std::function<std::optional<std::vector<outside::Value::Dictionary>>()> onScreenWindows;
    std::function<std::optional<outside::desktop::RunningApplication>(std::int32_t processIdentifier)> runningApplication;
    // Whether a bundle identifier belongs to the web browser family.
    std::function<bool(const std::string& bundleIdentifier)> isLumoraFamilyBundleIdentifier;

    static VXFrontmostApplicationPlatform system();
};

// The lookup of `frontmostApplication(bool)` on `platform`.
std::optional<outside::desktop::RunningApplication> frontmostApplicationOn(const VXFrontmostApplicationPlatform& platform,
                                                                           bool allowingCurrentBrowser);
