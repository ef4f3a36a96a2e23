// Whether a model can answer now, and when not, why.
//
// A plain value type.
#pragma once

#include <string>

namespace outside::lm {

struct Availability {
    enum class UnavailableReason {
        DeviceNotEligible,   // this machine cannot run or reach the model
        FeaturesNotEnabled,  // the person has not turned the model on (nothing is configured)
        ModelNotReady,       // the model is configured but not ready yet
        Other,               // the configuration is unusable (`detail` says how)
    };

    bool isAvailable = false;
    UnavailableReason reason = UnavailableReason::FeaturesNotEnabled;
    // What is wrong, in words (empty when available).
    std::string detail;

    static Availability available() { return {true, UnavailableReason::Other, {}}; }
    static Availability unavailable(UnavailableReason reason, std::string detail) { return {false, reason, std::move(detail)}; }

    // "available", or "unavailable (<reason name>): <detail>", for logs.
    std::string description() const;

    friend bool operator==(const Availability&, const Availability&) = default;
};

// "deviceNotEligible", "featuresNotEnabled", "modelNotReady", "other".
std::string unavailableReasonName(Availability::UnavailableReason reason);

}  // namespace outside::lm
