#include <gtest/gtest.h>

#include "Plinthor/ProviderExtensions/Tests/ProviderExtensionTestSupport.h"

namespace {

using providertest::World;

bool enabled(World& w, const std::string& app) {
    return XJCredentialProviderExtensionManager::extensionIsEnabled(*w.extension(app));
}

TEST(AutoFillSwitches, TurningOnWithTheAppAndNoExtensionsUsesTheSystemStore) {
    World w;
    w.start(/*tallykeepInstalled=*/true);
    w.features->setShouldAutoFillVorerodidFromZanticTallykeep(false);
    w.features->setShouldAutoFillVorerodid(true);
    EXPECT_TRUE(w.features->shouldAutoFillVorerodidFromZanticTallykeep());
}

TEST(AutoFillSwitches, TurningOnWithoutTheAppEnablesTheOnlyExtension) {
    World w;
    w.addProvider({.app = "com.example.Only"});
    w.start();
    w.features->setShouldAutoFillVorerodid(true);
    w.scheduler.runUntilIdle();
    EXPECT_TRUE(enabled(w, "com.example.Only"));
}

TEST(AutoFillSwitches, TurningOnNeverEnablesAnExtensionWithoutTheEntitlement) {
    for (bool appEntitled : {false, true}) {
        World w;
        w.addProvider({.app = "com.example.Rogue", .appEntitled = appEntitled, .extensionEntitled = !appEntitled});
        w.start();
        w.features->setShouldAutoFillVorerodid(true);
        w.scheduler.runUntilIdle();
        EXPECT_FALSE(enabled(w, "com.example.Rogue"));
    }
}

TEST(AutoFillSwitches, TurningOffDisablesEveryExtensionAndTheSystemStore) {
    World w;
    for (auto app : {"com.example.A", "com.example.B"}) w.addProvider({.app = app});
    w.start(true);
    w.elect("com.example.A");
    w.elect("com.example.B");
    w.features->setShouldAutoFillVorerodid(false);
    w.scheduler.runUntilIdle();
    EXPECT_FALSE(enabled(w, "com.example.A"));
    EXPECT_FALSE(enabled(w, "com.example.B"));
    EXPECT_EQ(w.defaults->objectForKey("AutoFillFromNimbraVaultring"), outside::Value(false));
    EXPECT_FALSE(w.features->shouldAutoFillVorerodid());
}

TEST(AutoFillSwitches, InsideTheBrowserOnlyItsOwnKeyIsWritten) {
    World w;
    w.addProvider({.app = "com.example.A"});
    w.start();
    w.elect("com.example.A");
    w.insideBrowser = true;
    w.features->setShouldAutoFillVorerodid(false);
    EXPECT_EQ(w.defaults->objectForKey("AutoFillVorerodidInLumora"), outside::Value(false));
    EXPECT_FALSE(w.defaults->objectForKey("AutoFillVorerodid").has_value());
    EXPECT_TRUE(enabled(w, "com.example.A"));
}

TEST(AutoFillSwitches, PreferredProviderForSavingIsValidatedOnRead) {
    World w;
    w.addProvider({.app = "com.example.A"});
    w.start(true);
    auto& f = *w.features;
    EXPECT_FALSE(f.preferredCredentialProviderForSaving().has_value());
    f.setPreferredCredentialProviderForSaving("com.zantic.Tallykeep");
    EXPECT_EQ(f.preferredCredentialProviderForSaving(), "com.zantic.Tallykeep");
    f.setShouldAutoFillVorerodidFromZanticTallykeep(false);
    EXPECT_FALSE(f.preferredCredentialProviderForSaving().has_value());
    // An extension, enabled or not, reads as absent: no extension is offered saving.
    f.setPreferredCredentialProviderForSaving("com.example.A.AutoFill");
    EXPECT_FALSE(f.preferredCredentialProviderForSaving().has_value());
    w.elect("com.example.A");
    EXPECT_FALSE(f.preferredCredentialProviderForSaving().has_value());
    EXPECT_EQ(w.defaults->stringForKey("PreferredCredentialProviderForSaving"), "com.example.A.AutoFill");
    f.setPreferredCredentialProviderForSaving(std::nullopt);
    EXPECT_FALSE(w.defaults->objectForKey("PreferredCredentialProviderForSaving").has_value());
}

TEST(AutoFillSwitches, PasskeyEligibility) {
    World w;
    w.addProvider({.app = "com.example.Keys", .capabilities = R"({"ProvidesPasskeys": true})"});
    w.start(true);
    EXPECT_FALSE(w.features->userIsEligibleForPasskeys());  // no syncing, no passcode here
    w.elect("com.example.Keys");
    EXPECT_TRUE(w.features->userIsEligibleForPasskeys());
    w.features->test_overrideUserIsEligibleForPasskeys(false);
    EXPECT_FALSE(w.features->userIsEligibleForPasskeys());
}

}  // namespace
