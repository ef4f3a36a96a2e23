#include "Outside/Dispatch/TestScheduler.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "Outside/Dispatch/DispatchInternals.h"
#include "Outside/Dispatch/RunLoopObserver.h"

namespace outside::dispatch {

namespace {

// One lock guards which scheduler is installed and everything inside it, so a real thread
// that submits work cannot race with the scheduler's destruction.
std::mutex gMutex;
TestScheduler* gInstalled = nullptr;
TestScheduler::Impl* gImpl = nullptr;  // gInstalled's state
// Lets real-mode submissions and installed() skip the lock; the authoritative check is made
// under gMutex.
std::atomic<bool> gActive{false};
std::uint64_t gGeneration = 0;        // the installed scheduler's number, 0 when none
std::uint64_t gLastGeneration = 0;
std::vector<Work> gEndCleanups;       // run when the installed scheduler goes

// The virtual clock starts at a fixed, non-zero instant so runs are reproducible and
// "time since a default-constructed TimePoint" is never zero.
constexpr TimePoint kVirtualOrigin{std::chrono::hours(24)};

}  // namespace

struct TestScheduler::Impl {
    struct Entry {
        TimePoint due;
        std::uint64_t seq = 0;
        QueuePtr queue;
        Work work;
    };
    // Min-heap order: earliest due first, then submission order.
    static bool later(const Entry& a, const Entry& b) { return a.due != b.due ? a.due > b.due : a.seq > b.seq; }

    std::vector<Entry> heap;
    std::condition_variable arrived;
    TimePoint now = kVirtualOrigin;
    outside::Date startDate;
    std::uint64_t nextSeq = 0;
    std::thread::id testThread;
    // The test thread's only: the intervals off-main items ran in, oldest first.
    bool keepOffMainTimes = false;
    std::vector<std::pair<std::chrono::steady_clock::time_point, std::chrono::steady_clock::time_point>> offMainTimes;

    // gMutex held.
    bool hasDue() const { return !heap.empty() && heap.front().due <= now; }
    void push(Entry e) {
        e.seq = nextSeq++;
        heap.push_back(std::move(e));
        std::push_heap(heap.begin(), heap.end(), later);
        arrived.notify_all();
    }
    Entry pop() {
        std::pop_heap(heap.begin(), heap.end(), later);
        Entry e = std::move(heap.back());
        heap.pop_back();
        return e;
    }

    // Runs one due item; false when none is due.
    bool runOne() {
        Entry e;
        {
            std::lock_guard lock(gMutex);
            if (!hasDue()) return false;
            e = pop();
        }
        if (e.queue) {
            const bool offMain = keepOffMainTimes && e.queue != Queue::main();
            const auto begin = offMain ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
            {
                detail::CurrentScope scope(e.queue.get());
                e.work();
            }
            if (offMain) offMainTimes.emplace_back(begin, std::chrono::steady_clock::now());
        } else {
            e.work();
        }
        return true;
    }
};

TestScheduler::TestScheduler(outside::Date startDate) : impl_(std::make_unique<Impl>()) {
    impl_->startDate = startDate;
    impl_->testThread = std::this_thread::get_id();
    std::lock_guard lock(gMutex);
    if (gInstalled) {
        std::fprintf(stderr, "dispatch: only one TestScheduler may exist at a time\n");
        std::abort();
    }
    gInstalled = this;
    gImpl = impl_.get();
    gGeneration = ++gLastGeneration;
    gActive = true;
}

TestScheduler::~TestScheduler() {
    std::vector<Work> cleanups;
    std::vector<Impl::Entry> dropped;
    {
        std::lock_guard lock(gMutex);
        dropped.swap(impl_->heap);
        cleanups.swap(gEndCleanups);
        gInstalled = nullptr;
        gGeneration = 0;
        gImpl = nullptr;
        gActive = false;
        impl_->arrived.notify_all();
    }
    // Dropped work is destroyed outside the lock: its captures may submit more work, which now
    // goes to the real queues. Then what queues kept for this scheduler goes too.
    dropped.clear();
    for (auto& cleanup : cleanups) cleanup();
}

std::size_t TestScheduler::runUntilIdle() {
    std::size_t count = 0;
    for (;;) {
        while (impl_->runOne()) ++count;
        // Nothing is due: the main queue's loop would wait now.
        const std::size_t observers = detail::runMainBeforeWaitingObservers();
        if (observers == 0) break;
        count += observers;
    }
    return count;
}

bool TestScheduler::runNext() { return impl_->runOne(); }

std::size_t TestScheduler::advance(Duration d) {
    TimePoint target;
    {
        std::lock_guard lock(gMutex);
        target = impl_->now + std::max(d, Duration::zero());
    }
    std::size_t count = 0;
    for (;;) {
        count += runUntilIdle();
        std::lock_guard lock(gMutex);
        if (!impl_->heap.empty() && impl_->heap.front().due <= target) {
            impl_->now = std::max(impl_->now, impl_->heap.front().due);
            continue;
        }
        impl_->now = target;
        if (!impl_->hasDue()) break;
    }
    return count;
}

bool TestScheduler::runUntil(const std::function<bool()>& done, Duration limit) {
    TimePoint deadline;
    {
        std::lock_guard lock(gMutex);
        deadline = impl_->now + limit;
    }
    for (;;) {
        runUntilIdle();
        if (done()) return true;
        std::lock_guard lock(gMutex);
        if (impl_->heap.empty() || impl_->heap.front().due > deadline) break;
        impl_->now = std::max(impl_->now, impl_->heap.front().due);
    }
    return done();
}

TimePoint TestScheduler::now() const {
    std::lock_guard lock(gMutex);
    return impl_->now;
}

std::size_t TestScheduler::pendingCount() const {
    std::lock_guard lock(gMutex);
    return impl_->heap.size();
}

bool TestScheduler::runUntilRealtime(const std::function<bool()>& done, Duration timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        runUntilIdle();
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // Woken by work other threads submit, and every few milliseconds besides: `done` may
        // watch state no queue announces (a server's requests, a file, a child process).
        std::unique_lock lock(gMutex);
        const auto wake = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5));
        impl_->arrived.wait_until(lock, wake, [this] { return impl_->hasDue(); });
    }
}

