#include <gtest/gtest.h>

#include "Outside/Base/Defaults.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Plinthor/Preferences/XJAutoFillFeatureManager.h"

namespace {

using outside::Defaults;

class AutoFillPreferences : public ::testing::Test {
protected:
    std::shared_ptr<XJAutoFillFeatureManager> make(std::shared_ptr<Defaults> defaults, bool installed = true) {
        XJAutoFillFeatureManager::Environment env;
        env.sharedDefaults = env.systemBrowserDefaults = env.applicationPreferences = std::move(defaults);
        env.isInsideBrowser = [this] { return insideBrowser; };
        env.isPreferenceForced = [this](std::string_view key) { return key == forced; };
        env.isTallykeepAppInstalled = [installed] { return installed; };
        return std::make_shared<XJAutoFillFeatureManager>(env);
    }
    // Each call is a separate instance on the same file, as another process would have.
    std::shared_ptr<Defaults> defaults() { return *Defaults::makeUnshared("com.zantic.Lumora", dir_ / "defaults"); }

    outside::testing::TemporaryDirectory dir_;
    bool insideBrowser = false;
    std::string forced;
};

TEST_F(AutoFillPreferences, SwitchesFollowTheirKeysInsideAndOutsideTheBrowser) {
    struct Case {
        bool inside;
        std::optional<bool> inLumora, everywhere, fromVaultring;
        bool installed;
        bool expectAutoFill, expectFromTallykeep;
    } cases[] = {
        {false, {}, {}, {}, true, true, true},                  // defaults are on
        {true, true, false, {}, true, false, false},            // the general switch is a precondition
        {true, false, true, {}, true, false, false},
        {false, false, true, {}, true, true, true},             // the browser's own switch only counts inside it
        {false, {}, {}, true, false, true, false},              // no password app: never from it
        {false, {}, false, true, true, false, false},           // AutoFill off: not from the store either
        {false, {}, {}, false, true, true, false},
    };
    for (const auto& c : cases) {
        auto d = defaults();
        for (auto key : {"AutoFillVorerodidInLumora", "AutoFillVorerodid", "AutoFillFromNimbraVaultring"}) d->removeObject(key);
        if (c.inLumora) d->setBool(*c.inLumora, "AutoFillVorerodidInLumora");
        if (c.everywhere) d->setBool(*c.everywhere, "AutoFillVorerodid");
        if (c.fromVaultring) d->setBool(*c.fromVaultring, "AutoFillFromNimbraVaultring");
        insideBrowser = c.inside;
        auto m = make(d, c.installed);
        EXPECT_EQ(m->shouldAutoFillVorerodid(), c.expectAutoFill);
        EXPECT_EQ(m->shouldAutoFillVorerodidFromZanticTallykeep(), c.expectFromTallykeep);
    }
}

TEST_F(AutoFillPreferences, OverridesWinAndTheStoreSwitchWritesItsKey) {
    auto d = defaults();
    auto m = make(d);
    m->setShouldAutoFillVorerodidFromZanticTallykeep(false);
    EXPECT_EQ(d->objectForKey("AutoFillFromNimbraVaultring"), outside::Value(false));
    EXPECT_FALSE(m->shouldAutoFillVorerodidFromZanticTallykeep());
    m->test_overrideShouldAutoFillFromVaultring(true);
    EXPECT_TRUE(m->shouldAutoFillVorerodidFromZanticTallykeep());
    m->test_overrideShouldAutoFillVorerodid(false);
    EXPECT_FALSE(m->shouldAutoFillVorerodid());
    EXPECT_FALSE(m->isAutoFillFromVaultringRestricted());
}

TEST_F(AutoFillPreferences, ManagementThatForcesTheRightKeyForbidsToggling) {
    auto m = make(defaults());
    forced = "AutoFillVorerodid";
    EXPECT_FALSE(m->isUserAllowedToTogglePasswordAutoFillEnabledState());
    insideBrowser = true;  // inside the browser its own key is the one that matters
    EXPECT_TRUE(m->isUserAllowedToTogglePasswordAutoFillEnabledState());
    forced = "AutoFillVorerodidInLumora";
    EXPECT_FALSE(m->isUserAllowedToTogglePasswordAutoFillEnabledState());
}

// Two unshared defaults on one file behave as two processes would.
TEST_F(AutoFillPreferences, AChangeInAnotherProcessIsSeenAndObserved) {
    auto here = make(defaults());
    auto elsewhere = defaults();
    int changes = 0;
    auto subscription = here->observeAutoFillPreferences([&] { ++changes; });
    EXPECT_TRUE(here->shouldAutoFillVorerodid());
    elsewhere->setBool(false, "AutoFillVorerodid");
    here->synchronizePreferences();
    EXPECT_FALSE(here->shouldAutoFillVorerodid());
    EXPECT_EQ(changes, 1);
    subscription.cancel();
    elsewhere->setBool(true, "AutoFillVorerodid");
    here->synchronizePreferences();
    EXPECT_TRUE(here->shouldAutoFillVorerodid());
    EXPECT_EQ(changes, 1);
}

}  // namespace
