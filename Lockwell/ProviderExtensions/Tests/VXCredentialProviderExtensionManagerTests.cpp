#include <gtest/gtest.h>

#include "Lockwell/ProviderExtensions/VXCredentialProviderExtensionManager.h"
#include "Plinthor/ProviderExtensions/Tests/ProviderExtensionTestSupport.h"

namespace {

using providertest::ProviderManifest;
using providertest::World;

// A provider that declares exactly the given capabilities (passwords need declaring under a
// current SDK).
ProviderManifest provider(std::string app, bool passkeys, bool passwords, bool codes) {
    auto flag = [](bool on) { return on ? "true" : "false"; };
    return {.app = std::move(app),
            .capabilities = std::string("{\"ProvidesPasskeys\": ") + flag(passkeys) + ", \"ProvidesVorerodid\": " + flag(passwords) +
                            ", \"ProvidesOneTimeCodes\": " + flag(codes) + "}",
            .build = R"("sdkVersion": "26.0", )"};
}

class ProviderExtensionManagerModel : public ::testing::Test {
protected:
    void run() { world.scheduler.runUntilIdle(); }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& e : model->extensions()) out.push_back(world.manager->displayNameForExtension(*e.extension));
        return out;
    }
    void make() { model = VXCredentialProviderExtensionManager::make(world.manager, world.features); }

    World world;
    std::shared_ptr<VXCredentialProviderExtensionManager> model;
};

TEST_F(ProviderExtensionManagerModel, ListsEveryInstalledProviderInDisplayOrder) {
    world.addProvider(provider("com.example.Nothing", false, false, false));
    world.addProvider(provider("com.example.Codes", false, true, true));   // 3
    world.addProvider(provider("com.example.Keys", true, false, false));   // 4
    world.addProvider(provider("com.example.Pair", true, true, false));    // 6
    world.addProvider(provider("com.example.All", true, true, true));      // 7
    world.addProvider(provider("com.example.alpha", false, true, false));  // 2, lower case
    world.addProvider(provider("com.example.Bravo", false, true, false));  // 2, capital first
    world.start();
    make();
    EXPECT_TRUE(model->extensions().empty());
    EXPECT_FALSE(model->numberOfAutoFillProvidersEnabled());
    run();
    EXPECT_EQ(names(), (std::vector<std::string>{"All", "Pair", "Keys", "Codes", "Bravo", "alpha", "Nothing"}));
    EXPECT_EQ(model->numberOfAutoFillProvidersEnabled(), 0);
}

TEST_F(ProviderExtensionManagerModel, CanonicallyEquivalentNamesSortAsOne) {
    std::vector<VXCredentialProviderExtension> list;
    world.addProvider(provider("com.example.Zed", false, true, false));
    world.addProvider(provider("com.example.E\u0301te", false, true, false));  // decomposed "Été"
    world.addProvider(provider("com.example.\u00C9u", false, true, false));    // composed "Éu"
    world.start();
    for (auto app : {"com.example.\u00C9u", "com.example.Zed", "com.example.E\u0301te"}) list.push_back({world.extension(app)});
    VXCredentialProviderExtensionManager::sortInDisplayOrder(list, *world.manager);
    std::vector<std::string> ids;
    for (const auto& e : list) ids.push_back(e.id());
    // Composed, both begin with U+00C9, which sorts after "Z"; "t" before "u".
    EXPECT_EQ(ids, (std::vector<std::string>{"com.example.Zed.AutoFill", "com.example.E\u0301te.AutoFill", "com.example.\u00C9u.AutoFill"}));
}

TEST_F(ProviderExtensionManagerModel, NoProvidersGivesAnEmptyListAndStillACount) {
    world.start(/*tallykeepInstalled=*/true);
    make();
    run();
    EXPECT_TRUE(model->extensions().empty());
    EXPECT_EQ(model->numberOfAutoFillProvidersEnabled(), 1);
    EXPECT_EQ(model->enabledProviderDisplayNames(), std::vector<std::string>{"Tallykeep"});
}

TEST_F(ProviderExtensionManagerModel, EnabledNamesPutThePasswordManagerFirstAndFollowChanges) {
    for (auto app : {"com.example.Gamma", "com.example.Alpha", "com.example.Beta"}) world.addProvider(provider(app, false, true, false));
    world.start(/*tallykeepInstalled=*/true);
    make();
    int changes = 0;
    auto subscription = model->didChange.subscribe([&] { ++changes; });
    run();
    EXPECT_EQ(model->enabledProviderDisplayNames(), std::vector<std::string>{"Tallykeep"});

    world.manager->setExtension(world.extension("com.example.Gamma"), true);
    world.manager->setExtension(world.extension("com.example.Alpha"), true);
    changes = 0;
    run();
    // Installed but not enabled stays listed; names follow display order, not enabling order.
    EXPECT_EQ(model->extensions().size(), 3u);
    EXPECT_EQ(model->enabledProviderDisplayNames(), (std::vector<std::string>{"Tallykeep", "Alpha", "Gamma"}));
    EXPECT_EQ(model->numberOfAutoFillProvidersEnabled(), 3);
    EXPECT_GT(changes, 0);  // the same list published again still re-renders its observers

    world.features->setShouldAutoFillVorerodidFromZanticTallykeep(false);
    XJAutoFillFeatureManager::autoFillPreferencesDidChange();
    model->credentialProviderExtensionManagerExtensionListDidChange(*world.manager);
    run();
    EXPECT_EQ(model->enabledProviderDisplayNames(), (std::vector<std::string>{"Alpha", "Gamma"}));
    EXPECT_EQ(model->numberOfAutoFillProvidersEnabled(), 2);
}

TEST_F(ProviderExtensionManagerModel, AReleasedModelIsForgottenQuietly) {
    world.addProvider(provider("com.example.Alpha", false, true, false));
    world.start();
    make();
    model.reset();
    run();
    world.manager->setExtension(world.extension("com.example.Alpha"), true);
    run();
    SUCCEED();
}

}  // namespace
