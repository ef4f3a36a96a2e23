#include <gtest/gtest.h>

#include <optional>

#include "Outside/Dispatch/TestScheduler.h"
#include "Plinthor/Brokerwell/ArrivalOrder.h"

namespace {

using outside::brokerwell::ArrivalOrder;
using outside::dispatch::TestScheduler;
using Ran = std::vector<std::string>;

// Lookups answer in any order; the work after them runs in the order the turns were taken.
// A turn handed work twice runs it once, and one let go uncalled passes.
TEST(ArrivalOrder, WorkRunsInTheOrderTheTurnsWereTaken) {
    struct Case {
        const char* name;
        std::vector<int> answerOrder;  // indexes of the turns, in the order their lookups answer
        std::optional<int> dropped;    // a turn let go without work
        Ran ran;
    } cases[] = {
        {"in order", {0, 1, 2}, std::nullopt, {"0", "1", "2"}},
        {"reversed", {2, 1, 0}, std::nullopt, {"0", "1", "2"}},
        {"middle first", {1, 2, 0}, std::nullopt, {"0", "1", "2"}},
        {"first let go", {2, 1}, 0, {"1", "2"}},
        {"middle let go", {2, 0}, 1, {"0", "2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestScheduler scheduler;
        auto order = ArrivalOrder::make("test.arrival-order");
        Ran ran;
        std::vector<std::optional<ArrivalOrder::Turn>> turns;
        for (int i = 0; i < 3; ++i) turns.emplace_back(order->takeTurn());
        if (c.dropped) turns[*c.dropped].reset();
        for (int i : c.answerOrder) {
            (*turns[i])([&ran, i] { ran.push_back(std::to_string(i)); });
            (*turns[i])([&ran] { ran.push_back("twice"); });
            scheduler.runUntilIdle();
        }
        EXPECT_EQ(ran, c.ran);
    }
}

}  // namespace
