// The pair of queues an asynchronous component works with: a serial work queue for its state
// and a callback queue for its completions. Both are shared references, released callback
// queue first. A plain value.
#pragma once

#include "Outside/Dispatch/Queue.h"

namespace Platform {

struct WorkDispatcher {
    outside::dispatch::QueuePtr workQueue;
    outside::dispatch::QueuePtr callbackQueue;

    WorkDispatcher(outside::dispatch::QueuePtr work, outside::dispatch::QueuePtr callback)
        : workQueue(std::move(work)), callbackQueue(std::move(callback)) {}
    WorkDispatcher(const WorkDispatcher&) = default;
    WorkDispatcher& operator=(const WorkDispatcher&) = default;
    ~WorkDispatcher() { callbackQueue.reset(); }
};

}  // namespace Platform
