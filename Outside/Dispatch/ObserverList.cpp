/*
 * Delivers type-erased events to callbacks in subscription order. publish() starts a round, or
 * hands its event to the round this thread is already running for the same list. deliver() walks a
 * copy of the entries, and an entry is marked inactive before it is removed, so a round still
 * holding it in its copy skips it.
 */
#include "Outside/Dispatch/ObserverList.h"

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

namespace outside::detail {

namespace {
// The observer lists this thread is delivering for, innermost last, with their pending events.
struct Delivering {
    const ObserverListCore* list;
    std::vector<ObserverListCore::Event>* pending;
};
// A stack, because rounds of different lists nest: if a callback of list A publishes on B and a
// callback of B publishes on A, A is found below B and the event waits for A's round.
thread_local std::vector<Delivering> tDeliveries;

std::vector<ObserverListCore::Event>* pendingDeliveries(const ObserverListCore* list) {
    auto it = std::find_if(tDeliveries.rbegin(), tDeliveries.rend(), [list](const Delivering& d) { return d.list == list; });
    return it == tDeliveries.rend() ? nullptr : it->pending;
}

class DeliveryScope {
public:
    DeliveryScope(const ObserverListCore* list, std::vector<ObserverListCore::Event>* pending) {
        tDeliveries.push_back({list, pending});
    }
    // Popping in the destructor also covers a throwing callback, which would otherwise leave a
    // pointer to a dead vector.
    ~DeliveryScope() { tDeliveries.pop_back(); }
    DeliveryScope(const DeliveryScope&) = delete;
    DeliveryScope& operator=(const DeliveryScope&) = delete;
};
}  // namespace

struct ObserverListCore::Entry {
    Entry(Call c, dispatch::QueuePtr q) : call(std::move(c)), queue(std::move(q)) {}
    const Call call;
    const dispatch::QueuePtr queue;  // null: called on the publishing thread
    std::atomic<bool> active{true};  // false once cancelled or its owner is gone
};

Subscription ObserverListCore::add(Call call, dispatch::QueuePtr queue) {
    auto entry = push(std::move(call), std::move(queue));
    std::weak_ptr<ObserverListCore> weakList = shared_from_this();
    // Holds the list weakly, so a subscription does not keep it alive and may outlast it.
    return Subscription([weakList, entry] {
        entry->active = false;
        if (auto list = weakList.lock()) list->remove(entry.get());
    });
}

Subscription ObserverListCore::addSignal(std::function<void()> call, dispatch::QueuePtr queue) {
    return add([c = std::move(call)](const void*) {
        c();
        return true;
    }, std::move(queue));
}

void ObserverListCore::addUntilGone(Call call, dispatch::QueuePtr queue) { push(std::move(call), std::move(queue)); }

void ObserverListCore::publish(Event event) {
    if (auto* pending = pendingDeliveries(this)) {
        pending->push_back(std::move(event));
        return;
    }
    // Held events in the order they were published; a vector makes no allocation for the
    // usual round that holds none.
    std::vector<Event> pending;
    DeliveryScope scope(this, &pending);
    deliver(event);
    // Indexed because deliver() may append to `pending` and reallocate it; the event is moved out
    // first for the same reason. If delivering 1 publishes 2 and 3, and delivering 2 publishes 4,
    // the order is 1, 2, 3, 4.
    for (std::size_t next = 0; next < pending.size(); ++next) {
        Event held = std::move(pending[next]);
        deliver(held);
    }
}

bool ObserverListCore::empty() const {
    std::lock_guard lock(mutex_);
    return entries_.empty();
}

std::shared_ptr<ObserverListCore::Entry> ObserverListCore::push(Call call, dispatch::QueuePtr queue) {
    auto entry = std::make_shared<Entry>(std::move(call), std::move(queue));
    std::lock_guard lock(mutex_);
    entries_.push_back(entry);
    return entry;
}

void ObserverListCore::deliver(const Event& event) {
    std::vector<std::shared_ptr<Entry>> snapshot;
    {
        std::lock_guard lock(mutex_);
        // Callbacks run without the lock, so they can subscribe or cancel. An entry added during
        // the round first hears the next event.
        snapshot = entries_;
    }
    for (auto& entry : snapshot) {
        if (!entry->active) continue;
        if (entry->queue) {
            std::weak_ptr<ObserverListCore> weakList = weak_from_this();
            entry->queue->async([weakList, entry, event] {
                // Checked again when the task runs, since the subscription may have been cancelled
                // after it was queued.
                if (entry->active) invoke(weakList, *entry, event);
            });
        } else {
            invoke(weak_from_this(), *entry, event);
        }
    }
}

void ObserverListCore::invoke(const std::weak_ptr<ObserverListCore>& weakList, Entry& entry, const Event& event) {
    if (entry.call(event.get())) return;
    entry.active = false;
    if (auto list = weakList.lock()) list->remove(&entry);
}

// Finding nothing is fine: a cancellation and a callback returning false may both remove the same
// entry.
void ObserverListCore::remove(const Entry* entry) {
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

}  // namespace outside::detail
