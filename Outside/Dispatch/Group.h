// Groups (wait for a set of work items) and counting semaphores. Thread-safe.
#pragma once

#include <memory>
#include <optional>

#include "Outside/Dispatch/Queue.h"

namespace outside::dispatch {

class Group {
public:
    static std::shared_ptr<Group> make();
    virtual ~Group() = default;
    virtual void enter() = 0;
    virtual void leave() = 0;
    void async(const QueuePtr& queue, Work work);
    // Runs `work` on `queue` once the group is empty (at once if it is empty now).
    virtual void notify(QueuePtr queue, Work work) = 0;
    // Blocks until empty; false on timeout. Not for use under a TestScheduler.
    virtual bool wait(std::optional<Duration> timeout = std::nullopt) = 0;
};

class Semaphore {
public:
    explicit Semaphore(long initial = 0);
    ~Semaphore();
    void signal();
    // False on timeout.
    bool wait(std::optional<Duration> timeout = std::nullopt);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace outside::dispatch
