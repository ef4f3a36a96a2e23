// A named queue that runs database operations: each operation added starts on the queue's
// threads (on its underlying dispatch queue when it was given one, else on the shared queue of
// its quality of service) once every one of its dependencies has finished, and runs to its end
// against the database set on it. An operation without a database completes with BadDatabase.
// The queue holds each operation from when it is added until it has finished.
//
// Thread-safe.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Outside/Dispatch/Queue.h"

class QSDatabaseOperation;

class QSOperationQueue {
public:
    QSOperationQueue(std::string name, outside::dispatch::QoS qualityOfService, outside::dispatch::QueuePtr underlyingQueue = nullptr);

    const std::string& name() const { return name_; }
    outside::dispatch::QoS qualityOfService() const { return qualityOfService_; }

    void addOperation(std::shared_ptr<QSDatabaseOperation> operation);
    // The operations added and not yet finished (waiting for dependencies or running), in the
    // order they were added.
    std::vector<std::shared_ptr<QSDatabaseOperation>> operations() const;

private:
    std::string name_;
    outside::dispatch::QoS qualityOfService_;
    outside::dispatch::QueuePtr underlyingQueue_;
    // Shared with the work items that run the operations, which may outlast the queue.
    struct Pending {
        std::mutex mutex;
        std::vector<std::shared_ptr<QSDatabaseOperation>> operations;
    };
    const std::shared_ptr<Pending> pending_ = std::make_shared<Pending>();
};
