// The quick website search scripts in a real headless Chromium against a loopback page: the
// OpenSearch link and a submitted search form reach the delegate from the "Panemoor" world.
// Chromium has no flat-tree collector for script worlds, so the forms' controls are found by
// the detector's own walk over the tree and its open shadow trees: these tests prove that walk.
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
    void receivedOpenSearchSchemaURL(KRTQuickWebsiteSearchJavaScriptInjectionController&, const URL& url, WebView&) override {
        openSearch.push_back(url.absoluteString());
    }
    void receivedDetectedSearchURLString(KRTQuickWebsiteSearchJavaScriptInjectionController&, const std::string& s, WebView&,
                                         const FrameInfo& frame) override {
        detected.push_back(s);
        mainFrame = frame.isMainFrame;
    }
    std::vector<std::string> openSearch, detected;
    bool mainFrame = false;
};

// A loopback page with the two scripts injected, loaded until its OpenSearch link arrived.
class QuickWebsiteSearchPage : public ::testing::Test {
protected:
    void open(std::string body) {
        outside::testing::LoopbackHTTPServer::Response page;
        page.headers = {{"Content-Type", "text/html"}};
        page.body = std::move(body);
        server.setResponse("/", page);
        controller = std::make_shared<KRTQuickWebsiteSearchJavaScriptInjectionController>(
            std::make_shared<KRTQuickWebsiteSearchUserScriptProvider>(), lumora_sharedUIContentWorld());
        controller->setDelegate(delegate);
        WebViewConfiguration configuration;
        controller->addUserScriptsToUserContentController(configuration.userContentController);
        configuration.websiteDataStore = WebsiteDataStore::nonPersistentDataStore();
        view = WebView::make({0, 0, 640, 480}, configuration);
        std::optional<Status> loaded;
        view->load(server.url("/"), [&](Status s) { loaded = s; });
        ASSERT_TRUE(scheduler.runUntilRealtime([&] { return loaded.has_value() && !delegate->openSearch.empty(); }, 30s));
    }

    // Runs `script` in the page's own world, as the person's actions would, until `count`
    // search URLs have arrived.
    void submitUntilDetected(const std::string& script, std::size_t count) {
        std::optional<Result<Value>> submitted;
        view->evaluateJavaScript(script, std::nullopt, ContentWorld::pageWorld(), [&](Result<Value> r) { submitted = std::move(r); });
        // The evaluation's answer is waited for too: it writes into this frame.
        ASSERT_TRUE(scheduler.runUntilRealtime([&] { return submitted.has_value() && delegate->detected.size() >= count; }, 30s));
    }

    void TearDown() override {
        view.reset();
        scheduler.runUntilIdle();
    }

    dispatch::TestScheduler scheduler;
    outside::testing::LoopbackHTTPServer server;
    std::shared_ptr<KRTQuickWebsiteSearchJavaScriptInjectionController> controller;
    std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
    std::shared_ptr<WebView> view;
};

TEST_F(QuickWebsiteSearchPage, FindsTheOpenSearchLinkAndTheSearchURLTemplate) {
    if (!chromiumExecutable()) GTEST_SKIP() << "no Chromium executable";
    outside::testing::LoopbackHTTPServer::Response results;
    results.headers = {{"Content-Type", "text/html"}};
    results.body = "<p>results</p>";
    server.setResponse("/find", results);
    open("<html><head><link rel=\"search\" type=\"application/opensearchdescription+xml\" href=\"/os.xml\"></head><body>"
         "<form id=\"f\" action=\"/find\" method=\"get\"><input type=\"hidden\" name=\"t\" value=\"{searchTerms}\">"
         "<input name=\"q\" value=\"blue shoes\">"
         "<input type=\"hidden\" name=\"lang\" value=\"en gb\"><input type=\"checkbox\" name=\"safe\">"
         "<input type=\"submit\" name=\"go\" value=\"Go\"></form></body></html>");
    EXPECT_EQ(delegate->openSearch, std::vector<std::string>{server.url("/os.xml")});
    submitUntilDetected("document.getElementById('f').requestSubmit(); true", 1);
    EXPECT_EQ(delegate->detected[0], server.url("/find") + "?t=%7BsearchTerms%7D&q={searchTerms}&lang=en+gb&go=Go");
    EXPECT_TRUE(delegate->mainFrame);
}

TEST_F(QuickWebsiteSearchPage, OnlySimpleSearchFormsAreReported) {
    if (!chromiumExecutable()) GTEST_SKIP() << "no Chromium executable";
    open("<html><head>"
                "<link rel=\"search\" type=\"application/opensearchdescription+xml\" href=\"/first.xml\">"
                "<link rel=\"search\" type=\"application/opensearchdescription+xml\" href=\"/second.xml\"></head><body>"
                "<form id=\"two\" action=\"/find\"><input name=\"q\" value=\"a\"><input type=\"email\" name=\"e\" value=\"b@c.example\"></form>"
                "<form id=\"post\" action=\"/find\" method=\"post\"><input name=\"q\" value=\"a\"></form>"
                "<form id=\"js\" action=\"javascript:void(0)\"><input name=\"q\" value=\"a\"></form>"
                "<form id=\"moved\" action=\"/find\"><input name=\"q\" value=\"a\">"
                "<select name=\"s\"><option>one</option><option>two</option><option id=\"three\">three</option></select></form>"
                "<form id=\"submits\" action=\"/find?old=1#top\"><input name=\"q\" value=\"a\"><input type=\"hidden\" name=\"h\" value=\"a b&amp;c\">"
                "<button type=\"submit\" name=\"first\" value=\"1\">1</button><button id=\"second\" type=\"submit\" name=\"second\" value=\"2\">2</button>"
                "</form>"
                "<form id=\"unnamed\" action=\"/find\"><input name=\"q\" value=\"a\">"
                "<button type=\"submit\" value=\"1\">1</button><button id=\"named\" type=\"submit\" name=\"go\" value=\"2\">2</button></form>"
                "<script>window.addEventListener('submit', e => e.preventDefault());"
                "document.getElementById('three').selected = true;</script>"
                "</body></html>");
    EXPECT_EQ(delegate->openSearch, std::vector<std::string>{server.url("/first.xml")});

    // Forms that are not simple searches come first; the last two post, in order, so when they
    // have arrived nothing else did.
    submitUntilDetected("for (const id of ['two', 'post', 'js', 'moved']) document.getElementById(id).requestSubmit();"
                        "document.getElementById('submits').requestSubmit(document.getElementById('second'));"
                        "document.getElementById('unnamed').requestSubmit(document.getElementById('named')); true",
                        2);
    EXPECT_EQ(delegate->detected, (std::vector<std::string>{server.url("/find") + "?q={searchTerms}&h=a+b%26c&first=1#top",
                                                            server.url("/find") + "?q={searchTerms}&go=2"}));
}

}  // namespace
