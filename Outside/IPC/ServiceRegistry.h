// Where named services live and how to start one that is not running.
//
// A service named N listens at `socketDirectory()/N`: `$LUMORA_IPC_DIR` when set (tests), else
// `$XDG_RUNTIME_DIR/lumora`, else `/tmp/lumora-<uid>` (created 0700, refused when another
// user owns it).
//
// The registry: one JSON file per service, `<N>.json`, holding
//   {"program": "../../../bin/Listkeeper", "arguments": ["--flag"]}
// where a relative program path is relative to the file's directory. Registry directories are
// searched in order: each entry of `$LUMORA_IPC_REGISTRY` (colon-separated), then
// `<library dir>/../share/lumora/services`, which is the installation's and, since the build
// tree has the same layout, the build tree's (CMake's `lumora_ipc_service()` writes them).
//
// Stateless; thread-safe.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Result.h"

namespace outside::ipc {

struct ServiceEntry {
    std::string name;
    std::filesystem::path program;
    std::vector<std::string> arguments;
};

namespace ServiceRegistry {

// True for names made of letters, digits, '.', '-' and '_' (no path separators), 1-100 long.
bool isValidName(std::string_view name);
Result<std::filesystem::path> socketDirectory();
Result<std::filesystem::path> socketPath(std::string_view name);
std::vector<std::filesystem::path> registryDirectories();
// The registered program for `name`; ServiceUnavailable when none is registered.
Result<ServiceEntry> lookup(std::string_view name);

}  // namespace ServiceRegistry
}  // namespace outside::ipc
