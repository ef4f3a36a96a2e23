/*
 * Treats the options as a 64-bit mask read from the lowest bit up, and turns a bit's position into
 * a localized label.
 */
#include "Outside/Velloway/Reader/KRTBrowsingAssistantContentOptions.h"

#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

void KRTBrowsingAssistantContentOptionsEnumerateOptionsUsingBlock(std::uint64_t options, const std::function<void(std::uint64_t option)>& block) {
    // Shifting past the top bit gives 0, which ends the loop even when bit 63 is set.
    for (std::uint64_t bit = 1; bit && bit <= options; bit <<= 1)
        if (options & bit) block(bit);
}

// Adding 1 to the complement negates the mask, so only the lowest set bit survives: 96 (64 + 32)
// gives 32.
std::uint64_t KRTBrowsingAssistantContentOptionsMostProminentRemoteOption(std::uint64_t options) { return options & (~options + 1); }

std::string KRTBrowsingAssistantContentTypeAvailabilityLabel(int contentType) {
    switch (contentType) {
    case 1: return KRTLookUpLocalizedString("Summary Available");
    case 6: return KRTLookUpLocalizedString("Reader Available");
    case 7: return KRTLookUpLocalizedString("Translation Available");
    case 8: return KRTLookUpLocalizedString("Video Viewer Available");
    default: return KRTLookUpLocalizedString("More Available");
    }
}
