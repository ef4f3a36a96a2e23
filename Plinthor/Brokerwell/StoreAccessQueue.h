// The store queue of one identity-service connection: a serial queue whose running item may
// suspend it. A write suspends it from the start of its preparation until it has replied and
// closed its store, so the writes of a connection run one after the other and whatever is
// queued behind one (the next write, the gathering of a read's results) waits for it, items
// already waiting included.
//
// Every suspension has a deadline: when it passes, the queue goes on by itself (logged), so
// store work that never ends cannot hold a connection up for good; the late resume of that
// suspension then changes nothing.
//
// Thread-safe. Items run one at a time, in submission order, on one serial queue.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "Outside/Dispatch/Queue.h"

namespace outside::brokerwell {

class StoreAccessQueue : public std::enable_shared_from_this<StoreAccessQueue> {
public:
    static std::shared_ptr<StoreAccessQueue> make(std::string label, outside::dispatch::Duration deadline);

    void async(outside::dispatch::Work work);
    // From an item of this queue: later items wait until the answer is called (once or more)
    // or the deadline passes.
    [[nodiscard]] std::function<void()> suspend();

    bool isCurrent() const { return queue_->isCurrent(); }
    // Items waiting to run (not the one running).
    std::size_t waitingCount() const;

private:
    StoreAccessQueue(std::string label, outside::dispatch::Duration deadline);
    void pump();
    // Ends the suspension `generation` if it still holds; true when it did.
    bool resume(std::uint64_t generation);

    outside::dispatch::QueuePtr queue_;
    outside::dispatch::Duration deadline_;
    mutable std::mutex mutex_;
    // Guarded by mutex_.
    std::deque<outside::dispatch::Work> waiting_;
    bool running_ = false;
    std::uint64_t suspension_ = 0;  // the generation holding the queue, 0 when none
    std::uint64_t generations_ = 0;
};

}  // namespace outside::brokerwell
