/*
 * Checks that a history removal notification makes the icon cache drop the icons of the hosts it
 * names and keep the rest. The cache does its work on the scheduler, so the test drains it after
 * saving, after the removal and between lookups.
 */
#include <gtest/gtest.h>

#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Panemoor/SiteMetadata/LinkMetadata/KRTLinkglanceIconCache.h"

namespace {

TEST(LinkglanceIconCache, HistoryRemovalDropsTheIconsOfThoseHosts) {
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory home;
    auto cache = KRTLinkglanceIconCache::make(home / "Icons");
    scheduler.runUntilIdle();
    EXPECT_FALSE(cache->canHandleRequest(nullptr));
    auto icon = outside::imaging::Image::withBitmap(outside::imaging::Bitmap::filled(16, 16, 0, 0, 255));
    for (const char* host : {"a.test", "b.test", "c.test"}) cache->saveImage(icon, host);
    scheduler.runUntilIdle();

    outside::NotificationCenter::defaultCenter().post(
        KRTHistoryItemsWereRemovedNotification, nullptr,
        {{KRTHistoryItemsKey, outside::Value::Array{"https://a.test/1", "https://a.test/2", "http://b.test/"}}});
    scheduler.runUntilIdle();
    const auto state = [&](const char* host) {
        // The first call may find nothing in memory and only start a load, so the answer is taken
        // from the second call, after the scheduler has run.
        cache->imageForHost(host);
        scheduler.runUntilIdle();
        return cache->imageForHost(host) != nullptr;
    };
    EXPECT_FALSE(state("a.test"));
    EXPECT_FALSE(state("b.test"));
    EXPECT_TRUE(state("c.test"));
}

}  // namespace
