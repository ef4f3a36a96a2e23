#include <gtest/gtest.h>

#include "Outside/Log/Log.h"

#include "Plinthor/ProviderExtensions/Tests/ProviderExtensionTestSupport.h"

namespace {

using providertest::CountingObserver;
using providertest::ProviderManifest;
using providertest::World;

class ExtensionManager : public ::testing::Test {
protected:
    // Three entitled providers, one extension without the entitlement, one app without it.
    void SetUp() override {
        for (auto app : {"com.example.Alpha", "com.example.Beta", "com.example.Gamma"}) world.addProvider({app});
        world.addProvider({.app = "com.example.Rogue", .extensionEntitled = false});
        world.addProvider({.app = "com.example.Orphan", .appEntitled = false});
    }
    void run() { world.scheduler.runUntilIdle(); }
    std::vector<std::string> ids(const XJCredentialProviderExtensionManager::ExtensionList& list) {
        std::vector<std::string> out;
        for (const auto& e : list) out.push_back(e->identifier());
        return out;
    }

    World world;
};

TEST_F(ExtensionManager, EnablingAndDisablingNotifyOnceEachWithinTheLimit) {
    world.start(/*tallykeepInstalled=*/true);  // the built-in password app takes one place
    auto& m = *world.manager;
    auto observer = std::make_shared<CountingObserver>();
    m.addObserver(observer);
    run();
    ASSERT_EQ(observer->calls, 1);  // the first discovery
    EXPECT_EQ(ids(*m.extensions()), (std::vector<std::string>{"com.example.Alpha.AutoFill", "com.example.Beta.AutoFill",
                                                              "com.example.Gamma.AutoFill"}));
    EXPECT_EQ(m.numberOfAutoFillProvidersEnabled(), 1u);

    m.setExtension(world.extension("com.example.Alpha"), true);
    run();
    EXPECT_EQ(observer->calls, 2);
    m.setExtension(world.extension("com.example.Beta"), true);
    run();
    EXPECT_EQ(observer->calls, 3);
    EXPECT_EQ(m.numberOfAutoFillProvidersEnabled(), 3u);
    EXPECT_FALSE(m.canEnableCredentialProviderExtension());

    // A fourth provider is refused and nobody hears of it.
    m.setExtension(world.extension("com.example.Gamma"), true);
    run();
    EXPECT_EQ(observer->calls, 3);
    EXPECT_FALSE(XJCredentialProviderExtensionManager::extensionIsEnabled(*world.extension("com.example.Gamma")));

    // Setting the state an extension already has changes nothing.
    m.setExtension(world.extension("com.example.Beta"), true);
    run();
    EXPECT_EQ(observer->calls, 3);

    // Disabling always goes through, and frees a place.
    m.setExtension(world.extension("com.example.Alpha"), false);
    run();
    EXPECT_EQ(observer->calls, 4);
    EXPECT_EQ(world.applications->extensionElection("com.example.Alpha.AutoFill"), 2);
    m.setExtension(world.extension("com.example.Gamma"), true);
    run();
    EXPECT_EQ(observer->calls, 5);
    EXPECT_EQ(ids(m.enabledExtensions()), (std::vector<std::string>{"com.example.Beta.AutoFill", "com.example.Gamma.AutoFill"}));
}

TEST_F(ExtensionManager, EveryManagerOfTheProcessCountsTheProvidersOfTheSharedOne) {
    world.start(/*tallykeepInstalled=*/true);
    world.elect("com.example.Alpha");
    world.elect("com.example.Beta");
    ASSERT_EQ(XJCredentialProviderExtensionManager::sharedManager(), world.manager);
    // A manager over a registry of its own that holds no provider at all.
    outside::testing::TemporaryDirectory empty;
    auto applications = std::make_shared<outside::desktop::ApplicationRegistry>(
        std::vector<std::filesystem::path>{empty.path()}, empty.path() / "elections.json");
    auto other = XJCredentialProviderExtensionManager::make(outside::desktop::ExtensionRegistry::make(applications), world.features);
    EXPECT_TRUE(other->getEnabledExtensionsSynchronously().empty());
    for (auto* m : {world.manager.get(), other.get()}) {
        EXPECT_EQ(m->numberOfAutoFillProvidersEnabled(), 3u);
        EXPECT_FALSE(m->canEnableCredentialProviderExtension());
    }
}

TEST_F(ExtensionManager, AnExtensionWithoutTheDeveloperEntitlementIsNeverEnabled) {
    world.start();
    auto& m = *world.manager;
    for (auto app : {"com.example.Rogue", "com.example.Orphan"}) {
        m.setExtension(world.extension(app), true);
        run();
        EXPECT_EQ(world.applications->extensionElection(std::string(app) + ".AutoFill"), 0) << app;
        // Elected behind the manager's back, it still is not listed as enabled.
        world.elect(app);
        EXPECT_TRUE(ids(m.getEnabledExtensionsSynchronously()).empty()) << app;
    }
}

TEST_F(ExtensionManager, LookingUpOneAppNeverAnswersAnotherAppsExtension) {
    world.start();
    world.elect("com.example.Beta");
    auto lookup = [&](const std::string& app) {
        outside::desktop::ExtensionPtr found;
        bool called = false;
        world.manager->getExtensionWithBundleID(app, [&](outside::desktop::ExtensionPtr e) {
            found = e;
            called = true;
        });
        run();
        EXPECT_TRUE(called);
        return found;
    };
    EXPECT_EQ(lookup("com.example.Alpha"), nullptr);  // disabled: nothing, not Beta's extension
    ASSERT_NE(lookup("com.example.Beta"), nullptr);
    EXPECT_EQ(lookup("com.example.Beta")->identifier(), "com.example.Beta.AutoFill");
    std::vector<std::string> logged;
    outside::log::setSinkForTesting([&](const outside::log::Record& r) { logged.push_back(r.message); });
    EXPECT_EQ(world.manager->enabledExtensionWithContainingAppBundleID("com.example.Alpha"), nullptr);
    EXPECT_NE(world.manager->enabledExtensionWithContainingAppBundleID("com.example.Beta"), nullptr);
    outside::log::setSinkForTesting(nullptr);
    EXPECT_EQ(logged, std::vector<std::string>{"No enabled extension that would match provided bundleID were found."});
    EXPECT_EQ(world.extensions->activeMatchingSessionCount(), 0u);  // one-shot sessions end

    XJCredentialProviderExtensionManager::ExtensionList mine;
    world.manager->getAllExtensionsForContainingApp("TEAM123456.com.example.Alpha", [&](auto list) { mine = list; });
    run();
    EXPECT_EQ(ids(mine), std::vector<std::string>{"com.example.Alpha.AutoFill"});
}

TEST_F(ExtensionManager, AsACredentialProvidersProviderItAnswersForTheEnabledProvidersOnly) {
    world.start(/*tallykeepInstalled=*/true);
    world.elect("com.example.Beta");
    world.elect("com.example.Rogue");
    HZCredentialProvidersProvider& providers = *world.manager;
    struct Case {
        const char* app;
        bool enabled;
    } cases[] = {
        {"com.example.Alpha", false},  // not elected
        {"com.example.Beta", true},
        {"com.example.Rogue", false},  // elected, but without the entitlement
    };
    for (const auto& c : cases) {
        EXPECT_EQ(providers.providerIsEnabled(HZCredentialProvider::thirdParty(world.extension(c.app))), c.enabled) << c.app;
        std::vector<std::string> listed{"unanswered"};
        providers.enabledProviders(c.app, [&](std::vector<std::string> ids) { listed = std::move(ids); });
        EXPECT_EQ(listed, c.enabled ? std::vector<std::string>{std::string(c.app) + ".AutoFill"} : std::vector<std::string>{}) << c.app;
    }
    // The password manager app while it fills passwords.
    for (bool fills : {true, false}) {
        world.features->test_overrideShouldAutoFillFromVaultring(fills);
        EXPECT_EQ(providers.providerIsEnabled(HZCredentialProvider::tallykeepApp()), fills);
    }
}

TEST_F(ExtensionManager, TheElectionIgnoresItsFlagBits) {
    world.start();
    struct Case {
        std::int64_t election;
        bool enabled;
    } cases[] = {{0, false}, {1, true}, {2, false}, {0x0101, true}, {0x0102, false}, {0x0201, true}, {0x10001, false}};
    for (const auto& c : cases) {
        world.elect("com.example.Alpha", c.election);
        EXPECT_EQ(XJCredentialProviderExtensionManager::extensionIsEnabled(*world.extension("com.example.Alpha")), c.enabled)
            << c.election;
    }
}

TEST_F(ExtensionManager, WithoutObserversReadsGoToTheRegistry) {
    world.start();
    world.elect("com.example.Gamma");
    EXPECT_FALSE(world.manager->extensions().has_value());
    EXPECT_TRUE(world.manager->enabledExtensions().empty());
    EXPECT_EQ(world.manager->extensionsSync().size(), 5u);  // unfiltered, entitlement or not
    EXPECT_EQ(ids(world.manager->getEnabledExtensionsSynchronously()), std::vector<std::string>{"com.example.Gamma.AutoFill"});
    std::size_t count = 99;
    world.manager->numberOfAutoFillProvidersEnabledWithCompletion([&](std::size_t n) { count = n; });
    run();
    EXPECT_EQ(count, 1u);
}

TEST_F(ExtensionManager, ObserversJoinAndLeaveAsDescribed) {
    world.start();
    auto& m = *world.manager;
    auto first = std::make_shared<CountingObserver>();
    m.addObserver(first);
    run();
    EXPECT_EQ(world.extensions->activeMatchingSessionCount(), 1u);
    m.addObserver(first);  // already there: no second call
    auto second = std::make_shared<CountingObserver>();
    m.addWeakObserver(second);  // joins a cached list: told at once, alone
    run();
    EXPECT_EQ(first->calls, 1);
    EXPECT_EQ(second->calls, 1);

    m.removeObserver(second);  // held weakly: not removed this way
    m.removeObserver(first);
    run();
    EXPECT_EQ(world.extensions->activeMatchingSessionCount(), 1u);
    second.reset();  // the last observer goes away: discovery ends
    run();
    EXPECT_EQ(world.extensions->activeMatchingSessionCount(), 0u);
    EXPECT_FALSE(m.extensions().has_value());
}

TEST_F(ExtensionManager, AnObserverAddedTwiceIsToldOnceOfEachChange) {
    world.start();
    auto& m = *world.manager;
    auto early = std::make_shared<CountingObserver>();  // keeps a list cached
    m.addObserver(early);
    run();
    for (bool weakly : {false, true}) {
        SCOPED_TRACE(weakly);
        auto observer = std::make_shared<CountingObserver>();
        for (int i = 0; i < 2; ++i) weakly ? m.addWeakObserver(observer) : m.addObserver(observer);
        run();
        EXPECT_EQ(observer->calls, 1);  // joined a cached list once
        const bool enable = !XJCredentialProviderExtensionManager::extensionIsEnabled(*world.extension("com.example.Alpha"));
        m.setExtension(world.extension("com.example.Alpha"), enable);
        run();
        EXPECT_EQ(observer->calls, 2);
        m.removeObserver(observer);
    }
}

TEST_F(ExtensionManager, AFailedDiscoveryIsStartedAgainOnTheNextRead) {
    world.start();
    world.extensions->setFailureForTesting(outside::Error("test", 1));
    auto observer = std::make_shared<CountingObserver>();
    world.manager->addObserver(observer);
    run();
    EXPECT_EQ(observer->calls, 0);
    EXPECT_FALSE(world.manager->extensions().has_value());  // starts another session
    world.extensions->setFailureForTesting(std::nullopt);
    run();
    EXPECT_EQ(observer->calls, 1);
    EXPECT_EQ(world.manager->extensions()->size(), 3u);
    EXPECT_EQ(world.extensions->activeMatchingSessionCount(), 1u);
}

}  // namespace
