#include <atomic>
#include <cerrno>
#include <iterator>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "Outside/Dispatch/DispatchInternals.h"
#include "Outside/Dispatch/RunLoopObserver.h"
#include "Outside/Dispatch/SerialQueue.h"

namespace outside::dispatch {

namespace {

using detail::SerialQueue;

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
    bool mayRunSyncInlineWhenIdle() const override { return isMainThread(); }
};

std::shared_ptr<MainQueue> mainQueue() {
    static auto* queue = new std::shared_ptr<MainQueue>(std::make_shared<MainQueue>());
    return *queue;
}

// Termination signals stop runMain(true) through a pipe read by a helper thread, since a
// signal handler may do little more than write().
int gSignalPipe[2] = {-1, -1};

extern "C" void onTerminationSignal(int sig) {
    int savedErrno = errno;  // the interrupted code may be about to read it
    unsigned char c = static_cast<unsigned char>(sig);
    [[maybe_unused]] auto n = ::write(gSignalPipe[1], &c, 1);
    errno = savedErrno;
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

struct BeforeWaitingObservers {
    std::mutex mutex;
    std::vector<Work> pending;
};

BeforeWaitingObservers& beforeWaitingObservers() {
    static auto* observers = new BeforeWaitingObservers;
    return *observers;
}

}  // namespace

QueuePtr Queue::main() { return mainQueue(); }

bool isMainThread() { return ::syscall(SYS_gettid) == ::getpid(); }

void observeMainBeforeWaiting(Work work) {
    if (!work) return;
    auto& o = beforeWaitingObservers();
    std::lock_guard lock(o.mutex);
    o.pending.push_back(std::move(work));
}

std::size_t detail::runMainBeforeWaitingObservers() {
    auto& o = beforeWaitingObservers();
    std::vector<Work> due;
    {
        std::lock_guard lock(o.mutex);
        due.swap(o.pending);
    }
    if (due.empty()) return 0;
    // Only while nothing else holds the main queue: observers are main-queue work.
    const bool ran = mainQueue()->runIfIdle([&due] {
        for (auto& work : due) work();
    });
    if (ran) return due.size();
    std::lock_guard lock(o.mutex);
    o.pending.insert(o.pending.begin(), std::make_move_iterator(due.begin()), std::make_move_iterator(due.end()));
    return 0;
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
        // The queue is empty (or a stop was asked for): the loop is about to wait. Observers
        // may submit work; it sets drainRequested, so the loop runs it before waiting.
        {
            std::lock_guard l(r.mutex);
            if (r.stopRequested || r.drainRequested) continue;
        }
        detail::runMainBeforeWaitingObservers();
    }
    if (stopOnTerminationSignal) {
        sigaction(SIGTERM, &previousTerm, nullptr);
        sigaction(SIGINT, &previousInt, nullptr);
        r.stopFlag = false;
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

}  // namespace outside::dispatch
