/*
 * Drives the progress controller through whole loads with fakes on its three sides: a source that
 * owns the progress state, a bar that logs drawing requests, and a window that names the visible
 * source. The bar keeps each step's completion instead of calling it, so a step lasts until
 * endStep runs that completion and then drains the scheduler, which lets the controller ask for
 * the next one. Tests set the source's fields, call the controller, and read the event log and the
 * state. A source drawn in the bar has to be the window's current one.
 */
#include <gtest/gtest.h>

#include "Outside/Dispatch/TestScheduler.h"
#include "Panemoor/WebViewHelpers/Interface/KRTFluidProgressController.h"

using Phase = KRTFluidProgressAnimationPhase;

namespace {

struct Source : KRTFluidProgressStateSource {
    std::shared_ptr<KRTFluidProgressState> state;
    // Written as a person may type it: the state keeps this text, not its normalised form.
    std::optional<std::string> url = "HTTPS://Example.test";
    double estimate = 0;
    bool failed = false;
    bool createFluidProgressState() override {
        // Each start that is accepted makes a new object, so comparing pointers shows whether a
        // load began again.
        state = std::make_shared<KRTFluidProgressState>(0);
        state->loadURL = url.value_or("");
        return true;
    }
    void clearFluidProgressState() override { state.reset(); }
    std::shared_ptr<KRTFluidProgressState> progressState() override { return state; }
    // No URL gives an empty result here, while the state made above then stores an empty text.
    std::optional<outside::URL> expectedOrCurrentURL() override { return url ? outside::URL::parse(*url) : std::nullopt; }
    double estimatedProgress() override { return estimate; }
    bool hasFailedURL() override { return failed; }
};

// Records what it is told; steps stay running until the test ends them.
struct Bar : KRTFluidProgressControllerObserver {
    std::vector<std::string> events;
    // Completions of steps not yet ended. Its size is the number of steps running at once.
    std::vector<std::function<void(bool)>> running;
    // Grows with each step and is never popped, so back() is the latest animation even after that
    // step has ended.
    std::vector<KRTFluidProgressAnimation> steps;
    void startFluidProgressBar(KRTFluidProgressController&, const std::shared_ptr<KRTFluidProgressState>&, bool fade) override {
        events.push_back(fade ? "start fade" : "start");
    }
    void finishProgressBar(KRTFluidProgressController&, bool fade) override { events.push_back(fade ? "finish fade" : "finish"); }
    void setProgressToCurrentPosition(KRTFluidProgressController&, const std::shared_ptr<KRTFluidProgressState>&) override {
        events.push_back("place");
    }
    void updateFluidProgressBar(KRTFluidProgressController&, const std::shared_ptr<KRTFluidProgressState>& state,
                                std::function<void(bool)> completion) override {
        events.push_back("step");
        // Copied now, as the state goes on to compute later animations.
        steps.push_back(state->nextFluidProgressAnimation());
        running.push_back(std::move(completion));
    }
};

struct Window : KRTFluidProgressControllerWindowDelegate {
    std::shared_ptr<KRTFluidProgressStateSource> current;
    int rockets = 0;
    std::shared_ptr<KRTFluidProgressStateSource> currentFluidProgressStateSource() override { return current; }
    void fluidProgressRocketAnimationDidComplete() override { ++rockets; }
};

class FluidProgressControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        controller_->setDelegate(bar_);
        controller_->setWindowDelegate(window_);
        // Makes source_ the visible load. A source not set here counts as a background one.
        window_->current = source_;
    }
    // Ends the running step as finished (or interrupted) and lets the loop go on.
    void endStep(bool finished = true) {
        // A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_FALSE(bar_->running.empty());
        // Taken out before it is called, because the completion or the queued work may push
        // another step onto the same vector.
        auto completion = std::move(bar_->running.back());
        bar_->running.pop_back();
        completion(finished);
        scheduler_.runUntilIdle();
    }
    // Declared first, so it exists before the controller is made and outlives it.
    outside::dispatch::TestScheduler scheduler_;
    std::shared_ptr<KRTFluidProgressController> controller_ = KRTFluidProgressController::make();
    std::shared_ptr<Bar> bar_ = std::make_shared<Bar>();
    std::shared_ptr<Window> window_ = std::make_shared<Window>();
    std::shared_ptr<Source> source_ = std::make_shared<Source>();
};

