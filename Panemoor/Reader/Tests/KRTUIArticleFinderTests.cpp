// The article finder's protocol with a page, over the fake engine: which frame it works in,
// when it injects, what it evaluates and how it reads the answers.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>

#include "Outside/Base/POSIXError.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Outside/Velloway/Reader/KRTReaderResources.h"
#include "Outside/WebEngine/FakeEngine.h"
#include "Outside/WebEngine/WebView.h"
#include "Panemoor/Reader/KRTUIArticleFinder.h"
#include "Panemoor/Reader/KRTUIArticleRenderer.h"
#include "Panemoor/Reader/KRTUIReaderViewMessageHandler.h"
#include "Panemoor/Reader/WebViewReaderExtras.h"
#include "Panemoor/Reader/Tests/ReaderTestEngine.h"

using namespace outside;
using namespace outside::webengine;
using namespace std::chrono_literals;

namespace {

// Fixture for the finder, frame-search and renderer tests. It puts a scripted engine under a real
// web view and records what the view evaluates. A test seeds `answers_`, `hitTester_` or
// `injected_`, starts a call, drains the scheduler through `wait`, and then reads the recorded
// scripts.
class ArticleFinderOverFakeEngine : public ::testing::Test {
protected:
    void SetUp() override {
        // The second resource has no text, so the finder's handling of a missing script is
        // exercised on each injection. Its name matters too: the evaluator below treats
        // `second.js` as the script that completes the injection.
        KRTReaderResources::setArticleFinderResourcesForTesting(
            std::vector<KRTReaderResource>{{"first", std::string("globalThis.a = 1"), 0}, {"second", std::nullopt, 0}});
        // The factory has to be in place before the web view is made, because the view reaches
        // `engine_` through its data store. It captures the fixture, which is why TearDown removes
        // it.
        WebsiteDataStore::setEngineFactory([this](const WebsiteDataStore&) { return engine_; });
        // Answers are tried in a fixed order: the presence probe, then the last injected resource,
        // then `answers_` by substring, first match winning. A script that matches nothing
        // succeeds with an empty value. An entry for `first.js` can therefore make the injection
        // fail, while one for `second.js` is not reached.
        engine_->setEvaluator([this](const Evaluation& e, const std::string&) -> Result<Value> {
            sources_.push_back(e.source);
            worlds_.push_back(e.worldName);
            arguments_.push_back(e.argumentsJSON);
            // The count is sampled while the script is being evaluated, so it shows how many
            // brackets are open at that moment. This dereferences `view_`, so scripts may run only
            // while the fixture holds the view.
            countsSeen_.push_back(KRTUIArticleFinder::pendingArticleFinderCallCount(*view_));
            if (e.source.find("'ReaderArticleFinderJS' in globalThis") != std::string::npos) return Value(injected_);
            if (e.source.find("sourceURL=lumora://second.js") != std::string::npos) {
                // The simulated global appears with the last resource, not the first. An injection
                // that stops at `first.js` leaves it missing, and the next probe says so.
                injected_ = true;
                return Value();
            }
            for (const auto& [expression, answer] : answers_)
                if (e.source.find(expression) != std::string::npos) return answer;
            return Value();
        });
        // Without a `hitTester_` each point hits an element of the main frame, so tests that don't
        // care about frames work in the main frame. The call is counted in either case.
        engine_->setHitTester([this](double x, double y) -> std::optional<ElementHandle> {
            ++hitTests_;
            return hitTester_ ? hitTester_(x, y) : std::optional<ElementHandle>(ElementHandle{.isInMainFrame = true});
        });
        WebViewConfiguration configuration;
        configuration.websiteDataStore = WebsiteDataStore::nonPersistentDataStore();
        view_ = WebView::make({0, 0, 800, 600}, configuration);
        view_->load("https://news.example.test/story");
        // Drains the work queued by the load, so a test body starts with nothing left over from
        // setup.
        scheduler_.runUntilIdle();
    }
    // The view goes first and its remaining work is drained while the factory and the resources
    // are still in place. The overrides are static and would otherwise carry over into the next
    // test. The reader view resources are reset here because individual tests set them.
    void TearDown() override {
        view_.reset();
        scheduler_.runUntilIdle();
        WebsiteDataStore::setEngineFactory(nullptr);
        KRTReaderResources::setArticleFinderResourcesForTesting(std::nullopt);
        KRTReaderResources::setReaderViewResourcesForTesting(std::nullopt);
    }
    // Drains the queue and moves the answer out. The slot stays engaged with a moved-from value
    // afterwards, so a caller that uses it for a second call must `reset()` it first, or the check
    // here would pass without a new answer.
    template <typename T>
    T wait(std::optional<T>& slot) {
        scheduler_.runUntilIdle();
        EXPECT_TRUE(slot.has_value());
        return std::move(*slot);
    }
    // An injected resource is recognised by its `sourceURL=` trailer, which the probe and the
    // queries don't carry.
    std::vector<std::string> injectedSources() const {
        std::vector<std::string> out;
        for (const auto& s : sources_)
            if (s.find("sourceURL=") != std::string::npos) out.push_back(s);
        return out;
    }

