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

outside::Date KRTTimestampForSedgefenEventDonation() {
    return outside::Date{std::floor(outside::dispatch::wallNow().secondsSinceReferenceDate)};
}
