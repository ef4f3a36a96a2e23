// Window proxy events donated to the on-device event store: the domain of a page, the domain
// of the window it opened, which window proxy property it used and whether directly.
//
// The caller's thread only builds the event; it is sent on the manager's stream access queue,
// which holds the manager weakly: a manager released meanwhile sends nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Outside/Velloway/SedgefenDonation/KRTSedgefenDonationManager.h"

struct KRTSedgefenWindowProxyDonation {
    // Nothing is queued when donation is unavailable or the event cannot be built.
    static void donateWindowProxyWithDomain(const std::shared_ptr<KRTSedgefenDonationManager>& manager, std::string domain,
                                            std::string openedDomain, std::int64_t windowProxyProperty,
                                            bool accessedPropertyDirectly);
    // The event store's number for a window proxy property: 0 → 1, 1 → 3, 2 → 2, 3 → 4, others 0.
    static std::int32_t _sedgefenWindowProperty(std::int64_t windowProxyProperty);
};
