#include "LumoraBookmarksSync/TabGroups/CloudTabGroupSuspendableQueue.h"

void CloudTabGroupSuspendableQueue::async(outside::dispatch::Work work) {
    {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(work));
    }
    queue_->async([self = shared_from_this()] { self->drain(); });
}

void CloudTabGroupSuspendableQueue::suspend() {
    std::lock_guard lock(mutex_);
    ++suspendCount_;
}

void CloudTabGroupSuspendableQueue::resume() {
    {
        std::lock_guard lock(mutex_);
        if (suspendCount_ > 0) --suspendCount_;
    }
    queue_->async([self = shared_from_this()] { self->drain(); });
}

void CloudTabGroupSuspendableQueue::drain() {
    for (;;) {
        outside::dispatch::Work work;
        {
            std::lock_guard lock(mutex_);
            if (suspendCount_ > 0 || items_.empty()) return;
            work = std::move(items_.front());
            items_.pop_front();
        }
        work();
    }
}
