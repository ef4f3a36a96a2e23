/*
 * Holds callbacks in a map by ticket and runs each at most once. Whoever takes an entry out of the
 * map under the lock owns the call, so a reply racing with a failure finds nothing left. Callbacks
 * run after the lock is released and may use the pool again.
 */
#include "Outside/Marrowin/GuidedBrowsing/KRTCancellableContinuationPool.h"

using outside::Value;

std::uint64_t KRTCancellableContinuationPool::add(Continuation continuation) {
    std::lock_guard guard(mutex_);
    // Tickets count up and are not reused, so a late reply cannot reach a newer call.
    const auto ticket = nextTicket_++;
    waiting_.emplace(ticket, std::move(continuation));
    return ticket;
}

bool KRTCancellableContinuationPool::resume(std::uint64_t ticket, outside::Result<Value::Array> result) {
    Continuation continuation;
    {
        std::lock_guard guard(mutex_);
        auto it = waiting_.find(ticket);
        if (it == waiting_.end()) return false;
        continuation = std::move(it->second);
        waiting_.erase(it);
    }
    if (continuation) continuation(std::move(result));
    return true;
}

void KRTCancellableContinuationPool::failAll(const outside::Error& error) {
    std::map<std::uint64_t, Continuation> failing;
    {
        std::lock_guard guard(mutex_);
        // Empties the map in one step; calls added by the callbacks below go on waiting.
        failing.swap(waiting_);
    }
    for (auto& [ticket, continuation] : failing) {
        if (continuation) continuation(error);
    }
}

std::vector<std::uint64_t> KRTCancellableContinuationPool::pendingTickets() const {
    std::lock_guard guard(mutex_);
    std::vector<std::uint64_t> tickets;
    tickets.reserve(waiting_.size());
    for (const auto& [ticket, continuation] : waiting_) tickets.push_back(ticket);
    return tickets;
}

void KRTCancellableContinuationPool::fail(const std::vector<std::uint64_t>& tickets, const outside::Error& error) {
    for (auto ticket : tickets) resume(ticket, error);
}

std::size_t KRTCancellableContinuationPool::pendingCount() const {
    std::lock_guard guard(mutex_);
    return waiting_.size();
}
