// What the page answers when element hiding asks about the element under a point, on the fake
// engine: the page controls the answer, so numbers of any size must read as a kind or a set of
// edges, or as none. And on the same engine, when a picking session starts and what is left of
// validation after the controller is invalidated.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "Outside/ContentRules/ContentRuleListStore.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Outside/WebEngine/EngineBackend.h"
#include "Outside/WebEngine/FakeEngine.h"
#include "Outside/WebEngine/WebView.h"
#include "Outside/WebEngine/WebsiteDataStore.h"
#include "Panemoor/InPageScripting/Erasquill/KRTErasquillController.h"
#include "Panemoor/InPageScripting/Erasquill/KRTErasquillElement.h"
#include "Outside/Marrowin/Support/KRTInternalFeedbackSnagboard.h"

namespace {

using outside::Value;

// Whether the script is the engine's count of the elements it leaves unpainted.
bool isUnpaintedCount(const outside::webengine::Evaluation& e) {
    return e.worldName == "LumoraVisibilityAdjustment" && e.source.find("let count = 0;") != std::string::npos;
}

// The page's answers when the engine left `unpainted` elements unpainted from the load on
// (what the host's stored actions name there): that count, and nothing to any other script.
outside::Result<Value> answerLeavingUnpainted(std::uint64_t unpainted, const outside::webengine::Evaluation& e) {
    if (isUnpaintedCount(e)) return Value(static_cast<double>(unpainted));
    return Value();
}

class ErasquillPageAnswerTest : public ::testing::Test {
protected:
    void SetUp() override {
        outside::webengine::WebsiteDataStore::setEngineFactory([this](const outside::webengine::WebsiteDataStore&) { return engine_; });
        engine_->setHitTester([](double, double) -> std::optional<outside::webengine::ElementHandle> {
            outside::webengine::ElementHandle handle;
            handle.isInMainFrame = true;
            handle.nodeID = 7;
            handle.localName = "div";
            return handle;
        });
        outside::webengine::WebViewConfiguration configuration;
        configuration.userContentController = outside::webengine::UserContentController::make();
        configuration.websiteDataStore = outside::webengine::WebsiteDataStore::nonPersistentDataStore();
        view_ = outside::webengine::WebView::make({0, 0, 800, 600}, configuration);
        view_->load("https://shop.example.test/");
        scheduler_.runUntilIdle();
    }
    // The shop's stored blocker, made with `action` in it.
    KRTUserDefinedContentBlockerPtr storeShopAction(KRTUserDefinedContentBlockerManager& manager, KRTUserDefinedContentBlockerActionPtr action) {
        KRTUserDefinedContentBlockerPtr blocker;
        manager.contentBlockerForHost("shop.example.test", true, [&](KRTUserDefinedContentBlockerPtr b) { blocker = std::move(b); });
        scheduler_.runUntilIdle();
        if (blocker) manager.addActions({std::move(action)}, blocker);
        return blocker;
    }
    void TearDown() override {
        view_.reset();
        scheduler_.runUntilIdle();
        outside::webengine::WebsiteDataStore::setEngineFactory(nullptr);
    }
    // The element the controller makes of `answer`, the page's description of its targets.
    KRTErasquillElementPtr elementFor(Value answer) {
        engine_->setEvaluator([answer](const outside::webengine::Evaluation&, const std::string&) -> outside::Result<Value> { return answer; });
        auto controller = KRTErasquillController::make(view_);
        KRTErasquillElementPtr found;
        bool done = false;
        controller->getElementAtPoint({10, 10}, [&](KRTErasquillElementPtr element, std::optional<outside::Error>) {
            found = std::move(element);
            done = true;
        });
        scheduler_.runUntilIdle();
        EXPECT_TRUE(done);
        return found;
    }

    // A controller of the host's in a picking session, with the page's one element under the
    // point selected. Every other question to the page is answered with true.
    std::shared_ptr<KRTErasquillController> selectInSession(const std::shared_ptr<KRTErasquillControllerDelegate>& host) {
        engine_->setEvaluator([](const outside::webengine::Evaluation& e, const std::string&) -> outside::Result<Value> {
            if (e.source.find("targets") == std::string::npos) return Value(true);
            Value::Dictionary target{{"bounds", Value(Value::Array{Value(0.0), Value(0.0), Value(800.0), Value(100.0)})},
                                     {"selectors", Value(Value::Array{Value(Value::Array{Value("#promo")})})}};
            return Value(Value::Dictionary{{"targets", Value(Value::Array{Value(target)})}, {"zoom", Value(1.0)}});
        });
        auto controller = KRTErasquillController::make(view_);
        controller->setDelegate(host);
        controller->startErasquillingWithCompletionHandler({});
        scheduler_.runUntilIdle();
        controller->updateSelectionToPoint({10, 10});
        scheduler_.runUntilIdle();
        return controller;
    }

    outside::dispatch::TestScheduler scheduler_;
    std::shared_ptr<outside::webengine::FakeEngine> engine_ = std::make_shared<outside::webengine::FakeEngine>();
    outside::webengine::WebViewPtr view_;
};

TEST_F(ErasquillPageAnswerTest, PositionAndEdgesOutOfRangeReadAsNone) {
    struct Case {
        Value position, edges;
        std::int64_t expectedPosition;
        std::uint64_t expectedEdges;
    };
    const double huge = 1e300;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {Value(std::int64_t{4}), Value(std::int64_t{10}), 4, 10},
        {Value(2.0), Value(5.0), 2, 5},
        {Value(huge), Value(-huge), 0, 0},
        {Value(-huge), Value(huge), 0, 0},
        {Value(nan), Value(nan), 0, 0},
        {Value(infinity), Value(-infinity), 0, 0},
        {Value(std::int64_t{-3}), Value(std::int64_t{-1}), -3, 0},  // no edge set is negative
        {Value(0x1p63), Value(0x1p64), 0, 0},                       // one past the largest of each
    };
    for (const auto& c : cases) {
        Value::Dictionary target{{"bounds", Value(Value::Array{Value(10.0), Value(20.0), Value(300.0), Value(200.0)})},
                                 {"position", c.position},
                                 {"edges", c.edges},
                                 {"selectors", Value(Value::Array{Value(Value::Array{Value("DIV.promo")})})}};
        auto element = elementFor(Value(Value::Dictionary{{"targets", Value(Value::Array{Value(target)})}, {"zoom", Value(1.0)}}));
        ASSERT_TRUE(element) << c.position.debugDescription();
        ASSERT_FALSE(element->targetedElements.empty());
        EXPECT_EQ(element->targetedElements.front().positionType, c.expectedPosition) << c.position.debugDescription();
        EXPECT_EQ(element->targetedElements.front().offsetEdges, c.expectedEdges) << c.edges.debugDescription();
    }
}

