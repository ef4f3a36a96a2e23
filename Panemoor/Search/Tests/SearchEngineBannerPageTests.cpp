// The banner detector script in a real headless Chromium against a loopback page: what it posts
// from its own script world as a banner appears, is hidden and is pressed afterwards.
#include <gtest/gtest.h>

#include <algorithm>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/LoopbackHTTPServer.h"
#include "Outside/WebEngine/ChromiumEngine.h"
#include "Outside/WebEngine/WebView.h"
#include "Panemoor/Search/KRTSearchEngineBannerDetectionMessageHandler.h"
#include "Panemoor/WebViewHelpers/WebView/ContentWorldPanemoorExtras.h"
#include "Panemoor/WebViewHelpers/WebView/UserScriptPanemoorExtras.h"

using namespace outside;
using namespace outside::webengine;
using namespace std::chrono_literals;

namespace {

// Collects the posts in order of arrival. The two vectors grow together, so one index describes
// one post; "?" stands for a body without a readable kind and "-" for one without a category, as
// with the test's own marker.
struct Posts : ScriptMessageHandler {
    void didReceiveScriptMessage(const ScriptMessage& message) override {
        const auto* body = message.body.asDictionary();
        const Value* kind = body ? &body->at("kind") : nullptr;
        kinds.push_back(kind && kind->asString() ? *kind->asString() : std::string("?"));
        const Value* category = message.body.find("category");
        categories.push_back(category && category->asString() ? *category->asString() : std::string("-"));
    }
    std::vector<std::string> kinds;
    std::vector<std::string> categories;
};

class SearchEngineBannerPage : public ::testing::Test {
protected:
    void open(std::string body) {
        WebViewConfiguration configuration;
        // The script and its handler are put in the same content world, since the script posts
        // from there. Both are in place before the view is made and the page loads, so a banner
        // present from the start can be reported.
        configuration.userContentController->addUserScript(lumora_userScriptWithSource(
            lumora_searchEngineBannerDetectorScriptSource(), UserScriptInjectionTime::AtDocumentStart, true, {}, {},
            "lumora://SearchEngineBannerDetector.js", lumora_searchEngineBannerDetectionContentWorld()));
        configuration.userContentController->addScriptMessageHandler(posts, lumora_searchEngineBannerDetectionContentWorld(),
                                                                     "lumoraSearchEngineBannerDetection");
        configuration.websiteDataStore = WebsiteDataStore::nonPersistentDataStore();
        view = WebView::make({0, 0, 640, 480}, configuration);
        outside::testing::LoopbackHTTPServer::Response page;
        page.headers = {{"Content-Type", "text/html"}};
        page.body = std::move(body);
        server.setResponse("/", page);
        std::optional<Status> loaded;
        // The callback writes to a local, so the wait below has to see it filled before this
        // function returns.
        view->load(server.url("/"), [&](Status s) { loaded = s; });
        ASSERT_TRUE(scheduler.runUntilRealtime([&] { return loaded.has_value(); }, 30s));
    }

    // Runs `script` in the detector's world, then posts a marker from there: posts of one world
    // arrive in order, so once the marker is in, whatever the script made the detector post at
    // once is too (a mutation watch posts after the script, so after the marker).
    void runThenMark(const std::string& script) {
        // Earlier posts may already include a marker, so the search starts behind them and finds
        // only a new one.
        const auto before = posts->kinds.size();
        // The closing "true" gives the evaluation a plain value instead of whatever postMessage
        // returns.
        view->evaluateJavaScript(script + ";lumora.messageHandlers.lumoraSearchEngineBannerDetection.postMessage({kind: 'marker'}); true",
                                 std::nullopt, lumora_searchEngineBannerDetectionContentWorld(), [](Result<Value>) {});
        ASSERT_TRUE(scheduler.runUntilRealtime(
            [&] { return std::find(posts->kinds.begin() + std::ptrdiff_t(before), posts->kinds.end(), "marker") != posts->kinds.end(); },
            30s));
    }

    void TearDown() override {
        // The view goes first, and the work its closing leaves behind is run while the scheduler
        // and server still exist.
        view.reset();
        scheduler.runUntilIdle();
    }

    dispatch::TestScheduler scheduler;
    outside::testing::LoopbackHTTPServer server;
    std::shared_ptr<Posts> posts = std::make_shared<Posts>();
    std::shared_ptr<WebView> view;
};

TEST_F(SearchEngineBannerPage, APressAfterTheBannerWasDismissedIsNotAnInteraction) {
    if (!chromiumExecutable()) GTEST_SKIP() << "no Chromium executable";
    open("<html><body><div id=\"banner\" role=\"dialog\"><a href=\"googlechrome://open\">Get the app</a>"
         "<button id=\"later\">Later</button></div></body></html>");
    // The first post is awaited before the page is changed, so the banner is known to have been
    // seen while it was visible.
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return !posts->kinds.empty(); }, 30s));
    EXPECT_EQ(posts->kinds, std::vector<std::string>{"appearance"});

    runThenMark("document.getElementById('banner').setAttribute('aria-hidden', 'true')");
    // The marker does not prove that the dismissal has arrived, because the mutation watch posts
    // later. Pressing before this wait ends could hit a banner the detector still takes for shown.
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return std::count(posts->kinds.begin(), posts->kinds.end(), "dismissed") == 1; }, 30s));
    runThenMark("document.getElementById('later').dispatchEvent(new PointerEvent('pointerdown', {bubbles: true}))");
    // The first marker stands ahead of "dismissed" for the reason given at runThenMark. The second
    // follows with no "interaction" in between, which shows that the press on the hidden banner
    // was ignored; without the marker, a late post could be missed.
    EXPECT_EQ(posts->kinds, (std::vector<std::string>{"appearance", "marker", "dismissed", "marker"}));
}

TEST_F(SearchEngineBannerPage, APressInsideAShownBannerIsAnInteractionOnce) {
    if (!chromiumExecutable()) GTEST_SKIP() << "no Chromium executable";
    open("<html><body><div id=\"banner\" role=\"dialog\"><a href=\"googlechrome://open\">Get the app</a>"
         "<button id=\"later\">Later</button></div></body></html>");
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return !posts->kinds.empty(); }, 30s));
    // Two presses in one script give a single "interaction". The button is not the link that opens
    // the app, so a press anywhere inside the banner may count, and the event bubbles so that a
    // listener further up can hear it.
    runThenMark("for (let i = 0; i < 2; ++i) document.getElementById('later').dispatchEvent(new PointerEvent('pointerdown', {bubbles: true}))");
    // "interaction" comes before the marker, so it is posted while the press is being handled and
    // no extra wait is needed.
    EXPECT_EQ(posts->kinds, (std::vector<std::string>{"appearance", "interaction", "marker"}));
    // Every post of a banner carries the category found at its appearance.
    EXPECT_EQ(posts->categories, (std::vector<std::string>{"chrome", "chrome", "-"}));
}

}  // namespace
