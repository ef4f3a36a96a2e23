#include "Outside/Dispatch/Timer.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "Outside/Dispatch/DispatchInternals.h"

namespace outside::dispatch {

namespace {

// A repeating timer with no interval would fire forever at one instant.
constexpr Duration kMinimumRepeatInterval = std::chrono::milliseconds(1);

// Shared between the Timer handle and the fire items scheduled for it. Each arming bumps
// `generation`; a fire item whose generation is stale (rescheduled or cancelled) does nothing.
class TimerState : public std::enable_shared_from_this<TimerState> {
public:
    TimerState(QueuePtr queue, Duration interval, bool repeats, Work handler)
        : queue_(std::move(queue)), interval_(interval), repeats_(repeats), handler_(std::move(handler)) {
        if (repeats_) interval_ = std::max(interval_, kMinimumRepeatInterval);
    }

    void arm(Duration delay) {
        std::lock_guard lock(mutex_);
        if (cancelled_ || spent_) return;
        armLocked(now() + std::max(delay, Duration::zero()));
    }

    void cancel() {
        Work handler;
        {
            std::lock_guard lock(mutex_);
            cancelled_ = true;
            ++generation_;
            handler.swap(handler_);  // release captures now; they may refer back to the owner
        }
    }

    bool isCancelled() const {
        std::lock_guard lock(mutex_);
        return cancelled_;
    }

private:
    void armLocked(TimePoint due) {
        auto generation = ++generation_;
        dueAt_ = due;
        auto self = shared_from_this();
        detail::schedule(queue_, due - now(), [self, generation] { self->fire(generation); });
    }

    // Runs on the timer's queue.
    void fire(std::uint64_t generation) {
        Work handler;
        {
            std::lock_guard lock(mutex_);
            if (cancelled_ || generation != generation_) return;
            // A one-shot timer is spent once it fires, not cancelled: its handler may ask
            // whether it was cancelled and must hear no.
            if (repeats_) {
                handler = handler_;
            } else {
                spent_ = true;
                handler.swap(handler_);
            }
        }
        handler();
        if (!repeats_) return;
        // Armed again only after the handler, so a handler that cancels or reschedules its
        // timer leaves no stale fire behind (a real-clock one could otherwise reach a test
        // scheduler installed later in the process). The next fire keeps the cadence of the
        // planned time, not of this run.
        std::lock_guard lock(mutex_);
        if (cancelled_ || generation != generation_) return;
        armLocked(std::max(dueAt_ + interval_, now()));
    }

    mutable std::mutex mutex_;
    const QueuePtr queue_;
    Duration interval_;
    const bool repeats_;
    Work handler_;
    bool cancelled_ = false;
    bool spent_ = false;
    std::uint64_t generation_ = 0;
    TimePoint dueAt_{};
};

class TimerImpl : public Timer {
public:
    explicit TimerImpl(std::shared_ptr<TimerState> state) : state_(std::move(state)) {}
    ~TimerImpl() override { state_->cancel(); }
    void cancel() override { state_->cancel(); }
    bool isCancelled() const override { return state_->isCancelled(); }
    void reschedule(Duration delay) override { state_->arm(delay); }
    void setTolerance(Duration tolerance) override { tolerance_.store(std::max(tolerance, Duration::zero())); }
    Duration tolerance() const override { return tolerance_.load(); }

private:
    std::shared_ptr<TimerState> state_;
    std::atomic<Duration> tolerance_{Duration::zero()};
};

}  // namespace

std::shared_ptr<Timer> Timer::make(QueuePtr queue, Duration interval, bool repeats, Work handler,
                                   std::optional<Duration> initialDelay) {
    auto state = std::make_shared<TimerState>(std::move(queue), interval, repeats, std::move(handler));
    state->arm(initialDelay.value_or(interval));
    return std::make_shared<TimerImpl>(std::move(state));
}

}  // namespace outside::dispatch
