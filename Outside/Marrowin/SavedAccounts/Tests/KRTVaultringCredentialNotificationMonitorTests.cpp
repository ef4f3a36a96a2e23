#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/SavedAccounts/KRTVaultringCredentialNotificationMonitor.h"

namespace {

void postChange() { outside::NotificationCenter::defaultCenter().post(std::string(KRTSavedAccountStoreDidChangeNotification)); }

TEST(VaultringCredentialNotificationMonitor, ChangesWithinTheIntervalReachEachObserverOnceAndARemovedOneNever) {
    outside::dispatch::TestScheduler scheduler;
    KRTVaultringCredentialNotificationMonitor monitor(0.5);
    int kept = 0, removed = 0;
    monitor.addObserverWithBlock([&] { ++kept; });
    const auto token = monitor.addObserverWithBlock([&] { ++removed; });
    for (int i = 0; i < 3; ++i) postChange();
    scheduler.runUntilIdle();
    EXPECT_EQ(kept, 0) << "told before the interval ended";
    monitor.removeObserverForToken(token);
    scheduler.advance(std::chrono::milliseconds(500));
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(removed, 0);
    // A later change is told again.
    postChange();
    scheduler.advance(std::chrono::milliseconds(500));
    EXPECT_EQ(kept, 2);
}

}  // namespace
