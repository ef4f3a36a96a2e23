// Runs a piece of work holding a lock, and answers what the work answers: every access to the
// lock-guarded fields of translation's objects goes through it.
#pragma once

#include <mutex>
#include <utility>

template <typename Work>
decltype(auto) performWithLock(std::mutex& lock, Work&& work) {
    std::lock_guard guard(lock);
    return std::forward<Work>(work)();
}
