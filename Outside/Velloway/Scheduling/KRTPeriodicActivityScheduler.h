// Runs a block about every `interval` seconds, counted from the last time it ran (kept by the
// caller, across restarts) and never sooner than `minimumDelay` seconds after creation: the
// first run comes at the later of last run + interval and now + minimum delay, then one every
// interval. Time is the dispatch clock's, so tests drive it with a TestScheduler.
//
// The block runs on the scheduler's own serial queue. Destroying the scheduler stops it; a run
// already under way finishes. Thread-safe.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Outside/Dispatch/Date.h"
#include "Outside/Dispatch/Timer.h"

class KRTPeriodicActivityScheduler {
public:
    KRTPeriodicActivityScheduler(double interval, double minimumDelay, std::optional<outside::Date> lastFireDate, std::function<void()> block);
    ~KRTPeriodicActivityScheduler();
    KRTPeriodicActivityScheduler(const KRTPeriodicActivityScheduler&) = delete;
    KRTPeriodicActivityScheduler& operator=(const KRTPeriodicActivityScheduler&) = delete;

    // Seconds from creation to the first run.
    double initialDelay() const { return initialDelay_; }

private:
    double initialDelay_ = 0;
    std::shared_ptr<outside::dispatch::Timer> timer_;
};
