#include "Outside/Dispatch/Queue.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "Outside/Dispatch/DispatchInternals.h"

namespace outside::dispatch {

namespace detail {

namespace {
// The queues whose work this thread is running, innermost last.
thread_local std::vector<Queue*> tCurrent;
}  // namespace

CurrentScope::CurrentScope(Queue* queue) { tCurrent.push_back(queue); }
CurrentScope::~CurrentScope() { tCurrent.pop_back(); }

bool onThisThread(const Queue* queue) {
    return std::find(tCurrent.begin(), tCurrent.end(), queue) != tCurrent.end();
}

Queue* innermostQueue() { return tCurrent.empty() ? nullptr : tCurrent.back(); }

void fail(const char* what, const std::string& label) {
    std::fprintf(stderr, "dispatch: %s (queue \"%s\")\n", what, label.c_str());
    std::fflush(stderr);
    std::abort();
}

}  // namespace detail

namespace {

// Worker threads shared by every queue in real mode. Grows while work waits and no worker is
// idle, so work that blocks (a sync onto another queue, a semaphore) cannot starve the rest.
// Threads are detached and the pool is never destroyed: queues may be used until exit.
class Pool {
public:
    static Pool& shared() {
        static Pool* pool = new Pool;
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
    static constexpr std::size_t kMaxThreads = 64;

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

// One thread that posts delayed work to its queue when due (real mode only).
class TimerThread {
public:
    static TimerThread& shared() {
        static TimerThread* timers = new TimerThread;
        return *timers;
    }

    void add(TimePoint due, QueuePtr queue, Work work) {
        std::unique_lock lock(mutex_);
        if (!started_) {
            started_ = true;
            std::thread([this] { loop(); }).detach();
        }
        entries_.push(Entry{due, nextSeq_++, std::move(queue), std::move(work)});
        wake_.notify_one();
    }

private:
    struct Entry {
        TimePoint due;
        std::uint64_t seq;
        QueuePtr queue;
        Work work;
        bool operator>(const Entry& o) const { return due != o.due ? due > o.due : seq > o.seq; }
    };

    void loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (entries_.empty()) {
                wake_.wait(lock);
                continue;
            }
            TimePoint due = entries_.top().due;
            if (std::chrono::steady_clock::now() < due) {
                wake_.wait_until(lock, due);
                continue;
            }
            Entry e = std::move(const_cast<Entry&>(entries_.top()));
            entries_.pop();
            lock.unlock();
            if (e.queue) {
                e.queue->async(std::move(e.work));
            } else {
                e.work();
            }
            e = Entry{};
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> entries_;
    std::uint64_t nextSeq_ = 0;
    bool started_ = false;
};

// A caller of sync() waiting for its turn on a queue; the queue grants the turn and the
// caller runs its work on its own thread.
struct SyncTurn {
    std::mutex mutex;
    std::condition_variable cv;
    bool granted = false;

    void grant() {
        std::lock_guard lock(mutex);
        granted = true;
        cv.notify_one();
    }
    void await() {
        std::unique_lock lock(mutex);
        cv.wait(lock, [this] { return granted; });
    }
};

struct Item {
    Work work;
    bool barrier = false;
    SyncTurn* turn = nullptr;  // set for a sync caller's turn; `work` is then empty
};

class QueueBase : public Queue {
public:
    explicit QueueBase(std::string label) : label_(std::move(label)) {}
    const std::string& label() const override { return label_; }
    bool isCurrent() const override { return detail::onThisThread(this); }

    void after(Duration delay, Work work) override { detail::schedule(shared_from_this(), delay, std::move(work)); }

protected:
    // Under a TestScheduler, work goes to it; true when taken.
    bool toScheduler(Work& work) { return detail::submitToTestScheduler(shared_from_this(), Duration::zero(), work); }

private:
    const std::string label_;
};

// A serial queue. Exactly one party "owns" the queue at a time: a drain running its items, or
// a sync caller running its work. Whoever owns it hands it on (to a new drain or to the next
// sync caller) or releases it when nothing waits, so no two items ever overlap.
class SerialQueue : public QueueBase {
public:
    using QueueBase::QueueBase;

    bool isSerial() const override { return true; }

    void async(Work work) override {
        if (toScheduler(work)) return;
        enqueue(Item{std::move(work)});
    }

    void asyncBarrier(Work work) override { async(std::move(work)); }

    void sync(Work work) override {
        if (isCurrent()) detail::fail("sync onto the serial queue already running the caller would deadlock", label());
        if (detail::syncUnderTestScheduler(this, work)) return;
        SyncTurn turn;
        bool runNow = false;
        {
            std::unique_lock lock(mutex_);
            if (!owned_ && items_.empty() && mayRunSyncInlineWhenIdle()) {
                owned_ = true;
                runNow = true;
            } else {
                items_.push_back(Item{{}, false, &turn});
                if (!owned_) {
                    owned_ = true;
                    lock.unlock();
                    scheduleDrain();
                }
            }
        }
        if (!runNow) turn.await();
        {
            detail::CurrentScope scope(this);
            work();
        }
        work = nullptr;
        release();
    }

    // Runs items until the queue is empty, a sync caller takes over, or `yield` says stop.
    void drain(bool (*yield)() = nullptr) {
        for (;;) {
            Item item;
            {
                std::lock_guard lock(mutex_);
                if (items_.empty()) {
                    owned_ = false;
                    return;
                }
                item = std::move(items_.front());
                items_.pop_front();
            }
            if (item.turn) {
                item.turn->grant();
                return;
            }
            {
                detail::CurrentScope scope(this);
                item.work();
            }
            item.work = nullptr;
            if (yield && yield()) {
                release();
                return;
            }
        }
    }

protected:
    virtual void scheduleDrain() {
        auto self = std::static_pointer_cast<SerialQueue>(shared_from_this());
        Pool::shared().submit([self] { self->drain(); });
    }
    virtual bool mayRunSyncInlineWhenIdle() const { return true; }

private:
    void enqueue(Item item) {
        std::unique_lock lock(mutex_);
        items_.push_back(std::move(item));
        if (owned_) return;
        owned_ = true;
        lock.unlock();
        scheduleDrain();
    }

    // Gives up ownership: to a new drain when items wait, else the queue goes idle.
    void release() {
        {
            std::lock_guard lock(mutex_);
            if (items_.empty()) {
                owned_ = false;
                return;
            }
        }
        scheduleDrain();
    }

    std::mutex mutex_;
    std::deque<Item> items_;
    bool owned_ = false;  // a drain or a sync caller holds the queue
};

// The main queue: a serial queue drained only by the thread inside runMain().
struct MainRunner {
    std::mutex mutex;
    std::condition_variable cv;
    bool drainRequested = false;
    bool stopRequested = false;
    int status = 0;
    std::atomic<bool> stopFlag{false};
};

MainRunner& mainRunner() {
    static MainRunner* runner = new MainRunner;
    return *runner;
}

class MainQueue : public SerialQueue {
public:
    MainQueue() : SerialQueue("outside.main") {}

protected:
    void scheduleDrain() override {
        auto& r = mainRunner();
        std::lock_guard lock(r.mutex);
        r.drainRequested = true;
        r.cv.notify_all();
    }
    // Main-queue work belongs on the process's main thread.
    bool mayRunSyncInlineWhenIdle() const override { return ::syscall(SYS_gettid) == ::getpid(); }
};

// A concurrent queue: items run in parallel on the pool; a barrier waits for the items before
// it and runs alone. Global queues ignore barriers, as they are shared by everyone.
class ConcurrentQueue : public QueueBase {
public:
    ConcurrentQueue(std::string label, bool honorsBarriers) : QueueBase(std::move(label)), honorsBarriers_(honorsBarriers) {}

    bool isSerial() const override { return false; }

    void async(Work work) override {
        if (toScheduler(work)) return;
        submit(Item{std::move(work)});
    }

    void asyncBarrier(Work work) override {
        if (toScheduler(work)) return;
        submit(Item{std::move(work), honorsBarriers_});
    }

    void sync(Work work) override {
        if (detail::syncUnderTestScheduler(this, work)) return;
        if (isCurrent()) {
            // Already inside this queue's work (perhaps its barrier): waiting for a turn could
            // never end, and running here keeps every guarantee the caller can observe.
            detail::CurrentScope scope(this);
            work();
            return;
        }
        SyncTurn turn;
        submit(Item{{}, false, &turn});
        turn.await();
        {
            detail::CurrentScope scope(this);
            work();
        }
        finished(false);
    }

private:
    void submit(Item item) {
        std::unique_lock lock(mutex_);
        items_.push_back(std::move(item));
        pump(lock);
    }

    void finished(bool barrier) {
        std::unique_lock lock(mutex_);
        if (barrier) {
            barrierRunning_ = false;
        } else {
            --running_;
        }
        pump(lock);
    }

    // Starts every item allowed to start now. Called with the lock held; releases it.
    void pump(std::unique_lock<std::mutex>& lock) {
        std::vector<Item> start;
        while (!items_.empty() && !barrierRunning_) {
            Item& front = items_.front();
            if (front.barrier) {
                if (running_ > 0) break;
                barrierRunning_ = true;
            } else {
                ++running_;
            }
            start.push_back(std::move(front));
            items_.pop_front();
            if (start.back().barrier) break;
        }
        lock.unlock();
        auto self = std::static_pointer_cast<ConcurrentQueue>(shared_from_this());
        for (auto& item : start) {
            if (item.turn) {
                item.turn->grant();
                continue;
            }
            Pool::shared().submit([self, work = std::move(item.work), barrier = item.barrier] {
                {
                    detail::CurrentScope scope(self.get());
                    work();
                }
                self->finished(barrier);
            });
        }
    }

    const bool honorsBarriers_;
    std::mutex mutex_;
    std::deque<Item> items_;
    std::size_t running_ = 0;     // non-barrier items started and not finished
    bool barrierRunning_ = false;  // a barrier is running; nothing else may start
};

std::shared_ptr<MainQueue> mainQueue() {
    static auto* queue = new std::shared_ptr<MainQueue>(std::make_shared<MainQueue>());
    return *queue;
}

// Termination signals stop runMain(true) through a pipe read by a helper thread, since a
// signal handler may do little more than write().
int gSignalPipe[2] = {-1, -1};

extern "C" void onTerminationSignal(int sig) {
    unsigned char c = static_cast<unsigned char>(sig);
    [[maybe_unused]] auto n = ::write(gSignalPipe[1], &c, 1);
}

void startSignalWatcher() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (::pipe2(gSignalPipe, O_CLOEXEC) != 0) return;
        std::thread([] {
            unsigned char c;
            while (::read(gSignalPipe[0], &c, 1) == 1) {
                auto& r = mainRunner();
                // Only stop a runMain that asked for it; a signal arriving after it returned
                // must not stop the next one.
                if (r.stopFlag.load()) stopMain(0);
            }
        }).detach();
    });
}

}  // namespace

