/*
 * Each run passes through a timer or a direct call into detectAvailabilityNow, which queues the
 * detection block and waits for its callback. The callback either rewinds the ladder or schedules
 * the next delay, so one retrying request can lead to a chain of runs. The in-progress flag and
 * the single timer are what keep two runs from overlapping, and both are touched on the main
 * queue.
 */
#include "Panemoor/Reader/KRTUIReaderAvailabilityDetectionScheduler.h"

#include <chrono>
#include <cstdio>

#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTReaderSignposter.h"

std::shared_ptr<KRTUIReaderAvailabilityDetectionScheduler> KRTUIReaderAvailabilityDetectionScheduler::make(std::vector<double> detectionDelays,
                                                                                                          Detection detection,
                                                                                                          std::function<void()> maxRetryReached) {
    // The constructor is private, which rules out make_shared; shared ownership is required
    // because the runs use weak_from_this and shared_from_this.
    return std::shared_ptr<KRTUIReaderAvailabilityDetectionScheduler>(
        new KRTUIReaderAvailabilityDetectionScheduler(std::move(detectionDelays), std::move(detection), std::move(maxRetryReached)));
}

KRTUIReaderAvailabilityDetectionScheduler::KRTUIReaderAvailabilityDetectionScheduler(std::vector<double> detectionDelays, Detection detection,
                                                                                     std::function<void()> maxRetryReached)
    : detectionDelays_(std::move(detectionDelays)), detectionBlock_(std::move(detection)), maxRetryReachedBlock_(std::move(maxRetryReached)) {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "%p", static_cast<const void*>(this));
    logPrefix_ = prefix;
}

KRTUIReaderAvailabilityDetectionScheduler::~KRTUIReaderAvailabilityDetectionScheduler() { cancelTimer(); }

void KRTUIReaderAvailabilityDetectionScheduler::cancelTimer() {
    if (detectionTimer_) detectionTimer_->cancel();
    detectionTimer_.reset();
}

bool KRTUIReaderAvailabilityDetectionScheduler::scheduleDelayedDetection() {
    KRTReaderSignpostEvent("scheduleDelayedDetection()", logPrefix_ + " detectionDelayIndex: " + std::to_string(detectionDelayIndex_));
    // With delays {1, 2} the first call waits 1 second, the second waits 2, and the third finds
    // index 2 past the end, rewinds to 0 and returns false.
    if (detectionDelayIndex_ < static_cast<std::int64_t>(detectionDelays_.size())) {
        double delay = detectionDelays_[static_cast<std::size_t>(detectionDelayIndex_++)];
        detectAvailability(delay, true);
        return true;
    }
    detectionDelayIndex_ = 0;
    return false;
}

void KRTUIReaderAvailabilityDetectionScheduler::detectAvailability(double delaySeconds, bool allowRetry) {
    KRTReaderSignpostEvent("detectAvailability(after:allowRetry:)", logPrefix_ + " delay: " + std::to_string(delaySeconds));
    if (detectionInProgress_) return;
    cancelTimer();
    std::weak_ptr<KRTUIReaderAvailabilityDetectionScheduler> weak = weak_from_this();
    auto delay = std::chrono::duration_cast<outside::dispatch::Duration>(std::chrono::duration<double>(delaySeconds));
    detectionTimer_ = outside::dispatch::Timer::make(outside::dispatch::Queue::main(), delay, false, [weak, allowRetry] {
        // The second hop lets the timer's own callback return before detectAvailabilityNow cancels
        // and releases that timer. The weak pointer keeps a pending run from holding the scheduler
        // alive.
        outside::dispatch::Queue::main()->async([weak, allowRetry] {
            if (auto self = weak.lock()) self->detectAvailabilityNow(allowRetry);
        });
    });
}

void KRTUIReaderAvailabilityDetectionScheduler::detectAvailabilityNow(bool allowRetry) {
    KRTReaderSignpostEvent("detectAvailabilityNow(_:)", logPrefix_);
    cancelTimer();
    if (detectionInProgress_) return;
    // Set before the block is queued, so a request arriving between here and its start is dropped
    // too.
    detectionInProgress_ = true;
    auto self = shared_from_this();
    outside::dispatch::Queue::main()->async([self, allowRetry] {
        self->detectionBlock_([self, allowRetry](Result result) {
            // Must be cleared before the retry below, since detectAvailability ignores requests
            // while it is set.
            self->detectionInProgress_ = false;
            if (!allowRetry) return;
            if (result == Result::retryIfAllowed) {
                if (!self->scheduleDelayedDetection() && self->maxRetryReachedBlock_) self->maxRetryReachedBlock_();
            } else {
                self->detectionDelayIndex_ = 0;
            }
        });
    });
}

void KRTUIReaderAvailabilityDetectionScheduler::invalidate() {
    cancelTimer();
    detectionDelayIndex_ = 0;
}
