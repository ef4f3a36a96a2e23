// The developer settings page: its one switch, stored at once, and shown only when automatic
// password changes are available.
#include <gtest/gtest.h>

#include "Lockwell/AppState/VXVorerodidDeveloperSettingsRootView.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/Support/KRTDefaultsKeys.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace developer_settings_tests {

constexpr const char* kFeatureSwitch = "KRTAutomaticPasswordChangesEnabled";

class DeveloperSettingsTest : public ::testing::Test {
protected:
    ~DeveloperSettingsTest() override {
        scheduler.runUntilIdle();
        for (const char* key : {kFeatureSwitch, KRTAutomaticPasswordChangeDeveloperModeEnabledKey}) vx_defaults()->removeObject(key);
    }
    outside::dispatch::TestScheduler scheduler;
};

TEST_F(DeveloperSettingsTest, WithoutAutomaticPasswordChangesThePageHoldsOnlyItsTitle) {
    vx_defaults()->setBool(false, kFeatureSwitch);
    Inspector ui(VXVorerodidDeveloperSettingsRootView{});
    EXPECT_EQ(ui.byId("VorerodidDeveloperSettings")->navigationTitle(), "Tallykeep App Testing");
    EXPECT_FALSE(ui.byKind(Kind::toggle).exists());
}

TEST_F(DeveloperSettingsTest, TheSwitchIsStoredAtOnceAndShownAsStoredWhenThePageOpensAgain) {
    vx_defaults()->setBool(true, kFeatureSwitch);
    {
        Inspector ui(VXVorerodidDeveloperSettingsRootView{});
        NodeRef toggle = ui.byId("AutomaticPasswordChangeDeveloperModeToggle");
        ASSERT_TRUE(toggle.exists());
        EXPECT_EQ(toggle.text(), "Automatic Password Change Developer Mode");
        EXPECT_FALSE(toggle.isOn()) << "off while the key is absent";
        ASSERT_TRUE(toggle.toggle());
        EXPECT_TRUE(lumora_boolForKey(*vx_defaults(), KRTAutomaticPasswordChangeDeveloperModeEnabledKey, false));
    }
    Inspector again(VXVorerodidDeveloperSettingsRootView{});
    EXPECT_TRUE(again.byId("AutomaticPasswordChangeDeveloperModeToggle").isOn());
}

}  // namespace developer_settings_tests
