// page_info_tool on loopback pages in a real headless Chromium; its waits run on the test clock.
#include <gtest/gtest.h>


#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/LanguageModel/LanguageModelError.h"
#include "Outside/Testing/LoopbackHTTPServer.h"
#include "Outside/WebEngine/ChromiumEngine.h"
#include "Panemoor/AgentTools/KRTAgentToolsPageInfo.h"

using namespace std::chrono_literals;
namespace webengine = outside::webengine;
using namespace KRTAgentTools;
using outside::Value;

namespace {

std::string items(int count, const std::string& word) {
    std::string html;
    for (int i = 0; i < count; ++i) html += "<p>" + word + " " + std::to_string(i) + "</p>";
    return html;
}

// Serves three pages on loopback and owns the view that shows them. The constructor loads nothing:
// a test calls load() first, then makes a tool and runs it through call(), which also records the
// test time taken.
struct InfoPage {
    InfoPage() {
        outside::testing::LoopbackHTTPServer::Response page;
        page.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        page.body = "<html><head><title>Account</title></head><body><h1>Settings</h1><button>Save</button>" + items(12, "Line") +
                    "</body></html>";
        server.setResponse("/page", page);
        page.body = "<html><body></body></html>";
        server.setResponse("/empty", page);
        page.body = "<html><body>" + items(4000, "Paragraph with several words") + "</body></html>";
        // The path alone is 1501 characters, which pushes the page's URL over the 1024 that the
        // URL test expects as the cap.
        server.setResponse("/" + std::string(1500, 'a'), page);
        webengine::WebViewConfiguration configuration;
        // A non-persistent store keeps cookies and caches of one test out of the next.
        configuration.websiteDataStore = webengine::WebsiteDataStore::nonPersistentDataStore();
        view = webengine::WebView::make({0, 0, 800, 600}, configuration);
    }
    // The null check is needed because one test resets the view to see how a tool behaves without
    // it.
    ~InfoPage() {
        if (view) view->close();
    }
    bool load(const std::string& path) {
        std::optional<outside::Status> loaded;
        view->load(server.url(path), [&](outside::Status s) { loaded = s; });
        // False on a timeout as well as on a failed load; has_value() is settled first, so loaded
        // is not dereferenced while empty.
        return scheduler.runUntilRealtime([&] { return loaded.has_value(); }, 30s) && loaded->ok();
    }
    // Waits until the script has ended and drops its result, so a later tool call sees the changed
    // page.
    void run(const std::string& script) {
        bool done = false;
        view->evaluateJavaScript(script, std::nullopt, webengine::ContentWorld::pageWorld(), [&](outside::Result<Value>) { done = true; });
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return done; }, 20s));
    }
    // By default the tool has no shared state, no domain restriction and no hint provider; a test
    // passes just the part it examines.
    std::unique_ptr<PageInfo> tool(ElementTextStatePtr state = nullptr, std::optional<std::set<std::string>> domains = std::nullopt,
                                   PageInfo::InteractionHintProvider hint = nullptr) {
        return std::make_unique<PageInfo>(view, KRTTextExtractionURLRepresentation::shortenedURLs, false, false, true, std::nullopt, std::move(state), nullptr, std::move(hint), std::move(domains));
    }
    // Calls the tool and moves the test clock while Chromium works; `elapsed` is the test time taken.
    Value::Dictionary call(PageInfo& tool) {
        auto content = outside::lm::GeneratedContent::fromJSON(R"({"purpose":"look"})");
        std::optional<outside::Result<outside::lm::ToolOutput>> output;
        auto start = scheduler.now();
        tool.call(*content, [&](outside::Result<outside::lm::ToolOutput> o) { output = std::move(o); });
        // Each round gives Chromium up to 10 ms of real time, and moves the test clock by 250 ms
        // if no answer came. The tool's waits therefore pass quickly, yet the browser still gets
        // time to work. The bound of 1000 rounds, 250 s of test time by these steps, ends a call
        // that does not answer.
        for (int i = 0; i < 1000 && !output; ++i)
            if (!scheduler.runUntilRealtime([&] { return output.has_value(); }, 10ms)) scheduler.advance(250ms);
        elapsed = scheduler.now() - start;
        // Checked in this order because each test needs the one before it to hold. The empty
        // dictionary lets the caller go on, with text() giving "<absent>" for its keys.
        if (!output || !output->ok() || !(*output)->record()) {
            ADD_FAILURE() << "no record answer";
            return {};
        }
        return *(*output)->record();
    }
    // "<absent>" stands for a missing key and also for a value that is not a string.
    static std::string text(const Value::Dictionary& d, const std::string& key) {
        auto it = d.find(key);
        return it != d.end() && it->second.asString() ? *it->second.asString() : "<absent>";
    }
    // The fenced text without its fence; "<unfenced>" when the fence is not there.
    static std::string fenced(const std::string& text) {
        const std::string open = "<untrusted-content id=\"";
        // The length check comes before the id is cut out, so the 33 characters and id[0] below
        // exist.
        if (text.rfind(open, 0) != 0 || text.size() < open.size() + 33) return "<unfenced>";
        std::string id = text.substr(open.size(), 33);
        std::string head = open + id + "\">\n", tail = "\n</untrusted-content id=\"" + id + "\">";
        // A fence is accepted if its id is "s" plus 32 lower-case hex digits and the same id
        // closes it. The size comparison keeps head and tail from sharing characters in a short
        // text.
        bool wellFormed = id[0] == 's' && id.find_first_not_of("0123456789abcdef", 1) == std::string::npos && text.rfind(head, 0) == 0 &&
                          text.size() >= head.size() + tail.size() && text.ends_with(tail);
        return wellFormed ? text.substr(head.size(), text.size() - head.size() - tail.size()) : "<unfenced>";
    }
    // Members are destroyed in reverse order, so the view goes before the server and the scheduler
    // it was used with.
    outside::dispatch::TestScheduler scheduler;
    outside::testing::LoopbackHTTPServer server;
    std::shared_ptr<webengine::WebView> view;
    outside::dispatch::Duration elapsed{};
};

