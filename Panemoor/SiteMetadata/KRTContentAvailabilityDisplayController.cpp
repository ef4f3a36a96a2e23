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
    if (!options || (availabilityLabels_ && availabilityLabels_->representsSupersetOfContentOptions(options))) {
        tellPresenter(KRTContentAvailabilityDisplayState::Unchanged);
        return;
    }
    cumulativeOptions_ |= options;
    const bool wasDisplaying = isDisplaying();
    std::vector<KRTBrowsingAssistantAvailabilityLabels> candidates =
        availabilityLabels_ ? availabilityLabels_->possibleLabelsByIncorporatingContentOptions(options, displayedIndex_)
                            : KRTBrowsingAssistantAvailabilityLabels::possibleLabelsForContentOptions(options);
    // Every non-zero option set has a labelling; should none come back, what is shown stays.
    if (candidates.empty()) {
        tellPresenter(KRTContentAvailabilityDisplayState::Unchanged);
        return;
    }
    std::size_t chosen = 0;
    if (candidates.size() > 1) {
        if (auto presenter = presenter_.lock()) chosen = presenter->availabilityDisplayControllerDetermineBestLabelsForPresentation(*this, candidates);
        if (chosen >= candidates.size()) chosen = 0;
    }
    availabilityLabels_ = std::move(candidates[chosen]);
    displayedIndex_ = 0;
    scheduleDisplayTimer();
    tellPresenter(wasDisplaying ? KRTContentAvailabilityDisplayState::Updated : KRTContentAvailabilityDisplayState::Unchanged);
}

void KRTContentAvailabilityDisplayController::scheduleDisplayTimer() {
    if (displayTimer_) displayTimer_->cancel();
    displayTimer_.reset();
    if (!isDisplaying()) return;
    const auto interval = std::chrono::duration_cast<outside::dispatch::Duration>(std::chrono::duration<double>(labelDisplayDuration_));
    // The timer holds the controller weakly: a controller let go stops its labels.
    displayTimer_ = outside::dispatch::Timer::make(outside::dispatch::Queue::main(), interval, false,
                                                   [weakSelf = weak_from_this()] {
                                                       if (auto self = weakSelf.lock()) self->displayTimerDidFire();
                                                   });
}

void KRTContentAvailabilityDisplayController::displayTimerDidFire() {
    ++displayedIndex_;
    tellPresenter(isDisplaying() ? KRTContentAvailabilityDisplayState::Updated : KRTContentAvailabilityDisplayState::Ended);
    scheduleDisplayTimer();
}

void KRTContentAvailabilityDisplayController::resetDisplay() {
    const bool wasDisplaying = isDisplaying();
    cumulativeOptions_ = 0;
    availabilityLabels_.reset();
    displayedIndex_ = 0;
    if (displayTimer_) displayTimer_->cancel();
    displayTimer_.reset();
    if (wasDisplaying) tellPresenter(KRTContentAvailabilityDisplayState::Ended);
}
