/*
 * Turns bursts of store-change notifications into single rounds of observer calls. The constructor
 * subscribes on the state's serial queue; the first notification there schedules a flush after the
 * interval, further ones are absorbed until it runs, and the flush then calls the observers
 * registered at that moment. The mutex guards the observer map and the token counter, which other
 * threads reach, while the pending flag is touched on the queue alone.
 */
#include "Outside/Marrowin/SavedAccounts/KRTVaultringCredentialNotificationMonitor.h"

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"

// Shared so that queued blocks can hold it weakly: once the monitor is gone, a flush that comes
// due finds no state and does nothing.
struct KRTVaultringCredentialNotificationMonitor::State : std::enable_shared_from_this<State> {
    outside::dispatch::Duration interval;
    outside::dispatch::QueuePtr queue = outside::dispatch::Queue::makeSerial("com.zantic.Marrowin.KRTVaultringCredentialNotificationMonitor");
    std::mutex mutex;
    std::map<Token, std::function<void()>> observers;
    Token nextToken = 1;
    bool flushPending = false;  // on the queue
    outside::Subscription subscription;

    void changed() {
        if (flushPending) return;
        flushPending = true;
        queue->after(interval, [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->flush();
        });
    }
    void flush() {
        // Cleared before the observers run, so a change arriving from then on schedules another
        // round instead of being lost.
        flushPending = false;
        // Tokens are copied first and looked up again one by one, so a block may add or remove
        // observers: it runs without the lock, and an observer removed by an earlier block is
        // skipped.
        std::vector<Token> tokens;
        {
            std::lock_guard lock(mutex);
            for (const auto& [token, block] : observers) tokens.push_back(token);
        }
        for (const Token token : tokens) {
            std::function<void()> block;
            {
                std::lock_guard lock(mutex);
                const auto found = observers.find(token);
                if (found == observers.end()) continue;
                block = found->second;
            }
            block();
        }
    }
};

KRTVaultringCredentialNotificationMonitor::KRTVaultringCredentialNotificationMonitor(double coalescingIntervalSeconds)
    : state_(std::make_shared<State>()) {
    state_->interval = std::chrono::duration_cast<outside::dispatch::Duration>(std::chrono::duration<double>(coalescingIntervalSeconds));
    state_->subscription = outside::NotificationCenter::defaultCenter().addObserver(
        std::string(KRTSavedAccountStoreDidChangeNotification), nullptr, state_->queue,
        [weak = std::weak_ptr<State>(state_)](const outside::Notification&) {
            if (auto self = weak.lock()) self->changed();
        });
}

KRTVaultringCredentialNotificationMonitor::~KRTVaultringCredentialNotificationMonitor() { state_->subscription = {}; }

KRTVaultringCredentialNotificationMonitor::Token KRTVaultringCredentialNotificationMonitor::addObserverWithBlock(std::function<void()> block) {
    std::lock_guard lock(state_->mutex);
    const Token token = state_->nextToken++;
    state_->observers.emplace(token, std::move(block));
    return token;
}

void KRTVaultringCredentialNotificationMonitor::removeObserverForToken(Token token) {
    std::lock_guard lock(state_->mutex);
    state_->observers.erase(token);
}
