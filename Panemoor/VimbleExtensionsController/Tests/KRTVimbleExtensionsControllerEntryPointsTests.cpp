#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Panemoor/AppLinks/KRTWareyardLockupViewGenerator.h"
#include "Panemoor/InPageScripting/AutoFill/KRTVimbleExtensionsAnalytics.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsController.h"

namespace {

// The funnels reported, by outcome and failure reason, and the creation windows asked for.
class CreationEntryPointTest : public ::testing::Test {
protected:
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory directory;
    std::vector<outside::Value::Dictionary> funnels;
    std::vector<std::optional<std::string>> windows;
    std::shared_ptr<KRTVimbleExtensionsController> controller;

    void SetUp() override {
        KRTSetVimbleExtensionsAnalyticsSinkForTesting([this](std::string_view event, const outside::Value::Dictionary& values) {
            if (event == KRTVimbleExtensionsCreationFunnelEventName) funnels.push_back(values);
        });
        KRTVimbleExtensionsController::Environment environment;
        environment.presentCreationWindow = [this](KRTVimbleExtensionsController&, std::optional<std::string> prompt, std::optional<std::string>,
                                                   std::function<void()> done) {
            windows.push_back(prompt);
            done();
        };
        controller = KRTVimbleExtensionsController::make(
            std::make_shared<KRTVimbleExtensionsDatabaseController>(directory.path()), std::move(environment));
    }
    void TearDown() override { KRTSetVimbleExtensionsAnalyticsSinkForTesting(nullptr); }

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

}  // namespace
