// Erasquill in a real headless Chromium: a person picks the banner of a loopback page, hides
// it, keeps the change, and after a reload the banner stays hidden through the generated rule.
#include <gtest/gtest.h>

#include <map>

#include "Outside/ContentRules/ContentRuleListStore.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/LoopbackHTTPServer.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/WebEngine/ChromiumEngine.h"
#include "Outside/WebEngine/WebView.h"
#include "Panemoor/InPageScripting/Erasquill/KRTErasquillController.h"
#include "Panemoor/InPageScripting/Erasquill/KRTErasquillImageAnalysis.h"
#include "Panemoor/InPageScripting/Erasquill/KRTErasquillStyleSheet.h"
#include "Outside/Marrowin/Support/KRTAnalyticsLogger.h"
#include "Outside/Marrowin/Support/KRTInternalFeedbackSnagboard.h"
#include "Panemoor/InPageScripting/Erasquill/KRTPrivateBrowsingUserDefinedContentBlockerManager.h"

using namespace std::chrono_literals;
namespace webengine = outside::webengine;

namespace {

struct ErasquillTestQuirks final : KRTErasquillQuirksManager {
    std::optional<KRTErasquillQuirks> quirksForHighLevelDomain(const std::string& domain) override {
        asked.push_back(domain);
        return KRTErasquillQuirks{domain, ignorePointerEventsNone, disableHiddenActiveElement};
    }
    std::optional<bool> ignorePointerEventsNone;
    bool disableHiddenActiveElement = true;
    std::vector<std::string> asked;
};

struct ErasquillHost final : KRTErasquillControllerDelegate, KRTUserDefinedContentBlockerManagerObserver {
    // As the browser does: the stored edits are rules of the page's user content.
    void userDefinedContentBlockerManagerDidUpdateAllRules(KRTUserDefinedContentBlockerManager& changed) override {
        changed.installContentRuleList({controller});
    }
    std::shared_ptr<KRTErasquillQuirksManager> erasquillQuirksManager() override { return quirks; }
    std::shared_ptr<ErasquillTestQuirks> quirks = std::make_shared<ErasquillTestQuirks>();
    std::shared_ptr<KRTUserDefinedContentBlockerManager> userDefinedContentBlockerManager() override { return manager; }
    std::vector<std::shared_ptr<webengine::UserContentController>> normalBrowsingUserContentControllers() override { return {controller}; }
    void erasquillControllerRunHidingAnimationWithElementRect(KRTErasquillController&, const outside::imaging::Rect& rect) override {
        animated.push_back(rect);
    }
    void erasquillControllerDidUpdateSelectedElement(KRTErasquillController&, const KRTErasquillElementPtr& element,
                                                     const std::optional<outside::Error>&) override {
        selectionUpdates.push_back(element != nullptr);
    }
    void erasquillControllerDidUpdateHiddenElementCount(KRTErasquillController&) override { ++countUpdates; }
    // Whether each selection update had an element.
    std::vector<bool> selectionUpdates;
    std::size_t countUpdates = 0;
    std::shared_ptr<KRTUserDefinedContentBlockerManager> manager;
    std::shared_ptr<webengine::UserContentController> controller;
    std::vector<outside::imaging::Rect> animated;
};

std::string erasquillEvaluate(outside::dispatch::TestScheduler& scheduler, webengine::WebView& view, const std::string& script) {
    std::optional<std::string> text;
    view.evaluateJavaScript(script, std::nullopt, webengine::ContentWorld::pageWorld(), [&](outside::Result<outside::Value> r) {
        text = r && r->asString() ? *r->asString() : std::string("<no text>");
    });
    EXPECT_TRUE(scheduler.runUntilRealtime([&] { return text.has_value(); }, 20s));
    return text.value_or("");
}

bool erasquillLoad(outside::dispatch::TestScheduler& scheduler, webengine::WebView& view, const std::string& url) {
    std::optional<outside::Status> loaded;
    view.load(url, [&](outside::Status s) { loaded = s; });
    return scheduler.runUntilRealtime([&] { return loaded.has_value(); }, 30s) && loaded->ok();
}

// Paints "BIG SALE" into the page's 400 × 100 canvas "c" as pixels only, and ends the page.
constexpr const char* kErasquillBigSaleScript =
    "<script>const g=document.getElementById('c').getContext('2d');g.fillStyle='#fff';g.fillRect(0,0,400,100);"
    "g.fillStyle='#000';g.font='bold 48px sans-serif';g.fillText('BIG SALE',40,68);</script></body></html>";

// The text the recogniser reads in the target's picture in `view`.
std::optional<std::string> erasquillImageText(outside::dispatch::TestScheduler& scheduler, const std::shared_ptr<webengine::WebView>& view,
                                              const KRTErasquillTargetedElement& target) {
    std::optional<std::optional<std::string>> text;
    target.lumora_imageAnalysisTextWithCompletion(view, [&](std::optional<std::string> t) { text = t; });
    EXPECT_TRUE(scheduler.runUntilRealtime([&] { return text.has_value(); }, 30s));
    return text.value_or(std::nullopt);
}

// One page served on loopback, loaded in a web view that has an element-hiding controller and
// its host.
struct ErasquillPageSetUp {
    ErasquillPageSetUp(const std::string& path, std::string body) {
        servePage(path, std::move(body));
        host->manager = KRTUserDefinedContentBlockerManager::make({}, outside::contentrules::ContentRuleListStore::make());
        webengine::WebViewConfiguration configuration;
        configuration.websiteDataStore = webengine::WebsiteDataStore::nonPersistentDataStore();
        host->controller = configuration.userContentController;
        view = webengine::WebView::make({0, 0, 800, 600}, configuration);
        controller = KRTErasquillController::make(view);
        controller->setDelegate(host);
        host->manager->addUserDefinedContentBlockerObserver(host);
    }
    ~ErasquillPageSetUp() { view->close(); }

    // Another page of the server (a frame's, say).
    void servePage(const std::string& path, std::string body) {
        outside::testing::LoopbackHTTPServer::Response page;
        page.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        page.body = std::move(body);
        server.setResponse(path, page);
    }

    // Starts a picking session and picks the element at the point; whether both answered.
    bool startAndSelect(outside::imaging::Point point) {
        bool started = false, selected = false;
        controller->startErasquillingWithCompletionHandler([&](KRTUserDefinedContentBlockerPtr) { started = true; });
        if (!scheduler.runUntilRealtime([&] { return started; }, 10s)) return false;
        controller->updateSelectionToPoint(point, [&] { selected = true; });
        return scheduler.runUntilRealtime([&] { return selected; }, 20s) && controller->selectedErasquillElement();
    }
    // Hides the selection; whether the page took the hide: the delegate heard a count that
    // holds it.
    bool hideSelection(bool animated = false) {
        const auto updates = host->countUpdates;
        controller->hideSelectedElementAnimated(animated);
        return scheduler.runUntilRealtime([&] { return host->countUpdates > updates && controller->numberOfAllHiddenElements() > 0; }, 30s);
    }
    // Keeps the session's edits; whether their rules and their painting avoidance for the
    // server's host are in the page's user content, as the browser puts them before a load.
    bool saveSession() {
        controller->endErasquillingAndSaveChanges(true);
        return installEdits();
    }
    bool installEdits() {
        bool installed = false, avoided = false;
        host->manager->installContentRuleList({host->controller}, [&] { installed = true; });
        host->manager->installPaintingAvoidanceForHost({host->controller}, "127.0.0.1", [&] { avoided = true; });
        return scheduler.runUntilRealtime([&] { return installed && avoided; }, 20s);
    }
    // Has the engine's count of what it leaves unpainted read again; whether the delegate heard it.
    bool recount() {
        const std::size_t before = host->countUpdates;
        controller->updateCountForElementsHiddenByPaintingAvoidance();
        return scheduler.runUntilRealtime([&] { return host->countUpdates > before; }, 20s);
    }
    // Loads the host's stored edits for the page, and lets the first pass find them.
    void loadEditsAndValidate() {
        // Two counts follow: the stored blocker's, then the engine's of what it left unpainted
        // from the load on, which starts the schedule.
        const std::size_t before = host->countUpdates;
        controller->loadContentBlockerForHost("127.0.0.1");
        scheduler.runUntilRealtime([&] { return host->countUpdates >= before + 2; }, 20s);
        scheduler.advance(std::chrono::seconds(1));
    }

