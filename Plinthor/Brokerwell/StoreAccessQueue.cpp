/*
 * Feeds a serial queue one item at a time from a deque of its own, because items already given to
 * a plain serial queue could not be held back. An item enters through async, pump hands it on, and
 * its end calls pump again. A running item closes that gate with suspend, and resume, reached from
 * the returned function or from the deadline timer, opens it. The mutex guards this state and is
 * let go before pump is called, since pump locks it again.
 */
#include "Plinthor/Brokerwell/StoreAccessQueue.h"

#include "Plinthor/IdentityStore/PlinthorLog.h"

namespace outside::brokerwell {

using outside::log::Pub;
using outside::plinthor::credentialsLog;

std::shared_ptr<StoreAccessQueue> StoreAccessQueue::make(std::string label, outside::dispatch::Duration deadline) {
    return std::shared_ptr<StoreAccessQueue>(new StoreAccessQueue(std::move(label), deadline));
}

StoreAccessQueue::StoreAccessQueue(std::string label, outside::dispatch::Duration deadline)
    : queue_(outside::dispatch::Queue::makeSerial(std::move(label))), deadline_(deadline) {}

void StoreAccessQueue::async(outside::dispatch::Work work) {
    {
        std::lock_guard lock(mutex_);
        waiting_.push_back(std::move(work));
    }
    pump();
}

std::size_t StoreAccessQueue::waitingCount() const {
    std::lock_guard lock(mutex_);
    return waiting_.size();
}

// Hands the next item to the serial queue when none runs and nothing holds the queue; the item
// hands on the one after it when it is done.
void StoreAccessQueue::pump() {
    outside::dispatch::Work next;
    {
        std::lock_guard lock(mutex_);
        if (running_ || suspension_ != 0 || waiting_.empty()) return;
        running_ = true;
        next = std::move(waiting_.front());
        waiting_.pop_front();
    }
    // The block keeps this object alive until the item has run. The flag is cleared before pump is
    // called, or the next item would be turned away.
    queue_->async([self = shared_from_this(), next = std::move(next)] {
        next();
        {
            std::lock_guard lock(self->mutex_);
            self->running_ = false;
        }
        self->pump();
    });
}

std::function<void()> StoreAccessQueue::suspend() {
    queue_->assertCurrent();
    std::uint64_t generation;
    {
        std::lock_guard lock(mutex_);
        // Counting starts at 1, so no generation equals the 0 that stands for no suspension.
        generation = ++generations_;
        suspension_ = generation;
    }
    std::weak_ptr<StoreAccessQueue> weak = weak_from_this();
    queue_->after(deadline_, [weak, generation, seconds = std::chrono::duration_cast<std::chrono::seconds>(deadline_).count()] {
        auto self = weak.lock();
        if (self && self->resume(generation)) {
            credentialsLog().error("Store work of a connection is still running after {} s; the work queued behind it goes ahead",
                                   {Pub(seconds)});
        }
    });
    return [weak, generation] {
        if (auto self = weak.lock()) self->resume(generation);
    };
}

bool StoreAccessQueue::resume(std::uint64_t generation) {
    {
        std::lock_guard lock(mutex_);
        // If generation 1 timed out and generation 2 now holds the queue, a late resume(1) finds 2
        // here and leaves it in place.
        if (suspension_ != generation) return false;
        suspension_ = 0;
    }
    pump();
    return true;
}

}  // namespace outside::brokerwell
