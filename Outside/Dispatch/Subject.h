// A publisher of events with no current value: send(v) hands v to every subscriber.
// Subject<void> is the plain "something changed" signal (send() with no value), e.g. a
// model's will-change notification.
//
// Subscribers are called synchronously on the sender's thread, or on the queue they name.
// Thread-safe and re-entrancy safe as described in ObserverList.h.
#pragma once

#include "Outside/Dispatch/ObserverList.h"

namespace outside {

namespace detail {

// Subject<T> and Subject<void> share everything but the event's shape.
template <typename... Args>
class SubjectBase {
public:
    using Subscriber = std::function<void(const Args&...)>;

    SubjectBase() : list_(std::make_shared<ObserverList<Args...>>()) {}
    SubjectBase(const SubjectBase&) = delete;
    SubjectBase& operator=(const SubjectBase&) = delete;

    void send(const Args&... args) { list_->publish(args...); }

    // Called on the sender's thread, or posted to `queue` when one is given.
    [[nodiscard]] Subscription subscribe(Subscriber subscriber, dispatch::QueuePtr queue = nullptr) {
        return list_->add([s = std::move(subscriber)](const Args&... args) {
            s(args...);
            return true;
        }, std::move(queue));
    }
    [[nodiscard]] Subscription subscribe(dispatch::QueuePtr queue, Subscriber subscriber) {
        return subscribe(std::move(subscriber), std::move(queue));
    }

    // Told that something was sent, without what.
    [[nodiscard]] Subscription subscribeToSignal(std::function<void()> subscriber, dispatch::QueuePtr queue = nullptr) {
        return list_->addSignal(std::move(subscriber), std::move(queue));
    }

    // Lasts until `owner` dies (or the subject does); the subscriber gets the owner, kept
    // alive for the call, so it never needs to capture a raw `this`.
    template <typename Owner>
    void subscribe(std::weak_ptr<Owner> owner, std::type_identity_t<std::function<void(Owner&, const Args&...)>> subscriber,
                   dispatch::QueuePtr queue = nullptr) {
        list_->addUntilGone([o = std::move(owner), s = std::move(subscriber)](const Args&... args) {
            auto strong = o.lock();
            if (!strong) return false;
            s(*strong, args...);
            return true;
        }, std::move(queue));
    }

    bool hasSubscribers() const { return !list_->empty(); }

private:
    std::shared_ptr<ObserverList<Args...>> list_;
};

}  // namespace detail

template <typename T>
class Subject : public detail::SubjectBase<T> {};

template <>
class Subject<void> : public detail::SubjectBase<> {};

}  // namespace outside