    dispatch::TestScheduler scheduler_;
    std::shared_ptr<ReaderTestEngine> engine_ = std::make_shared<ReaderTestEngine>();
    std::shared_ptr<WebView> view_;
    // This and the next three vectors grow together, one entry per evaluated script, so one index
    // describes one evaluation in all four. Clearing just one of them breaks that match, so a test
    // that looks up a world or an argument by a source's index clears those as well.
    std::vector<std::string> sources_;
    std::vector<std::string> worlds_;
    std::vector<std::string> arguments_;
    std::vector<std::int64_t> countsSeen_;
    // Pairs of a substring and the answer for a script that contains it. Order matters when a
    // script matches more than one entry.
    std::vector<std::pair<std::string, Result<Value>>> answers_;
    std::function<std::optional<ElementHandle>(double, double)> hitTester_;
    int hitTests_ = 0;
    // Whether the page has the finder's global. Setting it to true up front skips the injection.
    bool injected_ = false;
};

// The first fetch finds the global missing, injects both resources and then runs its query. The
// second fetch probes again, is told that the global exists, and goes straight to the query.
TEST_F(ArticleFinderOverFakeEngine, InjectsItsResourcesInOrderOnlyWhileTheGlobalIsMissing) {
    answers_ = {{"ReaderArticleFinderJS.articleTitle()", Value("A headline")}};
    std::optional<Result<std::optional<std::string>>> title;
    KRTUIArticleFinder::shared().fetchArticleTitle(view_, std::nullopt, [&](auto r) { title = std::move(r); });
    auto first = wait(title);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(*first, "A headline");
    auto injected = injectedSources();
    ASSERT_EQ(injected.size(), 2u);
    // The evaluated script is the resource's text, a newline and a trailer made from its name.
    // With no text, just the newline and the trailer remain.
    EXPECT_EQ(injected[0], "globalThis.a = 1\n//# sourceURL=lumora://first.js");
    EXPECT_EQ(injected[1], "\n//# sourceURL=lumora://second.js") << "a resource without text runs as an empty script";

    // Emptied so that the next `wait` proves that the second callback ran.
    title.reset();
    KRTUIArticleFinder::shared().fetchArticleTitle(view_, std::nullopt, [&](auto r) { title = std::move(r); });
    EXPECT_TRUE(wait(title).ok());
    EXPECT_EQ(injectedSources().size(), 2u) << "the global is present now";
}

TEST_F(ArticleFinderOverFakeEngine, CountsEveryBracketOfAQueryAndDropsTheCountAfterAFailure) {
    // Just the query fails. The probe and both resources still succeed, so the count is seen at
    // its deepest before the error arrives.
    answers_ = {{"ReaderArticleFinderJS.articleTitle()", Error::withDescription("test", 3, "script threw")}};
    std::optional<Result<std::optional<std::string>>> title;
    KRTUIArticleFinder::shared().fetchArticleTitle(view_, std::nullopt, [&](auto r) { title = std::move(r); });
    auto failed = wait(title);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().localizedDescription(), "script threw");
    ASSERT_FALSE(countsSeen_.empty());
    // The first script is the presence probe, which runs inside all three nested brackets. By the
    // time of the query the inner two have closed, and 3 has gone down to 1.
    EXPECT_EQ(countsSeen_.front(), 3) << "operation, frame resolution and injection";
    EXPECT_EQ(countsSeen_.back(), 1) << "the query itself runs inside the operation only";
    // The failure path has to give back its count as well. A count stuck above zero would make
    // `clearArticleFinder` skip its work on this view from then on.
    EXPECT_EQ(KRTUIArticleFinder::pendingArticleFinderCallCount(*view_), 0);
}

