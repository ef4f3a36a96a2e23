// A serial queue that can be held: work submitted while it is suspended waits for the resume.
// Suspensions count; a resume without a suspension left does nothing.
//
// Thread-safe.
#pragma once

#include <deque>
#include <memory>
#include <mutex>

#include "Outside/Dispatch/Queue.h"

class CloudTabGroupSuspendableQueue : public std::enable_shared_from_this<CloudTabGroupSuspendableQueue> {
public:
    explicit CloudTabGroupSuspendableQueue(outside::dispatch::QueuePtr queue) : queue_(std::move(queue)) {}
    void async(outside::dispatch::Work work);
    void suspend();
    void resume();
    const outside::dispatch::QueuePtr& queue() const { return queue_; }

private:
    void drain();
    const outside::dispatch::QueuePtr queue_;
    std::mutex mutex_;
    std::deque<outside::dispatch::Work> items_;
    int suspendCount_ = 0;
};
