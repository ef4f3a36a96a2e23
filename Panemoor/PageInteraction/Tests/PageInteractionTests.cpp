// Element text results, the page-load waits and the shared element text state: the comparison
// rules alone, then loopback pages in a real headless Chromium, with the waits on the test clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <vector>

#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/LoopbackHTTPServer.h"
#include "Outside/Velloway/AgentTools/VellowayTextDiff.h"
#include "Outside/WebEngine/ChromiumEngine.h"
#include "Outside/WebEngine/FakeEngine.h"
#include "Panemoor/AgentTools/KRTAgentToolFrame.h"
#include "Panemoor/PageInteraction/KRTElementTextResult.h"
#include "Panemoor/PageInteraction/KRTElementTextState.h"
#include "Panemoor/PageInteraction/WebViewPageLoadWaits.h"

using namespace std::chrono_literals;
namespace webengine = outside::webengine;
using KRTAgentTools::ElementTextState;

namespace {

KRTElementTextResult result(KRTElementTextRegion region, std::string content, std::optional<std::string> url = std::nullopt) {
    return KRTElementTextResult(region, url ? outside::URL::parse(*url) : std::nullopt, std::move(content), nullptr);
}

// The records written while it lives, redacted as the log writes them, debug ones included.
class LogRecords {
public:
    LogRecords() {
        outside::log::setDebugLoggingEnabled(true);
        outside::log::setSinkForTesting([this](const outside::log::Record& record) {
            std::lock_guard held(lock_);
            records_.push_back(record);
        });
    }
    ~LogRecords() {
        outside::log::setSinkForTesting(nullptr);
        outside::log::setDebugLoggingEnabled(false);
    }
    // The first record whose message begins with `prefix`, if any.
    std::optional<outside::log::Record> find(std::string_view prefix) {
        std::lock_guard held(lock_);
        for (const auto& record : records_)
            if (record.message.rfind(prefix, 0) == 0) return record;
        return std::nullopt;
    }

private:
    std::mutex lock_;
    std::vector<outside::log::Record> records_;
};

// The page tools' records go to the core library's intelligence channel, each argument with
// the privacy its line gives it.
TEST(PageToolLog, ToolInvocationsGoToTheCoreIntelligenceChannel) {
    struct Case {
        const char* name;
        std::function<void()> write;
        const char* expected;
    };
    const Case cases[] = {
        {"the printed arguments", [] { KRTAgentTools::logToolInvoked("hide_distractions_tool", "secret words"); },
         "Tool invoked: hide_distractions_tool; <private>"},
        {"the named fields",
         [] {
             KRTAgentTools::logToolInvoked("finish_tool", {{"reason", outside::log::Priv("secret words")}, {"mode", outside::log::Pub("all")}});
         },
         "Tool invoked: finish_tool; reason=<private>; mode=all"},
    };
    for (const auto& [name, write, expected] : cases) {
        SCOPED_TRACE(name);
        LogRecords records;
        write();
        auto record = records.find("Tool invoked: ");
        ASSERT_TRUE(record);
        EXPECT_EQ(record->subsystem, "com.zantic.Marrowin");
        EXPECT_EQ(record->category, "intelligence");
        EXPECT_EQ(record->level, outside::log::Level::Debug);
        EXPECT_EQ(record->message, expected);
    }
}

TEST(ElementTextResult, RegionsCompareByCaseAndRectangle) {
    auto r = KRTElementTextRegion::rect({0, 0, 800, 600});
    EXPECT_EQ(r, KRTElementTextRegion::rect({0, 0, 800, 600}));
    EXPECT_FALSE(r == KRTElementTextRegion::rect({0, 0, 800, 601}));
    EXPECT_FALSE(r == KRTElementTextRegion::entirePage());
    EXPECT_FALSE(KRTElementTextRegion::rect({}) == KRTElementTextRegion::entirePage());
    EXPECT_FALSE(KRTElementTextRegion::entirePage() == KRTElementTextRegion::viewport());
    EXPECT_EQ(KRTElementTextRegion::viewport(), KRTElementTextRegion::viewport());
}

TEST(ElementTextResult, DiffsOnlyAgainstTheSameRegionAndWithinTheLimit) {
    const std::string before = "a\nb\nc\n";
    auto now = result(KRTElementTextRegion::viewport(), "a\nb\nX\n");
    std::optional<KRTElementTextResult> none;
    EXPECT_FALSE(now.isDiffable(none, std::nullopt));
    EXPECT_TRUE(now.isDiffable(result(KRTElementTextRegion::viewport(), "entirely\nother\n"), std::nullopt));
    double ratio = Velloway::lineChangeRatio(before, now.content());
    EXPECT_TRUE(now.isDiffable(result(KRTElementTextRegion::viewport(), before), ratio));
    EXPECT_FALSE(now.isDiffable(result(KRTElementTextRegion::viewport(), before), ratio / 2));
    EXPECT_FALSE(now.isDiffable(result(KRTElementTextRegion::entirePage(), before), std::nullopt));

    EXPECT_FALSE(now.unifiedDiff(result(KRTElementTextRegion::entirePage(), now.content()), 3));
    auto diff = now.unifiedDiff(result(KRTElementTextRegion::viewport(), before), 3);
    ASSERT_TRUE(diff);
    EXPECT_EQ(diff->rfind("---", 0), 0u);
    EXPECT_NE(diff->find("+X"), std::string::npos);
    EXPECT_TRUE(now.unifiedDiff(before, std::nullopt, 3));
    EXPECT_FALSE(now.unifiedDiff(before, ratio / 2, 3));
}

TEST(ElementTextResult, OriginCheckNeedsAStructuredResultOnAnAllowedDomain) {
    auto textOnly = result(KRTElementTextRegion::entirePage(), "text", "https://www.example.com/a");
    EXPECT_TRUE(textOnly.originMatches(std::nullopt));
    EXPECT_FALSE(textOnly.originMatches(std::set<std::string>{}));
    EXPECT_FALSE(textOnly.originMatches(std::set<std::string>{"example.com"}));

    auto structured = std::make_shared<KRTTextExtractionResult>();
    structured->origin = "https://login.example.co.uk";
    KRTElementTextResult withOrigin(KRTElementTextRegion::viewport(), std::nullopt, "t", structured);
    EXPECT_TRUE(withOrigin.originMatches(std::set<std::string>{"example.co.uk"}));
    EXPECT_FALSE(withOrigin.originMatches(std::set<std::string>{"co.uk", "login.example.co.uk"}));
    structured->origin = std::nullopt;
    EXPECT_FALSE(withOrigin.originMatches(std::set<std::string>{"example.co.uk"}));
}

TEST(ElementTextResult, ErrorsDescribeThemselvesAndSurviveTheErrorValue) {
    EXPECT_EQ(TextExtractionError::textExtractionFailed(true).errorDescription(),
              "Text extraction failed: Orrery returned nil with isTextExtractionSupported(true)");
    EXPECT_EQ(TextExtractionError::textExtractionFailed(false).errorDescription(),
              "Text extraction failed: Orrery returned nil with isTextExtractionSupported(false)");
    EXPECT_EQ(TextExtractionError::originMismatch().errorDescription(), "Text extraction failed: page origin changed during extraction");
    auto timedOut = TextExtractionError::navigationToAllowedDomainTimedOut("a.example", std::set<std::string>{"example.com"});
    auto back = TextExtractionError::from(timedOut.toError());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->kind(), TextExtractionError::Kind::navigationToAllowedDomainTimedOut);
    EXPECT_EQ(back->committedHost(), "a.example");
    EXPECT_EQ(back->allowedDomains(), (std::set<std::string>{"example.com"}));
    EXPECT_EQ(back->errorDescription(), "Text extraction skipped: page never reached an allowed domain");
    EXPECT_EQ(timedOut.toError().localizedDescription(), "Text extraction skipped: page never reached an allowed domain");
    EXPECT_TRUE(TextExtractionError::from(TextExtractionError::textExtractionFailed(true).toError())->isTextExtractionSupported());
    EXPECT_FALSE(TextExtractionError::from(outside::Error("Other", 0)));
}

