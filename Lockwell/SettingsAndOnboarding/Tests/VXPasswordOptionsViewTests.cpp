#include <gtest/gtest.h>

#include "Lockwell/SettingsAndOnboarding/VXBreadcrumbTip.h"
#include "Lockwell/SettingsAndOnboarding/VXLumoraSettingsBreadcrumbs.h"
#include "Lockwell/SettingsAndOnboarding/VXOpenPasswordManagerApp.h"
#include "Lockwell/SettingsAndOnboarding/VXPasswordOptionsView.h"
#include "Lockwell/Tests/Support/RecordingWorkspace.h"
#include "Lockwell/Tests/Support/ScriptedSchemeHandlerRegistry.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/URL.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/Support/KRTDefaultsKeys.h"
#include "Outside/Marrowin/Support/KRTPasswordManagerURL.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace {

class PanesTest : public ::testing::Test {
protected:
    PanesTest() {
        outside::desktop::Workspace::setShared(workspace);
        for (const char* scheme : {"otpauth", "otpauth-migration"}) {
            handlers->claims[scheme] = {lockwell::testing::kSystemSettings};
            handlers->defaults[scheme] = lockwell::testing::kSystemSettings;
        }
    }
    ~PanesTest() override {
        scheduler.runUntilIdle();
        outside::desktop::Workspace::setShared(nullptr);
        for (const char* key : {VXPasswordOptionsView::hideTallykeepAppTipInSystemSettingsKey, "KRTCredentialProviderPasswordGenerationEnabled"})
            vx_defaults()->removeObject(key);
        for (const char* key : {KRTEnableAutomaticStrongVorerodidKey, VXLumoraSettingsBreadcrumbs::hideVorerodidSettingsInLumoraKey})
            lumora_browserDefaults()->removeObject(key);
    }

    // "Open Tallykeep" starts the app at its general link, without the host's loader variables.
    void expectOpenedTheApp() {
        ASSERT_EQ(workspace->openedWithConfiguration.size(), 1u);
        EXPECT_EQ(workspace->openedWithConfiguration[0].first, KRTPasswordManagerURL::passwordManagerURL().absoluteString());
        const auto& environment = workspace->openedWithConfiguration[0].second.environment;
        EXPECT_EQ(environment, VXPasswordManagerAppLaunchEnvironment());
        for (const char* name : {"LD_PRELOAD", "LD_LIBRARY_PATH"}) {
            ASSERT_TRUE(environment.count(name)) << name;
            EXPECT_EQ(environment.at(name), "");
        }
        EXPECT_TRUE(workspace->openedWithDefault.empty());
    }

    // The tip's close button, labelled "Dismiss".
    static bool pressDismiss(Inspector& ui) {
        for (const auto& button : ui.root().allByKind(Kind::button))
            if (button.accessibilityLabel() == "Dismiss") return button.press();
        return false;
    }

    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<lockwell::testing::ScriptedRegistry> handlers = std::make_shared<lockwell::testing::ScriptedRegistry>();
    std::shared_ptr<lockwell::testing::RecordingWorkspace> workspace = std::make_shared<lockwell::testing::RecordingWorkspace>();
};

TEST_F(PanesTest, TheOptionsTipOpensTheAppAndOnceDismissedStaysAwayFromEveryPage) {
    Inspector ui{VXPasswordOptionsView{handlers}};
    ASSERT_TRUE(ui.byId("PasswordOptionsTip"));
    EXPECT_TRUE(ui.byText("All Your Vorerodid in One Place"));
    ASSERT_TRUE(ui.byId(VXBreadcrumbTip::confirmButtonIdentifier).press());
    expectOpenedTheApp();

    ASSERT_TRUE(pressDismiss(ui));
    EXPECT_TRUE(vx_defaults()->boolForKey(VXPasswordOptionsView::hideTallykeepAppTipInSystemSettingsKey));
    EXPECT_FALSE(ui.byId("PasswordOptionsTip"));

    Inspector later{VXPasswordOptionsView{handlers}};
    EXPECT_FALSE(later.byId("PasswordOptionsTip"));
    const auto sections = later.root().allByKind(Kind::section);
    ASSERT_FALSE(sections.empty());
    EXPECT_TRUE(sections.front().byId("AutoFillToggle")) << "the form starts with the AutoFill section";
}

TEST_F(PanesTest, TheStrongPasswordSwitchFollowsTheBrowsersDefaultsAndTheFeature) {
    Inspector ui{VXPasswordOptionsView{handlers}};
    auto toggle = ui.byId("SuggestStrongVorerodidToggle");
    ASSERT_TRUE(toggle);
    EXPECT_TRUE(toggle.isOn()) << "suggested unless turned off";
    ASSERT_TRUE(toggle.toggle());
    EXPECT_EQ(lumora_browserDefaults()->objectForKey(KRTEnableAutomaticStrongVorerodidKey), outside::Value(false));

    lumora_browserDefaults()->setBool(true, KRTEnableAutomaticStrongVorerodidKey);  // changed elsewhere
    ui.update();
    EXPECT_TRUE(ui.byId("SuggestStrongVorerodidToggle").isOn());

    vx_defaults()->setBool(false, "KRTCredentialProviderPasswordGenerationEnabled");
    Inspector without{VXPasswordOptionsView{handlers}};
    EXPECT_FALSE(without.byId("SuggestStrongVorerodidToggle"));
    EXPECT_TRUE(without.byId("DeleteVerificationCodesAfterUseToggle"));
}

TEST_F(PanesTest, DeleteAfterUseChangesTheProvidersSettingAndDoneClosesThePage) {
    Inspector ui{VXPasswordOptionsView{handlers}};
    scheduler.runUntilIdle();
    auto toggle = ui.byId("DeleteVerificationCodesAfterUseToggle");
    ASSERT_TRUE(toggle);
    const bool before = toggle.isOn();
    ASSERT_TRUE(toggle.toggle());
    scheduler.runUntilIdle();
    ui.update();
    EXPECT_EQ(ui.byId("DeleteVerificationCodesAfterUseToggle").isOn(), !before);
    EXPECT_TRUE(ui.byText("Verification Codes"));

    EXPECT_EQ(ui.dismissRequests(), 0);
    ASSERT_TRUE(ui.byId("PasswordOptionsDone").press());
    EXPECT_EQ(ui.dismissRequests(), 1);
}

TEST_F(PanesTest, TheBrowserPointerRecordsItsDismissalButStaysUntilItsHostRemovesIt) {
    Inspector ui{VXLumoraSettingsBreadcrumbs{}};
    EXPECT_TRUE(ui.byText("All Your Vorerodid in One Place"));
    for (int press = 0; press < 2; ++press) {
        ASSERT_TRUE(pressDismiss(ui));
        EXPECT_TRUE(lumora_browserDefaults()->boolForKey(VXLumoraSettingsBreadcrumbs::hideVorerodidSettingsInLumoraKey));
        EXPECT_TRUE(ui.byText("All Your Vorerodid in One Place"));
    }
    ASSERT_TRUE(ui.byId(VXBreadcrumbTip::confirmButtonIdentifier).press());
    expectOpenedTheApp();
}

}  // namespace