void TestScheduler::keepOffMainQueueTimes() { impl_->keepOffMainTimes = true; }

std::chrono::nanoseconds TestScheduler::offMainQueueTime(std::chrono::steady_clock::time_point from,
                                                         std::chrono::steady_clock::time_point to) const {
    const auto& times = impl_->offMainTimes;
    // Items run one after another, so the intervals are ordered by their ends as well.
    auto it = std::lower_bound(times.begin(), times.end(), from, [](const auto& t, auto at) { return t.second <= at; });
    std::chrono::nanoseconds total{0};
    for (; it != times.end() && it->first < to; ++it) total += std::min(it->second, to) - std::max(it->first, from);
    return total;
}

TestScheduler* TestScheduler::installed() {
    // Outside tests none is ever installed, and the flag says so without the lock (this is
    // asked on every request a connection delivers).
    if (!gActive.load(std::memory_order_acquire)) return nullptr;
    std::lock_guard lock(gMutex);
    return gInstalled;
}

namespace detail {

bool submitToTestScheduler(const QueuePtr& queue, Duration delay, Work& work) {
    if (!gActive.load(std::memory_order_acquire)) return false;
    std::lock_guard lock(gMutex);
    if (!gInstalled) return false;
    auto& impl = *gImpl;
    impl.push(TestScheduler::Impl::Entry{impl.now + std::max(delay, Duration::zero()), 0, queue, std::move(work)});
    return true;
}

bool syncUnderTestScheduler(Queue* queue, Work& work) {
    if (!gActive.load(std::memory_order_acquire)) return false;
    {
        std::unique_lock lock(gMutex);
        if (!gInstalled) return false;
        if (gImpl->testThread == std::this_thread::get_id()) {
            // Nothing else runs while the test thread runs this, so running it here keeps the
            // queue's one-at-a-time guarantee.
            lock.unlock();
            CurrentScope scope(queue);
            work();
            return true;
        }
    }
    // Another thread (an I/O thread, say): the work runs on the test thread like any item,
    // and this thread waits for it. If the scheduler goes away first, the work is dropped
    // and the caller falls back to running it for real.
    struct Waiter {
        std::mutex mutex;
        std::condition_variable cv;
        bool finished = false;
        bool ran = false;
    };
    auto waiter = std::make_shared<Waiter>();
    struct Finish {
        std::shared_ptr<Waiter> waiter;
        ~Finish() {
            std::lock_guard lock(waiter->mutex);
            waiter->finished = true;
            waiter->cv.notify_all();
        }
    };
    auto finish = std::make_shared<Finish>();
    finish->waiter = waiter;
    Work item = [finish, &work] {
        work();
        std::lock_guard lock(finish->waiter->mutex);
        finish->waiter->ran = true;
    };
    finish.reset();
    if (!submitToTestScheduler(queue->shared_from_this(), Duration::zero(), item)) return false;
    std::unique_lock lock(waiter->mutex);
    waiter->cv.wait(lock, [&] { return waiter->finished; });
    return waiter->ran;
}

std::uint64_t testSchedulerGeneration() {
    if (!gActive.load(std::memory_order_acquire)) return 0;
    std::lock_guard lock(gMutex);
    return gGeneration;
}

void atTestSchedulerEnd(std::uint64_t generation, Work cleanup) {
    std::lock_guard lock(gMutex);
    if (generation != 0 && generation == gGeneration) gEndCleanups.push_back(std::move(cleanup));
}

bool testSchedulerClock(TimePoint* now, outside::Date* wallNow) {
    if (!gActive.load(std::memory_order_acquire)) return false;
    std::lock_guard lock(gMutex);
    if (!gInstalled) return false;
    auto& impl = *gImpl;
    if (now) *now = impl.now;
    if (wallNow) {
        auto elapsed = std::chrono::duration<double>(impl.now - kVirtualOrigin).count();
        *wallNow = impl.startDate.addingSeconds(elapsed);
    }
    return true;
}

}  // namespace detail

}  // namespace outside::dispatch
