/*
 * Keeps a per-thread stack of the queues whose work is running; current() reads its top, and
 * assertCurrent() aborts when the caller is not on the queue. Delayed work, now() and wallNow()
 * each try the TestScheduler first and otherwise use the real clocks, so timers and time readings
 * agree under test. suspend() and resume() abort here, so a queue kind that allows them must
 * override both.
 */
#include "Outside/Dispatch/Queue.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Outside/Dispatch/DispatchInternals.h"

namespace outside::dispatch {

namespace detail {

namespace {
// The queues whose work this thread is running, innermost last.
thread_local std::vector<Queue*> tCurrent;
}  // namespace

CurrentScope::CurrentScope(Queue* queue) { tCurrent.push_back(queue); }
CurrentScope::~CurrentScope() { tCurrent.pop_back(); }

// Searches the whole stack, not just its top: when an item of queue A syncs onto serial queue B,
// both count as current inside B's work.
bool onThisThread(const Queue* queue) {
    return std::find(tCurrent.begin(), tCurrent.end(), queue) != tCurrent.end();
}

Queue* innermostQueue() { return tCurrent.empty() ? nullptr : tCurrent.back(); }

void fail(const char* what, const std::string& label) {
    std::fprintf(stderr, "dispatch: %s (queue \"%s\")\n", what, label.c_str());
    std::fflush(stderr);
    std::abort();
}

void schedule(const QueuePtr& queue, Duration delay, Work work) {
    if (submitToTestScheduler(queue, delay, work)) return;
    // Work due at once skips the timer and joins the queue directly; with a null queue even a zero
    // delay goes through postWhenDue().
    if (delay <= Duration::zero() && queue) {
        queue->async(std::move(work));
        return;
    }
    postWhenDue(std::chrono::time_point_cast<Duration>(std::chrono::steady_clock::now()) + delay, queue, std::move(work));
}

}  // namespace detail

QueuePtr Queue::current() {
    Queue* q = detail::innermostQueue();
    return q ? q->shared_from_this() : nullptr;
}

void Queue::suspend() { detail::fail("only a serial queue can be suspended", label()); }

void Queue::resume() { detail::fail("only a serial queue can be resumed", label()); }

void Queue::assertCurrent() const {
    if (!isCurrent()) detail::fail("expected to run on this queue", label());
}

TimePoint now() {
    TimePoint virtualNow;
    if (detail::testSchedulerClock(&virtualNow, nullptr)) return virtualNow;
    return std::chrono::time_point_cast<Duration>(std::chrono::steady_clock::now());
}

outside::Date wallNow() {
    outside::Date virtualDate;
    if (detail::testSchedulerClock(nullptr, &virtualDate)) return virtualDate;
    // Read here, not through Date::now(): Dispatch stands below Base and links nothing of it.
    // Seconds and nanoseconds apart: a count of nanoseconds since 1970 in 64 bits ends in 2262.
    timespec current {};
    ::clock_gettime(CLOCK_REALTIME, &current);
    // For tv_sec 10 and tv_nsec 500000000 this gives 10.5.
    return outside::Date::fromUnixSeconds(static_cast<double>(current.tv_sec) + static_cast<double>(current.tv_nsec) / 1e9);
}

}  // namespace outside::dispatch