namespace detail {

void schedule(const QueuePtr& queue, Duration delay, Work work) {
    if (submitToTestScheduler(queue, delay, work)) return;
    if (delay <= Duration::zero() && queue) {
        queue->async(std::move(work));
        return;
    }
    TimerThread::shared().add(std::chrono::time_point_cast<Duration>(std::chrono::steady_clock::now()) + delay, queue,
                              std::move(work));
}

}  // namespace detail

QueuePtr Queue::makeSerial(std::string label, QoS) { return std::make_shared<SerialQueue>(std::move(label)); }

QueuePtr Queue::makeConcurrent(std::string label, QoS) {
    return std::make_shared<ConcurrentQueue>(std::move(label), true);
}

QueuePtr Queue::main() { return mainQueue(); }

QueuePtr Queue::global(QoS qos) {
    static const char* const kLabels[] = {"outside.global.background", "outside.global.utility",
                                          "outside.global.default", "outside.global.user-initiated",
                                          "outside.global.user-interactive"};
    static auto* queues = [] {
        auto* v = new std::vector<QueuePtr>;
        for (const char* label : kLabels) v->push_back(std::make_shared<ConcurrentQueue>(label, false));
        return v;
    }();
    auto index = static_cast<std::size_t>(qos);
    return (*queues)[index < queues->size() ? index : 2];
}

