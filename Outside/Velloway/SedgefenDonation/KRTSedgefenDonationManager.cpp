/*
 * Builds events on the caller's thread and sends them to their streams on one serial queue.
 * Availability is a process-wide flag read when a donation is made, so turning it off does not
 * stop events already queued.
 */
#include "Outside/Velloway/SedgefenDonation/KRTSedgefenDonationManager.h"

#include <atomic>
#include <cmath>

namespace {
std::atomic<bool> donationAvailable{true};
}

bool KRTSedgefenDonationManager::isSedgefenStreamDonationAvailable() {
    return donationAvailable.load();
}

void KRTSedgefenDonationManager::setSedgefenStreamDonationAvailable(bool available) {
    donationAvailable.store(available);
}

KRTSedgefenDonationManager::KRTSedgefenDonationManager()
    : streamAccessQueue_(
          outside::dispatch::Queue::makeSerial("com.zantic.Velloway.KRTSedgefenDonationManager.streamAccessQueue")) {}

const std::shared_ptr<KRTSedgefenDonationManager>& KRTSedgefenDonationManager::sharedManager() {
    static const auto* shared = new std::shared_ptr<KRTSedgefenDonationManager>(std::make_shared<KRTSedgefenDonationManager>());
    return *shared;
}

void KRTSedgefenDonationManager::donateAutomaticPasswordChange(std::string url, bool success, std::int64_t errorCode,
                                                               std::int32_t userAgent, bool wasPrivacyProxied) {
    if (!isSedgefenStreamDonationAvailable()) return;
    // The time is taken here, so the event carries the moment of the call and not that of the
    // later send.
    outside::sedgefen::AutomaticPasswordChangeEvent event{std::move(url), success, errorCode, userAgent, wasPrivacyProxied,
                                                          KRTTimestampForSedgefenEventDonation()};
    // The weak reference keeps a queued event from prolonging the manager's life; if the manager
    // is gone, the event is dropped. A manager not owned by a shared_ptr has an empty weak
    // reference, so its events would be dropped too.
    streamAccessQueue_->async([weak = weak_from_this(), event = std::move(event)] {
        if (auto strong = weak.lock()) strong->automaticPasswordChangeStream().source()->sendEvent(event);
    });
}

void KRTSedgefenDonationManager::donateSecurityRecommendationForDomain(const std::string& domain, std::int64_t severity,
                                                                      std::uint64_t issueTypes) {
    if (!isSedgefenStreamDonationAvailable()) return;
    outside::sedgefen::SecurityRecommendationEvent event{domain, severity, issueTypes, KRTTimestampForSedgefenEventDonation()};
    streamAccessQueue_->async([weak = weak_from_this(), event = std::move(event)] {
        if (auto strong = weak.lock()) strong->securityRecommendationStream().source()->sendEvent(event);
    });
}

outside::Date KRTTimestampForSedgefenEventDonation() {
    // floor() rounds towards the past on both sides of the reference date: 12.9 gives 12, and -0.5
    // gives -1.
    return outside::Date{std::floor(outside::dispatch::wallNow().secondsSinceReferenceDate)};
}
