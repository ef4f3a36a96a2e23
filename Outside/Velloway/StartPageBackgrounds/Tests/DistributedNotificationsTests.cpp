// Notifications for every process of the browser: a post reaches this process's distributed
// centre once, and what another process posts (as it arrives through the system-wide
// notifications) reaches it with its details; anything else that arrives under the name is
// dropped.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <unistd.h>
#include <vector>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/IPC/SystemNotificationCenter.h"
#include "Outside/Velloway/StartPageBackgrounds/KRTStartPageBackgroundFiles.h"

using outside::Value;
using namespace std::chrono_literals;

TEST(DistributedNotifications, APostReachesThisProcessOnceAndAnotherProcessesPostArrivesWithItsDetails) {
    outside::dispatch::TestScheduler scheduler;
    const std::string name = "com.zantic.test.distributed." + std::to_string(::getpid());
    Velloway::lumora_receiveDistributedNotificationsNamed(name);
    Velloway::lumora_receiveDistributedNotificationsNamed(name);  // once per name: still heard once
    std::vector<Value::Dictionary> heard;
    auto observation = Velloway::lumora_distributedNotificationCenter().addObserver(
        name, nullptr, nullptr, [&](const outside::Notification& notification) { heard.push_back(notification.details); });

    Velloway::lumora_postDistributedNotification(name, {{"allowed", Value(true)}});
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], (Value::Dictionary{{"allowed", Value(true)}}));

    // What reaches the process under the name: another process's post, a malformed payload and
    // a payload without details. Only the first is posted here; this process's own post above
    // came back too and is not posted again. A last post of another process marks the end.
    auto& system = outside::ipc::SystemNotificationCenter::shared();
    system.post(name, R"j({"sender": "another process", "details": {"composed": "com.example.Ext (T1)", "allowed": false}})j");
    system.post(name, "not JSON");
    system.post(name, R"j({"sender": "another process"})j");
    system.post(name, R"j({"sender": "another process", "details": {"last": true}})j");
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return heard.size() >= 3; }, 20s));
    scheduler.runUntilIdle();
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[1], (Value::Dictionary{{"allowed", Value(false)}, {"composed", Value(std::string("com.example.Ext (T1)"))}}));
    EXPECT_EQ(heard[2], (Value::Dictionary{{"last", Value(true)}}));
}
