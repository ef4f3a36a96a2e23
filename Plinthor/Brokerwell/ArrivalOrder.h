// The order in which one connection's requests arrived, kept across lookups that answer in
// any order. A request takes its turn as it arrives (on the connection's thread, so turns
// follow the connection's order); the work it later hands to its turn runs on one serial
// queue, and only after the work of every earlier turn has been handed on. A turn let go
// without work passes, so a lookup that never answers holds nobody up for good.
//
// Thread-safe. Work runs on the serial queue given by the label, one item at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Outside/Dispatch/Queue.h"

namespace outside::brokerwell {

class ArrivalOrder : public std::enable_shared_from_this<ArrivalOrder> {
public:
    using Turn = std::function<void(outside::dispatch::Work)>;

    static std::shared_ptr<ArrivalOrder> make(std::string label);

    // The next turn. Its first call hands on the work (later calls do nothing); when every copy
    // is gone uncalled, the turn passes.
    Turn takeTurn();

private:
    explicit ArrivalOrder(std::string label);
    void arrive(std::uint64_t turn, outside::dispatch::Work work);

    outside::dispatch::QueuePtr queue_;
    std::mutex mutex_;
    // Guarded by mutex_.
    std::uint64_t nextTurn_ = 0;
    std::uint64_t nextToRun_ = 0;
    std::map<std::uint64_t, outside::dispatch::Work> arrived_;  // empty work: a passed turn
};

}  // namespace outside::brokerwell
