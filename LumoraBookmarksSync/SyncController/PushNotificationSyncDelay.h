// Coalesces push hints into one check of what changed: each hint moves the check a short delay
// later, until a limit after the first hint of a burst; from then on hints no longer move it,
// so a steady stream of hints still leads to a check. The check runs for the container and
// trigger of the last hint that moved it.
//
// Main queue only; timers run on the dispatch clock (virtual under a test scheduler).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Outside/Dispatch/Timer.h"

namespace outside::ipc {
class Transaction;
}

class PushNotificationSyncDelay {
public:
    using Check = std::function<void(const std::string& container, std::uint64_t trigger)>;

    explicit PushNotificationSyncDelay(Check check, outside::dispatch::Duration delay = std::chrono::seconds(5),
                                       outside::dispatch::Duration maximumDelay = std::chrono::seconds(30));
    ~PushNotificationSyncDelay();

    void attempt(const std::string& container, std::uint64_t trigger);
    // Drops the pending check and the burst's limit: the next hint starts a new burst.
    void cancel();
    bool isPending() const { return timer_ && !timer_->isCancelled(); }

private:
    // Drops the pending check only; the burst's limit stays.
    void stopPendingCheck();

    Check check_;
    outside::dispatch::Duration delay_;
    outside::dispatch::Duration maximumDelay_;
    std::shared_ptr<outside::dispatch::Timer> timer_;
    // Held while the timer is pending.
    std::shared_ptr<outside::ipc::Transaction> transaction_;
    std::optional<outside::dispatch::TimePoint> dateToForceSync_;
    // Timers hold this weakly, so a check never runs after the object has gone.
    std::shared_ptr<PushNotificationSyncDelay*> self_;
};
