/*
 * Covers how the extension creation view is presented and closed, what closing it records in the
 * creation funnel, and where a person's concern about a failed creation ends up. The fixture joins
 * a controller to a fake page and window, a feedback controller with a recording service, and a
 * logger that collects funnel events. Presentation and reporting continue on the scheduler, so
 * tests run it until idle before looking at the results. The page's placement, in a window or not,
 * decides between a sheet, a separate window, an application-wide alert or nothing.
 */
#include <gtest/gtest.h>

#include "Outside/Base/Value.h"
#include "Outside/Desktop/Workspace.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Panemoor/Extensions/KRTWebExtensionUtilities.h"
#include "Panemoor/InPageScripting/AutoFill/KRTVimbleExtensionsAnalytics.h"
#include "Panemoor/GeneratedExtensionUI/KRTVimbleExtensionsCreationView.h"
#include "Panemoor/VimbleExtensionsController/Tests/ControllerTestPeer.h"
#include "Panemoor/VimbleExtensionsController/Tests/FunnelRecordingLogger.h"
#include "Panemoor/VimbleExtensionsController/Tests/PresentingWindows.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionFeedbackController.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsControllerCreationWindow.h"

namespace creation_window_tests {

namespace pw = presenting_windows;
namespace ui = outside::ui;

namespace Window = KRTVimbleExtensionsCreationWindow;
using Controller = KRTVimbleExtensionsController;
using Peer = KRTVimbleExtensionsControllerTestPeer;
using Bridge = Controller::Bridge;
using Feedback = KRTVimbleExtensionFeedbackController;

// Records reports instead of sending them. The two vectors grow together, so the same index in
// both belongs to the same report.
struct Concerns : Feedback::Service {
    std::vector<std::pair<Feedback::Kind, Feedback::Report>> filed;
    std::vector<std::optional<bool>> associations;
    void report(Feedback::Kind kind, const Feedback::Report& report, std::optional<bool> associate, Feedback&) override {
        filed.emplace_back(kind, report);
        associations.push_back(associate);
    }
};

// The desktop's workspace, as far as a link handed to it.
struct OpenedLinks final : outside::desktop::Workspace {
    // The links are kept as strings of their own, because a string_view is only good while the
    // text behind it lives.
    std::vector<std::string> opened;
    void openURL(std::string_view url) override { opened.emplace_back(url); }
};

class CreationWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The logger is installed before the controller exists, so events from its very first step
        // would be collected.
        FunnelRecordingLogger::install(funnels);
        controller = Controller::make(std::make_shared<KRTVimbleExtensionsDatabaseController>(dir.path() / "store"));
        // The maker hands out the same recorder on every call, which lets a test read what was
        // filed through `concerns`.
        feedback.setServiceMaker([this] { return concerns; });
        services.feedbackController = &feedback;
        page.place(*controller, pw::Page::inWindow);
    }
    // Both settings are made through static functions and would outlast the fixture, so they are
    // undone here, also for tests that never set the availability. The logger was given `funnels`,
    // which is destroyed with the fixture.
    void TearDown() override {
        KRTVimbleExtensionsAvailability::setServicesForTesting(std::nullopt);
        FunnelRecordingLogger::uninstall();
    }

    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    std::shared_ptr<Controller> controller;
    Feedback feedback;
    std::shared_ptr<Concerns> concerns = std::make_shared<Concerns>();
    pw::PageFixture page;
    pw::InstalledWindows windows;
    Window::Services services;
    std::vector<outside::Value::Dictionary> funnels;
};

