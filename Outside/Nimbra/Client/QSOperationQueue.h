// A named queue that runs database operations: each operation added starts on the queue's
// threads (on its underlying dispatch queue when it was given one, else on the shared queue of
// its quality of service) and runs to its end against the database set on it. An operation
// without a database completes with BadDatabase.
//
// Thread-safe.
#pragma once

#include <memory>
#include <string>

#include "Outside/Dispatch/Queue.h"

class QSDatabaseOperation;

class QSOperationQueue {
public:
    QSOperationQueue(std::string name, outside::dispatch::QoS qualityOfService, outside::dispatch::QueuePtr underlyingQueue = nullptr);

    const std::string& name() const { return name_; }
    outside::dispatch::QoS qualityOfService() const { return qualityOfService_; }

    void addOperation(std::shared_ptr<QSDatabaseOperation> operation);

private:
    std::string name_;
    outside::dispatch::QoS qualityOfService_;
    outside::dispatch::QueuePtr underlyingQueue_;
};
