/*
 * Checks which scripts and message handlers each kind of user content controller ends up with, and
 * in which content world. Two helpers flatten a controller into lists of names, so a whole set is
 * compared at once, order included. Content worlds, the AutoFill switch, the shared controllers
 * and the web engine factory belong to the process, so tests that change the switch or the factory
 * put it back. The last part feeds hand-built script messages to a quick website search controller
 * and looks at what its delegate receives.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/WebEngine/FakeEngine.h"
#include "Outside/WebEngine/WebView.h"
#include "Panemoor/WebViewHelpers/WebView/ContentWorldPanemoorExtras.h"
#include "Panemoor/InPageScripting/AutoFill/KRTAutoFillJavaScriptInjectionController.h"
#include "Panemoor/WebViewHelpers/WebView/KRTJavaScriptInjectionController.h"
#include "Panemoor/WebViewHelpers/WebView/KRTQuickWebsiteSearchJavaScriptInjectionController.h"
#include "Panemoor/Search/KRTSearchEngineBannerDetectionMessageHandler.h"
#include "Panemoor/WebViewHelpers/WebView/UserContentControllerPanemoorExtras.h"

using namespace outside;
using namespace outside::webengine;

namespace {

// Writes a handler as name@world, for example LumoraReaderView@LumoraReaderArticleFinder. The
// world is included because the same name is registered in different worlds, and a bare name would
// hide a handler placed in the wrong one.
std::vector<std::string> handlerNames(const UserContentControllerPtr& c) {
    std::vector<std::string> out;
    for (const auto& h : c->scriptMessageHandlers()) out.push_back(h.name + "@" + (h.world->isPageWorld() ? "page" : h.world->name()));
    return out;
}

std::vector<std::string> scriptURLs(const UserContentControllerPtr& c) {
    std::vector<std::string> out;
    for (const auto& s : c->userScripts()) out.push_back(s.associatedURL);
    return out;
}

// Only the shared interface world permits autofill, and only the sharing link extractor's world
// may create JS handles. The options checked without a table column must be the same for every
// world listed.
TEST(ContentWorlds, NamedOnceWithTheirOptions) {
    struct Case {
        ContentWorldPtr (*make)();
        const char* name;
        bool shadowRoots, autofill, jsHandles;
    };
    const Case cases[] = {
        {lumora_sharedUIContentWorld, "Panemoor", true, true, false},
        {lumora_readerArticleFinderContentWorld, "LumoraReaderArticleFinder", true, false, false},
        {lumora_readerViewContentWorld, "LumoraReaderView", true, false, false},
        {lumora_sharingLinkExtractorContentWorld, "LumoraSharingLinkExtractor", false, false, true},
        {lumora_schemaDataExtractorContentWorld, "LumoraSchemaDataExtractor", false, false, false},
        {lumora_searchEngineBannerDetectionContentWorld, "LumoraSearchEngineBannerDetection", false, false, false},
    };
    for (const auto& c : cases) {
        auto world = c.make();
        // Pointer equality: a second call must return the same world, not another one that merely
        // has the same name.
        EXPECT_EQ(world, c.make()) << c.name;
        EXPECT_EQ(world->name(), c.name);
        const auto& o = world->configuration();
        EXPECT_TRUE(o.disableLegacyBuiltinOverrides) << c.name;
        EXPECT_FALSE(o.inspectable) << c.name;
        EXPECT_EQ(o.allowAccessToClosedShadowRoots, c.shadowRoots) << c.name;
        EXPECT_EQ(o.allowAutofill, c.autofill) << c.name;
        EXPECT_EQ(o.allowJSHandleCreation, c.jsHandles) << c.name;
    }
    EXPECT_EQ(lumora_readerArticleFinderContentWorldIdentifier(), lumora_readerArticleFinderContentWorld()->name());
    EXPECT_EQ(lumora_searchEngineBannerDetectionContentWorldIdentifier(), "LumoraSearchEngineBannerDetection");
}

// Adding is idempotent per controller: the first call gives two scripts and two handlers, and the
// repeats change neither count, even with the private flag set. A fresh controller filled with
// that flag stays empty, which also relies on the AutoFill switch being off.
TEST(InjectionControllers, ScriptsReachAControllerOnceAndNeverQuickSearchInPrivate) {
    auto controller = UserContentController::make();
    KRTJavaScriptInjectionController::addAllInjectionControllerScriptsToUserContentController(controller, false);
    auto scripts = controller->userScripts().size();
    auto handlers = controller->scriptMessageHandlers().size();
    EXPECT_EQ(scripts, 2u);
    EXPECT_EQ(handlerNames(controller), (std::vector<std::string>{"quickWebsiteSearchFoundOpenSearchURL@Panemoor",
                                                                  "quickWebsiteSearchDetectedSearchURL@Panemoor"}));
    KRTJavaScriptInjectionController::addAllInjectionControllerScriptsToUserContentController(controller, false);
    KRTJavaScriptInjectionController::addAllInjectionControllerScriptsToUserContentController(controller, true);
    EXPECT_EQ(controller->userScripts().size(), scripts);
    EXPECT_EQ(controller->scriptMessageHandlers().size(), handlers);

    auto privateController = UserContentController::make();
    KRTJavaScriptInjectionController::addAllInjectionControllerScriptsToUserContentController(privateController, true);
    EXPECT_TRUE(privateController->userScripts().empty());
    EXPECT_TRUE(privateController->scriptMessageHandlers().empty());
}

TEST(InjectionControllers, AutoFillScriptsOnlyWhenDrivenByTheInterfaceProcess) {
    struct CountingProvider : KRTUserScriptProvider {
        std::vector<UserScript> userScriptsInContentWorld(const ContentWorldPtr&) override {
            ++asked;
            return {};
        }
        int asked = 0;
    };
    auto provider = std::make_shared<CountingProvider>();
    auto autofill = KRTAutoFillJavaScriptInjectionController::sharedController();
    auto saved = autofill->userScriptProvider();
    // The shared controller's provider is plain; count through a controller of the same kind.
    EXPECT_FALSE(KRTAutoFillJavaScriptInjectionController::isAutoFillDrivenByUIProcess());
    // The private flag keeps the quick website search scripts out, so whatever turns up in the
    // list comes from AutoFill: nothing with the switch off, one script with it on.
    auto off = UserContentController::make();
    KRTJavaScriptInjectionController::addAllInjectionControllerScriptsToUserContentController(off, true);
    EXPECT_TRUE(off->userScripts().empty());

    KRTAutoFillJavaScriptInjectionController::setAutoFillDrivenByUIProcess(true);
    auto on = UserContentController::make();
    KRTJavaScriptInjectionController::addAllInjectionControllerScriptsToUserContentController(on, true);
    // Switched back before the assertion, because a failing ASSERT leaves the test at once and
    // later tests would then find an AutoFill script in their lists.
    KRTAutoFillJavaScriptInjectionController::setAutoFillDrivenByUIProcess(false);
    ASSERT_EQ(on->userScripts().size(), 1u) << "the AutoFill bootstrapper";
    EXPECT_EQ(on->userScripts()[0].associatedURL, "AutoFillBootstrapper.js");

    // Plays both roles, injection controller and message handler. The test never calls the handler
    // method itself, so the count rises only if adding the user scripts also registers the
    // handler.
    struct Answering : KRTJavaScriptInjectionController, KRTJavaScriptInjectionControllerScriptMessageHandler {
        using KRTJavaScriptInjectionController::KRTJavaScriptInjectionController;
        void addScriptMessageHandlerToUserContentController(const UserContentControllerPtr&) override { ++called; }
        int called = 0;
    };
    auto answering = std::make_shared<Answering>(provider, lumora_sharedUIContentWorld());
    answering->addUserScriptsToUserContentController(UserContentController::make());
    EXPECT_EQ(provider->asked, 1);
    EXPECT_EQ(answering->called, 1) << "called even when the provider has no scripts";
    EXPECT_EQ(saved, autofill->userScriptProvider());
}

// The default-profile accessor keeps returning one controller, while the create function returns a
// new one per call. Whole ordered lists are compared, so adding, dropping or reordering an entry
// in the setup shows up here.
TEST(SharedUserContentControllers, HoldWhatEachKindOfWebViewNeeds) {
    EXPECT_EQ(lumora_defaultProfileUserContentController(), lumora_defaultProfileUserContentController());
    EXPECT_NE(lumora_createUserContentController(), lumora_createUserContentController());

    auto standard = lumora_defaultProfileUserContentController();
    EXPECT_EQ(scriptURLs(standard), (std::vector<std::string>{"", "", "lumora://SchemaDataExtractorQuirk.js",
                                                              "lumora://SearchEngineBannerDetector.js"}));
    EXPECT_EQ(handlerNames(standard),
              (std::vector<std::string>{"quickWebsiteSearchFoundOpenSearchURL@Panemoor", "quickWebsiteSearchDetectedSearchURL@Panemoor",
                                        "LumoraReaderArticleFinder@LumoraReaderArticleFinder",
                                        "lumoraSearchEngineBannerDetection@LumoraSearchEngineBannerDetection"}));
    // The quirk script is at index 2 because the two quick website search scripts come ahead of
    // it. It runs in the page's own world, unlike the handlers above, which sit in named worlds.
    auto quirk = standard->userScripts()[2];
    EXPECT_TRUE(quirk.contentWorld->isPageWorld());
    EXPECT_EQ(quirk.injectionTime, UserScriptInjectionTime::AtDocumentStart);
    EXPECT_TRUE(quirk.matchesURL("https://www.socialsite.example/profile"));
    EXPECT_FALSE(quirk.matchesURL("http://socialsite.example/"));

    auto privateBrowsing = lumora_privateBrowsingUserContentController();
    EXPECT_EQ(scriptURLs(privateBrowsing), (std::vector<std::string>{"lumora://SchemaDataExtractorQuirk.js"}));
    EXPECT_EQ(handlerNames(privateBrowsing), (std::vector<std::string>{"LumoraReaderArticleFinder@LumoraReaderArticleFinder"}));

    EXPECT_TRUE(lumora_readerUserContentController()->userScripts().empty());
    EXPECT_EQ(handlerNames(lumora_readerUserContentController()), (std::vector<std::string>{"LumoraReaderView@LumoraReaderView"}));
    // Same handler name as in the reader's controller, but registered in the article finder's
    // world.
    EXPECT_EQ(handlerNames(lumora_readingListFetcherUserContentController()),
              (std::vector<std::string>{"LumoraReaderView@LumoraReaderArticleFinder"}));
    EXPECT_EQ(handlerNames(lumora_webExtensionUserContentController()),
              (std::vector<std::string>{"quickWebsiteSearchFoundOpenSearchURL@Panemoor", "quickWebsiteSearchDetectedSearchURL@Panemoor",
                                        "LumoraReaderArticleFinder@LumoraReaderArticleFinder"}));
}

TEST(SharedUserContentControllers, FourBannerPatternsPerSearchHostSuffixInOrder) {
    const auto& patterns = lumora_searchEngineBannerDetectorIncludePatterns();
    const auto& suffixes = KRTGoogleSearchHostSuffixes();
    ASSERT_EQ(patterns.size(), suffixes.size() * 4);
    const std::string& first = suffixes[0];
    EXPECT_EQ(patterns[0], "https://" + first.substr(1) + "/");
    EXPECT_EQ(patterns[1], "https://" + first.substr(1) + "/search*");
    EXPECT_EQ(patterns[2], "https://www" + first + "/");
    EXPECT_EQ(patterns[3], "https://www" + first + "/search*");
    UserScript detector;
    detector.includeMatchPatternStrings = patterns;
    // The trailing * of the search pattern covers the query. The root pattern ends in a plain
    // slash, so it does not reach /maps.
    EXPECT_TRUE(detector.matchesURL("https://www" + first + "/search?q=x"));
    EXPECT_FALSE(detector.matchesURL("https://www" + first + "/maps"));
}

class QuickWebsiteSearchTest : public ::testing::Test {
protected:
    struct Delegate : KRTQuickWebsiteSearchJavaScriptInjectionControllerDelegate {
        void receivedOpenSearchSchemaURL(KRTQuickWebsiteSearchJavaScriptInjectionController&, const URL& url, WebView&) override {
            openSearch.push_back(url.absoluteString());
        }
        void receivedDetectedSearchURLString(KRTQuickWebsiteSearchJavaScriptInjectionController&, const std::string& s, WebView&,
                                             const FrameInfo& frame) override {
            detected.push_back(s + " in " + frame.frameID);
        }
        std::vector<std::string> openSearch, detected;
    };
    // The factory goes in before the data store and the view are made, so that the view runs on
    // the fake engine. It is static, so TearDown has to clear it or the next test would inherit
    // it.
    void SetUp() override {
        engine_ = std::make_shared<FakeEngine>();
        WebsiteDataStore::setEngineFactory([e = engine_](const WebsiteDataStore&) { return e; });
        WebViewConfiguration c;
        c.websiteDataStore = WebsiteDataStore::nonPersistentDataStore();
        view_ = WebView::make({0, 0, 10, 10}, c);
    }
    void TearDown() override { WebsiteDataStore::setEngineFactory(nullptr); }
    // Builds a message as if frame-1 had posted it. With withView false the weak pointer is empty,
    // as for a view that has already gone.
    ScriptMessage message(std::string name, Value body, bool withView = true) {
        return ScriptMessage{std::move(name), std::move(body), lumora_sharedUIContentWorld(), {"frame-1", "", "", "", "", false, std::nullopt},
                             withView ? std::weak_ptr<WebView>(view_) : std::weak_ptr<WebView>()};
    }
    // Members are destroyed in reverse order, so the scheduler is still there while the view and
    // the engine go down.
    dispatch::TestScheduler scheduler_;
    std::shared_ptr<FakeEngine> engine_;
    WebViewPtr view_;
};

TEST_F(QuickWebsiteSearchTest, MessagesReachTheDelegateOnlyWhenWellFormed) {
    auto controller = std::make_shared<KRTQuickWebsiteSearchJavaScriptInjectionController>(std::make_shared<KRTUserScriptProvider>(),
                                                                                          lumora_sharedUIContentWorld());
    auto delegate = std::make_shared<Delegate>();
    // Sent before a delegate is set, this must be dropped and not queued: a later delivery would
    // put the URL in the final list twice.
    controller->didReceiveScriptMessage(message("quickWebsiteSearchFoundOpenSearchURL", Value("https://s.test/os.xml")));
    EXPECT_TRUE(delegate->openSearch.empty()) << "no delegate yet";
    controller->setDelegate(delegate);
    controller->didReceiveScriptMessage(message("quickWebsiteSearchFoundOpenSearchURL", Value("https://s.test/os.xml")));
    // Three messages that must vanish: a string that is no URL, an integer body, and a good URL
    // whose message has no view.
    controller->didReceiveScriptMessage(message("quickWebsiteSearchFoundOpenSearchURL", Value("not a url")));
    controller->didReceiveScriptMessage(message("quickWebsiteSearchFoundOpenSearchURL", Value(std::int64_t{1})));
    controller->didReceiveScriptMessage(message("quickWebsiteSearchFoundOpenSearchURL", Value("https://s.test/x"), false));
    // Delivered as the string it was, placeholder braces included. The delegate appends the frame
    // ID, which gives the "in frame-1" ending expected below.
    controller->didReceiveScriptMessage(message("quickWebsiteSearchDetectedSearchURL", Value("https://s.test/?q={searchTerms}")));
    controller->didReceiveScriptMessage(message("somethingElse", Value("x")));
    EXPECT_EQ(delegate->openSearch, std::vector<std::string>{"https://s.test/os.xml"});
    EXPECT_EQ(delegate->detected, std::vector<std::string>{"https://s.test/?q={searchTerms} in frame-1"});
}

}  // namespace
