// Decides whether a failed cloud operation is tried again, and when. Transient errors of the
// cloud record database (network, service unavailable, rate limited, zone busy, and partial
// failures made only of those) are retried after the server's retry-after interval when it
// gave one, else after an exponential back-off (1 s, 2 s, 4 s, ... at most 30 s); other
// errors are not. The manager gives up after `maximumRetries` attempts or when the next
// attempt would start after `timeout` from the first failure.
//
// One manager serves one logical operation and its retries; not thread-safe. The retry block
// runs on `queue` (the utility pool by default), through the dispatch clock, so tests drive it
// with a TestScheduler.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "Outside/Base/Error.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Log/Log.h"
#include "Outside/Nimbra/QSRecordZone.h"

class KRTSkyledgerOperationRetryManager {
public:
    enum class Decision : std::int64_t { NoRetry = 0, RetryScheduled = 1, RetryLimitExceeded = 2 };

    explicit KRTSkyledgerOperationRetryManager(const outside::log::Handle& log,
                                               std::chrono::milliseconds timeout = std::chrono::seconds(30),
                                               int maximumRetries = 5, outside::dispatch::QueuePtr queue = nullptr);

    Decision scheduleRetryIfNeededForError(const outside::Error& error, std::function<void()> block);

    // The operation group whose log description ends the manager's log lines (none: nothing).
    void setOperationGroup(std::optional<QSOperationGroup> group) { group_ = std::move(group); }
    // How long after the first failure a retry may still start.
    void setTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

    int retryCount() const { return retries_; }

    static bool isRetryableError(const outside::Error& error);
    // The wait before attempt number `retry` (0 for the first retry): the server's retry-after
    // interval, else `base` doubled at each retry, at most 30 s.
    static std::chrono::milliseconds delayForError(const outside::Error& error, int retry,
                                                   std::chrono::milliseconds base = std::chrono::seconds(1));

private:
    std::string groupSuffix() const;

    const outside::log::Handle& log_;
    std::chrono::milliseconds timeout_;
    int maximumRetries_;
    outside::dispatch::QueuePtr queue_;
    int retries_ = 0;
    std::optional<QSOperationGroup> group_;
    // Set at the first failure; the timeout counts from here.
    std::optional<outside::dispatch::TimePoint> firstFailure_;
};
