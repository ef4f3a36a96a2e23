#include <gtest/gtest.h>

#include "Lockwell/AppShell/VXAppRootModel.h"
#include "Lockwell/AppShell/VXAppRootNavigationModel.h"
#include "Lockwell/AppShell/VXAppRootView.h"
#include "Lockwell/AppState/VXWareyardReviewController.h"
#include "Lockwell/BrowserExtensions/VXInstallBrowserExtensionsView.h"
#include "Lockwell/ImportExport/VXCredentialExporter.h"
#include "Lockwell/Links/VXNotificationManager.h"
#include "Lockwell/Lock/VXSecureWindowLockPolicyEnforcer.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXItemStoreManager.h"
#include "Lockwell/SharedComponents/VXBulkOperationProgressView.h"
#include "Lockwell/SharedComponents/VXSearchModelEnvironmentKey.h"
#include "Lockwell/SharedComponents/VXWindowHorizontalSizeClass.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Lockwell/Tests/Support/NoPasswordAuthenticator.h"
#include "Lockwell/Tests/Support/RecordingWorkspace.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/AppHost.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace {

class AppRootViewTest : public ::testing::Test {
protected:
    AppRootViewTest()
        : environment(0),
          scope(environment.storesProxy()
                    .overriding(VXDependencyKeyPaths::groupsStore, environment.groupsStore())
                    .overriding(VXDependencyKeyPaths::tipsStore, environment.tipsStore())
                    .overriding(VXDependencyKeyPaths::appDefaults,
                                std::shared_ptr<outside::Defaults>(*outside::Defaults::makeUnshared("test.approotview", directory.path())))
                    .overriding(VXDependencyKeyPaths::lockPolicyEnforcer, VXSecureWindowLockPolicyEnforcer::make(std::make_shared<NoPasswordAuthenticator>()))
                    .overriding(VXDependencyKeyPaths::credentialExporter, VXCredentialExporter::make())
                    .overriding(VXDependencyKeyPaths::notificationManager, std::shared_ptr<VXNotificationManager>())
                    .overriding(VXDependencyKeyPaths::reviewController, std::shared_ptr<VXWareyardReviewController>())
                    .overriding(VXDependencyKeyPaths::knownWebBrowserManager, browsers)) {
        environment.accountStore()->hasLoadedAccounts.set(true);
        outside::desktop::Workspace::setShared(workspace);
        workspace->installed = {"org.example.Browser"};
        root->isShowingOnboardingSheet.set(false);
    }
    ~AppRootViewTest() override {
        scheduler.runUntilIdle();
        outside::desktop::Workspace::setShared(nullptr);
    }

    std::unique_ptr<Inspector> show() {
        return std::make_unique<Inspector>(VXAppRootView{root}, EnvironmentValues().with(VXWindowHorizontalSizeClass, std::optional<UserInterfaceSizeClass>(UserInterfaceSizeClass::regular)));
    }

    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory directory;
    LockwellMockEnvironment environment;
    std::shared_ptr<lockwell::testing::RecordingWorkspace> workspace = std::make_shared<lockwell::testing::RecordingWorkspace>();
    std::shared_ptr<KRTKnownWebBrowserManager> browsers = std::make_shared<KRTKnownWebBrowserManager>(
        std::vector<KRTKnownWebBrowser>{{"org.example.Browser", "Example", {"https://addons.mozilla.org/"}},
                                        {"org.example.Other", "Other", {"https://chromewebstore.google.com/"}}},
        std::nullopt);
    VXDependencyStoreProxy::Scope scope;
    std::shared_ptr<VXAppRootModel> root = VXAppRootModel::make();
};

TEST_F(AppRootViewTest, TheExtensionsPageShowsWhileTheModelHoldsOneAndClosingItDropsTheModel) {
    auto ui = show();
    EXPECT_FALSE(ui->sheet());
    ASSERT_TRUE(root->navigationModel()->showInstallBrowserExtensionsView);

    // Closed by its own "Done" and by the window alike.
    for (bool byDone : {true, false}) {
        SCOPED_TRACE(byDone ? "Done" : "window");
        root->navigationModel()->showInstallBrowserExtensionsView();
        ui->update();
        ASSERT_TRUE(ui->sheet());
        EXPECT_TRUE(ui->sheet().byType<VXInstallBrowserExtensionsView>());
        EXPECT_TRUE(ui->sheet().byText("Available from Firefox Browser Add-ons"));
        EXPECT_FALSE(ui->sheet().byText("Available from Chrome Web Store"));
        if (byDone) {
            ASSERT_TRUE(ui->sheet().byId("InstallBrowserExtensionsDone").press());
        } else {
            ASSERT_TRUE(ui->sheet().dismiss());
        }
        ui->update();
        EXPECT_FALSE(root->activeInstallBrowserExtensionsModel.get());
        EXPECT_FALSE(ui->sheet());
    }

    // A browser installed since the last page shows on the next one.
    workspace->installed.insert("org.example.Other");
    root->navigationModel()->showInstallBrowserExtensionsView();
    ui->update();
    ASSERT_TRUE(ui->sheet());
    EXPECT_TRUE(ui->sheet().byText("Available from Chrome Web Store"));
}

