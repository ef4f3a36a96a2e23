// The simulated browser of an evaluation: what its window, tabs and delegate answer, and the
// few requests that change it (opening, activating, duplicating and closing tabs, opening
// windows). Pages run on the fake engine.
#include <gtest/gtest.h>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/WebEngine/FakeEngine.h"
#include "Outside/WebEngine/WebExtensionContext.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionEvaluatorBrowser.h"

namespace we = outside::webengine;

namespace {

// Wires a controller, its delegate and one 800 by 600 window together as an evaluation would. The
// observer is in place before the window is made, so the event lists checked below also show that
// the starting window and tab announce nothing.
class EvaluatorBrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the controller is made, so the fake engine is already in place when a data
        // store needs one.
        we::WebsiteDataStore::setEngineFactory([](const we::WebsiteDataStore&) { return std::make_shared<we::FakeEngine>(); });
        controller = *KRTVimbleExtensionEvaluatorController::make();
        delegate = std::make_shared<KRTVimbleExtensionEvaluatorDelegate>();
        delegate->viewportSize = {800, 600};
        delegate->setExtensionController(controller);
        controller->setDelegate(delegate);
        controller->setObserver([this](const we::WebExtensionController::Event& event) { events.push_back(event.kind); });
        window = KRTVimbleExtensionEvaluatorWindow::make(controller, {800, 600});
        delegate->windows = {window};
    }
    // The browser objects are released first and the scheduler is drained afterwards, so work
    // queued by their release still runs while the fake engine factory is installed.
    void TearDown() override {
        window.reset();
        delegate.reset();
        controller.reset();
        scheduler.runUntilIdle();
        we::WebsiteDataStore::setEngineFactory(nullptr);
    }
    // Asks the delegate for a tab and returns what it hands back, or null when it hands back none.
    // The answer has to arrive during the call: the callback writes to locals, and both are read
    // right after it.
    KRTVimbleExtensionEvaluatorTabPtr openTab(we::WebExtensionWindowPtr inWindow, bool active) {
        we::WebExtensionTabConfiguration configuration;
        configuration.window = std::move(inWindow);
        configuration.shouldBeActive = active;
        configuration.url = "https://elsewhere.test/";
        KRTVimbleExtensionEvaluatorTabPtr opened;
        int calls = 0;
        delegate->webExtensionControllerOpenNewTab(*controller, configuration, nullptr, [&](we::WebExtensionTabPtr tab, std::optional<outside::Error> error) {
            ++calls;
            EXPECT_FALSE(error);
            // Casting a null tab gives null again, so a request answered without a tab passes
            // through here without failing.
            opened = std::dynamic_pointer_cast<KRTVimbleExtensionEvaluatorTab>(tab);
        });
        EXPECT_EQ(calls, 1);
        return opened;
    }

    outside::dispatch::TestScheduler scheduler;
    KRTVimbleExtensionEvaluatorControllerPtr controller;
    std::shared_ptr<KRTVimbleExtensionEvaluatorDelegate> delegate;
    KRTVimbleExtensionEvaluatorWindowPtr window;
    // Collected over the whole test and not reset between steps, so a comparison covers all that
    // happened since SetUp.
    std::vector<we::WebExtensionController::Event::Kind> events;
};

using Kind = we::WebExtensionController::Event::Kind;
// Checks only that no error is passed; it does not notice a completion that is never called.
auto noError = [](std::optional<outside::Error> error) { EXPECT_FALSE(error); };

TEST_F(EvaluatorBrowserTest, ANewWindowHasOneActiveTabWithTheStartingAnswers) {
    ASSERT_EQ(window->tabs().size(), 1u);
    auto tab = window->tabs().front();
    EXPECT_EQ(window->activeTab(), tab);
    EXPECT_TRUE(tab->isSelected());
    EXPECT_EQ(tab->title(), "Example Page");
    EXPECT_EQ(tab->url().absoluteString(), "https://example.com/");
    EXPECT_EQ(tab->window(), window);
    // The web view fills the viewport from its own origin, while the window's frame below has the
    // same size placed at 100, 50 on the simulated screen.
    EXPECT_EQ(tab->webView()->frame(), (we::Rect{0, 0, 800, 600}));
    EXPECT_EQ(tab->webView()->configuration().websiteDataStore, controller->websiteDataStore());
    EXPECT_EQ(window->frame(), (KRTVimbleExtensionEvaluatorRect{100, 50, 800, 600}));
    EXPECT_EQ(window->screenFrame(), (KRTVimbleExtensionEvaluatorRect{0, 0, 1920, 1080}));
    EXPECT_EQ(delegate->webExtensionControllerFocusedWindow(*controller, nullptr), window);
    EXPECT_EQ(delegate->webExtensionControllerOpenWindows(*controller, nullptr).size(), 1u);
}

