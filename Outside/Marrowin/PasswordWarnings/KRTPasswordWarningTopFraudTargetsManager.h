// The sites fraud aims at most, by kind. No service publishes them on this desktop: a manager
// answers empty lists unless a host or a test has put a source of its own in place for the
// process (setSource), which every manager then asks.
#pragma once

#include <functional>
#include <mutex>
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
    using Completion = std::function<void(KRTPasswordWarningTopFraudTargets)>;
    // Answers a request once, on any thread.
    using Source = std::function<void(Completion)>;
    // The process's source from now on; an empty one puts the empty answer back.
    static void setSource(Source source) {
        std::lock_guard lock(sourceMutex());
        installedSource() = std::move(source);
    }

    virtual ~KRTPasswordWarningTopFraudTargetsManager() = default;
    // Calls `completion` once, on any thread.
    virtual void getTopFraudTargetsWithCompletionHandler(Completion completion) {
        Source source;
        {
            std::lock_guard lock(sourceMutex());
            source = installedSource();
        }
        if (!source) return completion({});
        source(std::move(completion));
    }

private:
    static std::mutex& sourceMutex() {
        static std::mutex mutex;
        return mutex;
    }
    static Source& installedSource() {
        static Source source;
        return source;
    }
};
