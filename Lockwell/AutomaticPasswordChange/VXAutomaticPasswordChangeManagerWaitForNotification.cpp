/*
 * Runs a callback once when a named system notification first arrives, then stops observing; the
 * handler and the registration share one heap state, whose lock orders them.
 */
#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeManager.h"

#include <memory>
#include <mutex>
#include <optional>

#include "Outside/Dispatch/Queue.h"
#include "Outside/IPC/SystemNotificationCenter.h"

void VXAutomaticPasswordChangeManager::waitForNotification(const std::string& name, std::function<void()> resume) {
    using Center = outside::ipc::SystemNotificationCenter;
    struct Wait {
        std::mutex lock;
        bool resumed = false;
        std::optional<Center::Token> token;
        std::function<void()> resume;
    };
    auto wait = std::make_shared<Wait>();
    wait->resume = std::move(resume);
    // The lock is held over the registration too, so a delivery that comes before the token is
    // stored waits for it.
    std::lock_guard registering(wait->lock);
    wait->token = Center::shared().addObserver(name, outside::dispatch::Queue::global(), [wait](const std::string&) {
        std::function<void()> resume;
        std::optional<Center::Token> token;
        {
            std::lock_guard locked(wait->lock);
            // Deliveries can overlap until the observer is removed: the flag lets the first
            // through and the rest return.
            if (wait->resumed) return;
            wait->resumed = true;
            token = wait->token;
            resume = std::move(wait->resume);
        }
        // The lock is released by now, so `resume` may take its time without holding up a late
        // delivery.
        if (token) Center::shared().removeObserver(*token);
        resume();
    });
}
