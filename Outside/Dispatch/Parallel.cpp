/*
 * Runs a loop's iterations on the calling thread and on helpers from the global queue, and returns
 * once all have finished. The threads share one atomic counter, so a faster one simply takes more
 * iterations.
 */
#include "Outside/Dispatch/Parallel.h"

#include <sched.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "Outside/Dispatch/Queue.h"
#include "Outside/Dispatch/TestScheduler.h"

namespace outside::dispatch {

std::size_t usableProcessorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<std::size_t>(count);
    }
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware > 0 ? hardware : 1;
}

// With a TestScheduler installed the answer is 1, so concurrentPerform() runs its iterations in
// order on the caller.
std::size_t usableConcurrency(std::size_t threads) {
    if (threads <= 1 || TestScheduler::installed()) return 1;
    return std::min(threads, usableProcessorCount());
}

namespace {

// One concurrentPerform() call, held by every thread that may take part in it.
struct Perform {
    std::size_t iterations = 0;
    const std::function<void(std::size_t)>* body = nullptr;
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable allDone;
    std::size_t done = 0;

    // Takes iterations until none is left. `body` is read only for an iteration taken, which
    // the caller waits for.
    void take() {
        std::size_t ran = 0;
        // Each fetch_add hands out a different index, and counting locally means one lock per
        // thread rather than one per iteration.
        for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < iterations; ++ran) (*body)(i);
        if (ran == 0) return;
        std::lock_guard lock(mutex);
        done += ran;
        if (done == iterations) allDone.notify_all();
    }
};

}  // namespace

void concurrentPerform(std::size_t iterations, std::size_t threads, const std::function<void(std::size_t)>& body) {
    // The caller counts as one thread: 4 usable threads and 10 iterations give 3 helpers, 2
    // iterations give 1, and 0 give none.
    const std::size_t helpers = std::min(usableConcurrency(threads), iterations) - (iterations > 0 ? 1 : 0);
    if (helpers == 0) {
        for (std::size_t i = 0; i < iterations; ++i) body(i);
        return;
    }
    auto perform = std::make_shared<Perform>();
    perform->iterations = iterations;
    perform->body = &body;
    for (std::size_t i = 0; i < helpers; ++i) {
        // A helper that starts after the caller has returned gets no iteration, so it never
        // touches `body`; its shared `perform` keeps the counter alive.
        Queue::global(QoS::UserInitiated)->async([perform] { perform->take(); });
    }
    perform->take();
    std::unique_lock lock(perform->mutex);
    perform->allDone.wait(lock, [&] { return perform->done == iterations; });
}

}  // namespace outside::dispatch
