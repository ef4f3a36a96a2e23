// What the password warning managers keep of their evaluations of the saved passwords (the
// warnings they last worked out). Every manager of the process keeps them in one shared cache;
// a store for testing has a cache of its own that no manager uses. Clearing a cache makes every
// manager that uses it work its warnings out afresh on the next request.
//
// Queue contract: any thread; a clear runs on the store's queue and its completion there.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "Outside/Dispatch/Queue.h"

class KRTPasswordEvaluationsCache {
public:
    // The cache the warning managers of the process use.
    static const std::shared_ptr<KRTPasswordEvaluationsCache>& shared();

    // Changes with every clear; evaluations made under another generation are gone.
    std::uint64_t generation() const { return generation_.load(std::memory_order_acquire); }
    void clear() { generation_.fetch_add(1, std::memory_order_acq_rel); }

private:
    std::atomic<std::uint64_t> generation_{0};
};

class KRTPasswordEvaluationsCacheStore {
public:
    KRTPasswordEvaluationsCacheStore(bool forTesting, outside::dispatch::QueuePtr queue);

    // Drops every kept evaluation on the store's queue, then runs `completion` there.
    void clearAllPasswordEvaluations(std::function<void()> completion);

    const std::shared_ptr<KRTPasswordEvaluationsCache>& cache() const { return cache_; }
    const outside::dispatch::QueuePtr& queue() const { return queue_; }

private:
    std::shared_ptr<KRTPasswordEvaluationsCache> cache_;
    outside::dispatch::QueuePtr queue_;
};
