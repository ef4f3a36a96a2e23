#include "Keyminder/QVKLimitChecker.h"

#include "Keyminder/KeyminderLog.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"

namespace outside::keyminder {

using log::Pub;

QVKLimitChecker::QVKLimitChecker() : QVKLimitChecker(Environment{}) {}

QVKLimitChecker::QVKLimitChecker(Environment environment)
    : environment_(std::move(environment)), computeClient_([this] { return makeComputeClient(environment_); }) {}

std::shared_ptr<QVKLimitChecker::ComputeClient> QVKLimitChecker::makeComputeClient(const Environment& environment) {
    if (!environment.makeClient) {
        automaticPasswordChangeLog().error("Could not create QVK client: {}", {Pub("no model service on this system")});
        return nullptr;
    }
    auto made = environment.makeClient();
    if (!made) {
        automaticPasswordChangeLog().error("Could not create QVK client: {}", {Pub(lumora_privacyPreservingDescription(made.error()))});
        return nullptr;
    }
    return *made;
}

std::optional<std::uint64_t> QVKLimitChecker::smallestRemainingGeneralLimit(const std::vector<RateLimit>& limits) {
    std::optional<std::uint64_t> smallest;
    for (const auto& limit : limits) {
        if (!limit.workloadParameters.empty()) continue;
        const std::uint64_t remaining = limit.logged >= limit.allowed ? 0 : limit.allowed - limit.logged;
        if (!smallest || remaining < *smallest) smallest = remaining;
    }
    return smallest;
}

void QVKLimitChecker::fetchRequestLimitsWithCompletionHandler(std::function<void(std::uint64_t)> completion) {
    dispatch::Queue::global()->async([self = shared_from_this(), completion = std::move(completion)] {
        if (auto reason = self->environment_.languageModelUnavailability()) {
            automaticPasswordChangeLog().info("Foundation models are unavailable: {}", {Pub(*reason)});
            return completion(0);
        }
        auto client = self->computeClient_.value();
        if (!client) return completion(0);
        client->knownRateLimits(std::string(targetBundleIdentifier()), std::string(featureIdentifier()),
                                [self, completion](std::vector<RateLimit> limits) {
            if (auto remaining = smallestRemainingGeneralLimit(limits)) return completion(*remaining);
            completion(self->numberOfQVKRequests(self->maximumAutomaticUpgrades()));
        });
    });
}

void QVKLimitChecker::canPerformAutomaticPasswordChangesWithCompletionHandler(std::function<void(bool)> completion) {
    dispatch::Queue::global()->async([self = shared_from_this(), completion = std::move(completion)] {
        if (!self->isFeatureEnabled()) return completion(false);
        self->fetchRequestLimitsWithCompletionHandler([self, completion](std::uint64_t limit) {
            completion(self->numberOfChangePasswordRequests(limit) != 0);
        });
    });
}

}  // namespace outside::keyminder
