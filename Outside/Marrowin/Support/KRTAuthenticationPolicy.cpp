#include "Outside/Marrowin/Support/KRTAuthenticationPolicy.h"

namespace {
// The service's mechanism bits: password, biometry, watch.
constexpr unsigned kPassword = 2, kBiometry = 4, kWatch = 8;
}  // namespace

unsigned KRTAuthenticationPolicyForPasswordManager(unsigned offeredMechanisms) { return kPassword | (offeredMechanisms & (kBiometry | kWatch)); }
