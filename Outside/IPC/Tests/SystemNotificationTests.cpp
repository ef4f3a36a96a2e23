// System-wide notifications: inside the process always, and across processes on a session
// bus. The SessionBus tests run under dbus-run-session (registered with CTest that way); in a
// plain run without a bus they are skipped.
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Outside/Dispatch/Queue.h"
#include "Outside/IPC/SystemNotificationCenter.h"
#include "Outside/IPC/Tests/IPCTestSupport.h"

namespace outside::ipc {
namespace {

using testing::Expectation;

// A call that never comes cannot be waited for, so the test posts to a second observer as a
// marker: once `other` has run, a call still due to the removed observer would have come first.
// That makes the count of 1 meaningful without a sleep.
TEST(SystemNotificationCenterTest, ObserversOfTheNameHearAPostUntilRemoved) {
    auto& center = SystemNotificationCenter::shared();
    // The pid keeps two runs of this test on one bus from hearing each other's posts.
    std::string name = "com.zantic.test.inprocess." + std::to_string(::getpid());
    Expectation heard, other;
    auto queue = dispatch::Queue::makeSerial("test.notifications");
    auto token = center.addObserver(name, queue, [&](const std::string& n) {
        EXPECT_EQ(n, name);
        heard.fulfill();
    });
    // Both observers must share the one serial queue; on separate queues the marker could overtake
    // an earlier call.
    auto otherToken = center.addObserver(name + ".other", queue, [&](const std::string&) { other.fulfill(); });
    center.post(name);
    ASSERT_TRUE(heard.wait());
    center.removeObserver(token);
    center.post(name);
    center.post(name + ".other");  // delivered after the second post of `name`, in order
    ASSERT_TRUE(other.wait());
    EXPECT_EQ(heard.count(), 1);
    EXPECT_EQ(other.count(), 1);
    center.removeObserver(otherToken);
}

// A payload reaches the payload observers of the name; a post without one reaches them with an
// empty payload, and name observers hear both.
TEST(SystemNotificationCenterTest, APayloadReachesTheObserversOfTheName) {
    auto& center = SystemNotificationCenter::shared();
    std::string name = "com.zantic.test.payload." + std::to_string(::getpid());
    auto queue = dispatch::Queue::makeSerial("test.notifications");
    // Guards `payloads`, which the observer fills on the queue while the test body reads it below.
    std::mutex mutex;
    std::vector<std::string> payloads;
    Expectation heard, named;
    auto token = center.addPayloadObserver(name, queue, [&](const std::string& n, const std::string& payload) {
        EXPECT_EQ(n, name);
        std::lock_guard lock(mutex);
        payloads.push_back(payload);
        // Signalled after the push, so whoever is woken by it finds the entry already stored.
        heard.fulfill();
    });
    auto nameToken = center.addObserver(name, queue, [&](const std::string&) { named.fulfill(); });
    center.post(name, "{\"allowed\": true}");
    center.post(name);
    ASSERT_TRUE(heard.wait(2));
    ASSERT_TRUE(named.wait(2));
    std::lock_guard lock(mutex);
    // Comparing whole vectors checks number, content and order together: two posts, two entries,
    // the earlier post first.
    EXPECT_EQ(payloads, (std::vector<std::string>{"{\"allowed\": true}", ""}));
    center.removeObserver(token);
    center.removeObserver(nameToken);
}

TEST(SessionBusNotificationTest, APayloadPostedInAnotherProcessArrivesWithIt) {
    // Only an unset variable skips. With an address set but no usable bus, the test goes on and
    // fails at isSystemWide().
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs a session bus; CTest runs it under dbus-run-session";
    auto& center = SystemNotificationCenter::shared();
    ASSERT_TRUE(center.isSystemWide());
    std::string name = "com.zantic.test.crossprocess.payload." + std::to_string(::getpid());
    Expectation heard;
    std::string payload;
    auto token = center.addPayloadObserver(name, dispatch::Queue::makeSerial("test.bus"), [&](const std::string&, const std::string& p) {
        // Written before fulfill() and read only after a successful wait(), which is why this
        // string has no lock of its own.
        payload = p;
        heard.fulfill();
    });
    // The observer is registered before the peer starts, since the peer posts once and exits.
    EXPECT_EQ(testing::runPeer({"post", name, "composed (T1)"}), 0);
    ASSERT_TRUE(heard.wait());
    EXPECT_EQ(payload, "composed (T1)");
    center.removeObserver(token);
}

TEST(SessionBusNotificationTest, APostInAnotherProcessIsObservedHere) {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs a session bus; CTest runs it under dbus-run-session";
    auto& center = SystemNotificationCenter::shared();
    ASSERT_TRUE(center.isSystemWide());
    std::string name = "com.zantic.test.crossprocess." + std::to_string(::getpid());
    Expectation heard;
    auto token = center.addObserver(name, dispatch::Queue::makeSerial("test.bus"), [&](const std::string&) { heard.fulfill(); });
    EXPECT_EQ(testing::runPeer({"post", name}), 0);
    EXPECT_TRUE(heard.wait());
    // The callback holds `heard` by reference, so it is removed before `heard` goes out of scope.
    center.removeObserver(token);
}

}  // namespace
}  // namespace outside::ipc
