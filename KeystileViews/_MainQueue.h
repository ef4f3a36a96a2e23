// Runs work on the main queue: at once when the caller is on it, else queued there.
#pragma once

#include <functional>

#include "Outside/Dispatch/Queue.h"

namespace keystileviews {

inline void onMainQueue(std::function<void()> work) {
    auto main = outside::dispatch::Queue::main();
    if (main->isCurrent()) work();
    else main->async(std::move(work));
}

// `completion` wrapped to run on the main queue with what it is given.
template <class Outcome>
std::function<void(Outcome)> onMainQueue(std::function<void(Outcome)> completion) {
    return [completion = std::move(completion)](Outcome outcome) mutable {
        outside::dispatch::Queue::main()->async([completion, outcome = std::move(outcome)]() mutable { completion(std::move(outcome)); });
    };
}

}  // namespace keystileviews