// The host of a controller on this engine: the manager alone, keeping nothing on disk.
struct ErasquillFakeHost final : KRTErasquillControllerDelegate {
    std::shared_ptr<KRTUserDefinedContentBlockerManager> userDefinedContentBlockerManager() override { return manager; }
    std::vector<std::shared_ptr<outside::webengine::UserContentController>> normalBrowsingUserContentControllers() override { return {}; }
    std::shared_ptr<KRTUserDefinedContentBlockerManager> manager =
        KRTUserDefinedContentBlockerManager::make({}, outside::contentrules::ContentRuleListStore::make());
};

// The global blocker of `host`'s manager, made with one action, "#cookie-wall", in it.
KRTUserDefinedContentBlockerPtr storeGlobalCookieWall(outside::dispatch::TestScheduler& scheduler, const std::shared_ptr<ErasquillFakeHost>& host) {
    KRTUserDefinedContentBlockerPtr global;
    host->manager->getGlobalContentBlockerWithCompletionHandler([&](KRTUserDefinedContentBlockerPtr b) { global = std::move(b); });
    scheduler.runUntilIdle();
    EXPECT_TRUE(global);
    auto wall = std::make_shared<KRTUserDefinedContentBlockerAction>("#cookie-wall", "display-none", true);
    wall->allSelectorsIncludingShadowHosts = {{{"#cookie-wall"}}};
    if (global) host->manager->addActions({wall}, global);
    return global;
}

// A controller of `view` with `host` as its delegate, once `view` loaded `url`.
std::shared_ptr<KRTErasquillController> controllerAfterLoading(outside::dispatch::TestScheduler& scheduler, const outside::webengine::WebViewPtr& view,
                                                               const std::string& url, const std::shared_ptr<ErasquillFakeHost>& host) {
    view->load(url);
    scheduler.runUntilIdle();
    auto controller = KRTErasquillController::make(view);
    controller->setDelegate(host);
    return controller;
}

// A controller of `view` with `host` as its delegate, after loading shop.example.test, for which
// the host stores one hidden "#promo": the schedule's first pass is then due in a second.
std::shared_ptr<KRTErasquillController> controllerWithStoredPromo(outside::dispatch::TestScheduler& scheduler,
                                                                  const outside::webengine::WebViewPtr& view, const std::shared_ptr<ErasquillFakeHost>& host) {
    KRTUserDefinedContentBlockerPtr blocker;
    host->manager->contentBlockerForHost("shop.example.test", true, [&](KRTUserDefinedContentBlockerPtr b) { blocker = std::move(b); });
    scheduler.runUntilIdle();
    EXPECT_TRUE(blocker);
    auto action = std::make_shared<KRTUserDefinedContentBlockerAction>("#promo", "display-none", false);
    action->bounds = {0, 500, 800, 100};
    action->allSelectorsIncludingShadowHosts = {{{"#promo"}}};
    if (blocker) host->manager->addActions({action}, blocker);
    auto controller = KRTErasquillController::make(view);
    controller->setDelegate(host);
    controller->loadContentBlockerForHost("shop.example.test");
    scheduler.runUntilIdle();
    return controller;
}

// A picking session runs from the manager's answer with the host's blocker, with selection on;
// until then none runs.
TEST_F(ErasquillPageAnswerTest, APickingSessionRunsFromTheManagersAnswerWithTheBlocker) {
    auto host = std::make_shared<ErasquillFakeHost>();
    auto controller = KRTErasquillController::make(view_);
    controller->setDelegate(host);
    controller->setElementSelectionEnabled(false);
    std::optional<KRTUserDefinedContentBlockerPtr> answer;
    controller->startErasquillingWithCompletionHandler([&](KRTUserDefinedContentBlockerPtr blocker) { answer = std::move(blocker); });
    EXPECT_FALSE(controller->isErasquilling()) << "no session before the manager answered";
    EXPECT_FALSE(controller->elementSelectionEnabled());
    scheduler_.runUntilIdle();
    ASSERT_TRUE(answer && *answer);
    EXPECT_EQ((*answer)->host(), "shop.example.test");
    EXPECT_TRUE(controller->isErasquilling());
    EXPECT_TRUE(controller->elementSelectionEnabled());
    controller->endErasquillingAndSaveChanges(false);
    EXPECT_FALSE(controller->isErasquilling());
}

