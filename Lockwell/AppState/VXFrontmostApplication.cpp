#include "Lockwell/AppState/VXFrontmostApplication.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "Lockwell/AppState/_VXFrontmostApplication.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Desktop/OnScreenWindows.h"
#include "Outside/Marrowin/Support/KRTStringRoutines.h"
#include "Outside/Marrowin/Support/LumoraDomainNames.h"
#include "Outside/WebEngine/ChromiumEngine.h"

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

// How far up the web engine's processes a process is followed to the application that
// started the engine.
constexpr int kMostAncestors = 32;

// The process that started `pid` (its parent, "PPid" of /proc/PID/status); none when that
// cannot be read.
std::optional<std::int32_t> parentProcess(std::int32_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (!line.starts_with("PPid:")) continue;
        const std::string number = lumora_stringByTrimmingWhitespace(std::string_view(line).substr(5));
        std::int32_t parent = 0;
        const auto [end, failure] = std::from_chars(number.data(), number.data() + number.size(), parent);
        if (failure != std::errc() || end != number.data() + number.size()) return std::nullopt;
        return parent;
    }
    return std::nullopt;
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
        // A program the registry does not know is an application without a bundle identifier,
        // unless it is a process of the web engine: the engine draws the page windows of the
        // registered application that started it (the browser), so its processes belong to that
        // application. Only the engine's own processes are followed up to it; any other program
        // a registered application started (a viewer the browser opened, a terminal's shell) is
        // not that application, or its windows would be taken for the browser's page.
        const auto registry = outside::desktop::ApplicationRegistry::shared();
        const auto engine = outside::webengine::chromiumExecutable();
        std::int32_t process = pid;
        for (int depth = 0; depth < kMostAncestors; ++depth) {
            std::error_code error;
            const auto executable = std::filesystem::read_symlink("/proc/" + std::to_string(process) + "/exe", error);
            if (error) {
                if (process == pid) return std::nullopt;
                break;
            }
            if (auto record = registry->recordForExecutable(executable)) return applicationOf(*record);
            if (!engine || !std::filesystem::equivalent(executable, *engine, error) || error) break;
            const auto parent = parentProcess(process);
            if (!parent || *parent <= 1) break;
            process = *parent;
        }
        return RunningApplication{};
    };
    platform.isLumoraFamilyBundleIdentifier = [](const std::string& bundleIdentifier) { return lumora_isLumoraFamilyBundleIdentifier(bundleIdentifier); };
    return platform;
}

std::optional<RunningApplication> frontmostApplication(bool allowingCurrentBrowser) {
    return frontmostApplicationOn(VXFrontmostApplicationPlatform::system(), allowingCurrentBrowser);
}

std::optional<RunningApplication> frontmostApplicationOn(const VXFrontmostApplicationPlatform& platform, bool allowingCurrentBrowser) {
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
