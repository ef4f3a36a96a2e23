/*
 * Turns the last run time into a first delay, then leaves the repeats to a timer on a private
 * serial queue.
 */
#include "Outside/Velloway/Scheduling/KRTPeriodicActivityScheduler.h"

#include <algorithm>
#include <chrono>

namespace {

outside::dispatch::Duration seconds(double value) {
    return std::chrono::duration_cast<outside::dispatch::Duration>(std::chrono::duration<double>(std::max(value, 0.0)));
}

}  // namespace

KRTPeriodicActivityScheduler::KRTPeriodicActivityScheduler(double interval, double minimumDelay, std::optional<outside::Date> lastFireDate,
                                                           std::function<void()> block) {
    // With an interval of 3600 and a last run 600 seconds ago, 3000 remain. A last run 7200
    // seconds ago gives -3600, so the minimum delay decides.
    const double untilDue = lastFireDate ? lastFireDate->addingSeconds(interval).secondsSince(outside::dispatch::wallNow()) : 0;
    initialDelay_ = std::max(untilDue, std::max(minimumDelay, 0.0));
    auto queue = outside::dispatch::Queue::makeSerial("com.zantic.Velloway.KRTPeriodicActivityScheduler");
    // The repeat interval is held to at least one second, so a zero or negative one cannot make
    // the timer fire without pause.
    timer_ = outside::dispatch::Timer::make(queue, seconds(std::max(interval, 1.0)), true, [block = std::move(block)] { if (block) block(); },
                                            seconds(initialDelay_));
}

KRTPeriodicActivityScheduler::~KRTPeriodicActivityScheduler() {
    if (timer_) timer_->cancel();
}