TEST_F(FluidProgressControllerTest, AVisibleLoadRunsToTheRocketAndClearsWhenFinished) {
    controller_->startFluidProgressWithProgressStateSource(source_);
    EXPECT_EQ(bar_->events, (std::vector<std::string>{"start fade", "step"}));
    EXPECT_DOUBLE_EQ(bar_->steps.back().destinationPosition, 0.1);
    controller_->startFluidProgressWithProgressStateSource(source_);  // the same URL: nothing
    // Still the two events from the first start: the repeated one neither restarted the bar nor
    // added a step.
    EXPECT_EQ(bar_->events.size(), 2u);

    controller_->progressStateSourceDidCommitLoad(source_, false);
    // The source is polled, so the new estimate counts once the controller is told to update.
    source_->estimate = 0.6;
    controller_->updateFluidProgressWithProgressStateSource(source_);
    endStep();
    EXPECT_EQ(bar_->events.back(), "step");
    // An estimate of exactly 1 starts the rocket; the running step picks it up next.
    source_->estimate = 1.0;
    controller_->updateFluidProgressWithProgressStateSource(source_);
    EXPECT_EQ(source_->state->fluidProgressAnimationPhase(), Phase::Rocket);
    // The update changed the phase without starting a second step beside the running one.
    EXPECT_EQ(bar_->running.size(), 1u);
    // A finish during the visible rocket waits for it.
    controller_->finishFluidProgressWithProgressStateSource(source_);
    // The state must survive the finish call, since the rocket step still reads its animation from
    // it.
    ASSERT_TRUE(source_->state);
    // Ends the step that was running when the estimate reached 1. The next one goes to the end of
    // the bar, and the second endStep completes that rocket.
    endStep();
    EXPECT_DOUBLE_EQ(bar_->steps.back().destinationPosition, 1.0);
    endStep();
    EXPECT_EQ(window_->rockets, 1);
    EXPECT_FALSE(source_->state) << "cleared once the rocket ended a completed load";
    // The log held no finish after the first step, so both of these belong to the later part of
    // the load.
    EXPECT_EQ(std::count(bar_->events.begin(), bar_->events.end(), "finish fade"), 2);
}

TEST_F(FluidProgressControllerTest, AStartForAnotherURLOrNoneBeginsAgain) {
    struct Case { std::optional<std::string> next; bool restarts; };
    // The second case is the same address in normalised form and still restarts, so it is the
    // texts that are compared, not the addresses they stand for.
    for (const Case& c : {Case{"HTTPS://Example.test", false}, Case{"https://example.test/", true}, Case{std::nullopt, true}}) {
        SCOPED_TRACE(c.next.value_or("no URL"));
        source_->url = "HTTPS://Example.test";
        // Drops the state of the previous case, so the first start below is a new load and not a
        // repeat.
        source_->state.reset();
        bar_->events.clear();
        controller_->startFluidProgressWithProgressStateSource(source_);
        // Holding the old state keeps its memory in use, so a new state cannot get the same
        // address and pass for the first.
        auto first = source_->state;
        source_->url = c.next;
        controller_->startFluidProgressWithProgressStateSource(source_);
        EXPECT_EQ(source_->state != first, c.restarts);
        EXPECT_EQ(std::count(bar_->events.begin(), bar_->events.end(), "start fade"), c.restarts ? 2 : 1);
    }
}

TEST_F(FluidProgressControllerTest, ABackgroundLoadNeverDraws) {
    auto background = std::make_shared<Source>();
    controller_->startFluidProgressWithProgressStateSource(background);
    // A load outside the current tab gets its state all the same; what it lacks is drawing.
    ASSERT_TRUE(background->state);
    controller_->progressStateSourceDidCommitLoad(background, true);
    // The true passed at commit turned the state from type 0 into type 1.
    EXPECT_EQ(background->state->fluidProgressType(), 1);
    controller_->startRocketEffectWithProgressStateSource(background);
    // With no visible rocket to wait for, the phase goes straight to Complete, and the finish
    // below clears the state at once. In the visible load it had to wait.
    EXPECT_EQ(background->state->fluidProgressAnimationPhase(), Phase::Complete);
    controller_->finishFluidProgressWithProgressStateSource(background);
    EXPECT_FALSE(background->state);
    EXPECT_TRUE(bar_->events.empty());
}

TEST_F(FluidProgressControllerTest, InterruptedStepsStopTheLoopUntilSomethingHappens) {
    controller_->startFluidProgressWithProgressStateSource(source_);
    // False reports the step as interrupted, as when its animation is cut short.
    endStep(false);
    EXPECT_EQ(bar_->events, (std::vector<std::string>{"start fade", "step"})) << "no new step after an interruption";
    controller_->frontmostTabDidChange();
    EXPECT_EQ(bar_->events.back(), "place") << "a stalled bar is placed, not animated";
    EXPECT_EQ(source_->state->fluidProgressAnimationPhase(), Phase::Stalled);
    controller_->cancelFluidProgressWithProgressStateSource(source_);
    EXPECT_EQ(bar_->events.back(), "finish fade");
    EXPECT_FALSE(source_->state);
    // With no current source there is no state to draw, and the bar is finished without a fade.
    window_->current = nullptr;
    controller_->frontmostTabDidChange();
    EXPECT_EQ(bar_->events.back(), "finish");
}

}  // namespace