    outside::dispatch::TestScheduler scheduler;
    outside::testing::LoopbackHTTPServer server;
    std::shared_ptr<ErasquillHost> host = std::make_shared<ErasquillHost>();
    std::shared_ptr<webengine::WebView> view;
    std::shared_ptr<KRTErasquillController> controller;
};

struct ErasquillAnalyticsRecorder final : KRTAnalyticsLogger {
    void reportVorerodidActionEvent(std::int64_t, bool, std::int64_t, std::int64_t) override {}
    void didFinishErasquill(std::uint64_t changes) override { events.push_back("finish " + std::to_string(changes)); }
    void didHideMoreItems() override { events.push_back("more"); }
    void didCancelErasquill() override { events.push_back("cancel"); }
    void didClearErasquill() override { events.push_back("clear"); }
    std::vector<std::string> events;
};

// The recorder is the process's shared analytics logger while this lives.
struct ErasquillSharedAnalytics {
    ErasquillSharedAnalytics() { KRTAnalyticsLogger::setSharedLogger(recorder); }
    ~ErasquillSharedAnalytics() { KRTAnalyticsLogger::setSharedLogger(previous); }
    std::shared_ptr<KRTAnalyticsLogger> previous = KRTAnalyticsLogger::sharedLogger();
    std::shared_ptr<ErasquillAnalyticsRecorder> recorder = std::make_shared<ErasquillAnalyticsRecorder>();
};

TEST(ErasquillPage, TheStyleSheetHidesInFlowElementsAgainstThePagesStylesAndGoesWhenReplaced) {
    if (!webengine::chromiumExecutable()) GTEST_SKIP() << "no Chromium executable";
    ErasquillPageSetUp fixture("/news", "<html><body style=\"margin:0;overflow:hidden\"><div id=\"banner\">Subscribe now!</div>"
                                       "<p id=\"story\">The story.</p><div id=\"fixed\" style=\"position:fixed\">Chat</div></body></html>");
    auto& scheduler = fixture.scheduler;
    auto& view = fixture.view;
    auto& controller = *fixture.host->controller;
    ASSERT_TRUE(erasquillLoad(scheduler, *view, fixture.server.url("/news")));
    auto target = [](std::string selector, std::int64_t position) {
        KRTErasquillTargetedElement t;
        t.positionType = position;
        t.selectors = {selector};
        t.selectorsIncludingShadowHosts = {{selector}};
        return t;
    };
    auto computed = [&](const std::string& expression) {
        return erasquillEvaluate(scheduler, *view, "getComputedStyle(" + expression);
    };
    auto settles = [&](const std::string& expression, const std::string& value) {
        for (int i = 0; i < 50; ++i)
            if (computed(expression) == value) return true;
        return false;
    };

    // A selector that would close its rule and hide the whole page is left out.
    const std::vector<KRTErasquillTargetedElement> targets = {target("#banner", 0), target("#fixed", 4), target("#x{}body", 0)};
    auto sheet = lumora_styleSheetForTargets(view, targets, false);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->source(), "#banner{display:none!important;}");
    EXPECT_EQ(sheet->webView(), view);
    EXPECT_EQ(sheet->contentWorld()->name(), "lumora-erasquill-127.0.0.1");
    EXPECT_EQ(sheet->level(), webengine::UserStyleLevel::User);

    lumora_updateErasquillStyleSheetForWebView(controller, view, targets, false);
    ASSERT_TRUE(settles("document.getElementById('banner')).display", "none"));
    EXPECT_EQ(computed("document.getElementById('fixed')).display"), "block") << "out-of-flow elements are not the sheet's";
    EXPECT_EQ(computed("document.body).display"), "block");
    erasquillEvaluate(scheduler, *view, "document.getElementById('banner').style.display='block';'shown?'");
    EXPECT_EQ(computed("document.getElementById('banner')).display"), "none") << "the page's own styles lose";

    // Replacing it with the scrolling rules alone shows the element and unlocks the page.
    lumora_updateErasquillStyleSheetForWebView(controller, view, {}, true);
    ASSERT_TRUE(settles("document.getElementById('banner')).display", "block"));
    EXPECT_EQ(computed("document.body).overflow"), "scroll");
    ASSERT_EQ(controller.userStyleSheets().size(), 1u);

    lumora_updateErasquillStyleSheetForWebView(controller, view, {}, false);
    EXPECT_TRUE(controller.userStyleSheets().empty());
    EXPECT_TRUE(settles("document.body).overflow", "hidden"));
}

TEST(ErasquillPage, TextShownOnlyAsPixelsIsReadFromTheElementsImageFromThirtyPointsOn) {
    if (!webengine::chromiumExecutable()) GTEST_SKIP() << "no Chromium executable";
    if (!outside::imaging::TextRecognizer::shared()->isAvailable()) GTEST_SKIP() << "no text recogniser installed";
    ErasquillPageSetUp fixture("/promo", "<html><body style=\"margin:0;background:#fff\"><canvas id=\"c\" width=\"400\" height=\"100\"></canvas>"
                                        "<script>const g=document.getElementById('c').getContext('2d');g.fillStyle='#fff';g.fillRect(0,0,400,100);"
                                        "g.fillStyle='#000';g.font='bold 48px sans-serif';g.fillText('BIG SALE',40,68);</script></body></html>");
    auto& scheduler = fixture.scheduler;
    ASSERT_TRUE(erasquillLoad(scheduler, *fixture.view, fixture.server.url("/promo")));
    KRTErasquillTargetedElement canvas;
    canvas.boundsInWebView = canvas.bounds = {0, 0, 400, 100};
    canvas.renderedText = "";
    ASSERT_TRUE(canvas.lumora_prefersImageAnalysisTextWhenCheckingSimilarity());

    std::optional<std::optional<std::string>> text;
    canvas.lumora_imageAnalysisTextWithCompletion(fixture.view, [&](std::optional<std::string> t) { text = t; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return text.has_value(); }, 30s));
    EXPECT_EQ(*text, std::optional<std::string>("BIG SALE"));

    // 29 points wide: not read; the rendered text stands.
    auto narrow = canvas;
    narrow.boundsInWebView.width = 29;
    narrow.renderedText = "Sale";
    text.reset();
    narrow.lumora_imageAnalysisTextWithCompletion(fixture.view, [&](std::optional<std::string> t) { text = t; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return text.has_value(); }, 30s));
    EXPECT_EQ(*text, std::nullopt);
    std::optional<std::string> forSimilarity;
    narrow.lumora_renderedTextForCheckingSimilarityWithCompletion(fixture.view, [&](std::string t) { forSimilarity = t; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return forSimilarity.has_value(); }, 30s));
    EXPECT_EQ(*forSimilarity, "Sale");

    // Without a recogniser there is no text.
    text.reset();
    canvas.lumora_imageAnalysisTextWithCompletion(fixture.view, [&](std::optional<std::string> t) { text = t; },
                                           std::make_shared<outside::imaging::TextRecognizer>("/nonexistent/ocr"));
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return text.has_value(); }, 30s));
    EXPECT_EQ(*text, std::nullopt);
}

// The text of a page element is read from the engine's picture of that element alone, in the
// page or inside a frame: a notice the page lays over it is not taken for its text, and the
// page paints as before.
TEST(ErasquillPage, AnElementsImageTextLeavesOutWhatCoversIt) {
    if (!webengine::chromiumExecutable()) GTEST_SKIP() << "no Chromium executable";
    if (!outside::imaging::TextRecognizer::shared()->isAvailable()) GTEST_SKIP() << "no text recogniser installed";
    const std::string canvas = "<canvas id=\"c\" width=\"400\" height=\"100\"></canvas>";
    const std::string notice = "<div id=\"over\" style=\"position:fixed;left:0;top:0;width:400px;height:100px;background:#fff;"
                               "font:bold 48px sans-serif;color:#000\">WELCOME</div>";
    const std::string page = "<html><body style=\"margin:0;background:#fff\">";
    for (const bool inFrame : {false, true}) {
        SCOPED_TRACE(inFrame ? "in a frame" : "in the page");
        ErasquillPageSetUp fixture("/covered", inFrame ? page + "<iframe src=\"/framed\" style=\"position:absolute;left:0;top:0;width:400px;"
                                                                "height:100px;border:0\"></iframe>" + notice + "</body></html>"
                                                       : page + canvas + notice + kErasquillBigSaleScript);
        fixture.servePage("/framed", page + canvas + kErasquillBigSaleScript);
        auto& scheduler = fixture.scheduler;
        ASSERT_TRUE(erasquillLoad(scheduler, *fixture.view, fixture.server.url("/covered")));
        std::optional<std::string> frame;
        if (inFrame) {
            std::optional<std::vector<webengine::FrameInfo>> frames;
            fixture.view->frames([&](outside::Result<std::vector<webengine::FrameInfo>> r) { frames = r ? *r : std::vector<webengine::FrameInfo>{}; });
            ASSERT_TRUE(scheduler.runUntilRealtime([&] { return frames.has_value(); }, 20s));
            ASSERT_EQ(frames->size(), 2u);
            frame = frames->back().frameID;
        }
        std::optional<std::vector<webengine::ElementHandle>> found;
        fixture.view->elementHandlesForSelector("#c", frame, [&](outside::Result<std::vector<webengine::ElementHandle>> r) {
            found = r ? *r : std::vector<webengine::ElementHandle>{};
        });
        ASSERT_TRUE(scheduler.runUntilRealtime([&] { return found.has_value(); }, 20s));
        ASSERT_EQ(found->size(), 1u);
        KRTErasquillTargetedElement target;
        target.handle = found->front();
        target.boundsInWebView = target.bounds = {0, 0, 400, 100};

        EXPECT_EQ(erasquillImageText(scheduler, fixture.view, target), std::optional<std::string>("BIG SALE"));
        EXPECT_EQ(erasquillEvaluate(scheduler, *fixture.view, "getComputedStyle(document.getElementById('over')).visibility"), "visible");
        if (!inFrame) EXPECT_EQ(erasquillEvaluate(scheduler, *fixture.view, "String(document.getElementById('c').attributes.length)"), "3");
    }
}