TEST_F(ArticleFinderOverFakeEngine, BracketsEachOperationInATracingActivityNamedAfterIt) {
    std::vector<log::Record> records;
    log::setDebugLoggingEnabled(true);
    // The sink sees records of all categories, so it keeps those of the reader alone.
    log::setSinkForTesting([&](const log::Record& record) {
        if (record.category == "Reader") records.push_back(record);
    });
    answers_ = {{"ReaderArticleFinderJS.articleTitle()", Value("A title")}};
    std::optional<Result<std::optional<std::string>>> title;
    KRTUIArticleFinder::shared().fetchArticleTitle(view_, std::nullopt, [&](auto r) { title = std::move(r); });
    ASSERT_TRUE(wait(title).ok());
    log::setSinkForTesting(nullptr);
    log::setDebugLoggingEnabled(false);

    // Each interval's begin and end are written inside its own activity, under its name.
    std::map<std::string, log::Record> begun;
    std::set<std::string> ended;
    for (const auto& record : records) {
        for (const char* edge : {"begin ", "end "}) {
            if (!record.message.starts_with(edge)) continue;
            // Cuts the name out between the edge word and the last " #". For "begin
            // fetchArticleTitle(in:frameInfo:) #7" the edge is 6 characters long and " #" is found
            // at 38, which leaves the 32 characters of the name. Searching from the end keeps the
            // cut right even if a name contains " #".
            const std::string name = record.message.substr(std::strlen(edge), record.message.rfind(" #") - std::strlen(edge));
            EXPECT_EQ(record.activityName, name) << record.message;
            EXPECT_EQ(record.message, edge + name + " #" + std::to_string(record.activityID));
            // `emplace` keeps the first begin record of a name, so the parent check below compares
            // the first interval of each.
            if (std::string_view(edge) == "begin ") begun.emplace(name, record);
            else ended.insert(name);
        }
    }
    const std::set<std::string> names{"fetchArticleTitle(in:frameInfo:)", "determineDominantContentFrameAndInjectArticleFinderIfNeeded(in:frameInfo:)",
                                      "ensureArticleFinderIsInjected(in:frameInfo:)"};
    // These names must be present, but further intervals are tolerated, so an added bracket
    // elsewhere doesn't break the test.
    for (const auto& name : names) {
        EXPECT_TRUE(begun.count(name)) << name;
        EXPECT_TRUE(ended.count(name)) << name;
    }
    // Guards the `at` calls below, which throw when a name is absent.
    ASSERT_TRUE(begun.count("fetchArticleTitle(in:frameInfo:)") &&
                begun.count("determineDominantContentFrameAndInjectArticleFinderIfNeeded(in:frameInfo:)"));
    EXPECT_EQ(begun.at("determineDominantContentFrameAndInjectArticleFinderIfNeeded(in:frameInfo:)").parentActivityID,
              begun.at("fetchArticleTitle(in:frameInfo:)").activityID)
        << "the frame resolution is a step of the query";
}

