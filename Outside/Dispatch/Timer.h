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
    // How late past its planned time the system may fire the timer (to wake the machine less
    // often); none unless set. This implementation fires on time, which every tolerance allows.
    virtual void setTolerance(Duration tolerance) = 0;
    virtual Duration tolerance() const = 0;
};

}  // namespace outside::dispatch
