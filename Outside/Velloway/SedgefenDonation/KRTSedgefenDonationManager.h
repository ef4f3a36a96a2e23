// The browser's donations to the on-device event store: the manager owns the browser streams
// and the serial queue they are touched on ("com.zantic.Velloway.KRTSedgefenDonationManager.
// streamAccessQueue"). Operations that donate are added by the libraries that know the events.
//
// Donation is available unless the browser turns it off for the process (the browser does so
// when the person has asked it not to learn from their use). Thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Outside/Dispatch/Date.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/PasswordWarnings/KRTSecurityRecommendationsSedgefenDonating.h"
#include "Outside/Sedgefen/SedgefenStreams.h"

class KRTSedgefenDonationManager : public std::enable_shared_from_this<KRTSedgefenDonationManager>,
                                   public KRTSecurityRecommendationsSedgefenDonating {
public:
    static bool isSedgefenStreamDonationAvailable();
    static void setSedgefenStreamDonationAvailable(bool available);

    // The process's manager; always there.
    static const std::shared_ptr<KRTSedgefenDonationManager>& sharedManager();

    KRTSedgefenDonationManager();

    // An automatic password change ended (see outside::sedgefen::AutomaticPasswordChangeEvent);
    // sent on the stream access queue, nothing when donation is unavailable.
    void donateAutomaticPasswordChange(std::string url, bool success, std::int64_t errorCode, std::int32_t userAgent,
                                       bool wasPrivacyProxied);

    // A password warning as a security recommendation (see
    // outside::sedgefen::SecurityRecommendationEvent); sent on the stream access queue while the
    // manager lives, nothing when donation is unavailable. The agent's periodic maintenance
    // donates through the shared manager.
    void donateSecurityRecommendationForDomain(const std::string& domain, std::int64_t severity, std::uint64_t issueTypes) override;

    // A window opened through a window proxy (see outside::sedgefen::WindowProxyEvent): the
    // page's domain, the opened window's domain, the property used (the web engine's number)
    // and whether it was used directly. Built on the caller's thread, sent on the stream access
    // queue while the manager lives; nothing when donation is unavailable or the event cannot
    // be built. The operation belongs to the start page library, which knows the event and
    // defines it (Panemoor/FrequentlyVisitedSites/KRTSedgefenWindowProxyDonation.cpp).
    void donateWindowProxyWithDomain(std::string domain, std::string openedDomain, std::int64_t windowProxyProperty, bool accessedPropertyDirectly);
    // The event store's number for a window proxy property: 0 → 1, 1 → 3, 2 → 2, 3 → 4, others 0.
    static std::int32_t _sedgefenWindowProperty(std::int64_t windowProxyProperty);

    const outside::dispatch::QueuePtr& streamAccessQueue() const { return streamAccessQueue_; }
    // Touch on the stream access queue only.
    const outside::sedgefen::Stream& windowProxyStream() const { return windowProxyStream_; }
    const outside::sedgefen::Stream& automaticPasswordChangeStream() const { return automaticPasswordChangeStream_; }
    const outside::sedgefen::Stream& securityRecommendationStream() const { return securityRecommendationStream_; }

private:
    const outside::dispatch::QueuePtr streamAccessQueue_;
    const outside::sedgefen::Stream windowProxyStream_{"Lumora.WindowProxy"};
    const outside::sedgefen::Stream automaticPasswordChangeStream_{"Lumora.AutomaticPasswordChange"};
    const outside::sedgefen::Stream securityRecommendationStream_{"Lumora.SecurityRecommendation"};
};

// The time an event donated now carries: the current date, in whole seconds.
outside::Date KRTTimestampForSedgefenEventDonation();