TEST_F(ArticleFinderOverFakeEngine, RunsOnlyTheSelectedChecksAndReadsTheirAnswersByType) {
    // One row gives the option bits, the page's canonical link answer, how many finder scripts
    // should run, and what the result should hold.
    struct Case {
        KRTUIReaderAvailabilityCheckOptions options;
        Value canonical;
        std::size_t checks;
        bool available;
        std::optional<std::string> canonicalURL;
        bool hasSamples;
    };
    // No bits run no check. The second row sets five bits yet expects four scripts. The last two
    // rows return a string that isn't a URL and a number: both leave the canonical URL empty
    // without failing the call.
    const Case cases[] = {
        {0, Value(), 0, false, std::nullopt, false},
        {1 | 2 | 4 | 8 | 16, Value("https://news.example.test/canonical"), 4, true, "https://news.example.test/canonical", true},
        {8, Value("not a url"), 1, false, std::nullopt, false},
        {8, Value(std::int64_t(5)), 1, false, std::nullopt, false},
    };
    for (const auto& c : cases) {
        // The metadata query answers with the string "yes" in all rows. It is never taken for
        // true, even in the second row where its check runs.
        answers_ = {{"isReaderModeAvailable()", Value(true)},
                    {"usesSearchEngineOptimizationMetadata()", Value("yes")},
                    {"findTextSamplesByVisualExamination()", Value(Value::Array{Value("one sample")})},
                    {"extractCanonicalLink()", c.canonical}};
        sources_.clear();
        std::optional<Result<KRTReaderAvailabilityCheckResult>> result;
        KRTUIArticleFinder::shared().determineAvailability(view_, c.options, [&](auto r) { result = std::move(r); });
        auto r = wait(result);
        ASSERT_TRUE(r.ok()) << c.options;
        std::size_t checks = 0;
        // `rfind` with position 0 means "starts with", and the comparison adds 0 or 1. A script
        // that merely mentions the global, as the presence probe does, is not counted.
        for (const auto& s : sources_) checks += s.rfind("ReaderArticleFinderJS.", 0) == 0;
        EXPECT_EQ(checks, c.checks) << c.options;
        EXPECT_EQ(r->readerAvailable(), c.available) << c.options;
        EXPECT_FALSE(r->doesPageUseSearchEngineOptimizationMetadata()) << "a string is not a boolean";
        EXPECT_EQ(r->canonicalURL() ? std::optional(r->canonicalURL()->absoluteString()) : std::nullopt, c.canonicalURL) << c.options;
        EXPECT_EQ(r->textSamples().has_value(), c.hasSamples) << c.options;
        // The frame is resolved even when no check was selected. No hit tester is set, so it is
        // the main frame.
        ASSERT_TRUE(r->dominantContentFrameInfo().has_value());
        EXPECT_FALSE(r->dominantContentInSubframe());
    }
}

TEST_F(ArticleFinderOverFakeEngine, BuildsTheReaderTextExpressionFromItsFlag) {
    for (bool flag : {true, false}) {
        sources_.clear();
        std::optional<Result<std::optional<std::string>>> text;
        KRTUIArticleFinder::shared().fetchReaderText(view_, std::nullopt, flag, [&](auto r) { text = std::move(r); });
        EXPECT_TRUE(wait(text).ok());
        // The query is the last script of each round. The first round also injects the resources
        // and the second finds them present, so an index from the front would differ between the
        // two. No answer is seeded: an empty value still counts as success.
        EXPECT_EQ(sources_.back(), std::string("ReaderArticleFinderJS.unformattedArticleTextContentIncludingMetadata(") +
                                       (flag ? "true" : "false") + ")");
    }
}