TEST(ErasquillPage, ABannerWhoseTextIsOnlyPixelsIsKnownAgainByItsImageTextAfterAReload) {
    if (!webengine::chromiumExecutable()) GTEST_SKIP() << "no Chromium executable";
    if (!outside::imaging::TextRecognizer::shared()->isAvailable()) GTEST_SKIP() << "no text recogniser installed";
    ErasquillPageSetUp fixture("/promo", "<html><body style=\"margin:0;background:#fff\"><p>Text.</p>"
                                        "<canvas id=\"c\" width=\"400\" height=\"100\" style=\"position:fixed;left:0;top:0\"></canvas>"
                                        "<script>const g=document.getElementById('c').getContext('2d');g.fillStyle='#fff';g.fillRect(0,0,400,100);"
                                        "g.fillStyle='#000';g.font='bold 48px sans-serif';g.fillText('BIG SALE',40,68);</script></body></html>");
    auto& scheduler = fixture.scheduler;
    auto& view = fixture.view;
    auto& controller = fixture.controller;
    const auto visibility = [&] { return erasquillEvaluate(scheduler, *view, "getComputedStyle(document.getElementById('c')).visibility"); };
    ASSERT_TRUE(erasquillLoad(scheduler, *view, fixture.server.url("/promo")));
    ASSERT_TRUE(fixture.startAndSelect({200, 50}));
    auto picked = controller->selectedErasquillElement();
    ASSERT_TRUE(picked->isOutOfFlow());
    ASSERT_TRUE(picked->targetedElements.front().lumora_prefersImageAnalysisTextWhenCheckingSimilarity());
    ASSERT_TRUE(fixture.hideSelection());
    EXPECT_EQ(controller->numberOfChangesFromCurrentSession(), 1u);
    EXPECT_EQ(controller->numberOfAllHiddenElements(), 1u);
    EXPECT_EQ(visibility(), "hidden");
    // The controller read the canvas while it still showed, not what lies behind it.
    EXPECT_TRUE(scheduler.runUntilRealtime([&] { return !picked->imageAnalysisText.empty(); }, 30s));
    EXPECT_EQ(picked->imageAnalysisText, "BIG SALE");
    KRTUserDefinedContentBlockerPtr blocker;
    fixture.host->manager->contentBlockerForHost("127.0.0.1", false, [&](KRTUserDefinedContentBlockerPtr b) { blocker = b; });
    ASSERT_TRUE(fixture.saveSession());
    ASSERT_TRUE(blocker);
    ASSERT_EQ(blocker->actions.size(), 1u);
    EXPECT_EQ(blocker->actions[0]->imageAnalysisText, "BIG SALE");
    EXPECT_EQ(blocker->actions[0]->renderTreeText, "");

    // The engine leaves it unpainted from the load on; the canvas has no rendered text, and
    // only the text read from its pixels tells the pass it is the same: it stays hidden.
    ASSERT_TRUE(erasquillLoad(scheduler, *view, fixture.server.url("/promo")));
    EXPECT_EQ(visibility(), "hidden");
    fixture.loadEditsAndValidate();
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return controller->numberOfAllHiddenElements() == 1; }, 30s));
    scheduler.advance(2s);
    EXPECT_TRUE(scheduler.runUntilRealtime([&] { return visibility() == "hidden"; }, 20s));
    EXPECT_EQ(controller->numberOfAllHiddenElements(), 1u);

    // Undone before its picture is taken, it shows again: the page takes the hide and the undo
    // in the order they were asked for.
    controller->clearAllEdits();
    ASSERT_TRUE(fixture.installEdits());
    ASSERT_TRUE(erasquillLoad(scheduler, *view, fixture.server.url("/promo")));
    ASSERT_TRUE(fixture.startAndSelect({200, 50}));
    auto undone = controller->selectedErasquillElement();
    controller->hideSelectedElement();
    controller->undoLastAction();
    EXPECT_EQ(controller->numberOfChangesFromCurrentSession(), 0u);
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return !undone->imageAnalysisText.empty(); }, 30s));
    EXPECT_TRUE(scheduler.runUntilRealtime([&] { return controller->numberOfAllHiddenElements() == 0 && visibility() == "visible"; }, 20s));
}

// A session that ends right after the hide, before the element's text is read from its
// picture, keeps that text with its stored edit once it is read.
TEST(ErasquillPage, ASessionEndedBeforeThePicturesTextIsReadStoresThatTextWithItsEdit) {
    if (!webengine::chromiumExecutable()) GTEST_SKIP() << "no Chromium executable";
    if (!outside::imaging::TextRecognizer::shared()->isAvailable()) GTEST_SKIP() << "no text recogniser installed";
    ErasquillPageSetUp fixture("/promo", std::string("<html><body style=\"margin:0;background:#fff\"><p>Text.</p>"
                                                     "<canvas id=\"c\" width=\"400\" height=\"100\" style=\"position:fixed;left:0;top:0\"></canvas>") +
                                             kErasquillBigSaleScript);
    auto& scheduler = fixture.scheduler;
    auto& controller = fixture.controller;
    outside::testing::TemporaryDirectory directory;
    fixture.host->manager = KRTUserDefinedContentBlockerManager::make(directory.path(), outside::contentrules::ContentRuleListStore::make());
    controller->setDelegate(fixture.host);
    ASSERT_TRUE(erasquillLoad(scheduler, *fixture.view, fixture.server.url("/promo")));
    ASSERT_TRUE(fixture.startAndSelect({200, 50}));
    auto picked = controller->selectedErasquillElement();
    controller->hideSelectedElement();
    controller->endErasquillingAndSaveChanges(true);
    EXPECT_EQ(picked->imageAnalysisText, "") << "the text is not read yet";
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return !picked->imageAnalysisText.empty(); }, 30s));

    KRTUserDefinedContentBlockerPtr stored;
    KRTUserDefinedContentBlockerManager::make(directory.path(), outside::contentrules::ContentRuleListStore::make())
        ->contentBlockerForHost("127.0.0.1", false, [&](KRTUserDefinedContentBlockerPtr b) { stored = b; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return stored != nullptr; }, 10s));
    ASSERT_EQ(stored->actions.size(), 1u);
    EXPECT_EQ(stored->actions[0]->imageAnalysisText, "BIG SALE");
}

