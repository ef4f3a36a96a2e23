/*
 * A counting semaphore: signal() raises a count under a mutex and wakes one waiter, and wait()
 * blocks until the count is above zero, then takes one unit or times out without taking any.
 */
#include <condition_variable>
#include <mutex>

#include "Outside/Dispatch/Group.h"

namespace outside::dispatch {

struct Semaphore::State {
    std::mutex mutex;
    std::condition_variable signalled;
    long count;  // may go no lower than zero: waiters block instead
};

Semaphore::Semaphore(long initial) : state_(std::make_unique<State>()) { state_->count = initial; }

Semaphore::~Semaphore() = default;

void Semaphore::signal() {
    std::lock_guard lock(state_->mutex);
    ++state_->count;
    state_->signalled.notify_one();
}

bool Semaphore::wait(std::optional<Duration> timeout) {
    std::unique_lock lock(state_->mutex);
    auto available = [this] { return state_->count > 0; };
    if (!timeout) {
        state_->signalled.wait(lock, available);
    } else if (!state_->signalled.wait_for(lock, *timeout, available)) {
        return false;
    }
    // Still under the lock that saw the count above zero, so two waiters cannot take the same
    // unit.
    --state_->count;
    return true;
}

}  // namespace outside::dispatch
