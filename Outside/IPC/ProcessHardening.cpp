#include "Outside/IPC/ProcessHardening.h"

#include <sys/prctl.h>
#include <unistd.h>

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

Status hardenProcess(HardeningOptions options) {
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) return makeSystemError("PR_SET_DUMPABLE", errno);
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