TEST(ErasquillPage, APickedElementStaysHiddenAfterAReloadThroughAGeneratedRule) {
    if (!webengine::chromiumExecutable()) GTEST_SKIP() << "no Chromium executable";
    ErasquillPageSetUp fixture("/article", "<html><body style=\"margin:0\"><div id=\"banner\" style=\"height:100px;background:#fc0\">Subscribe now!</div>"
                                       "<p id=\"story\">The story itself.</p></body></html>");
    auto& scheduler = fixture.scheduler;
    auto& server = fixture.server;
    auto& host = fixture.host;
    auto& view = fixture.view;
    auto& controller = fixture.controller;
    ASSERT_TRUE(erasquillLoad(scheduler, *view, server.url("/article")));
    ASSERT_TRUE(controller->canHideContentInWebView());
    ErasquillSharedAnalytics sharedAnalytics;
    auto analytics = sharedAnalytics.recorder;

    KRTUserDefinedContentBlockerPtr blocker;
    bool started = false;
    controller->startErasquillingWithCompletionHandler([&](KRTUserDefinedContentBlockerPtr b) {
        blocker = b;
        started = true;
    });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return started; }, 10s));
    ASSERT_TRUE(blocker);
    EXPECT_TRUE(controller->isErasquilling());

    bool selected = false;
    controller->updateSelectionToPoint({400, 50}, [&] { selected = true; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return selected; }, 20s));
    ASSERT_TRUE(controller->selectedErasquillElement());
    EXPECT_EQ(controller->selectedErasquillElement()->selector, "#banner");
    EXPECT_EQ(controller->selectedErasquillElement()->geometry, (outside::imaging::Rect{0, 0, 800, 100}));

    // Undo shows it again; the person picks it a second time.
    auto picked = controller->selectedErasquillElement();
    const auto bannerDisplay = [&] { return erasquillEvaluate(scheduler, *view, "getComputedStyle(document.getElementById('banner')).display"); };
    ASSERT_TRUE(fixture.hideSelection());
    EXPECT_EQ(bannerDisplay(), "none");
    controller->undoLastAction();
    EXPECT_EQ(controller->numberOfChangesFromCurrentSession(), 0u);
    EXPECT_TRUE(scheduler.runUntilRealtime([&] { return bannerDisplay() == "block"; }, 20s));
    selected = false;
    controller->updateSelectionToPoint({400, 50}, [&] { selected = true; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return selected; }, 20s));
    ASSERT_TRUE(controller->selectedErasquillElement());
    EXPECT_TRUE(controller->selectedErasquillElement()->isTargetingSameElement(*picked));

    const auto updates = host->countUpdates;
    controller->hideSelectedElementAnimated(true);
    EXPECT_EQ(controller->numberOfChangesFromCurrentSession(), 1u);
    EXPECT_EQ(host->animated.size(), 1u);
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return host->countUpdates > updates && controller->numberOfAllHiddenElements() > 0; }, 30s));
    EXPECT_EQ(bannerDisplay(), "none");
    ASSERT_EQ(host->controller->userStyleSheets().size(), 1u);
    EXPECT_EQ(host->controller->userStyleSheets()[0]->source(), "#banner{display:none!important;}");
    EXPECT_EQ(erasquillEvaluate(scheduler, *view, "const b=document.getElementById('banner');b.style.display='block';getComputedStyle(b).display"),
              "none") << "the page's own styles cannot show it again";

    ASSERT_TRUE(fixture.saveSession());
    EXPECT_FALSE(host->controller->contentRuleLists().empty());
    ASSERT_EQ(blocker->actions.size(), 1u);
    EXPECT_EQ(blocker->actions[0]->selector, "#banner");
    EXPECT_EQ(analytics->events, std::vector<std::string>{"finish 1"});
    std::optional<std::optional<std::string>> link;
    controller->getTapToSnagboardURLForErasquillIssueForWebView(view, 2, [&](auto l) { link = std::move(l); });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return link.has_value(); }, 10s));
    ASSERT_TRUE(*link);
    auto parsedLink = outside::URL::parse(**link);
    ASSERT_TRUE(parsedLink) << **link;
    std::map<std::string, std::string> item;
    for (const auto& q : parsedLink->queryItems()) item[q.name] = q.value.value_or("");
    EXPECT_EQ(item["component"], KRTInternalFeedbackSnagboardComponent::lumoraErasquill().rawValue);
    EXPECT_EQ(item["title"], "[EditsDoNotApplyAfterReload] Hushveil Issue on 127.0.0.1");
    EXPECT_EQ(item["classification"], "Serious Bug");
    EXPECT_EQ(item["reproducibility"], "Not Applicable");
    const std::string& description = item["description"];
    EXPECT_NE(description.find("URL: " + server.url("/article") + "\nPage Bounds: 800.000000 width, 600.000000 height\n"), std::string::npos) << description;
    EXPECT_NE(description.find("Content Blocking Rules for 127.0.0.1:\n#banner\n"), std::string::npos) << description;
    for (std::int64_t category : {0, 4}) EXPECT_EQ(KRTErasquillIssueCategoryName(category), "CannotSelectItems");

    // A fresh document: the rule hides the banner, and the engine leaves it unpainted from the
    // start; the page's own style is the page's.
    ASSERT_TRUE(erasquillLoad(scheduler, *view, server.url("/article")));
    EXPECT_EQ(erasquillEvaluate(scheduler, *view, "getComputedStyle(document.getElementById('banner')).display"), "none");
    EXPECT_EQ(erasquillEvaluate(scheduler, *view, "getComputedStyle(document.getElementById('banner')).visibility"), "hidden");
    EXPECT_EQ(erasquillEvaluate(scheduler, *view, "document.getElementById('banner').style.height"), "100px");
    EXPECT_EQ(erasquillEvaluate(scheduler, *view, "getComputedStyle(document.getElementById('story')).display"), "block");
    EXPECT_EQ(erasquillEvaluate(scheduler, *view, "getComputedStyle(document.getElementById('story')).visibility"), "visible");

    // Clearing the edits shows the banner again after the next load.
    controller->clearAllEdits();
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return host->manager->encodedContentRuleList().empty(); }, 10s));
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return host->controller->contentRuleLists().empty(); }, 10s));
    ASSERT_TRUE(fixture.installEdits());
    ASSERT_TRUE(erasquillLoad(scheduler, *view, server.url("/article")));
    EXPECT_EQ(erasquillEvaluate(scheduler, *view, "getComputedStyle(document.getElementById('banner')).display"), "block");
    EXPECT_EQ(erasquillEvaluate(scheduler, *view, "getComputedStyle(document.getElementById('banner')).visibility"), "visible");
}

// A heading is found by the page's structure ("body > h1"), which every page of the site has:
// the host's rules leave it out, and the engine leaves every page's heading unpainted from the
// load on; validation shows another page's heading again, not known by its text, and hides
// the heading of the page it was hidden on where it knows it.
TEST(ErasquillPage, AHeadingHiddenOnOnePageStaysHiddenThereAndTheSitesOtherPagesKeepTheirs) {
    if (!webengine::chromiumExecutable()) GTEST_SKIP() << "no Chromium executable";
    const auto story = [](const std::string& heading) {
        return "<html><body style=\"margin:0\"><h1 style=\"margin:0;height:100px\">" + heading + "</h1><p>The text.</p></body></html>";
    };
    ErasquillPageSetUp fixture("/first", story("Harbour bridge reopens after repairs"));
    fixture.servePage("/second", story("Council approves a budget for schools"));
    auto& scheduler = fixture.scheduler;
    const auto headingDisplay = [&] { return erasquillEvaluate(scheduler, *fixture.view, "getComputedStyle(document.querySelector('h1')).display"); };
    ASSERT_TRUE(erasquillLoad(scheduler, *fixture.view, fixture.server.url("/first")));
    ASSERT_TRUE(fixture.startAndSelect({400, 50}));
    EXPECT_EQ(fixture.controller->selectedErasquillElement()->selector, "body > h1");
    ASSERT_TRUE(fixture.hideSelection());
    ASSERT_TRUE(fixture.saveSession());
    EXPECT_EQ(fixture.host->manager->encodedContentRuleList(), "");

    const auto headingVisibility = [&] {
        return erasquillEvaluate(scheduler, *fixture.view, "getComputedStyle(document.querySelector('h1')).visibility");
    };
    ASSERT_TRUE(erasquillLoad(scheduler, *fixture.view, fixture.server.url("/second")));
    EXPECT_EQ(headingVisibility(), "hidden") << "unpainted from the load on";
    fixture.loadEditsAndValidate();
    EXPECT_TRUE(scheduler.runUntilRealtime([&] { return headingVisibility() == "visible"; }, 20s)) << "another page's heading stayed hidden";
    EXPECT_EQ(headingDisplay(), "block");
    EXPECT_TRUE(scheduler.runUntilRealtime([&] { return fixture.controller->numberOfAllHiddenElements() == 0; }, 20s));

    ASSERT_TRUE(erasquillLoad(scheduler, *fixture.view, fixture.server.url("/first")));
    fixture.loadEditsAndValidate();
    EXPECT_TRUE(scheduler.runUntilRealtime([&] { return headingDisplay() == "none"; }, 20s)) << "the hidden heading shows again";
}

