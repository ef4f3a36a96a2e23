/*
 * Starts operations by counting down their dependencies, so no thread is held while one waits.
 * addOperation hooks the same `ready` callback on each dependency and then calls it once itself;
 * the last of these calls puts the operation on the dispatch queue.
 */
#include "Outside/Nimbra/Client/QSOperationQueue.h"

#include <atomic>

#include "Outside/Nimbra/Client/QSDatabaseOperation.h"

QSOperationQueue::QSOperationQueue(std::string name, outside::dispatch::QoS qualityOfService, outside::dispatch::QueuePtr underlyingQueue)
    : name_(std::move(name)), qualityOfService_(qualityOfService), underlyingQueue_(std::move(underlyingQueue)) {}

void QSOperationQueue::addOperation(std::shared_ptr<QSDatabaseOperation> operation) {
    if (!operation) return;
    {
        std::lock_guard lock(pending_->mutex);
        pending_->operations.push_back(operation);
    }
    auto dependencies = operation->dependencies();
    // One count for each dependency and one for this call, so the operation starts only after
    // every observer is in place and every dependency has finished.
    auto remaining = std::make_shared<std::atomic<std::size_t>>(dependencies.size() + 1);
    auto queue = underlyingQueue_ ? underlyingQueue_ : outside::dispatch::Queue::global(qualityOfService_);
    auto ready = [queue = std::move(queue), pending = pending_, operation, remaining] {
        // fetch_sub returns the count before the subtraction: with two dependencies the calls see
        // 3, 2 and 1, and the one that sees 1 goes on.
        if (remaining->fetch_sub(1) != 1) return;
        queue->async([pending, operation] {
            // Runs without the lock, so the operation's blocks may call operations() or
            // addOperation without a deadlock.
            operation->start();
            std::lock_guard lock(pending->mutex);
            std::erase(pending->operations, operation);
        });
    };
    for (const auto& dependency : dependencies) dependency->whenFinished(ready);
    ready();
}

std::vector<std::shared_ptr<QSDatabaseOperation>> QSOperationQueue::operations() const {
    std::lock_guard lock(pending_->mutex);
    return pending_->operations;
}
