#include "Outside/Nimbra/Client/QSOperationQueue.h"

#include "Outside/Nimbra/Client/QSDatabaseOperation.h"

QSOperationQueue::QSOperationQueue(std::string name, outside::dispatch::QoS qualityOfService, outside::dispatch::QueuePtr underlyingQueue)
    : name_(std::move(name)), qualityOfService_(qualityOfService), underlyingQueue_(std::move(underlyingQueue)) {}

void QSOperationQueue::addOperation(std::shared_ptr<QSDatabaseOperation> operation) {
    const auto& queue = underlyingQueue_ ? underlyingQueue_ : outside::dispatch::Queue::global(qualityOfService_);
    queue->async([operation = std::move(operation)] { operation->start(); });
}