// Saving a session keeps what it hid on the page, and the count says so; clearing the edits
// then shows every one of them again, in the flow of the page or not, though the session that
// hid them is over.
TEST(ErasquillPage, ASavedSessionsHidesStayCountedUntilClearingShowsThemAgain) {
    if (!webengine::chromiumExecutable()) GTEST_SKIP() << "no Chromium executable";
    ErasquillPageSetUp fixture("/", "<html><body style=\"margin:0\"><div id=\"banner\" style=\"height:100px;background:#fc0\">Subscribe now!</div>"
                                    "<p style=\"height:2000px\">The story itself.</p>"
                                    "<div id=\"notice\" style=\"position:fixed;left:0;right:0;bottom:0;height:80px;background:#333\">We use cookies</div>"
                                    "</body></html>");
    ErasquillSharedAnalytics sharedAnalytics;
    auto analytics = sharedAnalytics.recorder;
    auto& scheduler = fixture.scheduler;
    auto& controller = fixture.controller;
    ASSERT_TRUE(erasquillLoad(scheduler, *fixture.view, fixture.server.url("/")));
    const auto looks = [&] {
        return erasquillEvaluate(scheduler, *fixture.view, "getComputedStyle(document.getElementById('banner')).display + '|' + "
                                                   "getComputedStyle(document.getElementById('notice')).visibility");
    };
    ASSERT_TRUE(fixture.startAndSelect({400, 50}));
    ASSERT_TRUE(fixture.hideSelection());
    controller->updateSelectionToPoint({400, 560});
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return controller->selectedErasquillElement() != nullptr; }, 20s));
    ASSERT_TRUE(fixture.hideSelection());
    ASSERT_EQ(looks(), "none|hidden");
    EXPECT_EQ(controller->numberOfAllHiddenElements(), 2u);

    // Saving changes the host's rules, and the controller loads the host again: two counts
    // follow, the stored blocker's and the engine's count of what it leaves unpainted.
    const std::size_t countsBefore = fixture.host->countUpdates;
    ASSERT_TRUE(fixture.saveSession());
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return fixture.host->countUpdates >= countsBefore + 2; }, 20s));
    EXPECT_EQ(controller->numberOfAllHiddenElements(), 2u) << "the page still hides both";
    // The load starts the hiding over: both stay unpainted, and the first pass finds the
    // banner again and gives it back its display:none rule.
    scheduler.advance(1s);
    EXPECT_TRUE(scheduler.runUntilRealtime([&] { return looks() == "none|hidden"; }, 20s)) << looks();
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return controller->numberOfAllHiddenElements() == 2; }, 20s));

    controller->clearAllEdits();
    EXPECT_EQ(controller->numberOfAllHiddenElements(), 0u);
    EXPECT_TRUE(scheduler.runUntilRealtime([&] { return looks() == "block|visible"; }, 20s)) << looks();
    EXPECT_EQ(analytics->events, (std::vector<std::string>{"finish 2", "clear"}));
    ASSERT_TRUE(fixture.recount());
    EXPECT_EQ(controller->numberOfAllHiddenElements(), 0u);
}

// While a session runs, the selection belongs to the view's size: a move keeps it, a resize
// drops it and says so. Once the session ended the view's frame is no longer observed.
TEST(ErasquillPage, AResizeDropsTheSelectionAndAMoveKeepsIt) {
    if (!webengine::chromiumExecutable()) GTEST_SKIP() << "no Chromium executable";
    ErasquillPageSetUp fixture("/", "<html><body style=\"margin:0\"><div id=\"banner\" style=\"height:100px\">Subscribe now!</div></body></html>");
    ASSERT_TRUE(erasquillLoad(fixture.scheduler, *fixture.view, fixture.server.url("/")));
    ASSERT_TRUE(fixture.startAndSelect({400, 50}));
    auto& controller = fixture.controller;
    fixture.host->selectionUpdates.clear();
    fixture.view->setFrame({40, 30, 800, 600});
    EXPECT_TRUE(controller->selectedErasquillElement()) << "a move keeps the selection";
    EXPECT_TRUE(fixture.host->selectionUpdates.empty());
    fixture.view->setFrame({0, 0, 800, 500});
    EXPECT_FALSE(controller->selectedErasquillElement());
    EXPECT_EQ(fixture.host->selectionUpdates, std::vector<bool>{false}) << "the delegate hears of no element";
    fixture.view->setFrame({0, 0, 700, 500});
    EXPECT_EQ(fixture.host->selectionUpdates, (std::vector<bool>{false, false})) << "each resize tells the delegate, a selection or none";

    controller->updateSelectionToPoint({400, 50}, [] {});
    ASSERT_TRUE(fixture.scheduler.runUntilRealtime([&] { return controller->selectedErasquillElement() != nullptr; }, 20s));
    controller->endErasquillingAndSaveChanges(false);
    fixture.host->selectionUpdates.clear();
    fixture.view->setFrame({0, 0, 800, 600});
    EXPECT_TRUE(controller->selectedErasquillElement()) << "no session, no observation";
    EXPECT_TRUE(fixture.host->selectionUpdates.empty());
}

// Clearing a page where nothing is hidden still deletes the host's stored actions, but counts
// no clearing.
TEST(ErasquillPage, ClearingWithNothingHiddenDeletesTheStoredActionsQuietly) {
    if (!webengine::chromiumExecutable()) GTEST_SKIP() << "no Chromium executable";
    ErasquillPageSetUp fixture("/", "<html><body><p id=\"story\">The story.</p></body></html>");
    auto& scheduler = fixture.scheduler;
    auto& host = fixture.host;
    ASSERT_TRUE(erasquillLoad(scheduler, *fixture.view, fixture.server.url("/")));
    // Stored while the controller did not listen: it never loaded them, so nothing is hidden.
    fixture.controller->setDelegate({});
    KRTUserDefinedContentBlockerPtr blocker;
    host->manager->contentBlockerForHost("127.0.0.1", true, [&](KRTUserDefinedContentBlockerPtr b) { blocker = b; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return blocker != nullptr; }, 10s));
    host->manager->addActions({std::make_shared<KRTUserDefinedContentBlockerAction>("#story", "display-none", false)}, blocker);
    scheduler.runUntilIdle();
    ASSERT_FALSE(host->manager->encodedContentRuleList().empty());
    fixture.controller->setDelegate(host);
    // The controller loads the host's blocker; its rule hides the story by display, which
    // the engine does not count as an element it leaves unpainted.
    const std::size_t countsBefore = host->countUpdates;
    fixture.controller->loadContentBlockerForHost("127.0.0.1");
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return host->countUpdates >= countsBefore + 2; }, 10s));
    ASSERT_EQ(fixture.controller->numberOfAllHiddenElements(), 0u);
    ErasquillSharedAnalytics sharedAnalytics;
    auto analytics = sharedAnalytics.recorder;

    fixture.controller->clearAllEdits();
    EXPECT_TRUE(scheduler.runUntilRealtime([&] { return host->manager->encodedContentRuleList().empty(); }, 10s));
    scheduler.runUntilIdle();
    EXPECT_TRUE(analytics->events.empty()) << "nothing was hidden, so nothing was cleared";
}

TEST(ErasquillPage, AnElementPickedInAFrameIsPlacedInTheView) {
    if (!webengine::chromiumExecutable()) GTEST_SKIP() << "no Chromium executable";
    ErasquillPageSetUp fixture("/", "<html><body style=\"margin:0\"><p style=\"height:150px;margin:0\">Above</p>"
                                    "<iframe src=\"/ad\" style=\"display:block;margin-left:40px;width:300px;height:120px;border:0\"></iframe></body></html>");
    fixture.servePage("/ad", "<body style=\"margin:0\"><div id=\"ad\" style=\"margin:10px;height:60px;background:red\">Buy</div></body>");
    ASSERT_TRUE(erasquillLoad(fixture.scheduler, *fixture.view, fixture.server.url("/")));
    fixture.controller->setElementSelectionEnabled(true);
    bool selected = false;
    fixture.controller->updateSelectionToPoint({100, 190}, [&] { selected = true; });
    ASSERT_TRUE(fixture.scheduler.runUntilRealtime([&] { return selected; }, 20s));
    ASSERT_TRUE(fixture.controller->selectedErasquillElement());
    EXPECT_EQ(fixture.controller->selectedErasquillElement()->selector, "#ad");
    EXPECT_EQ(fixture.controller->selectedErasquillElement()->geometry, (outside::imaging::Rect{50, 160, 280, 60}));
}

