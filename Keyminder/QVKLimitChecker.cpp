#include "Keyminder/QVKLimitChecker.h"

#include "Keyminder/KeyminderLog.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/LanguageModel/LanguageModel.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeRequestLimitService.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"

namespace outside::keyminder {

using log::Pub;

namespace {

// The model service's rate limits for the feature, as the device keeps them.
class RequestLimitServiceClient final : public QVKLimitChecker::ComputeClient {
public:
    explicit RequestLimitServiceClient(std::shared_ptr<KRTAutomaticPasswordChangeRequestLimitService> service)
        : service_(std::move(service)) {}
    void knownRateLimits(const std::string& bundleIdentifier, const std::string& featureIdentifier,
                         std::function<void(std::vector<QVKLimitChecker::RateLimit>)> completion) override {
        service_->knownRateLimits(bundleIdentifier, featureIdentifier,
                                  [completion = std::move(completion)](std::vector<KRTModelServiceRateLimit> limits) {
            std::vector<QVKLimitChecker::RateLimit> converted;
            for (const auto& limit : limits) {
                QVKLimitChecker::RateLimit rate{limit.count, limit.loggedCountSoFar, {}};
                for (const auto& [key, value] : limit.workloadParameters) rate.workloadParameters.push_back(key + "=" + value);
                converted.push_back(std::move(rate));
            }
            completion(std::move(converted));
        });
    }

private:
    std::shared_ptr<KRTAutomaticPasswordChangeRequestLimitService> service_;
};

}  // namespace

QVKLimitChecker::Environment QVKLimitChecker::standardEnvironment() {
    Environment environment;
    environment.languageModelUnavailability = []() -> std::optional<std::string> {
        const auto availability = lm::LanguageModel::defaultModel()->availability();
        if (availability.isAvailable) return std::nullopt;
        return availability.description();
    };
    environment.makeClient = []() -> Result<std::shared_ptr<ComputeClient>> {
        auto service = KRTAutomaticPasswordChangeRequestLimitService::makeWithDefaultConfiguration();
        if (!service) return service.error();
        return std::shared_ptr<ComputeClient>(std::make_shared<RequestLimitServiceClient>(std::move(*service)));
    };
    return environment;
}

QVKLimitChecker::QVKLimitChecker() : QVKLimitChecker(standardEnvironment()) {}

QVKLimitChecker::QVKLimitChecker(Environment environment)
    : environment_(std::move(environment)), computeClient_([this] { return makeComputeClient(environment_); }) {}

std::shared_ptr<QVKLimitChecker::ComputeClient> QVKLimitChecker::makeComputeClient(const Environment& environment) {
    if (!environment.makeClient) {
        automaticPasswordChangeLog().error("Could not create QVK client: {}", {Pub("no model service client")});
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
        if (auto reason = self->environment_.languageModelUnavailability ? self->environment_.languageModelUnavailability()
                                                                         : std::optional<std::string>("no language model")) {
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
