#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeRequestLimitService.h"

#include <algorithm>

#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTAutomaticPasswordChangeQVKLimitChecking.h"

namespace {
// Only the policy values of the limit checking are read.
struct PolicyOnly final : KRTAutomaticPasswordChangeQVKLimitChecking {
    void canPerformAutomaticPasswordChangesWithCompletionHandler(std::function<void(bool)> completion) override { completion(false); }
};
}  // namespace

KRTAutomaticPasswordChangeRequestLimitService::KRTAutomaticPasswordChangeRequestLimitService(
    std::shared_ptr<KRTSavedAccountSecurityUpgradeStoring> store, std::uint64_t requestsPerWindow, std::function<outside::Date()> now)
    : store_(std::move(store)),
      requestsPerWindow_(requestsPerWindow),
      now_(now ? std::move(now) : std::function<outside::Date()>([] { return outside::dispatch::wallNow(); })) {}

void KRTAutomaticPasswordChangeRequestLimitService::knownRateLimits(std::string_view bundleIdentifier, std::string_view featureIdentifier,
                                                                    std::function<void(std::vector<KRTModelServiceRateLimit>)> completion) const {
    auto answer = [completion = std::move(completion)](std::vector<KRTModelServiceRateLimit> limits) mutable {
        outside::dispatch::Queue::main()->async([completion = std::move(completion), limits = std::move(limits)]() mutable { completion(std::move(limits)); });
    };
    if (bundleIdentifier != KRTAutomaticPasswordChangeQVKLimitChecking::targetBundleIdentifier() ||
        featureIdentifier != KRTAutomaticPasswordChangeQVKLimitChecking::featureIdentifier())
        return answer({});
    const auto since = now_();
    store_->allSessions([since, allowance = requestsPerWindow_, answer = std::move(answer)](outside::Result<std::vector<KRTSavedAccountSecurityUpgradeSession>> read) mutable {
        KRTModelServiceRateLimit limit;
        limit.count = allowance;
        if (!read) {
            limit.loggedCountSoFar = allowance;
            return answer({limit});
        }
        const PolicyOnly policy;
        std::uint64_t used = 0;
        for (const auto& session : *read) {
            for (const auto& task : session.upgradeTasks()) {
                if (task.attemptCount <= 0 || !task.lastAttemptedAt || since.secondsSince(*task.lastAttemptedAt) >= windowSeconds) continue;
                used += policy.numberOfQVKRequests(static_cast<std::uint64_t>(task.attemptCount));
            }
        }
        limit.loggedCountSoFar = std::min(used, allowance);
        answer({limit});
    });
}
