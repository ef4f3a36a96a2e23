/*
 * Checks the lumora_ helper functions for a WebView: walking the frame tree, measuring the
 * unobscured area, loading with a completion, and saving a page to a folder. The tests share a
 * fixture whose view runs on a FakeEngine, and a TestScheduler holds back queued work until a test
 * drains it. A test therefore makes its calls, runs the scheduler until idle, and only then reads
 * the locals its callbacks filled by reference. Where a test looks before draining, it is checking
 * what happens synchronously. The load tests also follow the navigation delegate, which a proxy
 * replaces while a completion is pending and which must be back once that completion has run.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "Outside/Base/Coding.h"
#include "Outside/Base/DataEncoding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/POSIXError.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Outside/WebEngine/FakeEngine.h"
#include "Outside/WebEngine/WebEngineError.h"
#include "Panemoor/WebViewHelpers/WebView/WebViewPanemoorExtras.h"

using namespace outside;
using namespace outside::webengine;

namespace {

// Main-frame status follows from the parent alone: frame("main", "") is the main frame, frame("a",
// "main") is not. The flag is read from f.parentFrameID because the parameter has already been
// moved from.
FrameInfo frame(std::string id, std::string parent) {
    FrameInfo f;
    f.frameID = std::move(id);
    f.parentFrameID = std::move(parent);
    f.isMainFrame = f.parentFrameID.empty();
    return f;
}

class WebViewExtrasTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine_ = std::make_shared<FakeEngine>();
        // Set before the view is made, so that the view's data store gets this engine. The lambda
        // holds its own shared_ptr, which keeps the engine alive for as long as the factory stays
        // installed.
        WebsiteDataStore::setEngineFactory([e = engine_](const WebsiteDataStore&) { return e; });
        WebViewConfiguration c;
        c.websiteDataStore = WebsiteDataStore::nonPersistentDataStore();
        view_ = WebView::make({0, 0, 300, 200}, c);
        // Depth first as the engine lists them: main, a, a1, b.
        engine_->setFrames({frame("main", ""), frame("a", "main"), frame("a1", "a"), frame("b", "main")});
    }
    // Work still queued runs here, while the view and the engine exist, since the members are
    // destroyed only after TearDown. The factory is static state, so it is cleared to keep this
    // test's engine out of the next test.
    void TearDown() override {
        scheduler_.runUntilIdle();
        WebsiteDataStore::setEngineFactory(nullptr);
    }
    // Declared first and so destroyed last: the view and the engine go away while the scheduler
    // still exists.
    dispatch::TestScheduler scheduler_;
    std::shared_ptr<FakeEngine> engine_;
    WebViewPtr view_;
};

TEST_F(WebViewExtrasTest, FramesAreFoundAndWalkedBreadthFirst) {
    std::vector<std::string> order;
    lumora_getAllFrameInfos(*view_, [&](std::vector<FrameInfo> infos) {
        for (const auto& f : infos) order.push_back(f.frameID);
    });
    scheduler_.runUntilIdle();
    // The engine lists a1 before b because it goes depth first. Breadth first puts b, at depth
    // one, ahead of a1 at depth two.
    EXPECT_EQ(order, (std::vector<std::string>{"main", "a", "b", "a1"}));

    std::optional<KRTFrameTreeNode> root, missing;
    // An empty `missing` would look the same whether the callback ran with nothing or did not run,
    // so the flag records the call itself.
    bool missingAnswered = false;
    lumora_getFrameTreeNodeForFrameWithHandle(*view_, "main", [&](auto node) { root = node; });
    lumora_getFrameTreeNodeForFrameWithHandle(*view_, "nope", [&](auto node) {
        missing = node;
        missingAnswered = true;
    });
    std::optional<FrameInfo> a1;
    lumora_getFrameInfoForFrameWithHandle(*view_, "a1", [&](auto info) { a1 = info; });
    scheduler_.runUntilIdle();
    ASSERT_TRUE(root);
    // The two children are a and b. The third frame below the root, a1, hangs under a and is not
    // counted here.
    EXPECT_EQ(root->children.size(), 2u);
    EXPECT_TRUE(missingAnswered);
    EXPECT_FALSE(missing);
    ASSERT_TRUE(a1);
    EXPECT_EQ(a1->parentFrameID, "a");

    int visited = 0, completions = 0;
    // Stopping at the first of four frames must leave the count at 1, and the completion must
    // still run exactly once.
    lumora_enumerateAllFramesAsynchronously(*view_, [&](const FrameInfo&, bool& stop) {
        ++visited;
        stop = true;
    }, [&] { ++completions; });
    scheduler_.runUntilIdle();
    EXPECT_EQ(visited, 1);
    EXPECT_EQ(completions, 1);

    engine_->setFrames({});
    // The outer optional tells an answer with an empty list from no answer at all.
    std::optional<std::vector<FrameInfo>> none;
    int emptyCompletions = 0;
    lumora_getAllFrameInfos(*view_, [&](auto infos) { none = infos; });
    // With no frame to visit, the completion is the only sign that the walk ended, so it has to
    // run even then.
    lumora_enumerateAllFramesAsynchronously(*view_, [](const FrameInfo&, bool&) {}, [&] { ++emptyCompletions; });
    scheduler_.runUntilIdle();
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_EQ(emptyCompletions, 1);
}

TEST_F(WebViewExtrasTest, VisibleBoundsLeaveOutTheObscuredInsets) {
    EXPECT_EQ(lumora_visibleBounds(*view_), (Rect{0, 0, 300, 200})) << "no insets reported yet";
    ViewGeometry geometry;
    geometry.obscuredTop = 10;
    geometry.obscuredLeft = 5;
    geometry.obscuredBottom = 20;
    geometry.obscuredRight = 15;
    // Worked from the 300 by 200 view: the origin becomes (5, 10), the width 300 - 5 - 15 = 280
    // and the height 200 - 10 - 20 = 170.
    engine_->setViewGeometry(geometry);
    scheduler_.runUntilIdle();
    // The view's coordinates are flipped: the top inset moves the origin down.
    EXPECT_EQ(lumora_visibleBounds(*view_), (Rect{5, 10, 280, 170}));
}

TEST_F(WebViewExtrasTest, LoadsCallBackOnceAndABusyViewAnswersAtOnceButStillLoads) {
    std::vector<std::string> outcomes;
    // Flattens an outcome to text, with "done" for no error, so one vector holds the number, the
    // order and the kind of the answers.
    auto record = [&](std::optional<Error> e) { outcomes.push_back(e ? e->localizedDescription() : "done"); };
    engine_->setLoadFailure("https://down.test/", makeWebEngineError(WebEngineError::NavigationFailed, "unreachable"));
    lumora_loadURLRequest(*view_, "https://down.test/", record);
    scheduler_.runUntilIdle();
    EXPECT_TRUE(outcomes.empty()) << "a load that fails before its commit does not end the wait";
    // The first load has already failed, so the view is not busy and this request is accepted. Two
    // completions are now waiting, and the one finished navigation answers both.
    lumora_loadURLRequest(*view_, "https://up.test/", record);
    scheduler_.runUntilIdle();
    EXPECT_EQ(outcomes, (std::vector<std::string>{"done", "done"})) << "the next navigation that finishes ends both";

    // The fake finishes loads at once, so the view is busy only between load() and the main
    // queue running: a second request in that window is answered with the error at once, and
    // its page still loads, followed by nobody.
    outcomes.clear();
    std::vector<std::optional<Error>> refused;
    view_->load("https://slow.test/");
    lumora_loadURLRequest(*view_, "https://other.test/", [&](std::optional<Error> e) { refused.push_back(e); });
    // Checked before the scheduler runs, which proves that the refusal is synchronous. The size is
    // asserted fatally because the lines below index refused[0].
    ASSERT_EQ(refused.size(), 1u);
    ASSERT_TRUE(refused[0]);
    EXPECT_TRUE(refused[0]->is(kPOSIXErrorDomain, 16));
    EXPECT_EQ(refused[0]->localizedDescription(), "WebView is already processing a request");
    scheduler_.runUntilIdle();
    EXPECT_EQ(view_->url(), "https://other.test/") << "the busy view's load is still issued";
    EXPECT_EQ(refused.size(), 1u) << "and its end calls back nobody";

    lumora_loadHTMLString(*view_, "<p>hi</p>", std::string("https://base.test/dir/"), record);
    scheduler_.runUntilIdle();
    EXPECT_EQ(outcomes, std::vector<std::string>{"done"});
    EXPECT_EQ(view_->url(), "https://base.test/dir/") << "the document at its base URL";
}

// Writes down every navigation call it hears.
struct RecordingDelegate : NavigationDelegate {
    // One word for each hook, in the order heard. "fail" is a failure before the commit and
    // "failed" one after it, so the expected lists can tell the two apart.
    std::vector<std::string> calls;
    void didStartProvisionalNavigation(WebView&) override { calls.push_back("start"); }
    void didCommitNavigation(WebView&) override { calls.push_back("commit"); }
    void didFinishNavigation(WebView&) override { calls.push_back("finish"); }
    void didFailProvisionalNavigation(WebView&, const Error&) override { calls.push_back("fail"); }
    void didFailNavigation(WebView&, const Error&) override { calls.push_back("failed"); }
    void webViewDidClose(WebView&) override { calls.push_back("closed"); }
    // Hears that a decision was made; it is not asked for one. The subclass further down overrides
    // the asking call and records it as "ask".
    void didDecidePolicyForNavigationAction(WebView&, const NavigationAction&, std::int64_t) override { calls.push_back("decide"); }
};

TEST_F(WebViewExtrasTest, ALoadsCompletionStandsInForTheDelegateOnce) {
    // The view hands its delegate out through lock(), as a weak reference, so this shared_ptr is
    // what keeps the delegate alive through the test.
    auto delegate = std::make_shared<RecordingDelegate>();
    view_->setNavigationDelegate(delegate);
    engine_->setLoadFailure("https://down.test/", makeWebEngineError(WebEngineError::NavigationFailed, "unreachable"));
    struct Case {
        const char* url;
        std::string outcome;
        // What the delegate hears from the start of the load until the queue is idle, before the
        // later navigation adds its own calls.
        std::vector<std::string> delegateHeard;
    };
    // A load that fails before its commit: the delegate hears it and the completion waits on.
    {
        std::vector<std::string> outcomes;
        lumora_loadURLRequest(*view_, "https://down.test/", [&](std::optional<Error> e) { outcomes.push_back(e ? e->localizedDescription() : "done"); });
        scheduler_.runUntilIdle();
        EXPECT_TRUE(outcomes.empty());
        EXPECT_EQ(delegate->calls, (std::vector<std::string>{"decide", "start", "fail"}));
        // The cast succeeds only if the view's current delegate is the proxy. A null result here
        // would mean that the delegate had been given back after the failure, with the completion
        // still unanswered.
        auto armed = std::dynamic_pointer_cast<KRTUIWevNavigationDelegateProxy>(view_->navigationDelegate().lock());
        ASSERT_TRUE(armed && armed->isArmed()) << "still standing in";
        armed.reset();
        // A plain load, with no completion of its own, is enough to end the wait and to put the
        // delegate back.
        view_->load("https://up.test/");
        scheduler_.runUntilIdle();
        EXPECT_EQ(outcomes, std::vector<std::string>{"done"}) << "the next navigation to end ends it";
        EXPECT_EQ(view_->navigationDelegate().lock(), delegate);
    }
    const Case cases[] = {
        {"https://up.test/", "done", {"decide", "start", "commit", "finish"}},
        // Stopped once its document committed: a failed navigation.
        {"https://stopped.test/", "The load was stopped", {"decide", "start", "commit", "failed", "finish"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        delegate->calls.clear();
        std::vector<std::string> outcomes;
        lumora_loadURLRequest(*view_, c.url, [&](std::optional<Error> e) {
            // The order matters to callers: a completion that starts another load or looks at the
            // delegate must find the real one, not the spent proxy.
            EXPECT_EQ(view_->navigationDelegate().lock(), delegate) << "the delegate is back before the completion runs";
            outcomes.push_back(e ? e->localizedDescription() : "done");
        });
        auto armed = std::dynamic_pointer_cast<KRTUIWevNavigationDelegateProxy>(view_->navigationDelegate().lock());
        ASSERT_TRUE(armed);
        EXPECT_EQ(armed->navigationDelegate(), delegate);
        // Watches the proxy without owning it. The strong reference is dropped on the next line,
        // because holding it would keep the proxy alive and make the expiry check below fail.
        std::weak_ptr<KRTUIWevNavigationDelegateProxy> proxy = armed;
        armed.reset();
        // The stop has to fall between the commit and the finish. Draining the queue would run
        // past both, so tasks are run singly until the last call heard is "commit".
        if (std::string(c.url) == "https://stopped.test/") {
            // One step at a time, up to the commit, before the finish reaches the view.
            while ((delegate->calls.empty() || delegate->calls.back() != "commit") && scheduler_.runNext()) {
            }
            // The loop also ends when no task is left, so this confirms that it ended at the
            // commit.
            ASSERT_EQ(delegate->calls.back(), "commit");
            // The queued finish still arrives after the stop. The delegate hears "failed" and then
            // "finish", while the completion answers once, with the stop's error.
            view_->stopLoading();
        }
        scheduler_.runUntilIdle();
        EXPECT_EQ(outcomes, std::vector<std::string>{c.outcome});
        EXPECT_EQ(delegate->calls, c.delegateHeard) << "every call reached the wrapped delegate";
        EXPECT_EQ(view_->navigationDelegate().lock(), delegate);
        EXPECT_TRUE(proxy.expired()) << "a spent proxy is released";
        // A later navigation goes to the delegate alone.
        view_->load("https://later.test/");
        scheduler_.runUntilIdle();
        EXPECT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(delegate->calls.back(), "finish");
    }

    // A view gone before its load ended still answers, once.
    auto lone = WebView::make({0, 0, 10, 10}, view_->configuration());
    std::vector<std::string> outcomes;
    lumora_loadURLRequest(*lone, "https://up.test/", [&](std::optional<Error> e) { outcomes.push_back(e ? "error" : "done"); });
    // This view was given no delegate, so what it holds now is the load's proxy. It has not
    // expired although the test owns no reference to it, so something else keeps it alive while
    // the load is pending.
    std::weak_ptr<NavigationDelegate> proxy = lone->navigationDelegate();
    EXPECT_FALSE(proxy.expired());
    lone.reset();  // before the engine's calls reach the main queue
    scheduler_.runUntilIdle();
    EXPECT_EQ(outcomes, std::vector<std::string>{"error"});
    EXPECT_TRUE(proxy.expired());
}

// While a load's completion stands in for the delegate, the delegate still decides each
// navigation: one it cancels loads nothing.
TEST_F(WebViewExtrasTest, TheWrappedDelegateDecidesTheLoadsNavigations) {
    // Answers through the handler before returning, and records the question first, so "ask" comes
    // before whatever the decision leads to.
    struct DecidingDelegate : RecordingDelegate {
        void decidePolicyForNavigationAction(WebView&, const NavigationAction& action, std::function<void(std::int64_t)> handler) override {
            calls.push_back("ask " + action.requestURL);
            handler(action.requestURL == "https://refused.test/" ? NavigationActionPolicyCancel : NavigationActionPolicyAllow);
        }
    };
    auto delegate = std::make_shared<DecidingDelegate>();
    view_->setNavigationDelegate(delegate);
    std::vector<std::string> outcomes;
    auto record = [&](std::optional<Error> e) { outcomes.push_back(e ? e->localizedDescription() : "done"); };
    lumora_loadURLRequest(*view_, "https://refused.test/", record);
    scheduler_.runUntilIdle();
    // The cancelled navigation was the view's first, so there is no earlier URL to fall back on
    // and the view stays without one.
    EXPECT_EQ(view_->url(), "");
    // The question, then the failure: a cancelled navigation produces neither "decide" nor
    // "start".
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"ask https://refused.test/", "fail"}));
    EXPECT_TRUE(outcomes.empty()) << "refused before its commit: the completion waits on";

    delegate->calls.clear();
    // The proxy is still armed from the refused load, so this navigation passes through it. The
    // delegate is asked again, and the finish answers the completion that was left waiting.
    view_->load("https://allowed.test/");
    scheduler_.runUntilIdle();
    EXPECT_EQ(view_->url(), "https://allowed.test/");
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"ask https://allowed.test/", "decide", "start", "commit", "finish"}));
    EXPECT_EQ(outcomes, std::vector<std::string>{"done"});
}

// The engine closes the page while a load's completion stands in for the delegate: the delegate
// hears it, and the completion answers once, with an error.
TEST_F(WebViewExtrasTest, APageClosedDuringALoadReachesTheDelegateAndEndsTheLoad) {
    auto delegate = std::make_shared<RecordingDelegate>();
    view_->setNavigationDelegate(delegate);
    std::vector<std::string> outcomes;
    // Arms the proxy without issuing a load, so no navigation call mixes with the close and
    // "closed" is the only word the delegate should hear.
    ASSERT_TRUE(_lumora_prepareLoadWithCompletionHandler(*view_, [&](std::optional<Error> e) { outcomes.push_back(e ? "error" : "done"); }));
    auto pages = engine_->pages();
    // Fatal, because back() on an empty vector is undefined.
    ASSERT_FALSE(pages.empty());
    pages.back()->closeInEngine();
    scheduler_.runUntilIdle();
    EXPECT_EQ(delegate->calls, std::vector<std::string>{"closed"});
    EXPECT_EQ(outcomes, std::vector<std::string>{"error"});
    EXPECT_EQ(view_->navigationDelegate().lock(), delegate) << "the spent proxy handed the delegate back";
}

TEST_F(WebViewExtrasTest, AFrameNotFoundIsLoggedWithItsWebView) {
    std::vector<std::string> messages;
    // Keeps only errors of the one category, so other log lines written while the sink is
    // installed cannot disturb the comparison.
    log::setSinkForTesting([&](const log::Record& r) {
        if (r.category == "AutoFill" && r.level == log::Level::Error) messages.push_back(r.message);
    });
    lumora_getFrameInfoForFrameWithHandle(*view_, "nope", [](std::optional<FrameInfo>) {});
    scheduler_.runUntilIdle();
    // The sink captures a local vector by reference and is installed globally, so it has to be
    // removed before this test returns.
    log::setSinkForTesting(nullptr);
    // Room to spare: 10 characters of prefix, up to 18 for a 64-bit address with its 0x, the
    // closing bracket and the terminator come to 30. The address differs from run to run, so the
    // expected text is built here.
    char view[48];
    std::snprintf(view, sizeof view, "<WebView: %p>", static_cast<const void*>(view_.get()));
    EXPECT_EQ(messages, std::vector<std::string>{std::string("Couldn't find frameInfo for frameHandle nope in ") + view});
}

// Markup ahead of a doctype makes an HTML parser ignore the doctype and use quirks mode. The
// inserted base element therefore goes directly after a leading doctype, and to the very front
// only when there is none.
TEST_F(WebViewExtrasTest, AnHTMLStringKeepsItsDoctypeFirst) {
    // A base URL the engine cannot serve a document at: a data: document with a base element.
    const std::string base = "<base href=\"file:///srv/a?b=1&amp;c=&quot;\">";
    struct Case {
        const char* html;
        std::string document;
    };
    // A byte order mark, white space and comments, even the short form <!-->, may precede the
    // doctype and are stepped over. A doctype after other content, inside an unclosed comment, or
    // itself unclosed does not count, so the base element goes first. An empty string yields the
    // base element alone.
    const Case cases[] = {
        {"<!DOCTYPE html><p>hi</p>", "<!DOCTYPE html>" + base + "<p>hi</p>"},
        {"<!doctype HTML>\n<title>t</title>", "<!doctype HTML>" + base + "\n<title>t</title>"},
        {"\xEF\xBB\xBF \n<!-- note --><!--><!DocType html SYSTEM \"about:legacy-compat\"><p>",
         "\xEF\xBB\xBF \n<!-- note --><!--><!DocType html SYSTEM \"about:legacy-compat\">" + base + "<p>"},
        {"<p>no doctype</p><!DOCTYPE html>", base + "<p>no doctype</p><!DOCTYPE html>"},
        {"<!-- never closed <!DOCTYPE html>", base + "<!-- never closed <!DOCTYPE html>"},
        {"<!DOCTYPE html", base + "<!DOCTYPE html"},
        {"", base},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        // The outer optional says that the completion ran, the inner one whether it carried an
        // error.
        std::optional<std::optional<Error>> outcome;
        // The raw base URL holds an ampersand and a double quote. Both must be escaped inside the
        // href attribute, or the quote would end the attribute early.
        lumora_loadHTMLString(*view_, c.html, std::string("file:///srv/a?b=1&c=\""), [&](std::optional<Error> e) { outcome = e; });
        scheduler_.runUntilIdle();
        ASSERT_TRUE(outcome);
        EXPECT_FALSE(*outcome);
        const std::string prefix = "data:text/html;charset=utf-8;base64,";
        // rfind with position 0 can match only at the start, so 0 means that the URL begins with
        // the prefix and the substr below cuts exactly that off.
        ASSERT_EQ(view_->url().rfind(prefix, 0), 0u);
        auto decoded = base64Decode(view_->url().substr(prefix.size()));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(std::string(decoded->begin(), decoded->end()), c.document);
    }
    // An http or https base URL: the string, unchanged, is the document at that URL.
    for (const char* baseURL : {"https://base.test/dir/page?x=1", "http://base.test/"}) {
        SCOPED_TRACE(baseURL);
        std::optional<std::optional<Error>> outcome;
        lumora_loadHTMLString(*view_, "<!DOCTYPE html><p>", std::string(baseURL), [&](std::optional<Error> e) { outcome = e; });
        scheduler_.runUntilIdle();
        ASSERT_TRUE(outcome);
        EXPECT_FALSE(*outcome);
        EXPECT_EQ(view_->url(), baseURL);
        ASSERT_FALSE(engine_->pages().empty());
        EXPECT_EQ(engine_->pages().back()->document(), std::optional<std::string>("<!DOCTYPE html><p>"));
    }
    view_->load("https://later.test/");
    scheduler_.runUntilIdle();
    // The document given with a string belongs to that one load; an ordinary load afterwards must
    // not show it again.
    EXPECT_EQ(engine_->pages().back()->document(), std::nullopt) << "a later load shows its own document";

    // Without a base URL the string is loaded as it is.
    lumora_loadHTMLString(*view_, "<!DOCTYPE html><p>", std::nullopt, [](std::optional<Error>) {});
    scheduler_.runUntilIdle();
    // The header of the data URL holds no comma, so the first comma is where the base64 text
    // begins.
    auto decoded = base64Decode(view_->url().substr(view_->url().find(',') + 1));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), "<!DOCTYPE html><p>");
}

// Gives a marker instead of throwing when the file cannot be read. The marker contains none of the
// texts looked for, so a missing file shows up as a failed comparison.
std::string readText(const std::filesystem::path& p) {
    auto bytes = readFile(p, 1 << 20);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<missing>");
}

TEST_F(WebViewExtrasTest, SavingAPageCompleteWritesWhatTheOptionsAsk) {
    // Answers every script with the same pair, title first and user agent second, which is the
    // order the metadata checks below rely on.
    engine_->setEvaluator([](const Evaluation&, const std::string&) -> Result<Value> {
        return Value(Value::Array{Value("Example title"), Value("TestAgent/1")});
    });
    view_->load("https://example.test/a");
    scheduler_.runUntilIdle();
    outside::testing::TemporaryDirectory temporary;
    struct Case {
        std::uint64_t options;
        bool capture;
        bool withoutScripts;
    };
    // The table shows the bits: 2 asks for the capture and 4 leaves scripts out. The last row is 2
    // + 4 + 8 = 14, where the extra 8 changes nothing that is checked.
    const Case cases[] = {{0, false, false}, {4, false, true}, {2, true, false}, {6 | 8, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        // Neither level exists yet, so the save has to create both. A folder for each case keeps
        // one case's files from satisfying another's checks.
        auto folder = temporary / ("saved" + std::to_string(c.options)) / "nested";
        std::optional<std::optional<KRTPageCollectionMetadata>> metadata;
        std::optional<Error> error;
        lumora_saveWebpageCompleteToURL(*view_, folder, 7, c.options, [&](auto m, auto e) {
            metadata = std::move(m);
            error = std::move(e);
        });
        // The metadata keeps the URL the save began with.
        view_->load("https://example.test/b");
        scheduler_.runUntilIdle();
        ASSERT_TRUE(metadata);
        EXPECT_FALSE(error);
        std::string index = readText(folder / "index.html");
        // The fake's archive text names its URL and the elements it was told to drop, so
        // index.html shows what reached the engine. The address is the one the view had when the
        // save began, although /b was loading before the queue ran.
        EXPECT_NE(index.find("https://example.test/a"), std::string::npos);
        EXPECT_EQ(index.find("without script") != std::string::npos, c.withoutScripts);
        EXPECT_EQ(index.find("without noscript") != std::string::npos, c.withoutScripts);
        EXPECT_EQ(std::filesystem::exists(folder / "capture.png"), c.capture);
        // Metadata comes back only with a capture. Without one the callback still runs, with
        // neither metadata nor an error.
        EXPECT_EQ(metadata->has_value(), c.capture);
        if (c.capture) {
            // A PNG file starts with one non-text byte followed by these three letters, hence the
            // offset of 1.
            EXPECT_EQ(readText(folder / "capture.png").substr(1, 3), "PNG");
            auto json = json::decode(readText(folder / "lumora_collection_metadata.json"));
            ASSERT_TRUE(json.ok());
            EXPECT_EQ(*json->find("url")->asString(), "https://example.test/a");
            EXPECT_EQ(*json->find("pageTitle")->asString(), "Example title");
            EXPECT_EQ(*json->find("userAgent")->asString(), "TestAgent/1");
            EXPECT_EQ(*json->find("viewportSize")->find("width")->asDouble(), 300);
            EXPECT_EQ(*json->find("indexFileName")->asString(), "index.html");
            EXPECT_EQ(*json->find("screenCaptureFileName")->asString(), "capture.png");
            EXPECT_EQ(json->find("collectionMethod")->asUInt64(), 7u);
            EXPECT_EQ((*metadata)->url(), "https://example.test/a");
        }
        // The next case begins its save at /a again, so the view has to leave /b first.
        view_->load("https://example.test/a");
        scheduler_.runUntilIdle();
    }
}

TEST_F(WebViewExtrasTest, ASaveThatFailsReportsTheFailingStepsErrorAlone) {
    outside::testing::TemporaryDirectory temporary;
    auto blocker = temporary / "file";
    // A regular file where a folder is needed: creating anything beneath it fails with ENOTDIR,
    // whatever the permissions.
    ASSERT_TRUE(writeFileAtomically(blocker, Data{1}).ok());
    // Runs one save to its end and returns only the error. It also checks that the callback ran
    // and that no metadata came with it, so each failure below is tested for both.
    auto save = [&](const std::filesystem::path& folder, std::uint64_t options) {
        std::optional<KRTPageCollectionMetadata> metadata;
        std::optional<Error> error;
        bool called = false;
        lumora_saveWebpageCompleteToURL(*view_, folder, 0, options, [&](auto m, auto e) {
            called = true;
            metadata = std::move(m);
            error = std::move(e);
        });
        scheduler_.runUntilIdle();
        EXPECT_TRUE(called);
        EXPECT_FALSE(metadata);
        return error;
    };
    // A folder that cannot be made: the archive never starts.
    auto notAFolder = save(blocker / "inside", 2);
    ASSERT_TRUE(notAFolder);
    EXPECT_TRUE(notAFolder->is(kPOSIXErrorDomain, ENOTDIR));

    engine_->setArchive(makeWebEngineError(WebEngineError::Unknown, "archive failed"));
    auto archiveFailed = save(temporary / "a", 2);
    ASSERT_TRUE(archiveFailed);
    EXPECT_EQ(archiveFailed->localizedDescription(), "archive failed");
    // The archive step comes before the capture, so its failure leaves no capture.png even though
    // the options asked for one.
    EXPECT_FALSE(std::filesystem::exists(temporary / "a" / "capture.png"));

    // The page's title cannot be read (the engine answers no value): the capture stays.
    engine_->setArchive(PageArchive{"<html></html>", {}});
    // This test installs no evaluator, so the script that reads the title gets no value. That step
    // lies between the capture and the metadata file, which is why the first file exists and the
    // second does not.
    auto noTitle = save(temporary / "b", 2);
    ASSERT_TRUE(noTitle);
    EXPECT_TRUE(std::filesystem::exists(temporary / "b" / "capture.png"));
    EXPECT_FALSE(std::filesystem::exists(temporary / "b" / "lumora_collection_metadata.json"));
}

}  // namespace
