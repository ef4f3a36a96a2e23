// Glue shared by the queue, timer and test-scheduler sources of this library. Not part of the
// public interface: nothing outside Outside/Dispatch includes it.
#pragma once

#include <cstdint>

#include "Outside/Dispatch/Queue.h"

namespace outside::dispatch::detail {

// Marks `queue` as running on this thread for the scope's lifetime (queues nest: a sync from
// one queue onto another keeps both current, so assertCurrent holds for the outer one too).
class CurrentScope {
public:
    explicit CurrentScope(Queue* queue);
    ~CurrentScope();
    CurrentScope(const CurrentScope&) = delete;
    CurrentScope& operator=(const CurrentScope&) = delete;
};
bool onThisThread(const Queue* queue);
Queue* innermostQueue();

[[noreturn]] void fail(const char* what, const std::string& label);

// Hands `work` to the installed TestScheduler, due `delay` from the virtual now, to run as an
// item of `queue` (null: no queue is current while it runs). False when no scheduler exists;
// `work` is then left untouched.
bool submitToTestScheduler(const QueuePtr& queue, Duration delay, Work& work);
// Runs `work` as a sync item of `queue` under the TestScheduler. False when no scheduler exists.
bool syncUnderTestScheduler(Queue* queue, Work& work);

// Reads the virtual clock (monotonic and wall) when a TestScheduler exists; false otherwise.
bool testSchedulerClock(TimePoint* now, outside::Date* wallNow);
// Which TestScheduler is installed: a number of its own, never reused in the process; 0 when
// none is.
std::uint64_t testSchedulerGeneration();
// Runs `cleanup` when the TestScheduler numbered `generation` goes, after the work it dropped
// was destroyed; nothing when that scheduler is not the installed one.
void atTestSchedulerEnd(std::uint64_t generation, Work cleanup);

// The worker threads shared by every queue in real mode.
void submitToPool(Work job);
// Posts `work` to `queue` (or, with no queue, runs it on the timer thread) at `due`, in real time.
void postWhenDue(TimePoint due, QueuePtr queue, Work work);

// Runs `work` on `queue` after `delay`, through the TestScheduler when one is installed,
// else through the timer thread.
void schedule(const QueuePtr& queue, Duration delay, Work work);

}  // namespace outside::dispatch::detail