// A macro rather than a function, because GTEST_SKIP returns from the function it stands in, and
// that has to be the test body. It comes before the page is made, so no view is created without a
// browser.
#define SKIP_WITHOUT_CHROMIUM() \
    if (!webengine::chromiumExecutable()) GTEST_SKIP() << "no Chromium executable"

TEST(PageInfoTool, FullTextFirstThenDiffsOrFullTextByHowMuchChanged) {
    SKIP_WITHOUT_CHROMIUM();
    InfoPage page;
    // The query and fragment are there to be dropped: the reported URL below ends at "/page".
    ASSERT_TRUE(page.load("/page?token=secret#frag"));
    auto state = ElementTextState::make();
    std::vector<std::string> hinted;
    // Records the text it is given and offers a hint the first time only, so the second answer
    // shows what happens when there is none.
    auto tool = page.tool(state, std::nullopt, [&](const KRTElementTextResult& r, std::function<void(std::optional<std::string>)> done) {
        hinted.push_back(r.content());
        done(hinted.size() == 1 ? std::optional<std::string>("Click Save") : std::nullopt);
    });

    auto first = page.call(*tool);
    EXPECT_GE(page.elapsed, PageInfo::kSettleDelay);
    EXPECT_EQ(InfoPage::text(first, "url"), page.server.url("/page"));
    EXPECT_EQ(InfoPage::fenced(InfoPage::text(first, "title")), "Account");
    auto full = InfoPage::fenced(InfoPage::text(first, "viewportElements"));
    EXPECT_NE(full.find("Save"), std::string::npos);
    EXPECT_EQ(InfoPage::text(first, "interactionHint"), "Click Save");
    // The full text has to be kept in the state, since the next call compares the page with it.
    ASSERT_TRUE(state->previousResult);
    EXPECT_EQ(state->previousResult->content(), full);

    auto second = page.call(*tool);
    EXPECT_EQ(InfoPage::fenced(InfoPage::text(second, "viewportElements")), "No differences found");
    EXPECT_EQ(second.count("interactionHint"), 0u);
    // The provider is asked again even though the second answer reports no differences.
    EXPECT_EQ(hinted.size(), 2u);

    // One changed heading among a dozen unchanged lines is a small change, so the answer is a
    // diff, known by its leading "---".
    page.run("document.querySelector('h1').textContent = 'Settings changed';");
    auto diff = InfoPage::fenced(InfoPage::text(page.call(*tool), "viewportElements"));
    EXPECT_EQ(diff.rfind("---", 0), 0u) << diff;
    EXPECT_NE(diff.find("+"), std::string::npos);

    // With no old line left a diff would be of little use, and the answer is the full new text
    // again.
    page.run("document.body.innerHTML = '<p>Wholly</p><p>new</p><p>page</p>';");
    auto replaced = InfoPage::fenced(InfoPage::text(page.call(*tool), "viewportElements"));
    EXPECT_EQ(replaced.rfind("---", 0), std::string::npos);
    EXPECT_NE(replaced.find("Wholly"), std::string::npos);
}

TEST(PageInfoTool, EntirePageAfterAnotherToolsEntirePageExtractionAndCapsOnURLAndTitle) {
    SKIP_WITHOUT_CHROMIUM();
    InfoPage page;
    const std::string longPath = "/" + std::string(1500, 'a');
    ASSERT_TRUE(page.load(longPath));
    page.run("document.title = 'T'.repeat(1500);");
    auto state = ElementTextState::make();
    // Seeds the state as if another tool had read the entire page. The call below follows that
    // region and answers under "entirePageElements" instead of the viewport key.
    state->update(KRTElementTextResult(KRTElementTextRegion::entirePage(), std::nullopt, "other", nullptr), std::nullopt, "other tool");
    auto tool = page.tool(state);
    auto answer = page.call(*tool);
    auto url = InfoPage::text(answer, "url");
    // The cap counts the ellipsis: 1023 graphemes of the URL plus "…" make 1024.
    EXPECT_EQ(lumora_graphemeCount(url), 1024u);
    EXPECT_TRUE(url.ends_with("a\u2026"));
    auto title = InfoPage::fenced(InfoPage::text(answer, "title"));
    EXPECT_EQ(title, std::string(1023, 'T') + "\u2026");
    EXPECT_EQ(answer.count("viewportElements"), 0u);
    auto entire = InfoPage::fenced(InfoPage::text(answer, "entirePageElements"));
    EXPECT_NE(entire.find("Paragraph with several words 3999"), std::string::npos);  // the element text itself is not capped

    // Exactly 1024 is within the cap, so the title comes back whole and without an ellipsis.
    page.run("document.title = 'T'.repeat(1024);");
    EXPECT_EQ(InfoPage::fenced(InfoPage::text(page.call(*tool), "title")), std::string(1024, 'T'));
}

