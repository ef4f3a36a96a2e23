// Runs one asynchronous detection at once or after a delay, never two at a time, and when a
// run asks for it retries along a fixed ladder of delays until a run is done or the ladder is
// used up. A delayed request replaces a pending one; a request made while a run is under way
// is dropped. Main queue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Outside/Dispatch/Timer.h"

class KRTUIReaderAvailabilityDetectionScheduler : public std::enable_shared_from_this<KRTUIReaderAvailabilityDetectionScheduler> {
public:
    enum class Result { done, retryIfAllowed };
    // Answers its result through the callback, once.
    using Detection = std::function<void(std::function<void(Result)>)>;

    static std::shared_ptr<KRTUIReaderAvailabilityDetectionScheduler> make(std::vector<double> detectionDelays, Detection detection,
                                                                           std::function<void()> maxRetryReached = {});
    ~KRTUIReaderAvailabilityDetectionScheduler();

    // A retrying run after the ladder's next delay; false (and the ladder rewound) when it is used up.
    bool scheduleDelayedDetection();
    void detectAvailability(double delaySeconds, bool allowRetry);
    void detectAvailabilityNow(bool allowRetry);
    // Cancels the pending run and rewinds the ladder; a run under way goes on.
    void invalidate();

    bool detectionInProgress() const { return detectionInProgress_; }
    std::int64_t detectionDelayIndex() const { return detectionDelayIndex_; }

private:
    KRTUIReaderAvailabilityDetectionScheduler(std::vector<double> detectionDelays, Detection detection, std::function<void()> maxRetryReached);
    void cancelTimer();

    bool detectionInProgress_ = false;
    std::shared_ptr<outside::dispatch::Timer> detectionTimer_;
    const std::vector<double> detectionDelays_;
    std::int64_t detectionDelayIndex_ = 0;
    const Detection detectionBlock_;
    const std::function<void()> maxRetryReachedBlock_;
    std::string logPrefix_;
};
