// The state of one page load's progress bar, and the computation of each of its steps: an
// estimate of the fraction complete that grows along a straight line in time (refitted at
// every progress report of the engine), a slow creep while nothing is reported, a stop at a
// cap, and a final fast run to the end (the rocket). A page load's bar stays within 0...0.4
// until the rocket; a single resource's bar follows the engine's value directly.
//
// Times come from the dispatch clock (virtual under a test scheduler). Main queue only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Panemoor/WebViewHelpers/Interface/KRTFluidProgressAnimation.h"

enum class KRTFluidProgressAnimationPhase : std::int64_t { Initial = 0, Loading = 1, Stalled = 2, Deceleration = 3, Rocket = 4, Complete = 5 };

// 0: a page load; 1: the load of a single resource.
using KRTFluidProgressType = std::int64_t;

class KRTFluidProgressState {
public:
    explicit KRTFluidProgressState(KRTFluidProgressType type);

    double pageloomProgressValue() const { return pageloomProgressValue_; }
    // Accepts the engine's progress value unless it is below the minimum, unchanged, too late
    // (rocket, complete, completed load) or the bar has reached its cap; then refits the line.
    void setPageloomProgressValue(double value);

    // Takes a bar position; reads back as a fraction of the 0...0.4 range (0.1 reads 0.25).
    void setMinProgressPosition(double position) { minProgressPosition_ = std::min(position, kCap) / kCap; }
    double minProgressPosition() const { return minProgressPosition_; }

    KRTFluidProgressAnimationPhase fluidProgressAnimationPhase() const { return phase_; }
    void setFluidProgressAnimationPhase(KRTFluidProgressAnimationPhase phase) { phase_ = phase; }
    KRTFluidProgressType fluidProgressType() const { return type_; }
    void setFluidProgressType(KRTFluidProgressType type) { type_ = type; }

    bool hasCompletedLoad = false;
    bool hasCanceledLoad = false;
    bool hasCommittedLoad = false;
    bool shouldAnimateUsingInitialPosition = true;
    std::string loadURL;

    double linearFunctionM() const { return m_; }
    double linearFunctionB() const { return b_; }
    double previousDestinationPosition() const { return previousDestinationPosition_; }
    double fluidProgressValue() const { return fluidProgressValue_; }
    const KRTFluidProgressAnimation& nextFluidProgressAnimation() const { return nextAnimation_; }

    // Absolute times in seconds: when the state was made, and when the last progress value was
    // accepted (0 until then).
    double startTimeForFluidProgress() const { return startTime_; }
    double lastTimeProgressValueWasUpdated() const { return lastTimeProgressValueWasUpdated_.value_or(0); }

    bool isFluidProgressStalled() const;
    double secondsElapsedSinceLoadBegan() const;

    void updateFluidProgressValue();
    void updateNextFluidProgressAnimation();

    // "<state>, animation phase: Loading".
    std::string description() const;

    static double _estimatedLoadTimeRemainingFromProgressValue(double value);

private:
    static constexpr double kCap = 0.4;

    double _fractionCompleteAtElapsedTime(double elapsed) const;
    double _adjustProgressPosition(double fraction) const;
    double _animationDuration() const;
    double _nextProgressPosition(double duration) const;

    KRTFluidProgressType type_;
    double pageloomProgressValue_ = 0;
    double m_ = 0, b_ = 0;
    double startTime_;
    // None until a progress value was accepted: a loading bar without one counts as stalled.
    std::optional<double> lastTimeProgressValueWasUpdated_;
    KRTFluidProgressAnimationPhase phase_ = KRTFluidProgressAnimationPhase::Loading;
    double previousDestinationPosition_ = 0;
    double minProgressPosition_ = 0;
    double fluidProgressValue_ = 0;
    KRTFluidProgressAnimation nextAnimation_;
};
