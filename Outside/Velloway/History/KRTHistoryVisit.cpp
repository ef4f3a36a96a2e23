/*
 * Turns a visit into its weight, and a sum of weights into the clamped integer score that items
 * store.
 */
#include "Outside/Velloway/History/KRTHistoryVisit.h"

#include <cmath>
#include <limits>

float KRTHistoryVisit::weight() const {
    return attributes_.wasFailure || attributes_.redirectDestination ? 0.0f : 1.0f;
}

std::int32_t KRTHistoryVisit::scoreForWeightedVisitCount(float weightedVisitCount) {
    const double score = std::round(static_cast<double>(weightedVisitCount) * 100.0);
    // NaN would pass both range checks below, and casting it to an integer is undefined.
    if (std::isnan(score)) return 0;
    if (score <= std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    if (score >= std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(score);
}
