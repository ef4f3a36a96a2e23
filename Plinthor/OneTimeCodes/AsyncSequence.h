// An asynchronous sequence with unbounded buffering: a producer yields values through the
// sequence's continuation; the consumer takes them in order with next() (now, or as soon as
// one is yielded). Ending the sequence (cancel(), or destroying it) runs its termination
// handler once; yields after that are dropped. A sequence never finishes on its own.
//
// Thread-safe: values may be yielded from any thread; a waiting next() handler runs on the
// yielding thread.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace outside::plinthor {

template <typename T>
class AsyncSequence {
    struct State {
        std::mutex mutex;
        std::deque<T> buffer;
        std::function<void(T)> waiting;
        std::function<void()> onTermination;
        bool terminated = false;
    };

public:
    // The yielding end; copies share the sequence.
    class Continuation {
    public:
        void yield(T value) const {
            auto state = state_.lock();
            if (!state) return;
            std::function<void(T)> handler;
            {
                std::lock_guard guard(state->mutex);
                if (state->terminated) return;
                if (!state->waiting) {
                    state->buffer.push_back(std::move(value));
                    return;
                }
                handler = std::exchange(state->waiting, nullptr);
            }
            handler(std::move(value));
        }
        // Runs once, when the consumer ends the sequence.
        void setOnTermination(std::function<void()> handler) const {
            if (auto state = state_.lock()) {
                std::lock_guard guard(state->mutex);
                state->onTermination = std::move(handler);
            }
        }

    private:
        friend class AsyncSequence;
        explicit Continuation(std::weak_ptr<State> state) : state_(std::move(state)) {}
        std::weak_ptr<State> state_;
    };

    // A new sequence; `build` receives its continuation (and usually sets its termination).
    explicit AsyncSequence(const std::function<void(Continuation)>& build) : state_(std::make_shared<State>()) {
        build(Continuation(state_));
    }
    ~AsyncSequence() { cancel(); }
    AsyncSequence(AsyncSequence&&) noexcept = default;
    AsyncSequence(const AsyncSequence&) = delete;
    AsyncSequence& operator=(const AsyncSequence&) = delete;

    // The next buffered value, if one is waiting.
    std::optional<T> tryNext() {
        if (!state_) return std::nullopt;
        std::lock_guard guard(state_->mutex);
        if (state_->buffer.empty()) return std::nullopt;
        T value = std::move(state_->buffer.front());
        state_->buffer.pop_front();
        return value;
    }
    // Hands the next value to `handler`: at once when one is buffered, else when it is yielded.
    void next(std::function<void(T)> handler) {
        if (!state_) return;
        std::optional<T> ready;
        {
            std::lock_guard guard(state_->mutex);
            if (state_->terminated) return;
            if (state_->buffer.empty()) {
                state_->waiting = std::move(handler);
                return;
            }
            ready = std::move(state_->buffer.front());
            state_->buffer.pop_front();
        }
        handler(std::move(*ready));
    }
    void cancel() {
        if (!state_) return;
        std::function<void()> onTermination;
        {
            std::lock_guard guard(state_->mutex);
            if (state_->terminated) return;
            state_->terminated = true;
            state_->waiting = nullptr;
            onTermination = std::exchange(state_->onTermination, nullptr);
        }
        if (onTermination) onTermination();
    }

private:
    std::shared_ptr<State> state_;
};

}  // namespace outside::plinthor
