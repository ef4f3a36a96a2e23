// The base of the operations through which providers do slow work: the manager runs them on
// its operation queues, orders them by queue priority and shares equal ones between requests.
//
// An operation goes from NotStarted to Executing when its queue starts it, and to Finished
// exactly once, whatever the outcome; a cancelled operation still passes through Executing.
// Thread-safe: status, cancellation and priority may be read and changed from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Panemoor/SiteMetadata/KRTSiteMetadataTypes.h"

enum class KRTSiteMetadataFetchOperationStatus : std::int64_t { NotStarted = 0, Executing = 1, Finished = 2 };

class KRTSiteMetadataFetchOperation : public std::enable_shared_from_this<KRTSiteMetadataFetchOperation> {
public:
    explicit KRTSiteMetadataFetchOperation(KRTSiteMetadataRequestPtr request);
    virtual ~KRTSiteMetadataFetchOperation();
    KRTSiteMetadataFetchOperation(const KRTSiteMetadataFetchOperation&) = delete;
    KRTSiteMetadataFetchOperation& operator=(const KRTSiteMetadataFetchOperation&) = delete;

    const KRTSiteMetadataRequestPtr& request() const { return request_; }
    virtual std::string className() const { return "KRTSiteMetadataFetchOperation"; }
    // "<0x... Class, Request URL: ...>"
    std::string description() const;

    KRTSiteMetadataFetchOperationStatus _status() const { return status_.load(std::memory_order_acquire); }
    // Finished runs the finish observers once, on the calling thread.
    void _setStatus(KRTSiteMetadataFetchOperationStatus status);
    bool isExecuting() const { return _status() == KRTSiteMetadataFetchOperationStatus::Executing; }
    bool isFinished() const { return _status() == KRTSiteMetadataFetchOperationStatus::Finished; }
    bool isCancelled() const { return cancelled_.load(std::memory_order_acquire); }

    // The work; the base does nothing. Called once, by the queue, on a worker thread.
    virtual void start() {}
    virtual void cancel() { cancelled_.store(true, std::memory_order_release); }

    // Equal operations are run once for every request that offers one; the base compares
    // identity.
    virtual bool isEqualToOperation(const KRTSiteMetadataFetchOperation& other) const { return this == &other; }

    // Queue priority: -8 very low, -4 low, 0 normal.
    int queuePriority() const { return queuePriority_.load(std::memory_order_relaxed); }
    void setQueuePriority(int priority) { queuePriority_.store(priority, std::memory_order_relaxed); }

    // Runs once the operation is finished (at once when it already is).
    void addFinishObserver(std::function<void()> observer);

protected:
    // The common first step of start(): Executing; when already cancelled, logs the abort,
    // finishes and answers false.
    bool beginStart();

private:
    KRTSiteMetadataRequestPtr request_;
    std::atomic<KRTSiteMetadataFetchOperationStatus> status_{KRTSiteMetadataFetchOperationStatus::NotStarted};
    std::atomic<bool> cancelled_{false};
    std::atomic<int> queuePriority_{0};
    std::mutex observersMutex_;
    // Emptied when the operation finishes; later observers run at once.
    std::vector<std::function<void()>> finishObservers_;
};
