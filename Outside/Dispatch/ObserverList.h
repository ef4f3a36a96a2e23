// The core shared by Observable and Subject: a thread-safe list of callbacks taking `Args...`.
//
// Delivery is synchronous on the publishing thread, or posted to the subscriber's queue.
// Re-entrancy: a callback may cancel itself or others (a cancelled callback is not called
// again, even within the current round) and may publish again; a publish from inside a
// delivery on the same thread is held until the current round ends, so every subscriber sees
// events in the order they were published. Publishes from different threads are delivered
// independently.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <tuple>
#include <type_traits>
#include <vector>

#include "Outside/Dispatch/Queue.h"
#include "Outside/Dispatch/Subscription.h"

namespace outside::detail {

// This thread's pending queue for `list` when the thread is delivering for it, else null.
void* pendingDeliveries(const void* list);

class DeliveryScope {
public:
    DeliveryScope(const void* list, void* pending);
    ~DeliveryScope();
    DeliveryScope(const DeliveryScope&) = delete;
    DeliveryScope& operator=(const DeliveryScope&) = delete;
};

template <typename... Args>
class ObserverList : public std::enable_shared_from_this<ObserverList<Args...>> {
public:
    using Event = std::tuple<std::decay_t<Args>...>;

    // `call` returns false when its subscriber is gone (a weak owner died).
    Subscription add(std::function<bool(const Args&...)> call, dispatch::QueuePtr queue) {
        auto entry = push(std::move(call), std::move(queue));
        std::weak_ptr<ObserverList> weakList = this->shared_from_this();
        return Subscription([weakList, entry] {
            entry->active = false;
            if (auto list = weakList.lock()) list->remove(entry.get());
        });
    }

    // For subscribers whose life ends with a weak owner: no token.
    void addUntilGone(std::function<bool(const Args&...)> call, dispatch::QueuePtr queue) {
        push(std::move(call), std::move(queue));
    }

    void publish(const Args&... args) {
        if (auto* pending = static_cast<std::deque<Event>*>(pendingDeliveries(this))) {
            pending->emplace_back(args...);
            return;
        }
        std::deque<Event> pending;
        DeliveryScope scope(this, &pending);
        deliver(Event(args...));
        while (!pending.empty()) {
            Event next = std::move(pending.front());
            pending.pop_front();
            deliver(next);
        }
    }

    bool empty() const {
        std::lock_guard lock(mutex_);
        return entries_.empty();
    }

private:
    struct Entry {
        Entry(std::function<bool(const Args&...)> c, dispatch::QueuePtr q) : call(std::move(c)), queue(std::move(q)) {}
        const std::function<bool(const Args&...)> call;
        const dispatch::QueuePtr queue;  // null: called on the publishing thread
        std::atomic<bool> active{true};  // false once cancelled or its owner is gone
    };

    std::shared_ptr<Entry> push(std::function<bool(const Args&...)> call, dispatch::QueuePtr queue) {
        auto entry = std::make_shared<Entry>(std::move(call), std::move(queue));
        std::lock_guard lock(mutex_);
        entries_.push_back(entry);
        return entry;
    }

    void deliver(const Event& event) {
        std::vector<std::shared_ptr<Entry>> snapshot;
        {
            std::lock_guard lock(mutex_);
            snapshot = entries_;
        }
        for (auto& entry : snapshot) {
            if (!entry->active) continue;
            if (entry->queue) {
                std::weak_ptr<ObserverList> weakList = this->shared_from_this();
                entry->queue->async([weakList, entry, event] {
                    if (entry->active) invoke(weakList, *entry, event);
                });
            } else {
                invoke(this->weak_from_this(), *entry, event);
            }
        }
    }

    static void invoke(const std::weak_ptr<ObserverList>& weakList, Entry& entry, const Event& event) {
        if (std::apply(entry.call, event)) return;
        entry.active = false;
        if (auto list = weakList.lock()) list->remove(&entry);
    }

    void remove(const Entry* entry) {
        std::shared_ptr<Entry> removed;  // released after the lock: it may own anything
        std::lock_guard lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->get() == entry) {
                removed = std::move(*it);
                entries_.erase(it);
                break;
            }
        }
    }

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Entry>> entries_;  // in subscription order
};

}  // namespace outside::detail
