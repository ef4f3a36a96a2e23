// The account's security state for the end-to-end container observers, from the account
// store's security level, and the cloud tabs observer built on it.
#include <gtest/gtest.h>

#include "LumoraBookmarksSync/SyncController/KRTSkyledgerContainerMorwenObserver.h"
#include "LumoraBookmarksSync/Support/ZanticAccountInformationProvider.h"
#include "Outside/Testing/TemporaryDirectory.h"

using outside::vendoraccounts::VendorAccount;
using outside::vendoraccounts::VendorAccountStore;

TEST(ZanticAccountInformationProviderTest, SecurityLevelsMapToStatesAndNoAccountIsUnknown) {
    outside::testing::TemporaryDirectory dir;
    auto store = std::make_shared<VendorAccountStore>(dir.path());
    ZanticAccountInformationProvider provider([&store] { return store; });
    EXPECT_EQ(provider._zanticAccountSecurityState(), 0) << "nobody signed in";
    ASSERT_TRUE(store->setPrimaryAccount(VendorAccount{"001", std::nullopt, std::nullopt}));
    EXPECT_EQ(provider._zanticAccountSecurityState(), 0) << "nothing said of the level yet";
    // Only the signed-in account's level is kept.
    EXPECT_FALSE(store->setSecurityLevel("002", 4));
    for (auto [level, state] : std::vector<std::pair<std::uint64_t, std::int64_t>>{{4, 2}, {5, 1}, {1, 1}, {0, 0}}) {
        ASSERT_TRUE(store->setSecurityLevel("001", level));
        EXPECT_EQ(provider._primaryZanticAccountSecurityLevel(), level);
        std::int64_t answered = -1;
        provider.getZanticAccountSecurityStateWithCompletion([&answered](std::int64_t s) { answered = s; });
        EXPECT_EQ(answered, state) << level;
    }
    // Another account signing in starts unknown.
    ASSERT_TRUE(store->setSecurityLevel("001", 4));
    ASSERT_TRUE(store->setPrimaryAccount(VendorAccount{"002", std::nullopt, std::nullopt}));
    EXPECT_EQ(provider._zanticAccountSecurityState(), 0);
}

TEST(ZanticAccountInformationProviderTest, TheCloudTabsObserverMovesToTheEndToEndContainerOnlyForThatLevel) {
    outside::testing::TemporaryDirectory dir;
    auto store = std::make_shared<VendorAccountStore>(dir.path());
    ASSERT_TRUE(store->setPrimaryAccount(VendorAccount{"001", std::nullopt, std::nullopt}));
    KRTSkyledgerContainerMorwenObserver observer("com.zantic.Lumora.CloudTabs",
                                                 std::make_shared<ZanticAccountInformationProvider>([&store] { return store; }));
    std::vector<std::int64_t> changes;
    observer.setStateChangeObserver([&changes](std::int64_t state) { changes.push_back(state); });
    // Further observers hear the same changes, with the terms state, which is always unknown.
    std::vector<std::pair<std::int64_t, std::int64_t>> reports;
    observer.addAccountStateObserver([&reports](std::int64_t state, std::int64_t terms) { reports.emplace_back(state, terms); });
    std::int64_t determined = 0;
    observer.determineAccountStateWithCompletion([&determined](std::int64_t state) { determined = state; });
    EXPECT_EQ(determined, 1) << "unknown keeps the normal container";
    observer.accountDidChange();
    EXPECT_TRUE(changes.empty()) << "nothing changed";
    ASSERT_TRUE(store->setSecurityLevel("001", 4));
    observer.accountDidChange();
    ASSERT_TRUE(store->setSecurityLevel("001", 5));
    observer.accountDidChange();
    EXPECT_EQ(changes, (std::vector<std::int64_t>{2, 1}));
    EXPECT_EQ(reports, (std::vector<std::pair<std::int64_t, std::int64_t>>{{2, 0}, {1, 0}}));
    std::pair<std::int64_t, std::int64_t> both{-1, -1};
    observer.determineAccountStateAndTermsWithCompletion([&both](std::int64_t state, std::int64_t terms) { both = {state, terms}; });
    EXPECT_EQ(both, (std::pair<std::int64_t, std::int64_t>{1, 0}));
}

// An account change told to one observer of a container reaches the others of that container
// (the controller's, beside the cloud tab engine's), and no observer of another container.
TEST(ZanticAccountInformationProviderTest, AnAccountChangeToldToOneObserverReachesTheOthersOfItsContainer) {
    outside::testing::TemporaryDirectory dir;
    auto store = std::make_shared<VendorAccountStore>(dir.path());
    ASSERT_TRUE(store->setPrimaryAccount(VendorAccount{"001", std::nullopt, std::nullopt}));
    auto provider = std::make_shared<ZanticAccountInformationProvider>([&store] { return store; });
    struct Watched {
        std::shared_ptr<KRTSkyledgerContainerMorwenObserver> observer;
        std::vector<std::int64_t> reports = {};
    };
    Watched told{std::make_shared<KRTSkyledgerContainerMorwenObserver>("com.zantic.Lumora.CloudTabs", provider)};
    Watched sameContainer{std::make_shared<KRTSkyledgerContainerMorwenObserver>("com.zantic.Lumora.CloudTabs", provider)};
    Watched otherContainer{std::make_shared<KRTSkyledgerContainerMorwenObserver>("com.zantic.Lumora.Settings", provider)};
    for (Watched* watched : {&told, &sameContainer, &otherContainer}) {
        watched->observer->addAccountStateObserver([watched](std::int64_t state, std::int64_t) { watched->reports.push_back(state); });
        watched->observer->determineAccountStateWithCompletion([](std::int64_t) {});
    }
    ASSERT_TRUE(store->setSecurityLevel("001", 4));
    told.observer->accountDidChange();
    EXPECT_EQ(told.reports, std::vector<std::int64_t>{2});
    EXPECT_EQ(sameContainer.reports, std::vector<std::int64_t>{2});
    EXPECT_TRUE(otherContainer.reports.empty());
}
