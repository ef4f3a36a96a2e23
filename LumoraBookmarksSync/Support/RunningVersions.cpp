/*
 * Keeps one process-wide pair of versions behind a mutex, filled with defaults on first use and
 * replaced as a whole by the setter.
 */
#include "LumoraBookmarksSync/Support/RunningVersions.h"

#include <sys/utsname.h>

#include <mutex>

#include "LumoraBookmarksSync/Support/VersionStrings.h"

namespace {

std::mutex& versionsMutex() {
    static std::mutex mutex;
    return mutex;
}

// Hands out a reference to the shared value, so the caller must hold `versionsMutex()` while using
// it.
LumoraRunningVersions& storedVersions() {
    static LumoraRunningVersions versions = [] {
        utsname name{};
        return LumoraRunningVersions{"0", lumora_stringByNormalizingVersionString(::uname(&name) == 0 ? name.release : "")};
    }();
    return versions;
}

}  // namespace

LumoraRunningVersions lumora_runningVersions() {
    std::lock_guard lock(versionsMutex());
    // The copy is made before the lock is released.
    return storedVersions();
}

void lumora_setRunningVersions(LumoraRunningVersions versions) {
    std::lock_guard lock(versionsMutex());
    storedVersions() = {lumora_stringByNormalizingVersionString(versions.browserVersion),
                        lumora_stringByNormalizingVersionString(versions.operatingSystemVersion)};
}
