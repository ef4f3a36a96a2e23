/*
 * Turns a growing set of content options into a timed run of labels. Each update that brings
 * something new picks a label sequence and starts it at index 0; a one-shot timer then moves the
 * index on until it passes the last label. Whether anything shows is not stored but follows from
 * the labels and the index, so both must change together. The presenter is held weakly and is told
 * of each step after the state has changed.
 */
#include "Panemoor/SiteMetadata/KRTContentAvailabilityDisplayController.h"

#include <chrono>

std::shared_ptr<KRTContentAvailabilityDisplayController> KRTContentAvailabilityDisplayController::initWithPresenter(
    std::weak_ptr<KRTContentAvailabilityDisplayPresenting> presenter) {
    return std::shared_ptr<KRTContentAvailabilityDisplayController>(new KRTContentAvailabilityDisplayController(std::move(presenter)));
}

KRTContentAvailabilityDisplayController::KRTContentAvailabilityDisplayController(std::weak_ptr<KRTContentAvailabilityDisplayPresenting> presenter)
    : presenter_(std::move(presenter)) {}

KRTContentAvailabilityDisplayController::~KRTContentAvailabilityDisplayController() {
    if (displayTimer_) displayTimer_->cancel();
}

bool KRTContentAvailabilityDisplayController::isDisplaying() const {
    // After the last label the sequence is kept and the index equals its count, which is how
    // "ended" differs from "never started".
    return availabilityLabels_ && displayedIndex_ < availabilityLabels_->count();
}

std::optional<std::string> KRTContentAvailabilityDisplayController::currentLabel() const {
    if (!isDisplaying()) return std::nullopt;
    return availabilityLabels_->textForOptionsAtIndex(displayedIndex_);
}

std::uint64_t KRTContentAvailabilityDisplayController::currentOptions() const {
    return isDisplaying() ? availabilityLabels_->representedOptionsAtIndex(displayedIndex_) : 0;
}

void KRTContentAvailabilityDisplayController::tellPresenter(KRTContentAvailabilityDisplayState state) {
    if (auto presenter = presenter_.lock()) presenter->availabilityDisplayControllerDidUpdateWithState(*this, state);
}

void KRTContentAvailabilityDisplayController::updateToContentOptions(std::uint64_t options) {
    // The sequence stays after showing has ended, so options it already covers do not start a
    // second run; only resetDisplay() allows that.
    if (!options || (availabilityLabels_ && availabilityLabels_->representsSupersetOfContentOptions(options))) {
        tellPresenter(KRTContentAvailabilityDisplayState::Unchanged);
        return;
    }
    cumulativeOptions_ |= options;
    // Read before the labels and index are replaced, since the answer is derived from them.
    const bool wasDisplaying = isDisplaying();
    std::vector<KRTBrowsingAssistantAvailabilityLabels> candidates =
        availabilityLabels_ ? availabilityLabels_->possibleLabelsByIncorporatingContentOptions(options, displayedIndex_)
                            : KRTBrowsingAssistantAvailabilityLabels::possibleLabelsForContentOptions(options);
    // Every non-zero option set has a labelling; should none come back, what is shown stays.
    if (candidates.empty()) {
        tellPresenter(KRTContentAvailabilityDisplayState::Unchanged);
        return;
    }
    // With a single candidate, or with the presenter gone, the first candidate is used.
    auto presenter = candidates.size() > 1 ? presenter_.lock() : nullptr;
    availabilityLabels_ = presenter ? presenter->availabilityDisplayControllerDetermineBestLabelsForPresentation(*this, candidates)
                                    : std::move(candidates.front());
    displayedIndex_ = 0;
    scheduleDisplayTimerIfNeeded();
    tellPresenter(wasDisplaying ? KRTContentAvailabilityDisplayState::Updated : KRTContentAvailabilityDisplayState::Unchanged);
}

void KRTContentAvailabilityDisplayController::scheduleDisplayTimerIfNeeded() {
    // A timer left from the earlier sequence would cut the new first label short.
    if (displayTimer_) displayTimer_->cancel();
    displayTimer_.reset();
    if (!isDisplaying()) return;
    const auto interval = std::chrono::duration_cast<outside::dispatch::Duration>(std::chrono::duration<double>(labelDisplayDuration_));
    // The timer holds the controller until it fires or is cancelled, so a controller let go
    // while a label shows still shows it to the end.
    displayTimer_ = outside::dispatch::Timer::make(outside::dispatch::Queue::main(), interval, false,
                                                   [self = shared_from_this()] { self->displayTimerDidFire(); });
}

void KRTContentAvailabilityDisplayController::displayTimerDidFire() {
    // With two labels the index goes from 0 to 1, reported as Updated, then to 2, reported as
    // Ended, and no further timer is made.
    ++displayedIndex_;
    tellPresenter(isDisplaying() ? KRTContentAvailabilityDisplayState::Updated : KRTContentAvailabilityDisplayState::Ended);
    scheduleDisplayTimerIfNeeded();
}

void KRTContentAvailabilityDisplayController::resetDisplay() {
    const bool wasDisplaying = isDisplaying();
    cumulativeOptions_ = 0;
    availabilityLabels_.reset();
    displayedIndex_ = 0;
    if (displayTimer_) displayTimer_->cancel();
    displayTimer_.reset();
    // Told last, so the presenter finds the state already cleared; a reset while nothing shows is
    // silent.
    if (wasDisplaying) tellPresenter(KRTContentAvailabilityDisplayState::Ended);
}
