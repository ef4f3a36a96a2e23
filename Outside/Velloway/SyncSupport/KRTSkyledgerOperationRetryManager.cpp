/*
 * Turns each reported failure into one of three decisions and, for a retry, puts the caller's
 * block on the queue after a delay. The static functions that sort errors and compute delays hold
 * no state, and KRTSkyledgerRetryStrategy uses them too. The retry count and the time of the first
 * failure build up across calls and are never reset. The block is dropped unless the decision is
 * RetryScheduled, so on the other two the caller has to finish the operation itself.
 */
#include "Outside/Velloway/SyncSupport/KRTSkyledgerOperationRetryManager.h"

#include <algorithm>

#include "Outside/Nimbra/QSError.h"

namespace {

// The domain is checked first because a code number has meaning only within its own domain.
bool isTransient(const outside::Error& e) {
    if (e.domain != QSErrorDomain) return false;
    switch (static_cast<QSErrorCode>(e.code)) {
        case QSErrorCode::NetworkUnavailable:
        case QSErrorCode::NetworkFailure:
        case QSErrorCode::ServiceUnavailable:
        case QSErrorCode::RequestRateLimited:
        case QSErrorCode::ZoneBusy:
            return true;
        default:
            return false;
    }
}

}  // namespace

// The log handle is kept by reference and must outlive the manager.
KRTSkyledgerOperationRetryManager::KRTSkyledgerOperationRetryManager(const outside::log::Handle& log, std::chrono::milliseconds timeout,
                                                                     int maximumRetries, outside::dispatch::QueuePtr queue)
    : log_(log),
      timeout_(timeout),
      maximumRetries_(maximumRetries),
      queue_(queue ? std::move(queue) : outside::dispatch::Queue::global(outside::dispatch::QoS::Utility)) {}

bool KRTSkyledgerOperationRetryManager::isRetryableError(const outside::Error& error) {
    if (isTransient(error)) return true;
    if (!QSErrorIs(error, QSErrorCode::PartialFailure)) return false;
    // A partial failure is worth repeating only when every item failed for a passing reason
    // (records that failed with BatchRequestFailed only followed another record's failure).
    auto items = QSPartialErrors(error);
    // Stays false for a partial failure with no items or with BatchRequestFailed items only, which
    // is then not retried. ZoneBusy plus BatchRequestFailed is retried.
    bool anyTransient = false;
    for (const auto& [key, e] : items) {
        if (isTransient(e)) {
            anyTransient = true;
        } else if (!QSErrorIs(e, QSErrorCode::BatchRequestFailed)) {
            return false;
        }
    }
    return anyTransient;
}

std::chrono::milliseconds KRTSkyledgerOperationRetryManager::delayForError(const outside::Error& error, int retry, std::chrono::milliseconds base) {
    std::optional<std::chrono::milliseconds> given = QSErrorRetryAfter(error);
    if (!given && QSErrorIs(error, QSErrorCode::PartialFailure)) {
        // The longest interval among the items wins, so that no item is tried again before its own
        // wait is over.
        for (const auto& [key, e] : QSPartialErrors(error)) {
            if (auto r = QSErrorRetryAfter(e)) given = std::max(given.value_or(std::chrono::milliseconds(0)), *r);
        }
    }
    if (given) return *given;
    // With a base of 1 s, retry 4 waits 16 s and retry 5 gives 32 s, cut to 30 s. Holding the
    // shift at 5 keeps the product small for large counts; `retry` must not be negative.
    return std::min<std::chrono::milliseconds>(base * (1LL << std::min(retry, 5)), std::chrono::seconds(30));
}

KRTSkyledgerOperationRetryManager::Decision KRTSkyledgerOperationRetryManager::scheduleRetryIfNeededForError(const outside::Error& error,
                                                                                                            std::function<void()> block) {
    if (!isRetryableError(error)) return Decision::NoRetry;
    const auto now = outside::dispatch::now();
    if (!firstFailure_) firstFailure_ = now;
    const auto delay = delayForError(error, retries_);
    // The coming wait counts against the timeout. With the defaults and instant failures, 1 + 2 +
    // 4 + 8 s have passed after four retries, and the next 16 s would end at 31 s, so the manager
    // gives up there.
    if (retries_ >= maximumRetries_ || now + delay - *firstFailure_ > timeout_) {
        // Domain and code only: the details may hold record data.
        log_.error("Giving up on a cloud operation after {} retries: {} {}{}",
                   {outside::log::Pub(retries_), outside::log::Pub(error.domain), outside::log::Pub(error.code), outside::log::Pub(groupSuffix())});
        return Decision::RetryLimitExceeded;
    }
    ++retries_;
    log_.info("Retrying a cloud operation in {} ms (retry {}){}",
              {outside::log::Pub(static_cast<std::int64_t>(delay.count())), outside::log::Pub(retries_), outside::log::Pub(groupSuffix())});
    queue_->after(delay, std::move(block));
    return Decision::RetryScheduled;
}

std::string KRTSkyledgerOperationRetryManager::groupSuffix() const { return group_ ? " with " + group_->name : ""; }
