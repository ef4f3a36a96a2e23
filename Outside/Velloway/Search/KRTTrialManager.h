// The search experiment the device takes part in: whether it is in one, the engine it concerns,
// the suggestion templates the experiment names and the device's A/B group. One shared instance;
// the browser (or a test) sets its state and then posts
// KRTTrialGroupManagerDidChangeGroupIdentifierNotification on the default notification centre.
// Thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

inline constexpr const char* KRTTrialGroupManagerDidChangeGroupIdentifierNotification =
    "KRTTrialGroupManagerDidChangeGroupIdentifierNotification";

class KRTTrialManager {
public:
    struct State {
        bool inExperiment = false;
        std::string searchProviderIdentifier;
        std::string defaultSuggestionURLTemplate;
        std::optional<std::string> marwelSuggestionURLTemplate;
        std::optional<std::string> halvoSuggestionURLTemplate;
        std::uint64_t trialABGroupIdentifier = 0;
    };

    static KRTTrialManager& shared();

    State state() const;
    void setState(State state);

private:
    mutable std::mutex mutex_;
    State state_;  // guarded by mutex_
};
