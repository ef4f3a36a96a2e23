/*
 * Tests the arithmetic behind the progress bar on a clock that the test moves by hand. A page load
 * (type 0) turns engine reports into a line over time, scaled so that loading stays within the
 * first 0.4 of the bar, and the rocket covers the rest. A single resource (type 1) uses the
 * engine's value directly. Reports go in through setPageloomProgressValue, and
 * updateNextFluidProgressAnimation then works out the next step and moves the phase. The long test
 * is one continuous load, so its later numbers depend on the earlier calls.
 */
#include <gtest/gtest.h>

#include "Outside/Dispatch/TestScheduler.h"
#include "Panemoor/WebViewHelpers/Interface/KRTFluidProgressState.h"

using namespace std::chrono_literals;
using Phase = KRTFluidProgressAnimationPhase;

namespace {

class FluidProgressStateTest : public ::testing::Test {
protected:
    outside::dispatch::TestScheduler scheduler_;
};

TEST_F(FluidProgressStateTest, RemainingTimeAndMinimumPosition) {
    // Values on both sides of each threshold. The threshold itself belongs to the slower band:
    // 0.86 gives 2.5 s but 0.85 gives 3 s.
    const std::pair<double, double> remaining[] = {{0.9, 2.5}, {0.86, 2.5}, {0.85, 3}, {0.81, 3}, {0.8, 5}, {0.51, 5}, {0.5, 30}, {0, 30}};
    for (auto [value, seconds] : remaining)
        EXPECT_EQ(KRTFluidProgressState::_estimatedLoadTimeRemainingFromProgressValue(value), seconds) << value;
    KRTFluidProgressState state(0);
    EXPECT_DOUBLE_EQ(state.minProgressPosition(), 0.25);
    state.setMinProgressPosition(0.5);
    // Positions are kept as a share of the 0.4 cap, so 0.5 is cut to 0.4 and reads back as 0.4 /
    // 0.4 = 1.
    EXPECT_DOUBLE_EQ(state.minProgressPosition(), 1.0) << "capped at 0.4 before it is stored";
}

TEST_F(FluidProgressStateTest, APageLoadFollowsTheLineCreepsWhenStalledAndStopsAtTheCap) {
    KRTFluidProgressState state(0);
    state.setFluidProgressAnimationPhase(Phase::Initial);
    state.updateNextFluidProgressAnimation();
    // The first destination, 0.1, is the default minimum of 0.25 times the cap of 0.4.
    EXPECT_EQ(state.nextFluidProgressAnimation(), (KRTFluidProgressAnimation{KRTTimingFunction::linear(), 0, 0.1, 0.2}));
    EXPECT_EQ(state.fluidProgressAnimationPhase(), Phase::Loading);

    const double start = state.startTimeForFluidProgress();
    EXPECT_EQ(state.lastTimeProgressValueWasUpdated(), 0) << "nothing accepted yet";
    scheduler_.advance(1s);
    state.setPageloomProgressValue(0.2);  // below the minimum
    EXPECT_EQ(state.lastTimeProgressValueWasUpdated(), 0);
    state.setPageloomProgressValue(0.6);
    EXPECT_DOUBLE_EQ(state.lastTimeProgressValueWasUpdated(), start + 1);
    EXPECT_DOUBLE_EQ(state.secondsElapsedSinceLoadBegan(), 1);
    // Through (1 s, 0.25), reaching 1 five seconds later.
    EXPECT_DOUBLE_EQ(state.linearFunctionM(), 0.15);
    // A report of 0.6 leaves an estimated 5 s, so the slope is (1 - 0.25) / 5 = 0.15 and the
    // offset is 0.25 - 0.15 * 1 = 0.1.
    EXPECT_NEAR(state.linearFunctionB(), 0.1, 1e-12);
    state.setPageloomProgressValue(0.6);  // unchanged: no refit
    EXPECT_NEAR(state.linearFunctionB(), 0.1, 1e-12);
    state.updateFluidProgressValue();
    // At 1 s the line gives 0.15 * 1 + 0.1 = 0.25, which is then scaled by the cap.
    EXPECT_DOUBLE_EQ(state.fluidProgressValue(), 0.25 * 0.4);
    state.updateNextFluidProgressAnimation();
    EXPECT_EQ(state.nextFluidProgressAnimation().timingFunction, KRTTimingFunction::linear());
    // The destination is where the line will be 0.2 s from now: 0.15 * 1.2 + 0.1 = 0.28, or 0.112
    // on the bar.
    EXPECT_DOUBLE_EQ(state.nextFluidProgressAnimation().destinationPosition, (0.15 * 1.2 + 0.1) * 0.4);

    // No report for more than 1.5 s: an ease-out creep of 0.02 over 0.7 s.
    scheduler_.advance(1600ms);
    EXPECT_TRUE(state.isFluidProgressStalled());
    // Read before the update, which replaces it with the new destination.
    double before = state.previousDestinationPosition();
    state.updateNextFluidProgressAnimation();
    EXPECT_EQ(state.fluidProgressAnimationPhase(), Phase::Deceleration);
    EXPECT_EQ(state.nextFluidProgressAnimation().timingFunction, KRTTimingFunction::easeOut());
    EXPECT_DOUBLE_EQ(state.nextFluidProgressAnimation().animationDuration, 0.7);
    EXPECT_DOUBLE_EQ(state.nextFluidProgressAnimation().destinationPosition, before + 0.02);

    // A report restarts loading; once a destination passes 0.37 the next step goes to the cap
    // and later reports are ignored.
    state.setPageloomProgressValue(0.9);
    EXPECT_EQ(state.fluidProgressAnimationPhase(), Phase::Loading);
    state.setPageloomProgressValue(0.95);
    // The limit of 100 steps ends the loop if the position stops advancing; the assertion after it
    // then reports the failure.
    for (int step = 0; step < 100 && state.previousDestinationPosition() <= 0.37; ++step) {
        scheduler_.advance(200ms);
        // Each report is slightly higher, since an unchanged one would not count, and they come
        // 0.2 s apart, well inside the 1.5 s stall limit. Even the hundredth stays at 0.99, below
        // 1.
        state.setPageloomProgressValue(0.95 + 0.0004 * (step + 1));  // reports keep coming
        state.updateNextFluidProgressAnimation();
        EXPECT_EQ(state.nextFluidProgressAnimation().timingFunction, KRTTimingFunction::linear());
    }
    ASSERT_GT(state.previousDestinationPosition(), 0.37);
    state.updateNextFluidProgressAnimation();
    EXPECT_DOUBLE_EQ(state.nextFluidProgressAnimation().destinationPosition, 0.4);
    EXPECT_EQ(state.fluidProgressAnimationPhase(), Phase::Deceleration);
    double m = state.linearFunctionM(), accepted = state.pageloomProgressValue();
    state.setPageloomProgressValue(0.99);
    EXPECT_EQ(state.linearFunctionM(), m);
    EXPECT_EQ(state.pageloomProgressValue(), accepted);

    // The rocket is exempt from the stall check and leaves from the cap: the remaining 0.6 of the
    // bar at 0.2 s per unit takes 0.12 s.
    state.setFluidProgressAnimationPhase(Phase::Rocket);
    EXPECT_FALSE(state.isFluidProgressStalled());
    state.updateNextFluidProgressAnimation();
    EXPECT_DOUBLE_EQ(state.nextFluidProgressAnimation().destinationPosition, 1.0);
    EXPECT_DOUBLE_EQ(state.nextFluidProgressAnimation().animationDuration, (1 - 0.4) * 0.2);
    EXPECT_NE(state.description().find(", animation phase: Rocket"), std::string::npos);
}

TEST_F(FluidProgressStateTest, ASingleResourceFollowsTheEngineAndStallsWhenItDoesNotMove) {
    KRTFluidProgressState state(1);
    state.setPageloomProgressValue(0.5);
    state.updateNextFluidProgressAnimation();
    // The engine's 0.5 is the position itself, without the 0.4 scaling of a page load.
    EXPECT_DOUBLE_EQ(state.nextFluidProgressAnimation().destinationPosition, 0.5);
    EXPECT_EQ(state.fluidProgressAnimationPhase(), Phase::Loading);
    // No new report has come, so the destination would not move. That alone means stalled here; no
    // time has to pass.
    state.updateNextFluidProgressAnimation();
    EXPECT_EQ(state.fluidProgressAnimationPhase(), Phase::Stalled);
    state.hasCompletedLoad = true;
    state.updateFluidProgressValue();
    EXPECT_EQ(state.fluidProgressValue(), 0);
}

}  // namespace
