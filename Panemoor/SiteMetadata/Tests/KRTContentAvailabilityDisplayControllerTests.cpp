/*
 * Follows a display controller through the labels it shows, with a scheduler whose time moves only
 * when a test advances it. Options go in through updateToContentOptions, the presenter picks one
 * of the offered label sequences, and a timer moves on to the next label or ends the display. The
 * presenter records the reports it gets, so a test can compare the whole run. In these runs 0 is
 * reported for the first label and for an update that changes nothing, 1 for a change of label
 * while one shows, and 2 for the end.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "Outside/Dispatch/TestScheduler.h"
#include "Panemoor/SiteMetadata/KRTContentAvailabilityDisplayController.h"

namespace {

namespace AvailabilityOption = KRTBrowsingAssistantContentOption;
// Equals the controller's default of 1.55 s, which the first test asserts; in milliseconds a test
// can stop exactly one short of the end.
constexpr auto availabilityLabelTime = std::chrono::milliseconds(1550);

class AvailabilityPresenter : public KRTContentAvailabilityDisplayPresenting {
public:
    void availabilityDisplayControllerDidUpdateWithState(KRTContentAvailabilityDisplayController& controller,
                                                         KRTContentAvailabilityDisplayState state) override {
        states.push_back(static_cast<int>(state));
        // The label is read inside the callback, so the controller must have set it before it
        // reports. At the end there is none, which is recorded as "-".
        labels.push_back(controller.currentLabel().value_or("-"));
    }
    KRTBrowsingAssistantAvailabilityLabels availabilityDisplayControllerDetermineBestLabelsForPresentation(
        KRTContentAvailabilityDisplayController&, const std::vector<KRTBrowsingAssistantAvailabilityLabels>& candidates) override {
        offered.push_back(candidates.size());
        // at() throws when choice lies beyond the offered sequences, so a wrong index fails the
        // test instead of reading past the vector.
        return candidates.at(choice);
    }

    std::vector<int> states;
    std::vector<std::string> labels;
    std::vector<std::size_t> offered;
    std::size_t choice = 0;
};

class ContentAvailabilityDisplayTest : public ::testing::Test {
protected:
    // A label still showing holds its controller through its timer, which the scheduler never
    // fires once the test is over: stop it, as an owner going away does.
    void TearDown() override {
        // The pointer is null here when a test has let go of the controller itself, as the last
        // one does.
        if (controller) controller->resetDisplay();
    }

    // Declared first, so it exists before the controller is made and is destroyed after it.
    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<AvailabilityPresenter> presenter = std::make_shared<AvailabilityPresenter>();
    std::shared_ptr<KRTContentAvailabilityDisplayController> controller = KRTContentAvailabilityDisplayController::initWithPresenter(presenter);
};

TEST_F(ContentAvailabilityDisplayTest, OneLabelShowsForItsTimeThenEnds) {
    EXPECT_DOUBLE_EQ(controller->labelDisplayDuration(), 1.55);
    controller->updateToContentOptions(AvailabilityOption::Reader);
    EXPECT_TRUE(controller->isDisplaying());
    EXPECT_EQ(controller->currentLabel(), "Reader Available");
    EXPECT_EQ(controller->currentOptions(), AvailabilityOption::Reader);
    EXPECT_EQ(presenter->states, (std::vector<int>{0}));

    // Stops at 1549 ms, where the label must still show; the next millisecond reaches 1550 and
    // ends it.
    scheduler.advance(availabilityLabelTime - std::chrono::milliseconds(1));
    EXPECT_TRUE(controller->isDisplaying());
    scheduler.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(controller->isDisplaying());
    EXPECT_EQ(controller->currentLabel(), std::nullopt);
    EXPECT_EQ(controller->currentOptions(), 0u);
    EXPECT_EQ(presenter->states, (std::vector<int>{0, 2}));
    EXPECT_EQ(scheduler.pendingCount(), 0u);  // no further timer
    // Running out does not clear the options shown so far; a later update needs them to avoid
    // repeating a label.
    EXPECT_EQ(controller->cumulativeOptions(), AvailabilityOption::Reader);
}

TEST_F(ContentAvailabilityDisplayTest, PresenterChoosesAmongSequencesAndEachLabelAdvances) {
    presenter->choice = 1;  // reader with summary, then translation
    controller->setLabelDisplayDuration(0.5);
    controller->updateToContentOptions(AvailabilityOption::Reader | AvailabilityOption::Summary | AvailabilityOption::Translation);
    // The presenter was asked once and offered three sequences. Index 1 is the one with two
    // labels, so two steps of 500 ms bring states 1 and 2.
    EXPECT_EQ(presenter->offered, (std::vector<std::size_t>{3}));
    ASSERT_TRUE(controller->availabilityLabels());
    EXPECT_EQ(controller->availabilityLabels()->count(), 2u);
    scheduler.advance(std::chrono::milliseconds(500));
    scheduler.advance(std::chrono::milliseconds(500));
    EXPECT_EQ(presenter->states, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(presenter->labels, (std::vector<std::string>{"Reader with Summary Available", "Translation Available", "-"}));
}

TEST_F(ContentAvailabilityDisplayTest, SameOptionsAgainOnlyReportNothingNew) {
    controller->updateToContentOptions(AvailabilityOption::Reader);
    scheduler.advance(std::chrono::milliseconds(1000));
    // Neither the same options again nor an empty set starts a new sequence, but the presenter
    // still hears of both, with state 0. With 1000 ms already gone, 550 more reach the original
    // end at 1550 ms.
    controller->updateToContentOptions(AvailabilityOption::Reader);
    controller->updateToContentOptions(0);
    EXPECT_EQ(presenter->states, (std::vector<int>{0, 0, 0}));
    // The timer was left alone: the label still ends 1.55 s after it began.
    scheduler.advance(std::chrono::milliseconds(550));
    EXPECT_FALSE(controller->isDisplaying());
    EXPECT_EQ(presenter->states.back(), 2);
}

TEST_F(ContentAvailabilityDisplayTest, NewOptionsWhileShowingJoinTheRestAndRestart) {
    controller->updateToContentOptions(AvailabilityOption::Reader);
    scheduler.advance(std::chrono::milliseconds(1000));
    controller->updateToContentOptions(AvailabilityOption::Translation);
    // The second report is 1, not 0, because the reader label was still showing when the new
    // options came.
    EXPECT_EQ(presenter->states, (std::vector<int>{0, 1}));
    ASSERT_TRUE(controller->isDisplaying());
    // The label shown was at the current index, so the reader joins the new options.
    EXPECT_EQ(controller->currentLabel(), "Reader and Translation Available");
    EXPECT_EQ(controller->cumulativeOptions(), AvailabilityOption::Reader | AvailabilityOption::Translation);
    // The new sequence has its own full time.
    scheduler.advance(std::chrono::milliseconds(1549));
    // The first timer was due 550 ms after the update. The label still showing at 1549 ms proves
    // that this timer no longer ends the display.
    EXPECT_TRUE(controller->isDisplaying());
    scheduler.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(controller->isDisplaying());
}

TEST_F(ContentAvailabilityDisplayTest, OptionsAfterTheSequenceRanOutStartAfreshAfterTheShownOnes) {
    controller->updateToContentOptions(AvailabilityOption::Reader);
    scheduler.advance(availabilityLabelTime);
    controller->updateToContentOptions(AvailabilityOption::Summary);
    // Nothing was shown: state 0; the reader was shown already and is not repeated.
    EXPECT_EQ(presenter->states, (std::vector<int>{0, 2, 0}));
    EXPECT_EQ(controller->currentLabel(), "Summary Available");
    // The new sequence carries the options already shown, which is how the reader is left out of
    // its label.
    EXPECT_EQ(controller->availabilityLabels()->previousOptions(), AvailabilityOption::Reader);
}

TEST_F(ContentAvailabilityDisplayTest, ResetTellsOnlyWhenSomethingWasShown) {
    // Nothing is showing yet, so this reset must not report an end.
    controller->resetDisplay();
    EXPECT_TRUE(presenter->states.empty());
    controller->updateToContentOptions(AvailabilityOption::Summary);
    controller->resetDisplay();
    EXPECT_EQ(presenter->states, (std::vector<int>{0, 2}));
    // Unlike a display that runs out, a reset also forgets the cumulative options and the label
    // sequence.
    EXPECT_EQ(controller->cumulativeOptions(), 0u);
    EXPECT_FALSE(controller->availabilityLabels());
    scheduler.advance(std::chrono::seconds(5));
    EXPECT_EQ(presenter->states.size(), 2u);  // the timer went with the reset
}

TEST_F(ContentAvailabilityDisplayTest, WithoutPresenterTheFirstSequenceIsShownSilently) {
    // The fixture still owns the presenter, so its empty list at the end shows that the controller
    // no longer reports to it, not that it was destroyed.
    controller->setPresenter({});
    controller->updateToContentOptions(AvailabilityOption::Reader | AvailabilityOption::Summary | AvailabilityOption::Translation);
    ASSERT_TRUE(controller->availabilityLabels());
    // With nobody to choose, the first candidate is taken: one label that joins the three options,
    // so a single label time ends the display.
    EXPECT_EQ(controller->availabilityLabels()->count(), 1u);
    EXPECT_EQ(controller->currentLabel(), "Reader, Summary, and Translation Available");
    scheduler.advance(availabilityLabelTime);
    EXPECT_FALSE(controller->isDisplaying());
    EXPECT_TRUE(presenter->states.empty());
}

// The timer holds the controller: one let go while a label shows shows it to the end, and is
// gone once its labels ran out.
TEST_F(ContentAvailabilityDisplayTest, AControllerLetGoShowsItsLabelsToTheEnd) {
    controller->updateToContentOptions(AvailabilityOption::Reader);
    // A weak pointer watches the controller without adding an owner, so after the reset below only
    // the timer can keep it alive.
    std::weak_ptr<KRTContentAvailabilityDisplayController> weakController = controller;
    controller.reset();
    EXPECT_FALSE(weakController.expired()) << "held by its timer";
    scheduler.advance(availabilityLabelTime);
    EXPECT_EQ(presenter->states, (std::vector<int>{0, 2}));
    EXPECT_TRUE(weakController.expired()) << "let go with its last timer";
}

}  // namespace
