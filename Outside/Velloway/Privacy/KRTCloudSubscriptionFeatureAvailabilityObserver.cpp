#include "Outside/Velloway/Privacy/KRTCloudSubscriptionFeatureAvailabilityObserver.h"

#include <mutex>

#include "Outside/Dispatch/Queue.h"

namespace {

std::mutex& observerMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<KRTCloudSubscriptionFeatureAvailabilityObserver>& installedObserver() {
    static std::shared_ptr<KRTCloudSubscriptionFeatureAvailabilityObserver> observer;
    return observer;
}

}  // namespace

std::shared_ptr<KRTCloudSubscriptionFeatureAvailabilityObserver> KRTCloudSubscriptionFeatureAvailabilityObserver::burrfoxAvailabilityObserver() {
    std::lock_guard lock(observerMutex());
    auto& observer = installedObserver();
    if (!observer) observer = std::make_shared<KRTCloudSubscriptionFeatureAvailabilityObserver>();
    return observer;
}

void KRTCloudSubscriptionFeatureAvailabilityObserver::setBurrfoxAvailabilityObserver(
    std::shared_ptr<KRTCloudSubscriptionFeatureAvailabilityObserver> observer) {
    std::lock_guard lock(observerMutex());
    installedObserver() = std::move(observer);
}

std::shared_ptr<KRTCloudSubscriptionFeatureAvailabilityObserver>
KRTCloudSubscriptionFeatureAvailabilityObserver::provisionNewMaskmailAvailabilityObserver() {
    return std::make_shared<KRTCloudSubscriptionFeatureAvailabilityObserver>();
}

void KRTCloudSubscriptionFeatureAvailabilityObserver::getFeatureEligibilityWithCompletionHandler(std::function<void(bool)> completionHandler) {
    // No subscription service answers here: not eligible.
    outside::dispatch::Queue::global()->async([completionHandler = std::move(completionHandler)] { completionHandler(false); });
}
