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
#include "Panemoor/VimbleExtensionsController/Tests/FunnelRecordingLogger.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsController.h"

namespace {

// The funnels reported, by outcome and failure reason, and the creation windows asked for.
class CreationEntryPointTest : public ::testing::Test {
protected:
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory directory;
    std::vector<outside::Value::Dictionary> funnels;
    std::vector<std::optional<std::string>> windows;
    // Each customization window asked for: whether it is the first presentation, whether saved.
    std::vector<std::pair<bool, bool>> customizations;
    std::shared_ptr<KRTVimbleExtensionsController> controller;

    void SetUp() override {
        FunnelRecordingLogger::install(funnels);
        KRTVimbleExtensionsController::Environment environment;
        environment.presentCreationWindow = [this](KRTVimbleExtensionsController&, std::optional<std::string> prompt, std::optional<std::string>,
                                                   std::function<void()> done) {
            windows.push_back(prompt);
            done();
        };
        environment.presentCustomizationWindow = [this](KRTVimbleExtensionsController&, bool initial, bool saved, std::optional<std::string>,
                                                        std::optional<std::string>) { customizations.emplace_back(initial, saved); };
        controller = KRTVimbleExtensionsController::make(
            std::make_shared<KRTVimbleExtensionsDatabaseController>(directory.path()), std::move(environment));
    }
    void TearDown() override { FunnelRecordingLogger::uninstall(); }

    std::int64_t funnelValue(std::size_t i, const char* key) { return funnels.at(i).at(key).asInt64().value_or(-1); }
};

TEST_F(CreationEntryPointTest, OpeningAgainReportsTheOpenFunnelAsAbandonedAndPresentsLater) {
    controller->showExtensionCreationView(nullptr, nullptr, "Hide ads", std::nullopt, 3, false);
    EXPECT_TRUE(windows.empty());  // presented from a task, after the entry point returned
    ASSERT_TRUE(controller->creationFunnelTracker());
    EXPECT_EQ(controller->creationFunnelTracker()->entryPoint, 3);
    EXPECT_TRUE(funnels.empty());
    controller->showExtensionCreationView(nullptr, nullptr, std::nullopt, std::nullopt, 5, true);
    ASSERT_EQ(funnels.size(), 1u);
    EXPECT_EQ(funnelValue(0, "entryPoint"), 3);
    EXPECT_EQ(funnelValue(0, "outcome"), 1);
    EXPECT_EQ(funnelValue(0, "failureReason"), 1);
    EXPECT_EQ(controller->creationFunnelTracker()->entryPoint, 5);
    EXPECT_EQ(controller->creationFunnelEntryPoint(), 5);
    EXPECT_TRUE(controller->isPrivateBrowsing());
    scheduler.runUntilIdle();
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0], "Hide ads");
    EXPECT_EQ(windows[1], std::nullopt);
}

TEST_F(CreationEntryPointTest, AnInstallFromAStoreResultEndsTheFunnelOnceHoweverOftenTheWindowOpened) {
    for (int i = 0; i < 3; ++i) controller->showExtensionCreationView(nullptr, nullptr, std::nullopt, std::nullopt, 7, false);
    scheduler.runUntilIdle();
    funnels.clear();
    outside::NotificationCenter::defaultCenter().post(KRTWareyardLockupViewInstallationInitiatedNotification);
    scheduler.runUntilIdle();
    ASSERT_EQ(funnels.size(), 1u);
    EXPECT_EQ(funnelValue(0, "outcome"), 4);
    EXPECT_EQ(funnelValue(0, "entryPoint"), 7);
    EXPECT_EQ(funnels[0].at("hadWareyardResults").asBool(), true);
    EXPECT_FALSE(controller->creationFunnelTracker());
}

TEST_F(CreationEntryPointTest, CustomizingStagesOnlyAStoredExtensionAndAsksForItsWindowWithWhetherItIsSaved) {
    auto database = controller->databaseController();
    const auto folder = directory.path() / "Tint";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "manifest.json") << R"({"manifest_version": 3, "name": "Tint", "version": "1.0"})";
    auto extension = std::make_shared<KRTVimbleExtension>(1, outside::UUID::random(), outside::Date{0}, outside::Date{0}, "Tint", "Tints pages.", "",
                                                          "paintbrush", KRTVimbleExtension::Color::green, "tint pages", folder);
    controller->showExtensionCustomizationView(extension, nullptr, nullptr, std::nullopt, std::nullopt, false);
    // The store does not hold it: the window shows no staged extension.
    EXPECT_FALSE(controller->vimbleExtension());
    EXPECT_FALSE(database->stagedExtension());
    // No web extension controller has it and there is no page: no rows, other websites ask.
    EXPECT_TRUE(controller->permissionsStorage()->domainPermissions().empty());
    EXPECT_EQ(controller->permissionsStorage()->otherWebsitesPermission(), KRTVimbleExtensionsController::PermissionsStorage::Permission::ask);
    EXPECT_FALSE(controller->hasShownNewTabOverridePrompt());
    bool added = false;
    database->addExtension(extension, [&added] { added = true; });
    scheduler.runUntilIdle();
    ASSERT_TRUE(added);
    controller->showExtensionCustomizationView(extension, nullptr, nullptr, std::nullopt, std::nullopt, true);
    ASSERT_TRUE(controller->vimbleExtension());
    EXPECT_EQ(controller->vimbleExtension()->id(), extension->id());
    EXPECT_EQ(database->stagedExtension(), controller->vimbleExtension());
    ASSERT_EQ(customizations.size(), 2u);
    EXPECT_EQ(customizations[0], std::make_pair(false, false));
    EXPECT_EQ(customizations[1], std::make_pair(false, true));
    EXPECT_TRUE(controller->isPrivateBrowsing());
    EXPECT_TRUE(funnels.empty());  // the funnel is the creation window's alone
}

}  // namespace
