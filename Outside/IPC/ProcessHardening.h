// Start-up protection for programs that hold entitlements and for the services that check
// them. A process that others trust because of the program it runs must not carry code from
// elsewhere: it marks itself not dumpable (so processes of the same user can neither ptrace it
// nor read or write its memory through /proc) and, in release builds, refuses to start when
// the dynamic loader was told to load other code (LD_PRELOAD, LD_AUDIT, LD_LIBRARY_PATH).
//
// Call first thing in main(), before any thread starts. Thread-safe (it only reads).
//
// An installed entitled program is set-group-ID to the identity group (EntitlementPolicy.h):
// the kernel then starts it not dumpable, without an unprivileged tracer and, in the C
// library's secure mode, without the loader's variables. hardenProcess() moves that group
// aside (to the saved group) so that the files the program makes, and the programs it starts,
// are the user's as usual; the program takes it up again on one thread for the instant it
// connects or listens (IdentityGroupScope), which is when the kernel records a socket's
// credentials for its peer.
#pragma once

#include <sys/types.h>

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

// The identity group this process was started with, once hardenProcess() moved it aside.
std::optional<gid_t> heldIdentityGroup();

// While it lives, the calling thread (alone) runs with the held identity group as its
// effective group; nothing when the process holds none.
class IdentityGroupScope {
public:
    IdentityGroupScope();
    ~IdentityGroupScope();
    IdentityGroupScope(const IdentityGroupScope&) = delete;
    IdentityGroupScope& operator=(const IdentityGroupScope&) = delete;

private:
    bool raised_ = false;
};

}  // namespace outside::ipc
