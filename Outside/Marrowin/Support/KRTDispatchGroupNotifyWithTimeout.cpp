#include "Outside/Marrowin/Support/KRTDispatchGroupNotifyWithTimeout.h"

#include <atomic>
#include <memory>

void KRTDispatchGroupNotifyWithTimeout(const std::shared_ptr<outside::dispatch::Group>& group, const outside::dispatch::QueuePtr& queue,
                                       outside::dispatch::Duration timeout, std::function<void(bool timedOut)> block) {
    // Whichever comes first claims the one call; the other finds it taken.
    auto fired = std::make_shared<std::atomic<bool>>(false);
    auto shared = std::make_shared<std::function<void(bool)>>(std::move(block));
    auto fire = [fired, shared](bool timedOut) {
        if (fired->exchange(true)) return;
        auto block = std::move(*shared);
        *shared = nullptr;
        if (block) block(timedOut);
    };
    group->notify(queue, [fire] { fire(false); });
    queue->after(timeout, [fire] { fire(true); });
}
