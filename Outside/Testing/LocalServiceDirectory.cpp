/*
 * Creates two subdirectories of the given directory and points this process's environment at them.
 * The destructor removes both variables from the environment and leaves the directories on disk.
 */
#include "Outside/Testing/LocalServiceDirectory.h"

#include <cstdlib>

namespace outside::testing {

LocalServiceDirectory::LocalServiceDirectory(const std::filesystem::path& directory) {
    std::filesystem::create_directories(directory / "sockets");
    std::filesystem::create_directories(directory / "registry");
    ::setenv("LUMORA_IPC_DIR", (directory / "sockets").c_str(), 1);
    ::setenv("LUMORA_IPC_REGISTRY", (directory / "registry").c_str(), 1);
}

LocalServiceDirectory::~LocalServiceDirectory() {
    ::unsetenv("LUMORA_IPC_DIR");
    ::unsetenv("LUMORA_IPC_REGISTRY");
}

}  // namespace outside::testing
