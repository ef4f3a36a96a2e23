#include "Outside/Marrowin/Support/KRTAutomaticPasswordChangeQVKLimitChecking.h"

#include <limits>

#include "Outside/Marrowin/Support/KRTApplicationIdentifiers.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"

namespace {

// What one upgrade asks of the service, and how many one run may attempt.
constexpr std::uint64_t kRequestsPerUpgrade = 3;
constexpr std::uint64_t kMaximumAutomaticUpgrades = 10;

}  // namespace

std::string_view KRTAutomaticPasswordChangeQVKLimitChecking::featureIdentifier() {
    return "com.zantic.Marrowin.AutomaticPasswordChange";
}

std::string_view KRTAutomaticPasswordChangeQVKLimitChecking::targetBundleIdentifier() { return lumora_lumoraApplicationPlatformBundleIdentifier(); }

bool KRTAutomaticPasswordChangeQVKLimitChecking::isFeatureEnabled() const {
    return KRTFeatureAvailability::isAutomaticPasswordChangesEnabled();
}

bool KRTAutomaticPasswordChangeQVKLimitChecking::isBulkModeEnabled() const { return isFeatureEnabled() && maximumAutomaticUpgrades() > 1; }

std::uint64_t KRTAutomaticPasswordChangeQVKLimitChecking::maximumAutomaticUpgrades() const { return kMaximumAutomaticUpgrades; }

std::uint64_t KRTAutomaticPasswordChangeQVKLimitChecking::numberOfQVKRequests(std::uint64_t forAutomaticUpgrades) const {
    constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    if (forAutomaticUpgrades > largest / kRequestsPerUpgrade) return largest;
    return forAutomaticUpgrades * kRequestsPerUpgrade;
}

std::uint64_t KRTAutomaticPasswordChangeQVKLimitChecking::numberOfChangePasswordRequests(std::uint64_t forQVKRequestLimit) const {
    return forQVKRequestLimit / kRequestsPerUpgrade;
}
