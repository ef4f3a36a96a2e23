/*
 * Tracks outstanding work with a counter under one mutex; when the count returns to zero, blocked
 * waiters wake and stored notifications go to their queues. Each enter needs one matching leave, a
 * pairing that Group::async makes by itself.
 */
#include "Outside/Dispatch/Group.h"

#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "Outside/Dispatch/DispatchInternals.h"

namespace outside::dispatch {

namespace {

class GroupImpl : public Group, public std::enable_shared_from_this<GroupImpl> {
public:
    void enter() override {
        std::lock_guard lock(mutex_);
        ++count_;
    }

    void leave() override {
        std::vector<std::pair<QueuePtr, Work>> ready;
        {
            std::lock_guard lock(mutex_);
            if (count_ == 0) detail::fail("group left more often than entered", "");
            if (--count_ > 0) return;
            // Taking the list out under the lock makes each notification run once; posting happens
            // after unlocking, so a queue's own locking never nests inside the group's.
            ready.swap(notifications_);
            emptied_.notify_all();
        }
        for (auto& [queue, work] : ready) queue->async(std::move(work));
    }

    void notify(QueuePtr queue, Work work) override {
        {
            std::lock_guard lock(mutex_);
            // Checking and storing under one lock keeps the last leave from slipping in between
            // and stranding the notification.
            if (count_ > 0) {
                notifications_.emplace_back(std::move(queue), std::move(work));
                return;
            }
        }
        queue->async(std::move(work));
    }

    bool wait(std::optional<Duration> timeout) override {
        std::unique_lock lock(mutex_);
        auto empty = [this] { return count_ == 0; };
        if (!timeout) {
            emptied_.wait(lock, empty);
            return true;
        }
        return emptied_.wait_for(lock, *timeout, empty);
    }

private:
    std::mutex mutex_;
    std::condition_variable emptied_;
    long count_ = 0;
    std::vector<std::pair<QueuePtr, Work>> notifications_;  // run when count_ drops to zero
};

}  // namespace

std::shared_ptr<Group> Group::make() { return std::make_shared<GroupImpl>(); }

void Group::async(const QueuePtr& queue, Work work) {
    // Entering before the work is queued lets a notify or wait that follows directly already count
    // it.
    enter();
    // The captured pointer keeps the group alive until its work has left.
    auto self = static_cast<GroupImpl*>(this)->shared_from_this();
    queue->async([self, work = std::move(work)] {
        work();
        self->leave();
    });
}

}  // namespace outside::dispatch
