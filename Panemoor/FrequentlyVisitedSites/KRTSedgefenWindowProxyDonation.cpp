#include "Panemoor/FrequentlyVisitedSites/KRTSedgefenWindowProxyDonation.h"

std::int32_t KRTSedgefenWindowProxyDonation::_sedgefenWindowProperty(std::int64_t windowProxyProperty) {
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

void KRTSedgefenWindowProxyDonation::donateWindowProxyWithDomain(const std::shared_ptr<KRTSedgefenDonationManager>& manager,
                                                                 std::string domain, std::string openedDomain,
                                                                 std::int64_t windowProxyProperty,
                                                                 bool accessedPropertyDirectly) {
    if (!manager || !KRTSedgefenDonationManager::isSedgefenStreamDonationAvailable()) return;
    auto event = outside::sedgefen::WindowProxyEvent::make(
        std::move(domain), std::move(openedDomain), KRTTimestampForSedgefenEventDonation(),
        _sedgefenWindowProperty(windowProxyProperty), outside::Value(std::int64_t{accessedPropertyDirectly ? 1 : 0}));
    if (!event) return;
    manager->streamAccessQueue()->async(
        [weak = std::weak_ptr<KRTSedgefenDonationManager>(manager), event = std::move(*event)] {
            if (auto strong = weak.lock()) strong->windowProxyStream().source()->sendEvent(event);
        });
}
