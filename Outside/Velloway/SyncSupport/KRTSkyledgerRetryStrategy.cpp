/*
 * Answers each failed attempt of a request with the wait before the next one, or with none to
 * stop. Which errors count and how long to wait come from the static functions of
 * KRTSkyledgerOperationRetryManager; the attempt count comes from the caller, and the time of the
 * first failure is kept here. Nothing is scheduled here.
 */
#include "Outside/Velloway/SyncSupport/KRTSkyledgerRetryStrategy.h"

#include <string>

#include "Outside/Velloway/SyncSupport/KRTSkyledgerOperationRetryManager.h"

namespace {

constexpr int kMaximumRetries = 5;

// Fractions of a millisecond are cut off: 0.25 s becomes 250 ms.
std::chrono::milliseconds seconds(double value) { return std::chrono::milliseconds(static_cast<std::int64_t>(value * 1000)); }

}  // namespace

KRTSkyledgerRetryStrategy::KRTSkyledgerRetryStrategy(const outside::log::Handle& log, std::optional<QSOperationGroup> operationGroup,
                                                     double baseRetryInterval, double timeout)
    : log_(log), operationGroup_(std::move(operationGroup)), baseRetryInterval_(seconds(baseRetryInterval)), timeout_(seconds(timeout)) {}

std::optional<std::chrono::milliseconds> KRTSkyledgerRetryStrategy::retryDelayForError(const outside::Error& error, int failedAttempts) {
    if (!KRTSkyledgerOperationRetryManager::isRetryableError(error)) return std::nullopt;
    const auto now = outside::dispatch::now();
    // Never reset, so an object reused for a later request would still count its timeout from the
    // first one's failure.
    if (!firstFailure_) firstFailure_ = now;
    // The first failure (failedAttempts 1) is retry 0 and waits the plain base interval.
    // failedAttempts must be at least 1, since delayForError shifts by this number.
    const int retry = failedAttempts - 1;
    const auto delay = KRTSkyledgerOperationRetryManager::delayForError(error, retry, baseRetryInterval_);
    const std::string group = operationGroup_ ? " with " + operationGroup_->name : "";
    if (retry >= kMaximumRetries || now + delay - *firstFailure_ > timeout_) {
        // Domain and code only: the details may hold record data.
        log_.error("Giving up on a cloud request after {} retries: {} {}{}",
                   {outside::log::Pub(retry), outside::log::Pub(error.domain), outside::log::Pub(error.code), outside::log::Pub(group)});
        return std::nullopt;
    }
    log_.info("Retrying a cloud request in {} ms (retry {}){}",
              {outside::log::Pub(static_cast<std::int64_t>(delay.count())), outside::log::Pub(failedAttempts), outside::log::Pub(group)});
    return delay;
}
