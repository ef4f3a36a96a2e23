/*
 * Opens the creation and customization windows through the controller's entry points, without a
 * page or web view, and checks what each call leaves behind. Some effects are there when the call
 * returns: the funnel tracker, the private browsing flag and the staged extension. The windows
 * come later from a queued task, so a test runs the scheduler before it counts them. The fixture
 * replaces the availability answers and installs a logger that collects funnel reports. Both are
 * set through static calls and would outlast a test, so teardown takes them back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Panemoor/AppLinks/KRTWareyardLockupViewGenerator.h"
#include "Panemoor/InPageScripting/AutoFill/KRTVimbleExtensionsAnalytics.h"
#include "Panemoor/GeneratedExtensionUI/KRTVimbleExtensionsCreationView.h"
#include "Panemoor/GeneratedExtensionUI/KRTVimbleExtensionsCustomizationView.h"
#include "Panemoor/VimbleExtensionsController/Tests/FunnelRecordingLogger.h"
#include "Panemoor/VimbleExtensionsController/Tests/PresentingWindows.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsController.h"

namespace {

// The funnels reported, by outcome and failure reason, and the windows the controller opened
// (there is no page, so each window is one of its own).
class CreationEntryPointTest : public ::testing::Test {
protected:
    // Declared first, so it exists before the members below and is destroyed after them. The
    // controller and the windows may have queued work on it until they are gone.
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory directory;
    std::vector<outside::Value::Dictionary> funnels;
    presenting_windows::InstalledWindows windows;
    std::shared_ptr<KRTVimbleExtensionsController> controller;

    void SetUp() override {
        FunnelRecordingLogger::install(funnels);
        KRTVimbleExtensionsAvailability::setServicesForTesting(presenting_windows::availability(KRTFeatureAvailability::LanguageModelResult::available));
        controller = KRTVimbleExtensionsController::make(std::make_shared<KRTVimbleExtensionsDatabaseController>(directory.path()));
    }
    void TearDown() override {
        KRTVimbleExtensionsAvailability::setServicesForTesting(std::nullopt);
        FunnelRecordingLogger::uninstall();
    }
    // The views of the windows opened, in order.
    template <typename View>
    std::size_t windowsShowing() const {
        // Walks the windows made and the contents of each, and counts a content once when the
        // inspector finds a `View` anywhere in it. A window given two such contents would count
        // twice.
        std::size_t count = 0;
        for (const auto& window : windows.windows->made)
            for (const auto& content : window->contents)
                if (outside::ui::Inspector(content).byType<View>()) ++count;
        return count;
    }

    // A value that is not an integer reads as -1, which no expectation here uses. A missing report
    // or key throws from `at()` instead and fails the test.
    std::int64_t funnelValue(std::size_t i, const char* key) { return funnels.at(i).at(key).asInt64().value_or(-1); }
};

TEST_F(CreationEntryPointTest, OpeningAgainReportsTheOpenFunnelAsAbandonedAndPresentsLater) {
    controller->showExtensionCreationView(nullptr, nullptr, "Hide ads", std::nullopt, 3, false);
    EXPECT_TRUE(windows.windows->made.empty());  // presented from a task, after the entry point returned
    ASSERT_TRUE(controller->creationFunnelTracker());
    EXPECT_EQ(controller->creationFunnelTracker()->entryPoint, 3);
    EXPECT_TRUE(funnels.empty());
    controller->showExtensionCreationView(nullptr, nullptr, std::nullopt, std::nullopt, 5, true);
    // The second opening closes the attempt of the first. The report therefore carries entry point
    // 3, not 5, and the new tracker with 5 takes the old one's place before any window is shown.
    ASSERT_EQ(funnels.size(), 1u);
    EXPECT_EQ(funnelValue(0, "entryPoint"), 3);
    EXPECT_EQ(funnelValue(0, "outcome"), 1);
    EXPECT_EQ(funnelValue(0, "failureReason"), 1);
    EXPECT_EQ(controller->creationFunnelTracker()->entryPoint, 5);
    EXPECT_EQ(controller->creationFunnelEntryPoint(), 5);
    EXPECT_TRUE(controller->isPrivateBrowsing());
    scheduler.runUntilIdle();
    // Two windows, one per call: abandoning the first funnel does not withdraw the window its call
    // had queued.
    EXPECT_EQ(windowsShowing<KRTVimbleExtensionsCreationView>(), 2u);
}

TEST_F(CreationEntryPointTest, AnInstallFromAStoreResultEndsTheFunnelOnceHoweverOftenTheWindowOpened) {
    // The second and third openings each report the attempt before them as abandoned. The
    // `clear()` below drops those two reports, so the count that follows sees what the install
    // alone gives.
    for (int i = 0; i < 3; ++i) controller->showExtensionCreationView(nullptr, nullptr, std::nullopt, std::nullopt, 7, false);
    scheduler.runUntilIdle();
    funnels.clear();
    outside::NotificationCenter::defaultCenter().post(KRTWareyardLockupViewInstallationInitiatedNotification);
    scheduler.runUntilIdle();
    // Three windows are open when the install is posted, yet one report goes out. It closes the
    // tracker, so whatever else reacts to the same post finds no attempt left to report.
    ASSERT_EQ(funnels.size(), 1u);
    EXPECT_EQ(funnelValue(0, "outcome"), 4);
    EXPECT_EQ(funnelValue(0, "entryPoint"), 7);
    EXPECT_EQ(funnels[0].at("hadWareyardResults").asBool(), true);
    EXPECT_FALSE(controller->creationFunnelTracker());
}

TEST_F(CreationEntryPointTest, CustomizingStagesOnlyAStoredExtensionAndShowsTheWindowForIt) {
    auto database = controller->databaseController();
    const auto folder = directory.path() / "Tint";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "manifest.json") << R"({"manifest_version": 3, "name": "Tint", "version": "1.0"})";
    auto extension = std::make_shared<KRTVimbleExtension>(1, outside::UUID::random(), outside::Date{0}, outside::Date{0}, "Tint", "Tints pages.", "",
                                                          "paintbrush", KRTVimbleExtension::Color::green, "tint pages", folder);
    // The browser opens the window for the platform extension object it lists.
    const auto listed = KRTVimbleExtension::platformExtension(folder, extension->nsExtensionIdentifier(), "Tint");
    controller->showExtensionCustomizationView(listed, nullptr, nullptr, std::nullopt, std::nullopt, false);
    // The store does not hold it: the window shows no staged extension.
    EXPECT_FALSE(controller->vimbleExtension());
    EXPECT_FALSE(database->stagedExtension());
    // No web extension controller has it and there is no page: no rows, other websites ask.
    EXPECT_TRUE(controller->permissionsStorage()->domainPermissions().empty());
    EXPECT_EQ(controller->permissionsStorage()->otherWebsitesPermission(), KRTVimbleExtensionsController::PermissionsStorage::Permission::ask);
    EXPECT_FALSE(controller->hasShownNewTabOverridePrompt());
    bool added = false;
    database->addExtension(extension, [&added] { added = true; });
    // The second try has to wait for the store's answer: the same call staged nothing while the
    // store did not hold the extension.
    scheduler.runUntilIdle();
    ASSERT_TRUE(added);
    controller->showExtensionCustomizationView(listed, nullptr, nullptr, std::nullopt, std::nullopt, true);
    ASSERT_TRUE(controller->vimbleExtension());
    EXPECT_EQ(controller->vimbleExtension()->id(), extension->id());
    // Controller and database must point to the same staged object. This compares pointers, so two
    // equal copies would not do.
    EXPECT_EQ(database->stagedExtension(), controller->vimbleExtension());
    EXPECT_EQ(windowsShowing<KRTVimbleExtensionsCustomizationView>(), 1u) << "the first had no staged extension to show";
    EXPECT_TRUE(controller->isPrivateBrowsing());
    EXPECT_TRUE(funnels.empty());  // the funnel is the creation window's alone
}

}  // namespace
