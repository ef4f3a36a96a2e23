// The manager's operation queues: at most a given number of operations execute at once; the
// next to start is the waiting one with the highest queue priority (first come among equals).
// A suspended queue starts nothing new. The queue keeps its operations until they finish.
//
// Thread-safe.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Outside/Dispatch/Queue.h"
#include "Panemoor/SiteMetadata/KRTSiteMetadataFetchOperation.h"

class _KRTSiteMetadataOperationQueue : public std::enable_shared_from_this<_KRTSiteMetadataOperationQueue> {
public:
    static std::shared_ptr<_KRTSiteMetadataOperationQueue> make(std::string name, std::size_t maxConcurrentOperationCount,
                                                                outside::dispatch::QoS qos);

    const std::string& name() const { return name_; }
    void addOperation(const KRTSiteMetadataFetchOperationPtr& operation);
    void setSuspended(bool suspended);
    bool isSuspended() const;
    std::size_t operationCount() const;

    _KRTSiteMetadataOperationQueue(std::string name, std::size_t maxConcurrentOperationCount, outside::dispatch::QoS qos);

private:
    void startWaitingOperations();
    void operationDidFinish(const KRTSiteMetadataFetchOperation* operation);

    std::string name_;
    std::size_t maxConcurrentOperationCount_;
    outside::dispatch::QueuePtr workQueue_;
    mutable std::mutex mutex_;
    // Guarded by mutex_: operations not yet started, in arrival order, and those executing.
    std::vector<KRTSiteMetadataFetchOperationPtr> waiting_;
    std::vector<KRTSiteMetadataFetchOperationPtr> executing_;
    bool suspended_ = false;
};
