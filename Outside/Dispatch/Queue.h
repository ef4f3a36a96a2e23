// Dispatch queues: the one async model of the tree.
//
// Work runs on queues. A serial queue runs one item at a time in submission order; a
// concurrent queue runs items on the shared pool; the main queue runs on the thread that
// calls runMain(). Completion callbacks are delivered on the queue the API says (usually the
// main queue or the caller's named serial queue). An "actor" is an object that owns a serial
// queue and touches its state only there.
//
// Time is read through now()/wallNow(), never from the system clock directly, so that a
// TestScheduler can drive every queue and timer from a virtual clock: while one is installed,
// no queue runs anything on its own; the test runs work with runUntilIdle() and advance().
//
// All functions here are thread-safe.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <optional>

#include "Outside/Dispatch/Date.h"

namespace outside::dispatch {

using Work = std::function<void()>;
using Duration = std::chrono::nanoseconds;
// Monotonic time of the dispatch clock (virtual under a TestScheduler).
using TimePoint = std::chrono::time_point<std::chrono::steady_clock, Duration>;

TimePoint now();
// Wall-clock date; under a TestScheduler, the scheduler's start date plus virtual time elapsed.
outside::Date wallNow();

enum class QoS { Background, Utility, Default, UserInitiated, UserInteractive };

class Queue : public std::enable_shared_from_this<Queue> {
public:
    static std::shared_ptr<Queue> makeSerial(std::string label, QoS qos = QoS::Default);
    static std::shared_ptr<Queue> makeConcurrent(std::string label, QoS qos = QoS::Default);
    static std::shared_ptr<Queue> main();
    static std::shared_ptr<Queue> global(QoS qos = QoS::Default);
    // The queue whose work is running on this thread, or null.
    static std::shared_ptr<Queue> current();

    virtual ~Queue() = default;

    virtual const std::string& label() const = 0;
    virtual bool isSerial() const = 0;

    virtual void async(Work work) = 0;
    // Runs `work` on the queue and waits for it. Calling sync on the serial queue that is
    // already running the caller is a programming error and aborts with a message.
    virtual void sync(Work work) = 0;
    virtual void after(Duration delay, Work work) = 0;
    // On a concurrent queue: waits for earlier items, runs alone, then later items resume.
    // On a serial queue the same as async.
    virtual void asyncBarrier(Work work) = 0;

    // Runs `work` at once on the calling thread, as one item of this serial queue, when nothing
    // is queued on it or running it, and answers true (like a sync that need not wait). Answers
    // false without running it otherwise, and always for concurrent queues, for the main queue
    // off the main thread and while a TestScheduler is installed: the caller then queues it.
    virtual bool runNowIfIdle(const Work& work) {
        (void)work;
        return false;
    }

    // A serial queue starts none of its items while suspended: the item running when it is
    // suspended finishes, and those queued before or meanwhile (work, a sync caller's turn, work
    // of after() that falls due) wait, in order, until it is resumed as often as it was
    // suspended. Resuming a queue that is not suspended is a programming error and aborts, as do
    // both calls on a concurrent queue. Under a TestScheduler a suspended queue's items wait for
    // the resume too; a sync onto it there would never be run and aborts.
    virtual void suspend();
    virtual void resume();

    // True when the caller runs on this queue (for a serial queue: inside one of its items).
    virtual bool isCurrent() const = 0;
    // Aborts with the queue's label when the caller does not run on this queue.
    void assertCurrent() const;

    template <typename F>
    auto syncResult(F&& f) -> std::invoke_result_t<F> {
        using R = std::invoke_result_t<F>;
        if constexpr (std::is_void_v<R>) {
            sync(std::forward<F>(f));
        } else {
            std::optional<R> out;
            sync([&] { out.emplace(f()); });
            return std::move(*out);
        }
    }
};

using QueuePtr = std::shared_ptr<Queue>;

// Runs the main queue on the calling thread until stopMain() (or a termination signal when
// `stopOnTerminationSignal`). Returns the exit status given to stopMain().
int runMain(bool stopOnTerminationSignal = false);
void stopMain(int status = 0);
// True on the process's main thread, the one thread that drains the main queue.
bool isMainThread();

}  // namespace outside::dispatch
