// Calls waiting for their replies: each waits under a ticket until it is resumed once, with a
// value or an error; failAll() ends every waiting call with one error, fail() those of a list
// of tickets taken earlier (calls added since then go on waiting). A call resumed twice (a
// late reply after failAll) is resumed only the first time. Thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"

class KRTCancellableContinuationPool {
public:
    using Continuation = std::function<void(outside::Result<outside::Value::Array>)>;

    std::uint64_t add(Continuation continuation);
    // False when the ticket was already resumed (or failed).
    bool resume(std::uint64_t ticket, outside::Result<outside::Value::Array> result);
    void failAll(const outside::Error& error);
    // The tickets waiting now, for a later fail().
    std::vector<std::uint64_t> pendingTickets() const;
    void fail(const std::vector<std::uint64_t>& tickets, const outside::Error& error);
    std::size_t pendingCount() const;

private:
    mutable std::mutex mutex_;
    std::uint64_t nextTicket_ = 1;
    std::map<std::uint64_t, Continuation> waiting_;
};
