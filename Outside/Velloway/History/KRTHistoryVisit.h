// One visit of a history item: when it happened, how it went and where it led.
//
// A visit is a value: once recorded it never changes. Its weight is what it adds to its item's
// visit count score: 1 for a page that loaded, 0 for a load that failed or that redirected
// elsewhere (the destination gets a visit of its own).
#pragma once

#include <cstdint>
#include <optional>

#include "Outside/Base/URL.h"
#include "Outside/Dispatch/Date.h"

struct KRTHistoryVisitAttributes {
    bool wasFailure = false;
    // The visit was an HTTP request other than GET (a form posted, for instance).
    bool wasHTTPNonGet = false;
    // Where the page redirected to, when it did.
    std::optional<outside::URL> redirectDestination;
    // False for a visit that came from another of the user's devices.
    bool fromThisDevice = true;
};

class KRTHistoryVisit {
public:
    KRTHistoryVisit(outside::Date visitTime, KRTHistoryVisitAttributes attributes)
        : visitTime_(visitTime), attributes_(std::move(attributes)) {}

    outside::Date visitTime() const { return visitTime_; }
    bool wasFailure() const { return attributes_.wasFailure; }
    bool wasHTTPNonGet() const { return attributes_.wasHTTPNonGet; }
    const std::optional<outside::URL>& redirectDestination() const { return attributes_.redirectDestination; }
    bool fromThisDevice() const { return attributes_.fromThisDevice; }
    const KRTHistoryVisitAttributes& attributes() const { return attributes_; }

    // 0 or 1, see above.
    float weight() const;

    // A weighted visit count as the integer scores are kept: hundredths of a visit, rounded
    // (1 visit is 100). Scores and thresholds made by it compare as integers.
    static std::int32_t scoreForWeightedVisitCount(float weightedVisitCount);

private:
    outside::Date visitTime_;
    KRTHistoryVisitAttributes attributes_;
};
