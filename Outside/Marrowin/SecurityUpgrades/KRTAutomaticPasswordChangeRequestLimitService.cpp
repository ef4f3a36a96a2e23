/*
 * Works out how much of the daily request allowance is used up by the attempts recorded in the
 * upgrade store. A query reads the tasks of all sessions first, then the attempts of deleted
 * tasks, and sums both lists into one limit. If either read fails, the limit is reported as fully
 * used.
 */
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeRequestLimitService.h"

#include <algorithm>

#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTAutomaticPasswordChangeQVKLimitChecking.h"

namespace {
// Only the policy values of the limit checking are read.
struct PolicyOnly final : KRTAutomaticPasswordChangeQVKLimitChecking {
    void canPerformAutomaticPasswordChangesWithCompletionHandler(std::function<void(bool)> completion) override { completion(false); }
};

// What a store that cannot be read answers: nothing left.
KRTModelServiceRateLimit fullyUsed(std::uint64_t allowance) {
    // Both numbers are equal, so an allowance of 40 reads as 40 of 40 used and a failed read
    // cannot free any requests.
    KRTModelServiceRateLimit limit;
    limit.count = allowance;
    limit.loggedCountSoFar = allowance;
    return limit;
}
}  // namespace

// An empty `now` is replaced here because calling an empty std::function throws.
KRTAutomaticPasswordChangeRequestLimitService::KRTAutomaticPasswordChangeRequestLimitService(
    std::shared_ptr<KRTSavedAccountSecurityUpgradeStore> store, std::uint64_t requestsPerWindow, std::function<outside::Date()> now)
    : store_(std::move(store)),
      requestsPerWindow_(requestsPerWindow),
      now_(now ? std::move(now) : std::function<outside::Date()>([] { return outside::dispatch::wallNow(); })) {}

outside::Result<std::shared_ptr<KRTAutomaticPasswordChangeRequestLimitService>>
KRTAutomaticPasswordChangeRequestLimitService::makeWithDefaultConfiguration() {
    auto store = KRTSavedAccountSecurityUpgradeStore::shared();
    // A null store has to be refused here: knownRateLimits uses store_ without checking it.
    if (!store) return outside::Error::withDescription(std::string(errorDomain), 1, "The security upgrade store is not open.");
    const PolicyOnly policy;
    // The allowance comes from the same policy conversion that later prices the recorded attempts,
    // so the two are in the same unit.
    return std::make_shared<KRTAutomaticPasswordChangeRequestLimitService>(std::move(store),
                                                                           policy.numberOfQVKRequests(policy.maximumAutomaticUpgrades()));
}

void KRTAutomaticPasswordChangeRequestLimitService::knownRateLimits(std::string_view bundleIdentifier, std::string_view featureIdentifier,
                                                                    std::function<void(std::vector<KRTModelServiceRateLimit>)> completion) const {
    // Good for one call only, since it moves the completion out; every path below therefore
    // answers once and ends. Even an answer known at once is posted to the main queue.
    auto answer = [completion = std::move(completion)](std::vector<KRTModelServiceRateLimit> limits) mutable {
        outside::dispatch::Queue::main()->async([completion = std::move(completion), limits = std::move(limits)]() mutable { completion(std::move(limits)); });
    };
    if (bundleIdentifier != KRTAutomaticPasswordChangeQVKLimitChecking::targetBundleIdentifier() ||
        featureIdentifier != KRTAutomaticPasswordChangeQVKLimitChecking::featureIdentifier())
        return answer({});
    // Read once, before the asynchronous reads, so that all attempts are measured against the same
    // moment.
    const auto since = now_();
    // The callbacks hold the store and copies of the values, not `this`, so the service may go
    // away while a read is pending.
    store_->allSessions([store = store_, since, allowance = requestsPerWindow_, answer = std::move(answer)](
                            outside::Result<std::vector<KRTSavedAccountSecurityUpgradeStoring::SessionRef>> read) mutable {
        if (!read) return answer({fullyUsed(allowance)});
        std::vector<KRTSavedAccountSecurityUpgradeSpentAttempts> attempts;
        for (const auto& session : *read) {
            for (const auto& task : session->upgradeTasks()) {
                if (task.lastAttemptedAt) attempts.push_back({*task.lastAttemptedAt, task.attemptCount});
            }
        }
        // Deleted tasks used their requests as well.
        store->spentAttemptsOfDeletedTasks([since, allowance, attempts = std::move(attempts), answer = std::move(answer)](
                                               outside::Result<std::vector<KRTSavedAccountSecurityUpgradeSpentAttempts>> spent) mutable {
            if (!spent) return answer({fullyUsed(allowance)});
            attempts.insert(attempts.end(), spent->begin(), spent->end());
            const PolicyOnly policy;
            std::uint64_t used = 0;
            for (const auto& a : attempts) {
                // All attempts of an entry stand or fall with its last one: three attempts, the
                // last an hour ago, count as three. At exactly 86400 seconds the entry has left
                // the window.
                if (a.attemptCount <= 0 || since.secondsSince(a.lastAttemptedAt) >= windowSeconds) continue;
                used += policy.numberOfQVKRequests(static_cast<std::uint64_t>(a.attemptCount));
            }
            KRTModelServiceRateLimit limit;
            limit.count = allowance;
            // Capped so that subtracting the used requests from the unsigned count cannot wrap
            // around.
            limit.loggedCountSoFar = std::min(used, allowance);
            answer({limit});
        });
    });
}
