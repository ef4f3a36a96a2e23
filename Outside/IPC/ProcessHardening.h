// Start-up protection for programs that hold entitlements and for the services that check
// them. A process that others trust because of the program it runs must not carry code from
// elsewhere: it marks itself not dumpable (so processes of the same user can neither ptrace it
// nor read or write its memory through /proc) and, in release builds, refuses to start when
// the dynamic loader was told to load other code (LD_PRELOAD, LD_AUDIT, LD_LIBRARY_PATH).
//
// Call first thing in main(), before any thread starts. Thread-safe (it only reads).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Result.h"

namespace outside::ipc {

struct HardeningOptions {
    // Unset: refused in release builds only (debug and sanitizer builds may need the loader's
    // help, e.g. a preloaded sanitizer runtime).
    std::optional<bool> refuseLoaderVariables;
};

// The loader variables set (non-empty) in this process's environment.
std::vector<std::string> loaderVariablesSet();

// Marks the process not dumpable and checks the loader variables; an error says which
// variables made it refuse to start (the caller exits non-zero).
Status hardenProcess(HardeningOptions options = {});

// hardenProcess(), and on failure a message on standard error and exit status 1.
void hardenProcessOrExit(const char* programName, HardeningOptions options = {});

}  // namespace outside::ipc
