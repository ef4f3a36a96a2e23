// The compact summary of a privacy report that the start page keeps per profile, and its
// dictionary form in the defaults. A plain value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Outside/Base/Value.h"

class KRTPrivacyReportMetrics {
public:
    KRTPrivacyReportMetrics() = default;
    // Reads each key only when it holds a value of its kind; others give 0 or none.
    explicit KRTPrivacyReportMetrics(const outside::Value::Dictionary& dictionaryRepresentation);

    std::uint64_t numberOfTrackers() const { return numberOfTrackers_; }
    void setNumberOfTrackers(std::uint64_t value) { numberOfTrackers_ = value; }
    double ratioOfTrackedFirstPartiesToAllVisited() const { return ratio_; }
    void setRatioOfTrackedFirstPartiesToAllVisited(double value) { ratio_ = value; }
    const std::optional<std::string>& mostSeenKnownTrackerDomain() const { return mostSeenKnownTrackerDomain_; }
    void setMostSeenKnownTrackerDomain(std::optional<std::string> value) { mostSeenKnownTrackerDomain_ = std::move(value); }
    std::uint64_t mostSeenKnownTrackerFirstParties() const { return mostSeenKnownTrackerFirstParties_; }
    void setMostSeenKnownTrackerFirstParties(std::uint64_t value) { mostSeenKnownTrackerFirstParties_ = value; }

    // The domain is "" when there is none.
    outside::Value::Dictionary dictionaryRepresentation() const;

private:
    std::uint64_t numberOfTrackers_ = 0;
    double ratio_ = 0;
    std::optional<std::string> mostSeenKnownTrackerDomain_;
    std::uint64_t mostSeenKnownTrackerFirstParties_ = 0;
};
