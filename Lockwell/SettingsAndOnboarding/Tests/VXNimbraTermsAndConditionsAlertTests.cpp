/*
 * Drives an alert that can be raised by its caller's flag or by a request in the debug settings.
 * The test views wrap a text that spells out the flag, so a test can read what the alert wrote
 * back through the binding. The fixture supplies the debug settings through a dependency scope,
 * which must be in place before an inspector builds the view.
 */
#include <gtest/gtest.h>

#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/SecurityRecommendations/VXDebugSettingsManager.h"
#include "Lockwell/SettingsAndOnboarding/VXNimbraTermsAndConditionsAlert.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace {

struct Root {
    Element body(Context& cx) const {
        auto shown = cx.state<bool>("shown", false);
        return nimbraTermsAndConditionsAlert(Text(shown.get() ? "flag on" : "flag off"), shown.binding());
    }
};

class TermsAlertTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the settings manager is made, so the manager is created with the temporary
        // home already in place.
        outside::xdg::setHomeOverrideForTesting(home.path());
        debug = std::make_shared<VXDebugSettingsManager>();
        scope = std::make_unique<VXDependencyStoreProxy::Scope>(
            VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::debugSettingsManager, debug));
    }
    void TearDown() override {
        scope.reset();
        outside::xdg::setHomeOverrideForTesting(std::nullopt);
    }
    outside::testing::TemporaryDirectory home;
    std::shared_ptr<VXDebugSettingsManager> debug;
    std::unique_ptr<VXDependencyStoreProxy::Scope> scope;
};

}  // namespace

TEST_F(TermsAlertTest, TheDebugRequestRaisesTheAlertButNeverHidesIt) {
    Inspector ui(Root{});
    EXPECT_FALSE(ui.alert());
    debug->isShowingAcceptNimbraTermsAndConditionsAlert.set(true);
    ui.update();
    ASSERT_TRUE(ui.alert());
    EXPECT_EQ(ui.alertTitle(), "New Nimbra Terms and Conditions");
    // Withdrawing the request must leave the alert up; pressing a button is what takes it down.
    debug->isShowingAcceptNimbraTermsAndConditionsAlert.set(false);
    ui.update();
    EXPECT_TRUE(ui.alert());

    ASSERT_TRUE(ui.byText("Not Now").press());
    EXPECT_FALSE(ui.alert());
    EXPECT_TRUE(ui.byText("flag off"));
    EXPECT_TRUE(ui.openedURLs().empty());
}

TEST_F(TermsAlertTest, OpenSystemSettingsOpensTheAccountPaneOnce) {
    Inspector ui(Root{});
    debug->isShowingAcceptNimbraTermsAndConditionsAlert.set(true);
    ui.update();
    ASSERT_TRUE(ui.byText("Open System Settings").press());
    EXPECT_EQ(ui.openedURLs(), std::vector<std::string>{kVXAccountSettingsURL});
    EXPECT_FALSE(ui.alert());
    // The press lowers the request as well as the alert, so the same request cannot raise it
    // again.
    EXPECT_FALSE(debug->isShowingAcceptNimbraTermsAndConditionsAlert.get());
}

TEST_F(TermsAlertTest, WithoutDebugSettingsTheCallersFlagAloneDecides) {
    struct Raised {
        Element body(Context& cx) const {
            auto shown = cx.state<bool>("shown", true);
            return nimbraTermsAndConditionsAlert(Text(shown.get() ? "flag on" : "flag off"), shown.binding());
        }
    };
    // Nested inside the fixture's scope, this replaces the manager with null for this test. Being
    // a local, it ends before TearDown drops the outer scope.
    VXDependencyStoreProxy::Scope none(
        VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::debugSettingsManager, std::shared_ptr<VXDebugSettingsManager>()));
    Inspector ui(Raised{});
    ASSERT_TRUE(ui.alert());
    ASSERT_TRUE(ui.byText("Not Now").press());
    EXPECT_FALSE(ui.alert());
    EXPECT_TRUE(ui.byText("flag off"));
}