TEST_F(ArticleFinderOverFakeEngine, ClearsTheScriptOnlyWhenNothingIsInProgress) {
    injected_ = true;
    // Raises the count by hand, as an operation under way would. The clear then reports success
    // without evaluating a single script, not even a probe.
    KRTUIArticleFinder::adjustPendingArticleFinderCallCount(*view_, 1);
    std::optional<Status> cleared;
    KRTUIArticleFinder::shared().clearArticleFinder(view_, [&](Status s) { cleared = s; });
    EXPECT_TRUE(wait(cleared).ok());
    EXPECT_TRUE(sources_.empty()) << "skipped while an operation is in progress";

    // Takes back the same amount, so the count is zero again and the clear goes ahead.
    KRTUIArticleFinder::adjustPendingArticleFinderCallCount(*view_, -1);
    cleared.reset();
    answers_ = {{"globalThis.clearArticleFinder?.() ?? true", Value(true)}};
    KRTUIArticleFinder::shared().clearArticleFinder(view_, [&](Status s) { cleared = s; });
    EXPECT_TRUE(wait(cleared).ok());
    ASSERT_EQ(sources_.size(), 2u);
    // A position of 0 means that the script begins with the deletion. It comes second, after the
    // other script has had its turn while the global still exists.
    EXPECT_EQ(sources_[1].find("delete globalThis.ReaderArticleFinderJS"), 0u);
}

// The search samples points of the view and stops as soon as the outcome is settled. A hit in the
// main frame settles it at once, and so does a second subframe that differs from the first. A
// subframe wins only when all four points agree on it.
TEST_F(ArticleFinderOverFakeEngine, FindsTheDominantFrameWithFourHitTestsAtMost) {
    const ElementHandle mainFrame{.frameID = "main", .isInMainFrame = true};
    const ElementHandle left{.frameID = "left"}, right{.frameID = "right"};
    engine_->setFrames({FrameInfo{.frameID = "main", .isMainFrame = true}, FrameInfo{.frameID = "left", .parentFrameID = "main"},
                        FrameInfo{.frameID = "right", .parentFrameID = "main"}});
    struct Case {
        const char* page;
        std::function<std::optional<ElementHandle>(double, double)> hit;
        std::string frame;
        int hitTests;
        // The frame that a hit element names is taken from its handle; only the main frame as
        // the fallback comes from the frame tree.
        int frameTreeRequests;
    };
    // The view is 800 wide, so 400 splits it in half. With the left half covered, the first point
    // hits "left" and the second hits the main frame, which ends the search after 2 tests. With
    // two subframes the second point hits "right", no frame dominates, and the main frame is
    // looked up in the tree. A blank view gives up after 1 test and does the same.
    const Case cases[] = {
        {"no subframes", [&](double, double) { return std::optional(mainFrame); }, "main", 1, 0},
        {"one full-window subframe", [&](double, double) { return std::optional(left); }, "left", 4, 0},
        {"a subframe over the left half", [&](double x, double) { return std::optional(x < 400 ? left : mainFrame); }, "main", 2, 0},
        {"two subframes side by side", [&](double x, double) { return std::optional(x < 400 ? left : right); }, "main", 2, 1},
        {"a blank view", [&](double, double) { return std::optional<ElementHandle>(); }, "main", 1, 1},
    };
    for (const auto& c : cases) {
        hitTester_ = c.hit;
        // Both counters accumulate over the engine's life, so they start from zero for each page.
        hitTests_ = 0;
        engine_->frameTreeRequests = 0;
        std::optional<Result<std::optional<FrameInfo>>> frame;
        lumora_determineDominantContentFrame(*view_, [&](auto r) { frame = std::move(r); });
        auto found = wait(frame);
        ASSERT_TRUE(found.ok() && found->has_value()) << c.page;
        EXPECT_EQ((*found)->frameID, c.frame) << c.page;
        EXPECT_EQ(hitTests_, c.hitTests) << c.page;
        EXPECT_EQ(engine_->frameTreeRequests, c.frameTreeRequests) << c.page;
        EXPECT_EQ((*found)->isMainFrame, c.frame == "main") << c.page;
    }
}

