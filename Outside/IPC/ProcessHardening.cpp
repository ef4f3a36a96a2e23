#include "Outside/IPC/ProcessHardening.h"

#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "Outside/IPC/IPCError.h"

namespace outside::ipc {

std::vector<std::string> loaderVariablesSet() {
    std::vector<std::string> set;
    for (const char* name : {"LD_PRELOAD", "LD_AUDIT", "LD_LIBRARY_PATH"}) {
        const char* value = std::getenv(name);
        if (value && *value) set.emplace_back(name);
    }
    return set;
}

namespace {

std::atomic<gid_t> gIdentityGroup{static_cast<gid_t>(-1)};

}  // namespace

std::optional<gid_t> heldIdentityGroup() {
    const gid_t group = gIdentityGroup.load();
    if (group == static_cast<gid_t>(-1)) return std::nullopt;
    return group;
}

// The raw call changes the calling thread's credentials only (the C library's wrapper would
// change every thread's).
IdentityGroupScope::IdentityGroupScope() {
    if (auto group = heldIdentityGroup())
        raised_ = ::syscall(SYS_setresgid, static_cast<gid_t>(-1), *group, static_cast<gid_t>(-1)) == 0;
}

IdentityGroupScope::~IdentityGroupScope() {
    if (!raised_) return;
    const int saved = errno;  // the caller still reads the errno of what it did in the scope
    (void)::syscall(SYS_setresgid, static_cast<gid_t>(-1), ::getgid(), static_cast<gid_t>(-1));
    errno = saved;
}

Status hardenProcess(HardeningOptions options) {
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) return makeSystemError("PR_SET_DUMPABLE", errno);
    // Started set-group-ID: the group waits in the saved slot (the process stays not dumpable,
    // as every change of its groups keeps it).
    if (const gid_t effective = ::getegid(), real = ::getgid(); effective != real && heldIdentityGroup() == std::nullopt) {
        if (::setresgid(real, real, effective) != 0) return makeSystemError("setresgid", errno);
        gIdentityGroup = effective;
    }
#ifdef NDEBUG
    constexpr bool kReleaseBuild = true;
#else
    constexpr bool kReleaseBuild = false;
#endif
    if (!options.refuseLoaderVariables.value_or(kReleaseBuild)) return {};
    auto set = loaderVariablesSet();
    if (set.empty()) return {};
    std::string names;
    for (const auto& n : set) names += (names.empty() ? "" : ", ") + n;
    return makeError(ErrorCode::NotEntitled, "Refusing to start with " + names + " set: the loader would run code from elsewhere");
}

void hardenProcessOrExit(const char* programName, HardeningOptions options) {
    if (auto hardened = hardenProcess(options); !hardened) {
        std::fprintf(stderr, "%s: %s\n", programName, hardened.error().localizedDescription().c_str());
        std::_Exit(1);
    }
}

}  // namespace outside::ipc
