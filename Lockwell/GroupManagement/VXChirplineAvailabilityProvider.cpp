/*
 * Answers an availability question with a short-lived listener: register, read once, remove, so no
 * listener of its own stays registered between reads.
 */
#include "Lockwell/GroupManagement/VXChirplineAvailabilityProvider.h"

#include "Outside/Base/UUID.h"
#include "Outside/VendorAccounts/MessagingAvailabilityCenter.h"

namespace {

// The messaging service's number at the availability centre.
constexpr std::int64_t kMessagingService = 1;

}  // namespace

bool VXChirplineAvailabilityProviderMain::isAvailable() const {
    auto centre = outside::vendoraccounts::MessagingAvailabilityCenter::sharedInstance();
    if (!centre) return false;
    // The random part keeps overlapping reads apart, so one read's removal does not name another's
    // listener.
    const std::string listenerID = "VXChirplineAvailabilityProviderMain-" + outside::UUID::random().uuidString();
    centre->addListenerID(listenerID, kMessagingService);
    const auto availability = centre->availabilityForListenerID(listenerID, kMessagingService);
    centre->removeListenerID(listenerID, kMessagingService);
    return availability == 1;
}
