#include <gtest/gtest.h>

#include "Lockwell/SecurityRecommendations/VXDebugSettingsManager.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Testing/TemporaryDirectory.h"

TEST(DebugSettingsManagerTest, SwitchesLiveInTheirDefaultsAndTheDebugMenuNeedsAnInternalBuild) {
    outside::testing::TemporaryDirectory home;
    outside::xdg::setHomeOverrideForTesting(home.path());
    {
        VXDebugSettingsManager manager(*outside::Defaults::forDomain("com.zantic.Tallykeep.test"),
                                       *outside::Defaults::forDomain("com.zantic.Tallykeep.standard-test"));
        EXPECT_TRUE(manager.enableDebugDetailsView());
        EXPECT_FALSE(manager.isDebugDetailsViewEnabled());  // the debug menu is off on a fresh install
        EXPECT_TRUE(manager.isFuzzySearchEnabled());
        EXPECT_FALSE(manager.isDemoModeEnabled());

        manager.setIsDemoModeEnabled(true);
        manager.setEnableDebugMenu(true);
        VXDebugSettingsManager again(*outside::Defaults::forDomain("com.zantic.Tallykeep.test"),
                                     *outside::Defaults::forDomain("com.zantic.Tallykeep.standard-test"));
        EXPECT_TRUE(again.isDemoModeEnabled()) << "kept in the defaults";
        EXPECT_EQ(again.isDebugMenuEnabled(), KRTFeatureAvailability::isInternalInstall());
        again.hideDebugMenuUntilRelaunch.set(true);
        EXPECT_FALSE(again.isDebugMenuEnabled());
        EXPECT_FALSE(again.isDebugDetailsViewEnabled());
        EXPECT_FALSE(VXDebugSettingsManager(*outside::Defaults::forDomain("com.zantic.Tallykeep.test"))
                         .isShowingAcceptNimbraTermsAndConditionsAlert.get()) << "flags start false";
    }
    outside::xdg::setHomeOverrideForTesting(std::nullopt);
}
