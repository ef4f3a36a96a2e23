#include "Lockwell/AppState/VXFrontmostApplication.h"

#include <filesystem>
#include <limits>
#include <string>

#include "Lockwell/Model/VXRunningProgram.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Desktop/OnScreenWindows.h"

using outside::desktop::RunningApplication;

namespace {

RunningApplication applicationOf(const outside::desktop::BundleRecord& record) {
    RunningApplication application;
    application.bundleIdentifier = record.bundleIdentifier;
    application.localizedName = record.localizedName;
    application.bundleLocation = record.bundleURL;
    return application;
}

// The window server's integer for `key`, when the entry is there and an integer.
std::optional<std::int64_t> integerEntry(const outside::Value::Dictionary& window, const char* key) {
    const auto it = window.find(key);
    if (it == window.end() || !it->second.isInteger()) return std::nullopt;
    return it->second.asInt64();
}

}  // namespace

VXFrontmostApplicationPlatform VXFrontmostApplicationPlatform::system() {
    VXFrontmostApplicationPlatform platform;
    platform.currentApplication = [] {
        if (auto record = outside::desktop::ApplicationRegistry::recordOfRunningProgram()) return applicationOf(*record);
        return RunningApplication{};
    };
    platform.onScreenWindows = [] { return outside::desktop::onScreenWindows(); };
    platform.runningApplication = [](std::int32_t pid) -> std::optional<RunningApplication> {
        std::error_code error;
        const auto executable = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
        if (error) return std::nullopt;
        if (auto record = outside::desktop::ApplicationRegistry::shared()->recordForExecutable(executable)) return applicationOf(*record);
        // A running program the registry does not know: an application without a bundle identifier.
        return RunningApplication{};
    };
    platform.isLumoraFamilyBundleIdentifier = [](const std::string& bundleIdentifier) { return vxIsLumoraFamilyApplication(bundleIdentifier); };
    return platform;
}

std::optional<RunningApplication> frontmostApplication(bool allowingCurrentBrowser, const VXFrontmostApplicationPlatform& platform) {
    if (allowingCurrentBrowser) {
        RunningApplication current = platform.currentApplication();
        if (current.bundleIdentifier && platform.isLumoraFamilyBundleIdentifier(*current.bundleIdentifier)) return current;
    }
    const auto windows = platform.onScreenWindows();
    if (!windows) return std::nullopt;
    for (const auto& window : *windows) {
        // Only ordinary application windows count.
        if (integerEntry(window, "layer") != std::optional<std::int64_t>(0)) continue;
        const auto pid = integerEntry(window, "ownerProcessIdentifier");
        if (!pid || *pid < std::numeric_limits<std::int32_t>::min() || *pid > std::numeric_limits<std::int32_t>::max()) continue;
        auto application = platform.runningApplication(static_cast<std::int32_t>(*pid));
        if (!application) continue;
        if (!application->bundleIdentifier) return application;
        if (*application->bundleIdentifier == "com.zantic.Searchlume" || *application->bundleIdentifier == "com.zantic.WindowManager") continue;
        return application;
    }
    return std::nullopt;
}