TEST_F(CreationWindowTest, APersonClosingTheWindowAbandonsTheCreationAndRecordsWhetherTheStoreHadResults) {
    struct Case {
        Bridge::DismissReason reason;
        std::vector<std::string> storeResults;
        // Distinguishes three outcomes: reported with results, reported without, and no report. An
        // empty store list still produces an event, with the flag false.
        std::optional<bool> hadResults;  // none: nothing is reported
    } cases[] = {{Bridge::DismissReason::userInitiated, {"Shade"}, true},
                 {Bridge::DismissReason::userInitiated, {}, false},
                 {Bridge::DismissReason::programmaticTransition, {"Shade"}, std::nullopt}};
    for (const auto& c : cases) {
        funnels.clear();
        // A report uses up the tracker, as the last check in the loop shows, so each row needs one
        // in place before the window is dismissed.
        controller->ensureCreationFunnelTracker();
        auto bridge = Peer::makeCreationBridge(*controller);
        // The names are set on the bridge before dismissal because the flag is taken from what it
        // holds at that moment.
        bridge->wareyardExtensionNames.set(c.storeResults);
        KRTVimbleExtensionsControllerTestPeer::windowDismissed(*controller, c.reason, bridge);
        if (!c.hadResults) {
            // A transition made by the program is not the person giving up, so nothing is recorded
            // even though the store had results.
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

// Follows a concern from the view's block to the filed report: the prompt becomes the original
// content and the error text the generated content.
TEST_F(CreationWindowTest, ReportingAConcernAfterAFailedCreationShowsTheFeedbackFormOverThePagesWindow) {
    auto bridge = Peer::makeCreationBridge(*controller);
    EXPECT_FALSE(bridge->reportCreationFailureFeedbackBlock.get()) << "the view offers no report until the window installs one";
    Window::installFailureFeedback(*bridge, controller, services);
    ASSERT_TRUE(bridge->reportCreationFailureFeedbackBlock.get());
    // Two sheets are begun so that the count at the end can tell ending one sheet from ending all
    // of them.
    page.viewController->window->beginSheet(ui::Element());
    page.viewController->window->beginSheet(ui::Element());
    bridge->reportCreationFailureFeedbackBlock.get()("Paint the page red", "The model service could not be reached");
    EXPECT_TRUE(concerns->filed.empty()) << "reported from the main queue, after the view's call";
    // The block only queues the work, so nothing is filed until the scheduler runs.
    scheduler.runUntilIdle();
    ASSERT_EQ(concerns->filed.size(), 1u);
    EXPECT_EQ(concerns->filed[0].first, Feedback::Kind::concern);
    EXPECT_EQ(std::get<std::string>(concerns->filed[0].second.originalContent.payload), "Paint the page red");
    EXPECT_EQ(std::get<std::string>(concerns->filed[0].second.generatedContent.payload), "The model service could not be reached");
    // The association is passed as an explicit false, which differs from leaving the optional
    // unset.
    EXPECT_EQ(concerns->associations[0], std::optional<bool>(false));
    EXPECT_EQ(feedback.viewControllerForPresentation(), page.viewController) << "over the presenting view controller";
    EXPECT_EQ(page.viewController->window->sheetsEnded, 1) << "the attached sheet is ended first, one only";
}

// The form needs a view controller that is itself in a window. Each placement lacks a different
// part of that chain, and the call has to give up quietly in all three.
TEST_F(CreationWindowTest, AConcernWithoutAPresentingViewControllerOrItsWindowReportsNothing) {
    for (auto where : {pw::Page::none, pw::Page::withoutViewController, pw::Page::notInWindow}) {
        page.place(*controller, where);
        Window::reportCreationFailureFeedback(controller, "Paint the page red", "x", services);
    }
    EXPECT_TRUE(concerns->filed.empty());
    // Once the controller has gone the callback does nothing.
    page.place(*controller, pw::Page::inWindow);
    auto bridge = Peer::makeCreationBridge(*controller);
    Window::installFailureFeedback(*bridge, controller, services);
    // The page is back in its window, so the only thing lacking is the controller. A block that
    // owned the controller would keep it alive past this reset and file a concern.
    controller.reset();
    bridge->reportCreationFailureFeedbackBlock.get()("Paint the page red", "x");
    scheduler.runUntilIdle();
    EXPECT_TRUE(concerns->filed.empty());
}

// The creation view goes on the page's window as a sheet when the page is in one, else in a
// floating window of its own; the person cancelling ends the sheet with the funnel's
// abandonment, while the own window only closes.
TEST_F(CreationWindowTest, TheViewIsASheetOnThePagesWindowElseAWindowOfItsOwnWhoseClosingReportsNothing) {
    // The language model must count as available here; otherwise an alert would take the place of
    // the creation view.
    KRTVimbleExtensionsAvailability::setServicesForTesting(pw::availability(KRTFeatureAvailability::LanguageModelResult::available));
    const pw::Placement cases[] = {{pw::Page::inWindow, true}, {pw::Page::notInWindow, false}, {pw::Page::withoutViewController, false}, {pw::Page::none, false}};
    for (const auto& c : cases) {
        // Puts the number of the placement into failure messages, since all rows share the same
        // checks.
        SCOPED_TRACE(static_cast<int>(c.page));
        funnels.clear();
        page.presentAnew(*controller, c.page, *windows.windows);
        bool shown = false;
        controller->showExtensionCreationViewWithStartingPrompt(std::nullopt, std::nullopt, [&] { shown = true; });
        scheduler.runUntilIdle();
        EXPECT_TRUE(shown);
        // Held by reference, so the check after the cancel sees the window's current sheets and
        // not a copy from before.
        auto& sheets = page.viewController->window->sheets;
        const auto content = page.shownView(*windows.windows, c.sheet);
        ASSERT_TRUE(content);
        std::optional<ui::Inspector> view(std::in_place, *content);
        ASSERT_TRUE(view->byType<KRTVimbleExtensionsCreationView>());
        // The same button is pressed in both presentations; what differs is only what closing
        // leads to.
        ASSERT_TRUE(view->byId("VimbleExtensionCancelButton").press());
        scheduler.runUntilIdle();
        if (c.sheet) {
            EXPECT_TRUE(sheets.empty()) << "the sheet was ended";
            ASSERT_EQ(funnels.size(), 1u);
            EXPECT_EQ(funnels[0].at("outcome").asInt64(), 1);
        } else {
            EXPECT_TRUE(windows.windows->made[0]->closed);
            EXPECT_TRUE(funnels.empty()) << "closing a window of its own reports nothing";
            // The tracker outlives the closed window, so it is spent by hand to keep it out of the
            // next row. The event this may add is cleared at the top of the loop.
            EXPECT_TRUE(controller->creationFunnelTracker());
            controller->reportCreationFunnel(1, 1);
        }
    }
}

TEST_F(CreationWindowTest, AnUnavailableFeatureOnlySaysWhyAsASheetOnThePagesWindowElseOverTheApplication) {
    using Model = KRTFeatureAvailability::LanguageModelResult;
    KRTVimbleExtensionsAvailability::setServicesForTesting(pw::availability(Model::notOptedIn));
    // The text is taken from the same error lookup for the same result, so the test checks that
    // the reason is passed on without fixing its wording. The lookup is dereferenced, so the
    // chosen result must be one that has an error.
    const ui::AlertMessage expected{"Cannot Create Extension",
                                    KRTVimbleExtensionsAvailability::localizedMessage(*KRTVimbleExtensionsAvailability::errorForLanguageModelResult(Model::notOptedIn)),
                                    {"OK"}};
    // The two placements differ in when the completion runs. The sheet alert stays up until its
    // end is called, and only then is `over` set; the application-wide alert has already finished
    // by the time the scheduler is idle.
    for (auto where : {pw::Page::inWindow, pw::Page::none}) {
        page.place(*controller, where);
        bool over = false;
        controller->showExtensionCreationViewWithStartingPrompt(std::nullopt, std::nullopt, [&] { over = true; });
        scheduler.runUntilIdle();
        auto& window = *page.viewController->window;
        if (where == pw::Page::inWindow) {
            ASSERT_EQ(window.alerts.size(), 1u);
            EXPECT_EQ(window.alerts[0], expected);
            EXPECT_FALSE(over) << "the alert's end is awaited";
            // Stands for the person dismissing the alert, which the fake window does not do by
            // itself.
            window.alertEnds[0]();
            EXPECT_TRUE(over);
        } else {
            ASSERT_EQ(windows.windows->modalAlerts.size(), 1u);
            EXPECT_EQ(windows.windows->modalAlerts[0], expected);
            EXPECT_TRUE(over);
        }
        // Whichever alert was shown, the creation view must not have been, neither as a sheet nor
        // in its own window.
        EXPECT_TRUE(window.sheets.empty());
        EXPECT_TRUE(windows.windows->made.empty());
    }
    // A creation refused at the start records no abandonment.
    EXPECT_TRUE(funnels.empty());
}

// Internal builds file the concern as an internal issue: the link goes to the desktop's
// workspace, whatever the window offers, and no form is shown.
TEST_F(CreationWindowTest, OnInternalBuildsAConcernOpensTheIssueLinkWithTheWorkspace) {
    // The build kind is asked at run time, so on other builds the test is reported as skipped
    // rather than passed.
    if (!KRTFeatureAvailability::shouldShowInternalUI()) GTEST_SKIP() << "the issue link exists on internal builds only";
    auto links = std::make_shared<OpenedLinks>();
    // The shared workspace is global and TearDown does not restore it, so the last line of the
    // test does. The loop uses only non-fatal checks, so a mismatch does not skip that line.
    outside::desktop::Workspace::setShared(links);
    // Unlike the feedback form, the link needs no window: it is opened even when there is no page
    // to present over.
    for (auto where : {pw::Page::inWindow, pw::Page::none}) {
        links->opened.clear();
        page.place(*controller, where);
        page.viewController->window->beginSheet(ui::Element());
        auto bridge = Peer::makeCreationBridge(*controller);
        Window::installFailureFeedback(*bridge, controller, {});  // as the controller's own creation window does
        bridge->reportCreationFailureFeedbackBlock.get()("Paint the page red", "The model service could not be reached");
        scheduler.runUntilIdle();
        EXPECT_EQ(links->opened, std::vector<std::string>{KRTWebExtensionUtilities::tapToSnagboardURLForVimbleExtensionCreationFailureWithPrompt(
                                     "Paint the page red", "The model service could not be reached")});
        EXPECT_TRUE(concerns->filed.empty());
        // A sheet was begun above so that ending it would be counted. Nothing is presented over
        // the page, so it stays.
        EXPECT_EQ(page.viewController->window->sheetsEnded, 0);
    }
    outside::desktop::Workspace::setShared(nullptr);
}

}  // namespace creation_window_tests