TEST_F(AppRootViewTest, ASheetOfTheWindowIsKnownToItsCommandsAndFindsTheSearch) {
    auto ui = show();
    EXPECT_FALSE(root->navigationModel()->isSheetPresented.get());
    root->navigationModel()->showInstallBrowserExtensionsView();
    ui->update();
    ASSERT_TRUE(ui->sheet());
    EXPECT_TRUE(root->navigationModel()->isSheetPresented.get()) << "the Edit and View commands see the sheet";
    EXPECT_EQ(ui->sheet()->env.get(VXSearchModelEnvironmentKey).get(), &root->navigationModel()->searchModel());
    ASSERT_TRUE(ui->sheet().dismiss());
    ui->update();
    EXPECT_FALSE(ui->sheet());
    EXPECT_FALSE(root->navigationModel()->isSheetPresented.get());
}

TEST_F(AppRootViewTest, AnOpenedLinkSkipsAWindowShowingASheet) {
    const std::string link = "otpauth://totp/Example:alice?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&issuer=Example";
    for (const bool sheetInFocusedWindow : {false, true}) {
        SCOPED_TRACE(sheetInFocusedWindow ? "the focused window shows a sheet" : "no sheet");
        auto other = VXAppRootModel::make();
        other->isShowingOnboardingSheet.set(false);
        auto focused = VXAppRootModel::make();
        focused->isShowingOnboardingSheet.set(false);
        std::vector<std::shared_ptr<VXAppRootModel>> models{other, focused};
        std::size_t made = 0;
        AppHost app("Tallykeep", {Scene::WindowGroup("Tallykeep", "main", [&] { return Element(VXAppRootView{models.at(made++)}); })}, {},
                    EnvironmentValues().with(VXWindowHorizontalSizeClass, std::optional<UserInterfaceSizeClass>(UserInterfaceSizeClass::regular)));
        app.openWindow("main");
        ASSERT_EQ(app.focusedWindow(), std::optional<std::size_t>(1));
        if (sheetInFocusedWindow) {
            focused->navigationModel()->showInstallBrowserExtensionsView();
            app.window(1).update();
            ASSERT_TRUE(app.window(1).sheet());
        }
        ASSERT_TRUE(app.openURL(link));
        EXPECT_EQ(focused->pendingOTPAuthURL.get(), sheetInFocusedWindow ? std::nullopt : std::optional(link));
        EXPECT_EQ(other->pendingOTPAuthURL.get(), sheetInFocusedWindow ? std::optional(link) : std::nullopt);
        scheduler.runUntilIdle();
    }
}

TEST_F(AppRootViewTest, TheBulkOperationProgressShowsOverTheWindowWhileTheStoreRunsOne) {
    auto ui = show();
    std::vector<VXAccount> accounts;
    for (int i = 0; i < 4; ++i) accounts.push_back(LockwellMockEnvironment::makeMockAccount(i, "example.com", std::nullopt));
    auto recovering = std::make_shared<VXBulkOperationProgress>(VXBulkOperationProgress::Operation::recoverFromRecentlyDeleted, accounts,
                                                                [](const auto&) {});
    environment.accountStore()->inProgressBulkOperation.set(recovering);
    ui->update();
    ASSERT_TRUE(ui->sheet());
    EXPECT_TRUE(ui->sheet().byType<VXBulkOperationProgressView>());
    EXPECT_TRUE(ui->sheet().byText("Recovering…"));
    recovering->appendProcessed(accounts[0]);
    ui->update();
    EXPECT_TRUE(ui->sheet().byText("2 of 4"));
    environment.accountStore()->inProgressBulkOperation.set(nullptr);
    ui->update();
    EXPECT_FALSE(ui->sheet());
}

}  // namespace
