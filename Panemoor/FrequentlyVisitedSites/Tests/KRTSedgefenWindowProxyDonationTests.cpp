/*
 * Checks that a donation is built on the caller's side, waits on the stream access queue and
 * reaches the stream's source only when the scheduler runs. The source's received events are what
 * the tests inspect.
 */
#include <gtest/gtest.h>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Velloway/SedgefenDonation/KRTSedgefenDonationManager.h"

namespace window_proxy_donation_tests {

class KRTSedgefenWindowProxyDonationTest : public ::testing::Test {
protected:
    // Availability is a static setting shared by all managers, so it is switched back on even if a
    // test stops halfway.
    ~KRTSedgefenWindowProxyDonationTest() override { KRTSedgefenDonationManager::setSedgefenStreamDonationAvailable(true); }

    std::vector<outside::sedgefen::WindowProxyEvent> received() const {
        return manager->windowProxyStream().source()->receivedEvents();
    }

    // The half second is deliberate input: the event is expected to carry 800000000, without the
    // fraction.
    outside::dispatch::TestScheduler scheduler{outside::Date{800000000.5}};
    // Must be owned by a shared_ptr, since the donation captures a weak pointer to the manager;
    // without such an owner it would never lock.
    std::shared_ptr<KRTSedgefenDonationManager> manager = std::make_shared<KRTSedgefenDonationManager>();
};

TEST(KRTSedgefenWindowProperty, PropertiesMapToTheEventStoresNumbers) {
    for (auto [property, expected] : std::vector<std::pair<std::int64_t, std::int32_t>>{{0, 1}, {1, 3}, {2, 2}, {3, 4}, {7, 0}, {-1, 0}})
        EXPECT_EQ(KRTSedgefenDonationManager::_sedgefenWindowProperty(property), expected) << property;
}

TEST_F(KRTSedgefenWindowProxyDonationTest, AnEventCarriesTheDomainsTheTimeAndTheMappedProperty) {
    manager->donateWindowProxyWithDomain("news.example", "login.example", 3, true);
    EXPECT_TRUE(received().empty());  // sent on the stream access queue
    scheduler.runUntilIdle();
    const auto events = received();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].domain, "news.example");
    EXPECT_EQ(events[0].openedDomain, "login.example");
    EXPECT_EQ(events[0].visited.secondsSinceReferenceDate, 800000000);
    EXPECT_EQ(events[0].property, 4);
    EXPECT_EQ(events[0].accessedPropertyDirectly, outside::Value(std::int64_t{1}));
}

// Donation is switched on again before the second call, so the empty domain is the only reason
// left for queuing nothing.
TEST_F(KRTSedgefenWindowProxyDonationTest, NothingIsQueuedWhenDonationIsUnavailableOrTheEventCannotBeBuilt) {
    KRTSedgefenDonationManager::setSedgefenStreamDonationAvailable(false);
    manager->donateWindowProxyWithDomain("news.example", "login.example", 0, false);
    KRTSedgefenDonationManager::setSedgefenStreamDonationAvailable(true);
    manager->donateWindowProxyWithDomain("", "login.example", 0, false);
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    EXPECT_TRUE(received().empty());
}

TEST_F(KRTSedgefenWindowProxyDonationTest, AManagerReleasedBeforeTheQueuedWorkRunsSendsNothing) {
    // Held separately so that it can still be read once the manager is gone; `received()` would go
    // through the reset pointer.
    auto source = manager->windowProxyStream().source();
    manager->donateWindowProxyWithDomain("news.example", "login.example", 1, false);
    manager.reset();
    scheduler.runUntilIdle();
    EXPECT_TRUE(source->receivedEvents().empty());
}

}  // namespace window_proxy_donation_tests
