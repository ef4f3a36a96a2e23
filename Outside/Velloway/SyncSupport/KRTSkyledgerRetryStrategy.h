// The retry strategy of cloud record database requests: the errors that
// KRTSkyledgerOperationRetryManager repeats (network, unavailable or rate-limited server, busy
// zone, partial failures made only of those) are tried again after the server's retry-after
// interval when it gave one, else after the base interval doubled at each retry (at most 30
// s); other errors are not. It gives up after five retries, or when the next attempt would
// start later than `timeout` after the first failure. Its log lines end with the operation
// group's name.
#pragma once

#include <chrono>
#include <optional>

#include "Outside/Dispatch/Queue.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/KRTRetryRunner.h"
#include "Outside/Nimbra/QSRecordZone.h"

class KRTSkyledgerRetryStrategy : public KRTRetryStrategy {
public:
    // Seconds.
    static constexpr double defaultBaseRetryInterval = 1.0;
    static constexpr double defaultTimeout = 30.0;

    KRTSkyledgerRetryStrategy(const outside::log::Handle& log, std::optional<QSOperationGroup> operationGroup,
                              double baseRetryInterval = defaultBaseRetryInterval, double timeout = defaultTimeout);

    std::optional<std::chrono::milliseconds> retryDelayForError(const outside::Error& error, int failedAttempts) override;

private:
    const outside::log::Handle& log_;
    std::optional<QSOperationGroup> operationGroup_;
    std::chrono::milliseconds baseRetryInterval_;
    std::chrono::milliseconds timeout_;
    std::optional<outside::dispatch::TimePoint> firstFailure_;
};
