/*
 * Puts generations in one order, validity first, then counter, then device identifier, and turns
 * it into the three-way result that merging branches on.
 */
#include "Outside/Velloway/SyncSupport/KRTCRDTGeneration.h"

std::strong_ordering operator<=>(const KRTCRDTGeneration& a, const KRTCRDTGeneration& b) {
    // An invalid generation never wins, whatever its counter says.
    if (a.isValid() != b.isValid()) return a.isValid() ? std::strong_ordering::greater : std::strong_ordering::less;
    // Two invalid generations tie even when their members differ, so a merge keeps the field it
    // has.
    if (!a.isValid()) return std::strong_ordering::equal;
    if (auto c = a.generation_ <=> b.generation_; c != 0) return c;
    return a.deviceIdentifier_.compare(b.deviceIdentifier_) <=> 0;
}

KRTComparisonResult KRTCRDTGeneration::compare(const KRTCRDTGeneration& other) const {
    auto c = *this <=> other;
    if (c < 0) return KRTComparisonResult::Ascending;
    if (c > 0) return KRTComparisonResult::Descending;
    return KRTComparisonResult::Same;
}