TEST_F(ArticleFinderOverFakeEngine, HitTestsAPointOfTheViewOrOfAFrame) {
    // The frame's origin in the view is (100, 50). A point given in that frame's coordinates has
    // to be moved by it before the engine is asked.
    engine_->frameRects["inner"] = Rect{100, 50, 400, 300};
    std::vector<std::pair<double, double>> points;
    hitTester_ = [&](double x, double y) {
        points.emplace_back(x, y);
        // The hit is "inner" whatever the point, so the recorded coordinates alone tell the cases
        // apart.
        return std::optional(ElementHandle{.frameID = "inner"});
    };
    // With no frame or the main frame, (10, 20) is passed on as it is. For "inner" it becomes (10
    // + 100, 20 + 50) = (110, 70).
    const std::pair<std::optional<FrameInfo>, std::pair<double, double>> cases[] = {
        {std::nullopt, {10, 20}},
        {FrameInfo{.frameID = "main", .isMainFrame = true}, {10, 20}},
        {FrameInfo{.frameID = "inner", .parentFrameID = "main"}, {110, 70}},
    };
    for (const auto& [frame, expected] : cases) {
        points.clear();
        std::optional<Result<std::optional<ElementHandle>>> hit;
        lumora_hitTest(*view_, 10, 20, frame, [&](auto r) { hit = std::move(r); });
        auto found = wait(hit);
        ASSERT_TRUE(found.ok() && found->has_value());
        EXPECT_EQ((*found)->frameID, "inner");
        ASSERT_EQ(points.size(), 1u);
        EXPECT_EQ(points[0], expected) << (frame ? frame->frameID : "no frame");
    }
}

TEST_F(ArticleFinderOverFakeEngine, TheRendererRunsTheReaderScriptsOfBothWorldsInOrderUntilOneFails) {
    // The finder counts as present, so its own resources stay out of the recorded scripts.
    injected_ = true;
    // The number selects the world: 0 runs in the page world, 2 in the reader's own world, and the
    // entry with 1 is not run at all. The list's order is kept across the worlds, so "a" runs
    // before "c".
    KRTReaderResources::setReaderViewResourcesForTesting(std::vector<KRTReaderResource>{
        {"a", std::string("pageScript()"), 0}, {"b", std::string("otherWorld()"), 1}, {"c", std::string("readerScript()"), 2},
        {"d", std::string("failingScript()"), 2}, {"e", std::string("neverRun()"), 0}});
    answers_ = {{"failingScript()", Error::withDescription("test", 4, "failingScript threw")}};
    std::optional<Result<std::shared_ptr<WebView>>> reader;
    KRTUIArticleRenderer::sharedInstance().readerView(view_, std::make_shared<KRTUIReaderViewContext>(Value::Dictionary{}),
                                                      [&](auto r) { reader = std::move(r); });
    auto failed = wait(reader);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().localizedDescription(), "failingScript threw");
    std::vector<std::pair<std::string, std::string>> run;
    // Keeps the scripts from the list above, including the two that must not appear, so that a
    // wrong run would show up in the comparison.
    for (std::size_t i = 0; i < sources_.size(); ++i)
        if (sources_[i].find("Script()") != std::string::npos || sources_[i].find("World()") != std::string::npos ||
            sources_[i].find("neverRun") != std::string::npos)
            run.emplace_back(sources_[i], worlds_[i]);
    EXPECT_EQ(run, (std::vector<std::pair<std::string, std::string>>{
                       {"pageScript()", ""}, {"readerScript()", "LumoraReaderView"}, {"failingScript()", "LumoraReaderView"}}));

    // An empty list replaces the resources with none at all, whereas `std::nullopt` removes the
    // override, as TearDown does. With no script left to fail, the view is built.
    KRTReaderResources::setReaderViewResourcesForTesting(std::vector<KRTReaderResource>{});
    reader.reset();
    KRTUIArticleRenderer::sharedInstance().readerView(view_, std::make_shared<KRTUIReaderViewContext>(Value::Dictionary{}),
                                                      [&](auto r) { reader = std::move(r); });
    auto built = wait(reader);
    ASSERT_TRUE(built.ok());
    EXPECT_EQ((*built)->frame(), view_->frame());
    EXPECT_FALSE((*built)->isInspectable());
    // The finished reader view is registered with the message handler, and its registration leads
    // back to the web view that holds the article.
    ASSERT_TRUE(KRTUIReaderViewMessageHandler::sharedInstance()->registration(**built));
    EXPECT_EQ(KRTUIReaderViewMessageHandler::sharedInstance()->registration(**built)->webView, view_);
}

