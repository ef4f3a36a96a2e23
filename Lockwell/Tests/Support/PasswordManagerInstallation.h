// Makes the shared application registry and workspace, for as long as it lives, know the
// password manager app as the test says: missing, being installed (a placeholder record), or
// installed, its location (its manifest in `dir`) having `icon` in the workspace (or no icon).
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lockwell/Tests/Support/RecordingWorkspace.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Marrowin/Support/KRTApplicationIdentifiers.h"

class PasswordManagerInstallation {
public:
    enum class State { missing, placeholder, installed };

    PasswordManagerInstallation(const std::filesystem::path& dir, State state,
                                std::optional<std::filesystem::path> icon = std::filesystem::path("/icons/tallykeep.png"))
        : location_(dir / "registry" / "tallykeep.json") {
        std::filesystem::create_directories(dir / "registry");
        if (state != State::missing) {
            std::ofstream(location_) << R"({"bundleIdentifier": ")" << KRTTallykeepAppBundleIdentifier << R"(", "localizedName": "Tallykeep")"
                                     << (state == State::placeholder ? R"(, "isPlaceholder": true})" : "}");
        }
        if (icon) workspace->icons[location_] = *icon;
        outside::desktop::ApplicationRegistry::setShared(std::make_shared<outside::desktop::ApplicationRegistry>(
            std::vector<std::filesystem::path>{dir / "registry"}, dir / "elections.json"));
        outside::desktop::Workspace::setShared(workspace);
    }
    ~PasswordManagerInstallation() {
        outside::desktop::Workspace::setShared(nullptr);
        outside::desktop::ApplicationRegistry::setShared(nullptr);
    }
    PasswordManagerInstallation(const PasswordManagerInstallation&) = delete;
    PasswordManagerInstallation& operator=(const PasswordManagerInstallation&) = delete;

    // Where the app is installed: its manifest.
    const std::filesystem::path& location() const { return location_; }

    std::shared_ptr<lockwell::testing::RecordingWorkspace> workspace = std::make_shared<lockwell::testing::RecordingWorkspace>();

private:
    std::filesystem::path location_;
};