TEST(ElementTextResult, TruncationCountsUserPerceivedCharacters) {
    EXPECT_EQ(lumora_truncatedToGraphemes("abc", 3), "abc");
    EXPECT_EQ(lumora_truncatedToGraphemes("abcd", 3), "ab\u2026");
    // "e" with a combining accent is one character.
    EXPECT_EQ(lumora_truncatedToGraphemes("e\u0301e\u0301e\u0301", 3), "e\u0301e\u0301e\u0301");
    EXPECT_EQ(lumora_graphemeCount(lumora_truncatedToGraphemes(std::string(1500, 'x'), 1024)), 1024u);
}

TEST(BackgroundWebView, HoldsMediaAndWindowsToAUserActionKeepsRunningAndLoadsImagesAsAsked) {
    outside::dispatch::TestScheduler scheduler;
    auto engine = std::make_shared<webengine::FakeEngine>();
    webengine::WebsiteDataStore::setEngineFactory([engine](const webengine::WebsiteDataStore&) { return engine; });
    auto store = webengine::WebsiteDataStore::nonPersistentDataStore();
    for (bool images : {true, false}) {
        auto view = createBackgroundWebView(store, images);
        const auto& configuration = view->configuration();
        EXPECT_EQ(configuration.preferences.loadsImagesAutomatically, images);
        EXPECT_TRUE(configuration.preferences.mediaPlaybackRequiresUserAction);
        // The page's engine is told to answer a window.open made without the person's action
        // with no window.
        ASSERT_FALSE(engine->pages().empty());
        EXPECT_FALSE(engine->pages().back()->options().scriptsOpenWindowsAutomatically);
        EXPECT_EQ(configuration.preferences.inactiveSchedulingPolicy, webengine::WebViewConfiguration::InactiveSchedulingPolicy::None);
        EXPECT_EQ(configuration.websiteDataStore, store);
        EXPECT_EQ(view->frame().width, 1024);
        EXPECT_EQ(view->frame().height, 768);
    }
    scheduler.runUntilIdle();
    webengine::WebsiteDataStore::setEngineFactory(nullptr);
}

