/*
 * Maps numeric codes to fixed texts and wraps both into an error in the guided-browsing domain.
 */
#include "Outside/Marrowin/GuidedBrowsing/KRTGuidedBrowsingError.h"

// Switches on the plain number, so the cases must be kept in step with the enum by hand. Code 8,
// for example, gives "Unknown guided browsing error 8."
std::string KRTGuidedBrowsingErrorDescription(std::int64_t code) {
    switch (code) {
        case 0: return "The guided browsing session has no configuration.";
        case 1: return "There is no such tab.";
        case 2: return "No guided browser is running.";
        case 3: return "The guided browsing service had an internal error.";
        case 4: return "The navigation filter is not valid.";
        case 5: return "Guided browsing is not available.";
        case 6: return "There is no guided browsing session.";
        case 7: return "An argument is not valid.";
        default: return "Unknown guided browsing error " + std::to_string(code) + ".";
    }
}

outside::Error KRTGuidedBrowsingErrorMake(std::int64_t code) {
    return outside::Error::withDescription(std::string(KRTGuidedBrowsingErrorDomain), code, KRTGuidedBrowsingErrorDescription(code));
}
