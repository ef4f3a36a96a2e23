// One-shot or repeating timers firing on a queue. Thread-safe; destroying the last reference
// cancels the timer.
#pragma once

#include <memory>

#include "Outside/Dispatch/Queue.h"

namespace outside::dispatch {

class Timer {
public:
    // Starts at once: first fire after `interval` (or `initialDelay` when given).
    static std::shared_ptr<Timer> make(QueuePtr queue, Duration interval, bool repeats, Work handler,
                                       std::optional<Duration> initialDelay = std::nullopt);
    virtual ~Timer() = default;
    virtual void cancel() = 0;
    virtual bool isCancelled() const = 0;
    // Moves the next fire to `delay` from now, keeping the interval.
    virtual void reschedule(Duration delay) = 0;
};

}  // namespace outside::dispatch
