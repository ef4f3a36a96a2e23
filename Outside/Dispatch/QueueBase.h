// The parts every queue kind shares: the label, the current-queue test, delayed work, and the
// items a queue holds (work, a barrier, or a sync caller's turn). Internal to this library.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>

#include "Outside/Dispatch/DispatchInternals.h"

namespace outside::dispatch::detail {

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

}  // namespace outside::dispatch::detail