// The manager is asked for the page's blocker whatever the page shows, so a session runs on a
// document of any kind; a page without a host gets none, not the blocker that holds the global
// actions. A session's end leaves the selection as it is.
TEST_F(ErasquillPageAnswerTest, ASessionStartsOnAnyPageWithAHostAndKeepsItsSelectionAtTheEnd) {
    auto host = std::make_shared<ErasquillFakeHost>();
    auto global = storeGlobalCookieWall(scheduler_, host);
    ASSERT_TRUE(global);
    struct Case {
        const char* url;
        const char* blockerHost;  // none: no session
    };
    const Case cases[] = {
        {"https://shop.example.test/", "shop.example.test"},
        {"https://shop.example.test/catalog.pdf", "shop.example.test"},
        {"https://shop.example.test/IMG.PNG", "shop.example.test"},
        {"file:///home/me/page.html", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto controller = controllerAfterLoading(scheduler_, view_, c.url, host);
        std::optional<KRTUserDefinedContentBlockerPtr> answer;
        controller->startErasquillingWithCompletionHandler([&](KRTUserDefinedContentBlockerPtr blocker) { answer = std::move(blocker); });
        scheduler_.runUntilIdle();
        ASSERT_TRUE(answer);
        if (!c.blockerHost) {
            EXPECT_FALSE(*answer);
            EXPECT_FALSE(controller->isErasquilling());
            continue;
        }
        ASSERT_TRUE(*answer);
        EXPECT_EQ((*answer)->host(), c.blockerHost);
        EXPECT_TRUE(controller->isErasquilling());
    }
    EXPECT_EQ(global->actions.size(), 1u);

    view_->load("https://shop.example.test/");
    scheduler_.runUntilIdle();
    auto controller = selectInSession(host);
    ASSERT_TRUE(controller->selectedErasquillElement());
    controller->endErasquillingAndSaveChanges(false);
    EXPECT_TRUE(controller->selectedErasquillElement()) << "the end of a session drops no selection";
    EXPECT_TRUE(controller->elementSelectionEnabled());
}

// A pick whose web view goes away before the page answered still answers, with nothing, and
// leaves no request pending.
TEST_F(ErasquillPageAnswerTest, APickWhoseViewWentAwayLeavesNoRequestPending) {
    auto controller = KRTErasquillController::make(view_);
    std::optional<KRTErasquillElementPtr> answer;
    controller->getElementAtPoint({10, 10}, [&](KRTErasquillElementPtr element, std::optional<outside::Error> error) {
        EXPECT_FALSE(error);
        answer = std::move(element);
    });
    EXPECT_TRUE(controller->hasPendingSelectionRequest());
    view_.reset();
    scheduler_.runUntilIdle();
    ASSERT_TRUE(answer);
    EXPECT_FALSE(*answer);
    EXPECT_FALSE(controller->hasPendingSelectionRequest());
}

// After `invalidate` nothing of validation goes on: a pass under way ends at once, unapplied,
// and neither it nor the schedule asks the page anything more.
TEST_F(ErasquillPageAnswerTest, InvalidateEndsThePassUnderWayAndTheSchedule) {
    auto host = std::make_shared<ErasquillFakeHost>();
    // Every question to the page counts; the engine outlives the test's locals.
    auto asked = std::make_shared<std::size_t>(0);
    engine_->setEvaluator([asked](const outside::webengine::Evaluation&, const std::string&) -> outside::Result<Value> {
        ++*asked;
        return Value();
    });
    engine_->setHitTester([asked](double, double) -> std::optional<outside::webengine::ElementHandle> {
        ++*asked;
        return std::nullopt;
    });
    engine_->setSelectorMatcher([asked](const std::string&, const std::string&) -> outside::Result<std::vector<outside::webengine::ElementHandle>> {
        ++*asked;
        return std::vector<outside::webengine::ElementHandle>{};
    });
    KRTUserDefinedContentBlockerPtr blocker;
    host->manager->contentBlockerForHost("shop.example.test", true, [&](KRTUserDefinedContentBlockerPtr b) { blocker = std::move(b); });
    scheduler_.runUntilIdle();
    ASSERT_TRUE(blocker);
    // A fixed promotion with its text and selector: a pass asks the page by all three requests.
    auto action = std::make_shared<KRTUserDefinedContentBlockerAction>("#promo", "display-none", false);
    action->positionType = 4;
    action->bounds = {0, 500, 800, 100};
    action->searchableText = action->renderTreeText = "Half price on every order today";
    action->allSelectorsIncludingShadowHosts = {{{"#promo"}}};
    host->manager->addActions({action}, blocker);
    auto controller = KRTErasquillController::make(view_);
    controller->setDelegate(host);
    EXPECT_EQ(controller->delegate(), host);
    controller->loadContentBlockerForHost("shop.example.test");
    scheduler_.runUntilIdle();
    // The engine left the promotion unpainted from the load on: its count starts the schedule,
    // and the first pass is due in a second. The page answers it late.
    engine_->setEvaluator([asked](const outside::webengine::Evaluation& e, const std::string&) {
        ++*asked;
        return answerLeavingUnpainted(1, e);
    });
    controller->updateCountForElementsHiddenByPaintingAvoidance();
    scheduler_.runUntilIdle();
    ASSERT_EQ(controller->numberOfAllHiddenElements(), 1u);
    engine_->setHoldPageAnswers(true);
    std::size_t askedBefore = *asked;
    scheduler_.advance(std::chrono::seconds(1));
    ASSERT_GT(*asked, askedBefore) << "the pass is under way, its answers held";

    askedBefore = *asked;
    controller->invalidate();
    engine_->releaseHeldCalls();
    scheduler_.advance(std::chrono::seconds(30));
    EXPECT_EQ(*asked, askedBefore) << "the pass under way took none of its answers further, and the page is asked nothing after the invalidation";
    EXPECT_EQ(controller->numberOfAllHiddenElements(), 1u) << "the engine's last count, not read again";
    EXPECT_FALSE(controller->delegate()) << "the delegate goes with the invalidation";
}

// A start of validation gives four passes, 1, 2, 4 and 8 s apart, and then the schedule stops
// until the next start.
TEST_F(ErasquillPageAnswerTest, AStartOfValidationGivesFourPassesAtDoublingIntervalsAndStops) {
    auto host = std::make_shared<ErasquillFakeHost>();
    // The engine left the stored promotion unpainted from the load on: its count starts the schedule.
    engine_->setEvaluator([](const outside::webengine::Evaluation& e, const std::string&) { return answerLeavingUnpainted(1, e); });
    auto asked = std::make_shared<std::size_t>(0);
    engine_->setSelectorMatcher([asked](const std::string&, const std::string&) -> outside::Result<std::vector<outside::webengine::ElementHandle>> {
        ++*asked;
        return std::vector<outside::webengine::ElementHandle>{};
    });
    auto action = std::make_shared<KRTUserDefinedContentBlockerAction>("#promo", "display-none", false);
    action->bounds = {0, 0, 800, 100};
    action->allSelectorsIncludingShadowHosts = {{{"#promo"}}};
    ASSERT_TRUE(storeShopAction(*host->manager, action));
    auto controller = KRTErasquillController::make(view_);
    controller->setDelegate(host);
    controller->loadContentBlockerForHost("shop.example.test");
    scheduler_.runUntilIdle();
    // Whether the page was asked since the last look: a pass ran.
    std::size_t seen = 0;
    const auto passRan = [&] { return std::exchange(seen, *asked) != *asked; };
    for (const int seconds : {1, 2, 4, 8}) {
        SCOPED_TRACE(seconds);
        scheduler_.advance(std::chrono::milliseconds(seconds * 1000 - 1));
        EXPECT_FALSE(passRan());
        scheduler_.advance(std::chrono::milliseconds(1));
        EXPECT_TRUE(passRan());
    }
    scheduler_.advance(std::chrono::seconds(60));
    EXPECT_FALSE(passRan()) << "the schedule stops after the fourth pass";
    controller->startValidatingHiddenElements();
    scheduler_.advance(std::chrono::seconds(1));
    EXPECT_TRUE(passRan()) << "a new start begins again at 1 s";
}

// The schedule, seen in what its passes ask the page: a start with nothing hidden schedules
// nothing, a hide starts it; a second start at the first step keeps the pending pass; an undo
// stops the schedule while its element shows again and starts it over afterwards; clearing the
// edits stops it.
TEST_F(ErasquillPageAnswerTest, TheValidationScheduleRunsOncePerStartAndOnlyWithSomethingHidden) {
    auto host = std::make_shared<ErasquillFakeHost>();
    // An edit stored earlier, which each pass looks for.
    auto stored = std::make_shared<KRTUserDefinedContentBlockerAction>("#banner", "display-none", false);
    stored->allSelectorsIncludingShadowHosts = {{{"#banner"}}};
    ASSERT_TRUE(storeShopAction(*host->manager, stored));
    auto controller = selectInSession(host);
    ASSERT_TRUE(controller->selectedErasquillElement());
    auto asked = std::make_shared<std::size_t>(0);
    engine_->setSelectorMatcher([asked](const std::string&, const std::string&) -> outside::Result<std::vector<outside::webengine::ElementHandle>> {
        ++*asked;
        return std::vector<outside::webengine::ElementHandle>{};
    });
    std::size_t seen = 0;
    const auto passRan = [&] { return std::exchange(seen, *asked) != *asked; };

    controller->startValidatingHiddenElements();
    scheduler_.advance(std::chrono::seconds(30));
    EXPECT_FALSE(passRan()) << "nothing hidden (the stored edit matches nothing), no global actions";

    // From the hide on the engine leaves one element unpainted, and keeps it so after the undo,
    // as one hidden earlier stays.
    engine_->setEvaluator([](const outside::webengine::Evaluation& e, const std::string&) { return answerLeavingUnpainted(1, e); });
    controller->hideSelectedElement();
    scheduler_.runUntilIdle();
    ASSERT_EQ(controller->numberOfChangesFromCurrentSession(), 1u);
    passRan();
    scheduler_.advance(std::chrono::milliseconds(600));
    controller->startValidatingHiddenElements();
    scheduler_.advance(std::chrono::milliseconds(400));
    EXPECT_TRUE(passRan()) << "a hide starts validation; its pass ran 1 s after it, the second start changed nothing";
    scheduler_.advance(std::chrono::seconds(2));
    EXPECT_TRUE(passRan()) << "the next step follows the pass";

    // The undo's reset is answered late: until then the schedule stands still.
    engine_->setHoldPageAnswers(true);
    controller->undoLastAction();
    scheduler_.advance(std::chrono::seconds(30));
    EXPECT_FALSE(passRan()) << "no pass while the element shows again";
    engine_->releaseHeldCalls();
    scheduler_.runUntilIdle();
    scheduler_.advance(std::chrono::seconds(1));
    EXPECT_TRUE(passRan()) << "validation starts over after the undo";

    controller->clearAllEdits();
    scheduler_.advance(std::chrono::seconds(30));
    EXPECT_FALSE(passRan()) << "clearing the edits stops the schedule";
}

// Only one validator runs at a time: a pass the schedule asks for while one runs ends at once,
// asking the page nothing, and the one under way is not dropped but runs to its end, after which
// the schedule takes its next step.
TEST_F(ErasquillPageAnswerTest, APassAskedForWhileOneRunsEndsAtOnceAndTheRunningOneFinishes) {
    auto host = std::make_shared<ErasquillFakeHost>();
    auto asked = std::make_shared<std::size_t>(0);
    engine_->setEvaluator([](const outside::webengine::Evaluation& e, const std::string&) { return answerLeavingUnpainted(1, e); });
    engine_->setSelectorMatcher([asked](const std::string&, const std::string&) -> outside::Result<std::vector<outside::webengine::ElementHandle>> {
        ++*asked;
        return std::vector<outside::webengine::ElementHandle>{};
    });
    auto controller = controllerWithStoredPromo(scheduler_, view_, host);
    ASSERT_EQ(controller->numberOfAllHiddenElements(), 1u) << "the engine's count started the schedule";

    engine_->setHoldPageAnswers(true);
    scheduler_.advance(std::chrono::seconds(1));
    const std::size_t askedByTheFirst = *asked;
    ASSERT_GT(askedByTheFirst, 0u) << "the first pass asked the page, which holds its answers";
    // A new start while that pass runs: its pass is due a second later.
    controller->startValidatingHiddenElements();
    scheduler_.advance(std::chrono::seconds(1));
    EXPECT_EQ(*asked, askedByTheFirst) << "the pass asked for while one runs ends at once and asks the page nothing";
    // That pass ended at once and the schedule's next step, 2 s later, is pending; a second on,
    // the running pass gets its answers and ends, and the schedule's next step is then 2 s after it.
    scheduler_.advance(std::chrono::seconds(1));
    engine_->releaseHeldCalls();
    scheduler_.runUntilIdle();
    EXPECT_EQ(*asked, askedByTheFirst);
    scheduler_.advance(std::chrono::seconds(1));
    EXPECT_EQ(*asked, askedByTheFirst) << "the running pass ended and its end timed the next step";
    scheduler_.advance(std::chrono::seconds(1));
    EXPECT_GT(*asked, askedByTheFirst) << "the next step follows the running pass's end";
}

// A pass whose web view goes away while its requests are out treats the page as gone: the
// candidate they found is neither hidden nor revealed. While the view lives, the same
// candidate is hidden again.
TEST_F(ErasquillPageAnswerTest, APassWhoseViewWentAwayMeanwhileKeepsNoCandidate) {
    for (const bool viewGoes : {false, true}) {
        SCOPED_TRACE(viewGoes ? "the view goes" : "the view stays");
        KRTErasquillTargetedElement candidate;
        candidate.handle.nodeID = 7;
        candidate.bounds = candidate.boundsInWebView = {0, 0, 300, 100};
        candidate.selectors = {".ad"};
        candidate.selectorsIncludingShadowHosts = {{".ad"}};
        candidate.renderedText = "Buy now";
        auto element = std::make_shared<KRTErasquillElement>(std::make_shared<KRTUserDefinedContentBlockerAction>(".ad", "suppress-painting", false));
        element->geometry = {0, 0, 300, 100};
        element->renderTreeText = "Buy now";
        element->allSelectorsIncludingShadowHosts = {{{".ad"}}};
        auto targeting = std::make_shared<KRTErasquillTargeting>();
        targeting->webViewBounds = {0, 0, 800, 600};
        targeting->webView = view_;
        targeting->overWebView = true;
        targeting->targetsForSelectors = [&, candidate](const auto&, KRTErasquillTargeting::Answer answer) {
            outside::dispatch::Queue::main()->async([&, candidate, answer] {
                if (viewGoes) view_.reset();
                answer({candidate});
            });
        };
        std::optional<std::size_t> hidden, revealed;
        auto validator = KRTErasquillValidator::make(targeting, {element}, {}, [&](KRTErasquillValidator& v) {
            hidden = v.targetsToHideUsingDisplayNone().size() + v.targetsToHideUsingPaintAvoidance().size();
            revealed = v.targetsToReveal().size();
        }, [] { return true; });
        scheduler_.runUntilIdle();
        ASSERT_TRUE(hidden.has_value());
        EXPECT_EQ(targeting->webView.expired(), viewGoes);
        EXPECT_EQ(*hidden, viewGoes ? 0u : 1u);
        EXPECT_EQ(*revealed, 0u);
    }
}

// Whether a page can hide content follows the type of the document the engine committed, never
// the address: a media address served as a page can, a page address serving a PDF, a picture, a
// sound or nothing typed cannot.
TEST_F(ErasquillPageAnswerTest, PagesThatCanHideContentAreKnownByTheCommittedDocumentsType) {
    struct Case {
        const char* url;
        const char* type;
        bool canHide;
    };
    const Case cases[] = {
        {"https://shop.example.test/", "text/html", true},
        {"https://shop.example.test/notes", "text/plain", true},
        {"https://shop.example.test/feed", "application/xhtml+xml", true},
        {"https://shop.example.test/clips/intro.mp4", "video/mp4", true},
        {"https://shop.example.test/photo.png", "text/html", true},
        {"https://shop.example.test/get?file=report", "application/pdf", false},
        {"https://shop.example.test/picture", "image/png", false},
        {"https://shop.example.test/listen", "audio/mpeg", false},
        {"https://shop.example.test/untyped", "", false},
        {"https://shop.example.test/v1.2/catalog", "", false},
        {"file:///home/me/page.html", "text/html", false},
    };
    auto controller = KRTErasquillController::make(view_);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        engine_->setDocumentMIMEType(c.url, c.type);
        view_->load(c.url);
        scheduler_.runUntilIdle();
        EXPECT_EQ(controller->canHideContentInWebView(), c.canHide);
    }
}