TEST(PageInfoTool, InvalidStateSanitizedOutputFailedExtractionAndEmptyPage) {
    SKIP_WITHOUT_CHROMIUM();
    InfoPage page;
    ASSERT_TRUE(page.load("/empty"));
    auto empty = page.call(*page.tool());
    // An empty title is returned bare; a fenced one would begin with the sentinel tag.
    EXPECT_EQ(InfoPage::text(empty, "title"), "");
    EXPECT_NE(InfoPage::text(empty, "viewportElements"), "<absent>");

    // A loopback address is on no high-level domain: after 10 s the sanitized output, under the
    // viewport key even when the last extraction covered the entire page; the state stays.
    auto state = ElementTextState::make();
    state->update(KRTElementTextResult(KRTElementTextRegion::entirePage(), std::nullopt, "kept", nullptr), std::nullopt, "other tool");
    auto restricted = page.tool(state, std::set<std::string>{"example.com"});
    auto sanitized = page.call(*restricted);
    // Comparing the whole dictionary also shows that neither URL nor title is given away.
    EXPECT_EQ(sanitized, (Value::Dictionary{{"viewportElements", Value(PageInfo::kSanitizedText)}}));
    EXPECT_GE(page.elapsed, PageInfo::kSettleDelay + PageInfo::kAllowedDomainDelay);
    EXPECT_EQ(state->previousResult->content(), "kept");
    // An empty set still restricts and matches no host, unlike nullopt, which turns the domain
    // check off.
    EXPECT_EQ(page.call(*page.tool(nullptr, std::set<std::string>{})), sanitized);

    // A view whose page is gone cannot be read: URL and title only, and the state stays.
    page.view->close();
    auto failed = page.call(*page.tool(state));
    EXPECT_EQ(failed.size(), 2u);
    // Two entries in total and both keys counted leave no room for an element text.
    EXPECT_EQ(failed.count("url") + failed.count("title"), 2u);
    EXPECT_EQ(state->previousResult->content(), "kept");

    // The tool is made while the view exists and called after it is gone, so the loss shows up
    // after the settle wait. The elapsed time is that one wait, with no wait for a domain added.
    auto orphan = page.tool();
    page.view.reset();
    auto invalid = page.call(*orphan);
    EXPECT_EQ(invalid, (Value::Dictionary{{"error", Value("Invalid state")}}));
    EXPECT_EQ(page.elapsed, PageInfo::kSettleDelay);
}

// A call the session cancels during its first wait answers the cancellation at once, without
// reading the page or changing the shared state.
TEST(PageInfoTool, ACallCancelledDuringItsFirstWaitEndsAtOnce) {
    outside::dispatch::TestScheduler scheduler;
    auto state = ElementTextState::make();
    // An expired view reference is enough here because the call ends before it would need a page;
    // the test therefore runs without Chromium.
    PageInfo tool(std::weak_ptr<webengine::WebView>(), KRTTextExtractionURLRepresentation::shortenedURLs, false, false, true, std::nullopt, state, nullptr, nullptr, std::nullopt);
    auto content = outside::lm::GeneratedContent::fromJSON(R"({"purpose":"look"})");
    auto cancellation = outside::lm::ToolCallCancellation::make();
    std::optional<outside::Result<outside::lm::ToolOutput>> output;
    {
        // The cancellation is current just for the duration of call(). The scope has closed by the
        // time cancel() runs below, so the call has to have taken hold of it when it started.
        const outside::lm::ToolCallCancellation::Scope scope(cancellation);
        tool.call(*content, [&](outside::Result<outside::lm::ToolOutput> o) { output = std::move(o); });
    }
    scheduler.advance(1s);
    EXPECT_FALSE(output);
    cancellation->cancel();
    // Runs what is already due without moving the clock, so an answer here cannot come from the
    // settle wait running out.
    scheduler.runUntilIdle();
    ASSERT_TRUE(output);
    ASSERT_FALSE(output->ok());
    EXPECT_TRUE(outside::lm::isLanguageModelError(output->error(), outside::lm::LanguageModelErrorCode::Cancelled));
    EXPECT_FALSE(state->previousResult);
    scheduler.advance(PageInfo::kSettleDelay);  // the wait's end finds the call answered
}

}  // namespace
