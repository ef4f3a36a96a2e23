#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "Outside/Dispatch/QueueBase.h"

namespace outside::dispatch {

namespace {

using detail::Item;
using detail::QueueBase;
using detail::SyncTurn;
using detail::submitToPool;

// A concurrent queue: items run in parallel on the pool; a barrier waits for the items before
// it and runs alone. Global queues ignore barriers, as they are shared by everyone.
class ConcurrentQueue : public QueueBase {
public:
    ConcurrentQueue(std::string label, bool honorsBarriers) : QueueBase(std::move(label)), honorsBarriers_(honorsBarriers) {}

    bool isSerial() const override { return false; }

    void async(Work work) override {
        if (toScheduler(work)) return;
        submit(Item{std::move(work)});
    }

    void asyncBarrier(Work work) override {
        if (toScheduler(work)) return;
        submit(Item{std::move(work), honorsBarriers_});
    }

    void sync(Work work) override {
        if (detail::syncUnderTestScheduler(this, work)) return;
        if (isCurrent()) {
            // Already inside this queue's work (perhaps its barrier): waiting for a turn could
            // never end, and running here keeps every guarantee the caller can observe.
            detail::CurrentScope scope(this);
            work();
            return;
        }
        SyncTurn turn;
        submit(Item{{}, false, &turn});
        turn.await();
        {
            detail::CurrentScope scope(this);
            work();
        }
        finished(false);
    }

private:
    void submit(Item item) {
        std::unique_lock lock(mutex_);
        items_.push_back(std::move(item));
        pump(lock);
    }

    void finished(bool barrier) {
        std::unique_lock lock(mutex_);
        if (barrier) {
            barrierRunning_ = false;
        } else {
            --running_;
        }
        pump(lock);
    }

    // Starts every item allowed to start now. Called with the lock held; releases it.
    void pump(std::unique_lock<std::mutex>& lock) {
        std::vector<Item> start;
        while (!items_.empty() && !barrierRunning_) {
            Item& front = items_.front();
            if (front.barrier) {
                if (running_ > 0) break;
                barrierRunning_ = true;
            } else {
                ++running_;
            }
            start.push_back(std::move(front));
            items_.pop_front();
            if (start.back().barrier) break;
        }
        lock.unlock();
        auto self = std::static_pointer_cast<ConcurrentQueue>(shared_from_this());
        for (auto& item : start) {
            if (item.turn) {
                item.turn->grant();
                continue;
            }
            submitToPool([self, work = std::move(item.work), barrier = item.barrier] {
                {
                    detail::CurrentScope scope(self.get());
                    work();
                }
                self->finished(barrier);
            });
        }
    }

    const bool honorsBarriers_;
    std::mutex mutex_;
    std::deque<Item> items_;
    std::size_t running_ = 0;     // non-barrier items started and not finished
    bool barrierRunning_ = false;  // a barrier is running; nothing else may start
};

}  // namespace

QueuePtr Queue::makeConcurrent(std::string label, QoS) {
    return std::make_shared<ConcurrentQueue>(std::move(label), true);
}

QueuePtr Queue::global(QoS qos) {
    static const char* const kLabels[] = {"outside.global.background", "outside.global.utility",
                                          "outside.global.default", "outside.global.user-initiated",
                                          "outside.global.user-interactive"};
    static auto* queues = [] {
        auto* v = new std::vector<QueuePtr>;
        for (const char* label : kLabels) v->push_back(std::make_shared<ConcurrentQueue>(label, false));
        return v;
    }();
    auto index = static_cast<std::size_t>(qos);
    return (*queues)[index < queues->size() ? index : 2];
}

}  // namespace outside::dispatch
