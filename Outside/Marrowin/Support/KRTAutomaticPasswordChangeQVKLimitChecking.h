// What decides whether automatic password changes may run, and the policy that comes with it.
// An adopter supplies the one decision; the policy values are the core library's, the same for
// every adopter, read at each use and never kept by it:
// - the feature switch is KRTFeatureAvailability::isAutomaticPasswordChangesEnabled();
// - bulk mode (many accounts fixed in one run, as the security list's fix card offers) is on
//   while the feature is and one run may attempt more than one upgrade;
// - one run attempts at most maximumAutomaticUpgrades() upgrades, each needing a fixed number
//   of requests to the server-side model service, and a request limit allows as many password
//   changes as it holds whole upgrades' worth of requests;
// - featureIdentifier() and targetBundleIdentifier() name the feature and the bundle to the
//   service's client.
//
// The policy members are thread-safe; the decision's thread is the adopter's to state.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

class KRTAutomaticPasswordChangeQVKLimitChecking {
public:
    virtual ~KRTAutomaticPasswordChangeQVKLimitChecking() = default;

    // Calls `completion` exactly once with whether automatic password changes may run now.
    virtual void canPerformAutomaticPasswordChangesWithCompletionHandler(std::function<void(bool)> completion) = 0;

    static std::string_view featureIdentifier();
    static std::string_view targetBundleIdentifier();
    bool isFeatureEnabled() const;
    bool isBulkModeEnabled() const;
    std::uint64_t maximumAutomaticUpgrades() const;
    // Never wraps: a count too large for the request count gives the largest count.
    std::uint64_t numberOfQVKRequests(std::uint64_t forAutomaticUpgrades) const;
    std::uint64_t numberOfChangePasswordRequests(std::uint64_t forQVKRequestLimit) const;
};
