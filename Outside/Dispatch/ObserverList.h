// The core shared by Observable and Subject: a thread-safe list of callbacks taking `Args...`.
//
// Delivery is synchronous on the publishing thread, or posted to the subscriber's queue.
// Re-entrancy: a callback may cancel itself or others (a cancelled callback is not called
// again, even within the current round) and may publish again; a publish from inside a
// delivery on the same thread is held until the current round ends, so every subscriber sees
// events in the order they were published. Publishes from different threads are delivered
// independently.
//
// The list itself knows nothing of the event's type (ObserverListCore, compiled once): an
// event is one immutable tuple shared by every delivery, and each callback is wrapped once to
// unpack it. A view model observes dozens of value types, and a list made anew for each type
// cost every translation unit that observes thousands of functions to compile.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <tuple>
#include <type_traits>
#include <vector>

#include "Outside/Dispatch/Queue.h"
#include "Outside/Dispatch/Subscription.h"

namespace outside::detail {

class ObserverListCore : public std::enable_shared_from_this<ObserverListCore> {
public:
    using Event = std::shared_ptr<const void>;
    // Gets the event the list was published with; returns false when its subscriber is gone
    // (a weak owner died).
    using Call = std::function<bool(const void* event)>;

    ObserverListCore() = default;
    ObserverListCore(const ObserverListCore&) = delete;
    ObserverListCore& operator=(const ObserverListCore&) = delete;

    Subscription add(Call call, dispatch::QueuePtr queue);
    // For subscribers whose life ends with a weak owner: no token.
    void addUntilGone(Call call, dispatch::QueuePtr queue);
    // For a subscriber told only that something was published, whatever the event's type (a
    // view that evaluates itself again): nothing is made anew for each type.
    Subscription addSignal(std::function<void()> call, dispatch::QueuePtr queue);
    void publish(Event event);
    bool empty() const;

private:
    struct Entry;
    std::shared_ptr<Entry> push(Call call, dispatch::QueuePtr queue);
    void deliver(const Event& event);
    static void invoke(const std::weak_ptr<ObserverListCore>& weakList, Entry& entry, const Event& event);
    void remove(const Entry* entry);

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Entry>> entries_;  // in subscription order
};

template <typename... Args>
class ObserverList : public ObserverListCore {
public:
    using Event = std::tuple<std::decay_t<Args>...>;

    // `call` returns false when its subscriber is gone (a weak owner died).
    template <typename F>
    Subscription add(F&& call, dispatch::QueuePtr queue) {
        return ObserverListCore::add(unpacking(std::forward<F>(call)), std::move(queue));
    }

    template <typename F>
    void addUntilGone(F&& call, dispatch::QueuePtr queue) {
        ObserverListCore::addUntilGone(unpacking(std::forward<F>(call)), std::move(queue));
    }

    void publish(const Args&... args) { ObserverListCore::publish(std::make_shared<const Event>(args...)); }

private:
    template <typename F>
    static Call unpacking(F&& call) {
        return [c = std::forward<F>(call)](const void* event) mutable -> bool {
            return std::apply(c, *static_cast<const Event*>(event));
        };
    }
};

}  // namespace outside::detail
