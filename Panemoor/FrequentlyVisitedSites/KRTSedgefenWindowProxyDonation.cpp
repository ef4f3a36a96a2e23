// The donation manager's window proxy operation, defined here beside the start page code
// that knows the event; the manager declares it.
#include "Outside/Velloway/SedgefenDonation/KRTSedgefenDonationManager.h"

// The order is not a plain shift by one: 1 gives 3 while 2 gives 2, so each pair is spelled out.
// Unlisted numbers, negative ones included, give 0 and still produce a donation.
std::int32_t KRTSedgefenDonationManager::_sedgefenWindowProperty(std::int64_t windowProxyProperty) {
    switch (windowProxyProperty) {
    case 0:
        return 1;
    case 1:
        return 3;
    case 2:
        return 2;
    case 3:
        return 4;
    default:
        return 0;
    }
}

void KRTSedgefenDonationManager::donateWindowProxyWithDomain(std::string domain, std::string openedDomain, std::int64_t windowProxyProperty,
                                                             bool accessedPropertyDirectly) {
    if (!isSedgefenStreamDonationAvailable()) return;
    // The timestamp is taken here, on the caller's thread, so the event keeps the time of the call
    // however long the queue takes. Both strings are moved from and must not be read below.
    auto event = outside::sedgefen::WindowProxyEvent::make(std::move(domain), std::move(openedDomain), KRTTimestampForSedgefenEventDonation(),
                                                           _sedgefenWindowProperty(windowProxyProperty),
                                                           outside::Value(std::int64_t{accessedPropertyDirectly ? 1 : 0}));
    if (!event) return;
    streamAccessQueue()->async([weak = weak_from_this(), event = std::move(*event)] {
        if (auto strong = weak.lock()) strong->windowProxyStream().source()->sendEvent(event);
    });
}
