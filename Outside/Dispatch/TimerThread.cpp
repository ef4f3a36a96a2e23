/*
 * Keeps delayed work in a heap ordered by due time and hands it over from one detached thread.
 * postWhenDue adds an entry and wakes that thread, which sleeps until the earliest due time or the
 * next wake-up. One mutex guards the heap, the counter and the started flag; it is released while
 * work is handed over.
 */
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

#include "Outside/Dispatch/DispatchInternals.h"

namespace outside::dispatch::detail {

namespace {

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
        // Equal due times fall back to the sequence number, so work added first goes first.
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
            // Moving out of top() leaves due and seq as they were, so the heap order still holds
            // for pop().
            Entry e = std::move(const_cast<Entry&>(entries_.top()));
            entries_.pop();
            lock.unlock();
            if (e.queue) {
                e.queue->async(std::move(e.work));
            } else {
                e.work();
            }
            // Drops the work's captures before locking again: a destructor among them that adds
            // new work would otherwise deadlock.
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

}  // namespace

void postWhenDue(TimePoint due, QueuePtr queue, Work work) {
    TimerThread::shared().add(due, std::move(queue), std::move(work));
}

}  // namespace outside::dispatch::detail