// A point over no element of its own hits the root or the body, of the page or of a frame:
// the picker takes neither (hiding one would blank every page of the site), and nothing is
// selected there; an element at a point is still picked.
TEST(ErasquillPage, ThePickerNeverTakesTheRootOrTheBody) {
    if (!webengine::chromiumExecutable()) GTEST_SKIP() << "no Chromium executable";
    ErasquillPageSetUp fixture("/", "<html><body style=\"margin:0;padding:20px 0 0 0\"><div id=\"banner\" style=\"height:100px\">Subscribe now!</div>"
                                    "<iframe src=\"/ad\" style=\"display:block;width:300px;height:200px;border:0\"></iframe></body></html>");
    fixture.servePage("/ad", "<html><body style=\"margin:0;padding-top:40px\"><div id=\"ad\" style=\"height:60px\">Buy</div></body></html>");
    ASSERT_TRUE(erasquillLoad(fixture.scheduler, *fixture.view, fixture.server.url("/")));
    fixture.controller->setElementSelectionEnabled(true);
    struct Case {
        const char* name;
        outside::imaging::Point point;
        const char* selector;  // empty: nothing is picked
    };
    const Case cases[] = {
        {"an element of the page", {400, 70}, "#banner"},
        {"the page's body above its first element", {400, 10}, ""},
        {"the page's root below the body", {400, 500}, ""},
        {"an element of a frame", {100, 170}, "#ad"},
        {"a frame's body above its element", {100, 140}, ""},
        {"a frame's root below its body", {100, 300}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixture.controller->deselectSelectedElement();
        bool selected = false;
        fixture.controller->updateSelectionToPoint(c.point, [&] { selected = true; });
        ASSERT_TRUE(fixture.scheduler.runUntilRealtime([&] { return selected; }, 20s));
        const auto& picked = fixture.controller->selectedErasquillElement();
        EXPECT_EQ(picked ? picked->selector : std::string(), c.selector);
    }
}

TEST(ErasquillPage, AHiddenOverlayIsFoundAndHiddenAgainAfterAReload) {
    if (!webengine::chromiumExecutable()) GTEST_SKIP() << "no Chromium executable";
    ErasquillPageSetUp fixture("/", "<html><body style=\"margin:0\"><p>Text.</p>"
                                "<div id=\"notice\" style=\"position:fixed;left:0;right:0;bottom:0;height:80px;background:#333\">We use cookies</div></body></html>");
    auto& scheduler = fixture.scheduler;
    auto& server = fixture.server;
    auto& view = fixture.view;
    auto& controller = fixture.controller;
    ASSERT_TRUE(erasquillLoad(scheduler, *view, server.url("/")));
    ASSERT_TRUE(fixture.startAndSelect({400, 560}));
    EXPECT_TRUE(controller->selectedErasquillElement()->isOutOfFlow());
    EXPECT_EQ(controller->selectedErasquillElement()->anchor, 1u | 4u | 8u);
    ASSERT_TRUE(fixture.hideSelection());
    EXPECT_EQ(controller->numberOfAllHiddenElements(), 1u) << "the engine counts the element it no longer paints";
    ASSERT_TRUE(fixture.saveSession());

    const auto noticeVisibility = [&] { return erasquillEvaluate(scheduler, *view, "getComputedStyle(document.getElementById('notice')).visibility"); };
    ASSERT_TRUE(erasquillLoad(scheduler, *view, server.url("/")));
    EXPECT_EQ(erasquillEvaluate(scheduler, *view, "getComputedStyle(document.getElementById('notice')).display"), "block")
        << "out-of-flow elements are not hidden by a rule";
    EXPECT_EQ(noticeVisibility(), "hidden") << "the engine leaves it unpainted from the load on";
    const std::size_t countsBefore = fixture.host->countUpdates;
    fixture.loadEditsAndValidate();
    // The first pass knows it and hides it again: the count is read once more.
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return fixture.host->countUpdates >= countsBefore + 3; }, 20s));
    EXPECT_EQ(controller->numberOfAllHiddenElements(), 1u);
    EXPECT_EQ(noticeVisibility(), "hidden");

    // Later passes leave out what a pass hid, so the page making it something else afterwards
    // changes nothing.
    erasquillEvaluate(scheduler, *view, "document.getElementById('notice').textContent = 'Breaking news'; ''");
    scheduler.advance(2s);
    for (int pass = 0; pass < 5; ++pass) scheduler.runUntilRealtime([] { return false; }, 200ms);
    EXPECT_EQ(controller->numberOfAllHiddenElements(), 1u);
    EXPECT_EQ(noticeVisibility(), "hidden");
    controller->clearAllEdits();
    EXPECT_TRUE(scheduler.runUntilRealtime([&] { return noticeVisibility() == "visible"; }, 20s));

    // The count is the engine's: an element the page dropped while hidden no longer counts.
    ASSERT_TRUE(fixture.startAndSelect({400, 560}));
    ASSERT_TRUE(fixture.hideSelection());
    EXPECT_EQ(controller->numberOfAllHiddenElements(), 1u);
    erasquillEvaluate(scheduler, *view, "document.getElementById('notice').remove(); ''");
    ASSERT_TRUE(fixture.recount());
    EXPECT_EQ(controller->numberOfAllHiddenElements(), 0u);
}

TEST(ErasquillPage, TheSitesQuirksDecideWhetherAClickThroughOverlayIsPickedOrPassedThrough) {
    if (!webengine::chromiumExecutable()) GTEST_SKIP() << "no Chromium executable";
    ErasquillPageSetUp fixture("/", "<html><body style=\"margin:0\"><div id=\"story\" style=\"height:300px;background:#fff\">The story.</div>"
                                    "<div id=\"veil\" style=\"position:fixed;inset:0;pointer-events:none;background:rgba(0,0,0,.3)\">Sale!</div></body></html>");
    ASSERT_TRUE(erasquillLoad(fixture.scheduler, *fixture.view, fixture.server.url("/")));
    struct QuirkCase {
        std::optional<bool> ignorePointerEventsNone;
        const char* picked;
    };
    for (const auto& [ignore, picked] : {QuirkCase{true, "#veil"}, QuirkCase{false, "#story"}, QuirkCase{std::nullopt, "#story"}}) {
        fixture.host->quirks->ignorePointerEventsNone = ignore;
        ASSERT_TRUE(fixture.startAndSelect({400, 100}));
        EXPECT_EQ(fixture.controller->selectedErasquillElement()->selector, picked) << (ignore ? (*ignore ? "ignored" : "honoured") : "engine default");
        // Ending the session forgets the quirks, so the next one asks again.
        fixture.controller->endErasquillingAndSaveChanges(false);
    }
    EXPECT_EQ(fixture.host->quirks->asked.size(), 3u);
}

TEST(ErasquillPage, HidingTheOverlayThatLockedThePageMakesItScrollableUntilTheEditGoes) {
    if (!webengine::chromiumExecutable()) GTEST_SKIP() << "no Chromium executable";
    ErasquillPageSetUp fixture("/", "<html><body style=\"margin:0;overflow:hidden\"><p style=\"height:3000px\">Long text.</p>"
                                "<div id=\"wall\" style=\"position:fixed;inset:0;background:#000c\">Subscribe to read on</div></body></html>");
    auto& scheduler = fixture.scheduler;
    auto& view = fixture.view;
    auto& controller = fixture.controller;
    ASSERT_TRUE(erasquillLoad(scheduler, *view, fixture.server.url("/")));
    const auto overflow = [&] { return erasquillEvaluate(scheduler, *view, "getComputedStyle(document.body).overflowY"); };
    controller->loadContentBlockerForHost("127.0.0.1");
    scheduler.runUntilIdle();
    EXPECT_EQ(overflow(), "hidden") << "nothing hidden, nothing to repair";
    ASSERT_TRUE(fixture.startAndSelect({400, 300}));
    EXPECT_EQ(controller->selectedErasquillElement()->selector, "#wall");
    controller->hideSelectedElement();
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return overflow() == "scroll"; }, 20s));
    EXPECT_EQ(erasquillEvaluate(scheduler, *view, "getComputedStyle(document.body).pointerEvents"), "auto");

    // Clearing the edits gives the page its own style back (a cancelled session alone leaves
    // the page scrollable until the page is loaded again or the edits are cleared).
    controller->endErasquillingAndSaveChanges(false);
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return controller->numberOfAllHiddenElements() == 0; }, 20s));
    EXPECT_EQ(overflow(), "scroll");
    controller->clearAllEdits();
    ASSERT_TRUE(scheduler.runUntilRealtime(
        [&] { return erasquillEvaluate(scheduler, *view, "getComputedStyle(document.body).overflowY") == "hidden"; }, 20s));
    EXPECT_EQ(erasquillEvaluate(scheduler, *view, "[document.body.style.position, document.body.style.pointerEvents, "
                                                  "document.documentElement.style.overflow].join('|')"),
              "||");
}

