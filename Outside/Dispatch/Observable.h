// Observable<T>: a value that tells its observers when it changes. The one observation
// mechanism of the tree, used by view models, stores that publish changes and change hooks
// that need the old value. Subject<T> (events without a current value) and Subscription come
// with it.
//
//   outside::Observable<int> count{0};
//   auto sub = count.observe([](int oldValue, int newValue) { ... });
//   count.set(1);                     // observers get (0, 1)
//   count.set(1);                     // equal: nobody is told
//
// set() notifies only when the value really changes (!(old == new)): views rely on an equal
// write being silent. A property that is to notify on every assignment, also of a value equal
// to the one it holds (none over none included), says so where it is declared:
//
//   outside::Observable<std::optional<Confirmation>> pending{outside::Notify::always};
//   pending.set(std::nullopt);        // observers get (none, none)
//
// The policy belongs to the value for its whole life, so every writer (a binding, a model's
// own code) gets the same announcements. A type without equality always notifies. Observers run
// synchronously on the setter's thread, after the value is stored, or on the queue they name.
// A stored value is never copied to be announced: observers and snapshot() readers share it
// (a list of many elements costs one comparison and no copies per change).
// Thread-safe; an observer may read or set the value and cancel any subscription while being
// notified (a set from inside an observer is announced after the current round, so everyone
// sees changes in order).
#pragma once

#include <concepts>
#include <memory>
#include <mutex>
#include <utility>

#include "Outside/Dispatch/Subject.h"

namespace outside {

// When a set() is announced: only when the new value differs from the stored one, or on
// every assignment.
enum class Notify { onChange, always };

template <typename T>
class Observable {
public:
    using Observer = std::function<void(const T& oldValue, const T& newValue)>;

    Observable() requires std::is_default_constructible_v<T> : Observable(T{}) {}
    explicit Observable(Notify notify) : Observable(T{}, notify) {}
    explicit Observable(T initial, Notify notify = Notify::onChange)
        : value_(std::make_shared<const T>(std::move(initial))),
          list_(std::make_shared<detail::ObserverList<Stored, Stored>>()),
          notify_(std::equality_comparable<T> ? notify : Notify::always) {}
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    T get() const { return *snapshot(); }

    // The current value without copying it; a later set() leaves the snapshot as it was.
    std::shared_ptr<const T> snapshot() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

    // Stores `value` and notifies observers with (old, new) unless it equals the current one
    // (with Notify::always: in every case).
    void set(T value) {
        std::unique_lock lock(mutex_);
        if (unchanged(*value_, value)) return;
        Stored now = std::make_shared<const T>(std::move(value));
        Stored old = std::exchange(value_, now);
        lock.unlock();
        list_->publish(old, now);
    }

    // Stores `value` and notifies observers whatever the policy: for a change made in place
    // (one entry of a map set), which is announced even when it leaves the value as it was.
    void setAndNotify(T value) {
        std::unique_lock lock(mutex_);
        Stored now = std::make_shared<const T>(std::move(value));
        Stored old = std::exchange(value_, now);
        lock.unlock();
        list_->publish(old, now);
    }

    // The same for a value that is already shared, stored as it is: a long list that another
    // observable holds too is published without a copy. A null value is ignored.
    void setShared(std::shared_ptr<const T> value) {
        if (!value) return;
        std::unique_lock lock(mutex_);
        if (notify_ == Notify::onChange && value_ == value) return;
        if (unchanged(*value_, *value)) return;
        Stored now = std::move(value);
        Stored old = std::exchange(value_, now);
        lock.unlock();
        list_->publish(old, now);
    }

    [[nodiscard]] Subscription observe(Observer observer, dispatch::QueuePtr queue = nullptr) {
        return list_->add([o = std::move(observer)](const Stored& oldValue, const Stored& newValue) {
            o(*oldValue, *newValue);
            return true;
        }, std::move(queue));
    }
    [[nodiscard]] Subscription observe(dispatch::QueuePtr queue, Observer observer) {
        return observe(std::move(observer), std::move(queue));
    }

    // Told that the value changed, without the values.
    [[nodiscard]] Subscription observeChanges(std::function<void()> observer, dispatch::QueuePtr queue = nullptr) {
        return list_->addSignal(std::move(observer), std::move(queue));
    }

    // Lasts until `owner` dies (or the observable does); the observer gets the owner, kept
    // alive for the call.
    template <typename Owner>
    void observe(std::weak_ptr<Owner> owner, std::type_identity_t<std::function<void(Owner&, const T&, const T&)>> observer,
                 dispatch::QueuePtr queue = nullptr) {
        list_->addUntilGone([w = std::move(owner), o = std::move(observer)](const Stored& oldValue, const Stored& newValue) {
            auto strong = w.lock();
            if (!strong) return false;
            o(*strong, *oldValue, *newValue);
            return true;
        }, std::move(queue));
    }

    bool hasObservers() const { return !list_->empty(); }
    Notify notifies() const { return notify_; }

private:
    bool unchanged(const T& stored, const T& value) const {
        if constexpr (std::equality_comparable<T>) {
            return notify_ == Notify::onChange && stored == value;
        } else {
            return false;
        }
    }

    using Stored = std::shared_ptr<const T>;
    mutable std::mutex mutex_;
    Stored value_;  // never null; replaced whole by set(), never changed in place
    std::shared_ptr<detail::ObserverList<Stored, Stored>> list_;
    const Notify notify_;
};

}  // namespace outside
