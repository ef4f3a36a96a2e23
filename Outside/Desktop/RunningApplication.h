// What the desktop says of a running application: its bundle identifier and localised name
// when it has them, where its bundle lies, and whether it has terminated since the record was
// taken. A value; any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace outside::desktop {

struct RunningApplication {
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> localizedName;
    std::optional<std::filesystem::path> bundleLocation;
    bool isTerminated = false;
    friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

}  // namespace outside::desktop
