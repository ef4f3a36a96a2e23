// Paces the labels that tell a person which reading aids a page offers ("Reader with Summary
// Available", ...): the page's content options are fed in as they become known, the controller
// picks a label sequence, shows one label after another for a fixed time each and tells its
// presenter when to redraw. It draws nothing itself.
//
// Used on the main queue only: its timer fires there, and holds the controller until it fires or
// is cancelled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Dispatch/Timer.h"
#include "Panemoor/InPageScripting/AutoFill/KRTBrowsingAssistantAvailabilityLabels.h"

class KRTContentAvailabilityDisplayController;

// What the presenter is told: nothing new to show, the next label (or a new sequence replacing
// the one shown) is due, or showing ended.
enum class KRTContentAvailabilityDisplayState : std::int64_t { Unchanged = 0, Updated = 1, Ended = 2 };

class KRTContentAvailabilityDisplayPresenting {
public:
    virtual ~KRTContentAvailabilityDisplayPresenting() = default;
    virtual void availabilityDisplayControllerDidUpdateWithState(KRTContentAvailabilityDisplayController& controller,
                                                                 KRTContentAvailabilityDisplayState state) = 0;
    // Picks the sequence to show among several candidates (never called with fewer than two).
    virtual KRTBrowsingAssistantAvailabilityLabels availabilityDisplayControllerDetermineBestLabelsForPresentation(
        KRTContentAvailabilityDisplayController& controller, const std::vector<KRTBrowsingAssistantAvailabilityLabels>& candidates) = 0;
};

class KRTContentAvailabilityDisplayController : public std::enable_shared_from_this<KRTContentAvailabilityDisplayController> {
public:
    static constexpr double defaultLabelDisplayDuration = 1.55;

    static std::shared_ptr<KRTContentAvailabilityDisplayController> initWithPresenter(
        std::weak_ptr<KRTContentAvailabilityDisplayPresenting> presenter);
    ~KRTContentAvailabilityDisplayController();
    KRTContentAvailabilityDisplayController(const KRTContentAvailabilityDisplayController&) = delete;
    KRTContentAvailabilityDisplayController& operator=(const KRTContentAvailabilityDisplayController&) = delete;

    void updateToContentOptions(std::uint64_t options);
    // Stops showing and forgets every option fed in.
    void resetDisplay();

    bool isDisplaying() const;
    std::optional<std::string> currentLabel() const;
    std::uint64_t currentOptions() const;
    std::uint64_t cumulativeOptions() const { return cumulativeOptions_; }
    const std::optional<KRTBrowsingAssistantAvailabilityLabels>& availabilityLabels() const { return availabilityLabels_; }

    std::shared_ptr<KRTContentAvailabilityDisplayPresenting> presenter() const { return presenter_.lock(); }
    void setPresenter(std::weak_ptr<KRTContentAvailabilityDisplayPresenting> presenter) { presenter_ = std::move(presenter); }
    // Seconds; taken from the next label on.
    double labelDisplayDuration() const { return labelDisplayDuration_; }
    void setLabelDisplayDuration(double seconds) { labelDisplayDuration_ = seconds; }

private:
    explicit KRTContentAvailabilityDisplayController(std::weak_ptr<KRTContentAvailabilityDisplayPresenting> presenter);
    void scheduleDisplayTimerIfNeeded();
    void displayTimerDidFire();
    void tellPresenter(KRTContentAvailabilityDisplayState state);

    std::optional<KRTBrowsingAssistantAvailabilityLabels> availabilityLabels_;
    std::shared_ptr<outside::dispatch::Timer> displayTimer_;
    std::uint64_t displayedIndex_ = 0;
    std::weak_ptr<KRTContentAvailabilityDisplayPresenting> presenter_;
    double labelDisplayDuration_ = defaultLabelDisplayDuration;
    std::uint64_t cumulativeOptions_ = 0;
};