TEST(ErasquillPage, OnASiteWhoseQuirksAskForItTheFocusedControlOfAHiddenElementIsDisabled) {
    if (!webengine::chromiumExecutable()) GTEST_SKIP() << "no Chromium executable";
    ErasquillPageSetUp fixture("/", "<html><body style=\"margin:0\"><div id=\"signup\" style=\"position:fixed;left:0;right:0;top:0;height:120px;background:#eee\">Join us"
                                "<input id=\"email\" autofocus></div><p style=\"margin-top:200px;height:400px\">Story.</p><input id=\"search\"></body></html>");
    auto& scheduler = fixture.scheduler;
    auto& view = fixture.view;
    ASSERT_TRUE(erasquillLoad(scheduler, *view, fixture.server.url("/")));
    erasquillEvaluate(scheduler, *view, "document.getElementById('email').focus(); ''");
    ASSERT_TRUE(fixture.startAndSelect({400, 20}));
    EXPECT_EQ(fixture.host->quirks->asked, std::vector<std::string>{"127.0.0.1"});
    EXPECT_EQ(fixture.controller->selectedErasquillElement()->selector, "#signup");
    ASSERT_TRUE(fixture.hideSelection());
    EXPECT_TRUE(scheduler.runUntilRealtime([&] { return erasquillEvaluate(scheduler, *view, "document.activeElement.localName") == "body"; }, 20s))
        << "the engine itself blurs a hidden control";
    // The page's control asks to be seen itself and takes the focus back (enabled anew, should
    // the hide have found it still focused and disabled it): its hidden box still leaves it
    // unpainted, and it holds the focus there.
    // The repairs run again when the count finds something hidden where nothing was counted: a
    // reload without the hidden elements counts nothing, and the engine's count, read again,
    // still finds the signup unpainted.
    auto repairAgain = [&] {
        fixture.controller->reloadWithoutErasquillElements();
        ASSERT_EQ(fixture.controller->numberOfAllHiddenElements(), 0u);
        ASSERT_TRUE(fixture.recount());
        ASSERT_EQ(fixture.controller->numberOfAllHiddenElements(), 1u);
    };
    const char* emailState = "[document.getElementById('email').disabled, document.getElementById('email').getAttribute('aria-disabled')].join()";
    // The engine may still blur it once after the hide's style change reached it: the page
    // focuses it until it holds the focus.
    auto refocusEmail = [&] {
        EXPECT_TRUE(scheduler.runUntilRealtime(
            [&] {
                return erasquillEvaluate(scheduler, *view, "const m = document.getElementById('email'); m.style.visibility = 'visible'; "
                                                           "m.disabled = false; m.removeAttribute('aria-disabled'); m.focus(); document.activeElement.id") == "email";
            },
            20s));
    };

    // A focused control outside every hidden element stays as it is.
    erasquillEvaluate(scheduler, *view, "document.getElementById('search').focus(); ''");
    repairAgain();
    refocusEmail();
    repairAgain();
    EXPECT_TRUE(scheduler.runUntilRealtime([&] { return erasquillEvaluate(scheduler, *view, emailState) == "true,true"; }, 20s))
        << erasquillEvaluate(scheduler, *view, emailState);
    EXPECT_EQ(erasquillEvaluate(scheduler, *view, "String(document.getElementById('search').disabled)"), "false")
        << "the repair that found the search field focused came first";
    EXPECT_EQ(fixture.host->quirks->asked.size(), 1u) << "asked once per domain";
}


TEST(ErasquillPage, AGlobalActionHidesItsElementOnAnyHostAnimatesOnceThereAndGoesWithTheEdits) {
    if (!webengine::chromiumExecutable()) GTEST_SKIP() << "no Chromium executable";
    ErasquillPageSetUp fixture("/", "<html><body style=\"margin:0\"><p>Text.</p>"
                                "<div id=\"notice\" style=\"position:fixed;left:0;right:0;bottom:0;height:80px;background:#333\">We use cookies</div></body></html>");
    auto& scheduler = fixture.scheduler;
    auto& host = fixture.host;
    auto& view = fixture.view;
    auto& controller = fixture.controller;
    ErasquillSharedAnalytics sharedAnalytics;
    auto analytics = sharedAnalytics.recorder;
    ASSERT_TRUE(erasquillLoad(scheduler, *view, fixture.server.url("/")));

    // The notice as a global action, as one made elsewhere would arrive; the session is cancelled.
    ASSERT_TRUE(fixture.startAndSelect({400, 560}));
    auto global = controller->selectedErasquillElement()->makeContentBlockerAction(1);
    // Made on another site, where the notice had other selectors.
    const auto pagesSelectors = global->allSelectorsIncludingShadowHosts;
    ASSERT_FALSE(pagesSelectors.empty());
    global->allSelectorsIncludingShadowHosts = {{{"#cookie-consent"}}};
    controller->endErasquillingAndSaveChanges(false);
    KRTUserDefinedContentBlockerPtr globalBlocker;
    host->manager->getGlobalContentBlockerWithCompletionHandler([&](KRTUserDefinedContentBlockerPtr b) { globalBlocker = b; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return globalBlocker != nullptr; }, 10s));
    host->manager->addActions({global}, globalBlocker);
    scheduler.runUntilIdle();

    // The schedule's first pass, a second after its start: the global action finds the notice
    // and animates it, and the action is then one of the page's active globals (clearing below
    // deletes it).
    host->animated.clear();
    controller->startValidatingHiddenElements();
    scheduler.advance(1s);
    EXPECT_TRUE(scheduler.runUntilRealtime([&] { return !host->animated.empty() && !global->hostsWhereActionHasApplied.empty(); }, 20s));
    EXPECT_EQ(global->hostsWhereActionHasApplied, std::set<std::string>{"127.0.0.1"});
    ASSERT_EQ(global->allSelectorsIncludingShadowHosts.size(), 2u) << "the action learnt the selectors of the element it hid here";
    EXPECT_EQ(global->allSelectorsIncludingShadowHosts[1], pagesSelectors.front());
    ASSERT_EQ(host->animated.size(), 1u);
    EXPECT_EQ(host->animated[0], (outside::imaging::Rect{0, 520, 800, 80}));
    EXPECT_TRUE(scheduler.runUntilRealtime(
        [&] { return erasquillEvaluate(scheduler, *view, "getComputedStyle(document.getElementById('notice')).visibility") == "hidden"; }, 20s));
    // The schedule's next passes find the notice again; none animates it again.
    for (const auto step : {2s, 4s}) {
        scheduler.advance(step);
        scheduler.runUntilRealtime([] { return false; }, 1500ms);
    }
    EXPECT_EQ(host->animated.size(), 1u) << "a global action animates once per host";

    // Reloading without the hidden elements stops the schedule and the count, what the passes
    // hid included.
    EXPECT_EQ(controller->numberOfAllHiddenElements(), 1u);
    controller->startValidatingHiddenElements();
    controller->reloadWithoutErasquillElements();
    EXPECT_EQ(controller->numberOfAllHiddenElements(), 0u);
    EXPECT_EQ(controller->numberOfAllHiddenElements(), 0u);
    std::uint64_t updates = 0;
    struct CountingHost final : KRTErasquillControllerDelegate {
        std::shared_ptr<KRTUserDefinedContentBlockerManager> userDefinedContentBlockerManager() override { return manager; }
        std::vector<std::shared_ptr<webengine::UserContentController>> normalBrowsingUserContentControllers() override { return {}; }
        void erasquillControllerDidUpdateHiddenElementCount(KRTErasquillController&) override { ++*updates; }
        std::shared_ptr<KRTUserDefinedContentBlockerManager> manager;
        std::uint64_t* updates = nullptr;
    };
    auto counting = std::make_shared<CountingHost>();
    counting->manager = host->manager;
    counting->updates = &updates;
    controller->setDelegate(counting);
    scheduler.advance(20s);
    scheduler.runUntilRealtime([] { return false; }, 1500ms);
    EXPECT_EQ(updates, 0u) << "no pass ran after the reload without the hidden elements";
    EXPECT_EQ(controller->numberOfAllHiddenElements(), 0u);
    controller->setDelegate(host);

    // The page was not really reloaded: the engine still leaves the notice unpainted, as a
    // new count tells. Clearing the page's edits then deletes the global actions active on it.
    ASSERT_TRUE(fixture.recount());
    ASSERT_EQ(controller->numberOfAllHiddenElements(), 1u);
    controller->clearAllEdits();
    EXPECT_TRUE(host->manager->cachedGlobalContentBlockerActions().empty()) << "the global action active on the page goes";
    EXPECT_EQ(analytics->events, (std::vector<std::string>{"cancel", "clear"}));
    EXPECT_EQ(controller->numberOfAllHiddenElements(), 0u);
    EXPECT_TRUE(scheduler.runUntilRealtime(
        [&] { return erasquillEvaluate(scheduler, *view, "getComputedStyle(document.getElementById('notice')).visibility") == "visible"; }, 20s));

    // A private page counts what normal browsing hid on its host, and clearing it there clears both.
    KRTUserDefinedContentBlockerPtr normalBlocker;
    host->manager->contentBlockerForHost("127.0.0.1", true, [&](KRTUserDefinedContentBlockerPtr b) { normalBlocker = b; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return normalBlocker != nullptr; }, 10s));
    host->manager->addActions({std::make_shared<KRTUserDefinedContentBlockerAction>("#notice", "display-none", false)}, normalBlocker);
    auto privateHost = std::make_shared<ErasquillHost>();
    privateHost->manager = KRTPrivateBrowsingUserDefinedContentBlockerManager::make(host->manager, outside::contentrules::ContentRuleListStore::make());
    privateHost->controller = host->controller;
    auto privateController = KRTErasquillController::make(view);
    privateController->setDelegate(privateHost);
    privateController->loadContentBlockerForHost("127.0.0.1");
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return privateController->numberOfAllHiddenElements() == 1; }, 10s));
    privateController->clearAllEdits();
    EXPECT_TRUE(scheduler.runUntilRealtime([&] { return host->manager->encodedContentRuleList().empty(); }, 10s));
    EXPECT_EQ(privateController->numberOfAllHiddenElements(), 0u);
    privateController->invalidate();
}

