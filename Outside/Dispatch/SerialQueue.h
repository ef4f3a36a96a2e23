// A serial queue, drained on the worker pool (or, for the main queue, by runMain()).
// Internal to this library.
#pragma once

#include <deque>
#include <memory>
#include <mutex>

#include "Outside/Dispatch/QueueBase.h"

namespace outside::dispatch::detail {

// A serial queue. Exactly one party "owns" the queue at a time: a drain running its items, or
// a sync caller running its work. Whoever owns it hands it on (to a new drain or to the next
// sync caller) or releases it when nothing waits, so no two items ever overlap.
class SerialQueue : public QueueBase {
public:
    using QueueBase::QueueBase;

    bool isSerial() const override { return true; }

    void async(Work work) override {
        if (toScheduler(work)) return;
        enqueue(Item{std::move(work)});
    }

    void asyncBarrier(Work work) override { async(std::move(work)); }

    void sync(Work work) override {
        if (isCurrent()) detail::fail("sync onto the serial queue already running the caller would deadlock", label());
        if (detail::syncUnderTestScheduler(this, work)) return;
        SyncTurn turn;
        bool runNow = false;
        {
            std::unique_lock lock(mutex_);
            if (!owned_ && items_.empty() && mayRunSyncInlineWhenIdle()) {
                owned_ = true;
                runNow = true;
            } else {
                items_.push_back(Item{{}, false, &turn});
                if (!owned_) {
                    owned_ = true;
                    lock.unlock();
                    scheduleDrain();
                }
            }
        }
        if (!runNow) turn.await();
        {
            detail::CurrentScope scope(this);
            work();
        }
        work = nullptr;
        release();
    }

    // Runs items until the queue is empty, a sync caller takes over, or `yield` says stop.
    void drain(bool (*yield)() = nullptr) {
        for (;;) {
            Item item;
            {
                std::lock_guard lock(mutex_);
                if (items_.empty()) {
                    owned_ = false;
                    return;
                }
                item = std::move(items_.front());
                items_.pop_front();
            }
            if (item.turn) {
                item.turn->grant();
                return;
            }
            {
                detail::CurrentScope scope(this);
                item.work();
            }
            item.work = nullptr;
            if (yield && yield()) {
                release();
                return;
            }
        }
    }

    // Runs `work` as one item when the queue is idle (nothing queued and no drain or sync
    // caller holding it); false, without running it, otherwise.
    bool runIfIdle(const Work& work) {
        {
            std::lock_guard lock(mutex_);
            if (owned_ || !items_.empty()) return false;
            owned_ = true;
        }
        {
            detail::CurrentScope scope(this);
            work();
        }
        release();
        return true;
    }

    bool runNowIfIdle(const Work& work) override {
        if (detail::testSchedulerClock(nullptr, nullptr) || !mayRunSyncInlineWhenIdle()) return false;
        return runIfIdle(work);
    }

protected:
    virtual void scheduleDrain() {
        auto self = std::static_pointer_cast<SerialQueue>(shared_from_this());
        submitToPool([self] { self->drain(); });
    }
    virtual bool mayRunSyncInlineWhenIdle() const { return true; }

private:
    void enqueue(Item item) {
        std::unique_lock lock(mutex_);
        items_.push_back(std::move(item));
        if (owned_) return;
        owned_ = true;
        lock.unlock();
        scheduleDrain();
    }

    // Gives up ownership: to a new drain when items wait, else the queue goes idle.
    void release() {
        {
            std::lock_guard lock(mutex_);
            if (items_.empty()) {
                owned_ = false;
                return;
            }
        }
        scheduleDrain();
    }

    std::mutex mutex_;
    std::deque<Item> items_;
    bool owned_ = false;  // a drain or a sync caller holds the queue
};

}  // namespace outside::dispatch::detail
