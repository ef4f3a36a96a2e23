/*
 * Checks who hears a posted notification, when, and on which queue. Observers register with a
 * name, a sender and a queue, and get a Subscription whose cancel() ends delivery. Without a queue
 * the callback runs inside post(), so results can be checked straight after; with one it waits
 * until the test scheduler runs. The fixture gathers deliveries in one list, whose order is part
 * of what is compared.
 */
#include "Outside/Base/NotificationCenter.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "Outside/Dispatch/TestScheduler.h"

namespace outside {
namespace {

class NotificationCenterTest : public ::testing::Test {
protected:
    // Records "<tag>:<name>" for every delivery.
    NotificationCenter::Callback record(std::string tag) {
        // The tag is copied into the callback because the parameter is gone once record() returns.
        // The list is reached through this, so the callback must not run after the fixture is
        // destroyed.
        return [this, tag](const Notification& n) { seen.push_back(tag + ":" + n.name); };
    }

    // Work put on a queue waits until runUntilIdle(), which lets a test look at the state between
    // posting and delivery.
    dispatch::TestScheduler scheduler;
    NotificationCenter center;
    std::vector<std::string> seen;
    // Senders are told apart by address, so these two stay distinct although both hold 0.
    const int senderA = 0;
    const int senderB = 0;
};

TEST_F(NotificationCenterTest, FiltersByNameAndSender) {
    struct Case {
        const char* tag;
        const char* name;
        const void* object;
    };
    const Case observers[] = {
        {"any", "", nullptr},
        {"changed", "Changed", nullptr},
        {"changedA", "Changed", &senderA},
        {"fromB", "", &senderB},
    };
    std::vector<Subscription> tokens;
    // The tokens are kept in the vector so that the subscriptions last through all the posts
    // below.
    for (const auto& o : observers) tokens.push_back(center.addObserver(o.name, o.object, nullptr, record(o.tag)));

    // An empty name matches any name and a null sender any sender. A post without a sender still
    // skips the observers that asked for a particular one, as the third row shows. Matching
    // observers are called in the order they were added.
    const std::pair<Notification, std::vector<std::string>> posts[] = {
        {{"Changed", &senderA, {}}, {"any:Changed", "changed:Changed", "changedA:Changed"}},
        {{"Changed", &senderB, {}}, {"any:Changed", "changed:Changed", "fromB:Changed"}},
        {{"Changed", nullptr, {}}, {"any:Changed", "changed:Changed"}},
        {{"Other", &senderA, {}}, {"any:Other"}},
    };
    for (const auto& [notification, expected] : posts) {
        seen.clear();
        center.post(notification);
        EXPECT_EQ(seen, expected) << notification.name;
    }
}

TEST_F(NotificationCenterTest, PassesSenderAndDetails) {
    Notification received;
    auto token = center.addObserver("Saved", nullptr, nullptr, [&](const Notification& n) { received = n; });
    center.post("Saved", &senderA, {{"count", Value(3)}});
    EXPECT_EQ(received.object, &senderA);
    EXPECT_EQ(received.details, (Value::Dictionary{{"count", Value(3)}}));
}

TEST_F(NotificationCenterTest, QueuedObserversHearItOnTheirQueue) {
    auto queue = dispatch::Queue::makeSerial("com.zantic.tests.observer");
    bool onQueue = false;
    auto token = center.addObserver("Changed", nullptr, queue, [&](const Notification& n) {
        onQueue = queue->isCurrent();
        seen.push_back("queued:" + n.name);
    });
    auto direct = center.addObserver("Changed", nullptr, nullptr, record("direct"));
    center.post("Changed");
    EXPECT_EQ(seen, std::vector<std::string>{"direct:Changed"});  // the queued one has not run yet
    scheduler.runUntilIdle();
    EXPECT_EQ(seen, (std::vector<std::string>{"direct:Changed", "queued:Changed"}));
    EXPECT_TRUE(onQueue);

    // Removed after posting but before its queue ran: not called.
    center.post("Changed");
    // The direct observer has already heard the second post, while the queued delivery is still
    // pending. Cancelling must stop that too, so the list grows from 2 to 3 entries, not 4.
    token.cancel();
    scheduler.runUntilIdle();
    EXPECT_EQ(seen.size(), 3u);
}

TEST_F(NotificationCenterTest, ObserversMayRemoveAndPostDuringDelivery) {
    // Declared ahead of the callbacks because the first one captures them by reference and cancels
    // or assigns them while it runs. It goes on using its captures after cancelling itself, so the
    // center has to keep a running callback alive.
    Subscription first, second, third;
    first = center.addObserver("Ping", nullptr, nullptr, [&](const Notification&) {
        seen.push_back("first");
        first.cancel();   // itself
        second.cancel();  // a later observer of this same post
        third = center.addObserver("Ping", nullptr, nullptr, record("third"));  // hears the next one
        center.post("Pong");
    });
    second = center.addObserver("Ping", nullptr, nullptr, record("second"));
    auto pong = center.addObserver("Pong", nullptr, nullptr, record("pong"));

    center.post("Ping");
    // The nested post is delivered before the outer one returns, which is why pong appears here.
    // The third observer, added in mid-delivery, does not hear the Ping under way.
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "pong:Pong"}));
    seen.clear();
    center.post("Ping");
    EXPECT_EQ(seen, std::vector<std::string>{"third:Ping"});
}

TEST_F(NotificationCenterTest, TokenMayOutliveTheCenter) {
    Subscription token;
    {
        NotificationCenter shortLived;
        token = shortLived.addObserver("", nullptr, nullptr, record("x"));
    }
    // The center is already destroyed here, so cancel() must cope without it and still leave the
    // token inactive.
    token.cancel();
    EXPECT_FALSE(token.isActive());
}

TEST(DefaultNotificationCenterTest, IsOneCentreForTheProcess) {
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
    int calls = 0;
    // The default center is shared by the whole process, so the name is one that other posts are
    // unlikely to use; otherwise the count could exceed 1.
    auto token = NotificationCenter::defaultCenter().addObserver("com.zantic.tests.Ping", nullptr, nullptr,
                                                                 [&](const Notification&) { ++calls; });
    NotificationCenter::defaultCenter().post("com.zantic.tests.Ping");
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace outside
