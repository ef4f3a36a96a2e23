#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "Outside/Desktop/NetworkPathMonitor.h"
#include "Outside/Dispatch/TestScheduler.h"

namespace {

using outside::desktop::NetworkInterface;
using outside::desktop::NetworkInterfaceType;
using outside::desktop::NetworkPath;
using outside::desktop::NetworkPathEvaluator;
using outside::desktop::NetworkPathMonitor;
using Status = NetworkPathMonitor::Status;

const NetworkPath kWired{{NetworkInterface{NetworkInterfaceType::wiredEthernet, "eth0"}}};
const NetworkPath kLoopback{{NetworkInterface{NetworkInterfaceType::loopback, "lo"}}};

TEST(NetworkPathMonitor, APathIsSatisfiedOnlyWhenTrafficLeavesByAnInterfaceOtherThanLoopback) {
    struct Case {
        std::optional<NetworkPath> path;
        Status expected;
    };
    const std::vector<Case> cases = {
        {std::nullopt, Status::unsatisfied},
        {NetworkPath{}, Status::unsatisfied},
        {kLoopback, Status::unsatisfied},
        {kWired, Status::satisfied},
        {NetworkPath{{NetworkInterface{NetworkInterfaceType::wifi, "wlan0"}}}, Status::satisfied},
    };
    for (const auto& c : cases) EXPECT_EQ(NetworkPathMonitor::pathFor(c.path).status, c.expected);
}

TEST(NetworkPathMonitor, GivesTheCurrentPathFirstThenEachChangeAndEndsWhenCancelled) {
    outside::dispatch::TestScheduler scheduler;
    NetworkPathEvaluator evaluator(std::nullopt);
    auto monitor = NetworkPathMonitor::make(&evaluator);
    std::vector<std::optional<Status>> updates;
    monitor->start(outside::dispatch::Queue::main(), [&](std::optional<NetworkPathMonitor::Path> path) {
        updates.push_back(path ? std::optional(path->status) : std::nullopt);
    });
    scheduler.runUntilIdle();
    evaluator.setPath(kWired);
    scheduler.runUntilIdle();
    monitor->cancel();
    evaluator.setPath(std::nullopt);
    scheduler.runUntilIdle();
    monitor->cancel();
    scheduler.runUntilIdle();
    const std::vector<std::optional<Status>> expected = {Status::unsatisfied, Status::satisfied, std::nullopt};
    EXPECT_EQ(updates, expected);
}

// Released after its first update, as a one-time check uses it: the sequence ends, nothing follows.
TEST(NetworkPathMonitor, AMonitorReleasedInsideItsUpdateEndsItsSequenceOnce) {
    outside::dispatch::TestScheduler scheduler;
    NetworkPathEvaluator evaluator(kWired);
    auto monitor = NetworkPathMonitor::make(&evaluator);
    int paths = 0, ends = 0;
    monitor->start(outside::dispatch::Queue::main(), [&](std::optional<NetworkPathMonitor::Path> path) {
        if (!path) return void(++ends);
        ++paths;
        monitor.reset();
    });
    scheduler.runUntilIdle();
    evaluator.setPath(kLoopback);
    scheduler.runUntilIdle();
    EXPECT_EQ(paths, 1);
    EXPECT_EQ(ends, 1);
}

}  // namespace

namespace {

TEST(NetworkPathMonitor, AReplayingMonitorGivesItsPathsThenEndsAndAStartedMonitorEndsASecondStartAtOnce) {
    outside::dispatch::TestScheduler scheduler;
    auto monitor = NetworkPathMonitor::replaying({NetworkPathMonitor::Path{Status::requiresConnection, {}}});
    std::vector<std::optional<Status>> first, second;
    auto recorder = [](std::vector<std::optional<Status>>& into) {
        return [&into](std::optional<NetworkPathMonitor::Path> path) { into.push_back(path ? std::optional(path->status) : std::nullopt); };
    };
    monitor->start(outside::dispatch::Queue::main(), recorder(first));
    monitor->start(outside::dispatch::Queue::main(), recorder(second));
    scheduler.runUntilIdle();
    EXPECT_EQ(first, (std::vector<std::optional<Status>>{Status::requiresConnection, std::nullopt}));
    EXPECT_EQ(second, (std::vector<std::optional<Status>>{std::nullopt}));
}

}  // namespace