TEST(ElementTextState, StartsFreshAndTracksPagesAndTheFocusNode) {
    outside::dispatch::TestScheduler scheduler;
    auto state = ElementTextState::make();
    EXPECT_FALSE(state->previousResult || state->didAutoFillNewPassword || state->didEnterOneTimeCodePhase || state->lastAutoFillFocusNode);
    EXPECT_EQ(std::vector<std::int64_t>({state->remainingSignInRetries, state->remainingChangePasswordFormRetries,
                                         state->remainingOneTimeCodeRequestRetries, state->remainingFailureReasonReconsiderations,
                                         state->remainingFailureReasonChallenges}),
              std::vector<std::int64_t>({5, 1, 3, 1, 2}));

    struct Step {
        std::optional<std::string> url;  // "none": no result at all
        bool focusKept;
    };
    const Step steps[] = {{"https://u:p@a.example.com/x?q=1#f", false},  // from no result to one with a URL
                          {"https://u:p@a.example.com/x?q=1#f", true},
                          {"https://a.example.com/x?q=2", false},
                          {std::nullopt, false},
                          {std::nullopt, true},
                          {"none", true},
                          {"https://b.example.com/", false}};  // an absent result has no URL either
    for (const auto& step : steps) {
        state->lastAutoFillFocusNode = "node";
        if (step.url == "none") state->update(std::nullopt, std::nullopt, "test");
        else state->update(result(KRTElementTextRegion::viewport(), "t", step.url), std::nullopt, "test");
        EXPECT_EQ(state->lastAutoFillFocusNode.has_value(), step.focusKept) << step.url.value_or("no URL");
    }
    EXPECT_TRUE(state->hadEverExtractedResult(*outside::URL::parse("https://a.example.com/x#other")));
    EXPECT_FALSE(state->hadEverExtractedResult(*outside::URL::parse("https://a.example.com/y")));
    EXPECT_EQ(state->extractedResultPageURLsWithoutQueryAndFragment.count(*outside::URL::parse("https://a.example.com/x")), 1u);
    scheduler.runUntilIdle();
    EXPECT_FALSE(state->debugOutputDirectory());
}