TEST_F(ArticleFinderOverFakeEngine, AFailingHitTestFailsTheDominantFrameSearch) {
    // A failing hit test differs from one that finds nothing. The blank view above falls back to
    // the main frame, but here the engine's error is passed on unchanged.
    engine_->hitTestsFail = true;
    std::optional<Result<std::optional<FrameInfo>>> frame;
    lumora_determineDominantContentFrame(*view_, [&](auto r) { frame = std::move(r); });
    auto found = wait(frame);
    ASSERT_FALSE(found.ok()) << "a page that cannot be hit-tested has no known content frame";
    EXPECT_EQ(found.error().localizedDescription(), "The page's process ended.");
}

TEST_F(ArticleFinderOverFakeEngine, TheRendererGivesUpOnAReaderPageThatDoesNotLoadWithinAMinute) {
    injected_ = true;
    // The reader page's load never finishes, so the renderer's timeout is the one thing that can
    // end the call.
    engine_->stalledURLs = {KRTReaderResources::readerHTMLSourceURL()};
    std::optional<Result<std::shared_ptr<WebView>>> reader;
    KRTUIArticleRenderer::sharedInstance().readerView(view_, std::make_shared<KRTUIReaderViewContext>(Value::Dictionary{}),
                                                      [&](auto r) { reader = std::move(r); });
    scheduler_.runUntilIdle();
    ASSERT_FALSE(engine_->createdPages.empty());
    // Held separately, so that the page can still be asked about its state after the renderer has
    // dropped the view.
    auto readerPage = engine_->createdPages.back();
    scheduler_.advance(59s);
    EXPECT_FALSE(reader.has_value()) << "still waiting for the reader page";
    // 59 s and 1 s make exactly 60 s, so the limit is met at the minute itself and not some time
    // after it.
    scheduler_.advance(1s);
    ASSERT_TRUE(reader.has_value());
    ASSERT_FALSE(reader->ok());
    EXPECT_EQ(reader->error().code, static_cast<std::int64_t>(WebEngineError::TimedOut));
    EXPECT_TRUE(readerPage->isClosed()) << "the dropped reader view stops loading";
}