TEST_F(EvaluatorBrowserTest, RequestsToChangeATabReportSuccessAndChangeNothing) {
    auto tab = window->activeTab();
    // Unlike loadURL, this does change what url() answers. The address differs from the one loaded
    // next, so the check below can tell an ignored load from one that took effect.
    tab->setSimulatedURL(*outside::URL::parse("file:///tmp/page/index.html"));
    tab->loadURL(*outside::URL::parse("https://elsewhere.test/"), noError);
    tab->reload(true, noError);
    tab->goBack(noError);
    tab->goForward(noError);
    tab->setPinned(true, noError);
    tab->setMuted(true, noError);
    tab->setZoomFactor(2.0, noError);
    // The tab is the active one, so a request that took effect would show in isSelected below.
    tab->setSelected(false, noError);
    tab->setReaderModeActive(true, noError);
    window->setFrame({1, 2, 3, 4}, noError);
    EXPECT_EQ(tab->url().absoluteString(), "file:///tmp/page/index.html");
    EXPECT_FALSE(tab->isPinned());
    EXPECT_FALSE(tab->isMuted());
    EXPECT_EQ(tab->zoomFactor(), 1.0);
    EXPECT_TRUE(tab->isSelected());
    EXPECT_EQ(window->frame(), (KRTVimbleExtensionEvaluatorRect{100, 50, 800, 600}));
    EXPECT_TRUE(events.empty());
}

TEST_F(EvaluatorBrowserTest, OpeningActivatingAndClosingTabs) {
    auto first = window->activeTab();
    // Not asked to be active: the active tab stays.
    auto background = openTab(nullptr, false);
    // The request named no window, and the tab still joins the delegate's only one.
    ASSERT_TRUE(background);
    EXPECT_EQ(window->tabs().size(), 2u);
    EXPECT_EQ(window->activeTab(), first);
    EXPECT_FALSE(background->isSelected());
    EXPECT_EQ(background->title(), "Example Page");

    background->activate(noError);
    EXPECT_EQ(window->activeTab(), background);
    // Opening in the background reports TabOpened alone; the activation adds TabActivated as a
    // separate event.
    EXPECT_EQ(events, (std::vector<Kind>{Kind::TabOpened, Kind::TabActivated}));

    // Closing the active tab of two hands the activity to the remaining one; closing the last
    // leaves no tab.
    background->close(noError);
    EXPECT_EQ(window->tabs(), std::vector<KRTVimbleExtensionEvaluatorTabPtr>{first});
    EXPECT_EQ(window->activeTab(), first);
    // The test's own reference keeps the tab alive after the window drops it, so it can still be
    // asked whether it is selected.
    first->close(noError);
    EXPECT_TRUE(window->tabs().empty());
    EXPECT_FALSE(window->activeTab());
    EXPECT_FALSE(first->isSelected());

    // A duplicate joins the window inactive.
    auto active = openTab(window, true);
    KRTVimbleExtensionEvaluatorTabPtr copy;
    // The completion runs during the call, as copy is checked directly afterwards.
    active->duplicate({}, [&](auto tab, auto error) {
        EXPECT_FALSE(error);
        copy = tab;
    });
    ASSERT_TRUE(copy);
    EXPECT_EQ(window->tabs().size(), 2u);
    EXPECT_EQ(window->activeTab(), active);
}

TEST_F(EvaluatorBrowserTest, NewWindowsAndTabsWithoutAWindowOrController) {
    KRTVimbleExtensionEvaluatorWindowPtr opened;
    delegate->webExtensionControllerOpenNewWindow(*controller, nullptr, [&](auto made, auto error) {
        EXPECT_FALSE(error);
        opened = made;
    });
    ASSERT_TRUE(opened);
    EXPECT_EQ(delegate->windows.size(), 2u);
    EXPECT_EQ(opened->tabs().size(), 1u);
    // A new window takes its size from the delegate's viewportSize, set to 800 by 600 in SetUp.
    EXPECT_EQ(opened->viewportSize(), (KRTVimbleExtensionEvaluatorSize{800, 600}));
    // A closed window stays among the windows.
    opened->close(noError);
    EXPECT_EQ(delegate->windows.size(), 2u);
    // The new window's first tab raises no TabOpened; only the window itself is announced.
    EXPECT_EQ(events, (std::vector<Kind>{Kind::WindowOpened, Kind::WindowClosed}));

    // With no window at all the extension gets no tab and no error.
    delegate->windows.clear();
    EXPECT_FALSE(openTab(nullptr, true));
    // A tab whose controller went cannot be duplicated.
    auto orphan = KRTVimbleExtensionEvaluatorWindow::make(nullptr, {10, 10});
    int calls = 0;
    // Having neither a tab nor an error is the expected answer, so a caller must test the tab and
    // not rely on the error alone. The completion still runs exactly once.
    orphan->activeTab()->duplicate({}, [&](auto tab, auto error) {
        ++calls;
        EXPECT_FALSE(tab);
        EXPECT_FALSE(error);
    });
    EXPECT_EQ(calls, 1);
}

TEST_F(EvaluatorBrowserTest, PresentingAPopupClosesItAtOnce) {
    outside::Value::Dictionary action{{"default_popup", outside::Value(std::string("popup.html"))}};
    auto extension = we::WebExtension::make(outside::Value::Dictionary{{"manifest_version", outside::Value(3)}, {"action", outside::Value(action)}});
    auto popupAction = std::make_shared<we::WebExtensionAction>(extension, &action);
    // Gives the action a loaded popup, so that its disappearance can be seen after the delegate
    // was asked to present it.
    popupAction->setPopupWebView(we::WebView::make({0, 0, 100, 100}, {}));
    int calls = 0;
    // The presentation is answered as a success even though the popup is gone when the call
    // returns.
    delegate->webExtensionControllerPresentPopup(*controller, popupAction, nullptr, [&](auto error) {
        ++calls;
        EXPECT_FALSE(error);
    });
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(popupAction->popupWebView());
}

}  // namespace