TEST(ElementTextState, DumpsEveryTextToAPrivateDebugDirectoryOnInternalInstallsOnly) {
    outside::dispatch::TestScheduler scheduler;
    const std::string name = "element-text-dumps-" + std::to_string(::getpid());
    auto directory = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(directory);
    KRTAgentTools::elementTextDebugRecords().clear();
    auto state = ElementTextState::make(name);
    state->update(result(KRTElementTextRegion::viewport(), "full text", "https://www.example.com/a"), std::nullopt, "first");
    scheduler.advance(5ms);
    state->update(result(KRTElementTextRegion::viewport(), "x"), std::string("---\n+++\n@@ -1 +1 @@\n-a\n+x\n"), "second");
    if (!outside::isInternalBuild()) {
        scheduler.runUntilIdle();
        EXPECT_FALSE(state->debugOutputDirectory());
        EXPECT_FALSE(std::filesystem::exists(directory));
        EXPECT_TRUE(KRTAgentTools::elementTextDebugRecords().empty());
        return;
    }
    EXPECT_EQ(KRTAgentTools::elementTextDebugRecords().size(), 1u);  // the dump runs after update returned
    scheduler.runUntilIdle();
    EXPECT_EQ(std::filesystem::status(directory).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
        EXPECT_EQ(entry.status().permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(names[0].ends_with("-example.com.txt")) << names[0];
    EXPECT_TRUE(names[1].ends_with("-unknown.diff")) << names[1];
    EXPECT_EQ(names[0].rfind("elements-", 0), 0u);
    ASSERT_EQ(KRTAgentTools::elementTextDebugRecords().size(), 2u);
    EXPECT_EQ(KRTAgentTools::elementTextDebugRecords()[0].text, "full text");
    EXPECT_EQ(KRTAgentTools::elementTextDebugRecords()[1].originatedBy, "second");
    std::filesystem::remove_all(directory);
}

TEST(ElementTextState, WritesNoDumpIntoADirectoryOthersCanOpen) {
    if (!outside::isInternalBuild()) GTEST_SKIP() << "the dumps exist on internal installs only";
    outside::dispatch::TestScheduler scheduler;
    const std::string name = "element-text-open-dumps-" + std::to_string(::getpid());
    auto directory = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(directory);
    std::filesystem::create_directory(directory);
    std::filesystem::permissions(directory, std::filesystem::perms::owner_all | std::filesystem::perms::group_all | std::filesystem::perms::others_all);
    auto state = ElementTextState::make(name);
    LogRecords records;
    state->update(result(KRTElementTextRegion::viewport(), "secret page", "https://example.com/"), std::nullopt, "first");
    scheduler.runUntilIdle();
    EXPECT_FALSE(state->debugOutputDirectory());
    EXPECT_TRUE(std::filesystem::is_empty(directory));
    // The error names the directory: it stays private, on the core library's channel.
    auto refused = records.find("Failed to create temporary directory: ");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message, "Failed to create temporary directory: <private>");
    EXPECT_EQ(refused->subsystem, "com.zantic.Marrowin");
    EXPECT_EQ(refused->level, outside::log::Level::Error);
    std::filesystem::remove_all(directory);
}

// Loopback pages in headless Chromium; "/hang" never answers, so a load of it never settles.
struct Page {
    Page() {
        outside::testing::LoopbackHTTPServer::Response page;
        page.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        page.body = "<html><head><title>T</title></head><body><h1>Welcome</h1><button>Save</button><p>Some text.</p></body></html>";
        server.setResponse("/page", page);
        page.body = "<html><body></body></html>";
        server.setResponse("/empty", page);
        outside::testing::LoopbackHTTPServer::Response hang;
        hang.hang = true;
        server.setResponse("/hang", hang);
        webengine::WebViewConfiguration configuration;
        configuration.websiteDataStore = webengine::WebsiteDataStore::nonPersistentDataStore();
        view = webengine::WebView::make({0, 0, 800, 600}, configuration);
    }
    ~Page() { view->close(); }
    bool load(const std::string& path) {
        std::optional<outside::Status> loaded;
        view->load(server.url(path), [&](outside::Status s) { loaded = s; });
        return scheduler.runUntilRealtime([&] { return loaded.has_value(); }, 30s) && loaded->ok();
    }
    outside::dispatch::TestScheduler scheduler;
    outside::testing::LoopbackHTTPServer server;
    std::shared_ptr<webengine::WebView> view;
};

#define SKIP_WITHOUT_CHROMIUM() \
    if (!webengine::chromiumExecutable()) GTEST_SKIP() << "no Chromium executable"

TEST(PageLoadWaits, ReturnAtOnceWhenSettledAndAtTheLimitWhenNot) {
    SKIP_WITHOUT_CHROMIUM();
    Page page;
    ASSERT_TRUE(page.load("/page"));
    auto start = page.scheduler.now();
    bool done = false;
    waitForPageLoad(*page.view, 100ms, 5s, [&] { done = true; });
    page.scheduler.runUntilIdle();
    EXPECT_TRUE(done);
    EXPECT_EQ(page.scheduler.now(), start);
    std::optional<bool> allowed;
    waitForNavigationToAllowedDomain(*page.view, std::nullopt, 10s, [&](bool a) { allowed = a; });
    page.scheduler.runUntilIdle();
    EXPECT_EQ(allowed, true);
    EXPECT_EQ(page.scheduler.now(), start);
    // A loopback address has no high-level domain; limit zero answers the test of the moment.
    allowed.reset();
    waitForNavigationToAllowedDomain(*page.view, std::set<std::string>{"example.com"}, 0s, [&](bool a) { allowed = a; });
    page.scheduler.runUntilIdle();
    EXPECT_EQ(allowed, false);

    page.view->load(page.server.url("/hang"));
    ASSERT_TRUE(page.scheduler.runUntilRealtime([&] { return page.view->isLoading(); }, 10s));
    start = page.scheduler.now();
    done = false;
    waitForPageLoad(*page.view, 100ms, 5s, [&] { done = true; });
    page.scheduler.runUntilIdle();
    page.scheduler.advance(4900ms);
    EXPECT_FALSE(done);
    page.scheduler.advance(100ms);
    EXPECT_TRUE(done);  // at the limit, with no settling pause after it
    EXPECT_EQ(page.scheduler.now() - start, 5s);

    // No domain is ever allowed by an empty set: the wait runs to its limit and answers false.
    allowed.reset();
    start = page.scheduler.now();
    waitForNavigationToAllowedDomain(*page.view, std::set<std::string>{}, 1s, [&](bool a) { allowed = a; });
    page.scheduler.runUntil([&] { return allowed.has_value(); }, 20s);
    EXPECT_EQ(allowed, false);
    // One inner wait (5 s, the page never settles) and one pause pass before the limit is tested.
    EXPECT_EQ(page.scheduler.now() - start, 5100ms);
}

TEST(PageLoadWaits, ACancelledPauseEndsTheNavigationWaitWithFalse) {
    outside::dispatch::TestScheduler scheduler;
    webengine::WebsiteDataStore::setEngineFactory([](const webengine::WebsiteDataStore&) { return std::make_shared<webengine::FakeEngine>(); });
    webengine::WebViewConfiguration configuration;
    configuration.websiteDataStore = webengine::WebsiteDataStore::nonPersistentDataStore();
    auto view = webengine::WebView::make({0, 0, 800, 600}, configuration);
    view->load("https://www.example.com/account");
    scheduler.runUntilIdle();
    ASSERT_FALSE(view->isLoading());
    // Cancelled before the wait, during its first pause, or never: a page off the allowed
    // domains is answered false at once, at the first pause, or at the limit.
    struct Case {
        const char* name;
        bool cancelFirst;
        std::optional<outside::dispatch::Duration> cancelAfter;
        outside::dispatch::Duration answeredAfter;
    };
    for (const auto& [name, cancelFirst, cancelAfter, answeredAfter] :
         {Case{"before", true, std::nullopt, 0ms}, Case{"in a pause", false, 50ms, 50ms}, Case{"never", false, std::nullopt, 1s}}) {
        SCOPED_TRACE(name);
        auto cancellation = KRTTaskCancellation::make();
        if (cancelFirst) cancellation->cancel();
        std::optional<bool> allowed;
        const auto start = scheduler.now();
        waitForNavigationToAllowedDomain(*view, std::set<std::string>{"other.org"}, 1s, [&](bool a) { allowed = a; }, cancellation);
        if (cancelAfter) {
            scheduler.advance(*cancelAfter);
            EXPECT_FALSE(allowed);
            cancellation->cancel();
        }
        ASSERT_TRUE(scheduler.runUntil([&] { return allowed.has_value(); }, 20s));
        EXPECT_EQ(allowed, false);
        EXPECT_EQ(scheduler.now() - start, answeredAfter);
    }
    view->close();
    scheduler.runUntilIdle();
    webengine::WebsiteDataStore::setEngineFactory(nullptr);
}

TEST(ElementTextExtraction, ReadsRegionsAndFallsBackFromEmptyDocumentText) {
    SKIP_WITHOUT_CHROMIUM();
    Page page;
    ASSERT_TRUE(page.load("/page"));
    auto read = [&](KRTElementTextRegion region, bool markdown) {
        std::optional<std::optional<KRTElementTextResult>> out;
        elementText(*page.view, region, markdown, [&](std::optional<KRTElementTextResult> r) { out = std::move(r); });
        EXPECT_TRUE(page.scheduler.runUntilRealtime([&] { return out.has_value(); }, 20s));
        return out.value_or(std::nullopt);
    };
    std::optional<KRTElementTextResult> dom;
    {
        LogRecords records;
        dom = read(KRTElementTextRegion::entirePage(), true);
        // The count shows; the text itself is never logged.
        auto counted = records.find("DOM filtering succeeded");
        ASSERT_TRUE(counted);
        ASSERT_TRUE(dom);
        EXPECT_EQ(counted->message, "DOM filtering succeeded, extracted " + std::to_string(lumora_graphemeCount(dom->content())) + " characters");
        EXPECT_EQ(counted->subsystem, "com.zantic.Marrowin");
        EXPECT_EQ(counted->category, "intelligence");
        auto used = records.find("Using DOM-filtered extraction");
        ASSERT_TRUE(used);
        EXPECT_EQ(used->subsystem, "com.zantic.Marrowin");
    }
    ASSERT_TRUE(dom);
    EXPECT_FALSE(dom->extractionResult());  // the document's own text
    EXPECT_NE(dom->content().find("Welcome"), std::string::npos);
    EXPECT_EQ(dom->url()->path(), "/page");

    auto visible = read(KRTElementTextRegion::viewport(), true);
    ASSERT_TRUE(visible);
    EXPECT_TRUE(visible->extractionResult());
    EXPECT_EQ(visible->region(), KRTElementTextRegion::viewport());
    EXPECT_NE(visible->content().find("Save"), std::string::npos);

    std::optional<outside::Result<KRTElementTextResult>> full;
    textExtraction(*page.view, KRTElementTextRegion::entirePage(), 2, false, std::nullopt, KRTTextExtractionURLRepresentation::shortenedURLs, false, false, false, false,
                   std::map<std::string, std::string>{{"Welcome", "Hello"}}, std::nullopt, std::nullopt,
                   [&](outside::Result<KRTElementTextResult> r) { full = std::move(r); });
    ASSERT_TRUE(page.scheduler.runUntilRealtime([&] { return full.has_value(); }, 20s));
    ASSERT_TRUE(full->ok());
    EXPECT_NE((*full)->content().find("Hello"), std::string::npos);
    EXPECT_TRUE((*full)->originMatches(std::nullopt));
    EXPECT_FALSE((*full)->originMatches(std::set<std::string>{"127.0.0.1"}));  // an address has no high-level domain

    // A node to bytes and back: the same element, while it stands at that place.
    std::optional<std::vector<webengine::ElementHandle>> buttons;
    page.view->elementHandlesForSelector("button", std::nullopt, [&](auto r) { buttons = r ? *r : std::vector<webengine::ElementHandle>{}; });
    ASSERT_TRUE(page.scheduler.runUntilRealtime([&] { return buttons.has_value(); }, 20s));
    ASSERT_EQ(buttons->size(), 1u);
    std::optional<std::optional<outside::Data>> data;
    selectorPathData(*page.view, buttons->front(), [&](std::optional<outside::Data> d) { data = std::move(d); });
    ASSERT_TRUE(page.scheduler.runUntilRealtime([&] { return data.has_value(); }, 20s));
    ASSERT_TRUE(*data);
    auto lookUp = [&](const outside::Data& bytes) {
        std::optional<std::optional<webengine::ElementHandle>> node;
        targetNode(*page.view, bytes, [&](std::optional<webengine::ElementHandle> n) { node = std::move(n); });
        EXPECT_TRUE(page.scheduler.runUntilRealtime([&] { return node.has_value(); }, 20s));
        return node.value_or(std::nullopt);
    };
    EXPECT_EQ(lookUp(**data), buttons->front());
    const std::string forged = R"({"frame":"","path":"button, h1"})";
    EXPECT_FALSE(lookUp(outside::Data(forged.begin(), forged.end())));
    EXPECT_FALSE(lookUp(outside::Data{'x'}));

    ASSERT_TRUE(page.load("/empty"));
    auto empty = read(KRTElementTextRegion::entirePage(), true);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->extractionResult());  // empty document text: the engine was asked
}

}  // namespace

TEST(ElementTextState, PageAddressesLoseTheirCredentialsQueryAndFragment) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://user:pw@example.com/a?q=1#f", "https://example.com/a"},
        {"https://:pw@example.com/a", "https://example.com/a"},
        {"https://user@example.com:8443/a", "https://example.com:8443/a"},
        {"https://example.com/a?q=1", "https://example.com/a"},
    };
    for (const auto& [given, expected] : cases) {
        auto url = outside::URL::parse(given);
        ASSERT_TRUE(url) << given;
        EXPECT_EQ(lumora_removingUserPasswordQueryAndFragment(*url).absoluteString(), expected) << given;
    }
}
