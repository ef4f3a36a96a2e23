/*
 * Runs a callback once a process has been without work for a timeout, found by sampling from a
 * timer. The factories wrap listeners into busy, quiesce and ended callbacks and pass them to
 * start(), whose timer calls check(). A check notes work, moves the timer to the due moment,
 * quiesces or ends. mutex_ guards this state between checks and cancel().
 */
#include "Outside/IPC/IdleExit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "Outside/Dispatch/Timer.h"
#include "Outside/IPC/Transaction.h"

namespace outside::ipc {

std::optional<dispatch::Duration> IdleExit::configuredTimeout(dispatch::Duration fallback) {
    const char* text = std::getenv("LUMORA_IPC_IDLE_EXIT_SECONDS");
    if (!text || !*text) return fallback;
    char* end = nullptr;
    double seconds = std::strtod(text, &end);
    // Text such as "30s", "inf" or "nan" counts as unset, so the service keeps its own default.
    if (end == text || *end != '\0' || !std::isfinite(seconds)) return fallback;
    if (seconds <= 0) return std::nullopt;
    return std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(std::min(seconds, 1e9)));
}

std::shared_ptr<IdleExit> IdleExit::start(BusyCheck busy, dispatch::Duration timeout, std::shared_ptr<dispatch::Queue> queue,
                                          std::function<void()> onIdle, std::function<void()> quiesce, EndCheck ended) {
    std::shared_ptr<IdleExit> idle(new IdleExit());
    idle->quiesce_ = std::move(quiesce);
    idle->busy_ = std::move(busy);
    idle->ended_ = std::move(ended);
    idle->timeout_ = timeout;
    // Starting counts as the end of work, so a service that nobody contacts still waits one full
    // timeout.
    idle->lastBusy_ = idle->idleSince_ = dispatch::now();
    idle->onIdle_ = std::move(onIdle);
    // Busyness is sampled four times per timeout while there is work; once there is none, the
    // next sample is moved to the moment the timeout runs out.
    auto interval = std::max<dispatch::Duration>(timeout / 4, std::chrono::milliseconds(1));
    idle->interval_ = interval;
    // This object owns the timer; a strong pointer in the callback would close a cycle, and the
    // destructor that cancels the timer would not run.
    std::weak_ptr<IdleExit> weak = idle;
    auto timer = dispatch::Timer::make(
        std::move(queue), interval, /*repeats=*/true,
        [weak] {
            if (auto self = weak.lock()) self->check();
        },
        timeout);
    std::lock_guard lock(idle->mutex_);
    idle->timer_ = std::move(timer);
    return idle;
}

std::shared_ptr<IdleExit> IdleExit::startForListeners(std::vector<Listener::Ptr> listeners, dispatch::Duration timeout,
                                                      std::shared_ptr<dispatch::Queue> queue, std::function<void()> onIdle) {
    auto busy = [listeners] {
        for (const auto& l : listeners)
            if (l->openConnectionCount() > 0) return true;
        return false;
    };
    auto stopAccepting = [listeners] {
        for (const auto& l : listeners) l->invalidate();
    };
    auto ended = [listeners] {
        dispatch::TimePoint last{};
        for (const auto& l : listeners) last = std::max(last, l->lastConnectionEnded());
        return last;
    };
    return start(std::move(busy), timeout, std::move(queue), std::move(onIdle), std::move(stopAccepting), std::move(ended));
}

std::shared_ptr<IdleExit> IdleExit::exitMainWhenIdle(dispatch::Duration fallback) {
    auto timeout = configuredTimeout(fallback);
    if (!timeout) return nullptr;
    // The listeners are looked up at each check: services may start theirs after this.
    std::shared_ptr<std::vector<Listener::Ptr>> stopped = std::make_shared<std::vector<Listener::Ptr>>();
    auto busy = [stopped] {
        for (const auto& l : Listener::accepting())
            if (l->openConnectionCount() > 0) return true;
        // Invalidated listeners drop out of accepting(), so those stopped on idle are asked here;
        // their open connections still hold off the end.
        for (const auto& l : *stopped)
            if (l->openConnectionCount() > 0) return true;
        return false;
    };
    auto stopAccepting = [stopped] {
        *stopped = Listener::accepting();
        for (const auto& l : *stopped) l->invalidate();
    };
    auto ended = [stopped] {
        dispatch::TimePoint last{};
        for (const auto& l : Listener::accepting()) last = std::max(last, l->lastConnectionEnded());
        for (const auto& l : *stopped) last = std::max(last, l->lastConnectionEnded());
        return last;
    };
    return start(std::move(busy), *timeout, dispatch::Queue::main(), [] { dispatch::stopMain(0); }, std::move(stopAccepting),
                 std::move(ended));
}

IdleExit::~IdleExit() { cancel(); }

// With timer_ empty, later checks return at once; a callback that a check has already moved out
// still runs.
void IdleExit::cancel() {
    std::shared_ptr<dispatch::Timer> timer;
    {
        std::lock_guard lock(mutex_);
        timer = std::move(timer_);
        onIdle_ = nullptr;
    }
    if (timer) timer->cancel();
}

void IdleExit::check() {
    std::function<void()> run;
    {
        std::lock_guard lock(mutex_);
        if (!timer_) return;
        const auto now = dispatch::now();
        // Called with mutex_ held, as is ended_ below: neither may call cancel(), which locks it
        // too.
        const bool checkedBusy = busy_ && busy_();
        if (checkedBusy || Transaction::activeCount() > 0) {
            lastBusy_ = now;
            lastSample_ = checkedBusy && !ended_ ? Busy::unnoted : Busy::noted;
            return;
        }
        if (lastSample_ != Busy::no) {
            // The work ended since the last sample: when it noted its end, that moment counts
            // (below); otherwise this sample is the first known idle moment.
            idleSince_ = lastSample_ == Busy::unnoted ? now : lastBusy_;
            lastSample_ = Busy::no;
        }
        auto since = idleSince_;
        // An end noted later than now was noted on another clock (a test's) and tells nothing.
        auto consider = [&](dispatch::TimePoint end) {
            if (end <= now) since = std::max(since, end);
        };
        // Work that began and ended between two samples was never seen as busy; its noted end
        // still pushes the timeout back.
        consider(Transaction::lastEnded());
        if (ended_) consider(ended_());
        if (!quiesced_) {
            // With a 60 s timeout, work seen at 45 s, its end noted at 50 s and an idle sample at
            // 60 s, `since` goes from 45 to 50 and the timer moves 50 s on, to 110 s. Without a
            // noted end, `since` is 60 and the due moment 120 s.
            const auto due = since + timeout_;
            if (now < due) {
                timer_->reschedule(due - now);
                return;
            }
            // From here on the first check that finds no work ends the wait, without another full
            // timeout.
            quiesced_ = true;
            if (quiesce_) {
                // Stop taking new work first; a client that got in meanwhile is served before the end.
                run = std::move(quiesce_);
                timer_->reschedule(kQuiesceGrace);
            }
        }
        if (!run) {
            run = std::move(onIdle_);
            timer_->cancel();
            timer_.reset();
        }
    }
    // Run with mutex_ released, so that the callback may itself call cancel().
    if (run) run();
}

}  // namespace outside::ipc