TEST_F(ArticleFinderOverFakeEngine, AnArticleViewBecomesARenderViewOrFailsWithItsFinder) {
    KRTReaderResources::setReaderViewResourcesForTesting(std::vector<KRTReaderResource>{});
    using Start = std::function<void(KRTUIArticleRenderer::Completion)>;
    auto context = std::make_shared<KRTUIReaderViewContext>(Value::Dictionary{});
    // Two entry points to the same work: one takes the completion directly, the other returns
    // something to be started with it. Both must pass the same cases.
    const std::pair<const char*, Start> forms[] = {
        {"completion form", [&](auto done) { KRTUIArticleRenderer::sharedInstance().renderView(view_, context, done); }},
        {"awaiting form", [&](auto done) { KRTUIArticleRenderer::shared().renderView(view_, context).start(done); }},
    };
    // `finderPresent` seeds the simulated global. An empty `failure` means that a render view is
    // expected.
    struct Case {
        const char* name;
        bool finderPresent;
        std::vector<std::pair<std::string, Result<Value>>> answers;
        std::optional<std::string> failure;
    };
    // In the failing row the global is missing, so injection starts and `first.js` throws. A
    // serialisation answer is seeded there as well, so a renderer that carried on regardless would
    // get as far as making a render view.
    const Case cases[] = {
        {"built", true, {{"serializedDocumentElementForPrintingOrMailing", Value("<p>Hi</p>")}}, std::nullopt},
        {"failing finder", false, {{"sourceURL=lumora://first.js", Error::withDescription("test", 5, "finder failed")}, {"ReaderJS", Value("<p>Hi</p>")}},
         "finder failed"},
    };
    for (const auto& [formName, start] : forms) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(formName) + ", " + c.name);
            injected_ = c.finderPresent;
            answers_ = c.answers;
            sources_.clear();
            worlds_.clear();
            arguments_.clear();
            // The engine keeps its pages across all rounds, so new ones are counted from here.
            const auto pagesBefore = engine_->createdPages.size();
            std::optional<Result<std::shared_ptr<WebView>>> render;
            start([&](auto r) { render = std::move(r); });
            auto result = wait(render);
            // Positions of the scripts that replace the document's content. They index `worlds_`
            // and `arguments_` too, which is why all three were cleared together.
            std::vector<std::size_t> copies;
            for (std::size_t i = 0; i < sources_.size(); ++i)
                if (sources_[i].find("documentElement.removeChild") != std::string::npos) copies.push_back(i);
            if (c.failure) {
                ASSERT_FALSE(result.ok());
                EXPECT_EQ(result.error().localizedDescription(), *c.failure);
                EXPECT_EQ(engine_->createdPages.size(), pagesBefore) << "neither view is made";
                // "ReaderJS" does not occur in "ReaderArticleFinderJS", so the finder's own probe
                // and scripts don't trip this check.
                for (const auto& source : sources_) EXPECT_EQ(source.find("ReaderJS"), std::string::npos) << "no serialisation is tried";
                EXPECT_TRUE(copies.empty());
                continue;
            }
            ASSERT_TRUE(result.ok());
            // The render view takes the page view's size but sits at the origin, here {0, 0, 800,
            // 600}.
            EXPECT_EQ((*result)->frame(), (outside::webengine::Rect{0, 0, view_->frame().width, view_->frame().height}));
            EXPECT_FALSE((*result)->isInspectable());
            ASSERT_EQ(engine_->createdPages.size(), pagesBefore + 2) << "a reader view, then the render view";
            for (std::size_t i = pagesBefore; i < pagesBefore + 2; ++i) {
                EXPECT_FALSE(engine_->createdPages[i]->options().scriptsOpenWindowsAutomatically) << "page " << i - pagesBefore;
                EXPECT_TRUE(engine_->createdPages[i]->options().runsWhenInactive) << "page " << i - pagesBefore;
            }
            ASSERT_EQ(copies.size(), 1u);
            EXPECT_EQ(worlds_[copies[0]], "") << "the copy runs in the page world";
            // The arguments are JSON text, so this also shows that the markup's angle brackets and
            // slash are not escaped on the way.
            EXPECT_NE(arguments_[copies[0]].find("<p>Hi</p>"), std::string::npos) << "the serialised article is passed on unchanged";
        }
    }
}

TEST_F(ArticleFinderOverFakeEngine, ARenderViewNeedsASerialisedArticle) {
    // A plain view on the same engine. No answer is seeded, so the serialisation script returns an
    // empty value, which must become an error and not an empty render view.
    auto reader = WebView::make({0, 0, 640, 480}, view_->configuration());
    // Settles the reader view's own page first, so that it is part of the count taken next.
    scheduler_.runUntilIdle();
    const auto pagesBefore = engine_->createdPages.size();
    std::optional<Result<std::shared_ptr<WebView>>> render;
    KRTUIArticleRenderer::sharedInstance().renderViewFromReaderView(reader, [&](auto r) { render = std::move(r); });
    auto failed = wait(render);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().domain, outside::kPOSIXErrorDomain);
    EXPECT_EQ(failed.error().code, 14);
    EXPECT_EQ(failed.error().localizedDescription(), "Failed to serialize the article for rendering.");
    EXPECT_EQ(engine_->createdPages.size(), pagesBefore) << "no render view is made";
}

}  // namespace
