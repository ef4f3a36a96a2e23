#include "Plinthor/Brokerwell/ArrivalOrder.h"

#include <atomic>

namespace outside::brokerwell {

std::shared_ptr<ArrivalOrder> ArrivalOrder::make(std::string label) {
    return std::shared_ptr<ArrivalOrder>(new ArrivalOrder(std::move(label)));
}

ArrivalOrder::ArrivalOrder(std::string label) : queue_(outside::dispatch::Queue::makeSerial(std::move(label))) {}

ArrivalOrder::Turn ArrivalOrder::takeTurn() {
    // Shared by every copy of the turn: the first call hands the work on, the last copy to go
    // passes the turn when nobody called it.
    struct Held {
        std::weak_ptr<ArrivalOrder> order;
        std::uint64_t turn;
        std::atomic<bool> given{false};
        void give(outside::dispatch::Work work) {
            if (given.exchange(true)) return;
            if (auto o = order.lock()) o->arrive(turn, std::move(work));
        }
        ~Held() { give(nullptr); }
    };
    auto held = std::make_shared<Held>();
    held->order = weak_from_this();
    {
        std::lock_guard lock(mutex_);
        held->turn = nextTurn_++;
    }
    return [held](outside::dispatch::Work work) { held->give(std::move(work)); };
}

void ArrivalOrder::arrive(std::uint64_t turn, outside::dispatch::Work work) {
    std::lock_guard lock(mutex_);
    arrived_.emplace(turn, std::move(work));
    // Handed to the serial queue under the lock, so the queue receives the work in turn order.
    for (auto next = arrived_.begin(); next != arrived_.end() && next->first == nextToRun_; next = arrived_.begin()) {
        auto ready = std::move(next->second);
        arrived_.erase(next);
        ++nextToRun_;
        if (ready) queue_->async(std::move(ready));
    }
}

}  // namespace outside::brokerwell
