/*
 * Keeps a single one-shot timer and a single force date: a hint replaces the timer until the date
 * has passed, and the timer's run clears both before it calls the check.
 */
#include "LumoraBookmarksSync/SyncController/PushNotificationSyncDelay.h"

#include "Outside/IPC/Transaction.h"
#include "Outside/Log/Log.h"

namespace {
const outside::log::Handle& delayLog() {
    static const outside::log::Handle handle("com.zantic.Lumora", "CloudBookmarks");
    return handle;
}
}  // namespace

PushNotificationSyncDelay::PushNotificationSyncDelay(Check check, outside::dispatch::Duration delay, outside::dispatch::Duration maximumDelay)
    : check_(std::move(check)), delay_(delay), maximumDelay_(maximumDelay), self_(std::make_shared<PushNotificationSyncDelay*>(this)) {}

PushNotificationSyncDelay::~PushNotificationSyncDelay() { cancel(); }

void PushNotificationSyncDelay::attempt(const std::string& container, std::uint64_t trigger) {
    const auto now = outside::dispatch::now();
    if (!dateToForceSync_) dateToForceSync_ = now + maximumDelay_;
    // With the default delays, a burst that starts at 0 s has its limit at 30 s: a hint at 28 s
    // still moves the check, to 33 s, and one at 31 s leaves it there.
    if (now >= *dateToForceSync_ && isPending()) {
        delayLog().info("Reached maximum delay before forcing a sync after a push notification");
        return;
    }
    stopPendingCheck();
    // The process stays up while a check waits.
    transaction_ = outside::ipc::Transaction::begin("Sync Delay Timer After Push Notification Transaction");
    std::weak_ptr<PushNotificationSyncDelay*> weak = self_;
    timer_ = outside::dispatch::Timer::make(outside::dispatch::Queue::main(), delay_, false, [weak, container, trigger] {
        auto self = weak.lock();
        if (!self) return;
        auto& delay = **self;
        // The fields are cleared before the check is called, so a hint that arrives from inside it
        // starts a new burst. The moved transaction lasts until the check has returned.
        delay.timer_.reset();
        delay.dateToForceSync_.reset();
        auto transaction = std::move(delay.transaction_);
        delay.check_(container, trigger);
    });
}

void PushNotificationSyncDelay::cancel() {
    stopPendingCheck();
    dateToForceSync_.reset();
}

void PushNotificationSyncDelay::stopPendingCheck() {
    if (timer_) timer_->cancel();
    timer_.reset();
    transaction_.reset();
}
