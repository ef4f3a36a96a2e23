// The quick website search scripts in a real headless Chromium against a loopback page: the
// OpenSearch link and a submitted search form reach the delegate from the "Panemoor" world.
#include <gtest/gtest.h>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/LoopbackHTTPServer.h"
#include "Outside/WebEngine/ChromiumEngine.h"
#include "Outside/WebEngine/WebView.h"
#include "Panemoor/WebViewHelpers/WebView/ContentWorldPanemoorExtras.h"
#include "Panemoor/WebViewHelpers/WebView/KRTQuickWebsiteSearchJavaScriptInjectionController.h"
#include "Panemoor/WebViewHelpers/WebView/KRTQuickWebsiteSearchUserScriptProvider.h"

using namespace outside;
using namespace outside::webengine;
using namespace std::chrono_literals;

namespace {

struct Delegate : KRTQuickWebsiteSearchJavaScriptInjectionControllerDelegate {
    void receivedOpenSearchSchemaURL(KRTQuickWebsiteSearchJavaScriptInjectionController&, const std::string& url, WebView&) override {
        openSearch.push_back(url);
    }
    void receivedDetectedSearchURLString(KRTQuickWebsiteSearchJavaScriptInjectionController&, const std::string& s, WebView&,
                                         const FrameInfo& frame) override {
        detected.push_back(s);
        mainFrame = frame.isMainFrame;
    }
    std::vector<std::string> openSearch, detected;
    bool mainFrame = false;
};

TEST(QuickWebsiteSearchPage, FindsTheOpenSearchLinkAndTheSearchURLTemplate) {
    if (!chromiumExecutable()) GTEST_SKIP() << "no Chromium executable";
    dispatch::TestScheduler scheduler;
    outside::testing::LoopbackHTTPServer server;
    outside::testing::LoopbackHTTPServer::Response page;
    page.headers = {{"Content-Type", "text/html"}};
    page.body = "<html><head><link rel=\"search\" type=\"application/opensearchdescription+xml\" href=\"/os.xml\"></head><body>"
                "<form id=\"f\" action=\"/find\" method=\"get\"><input name=\"q\" value=\"blue shoes\">"
                "<input type=\"hidden\" name=\"lang\" value=\"en gb\"><input type=\"checkbox\" name=\"safe\">"
                "<input type=\"submit\" name=\"go\" value=\"Go\"></form></body></html>";
    server.setResponse("/", page);
    outside::testing::LoopbackHTTPServer::Response results;
    results.headers = {{"Content-Type", "text/html"}};
    results.body = "<p>results</p>";
    server.setResponse("/find", results);

    auto controller = std::make_shared<KRTQuickWebsiteSearchJavaScriptInjectionController>(
        std::make_shared<KRTQuickWebsiteSearchUserScriptProvider>(), lumora_sharedUIContentWorld());
    auto delegate = std::make_shared<Delegate>();
    controller->setDelegate(delegate);
    WebViewConfiguration configuration;
    controller->addUserScriptsToUserContentController(configuration.userContentController);
    configuration.websiteDataStore = WebsiteDataStore::nonPersistentDataStore();
    auto view = WebView::make({0, 0, 640, 480}, configuration);

    std::optional<Status> loaded;
    view->load(server.url("/"), [&](Status s) { loaded = s; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return loaded.has_value() && !delegate->openSearch.empty(); }, 30s));
    EXPECT_EQ(delegate->openSearch, std::vector<std::string>{server.url("/os.xml")});

    // The page's own world submits the form, as a user pressing Return would.
    std::optional<Result<Value>> submitted;
    view->evaluateJavaScript("document.getElementById('f').requestSubmit(); true", std::nullopt, ContentWorld::pageWorld(),
                             [&](Result<Value> r) { submitted = std::move(r); });
    // The evaluation's answer is waited for too: it writes into this frame.
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return submitted.has_value() && !delegate->detected.empty(); }, 30s));
    EXPECT_EQ(delegate->detected[0], server.url("/find") + "?q={searchTerms}&lang=en+gb");
    EXPECT_TRUE(delegate->mainFrame);
    view.reset();
    scheduler.runUntilIdle();
}

}  // namespace
