/*
 * Computes each step from a line, fraction = m_ * elapsed + b_, which setPageloomProgressValue
 * refits and updateNextFluidProgressAnimation reads ahead by the step's duration. For a page load,
 * kCap scales the fraction to a bar position, and previousDestinationPosition_ carries the last
 * position into the next refit and step. The phase selects duration and destination, so it is
 * settled before they are computed.
 */
#include "Panemoor/WebViewHelpers/Interface/KRTFluidProgressState.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "Outside/Dispatch/Queue.h"

using Phase = KRTFluidProgressAnimationPhase;

namespace {

double nowSeconds() { return std::chrono::duration<double>(outside::dispatch::now().time_since_epoch()).count(); }

}  // namespace

KRTFluidProgressState::KRTFluidProgressState(KRTFluidProgressType type) : type_(type), startTime_(nowSeconds()) {
    // Stored as the fraction 0.25, so engine values below 0.25 are ignored.
    setMinProgressPosition(0.1);
}

// The limits are exclusive: 0.5 still expects 30 seconds, 0.51 expects 5.
double KRTFluidProgressState::_estimatedLoadTimeRemainingFromProgressValue(double value) {
    if (value > 0.85) return 2.5;
    if (value > 0.8) return 3;
    if (value > 0.5) return 5;
    return 30;
}

double KRTFluidProgressState::secondsElapsedSinceLoadBegan() const { return nowSeconds() - startTime_; }

double KRTFluidProgressState::_fractionCompleteAtElapsedTime(double elapsed) const {
    if (phase_ == Phase::Rocket) return 1;
    // Until a value is accepted, both coefficients and thus the fraction are 0, and the minimum
    // position takes over.
    return std::clamp(m_ * elapsed + b_, 0.0, 1.0);
}

double KRTFluidProgressState::_adjustProgressPosition(double fraction) const {
    double q = std::max(fraction, minProgressPosition_);
    // A page load's 0.25 becomes 0.1 of the bar and 1 becomes 0.4; a single resource's value is
    // used unscaled.
    return type_ == 1 ? q : q * kCap;
}

void KRTFluidProgressState::setPageloomProgressValue(double value) {
    if (value < minProgressPosition_ || value == pageloomProgressValue_ || phase_ == Phase::Rocket || phase_ == Phase::Complete ||
        hasCompletedLoad || previousDestinationPosition_ == kCap)
        return;
    phase_ = Phase::Loading;
    pageloomProgressValue_ = value;
    lastTimeProgressValueWasUpdated_ = nowSeconds();
    // Refit the line through (now, s) so that it reaches 1 when the load is expected to end.
    double t = secondsElapsedSinceLoadBegan();
    double r = _estimatedLoadTimeRemainingFromProgressValue(value);
    // Starting from the largest of the three keeps a page load's bar from moving backwards after a
    // refit.
    double s = std::max({_fractionCompleteAtElapsedTime(t), minProgressPosition_, previousDestinationPosition_ / kCap});
    // With 0.6 reported at t = 2 and a last destination of 0.12, s is 0.3 and r is 5: m_ = 0.7 / 5
    // = 0.14 and b_ = 1 - 0.14 * 7 = 0.02, giving 0.3 now and 1 at t = 7.
    m_ = (1 - s) / r;
    b_ = 1 - m_ * (t + r);
}

bool KRTFluidProgressState::isFluidProgressStalled() const {
    if (phase_ == Phase::Rocket || phase_ == Phase::Complete) return false;
    if (phase_ == Phase::Initial) return false;
    return !lastTimeProgressValueWasUpdated_ || nowSeconds() - *lastTimeProgressValueWasUpdated_ > 1.5;
}

double KRTFluidProgressState::_animationDuration() const {
    if (phase_ == Phase::Deceleration) return 0.7;
    // Keeps the rocket's speed constant: 0.12 seconds from 0.4, 0.18 from 0.1.
    if (phase_ == Phase::Rocket) return (1 - previousDestinationPosition_) * 0.2;
    return 0.2;
}

double KRTFluidProgressState::_nextProgressPosition(double duration) const {
    if (phase_ == Phase::Rocket) return 1.0;
    if (phase_ == Phase::Deceleration) return std::min(previousDestinationPosition_ + 0.02, kCap);
    // Looks ahead to the end of the step, where the line will be when the bar arrives.
    return _adjustProgressPosition(type_ == 1 ? pageloomProgressValue_ : _fractionCompleteAtElapsedTime(secondsElapsedSinceLoadBegan() + duration));
}

void KRTFluidProgressState::updateNextFluidProgressAnimation() {
    KRTFluidProgressAnimation animation;
    if (type_ == 1) {
        animation.timingFunction = KRTTimingFunction::linear();
    } else {
        bool stalled = isFluidProgressStalled();
        if (previousDestinationPosition_ > 0.37 && phase_ == Phase::Loading) {
            phase_ = Phase::Deceleration;
            // Near the cap, the last stretch goes straight to 0.4: the creep's extra 0.02 is cut
            // off there. From then on new progress values are refused, and only the rocket moves
            // the bar further.
            previousDestinationPosition_ = kCap;
            animation.timingFunction = stalled ? KRTTimingFunction::easeOut() : KRTTimingFunction::linear();
        } else {
            animation.timingFunction = KRTTimingFunction::easeOut();
            if (stalled) phase_ = Phase::Deceleration;
            else animation.timingFunction = KRTTimingFunction::linear();
        }
    }
    animation.animationDuration = _animationDuration();
    animation.initialPosition = shouldAnimateUsingInitialPosition ? fluidProgressValue_ : 0;
    animation.destinationPosition = _nextProgressPosition(animation.animationDuration);
    // No new value has moved the single resource's bar, so the loop stops after this step.
    if (type_ == 1 && previousDestinationPosition_ == animation.destinationPosition) phase_ = Phase::Stalled;
    // Must follow the duration and destination, which both read the previous step's end.
    previousDestinationPosition_ = animation.destinationPosition;
    if (phase_ == Phase::Initial) phase_ = Phase::Loading;
    nextAnimation_ = animation;
}

void KRTFluidProgressState::updateFluidProgressValue() {
    if (phase_ == Phase::Initial || phase_ == Phase::Complete || hasCompletedLoad) {
        fluidProgressValue_ = 0;
        return;
    }
    fluidProgressValue_ = _adjustProgressPosition(type_ == 1 ? pageloomProgressValue_ : _fractionCompleteAtElapsedTime(secondsElapsedSinceLoadBegan()));
    // The next step or refit continues from the position shown now.
    previousDestinationPosition_ = fluidProgressValue_;
}

std::string KRTFluidProgressState::description() const {
    // The order must match the numeric values of the phases; a value outside them prints as empty
    // text.
    static const char* const kPhases[] = {"Initial", "Loading", "Stalled", "Deceleration", "Rocket", "Complete"};
    auto value = static_cast<std::int64_t>(phase_);
    char self[64];
    std::snprintf(self, sizeof self, "<KRTFluidProgressState: %p>", static_cast<const void*>(this));
    return std::string(self) + ", animation phase: " + (value >= 0 && value <= 5 ? kPhases[value] : "");
}