QueuePtr Queue::current() {
    Queue* q = detail::innermostQueue();
    return q ? q->shared_from_this() : nullptr;
}

void Queue::assertCurrent() const {
    if (!isCurrent()) detail::fail("expected to run on this queue", label());
}

int runMain(bool stopOnTerminationSignal) {
    auto& r = mainRunner();
    struct sigaction previousTerm {}, previousInt {};
    if (stopOnTerminationSignal) {
        startSignalWatcher();
        r.stopFlag = true;
        struct sigaction sa {};
        sa.sa_handler = onTerminationSignal;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGTERM, &sa, &previousTerm);
        sigaction(SIGINT, &sa, &previousInt);
    }
    auto queue = mainQueue();
    int status = 0;
    for (;;) {
        std::unique_lock lock(r.mutex);
        r.cv.wait(lock, [&] { return r.stopRequested || r.drainRequested; });
        if (r.stopRequested) {
            r.stopRequested = false;
            status = r.status;
            break;
        }
        r.drainRequested = false;
        lock.unlock();
        queue->drain([] {
            auto& runner = mainRunner();
            std::lock_guard l(runner.mutex);
            return runner.stopRequested;
        });
    }
    if (stopOnTerminationSignal) {
        r.stopFlag = false;
        sigaction(SIGTERM, &previousTerm, nullptr);
        sigaction(SIGINT, &previousInt, nullptr);
    }
    return status;
}

void stopMain(int status) {
    auto& r = mainRunner();
    std::lock_guard lock(r.mutex);
    r.stopRequested = true;
    r.status = status;
    r.cv.notify_all();
}

TimePoint now() {
    TimePoint virtualNow;
    if (detail::testSchedulerClock(&virtualNow, nullptr)) return virtualNow;
    return std::chrono::time_point_cast<Duration>(std::chrono::steady_clock::now());
}

outside::Date wallNow() {
    outside::Date virtualDate;
    if (detail::testSchedulerClock(nullptr, &virtualDate)) return virtualDate;
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
    return outside::Date::fromUnixSeconds(static_cast<double>(ns.count()) / 1e9);
}

}  // namespace outside::dispatch
