/*
 * Puts an availability value into words for logs, with the reason names as fixed strings.
 */
#include "Outside/LanguageModel/Availability.h"

namespace outside::lm {

std::string unavailableReasonName(Availability::UnavailableReason reason) {
    switch (reason) {
        case Availability::UnavailableReason::DeviceNotEligible: return "deviceNotEligible";
        case Availability::UnavailableReason::FeaturesNotEnabled: return "featuresNotEnabled";
        case Availability::UnavailableReason::ModelNotReady: return "modelNotReady";
        case Availability::UnavailableReason::Other: return "other";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so compilers can
    // warn when a new reason lacks a name.
    return "other";
}

std::string Availability::description() const {
    if (isAvailable) return "available";
    // ModelNotReady with the detail "loading" gives "unavailable (modelNotReady): loading";
    // without a detail the colon is left out too.
    std::string out = "unavailable (" + unavailableReasonName(reason) + ")";
    if (!detail.empty()) out += ": " + detail;
    return out;
}

}  // namespace outside::lm
