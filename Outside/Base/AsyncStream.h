// An asynchronous sequence of values: a producer side (Continuation) that yields values and
// then finishes, with or without an error, and one consumer that receives them in order on a
// queue of its choice. Values yielded before the consumer takes them are buffered without
// bound, or, for a stream made with a newest-only buffer of capacity N, only the newest N (an
// older value that has not been taken is dropped when a new one arrives). Once the stream has
// ended for good (below), further values are dropped.
//
// Thread-safe: yield and finish from any thread. The consumer's callbacks run on its queue,
// one at a time, in yield order; after the last value exactly one end callback runs (with the
// error, if the producer failed). Cancelling the consumer's Subscription stops deliveries
// that have not started; the stream then drops what it still buffers. A stream has at most
// one consumer at a time; a second consume() takes over.
//
// The producer may ask to hear when the stream ends for good (onTermination): its handler runs
// once, on the thread that ends it, when the producer finishes, the consumer cancels its
// Subscription, or the last copy of the stream goes while no consumer reads it (a stream
// dropped unread), so that a producer can forget a stream nobody reads any more.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "Outside/Base/Error.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Dispatch/Subscription.h"

namespace outside {

template <class T>
class AsyncStream {
    struct Consumer {
        dispatch::QueuePtr queue;
        std::function<void(T)> onElement;
        std::function<void(std::optional<Error>)> onEnd;
        bool scheduled = false;  // a drain is queued or running
    };
    struct State {
        std::mutex mutex;
        std::deque<T> buffer;
        bool finished = false;
        std::optional<Error> failure;
        bool endDelivered = false;
        std::shared_ptr<Consumer> consumer;
        bool terminated = false;
        std::function<void()> onTermination;
        std::size_t newestCapacity = 0;  // 0: unbounded
    };

public:
    class Continuation {
    public:
        void yield(T value) const {
            std::lock_guard lock(state_->mutex);
            if (state_->finished || state_->terminated) return;
            state_->buffer.push_back(std::move(value));
            if (state_->newestCapacity)
                while (state_->buffer.size() > state_->newestCapacity) state_->buffer.pop_front();
            schedule(state_);
        }
        void finish(std::optional<Error> failure = std::nullopt) const {
            std::function<void()> terminated;
            {
                std::lock_guard lock(state_->mutex);
                if (state_->finished) return;
                state_->finished = true;
                state_->failure = std::move(failure);
                schedule(state_);
                terminated = takeTermination(*state_);
            }
            if (terminated) terminated();
        }
        // Runs `handler` once when the stream ends (see above); at once when it has ended
        // already. A later call replaces a handler that has not run.
        void onTermination(std::function<void()> handler) const {
            {
                std::lock_guard lock(state_->mutex);
                if (!state_->terminated) {
                    state_->onTermination = std::move(handler);
                    return;
                }
            }
            if (handler) handler();
        }

    private:
        friend class AsyncStream;
        explicit Continuation(std::shared_ptr<State> s) : state_(std::move(s)) {}
        std::shared_ptr<State> state_;
    };

    // A stream and the producer side that feeds it; with `newestCapacity` above 0, a stream
    // that buffers only that many of the newest values.
    static std::pair<AsyncStream, Continuation> make(std::size_t newestCapacity = 0) {
        auto state = std::make_shared<State>();
        state->newestCapacity = newestCapacity;
        return {AsyncStream(state, std::make_shared<Reader>(state)), Continuation(state)};
    }

    Subscription consume(dispatch::QueuePtr queue, std::function<void(T)> onElement, std::function<void(std::optional<Error>)> onEnd) const {
        auto consumer = std::make_shared<Consumer>(Consumer{std::move(queue), std::move(onElement), std::move(onEnd), false});
        {
            std::lock_guard lock(state_->mutex);
            state_->consumer = consumer;
            schedule(state_);
        }
        std::weak_ptr<State> weak = state_;
        return Subscription([weak, consumer] {
            auto state = weak.lock();
            if (!state) return;
            std::function<void()> terminated;
            {
                std::lock_guard lock(state->mutex);
                if (state->consumer == consumer) {
                    state->consumer.reset();
                    state->buffer.clear();
                    terminated = takeTermination(*state);
                }
            }
            if (terminated) terminated();
        });
    }

private:
    // Shared by the copies of one stream: when the last goes while no consumer is attached,
    // nobody can read the stream any more, so it ends. (A consumer's Subscription ends it
    // itself.)
    struct Reader {
        explicit Reader(std::shared_ptr<State> s) : state(std::move(s)) {}
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;
        ~Reader() {
            std::function<void()> terminated;
            {
                std::lock_guard lock(state->mutex);
                if (!state->consumer) {
                    state->buffer.clear();
                    terminated = takeTermination(*state);
                }
            }
            if (terminated) terminated();
        }
        std::shared_ptr<State> state;
    };

    AsyncStream(std::shared_ptr<State> s, std::shared_ptr<Reader> reader) : state_(std::move(s)), reader_(std::move(reader)) {}

    // Called with the mutex held: marks the stream ended and hands out the handler to run
    // (after the mutex is released), once.
    static std::function<void()> takeTermination(State& state) {
        if (state.terminated) return nullptr;
        state.terminated = true;
        return std::exchange(state.onTermination, nullptr);
    }

    // Called with the mutex held: queues one drain on the consumer's queue unless one waits.
    static void schedule(const std::shared_ptr<State>& state) {
        auto consumer = state->consumer;
        if (!consumer || consumer->scheduled) return;
        if (state->buffer.empty() && (!state->finished || state->endDelivered)) return;
        consumer->scheduled = true;
        consumer->queue->async([state, consumer] { drain(state, consumer); });
    }

    static void drain(const std::shared_ptr<State>& state, const std::shared_ptr<Consumer>& consumer) {
        for (;;) {
            std::unique_lock lock(state->mutex);
            if (state->consumer != consumer) return;
            if (!state->buffer.empty()) {
                T value = std::move(state->buffer.front());
                state->buffer.pop_front();
                lock.unlock();
                if (consumer->onElement) consumer->onElement(std::move(value));
                continue;
            }
            consumer->scheduled = false;
            if (!state->finished || state->endDelivered) return;
            state->endDelivered = true;
            auto failure = state->failure;
            lock.unlock();
            if (consumer->onEnd) consumer->onEnd(std::move(failure));
            return;
        }
    }

    std::shared_ptr<State> state_;
    std::shared_ptr<Reader> reader_;
};

}  // namespace outside
