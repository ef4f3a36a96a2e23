// Awaiting forms: a coroutine that yields one value, written with co_await over other tasks
// and over completion forms, and started from plain code with a completion.
//
// A Task does nothing until it is awaited (`co_await task` in another coroutine) or started
// (`std::move(task).start(done)`). Each co_await runs on, and the coroutine resumes on,
// whatever thread delivers the awaited answer: awaiting a completion form that answers on the
// main queue keeps the coroutine there. Failures travel in the value (an outside::Result), as
// everywhere in the tree; a coroutine that throws ends the process.
//
// resumeOn(queue) moves the coroutine onto a queue: it goes on as that queue's next work.
//
// awaitCompletion(start) suspends until the completion it hands to `start` is called; it must
// be called exactly once (a completion dropped unanswered leaves the coroutine suspended, and
// its frame is kept).
#pragma once

#include <atomic>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "Outside/Dispatch/Queue.h"

namespace outside::dispatch {

template <typename T>
class Task {
public:
    struct promise_type {
        std::optional<T> value;
        std::coroutine_handle<> continuation;
        std::function<void(T)> detachedDone;  // set by start(): the frame owns itself

        Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        struct FinalAwaiter {
            bool await_ready() noexcept { return false; }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> handle) noexcept {
                auto& promise = handle.promise();
                if (promise.continuation) return promise.continuation;
                if (promise.detachedDone) {
                    auto done = std::move(promise.detachedDone);
                    auto value = std::move(*promise.value);
                    handle.destroy();
                    done(std::move(value));
                }
                return std::noop_coroutine();
            }
            void await_resume() noexcept {}
        };
        FinalAwaiter final_suspend() noexcept { return {}; }
        void return_value(T result) { value.emplace(std::move(result)); }
        void unhandled_exception() noexcept { std::terminate(); }
    };

    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { reset(); }

    // Awaited from another coroutine: runs this one and resumes the awaiting one with its value.
    bool await_ready() const noexcept { return false; }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept {
        handle_.promise().continuation = awaiting;
        return handle_;
    }
    T await_resume() { return std::move(*handle_.promise().value); }

    // Runs the coroutine from plain code; `done` gets its value once it has finished, on the
    // thread that finished it. The task gives its coroutine up: the frame ends after `done`.
    void start(std::function<void(T)> done) && {
        auto handle = std::exchange(handle_, {});
        handle.promise().detachedDone = std::move(done);
        handle.resume();
    }

private:
    explicit Task(std::coroutine_handle<promise_type> handle) : handle_(handle) {}
    void reset() {
        if (handle_) std::exchange(handle_, {}).destroy();
    }
    std::coroutine_handle<promise_type> handle_;
};

namespace detail {

template <typename T>
struct CompletionAwaiter {
    struct State {
        std::optional<T> value;
        std::atomic<bool> met{false};  // set by whichever of the answer and the suspension comes second
        std::coroutine_handle<> handle;
    };
    std::function<void(std::function<void(T)>)> begin;
    std::shared_ptr<State> state = std::make_shared<State>();

    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> handle) {
        state->handle = handle;
        begin([state = state](T value) {
            state->value.emplace(std::move(value));
            if (state->met.exchange(true)) state->handle.resume();
        });
        // An answer that came during `begin` lets the coroutine go on without suspending.
        return !state->met.exchange(true);
    }
    T await_resume() { return std::move(*state->value); }
};

struct QueueHop {
    QueuePtr queue;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const {
        queue->async([handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}
};

}  // namespace detail

// Goes on as the queue's next work (always queued, even from the queue itself).
inline detail::QueueHop resumeOn(QueuePtr queue) { return detail::QueueHop{std::move(queue)}; }

template <typename T>
using CompletionAwaiterOf = detail::CompletionAwaiter<T>;

// Awaits a completion form: `start` is given the completion to pass on.
template <typename T>
detail::CompletionAwaiter<T> awaitCompletion(std::function<void(std::function<void(T)>)> start) {
    return detail::CompletionAwaiter<T>{std::move(start)};
}

}  // namespace outside::dispatch
