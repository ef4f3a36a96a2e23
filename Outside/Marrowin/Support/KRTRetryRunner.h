// Runs an asynchronous body again while it fails for a reason its strategy repeats. The
// strategy is asked after each failed attempt: it names the wait before the next attempt, or
// nothing, and then the runner gives up with that attempt's error. One runner serves every
// attempt of one logical request (its strategy counts them all).
//
// cancel() ends the runner's work: no attempt starts after it; a wait under way, when it falls
// due, ends the run with a cancellation error (ECANCELED) instead of another attempt. Thread-safe. The waits run on
// `queue` (the utility pool by default) through the dispatch clock, so tests drive them with
// a TestScheduler.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "Outside/Base/Error.h"
#include "Outside/Base/Result.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Dispatch/Task.h"

class KRTRetryStrategy {
public:
    virtual ~KRTRetryStrategy() = default;
    // The wait before the next attempt after `error`, or nothing: give up. `failedAttempts`
    // counts the failed attempts so far, this one included.
    virtual std::optional<std::chrono::milliseconds> retryDelayForError(const outside::Error& error, int failedAttempts) = 0;
};

class KRTRetryRunner {
public:
    explicit KRTRetryRunner(std::shared_ptr<KRTRetryStrategy> strategy, outside::dispatch::QueuePtr queue = nullptr)
        : state_(std::make_shared<State>(std::move(strategy), queue ? std::move(queue) : outside::dispatch::Queue::global(outside::dispatch::QoS::Utility))) {}

    // Runs `body` until an attempt succeeds (no error) or the strategy gives up on its error,
    // which is then the run's error (or the cancellation error). A body that yields a value
    // keeps it where its caller reads it after the run, as the last attempt left it: the run
    // is not a template over the value, because the compiler of this platform cannot emit a
    // coroutine that is a template or inline (one the linker may fold with another copy) in
    // the sanitized builds ("Cannot represent a difference across sections").
    outside::dispatch::Task<outside::Status> run(std::function<outside::dispatch::Task<outside::Status>()> body) const;

    void cancel() const { state_->cancelled = true; }
    bool isCancelled() const { return state_->cancelled; }

    static outside::Error cancellationError();

private:
    struct State {
        State(std::shared_ptr<KRTRetryStrategy> s, outside::dispatch::QueuePtr q) : strategy(std::move(s)), queue(std::move(q)) {}
        std::shared_ptr<KRTRetryStrategy> strategy;
        outside::dispatch::QueuePtr queue;
        std::mutex mutex;  // the strategy's
        int failedAttempts = 0;
        std::atomic<bool> cancelled{false};
    };

    static outside::dispatch::Task<outside::Status> runWith(std::shared_ptr<State> state,
                                                           std::function<outside::dispatch::Task<outside::Status>()> body);

    std::shared_ptr<State> state_;
};