struct ErasquillFocusQuirks final : KRTErasquillQuirksManager {
    std::optional<KRTErasquillQuirks> quirksForHighLevelDomain(const std::string& domain) override {
        return KRTErasquillQuirks{domain, std::nullopt, true};
    }
};

struct ErasquillQuirkyHost final : KRTErasquillControllerDelegate {
    std::shared_ptr<KRTUserDefinedContentBlockerManager> userDefinedContentBlockerManager() override { return manager; }
    std::vector<std::shared_ptr<outside::webengine::UserContentController>> normalBrowsingUserContentControllers() override { return {}; }
    std::shared_ptr<KRTErasquillQuirksManager> erasquillQuirksManager() override { return quirks; }
    void erasquillControllerDidUpdateHiddenElementCount(KRTErasquillController& controller) override {
        counts.push_back(controller.numberOfAllHiddenElements());
    }
    std::shared_ptr<KRTUserDefinedContentBlockerManager> manager =
        KRTUserDefinedContentBlockerManager::make({}, outside::contentrules::ContentRuleListStore::make());
    std::shared_ptr<ErasquillFocusQuirks> quirks = std::make_shared<ErasquillFocusQuirks>();
    std::vector<std::uint64_t> counts;
};

// A stored action whose selector matches nothing on the page hides nothing there: the engine
// leaves nothing unpainted, the host is never told anything is hidden, no pass looks for it and
// the page is not fixed. Once the engine leaves something unpainted from the load on, its
// count fixes the page at once, on every load (here: a focused control inside a hidden element
// is disabled, as the site's quirks ask), and starts the schedule.
TEST_F(ErasquillPageAnswerTest, StoredActionsThatMatchNothingStartNothingAndTheEnginesCountFixesThePage) {
    auto scripts = std::make_shared<std::vector<std::string>>();
    auto unpainted = std::make_shared<std::uint64_t>(0);
    engine_->setEvaluator([scripts, unpainted](const outside::webengine::Evaluation& e, const std::string&) -> outside::Result<Value> {
        scripts->push_back(e.source);
        return answerLeavingUnpainted(*unpainted, e);
    });
    auto matched = std::make_shared<std::size_t>(0);
    engine_->setSelectorMatcher([matched](const std::string&, const std::string&) -> outside::Result<std::vector<outside::webengine::ElementHandle>> {
        ++*matched;
        return std::vector<outside::webengine::ElementHandle>{};
    });
    auto host = std::make_shared<ErasquillQuirkyHost>();
    KRTUserDefinedContentBlockerPtr blocker;
    host->manager->contentBlockerForHost("shop.example.test", true, [&](KRTUserDefinedContentBlockerPtr b) { blocker = std::move(b); });
    scheduler_.runUntilIdle();
    ASSERT_TRUE(blocker);
    auto action = std::make_shared<KRTUserDefinedContentBlockerAction>("#gone-banner", "display-none", false);
    action->bounds = {0, 0, 800, 100};
    action->allSelectorsIncludingShadowHosts = {{{"#gone-banner"}}};
    host->manager->addActions({action}, blocker);
    scheduler_.runUntilIdle();

    auto controller = KRTErasquillController::make(view_);
    controller->setDelegate(host);
    controller->loadContentBlockerForHost("shop.example.test");
    scheduler_.runUntilIdle();
    const auto disablesFocus = [&] {
        return std::count_if(scripts->begin(), scripts->end(), [](const std::string& s) { return s.find("document.activeElement") != std::string::npos; });
    };
    scheduler_.advance(std::chrono::seconds(30));
    EXPECT_EQ(*matched, 0u) << "nothing hidden and no global actions: no pass";
    EXPECT_EQ(controller->numberOfAllHiddenElements(), 0u);
    ASSERT_FALSE(host->counts.empty());
    EXPECT_TRUE(std::all_of(host->counts.begin(), host->counts.end(), [](std::uint64_t n) { return n == 0; }));
    EXPECT_EQ(disablesFocus(), 0);

    *unpainted = 1;
    controller->loadContentBlockerForHost("shop.example.test");
    scheduler_.runUntilIdle();
    EXPECT_EQ(controller->numberOfAllHiddenElements(), 1u);
    EXPECT_EQ(*matched, 0u);
    EXPECT_EQ(disablesFocus(), 1) << "the page is fixed as the count comes in, before any pass";
    scheduler_.advance(std::chrono::seconds(1));
    EXPECT_GT(*matched, 0u) << "the count started the schedule";

    controller->loadContentBlockerForHost("shop.example.test");
    scheduler_.runUntilIdle();
    EXPECT_EQ(disablesFocus(), 2) << "and again at the next load";
}