// Hiding writes over the element's inline display or visibility; showing it again gives the
// page back the values it had set itself. A box the page hid itself with the same inline style
// is the page's: the elements shown inside it are not taken for ones we hid.
TEST(ErasquillPage, ShowingAnElementAgainGivesThePageItsOwnInlineStylesBack) {
    if (!webengine::chromiumExecutable()) GTEST_SKIP() << "no Chromium executable";
    ErasquillPageSetUp fixture("/", "<html><body style=\"margin:0\">"
                                    "<div id=\"flow\" style=\"display:flex !important;visibility:visible;height:100px;background:#fc0\">Subscribe now to read on</div>"
                                    "<div id=\"veil\" style=\"visibility:hidden !important\"><p id=\"inside\" style=\"visibility:visible;margin:0;height:100px\">"
                                    "Shown by the page inside its hidden box</p></div>"
                                    "<div id=\"chat\" style=\"position:fixed;left:0;right:0;bottom:0;height:80px;visibility:visible;background:#333\">"
                                    "Chat with us about your order</div></body></html>");
    auto& scheduler = fixture.scheduler;
    ASSERT_TRUE(erasquillLoad(scheduler, *fixture.view, fixture.server.url("/")));
    // display|its priority|visibility|its priority, as the element's inline style holds them.
    const auto inlineStyle = [&](const std::string& id) {
        return erasquillEvaluate(scheduler, *fixture.view,
                                 "(() => { const s = document.getElementById('" + id + "').style; return [s.getPropertyValue('display'), "
                                 "s.getPropertyPriority('display'), s.getPropertyValue('visibility'), s.getPropertyPriority('visibility')].join('|'); })()");
    };
    struct Case {
        const char* name;
        outside::imaging::Point point;
        const char* id;
        const char* own;     // the page's inline values
        const char* hidden;  // while hidden
    };
    const Case cases[] = {
        // In the flow of the page the style sheet's rule takes its box away as well.
        {"in flow, hidden by display", {400, 50}, "flow", "flex|important|visible|", "flex|important|hidden|important"},
        {"out of flow, hidden by painting", {400, 560}, "chat", "||visible|", "||hidden|important"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(inlineStyle(c.id), c.own);
        ASSERT_TRUE(fixture.startAndSelect(c.point));
        EXPECT_EQ(fixture.controller->selectedErasquillElement()->selector, std::string("#") + c.id);
        ASSERT_TRUE(fixture.hideSelection());
        EXPECT_EQ(inlineStyle(c.id), c.hidden);
        fixture.controller->undoLastAction();
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return inlineStyle(c.id) == c.own; }, 20s)) << inlineStyle(c.id);
        fixture.controller->endErasquillingAndSaveChanges(false);
    }

    ASSERT_TRUE(fixture.startAndSelect({400, 150}));
    const auto& picked = fixture.controller->selectedErasquillElement();
    EXPECT_EQ(picked->selector, "#inside");
    ASSERT_FALSE(picked->targetedElements.empty());
    EXPECT_FALSE(picked->targetedElements.front().isInVisibilityAdjustmentSubtree) << "the page's own hidden box is not ours";
    fixture.controller->endErasquillingAndSaveChanges(false);
}

// A picked element goes with the containers around it that cover nearly its whole area: left
// alone, their borders, backgrounds and heights would keep an empty box where it was. A larger
// box around them stays, and an undo shows them all again.
TEST(ErasquillPage, APickedElementGoesWithTheContainersThatFrameIt) {
    if (!webengine::chromiumExecutable()) GTEST_SKIP() << "no Chromium executable";
    ErasquillPageSetUp fixture("/", "<html><body style=\"margin:0\"><section id=\"column\" style=\"padding-bottom:300px\">"
                                    "<div id=\"frame\" style=\"border:4px solid red;background:#ff0;min-height:110px\">"
                                    "<div id=\"ad\" style=\"height:100px\">Win a cruise today</div></div>"
                                    "<p id=\"story\">The story goes on here</p></section></body></html>");
    auto& scheduler = fixture.scheduler;
    ASSERT_TRUE(erasquillLoad(scheduler, *fixture.view, fixture.server.url("/")));
    const auto displays = [&] {
        return erasquillEvaluate(scheduler, *fixture.view,
                                 "['ad', 'frame', 'column', 'story'].map((id) => getComputedStyle(document.getElementById(id)).display).join('|')");
    };
    ASSERT_EQ(displays(), "block|block|block|block");
    ASSERT_TRUE(fixture.startAndSelect({400, 50}));
    EXPECT_EQ(fixture.controller->selectedErasquillElement()->selector, "#ad");
    // The frame around the ad is known as the page element it is, as the engine names it.
    std::optional<std::vector<webengine::ElementHandle>> framing;
    fixture.view->elementHandlesForSelector("#frame", std::nullopt, [&](outside::Result<std::vector<webengine::ElementHandle>> r) {
        framing = r ? *r : std::vector<webengine::ElementHandle>{};
    });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return framing.has_value(); }, 20s));
    ASSERT_EQ(framing->size(), 1u);
    KRTErasquillTargetedElement container;
    container.handle = framing->front();
    const auto& picked = fixture.controller->selectedErasquillElement()->targetedElements;
    ASSERT_EQ(picked.size(), 2u);
    EXPECT_TRUE(picked[1].isSameElement(container));
    ASSERT_TRUE(fixture.hideSelection());
    EXPECT_EQ(displays(), "none|none|block|block");
    fixture.controller->undoLastAction();
    EXPECT_TRUE(scheduler.runUntilRealtime([&] { return displays() == "block|block|block|block"; }, 20s)) << displays();
    fixture.controller->endErasquillingAndSaveChanges(false);
}

// A page that builds its banner inside shadow trees is searched through them, closed ones too:
// each level of selectors finds the shadow hosts whose roots the next level is looked for in.
TEST(ErasquillPage, SelectorGroupsFindElementsInsideShadowTrees) {
    if (!webengine::chromiumExecutable()) GTEST_SKIP() << "no Chromium executable";
    ErasquillPageSetUp fixture("/shadow", R"HTML(<html><body style="margin:0">
<p class="inner">Outside any shadow tree</p>
<div id="host"></div><div id="outer"></div><div id="vault"></div><div id="sealed"></div>
<script>
const root = document.getElementById('host').attachShadow({mode: 'open'});
root.innerHTML = '<p class="inner">Promo in one tree</p>';
const outer = document.getElementById('outer').attachShadow({mode: 'open'});
outer.innerHTML = '<div id="mid"></div>';
outer.getElementById('mid').attachShadow({mode: 'open'}).innerHTML = '<p class="inner">Promo two trees down</p>';
document.getElementById('vault').attachShadow({mode: 'closed'}).innerHTML = '<p class="inner">Promo in a closed tree</p>';
const sealed = document.getElementById('sealed').attachShadow({mode: 'closed'});
sealed.innerHTML = '<div id="deep"></div>';
sealed.getElementById('deep').attachShadow({mode: 'closed'}).innerHTML = '<p class="inner">Promo two closed trees down</p>';
</script></body></html>)HTML");
    auto& scheduler = fixture.scheduler;
    ASSERT_TRUE(erasquillLoad(scheduler, *fixture.view, fixture.server.url("/shadow")));
    auto targeting = KRTErasquillTargeting::forWebView(fixture.view);
    const struct {
        const char* name;
        std::vector<std::set<std::string>> levels;
        std::vector<std::string> texts;
        std::size_t levelsOfFound;
    } cases[] = {
        {"one host", {{"#host"}, {".inner"}}, {"Promo in one tree"}, 2},
        {"two hosts", {{"#outer"}, {"#mid"}, {".inner"}}, {"Promo two trees down"}, 3},
        {"either host", {{"#host", "#mid"}, {".inner"}}, {"Promo in one tree"}, 2},
        {"no such host", {{"#none"}, {".inner"}}, {}, 0},
        {"a host without the element", {{"#outer"}, {".inner"}}, {}, 0},
        {"a closed host", {{"#vault"}, {".inner"}}, {"Promo in a closed tree"}, 2},
        {"two closed hosts", {{"#sealed"}, {"#deep"}, {".inner"}}, {"Promo two closed trees down"}, 3},
        {"an open and a closed host", {{"#host", "#vault"}, {".inner"}}, {"Promo in one tree", "Promo in a closed tree"}, 2},
        {"an invalid selector", {{"#host"}, {"##"}}, {}, 0},
        {"outside shadow trees", {{".inner"}}, {"Outside any shadow tree"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::vector<KRTErasquillTargetedElement>> found;
        targeting->targetsForSelectors(c.levels, [&](std::vector<KRTErasquillTargetedElement> targets) { found = std::move(targets); });
        ASSERT_TRUE(scheduler.runUntilRealtime([&] { return found.has_value(); }, 20s));
        std::vector<std::string> texts;
        for (const auto& target : *found) {
            texts.push_back(target.renderedText);
            EXPECT_EQ(target.selectorsIncludingShadowHosts.size(), c.levelsOfFound);
        }
        EXPECT_EQ(texts, c.texts);
    }
}

}  // namespace
