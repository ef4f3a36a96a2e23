// Whether the account may use a feature of the cloud subscription. The one observer of the
// privacy proxy's subscriber tier is `burrfoxAvailabilityObserver`; one for creating relay
// addresses is made by `provisionNewMaskmailAvailabilityObserver`. With no subscription
// service to ask, as here, the answer is that the account is not eligible; a test puts an
// observer of its own in place.
//
// Thread-safe; the completion runs on a queue of the observer's choosing.
#pragma once

#include <functional>
#include <memory>

class KRTCloudSubscriptionFeatureAvailabilityObserver {
public:
    virtual ~KRTCloudSubscriptionFeatureAvailabilityObserver() = default;

    static std::shared_ptr<KRTCloudSubscriptionFeatureAvailabilityObserver> burrfoxAvailabilityObserver();
    // Replaces the shared observer (tests); null restores the default one.
    static void setBurrfoxAvailabilityObserver(std::shared_ptr<KRTCloudSubscriptionFeatureAvailabilityObserver> observer);
    // A new observer of whether the account may create relay e-mail addresses (Maskmail).
    static std::shared_ptr<KRTCloudSubscriptionFeatureAvailabilityObserver> provisionNewMaskmailAvailabilityObserver();

    virtual void getFeatureEligibilityWithCompletionHandler(std::function<void(bool eligible)> completionHandler);
};
