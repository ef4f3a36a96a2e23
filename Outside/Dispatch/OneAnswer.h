// Waiting on the calling thread for the one answer of a callback form, with or without a
// deadline.
//
// `start` is given a completion it may call from any thread, more than once (only the first
// call counts), or drop without calling. The wait ends at the first answer, when every copy of
// the completion is gone unanswered, or at the deadline if one is given; in the last two cases
// there is no answer, and an answer that comes later is dropped. Thread-safe. It blocks, so it must not run
// on the thread that would deliver the answer, nor under a TestScheduler.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace outside::dispatch {

namespace detail {

template <typename T, typename Start>
std::optional<T> waitForOneAnswer(std::optional<std::chrono::milliseconds> deadline, Start&& start) {
    struct State {
        std::mutex lock;
        std::condition_variable settledChanged;
        std::optional<T> answer;
        bool settled = false;  // once true, answer never changes
        void settle(std::optional<T> value) {
            {
                std::lock_guard l(lock);
                if (settled) return;
                settled = true;
                answer = std::move(value);
            }
            settledChanged.notify_all();
        }
    };
    // Shared by every copy of the completion: when the last one goes, the wait is over.
    struct Pledge {
        std::shared_ptr<State> state;
        ~Pledge() {
            if (state) state->settle(std::nullopt);
        }
    };
    auto state = std::make_shared<State>();
    auto pledge = std::make_shared<Pledge>();
    pledge->state = state;
    start(std::function<void(T)>([pledge](T value) { pledge->state->settle(std::move(value)); }));
    pledge.reset();
    std::unique_lock l(state->lock);
    if (deadline) state->settledChanged.wait_for(l, *deadline, [&] { return state->settled; });
    else state->settledChanged.wait(l, [&] { return state->settled; });
    state->settled = true;
    return std::move(state->answer);
}

}  // namespace detail

template <typename T, typename Start>
std::optional<T> waitForOneAnswer(std::chrono::milliseconds deadline, Start&& start) {
    return detail::waitForOneAnswer<T>(deadline, std::forward<Start>(start));
}

// Until the answer comes or every copy of the completion is gone.
template <typename T, typename Start>
std::optional<T> waitForOneAnswer(Start&& start) {
    return detail::waitForOneAnswer<T>(std::nullopt, std::forward<Start>(start));
}

}  // namespace outside::dispatch
