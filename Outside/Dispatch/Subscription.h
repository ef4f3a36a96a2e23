// A subscription token shared by every publisher of the tree (observable values, subjects,
// stores that publish changes). Move-only; destroying it or calling cancel() ends the
// subscription. Not itself thread-safe (like any value); cancelling is safe from any thread,
// including from inside the subscriber's own callback. Once cancel() returns, no delivery
// starts; one already running on another thread may still finish.
#pragma once

#include <functional>

namespace outside {

class Subscription {
public:
    Subscription() = default;
    // `cancel` is called once, by cancel() or the destructor.
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Subscription(Subscription&& other) noexcept : cancel_(std::move(other.cancel_)) { other.cancel_ = nullptr; }
    // Ends the subscription held before taking over `other`'s.
    Subscription& operator=(Subscription&& other) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }

    void cancel();
    bool isActive() const { return static_cast<bool>(cancel_); }

private:
    std::function<void()> cancel_;
};

}  // namespace outside
