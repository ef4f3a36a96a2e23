#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "Outside/Dispatch/DispatchInternals.h"

namespace outside::dispatch::detail {

namespace {

// Worker threads shared by every queue in real mode. Grows while work waits and no worker is
// idle, so work that blocks (a sync onto another queue, a semaphore) cannot starve the rest.
// Threads are detached and the pool is never destroyed: queues may be used until exit.
class WorkerPool {
public:
    static WorkerPool& shared() {
        static WorkerPool* pool = new WorkerPool;
        return *pool;
    }

    void submit(Work job) {
        std::unique_lock lock(mutex_);
        jobs_.push_back(std::move(job));
        if (jobs_.size() > idle_ && threads_ < kMaxThreads) {
            ++threads_;
            std::thread([this] { workerLoop(); }).detach();
        } else {
            wake_.notify_one();
        }
    }

private:
    // Past this, work waits for a worker: a bound on threads when much of the pool is blocked.
    static constexpr std::size_t kMaxThreads = 128;

    void workerLoop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            wake_.wait(lock, [this] { return !jobs_.empty(); });
            --idle_;
            Work job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            job = nullptr;
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Work> jobs_;
    std::size_t idle_ = 0;
    std::size_t threads_ = 0;
};

}  // namespace

void submitToPool(Work job) { WorkerPool::shared().submit(std::move(job)); }

}  // namespace outside::dispatch::detail
