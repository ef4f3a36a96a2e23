// Makes the shared application registry, for as long as it lives, one that names the running
// test program by the given bundle identifier (or knows no program at all), kept in `dir`.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Desktop/ApplicationRegistry.h"

class RunningProgramRegistry {
public:
    RunningProgramRegistry(const std::filesystem::path& dir, const std::optional<std::string>& bundleIdentifier) {
        std::filesystem::create_directories(dir / "registry");
        if (bundleIdentifier) {
            std::ofstream(dir / "registry" / "program.json")
                << R"({"bundleIdentifier": ")" << *bundleIdentifier << R"(", "executable": ")"
                << std::filesystem::read_symlink("/proc/self/exe").string() << R"("})";
        }
        outside::desktop::ApplicationRegistry::setShared(std::make_shared<outside::desktop::ApplicationRegistry>(
            std::vector<std::filesystem::path>{dir / "registry"}, dir / "elections.json"));
    }
    ~RunningProgramRegistry() { outside::desktop::ApplicationRegistry::setShared(nullptr); }
    RunningProgramRegistry(const RunningProgramRegistry&) = delete;
    RunningProgramRegistry& operator=(const RunningProgramRegistry&) = delete;
};
