// A deterministic scheduler for tests: while one exists, every queue (main, serial,
// concurrent, timers) hands its work to it instead of running it, and the test runs that work
// on its own thread, in due-time then submission order, against a virtual clock.
// Only one may exist at a time. Its methods must be called from the test thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

#include "Outside/Dispatch/Queue.h"

namespace outside::dispatch {

class TestScheduler {
public:
    explicit TestScheduler(outside::Date startDate = outside::Date{0});
    ~TestScheduler();
    TestScheduler(const TestScheduler&) = delete;
    TestScheduler& operator=(const TestScheduler&) = delete;

    // Runs every item that is due now, including items they submit, until none is due.
    // Returns the number of items run. Does not move the clock.
    std::size_t runUntilIdle();
    // Runs the first item that is due now, alone; false when none is. For a test that looks
    // between one step of work and the steps it submits.
    bool runNext();
    // Moves the clock forward by `d`, running items as their due time is reached.
    std::size_t advance(Duration d);
    // Runs due items and moves the clock to the next scheduled item until `done()` is true or
    // nothing is left; returns done().
    bool runUntil(const std::function<bool()>& done, Duration limit = std::chrono::hours(24));

    TimePoint now() const;
    std::size_t pendingCount() const;
    // Waits (in real time, up to `timeout`) for work submitted by other threads, e.g. I/O
    // threads, then runs until idle, until `done` holds; `done` is asked again every few
    // milliseconds even when no work arrives. For tests whose peers are real threads or processes.
    bool runUntilRealtime(const std::function<bool()>& done, Duration timeout);

    // Off until called. From then on the real time each item of a queue other than the main
    // queue takes to run is kept, so a benchmark can leave out of an interval what would run
    // on other threads outside the scheduler: offMainQueueTime gives the part of [from, to]
    // those items took. An item run inline by the main queue's `sync` counts as the main
    // queue's own time, as it would wait for it.
    void keepOffMainQueueTimes();
    std::chrono::nanoseconds offMainQueueTime(std::chrono::steady_clock::time_point from,
                                              std::chrono::steady_clock::time_point to) const;

    static TestScheduler* installed();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace outside::dispatch
