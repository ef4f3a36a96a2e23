// Answers how many requests the automatic password change feature may still make to the
// server-side model service, and whether automatic password changes may run at all. Nothing
// is counted here: every answer is computed afresh from the feature's policy (the core
// library's, through KRTAutomaticPasswordChangeQVKLimitChecking), the on-device language
// model's availability and the rate limits the service's client reports.
//
// Both operations start one task on the shared pool and call their completion exactly once
// from it; no call waits for another (the decision chains onto the fetch instead of blocking
// a pool thread on it). The service client is made at most once, on the first fetch that gets
// past the language model check, and a failed creation is not retried.
//
// Thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Marrowin/Support/KRTAutomaticPasswordChangeQVKLimitChecking.h"
#include "Outside/Marrowin/Support/KRTUtilities.h"

namespace outside::keyminder {

class QVKLimitChecker : public KRTAutomaticPasswordChangeQVKLimitChecking, public std::enable_shared_from_this<QVKLimitChecker> {
public:
    struct RateLimit {
        std::uint64_t allowed = 0;
        std::uint64_t logged = 0;
        std::vector<std::string> workloadParameters;
    };
    class ComputeClient {
    public:
        virtual ~ComputeClient() = default;
        virtual void knownRateLimits(const std::string& bundleIdentifier, const std::string& featureIdentifier,
                                     std::function<void(std::vector<RateLimit>)> completion) = 0;
    };
    // The outside parts besides the policy: the language model and the service's client.
    struct Environment {
        // Nothing when the default model is available, else the reason it is not.
        std::function<std::optional<std::string>()> languageModelUnavailability;
        std::function<Result<std::shared_ptr<ComputeClient>>()> makeClient;
    };
    // This system's: the configured default language model's availability, and a client of
    // the rate limits the model service keeps for the feature over the shared security upgrade
    // store (its known rate limits answer on the main queue).
    static Environment standardEnvironment();

    // With the standard environment.
    QVKLimitChecker();
    explicit QVKLimitChecker(Environment environment);
    ~QVKLimitChecker() override = default;

    virtual void fetchRequestLimitsWithCompletionHandler(std::function<void(std::uint64_t)> completion);
    void canPerformAutomaticPasswordChangesWithCompletionHandler(std::function<void(bool)> completion) override;

    // The smallest remaining count of the general limits (no workload parameters); a limit
    // logged beyond what it allows has none left.
    static std::optional<std::uint64_t> smallestRemainingGeneralLimit(const std::vector<RateLimit>& limits);

private:
    // The client factory: the service's default configuration, a client made with it, or none
    // (logged) when it cannot be made.
    static std::shared_ptr<ComputeClient> makeComputeClient(const Environment& environment);

    Environment environment_;
    // Made by the first fetch that gets past the language model check, kept for good.
    KRTLazy<std::shared_ptr<ComputeClient>> computeClient_;
};

}  // namespace outside::keyminder
