// A serial queue, drained on the worker pool (or, for the main queue, by runMain()).
// Internal to this library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "Outside/Dispatch/QueueBase.h"

namespace outside::dispatch::detail {

// A serial queue. Exactly one party "owns" the queue at a time: a drain running its items, or
// a sync caller running its work. Whoever owns it hands it on (to a new drain or to the next
// sync caller) or releases it when nothing waits, so no two items ever overlap. While the queue
// is suspended no one takes it: a drain stops before its next item and resume() starts one.
//
// Under a TestScheduler each item waits in `scheduled_` and the scheduler is handed a step that
// runs the first waiting item; a step that comes while the queue is suspended runs nothing and
// is handed over again at the resume, so the items keep their order. Items left by a scheduler
// that is gone are dropped, as its steps were.
class SerialQueue : public QueueBase {
public:
    using QueueBase::QueueBase;

    bool isSerial() const override { return true; }

    void async(Work work) override {
        if (const auto generation = detail::testSchedulerGeneration()) {
            std::deque<Work> stale;
            {
                std::lock_guard lock(mutex_);
                stale = adoptScheduler(generation);
                scheduled_.push_back(std::move(work));
            }
            Work step = scheduledStep(generation);
            if (toScheduler(step)) return;
            // The scheduler went away meanwhile: the item runs for real.
            std::lock_guard lock(mutex_);
            if (scheduled_.empty()) return;
            work = std::move(scheduled_.back());
            scheduled_.pop_back();
        }
        enqueue(Item{std::move(work)});
    }

    // Under a TestScheduler, work that falls due while the queue is suspended waits for the
    // resume; otherwise it is queued when due, as async() would.
    void after(Duration delay, Work work) override {
        if (!detail::testSchedulerGeneration()) return QueueBase::after(delay, std::move(work));
        std::weak_ptr<Queue> weak = weak_from_this();
        QueueBase::after(delay, [weak, work = std::move(work)]() mutable {
            auto self = std::static_pointer_cast<SerialQueue>(weak.lock());
            if (self && self->holdWhileSuspended(work)) return;
            work();
        });
    }

    void suspend() override {
        std::lock_guard lock(mutex_);
        ++suspended_;
    }

    void resume() override {
        std::size_t steps = 0;
        bool drain = false;
        const auto generation = detail::testSchedulerGeneration();
        {
            std::unique_lock lock(mutex_);
            if (suspended_ == 0) {
                lock.unlock();
                detail::fail("resume of a serial queue that is not suspended", label());
            }
            if (--suspended_ > 0) return;
            steps = std::exchange(idleSteps_, 0);
            if (generation == 0 || generation != scheduledGeneration_) steps = 0;
            if (!owned_ && !items_.empty()) drain = owned_ = true;
        }
        if (drain) scheduleDrain();
        for (; steps > 0; --steps) {
            Work step = scheduledStep(generation);
            if (!toScheduler(step)) break;
        }
    }

    void asyncBarrier(Work work) override { async(std::move(work)); }

    void sync(Work work) override {
        if (isCurrent()) detail::fail("sync onto the serial queue already running the caller would deadlock", label());
        if (detail::testSchedulerGeneration() && isSuspended())
            detail::fail("sync onto a suspended serial queue while a TestScheduler runs every queue would never run", label());
        if (detail::syncUnderTestScheduler(this, work)) return;
        SyncTurn turn;
        bool runNow = false;
        {
            std::unique_lock lock(mutex_);
            if (!owned_ && suspended_ == 0 && items_.empty() && mayRunSyncInlineWhenIdle()) {
                owned_ = true;
                runNow = true;
            } else {
                items_.push_back(Item{{}, false, &turn});
                if (!owned_ && suspended_ == 0) {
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
                if (items_.empty() || suspended_ > 0) {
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
            if (owned_ || suspended_ > 0 || !items_.empty()) return false;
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
    // Keeps `work` with the waiting items, for the resume, when the queue is suspended.
    bool holdWhileSuspended(Work& work) {
        std::deque<Work> stale;
        std::lock_guard lock(mutex_);
        if (suspended_ == 0) return false;
        stale = adoptScheduler(detail::testSchedulerGeneration());
        scheduled_.push_back(std::move(work));
        ++idleSteps_;
        return true;
    }

    // Items waiting for a scheduler that is gone were dropped with its steps: the caller
    // destroys them, outside the lock. Those still waiting when the scheduler goes are dropped
    // then, as its own steps are: kept, they could hold the queue's owner, and so the queue,
    // for good.
    std::deque<Work> adoptScheduler(std::uint64_t generation) {
        if (generation == scheduledGeneration_) return {};
        scheduledGeneration_ = generation;
        idleSteps_ = 0;
        std::weak_ptr<Queue> weak = weak_from_this();
        detail::atTestSchedulerEnd(generation, [weak, generation] {
            auto self = std::static_pointer_cast<SerialQueue>(weak.lock());
            if (!self) return;
            std::deque<Work> stale;
            std::lock_guard lock(self->mutex_);
            if (self->scheduledGeneration_ != generation) return;
            stale = std::exchange(self->scheduled_, {});
            self->idleSteps_ = 0;
            self->scheduledGeneration_ = 0;
        });
        return std::exchange(scheduled_, {});
    }

    bool isSuspended() {
        std::lock_guard lock(mutex_);
        return suspended_ > 0;
    }

    // The scheduler's step: runs the first waiting item, unless the queue is suspended, when the
    // step is kept for the resume.
    Work scheduledStep(std::uint64_t generation) {
        std::weak_ptr<Queue> weak = weak_from_this();
        return [weak, generation] {
            auto self = std::static_pointer_cast<SerialQueue>(weak.lock());
            if (!self) return;
            Work work;
            {
                std::lock_guard lock(self->mutex_);
                if (self->scheduledGeneration_ != generation || self->scheduled_.empty()) return;
                if (self->suspended_ > 0) {
                    ++self->idleSteps_;
                    return;
                }
                work = std::move(self->scheduled_.front());
                self->scheduled_.pop_front();
            }
            work();
        };
    }

    void enqueue(Item item) {
        std::unique_lock lock(mutex_);
        items_.push_back(std::move(item));
        if (owned_ || suspended_ > 0) return;
        owned_ = true;
        lock.unlock();
        scheduleDrain();
    }

    // Gives up ownership: to a new drain when items wait, else the queue goes idle.
    void release() {
        {
            std::lock_guard lock(mutex_);
            if (items_.empty() || suspended_ > 0) {
                owned_ = false;
                return;
            }
        }
        scheduleDrain();
    }

    std::mutex mutex_;
    std::deque<Item> items_;
    bool owned_ = false;  // a drain or a sync caller holds the queue
    std::size_t suspended_ = 0;  // suspend() calls not yet resumed
    // Under a TestScheduler: the items not yet run, and the steps that came while suspended.
    std::deque<Work> scheduled_;
    std::size_t idleSteps_ = 0;
    std::uint64_t scheduledGeneration_ = 0;  // the scheduler they wait for
};

}  // namespace outside::dispatch::detail
