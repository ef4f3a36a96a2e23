// The server-side model service's rate limit for automatic password changes, as this device
// keeps it: a number of requests per day, of which the changes started within the last day
// have used their share. The use is counted from the tasks in the security-upgrade store (each
// attempt of a change asks a fixed number of requests), which is written before any change
// reaches the browser, so quitting and restarting the app gives no requests back.
//
// Answers on the main queue.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Dispatch/Date.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTSavedAccountSecurityUpgradeStore.h"

struct KRTModelServiceRateLimit {
    // Empty for the limit of the whole feature.
    std::map<std::string, std::string> workloadParameters;
    std::uint64_t count = 0;
    std::uint64_t loggedCountSoFar = 0;
};

class KRTAutomaticPasswordChangeRequestLimitService {
public:
    static constexpr double windowSeconds = 24 * 60 * 60;
    static constexpr std::string_view errorDomain = "KRTAutomaticPasswordChangeRequestLimitServiceErrorDomain";
    // `requestsPerWindow`: the day's allowance; `now` reads the clock (the wall clock by default).
    KRTAutomaticPasswordChangeRequestLimitService(std::shared_ptr<KRTSavedAccountSecurityUpgradeStore> store, std::uint64_t requestsPerWindow,
                                                  std::function<outside::Date()> now = {});
    // The service's default configuration: over the process's upgrade store
    // (KRTSavedAccountSecurityUpgradeStore::shared()), with the allowance the feature's
    // policy gives the largest number of changes. Fails when that store is not open.
    static outside::Result<std::shared_ptr<KRTAutomaticPasswordChangeRequestLimitService>> makeWithDefaultConfiguration();

    // The limits known for the feature of the bundle; none for another feature or bundle. A
    // store that cannot be read counts as fully used.
    void knownRateLimits(std::string_view bundleIdentifier, std::string_view featureIdentifier,
                         std::function<void(std::vector<KRTModelServiceRateLimit>)> completion) const;

private:
    std::shared_ptr<KRTSavedAccountSecurityUpgradeStore> store_;
    std::uint64_t requestsPerWindow_;
    std::function<outside::Date()> now_;
};
