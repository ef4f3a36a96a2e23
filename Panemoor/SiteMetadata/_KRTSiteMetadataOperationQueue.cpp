/*
 * Admits operations in rounds: an added operation, a resume or a finish leads to
 * startWaitingOperations, which moves operations from waiting_ to executing_ under mutex_ and then
 * starts them on the work queue. A finish observer calls operationDidFinish, which frees the slot
 * and asks for the next round. Both lists and the suspended flag change only under the lock, while
 * operations are started outside it.
 */
#include "Panemoor/SiteMetadata/_KRTSiteMetadataOperationQueue.h"

#include <algorithm>

// The queue must be owned by a shared_ptr: without one weak_from_this is empty, and no finish
// would free a slot.
std::shared_ptr<_KRTSiteMetadataOperationQueue> _KRTSiteMetadataOperationQueue::make(std::string name, std::size_t maxCount,
                                                                                     outside::dispatch::QoS qos) {
    return std::make_shared<_KRTSiteMetadataOperationQueue>(std::move(name), maxCount, qos);
}

// A limit of 0 becomes 1, as the start loop could otherwise never admit anything.
_KRTSiteMetadataOperationQueue::_KRTSiteMetadataOperationQueue(std::string name, std::size_t maxCount, outside::dispatch::QoS qos)
    : name_(std::move(name)),
      maxConcurrentOperationCount_(std::max<std::size_t>(1, maxCount)),
      workQueue_(outside::dispatch::Queue::makeConcurrent(name_, qos)) {}

void _KRTSiteMetadataOperationQueue::addOperation(const KRTSiteMetadataFetchOperationPtr& operation) {
    if (!operation) return;
    {
        std::lock_guard lock(mutex_);
        waiting_.push_back(operation);
    }
    startWaitingOperations();
}

void _KRTSiteMetadataOperationQueue::setSuspended(bool suspended) {
    {
        std::lock_guard lock(mutex_);
        suspended_ = suspended;
    }
    if (!suspended) startWaitingOperations();
}

bool _KRTSiteMetadataOperationQueue::isSuspended() const {
    std::lock_guard lock(mutex_);
    return suspended_;
}

std::size_t _KRTSiteMetadataOperationQueue::operationCount() const {
    std::lock_guard lock(mutex_);
    return waiting_.size() + executing_.size();
}

void _KRTSiteMetadataOperationQueue::startWaitingOperations() {
    std::vector<KRTSiteMetadataFetchOperationPtr> toStart;
    {
        std::lock_guard lock(mutex_);
        while (!suspended_ && !waiting_.empty() && executing_.size() < maxConcurrentOperationCount_) {
            auto best = waiting_.begin();
            for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
                // Strictly greater keeps the earliest among equals: with priorities 1, 3, 3 the
                // second entry is picked.
                if ((*it)->queuePriority() > (*best)->queuePriority()) best = it;
            }
            executing_.push_back(*best);
            toStart.push_back(*best);
            waiting_.erase(best);
        }
    }
    std::weak_ptr<_KRTSiteMetadataOperationQueue> weakSelf = weak_from_this();
    for (auto& operation : toStart) {
        const KRTSiteMetadataFetchOperation* raw = operation.get();
        // Registered before the start so that a quick finish is not missed. The raw pointer only
        // identifies the operation; a shared one here would let its own observer keep it alive.
        operation->addFinishObserver([weakSelf, raw] {
            if (auto self = weakSelf.lock()) self->operationDidFinish(raw);
        });
        workQueue_->async([operation] { operation->start(); });
    }
}

void _KRTSiteMetadataOperationQueue::operationDidFinish(const KRTSiteMetadataFetchOperation* operation) {
    KRTSiteMetadataFetchOperationPtr finished;
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(executing_.begin(), executing_.end(), [&](const auto& op) { return op.get() == operation; });
        // An operation no longer listed frees nothing, so a repeated report cannot give up two
        // slots.
        if (it == executing_.end()) return;
        finished = std::move(*it);
        executing_.erase(it);
    }
    // The next operations start on the work queue rather than here, and the queue lets go of
    // the finished one there too: this runs inside the finished operation's own call.
    std::weak_ptr<_KRTSiteMetadataOperationQueue> weakSelf = weak_from_this();
    workQueue_->async([weakSelf, finished = std::move(finished)]() mutable {
        finished.reset();
        if (auto self = weakSelf.lock()) self->startWaitingOperations();
    });
}
