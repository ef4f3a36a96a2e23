#include "Panemoor/StartPage/Privacy/KRTPrivateBrowsingExplanationState.h"

std::string KRTStringFromPrivateBrowsingExplanationState(std::int64_t state) {
    return state == KRTPrivateBrowsingExplanationStateExpanded ? "expanded" : "minimized";
}

std::int64_t KRTPrivateBrowsingExplanationStateFromInteger(std::int64_t value) {
    // Compared unsigned, so a negative value is out of range too.
    return static_cast<std::uint64_t>(value) <= static_cast<std::uint64_t>(KRTPrivateBrowsingExplanationStateMinimized)
               ? value
               : KRTPrivateBrowsingExplanationStateExpanded;
}