// Pointer selection is off until a picking session starts (or the host turns it on): the page
// is not asked, nothing is selected, and the caller still hears back.
TEST_F(ErasquillPageAnswerTest, SelectionWaitsForASessionOrTheHost) {
    auto hits = std::make_shared<std::size_t>(0);
    engine_->setHitTester([hits](double, double) -> std::optional<outside::webengine::ElementHandle> {
        ++*hits;
        return std::nullopt;
    });
    auto controller = KRTErasquillController::make(view_);
    EXPECT_FALSE(controller->elementSelectionEnabled());
    bool answered = false;
    controller->updateSelectionToPoint({10, 10}, [&] { answered = true; });
    scheduler_.runUntilIdle();
    EXPECT_TRUE(answered);
    EXPECT_EQ(*hits, 0u);
    controller->setElementSelectionEnabled(true);
    controller->updateSelectionToPoint({10, 10});
    scheduler_.runUntilIdle();
    EXPECT_EQ(*hits, 1u);
}

// A pick the page's script fails is logged by the error's domain and code: the script's message
// may quote the page, and never reaches the log.
TEST_F(ErasquillPageAnswerTest, AFailedPickIsLoggedWithoutThePagesMessage) {
    engine_->setEvaluator([](const outside::webengine::Evaluation&, const std::string&) -> outside::Result<Value> {
        return outside::Error::withDescription("PageScript", 3, "TypeError near 'card 4111 1111'");
    });
    auto controller = KRTErasquillController::make(view_);
    controller->setElementSelectionEnabled(true);
    std::vector<std::string> errors;
    outside::log::setSinkForTesting([&](const outside::log::Record& record) {
        if (record.level == outside::log::Level::Error) errors.push_back(record.message);
    });
    controller->updateSelectionToPoint({10, 10});
    scheduler_.runUntilIdle();
    outside::log::setSinkForTesting(nullptr);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Failed to find element at (10"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("PageScript 3"), std::string::npos) << errors[0];
    EXPECT_EQ(errors[0].find("4111"), std::string::npos) << errors[0];
}

// The count is what is hidden on the page: a hide adds to it, and reloading the page without
// hiding forgets it.
TEST_F(ErasquillPageAnswerTest, AHideCountsUntilThePageIsReloadedWithoutHiding) {
    auto host = std::make_shared<ErasquillQuirkyHost>();
    auto controller = selectInSession(host);
    ASSERT_TRUE(controller->selectedErasquillElement());
    // The engine counts one rect it leaves unpainted once the element is hidden.
    engine_->setEvaluator([](const outside::webengine::Evaluation& e, const std::string&) -> outside::Result<Value> {
        return e.source.find("return count;") != std::string::npos ? Value(1.0) : Value(true);
    });
    controller->hideSelectedElement();
    scheduler_.runUntilIdle();
    EXPECT_EQ(controller->numberOfAllHiddenElements(), 1u);
    controller->reloadWithoutErasquillElements();
    EXPECT_EQ(controller->numberOfAllHiddenElements(), 0u);
    ASSERT_FALSE(host->counts.empty());
    EXPECT_EQ(host->counts.back(), 0u);
}

// Selection stays on after a session ends, so an element can be hidden outside one. Clearing
// the edits forgets it with everything else: a later session's save stores nothing of it.
TEST_F(ErasquillPageAnswerTest, ClearingForgetsAnElementHiddenAfterItsSession) {
    auto host = std::make_shared<ErasquillQuirkyHost>();
    auto controller = selectInSession(host);
    ASSERT_TRUE(controller->selectedErasquillElement());
    controller->endErasquillingAndSaveChanges(false);
    engine_->setEvaluator([](const outside::webengine::Evaluation& e, const std::string&) -> outside::Result<Value> {
        return e.source.find("return count;") != std::string::npos ? Value(1.0) : Value(true);
    });
    controller->hideSelectedElement();
    scheduler_.runUntilIdle();
    ASSERT_EQ(controller->numberOfChangesFromCurrentSession(), 1u);
    ASSERT_EQ(controller->numberOfAllHiddenElements(), 1u);

    controller->clearAllEdits();
    scheduler_.runUntilIdle();
    EXPECT_EQ(controller->numberOfChangesFromCurrentSession(), 0u);
    KRTUserDefinedContentBlockerPtr stored;
    controller->startErasquillingWithCompletionHandler([&](KRTUserDefinedContentBlockerPtr b) { stored = std::move(b); });
    scheduler_.runUntilIdle();
    ASSERT_TRUE(stored);
    controller->endErasquillingAndSaveChanges(true);
    scheduler_.runUntilIdle();
    host->manager->contentBlockerForHost("shop.example.test", false, [&](KRTUserDefinedContentBlockerPtr b) { stored = std::move(b); });
    scheduler_.runUntilIdle();
    EXPECT_TRUE(!stored || stored->actions.empty()) << "the cleared element is not saved again";
}

// Cancelling a session paints every element it hid again in one reset of the engine's
// visibility adjustment, over all the session's targets.
TEST_F(ErasquillPageAnswerTest, CancellingASessionPaintsItsElementsAgainInOneReset) {
    auto host = std::make_shared<ErasquillQuirkyHost>();
    auto controller = selectInSession(host);
    // The number of elements each reset names.
    auto resets = std::make_shared<std::vector<std::size_t>>();
    // The page answers as in selectInSession; the engine's resets are recorded.
    engine_->setEvaluator([resets](const outside::webengine::Evaluation& e, const std::string&) -> outside::Result<Value> {
        if (e.worldName == "LumoraVisibilityAdjustment" && e.argumentsJSON.starts_with("[false")) resets->push_back(e.elementArguments.size());
        if (e.source.find("targets") == std::string::npos) return Value(true);
        Value::Dictionary target{{"bounds", Value(Value::Array{Value(0.0), Value(0.0), Value(800.0), Value(100.0)})},
                                 {"selectors", Value(Value::Array{Value(Value::Array{Value("#promo")})})}};
        return Value(Value::Dictionary{{"targets", Value(Value::Array{Value(target)})}, {"zoom", Value(1.0)}});
    });
    controller->hideSelectedElement();
    scheduler_.runUntilIdle();
    controller->updateSelectionToPoint({10, 10});
    scheduler_.runUntilIdle();
    ASSERT_TRUE(controller->selectedErasquillElement());
    controller->hideSelectedElement();
    scheduler_.runUntilIdle();
    ASSERT_EQ(controller->numberOfChangesFromCurrentSession(), 2u);
    EXPECT_TRUE(resets->empty());
    controller->endErasquillingAndSaveChanges(false);
    scheduler_.runUntilIdle();
    ASSERT_EQ(resets->size(), 1u) << "one reset for the whole session";
    EXPECT_EQ(resets->front(), 2u) << "over both elements' targets";
}

// The validation schedule leaves a page alone that cannot run or be seen: a suspended view, one
// whose web process ended, one closed in the engine or by the host. A live view with stored
// actions is looked at.
TEST_F(ErasquillPageAnswerTest, ValidationLeavesSuspendedUnresponsiveAndWindowlessViewsAlone) {
    enum class State { Live, Suspended, ProcessEnded, ClosedInEngine, Closed };
    const std::pair<State, const char*> cases[] = {{State::Live, "live"},
                                                    {State::Suspended, "suspended"},
                                                    {State::ProcessEnded, "process ended"},
                                                    {State::ClosedInEngine, "closed in the engine"},
                                                    {State::Closed, "closed by the host"}};
    for (const auto& [state, name] : cases) {
        SCOPED_TRACE(name);
        auto asked = std::make_shared<std::size_t>(0);
        engine_->setEvaluator([](const outside::webengine::Evaluation& e, const std::string&) { return answerLeavingUnpainted(1, e); });
        engine_->setSelectorMatcher([asked](const std::string&, const std::string&) -> outside::Result<std::vector<outside::webengine::ElementHandle>> {
            ++*asked;
            return std::vector<outside::webengine::ElementHandle>{};
        });
        outside::webengine::WebViewConfiguration configuration;
        configuration.websiteDataStore = outside::webengine::WebsiteDataStore::nonPersistentDataStore();
        auto view = outside::webengine::WebView::make({0, 0, 800, 600}, configuration);
        view->load("https://shop.example.test/");
        scheduler_.runUntilIdle();
        auto page = engine_->pages().back();
        switch (state) {
            case State::Live: break;
            case State::Suspended: view->setSuspended(true); break;
            case State::ProcessEnded: page->crash(); break;
            case State::ClosedInEngine: page->closeInEngine(); break;
            case State::Closed: view->close(); break;
        }
        scheduler_.runUntilIdle();
        EXPECT_EQ(page->isSuspended(), state == State::Suspended) << "the engine froze the page";
        auto host = std::make_shared<ErasquillFakeHost>();
        auto controller = controllerWithStoredPromo(scheduler_, view, host);
        scheduler_.advance(std::chrono::seconds(30));
        scheduler_.runUntilIdle();
        if (state == State::Live)
            EXPECT_GT(*asked, 0u) << "the passes look for the stored element";
        else
            EXPECT_EQ(*asked, 0u) << "no pass runs";
        controller->invalidate();
    }
}

// An element made in a web view takes the view's bounds and magnification, and so does its
// hit-test location there: 1 before the view has reported any.
TEST_F(ErasquillPageAnswerTest, AnElementTakesItsWebViewsBoundsAndMagnification) {
    KRTErasquillTargetedElement chat;
    chat.bounds = chat.boundsInWebView = {700, 500, 80, 60};
    chat.positionType = 4;
    chat.offsetEdges = 4 | 8;
    chat.selectors = {"#chat"};
    KRTErasquillElement unscaled({chat}, *view_);
    EXPECT_EQ(unscaled.webViewZoomScale, 1) << "no geometry reported yet";
    outside::webengine::ViewGeometry magnified;
    magnified.magnification = 2;
    engine_->setViewGeometry(magnified);
    view_->viewGeometry([](auto) {});
    scheduler_.runUntilIdle();
    EXPECT_EQ(lumora_zoomScale(*view_), 2);
    KRTErasquillElement element({chat}, *view_);
    EXPECT_EQ(element.edgeInsets, (KRTEdgeInsets{0, 0, 20, 40})) << "against the view's 800 by 600";
    EXPECT_EQ(element.webViewZoomScale, 2);
    const auto p = element.hitTestLocationInWebView(*view_);
    EXPECT_EQ(p.x, 800 - 2 * (20 + 40));
    EXPECT_EQ(p.y, 600 - 2 * (40 + 30));
}

// The bug report gives the page's zoom and magnification as the engine reads them; when the
// read fails the report still goes out, and the log says the figures are not the page's.
TEST_F(ErasquillPageAnswerTest, TheBugReportGivesThePagesZoomAndLogsAFailedRead) {
    struct Case {
        outside::Result<outside::webengine::ViewGeometry> geometry;
        const char* figures;
        bool logged;
    };
    outside::webengine::ViewGeometry zoomed;
    zoomed.pageZoom = 1.25;
    zoomed.magnification = 2;
    const Case cases[] = {
        {zoomed, "Page Zoom Factor: 1.250000\nPage Scale: 2.000000\n", false},
        {outside::Error::withDescription("EngineTest", 1, "no layout metrics"), "Page Zoom Factor: 1.000000\nPage Scale: 1.000000\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.figures);
        engine_->setViewGeometry(c.geometry);
        auto host = std::make_shared<ErasquillFakeHost>();
        auto controller = KRTErasquillController::make(view_);
        controller->setDelegate(host);
        std::vector<std::string> errors;
        outside::log::setSinkForTesting([&](const outside::log::Record& record) {
            if (record.level == outside::log::Level::Error) errors.push_back(record.message);
        });
        std::optional<std::optional<std::string>> link;
        controller->getTapToSnagboardURLForErasquillIssueForWebView(view_, 3, [&](auto l) { link = std::move(l); });
        scheduler_.runUntilIdle();
        outside::log::setSinkForTesting(nullptr);
        ASSERT_TRUE(link && *link);
        auto parsed = outside::URL::parse(**link);
        ASSERT_TRUE(parsed);
        std::string description;
        for (const auto& q : parsed->queryItems())
            if (q.name == "description") description = q.value.value_or("");
        EXPECT_NE(description.find(std::string("Page Bounds: 800.000000 width, 600.000000 height\n") + c.figures), std::string::npos) << description;
        const bool logged = std::any_of(errors.begin(), errors.end(), [](const std::string& m) {
            return m.find("Failed to read the page zoom of the reported page") != std::string::npos && m.find("no layout metrics") != std::string::npos;
        });
        EXPECT_EQ(logged, c.logged);
    }
}

// The bug report names the page's site as a person reads it, not in its punycode form; a page
// without a host gets its report too, with no rules: the global actions, kept under the empty
// host, are not that page's.
TEST_F(ErasquillPageAnswerTest, TheBugReportNamesTheSiteAsAPersonReadsIt) {
    auto host = std::make_shared<ErasquillFakeHost>();
    ASSERT_TRUE(storeGlobalCookieWall(scheduler_, host));
    struct Case {
        const char* url;
        const char* shownHost;
    };
    const Case cases[] = {{"https://www.xn--bcher-kva.example/", "www.bücher.example"}, {"about:blank", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto controller = controllerAfterLoading(scheduler_, view_, c.url, host);
        std::optional<std::optional<std::string>> link;
        controller->getTapToSnagboardURLForErasquillIssueForWebView(view_, 1, [&](auto l) { link = std::move(l); });
        scheduler_.runUntilIdle();
        ASSERT_TRUE(link && *link);
        auto parsed = outside::URL::parse(**link);
        ASSERT_TRUE(parsed);
        std::map<std::string, std::string> item;
        for (const auto& q : parsed->queryItems()) item[q.name] = q.value.value_or("");
        const std::string shown = c.shownHost;
        EXPECT_EQ(item["title"], "[CannotEraseItems] Hushveil Issue on " + shown);
        EXPECT_NE(item["description"].find(std::string("URL: ") + c.url + "\n"), std::string::npos) << item["description"];
        EXPECT_NE(item["description"].find("Content Blocking Rules for " + shown + ":\nNo rules defined"), std::string::npos) << item["description"];
    }
}

}  // namespace
