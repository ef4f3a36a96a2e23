#include <gtest/gtest.h>

#include "Outside/Base/Value.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Panemoor/InPageScripting/AutoFill/KRTVimbleExtensionsAnalytics.h"
#include "Panemoor/VimbleExtensionsController/Tests/FunnelRecordingLogger.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionFeedbackController.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsControllerCreationWindow.h"

namespace creation_window_tests {

namespace Window = KRTVimbleExtensionsCreationWindow;
using Controller = KRTVimbleExtensionsController;
using Bridge = Controller::Bridge;
using Feedback = KRTVimbleExtensionFeedbackController;

struct Concerns : Feedback::Service {
    std::vector<std::pair<Feedback::Kind, Feedback::Report>> filed;
    std::vector<std::optional<bool>> associations;
    void report(Feedback::Kind kind, const Feedback::Report& report, std::optional<bool> associate, Feedback&) override {
        filed.emplace_back(kind, report);
        associations.push_back(associate);
    }
};

class CreationWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        FunnelRecordingLogger::install(funnels);
        controller = Controller::make(std::make_shared<KRTVimbleExtensionsDatabaseController>(dir.path() / "store"));
        feedback.setServiceMaker([this] { return concerns; });
        services.feedbackController = &feedback;
        services.presenter = [this] { return window; };
    }
    void TearDown() override { FunnelRecordingLogger::uninstall(); }

    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    std::shared_ptr<Controller> controller;
    Feedback feedback;
    std::shared_ptr<Concerns> concerns = std::make_shared<Concerns>();
    int sheetsEnded = 0;
    std::optional<KRTVimbleExtensionsCustomizationWindow::Presenter> window =
        KRTVimbleExtensionsCustomizationWindow::Presenter{std::make_shared<int>(1), true, [this] { ++sheetsEnded; }};
    Window::Services services;
    std::vector<outside::Value::Dictionary> funnels;
};

TEST_F(CreationWindowTest, APersonClosingTheWindowAbandonsTheCreationAndRecordsWhetherTheStoreHadResults) {
    struct Case {
        Bridge::DismissReason reason;
        std::vector<std::string> storeResults;
        std::optional<bool> hadResults;  // none: nothing is reported
    } cases[] = {{Bridge::DismissReason::userInitiated, {"Shade"}, true},
                 {Bridge::DismissReason::userInitiated, {}, false},
                 {Bridge::DismissReason::programmaticTransition, {"Shade"}, std::nullopt}};
    for (const auto& c : cases) {
        funnels.clear();
        controller->ensureCreationFunnelTracker();
        auto bridge = controller->makeCreationBridge();
        bridge->wareyardExtensionNames.set(c.storeResults);
        Window::dismissed(controller, bridge, c.reason);
        if (!c.hadResults) {
            EXPECT_TRUE(funnels.empty());
            continue;
        }
        ASSERT_EQ(funnels.size(), 1u);
        EXPECT_EQ(funnels[0].at("outcome").asInt64(), 1);
        EXPECT_EQ(funnels[0].at("failureReason").asInt64(), 1);
        EXPECT_EQ(funnels[0].at("hadWareyardResults").asBool(), *c.hadResults);
        EXPECT_FALSE(controller->creationFunnelTracker());
    }
}

TEST_F(CreationWindowTest, ReportingAConcernAfterAFailedCreationShowsTheFeedbackFormOverTheWindow) {
    auto bridge = controller->makeCreationBridge();
    EXPECT_FALSE(bridge->reportCreationFailureFeedbackBlock.get()) << "the view offers no report until the window installs one";
    Window::installFailureFeedback(*bridge, controller, services);
    ASSERT_TRUE(bridge->reportCreationFailureFeedbackBlock.get());
    bridge->reportCreationFailureFeedbackBlock.get()("Paint the page red", "The model service could not be reached");
    EXPECT_TRUE(concerns->filed.empty()) << "reported from the main queue, after the view's call";
    scheduler.runUntilIdle();
    ASSERT_EQ(concerns->filed.size(), 1u);
    EXPECT_EQ(concerns->filed[0].first, Feedback::Kind::concern);
    EXPECT_EQ(std::get<std::string>(concerns->filed[0].second.originalContent.payload), "Paint the page red");
    EXPECT_EQ(std::get<std::string>(concerns->filed[0].second.generatedContent.payload), "The model service could not be reached");
    EXPECT_EQ(concerns->associations[0], std::optional<bool>(false));
    EXPECT_EQ(sheetsEnded, 1);
}

TEST_F(CreationWindowTest, AConcernWithoutAWindowToShowItOverReportsNothing) {
    for (auto without : {std::optional<KRTVimbleExtensionsCustomizationWindow::Presenter>{},
                         std::optional(KRTVimbleExtensionsCustomizationWindow::Presenter{std::make_shared<int>(1), false, nullptr})}) {
        window = without;
        Window::reportCreationFailureFeedback(controller, "Paint the page red", "x", services);
    }
    EXPECT_TRUE(concerns->filed.empty());
    // Once the controller has gone the callback does nothing.
    auto bridge = controller->makeCreationBridge();
    window = KRTVimbleExtensionsCustomizationWindow::Presenter{std::make_shared<int>(1), true, nullptr};
    Window::installFailureFeedback(*bridge, controller, services);
    controller.reset();
    bridge->reportCreationFailureFeedbackBlock.get()("Paint the page red", "x");
    scheduler.runUntilIdle();
    EXPECT_TRUE(concerns->filed.empty());
}

}  // namespace creation_window_tests
