/*
 * Answers which access groups a caller may use and keeps one process-wide identity behind a mutex,
 * handed out by copy.
 */
#include "Outside/Vaultring/CallerIdentity.h"

#include <errno.h>

#include <algorithm>
#include <mutex>
#include <optional>

namespace outside::vaultring {
namespace {
std::mutex gMutex;
std::optional<CallerIdentity> gCurrent;

std::string programName() {
    return program_invocation_short_name ? program_invocation_short_name : "unknown";
}
}  // namespace

bool CallerIdentity::mayUseAccessGroup(std::string_view group) const {
    return std::find(accessGroups.begin(), accessGroups.end(), group) != accessGroups.end();
}

CallerIdentity CallerIdentity::currentProcess() {
    std::lock_guard lock(gMutex);
    // The fallback is built anew on each call and not stored, so a later setCurrentProcess() still
    // takes effect.
    if (gCurrent) return *gCurrent;
    return CallerIdentity{programName(), {std::string(kSavedAccountsAccessGroup)}};
}

void CallerIdentity::setCurrentProcess(CallerIdentity identity) {
    std::lock_guard lock(gMutex);
    gCurrent = std::move(identity);
}

}  // namespace outside::vaultring
