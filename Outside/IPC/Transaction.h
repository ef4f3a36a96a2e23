// A system transaction: while one is open the process has work in flight and should not be
// ended for being idle. Counted process-wide; a service may ask to hear when the count falls
// back to zero (e.g. to exit when idle).
//
// Thread-safe. Open with Transaction::begin(); the transaction ends when the last reference
// to it goes.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "Outside/Dispatch/Queue.h"

namespace outside::ipc {

class Transaction {
public:
    static std::shared_ptr<Transaction> begin(std::string name = {});
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    const std::string& name() const { return name_; }

    static std::size_t activeCount();
    // When the count last fell to zero, on the dispatch clock; the epoch before it ever did.
    static dispatch::TimePoint lastEnded();
    // `handler` runs on `queue` each time the count falls to zero. Pass null to remove it.
    static void setIdleHandler(std::shared_ptr<dispatch::Queue> queue, std::function<void()> handler);

private:
    explicit Transaction(std::string name) : name_(std::move(name)) {}
    std::string name_;
};

}  // namespace outside::ipc
