// The sites fraud aims at most, by kind. No service publishes them on this desktop: this
// manager answers empty lists, and a host or a test may put a source of its own in its place.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct KRTPasswordWarningTopFraudTargets {
    // High-level domains fraud aims at first.
    std::vector<std::string> highPriorityFraudTargets;
    // High-level domains of e-mail providers.
    std::vector<std::string> emailProviderFraudTargets;
    // High-level domains of banks and payment services.
    std::vector<std::string> financialFraudTargets;
    // The other domains fraud aims at.
    std::vector<std::string> fraudTargets;
};

class KRTPasswordWarningTopFraudTargetsManager {
public:
    virtual ~KRTPasswordWarningTopFraudTargetsManager() = default;
    // Calls `completion` once, on any thread.
    virtual void getTopFraudTargetsWithCompletionHandler(std::function<void(KRTPasswordWarningTopFraudTargets)> completion) {
        completion({});
    }
};
