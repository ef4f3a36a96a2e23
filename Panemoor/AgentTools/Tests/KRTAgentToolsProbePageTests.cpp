// The page probes against pages served on loopback in a real headless Chromium.
#include <gtest/gtest.h>

#include "Outside/Base/Coding.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/LoopbackHTTPServer.h"
#include "Outside/WebEngine/ChromiumEngine.h"
#include "Outside/Velloway/AgentTools/KRTAgentTools.h"
#include "Outside/WebEngine/WebView.h"
#include "Panemoor/AgentTools/KRTAgentToolsProbeDocumentQuery.h"
#include "Panemoor/AgentTools/KRTAgentToolsProbeDocumentStructure.h"
#include "Panemoor/AgentTools/KRTAgentToolsProbeJavaScript.h"
#include "Panemoor/AgentTools/KRTAgentToolsProbeStyleVariables.h"
#include "Panemoor/AgentTools/KRTAgentToolsProbes.h"

using namespace std::chrono_literals;
namespace webengine = outside::webengine;
using namespace KRTAgentTools;

namespace {

// One loopback page in a web view whose probe filter is registered before the page loads.
struct ProbePage {
    // Making a ProbePage serves the body, opens the view and waits for the load. The filter is
    // registered between creating the view and loading, so it is in place when the document
    // starts. Without withFilter the view has no filter handler.
    explicit ProbePage(std::string body, bool withFilter = true) {
        outside::testing::LoopbackHTTPServer::Response page;
        page.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        page.body = std::move(body);
        server.setResponse("/page", page);
        webengine::WebViewConfiguration configuration;
        configuration.websiteDataStore = webengine::WebsiteDataStore::nonPersistentDataStore();
        view = webengine::WebView::make({0, 0, 800, 600}, configuration);
        if (withFilter) handler = registerProbeFilterHandler(view);
        std::optional<outside::Status> loaded;
        view->load(server.url("/page"), [&](outside::Status s) { loaded = s; });
        // Kept as a member because a constructor cannot use ASSERT macros; tests check it first,
        // as a failed or timed-out load would make later answers meaningless.
        ok = scheduler.runUntilRealtime([&] { return loaded.has_value(); }, 30s) && loaded->ok();
    }
    ~ProbePage() { view->close(); }

    // Runs a tool to its answer in real time. A failed call becomes text starting with "thrown: ",
    // so it cannot be taken for an "Error: ..." answer that the tool gave as normal output.
    template <typename Tool>
    std::string call(Tool& tool, const std::string& argumentsJSON) {
        auto content = outside::lm::GeneratedContent::fromJSON(argumentsJSON);
        EXPECT_TRUE(content.ok()) << argumentsJSON;
        std::optional<std::string> text;
        tool.call(*content, [&](outside::Result<outside::lm::ToolOutput> output) {
            text = output ? *output->textContent() : "thrown: " + output.error().localizedDescription();
        });
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return text.has_value(); }, 20s));
        return text.value_or("<no answer>");
    }

    // Runs a script in the page's own world, past the probes and their filter, to see the real
    // state of the page. A result that is not a string gives "<no text>".
    std::string evaluate(const std::string& script) {
        std::optional<std::string> text;
        view->evaluateJavaScript(script, std::nullopt, webengine::ContentWorld::pageWorld(), [&](outside::Result<outside::Value> r) {
            text = r && r->asString() ? *r->asString() : std::string("<no text>");
        });
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return text.has_value(); }, 20s));
        return text.value_or("");
    }

    // The page's text as a probe holding `tracker` fences it.
    std::string fence(const std::string& text) const { return wrapInSentinel(text, tracker->sentinel()); }

    // A tool given this tracker fences its text with a sentinel that fence() can repeat. Tests
    // that pass nullptr or a tracker of their own cannot compare through fence().
    std::shared_ptr<ProbeCallTracker> tracker = std::make_shared<ProbeCallTracker>(20);
    outside::dispatch::TestScheduler scheduler;
    outside::testing::LoopbackHTTPServer server;
    std::shared_ptr<webengine::WebView> view;
    // Declared after the view, so it is destroyed before it.
    std::shared_ptr<ProbeFilterHandler> handler;
    bool ok = false;
};

// Has to expand in the test body itself, since GTEST_SKIP returns from the enclosing function, and
// before a ProbePage is made.
#define SKIP_WITHOUT_CHROMIUM() \
    if (!webengine::chromiumExecutable()) GTEST_SKIP() << "no Chromium executable"

// Encoding the script as JSON escapes its quotes and backslashes, so a script such as return "a"
// still gives valid arguments.
std::string body(const std::string& text) { return "{\"reason\":\"r\",\"functionBody\":" + *outside::json::encode(outside::Value(text)) + "}"; }

}  // namespace

TEST(ProbeJavaScriptPage, ValuesBecomeBooleansNumbersOrShortLists) {
    SKIP_WITHOUT_CHROMIUM();
    ProbePage page("<html><body><ul><li>a</li><li>b</li><li>c</li></ul><script>window.appMounted = true;</script></body></html>");
    ASSERT_TRUE(page.ok);
    // With no tracker there is no call limit to meet, so the 24 cases and the 3 for the main world
    // can share one tool.
    ProbeJavaScript tool(page.view, nullptr);
    // Page text cannot leave through a result. A string that reads wholly as a number becomes a
    // double, so '42' gives 42.0 while the number 3 stays 3; other strings give true, or false for
    // '' and, as a word, the boolean named. ' 7' is true because of its leading space. Lists of up
    // to two like numbers or booleans are shown, while [1, true] and a list of five give just
    // their length. Objects, null and a missing return give false.
    const std::pair<const char*, const char*> cases[] = {
        {"return document.querySelectorAll('li').length", "Result: 3"},
        {"return 2.5", "Result: 2.5"},
        {"return true", "Result: true"},
        {"return 1e20", "Result: 1e+20"},
        {"return '42'", "Result: 42.0"},
        {"return 'TRUE'", "Result: true"},
        {"return 'no'", "Result: true"},
        {"return ''", "Result: false"},
        {"return ' 7'", "Result: true"},
        {"return [1, 2]", "Result: [1, 2]"},
        {"return [true, false]", "Result: [true, false]"},
        {"return [1, true]", "Result: 2"},
        {"return []", "Result: 0"},
        {"return [1, 2, 3, 4, 5]", "Result: 5"},
        {"return {a: 1}", "Result: false"},
        {"return null", "Result: false"},
        {"const x = 1;", "Result: false"},
        {"throw new Error('x')", "Error: Probe failed."},
        {"return (", "Error: Probe failed."},
        {"return 'a'.repeat(100000)", "Result: true"},
        {"return '1' + '0'.repeat(2000)", "Result: inf"},
        {"return '0.' + '0'.repeat(2000) + '5'", "Result: 0.0"},
        {"return '2' + '0'.repeat(2000) + 'x'", "Result: true"},
        // The page's own globals are not visible in the probe's world.
        {"return typeof window.appMounted === 'undefined'", "Result: true"},
    };
    for (const auto& [script, expected] : cases) EXPECT_EQ(page.call(tool, body(script)), expected) << script;

    // World "main" is the page's own: its globals are there, and a failure is the same.
    const std::pair<const char*, const char*> inMain[] = {
        {"return window.appMounted === true", "Result: true"},
        {"return [document.querySelectorAll('li').length, typeof window.appMounted === 'boolean']", "Result: 2"},
        {"throw new Error('x')", "Error: Probe failed."},
    };
    // The arguments are put together by hand because body() has no place for a world.
    for (const auto& [script, expected] : inMain)
        EXPECT_EQ(page.call(tool, "{\"reason\":\"r\",\"functionBody\":" + *outside::json::encode(outside::Value(std::string(script))) +
                                      ",\"world\":\"main\"}"),
                  expected)
            << script;
}

TEST(ProbeJavaScriptPage, RefusalsComeBeforeThePageIsTouched) {
    SKIP_WITHOUT_CHROMIUM();
    ProbePage page("<html><body><p id=x>text</p></body></html>");
    ASSERT_TRUE(page.ok);
    // The limit of five is used up step by step: the refused script, the two of exactly 2000
    // characters, the one too long and the one in the main world. The sixth call meets the limit.
    auto tracker = std::make_shared<ProbeCallTracker>(5);
    ProbeJavaScript tool(page.view, tracker);
    // The label is looked up by position, so a change in the order of forbiddenPatterns() changes
    // which message is expected here.
    EXPECT_EQ(page.call(tool, body("document.getElementById('x').remove(); return true")),
              "Error: Probe functions must be read-only — " + ProbeJavaScript::forbiddenPatterns()[10].label() + " is not permitted.");
    // Read from the page itself: the paragraph is still there, so the script was refused and not
    // run.
    EXPECT_EQ(page.evaluate("document.getElementById('x') ? 'kept' : 'gone'"), "kept");
    // "return 1;" has 9 characters, and 1991 spaces bring it to the limit of 2000.
    std::string exactly = "return 1;" + std::string(2000 - 9, ' ');
    EXPECT_EQ(page.call(tool, body(exactly)), "Result: 1");
    std::string emoji;
    for (int i = 0; i < 1990; ++i) emoji += "\xF0\x9F\x98\x80";
    // 11 characters before the emoji, 1987 emoji and 2 after them make 2000. Each emoji takes 4
    // bytes in UTF-8 and two UTF-16 units, so this passes only if the limit counts whole
    // characters.
    EXPECT_EQ(page.call(tool, body("return 1;/*" + emoji.substr(0, 4 * 1987) + "*/")), "Result: 1");
    EXPECT_EQ(page.call(tool, body(exactly + " ")), "Error: Function body exceeds 2000 character limit — simplify the probe.");
    EXPECT_EQ(page.call(tool, "{\"reason\":\"r\",\"functionBody\":\"return 1\",\"world\":\"main\"}"), "Result: 1");
    EXPECT_EQ(page.call(tool, body("return 1")), "Error: Probe call limit reached.");
    // Refused calls count too, the last one included: six calls were made and six are counted.
    EXPECT_EQ(tracker->callCount(), 6);
}

TEST(ProbeDocumentQueryPage, CountsAndBooleansPerQuery) {
    SKIP_WITHOUT_CHROMIUM();
    ProbePage page("<html><head><title>T</title></head><body><article class=a>x</article><nav></nav>"
                   "<span data-v=\"2.5\"></span></body></html>");
    ASSERT_TRUE(page.ok);
    ProbeDocumentQuery tool(page.view, nullptr);
    // A selector that does not parse reads as no match, so one bad query does not spoil the
    // answers to the others.
    EXPECT_EQ(page.call(tool, R"({"reason":"r","queries":[".a","#none","[[["],"mode":"css"})"),
              "3 CSS queries:\n.a (1 match)\n#none (0 matches)\n[[[ (0 matches)");
    // The type of the XPath result decides the wording: numbers and node sets are given as
    // matches, so sum() gives "2.5 matches", while strings and booleans become true or false. The
    // expression that does not parse reads as false. The raw string needs the J delimiter because
    // the queries contain a parenthesis followed by a quote.
    EXPECT_EQ(page.call(tool, R"J({"reason":"r","queries":["count(//article)","string(//title)","boolean(//nav)","boolean(//aside)","(((","sum(//span/@data-v)","//body/*"],"mode":"xpath"})J"),
              "7 XPath queries:\ncount(//article) (1 match)\nstring(//title) (true)\nboolean(//nav) (true)\nboolean(//aside) (false)\n"
              "((( (false)\nsum(//span/@data-v) (2.5 matches)\n//body/* (3 matches)");
    EXPECT_EQ(page.call(tool, R"({"reason":"r","queries":[],"mode":"css"})"), "0 CSS queries:\n");
    std::string sixteen = "[";
    // Sixteen queries are one more than is run; the header counts the 15 that were kept.
    for (int i = 0; i < 16; ++i) sixteen += std::string(i ? "," : "") + "\"p\"";
    auto answer = page.call(tool, R"({"reason":"r","mode":"css","queries":)" + sixteen + "]}");
    EXPECT_EQ(answer.rfind("15 CSS queries:\n", 0), 0u);
}

TEST(ProbeDocumentStylePage, ValuesAreFilteredAndFencedInTheRunSentinel) {
    SKIP_WITHOUT_CHROMIUM();
    ProbePage page("<html><body><div id=box style=\"color: rgb(1, 2, 3); background-color: rgb(4, 5, 6); display: flex\">x</div></body></html>");
    ASSERT_TRUE(page.ok);
    // The tool and the expected fences below have to use the same tracker, because the sentinel
    // comes from it.
    auto tracker = std::make_shared<ProbeCallTracker>(20);
    ProbeDocumentStyle tool(page.view, tracker);
    // The script-style name backgroundColor finds the CSS property background-color.
    auto answer = page.call(tool, R"({"reason":"r","selector":"#box","searchTerms":["backgroundColor"]})");
    EXPECT_EQ(answer, "1 matching property:\n\n" + wrapInSentinel("background-color: rgb(4, 5, 6)", tracker->sentinel()));
    // In this mode the term is compared with the value, so "flex" finds display although no
    // property is named so.
    answer = page.call(tool, R"({"reason":"r","selector":"#box","searchTerms":["flex"],"searchMode":"exactValue"})");
    EXPECT_EQ(answer, "1 matching property:\n\n" + wrapInSentinel("display: flex", tracker->sentinel()));
    // Three outcomes that stay apart: the selector matches nothing, the element has no such
    // property, and the selector cannot be parsed.
    EXPECT_EQ(page.call(tool, R"({"reason":"r","selector":"#none","searchTerms":["color"]})"), "Error: No element matched selector.");
    EXPECT_EQ(page.call(tool, R"({"reason":"r","selector":"#box","searchTerms":["nothing-like-this"]})"), "No properties matched search terms.");
    EXPECT_EQ(page.call(tool, R"({"reason":"r","selector":"[[[","searchTerms":["color"]})"), "Error: Unable to read computed styles.");
    // An unknown mode reads as an exact name.
    answer = page.call(tool, R"({"reason":"r","selector":"#box","searchTerms":["color"],"searchMode":"fuzzy"})");
    // A search by part of a name would also have found background-color, so the single property
    // shows the exact comparison.
    EXPECT_EQ(answer, "1 matching property:\n\n" + wrapInSentinel("color: rgb(1, 2, 3)", tracker->sentinel()));
}

TEST(ProbeDocumentStylePage, WithoutTheFilterHandlerNoValueLeavesThePage) {
    SKIP_WITHOUT_CHROMIUM();
    // The false leaves out the filter handler. The element and its color exist, and still the
    // value is withheld, so a missing filter blocks output rather than letting it through
    // unfiltered.
    ProbePage page("<html><body><div id=box style=\"color: red\">x</div></body></html>", false);
    ASSERT_TRUE(page.ok);
    ProbeDocumentStyle tool(page.view, nullptr);
    EXPECT_EQ(page.call(tool, R"({"reason":"r","selector":"#box","searchTerms":["color"]})"), "No property values returned.");
}

TEST(ProbeStyleVariablesPage, RootValuesSortedCappedAndFenced) {
    SKIP_WITHOUT_CHROMIUM();
    std::string declarations;
    // The leading zero makes text order equal number order, --v00 to --v29, which the check of the
    // first 25 relies on.
    for (int i = 0; i < 30; ++i) declarations += "--v" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ": " + std::to_string(i) + "px;";
    std::string sixty(60, 'w');
    std::string grid;
    for (int i = 0; i < 100; ++i) grid += "1px ";
    // Drops the last space: 100 times "1px " is 400 characters, and 399 remain.
    grid.pop_back();
    ProbePage page("<html><head><style>:root{" + declarations + "--Accent-Color: #123456; --grid: " + grid + "; --words: " + sixty +
                   "; --card: 4111 1111 1111 1111;} div{--only-div: 1px;}</style></head><body><div>x</div></body></html>");
    ASSERT_TRUE(page.ok);
    auto tracker = std::make_shared<ProbeCallTracker>(20);
    ProbeStyleVariables tool(page.view, tracker);
    EXPECT_EQ(page.call(tool, R"({"reason":"r","searchTerms":["ACCENT"]})"),
              "1 CSS custom property:\n\n" + wrapInSentinel("--Accent-Color: #123456", tracker->sentinel()));
    // An unbroken run of 60 characters is shortened in its middle to 25, an ellipsis and 25.
    EXPECT_EQ(page.call(tool, R"({"reason":"r","searchTerms":["words"]})"),
              "1 CSS custom property:\n\n" + wrapInSentinel("--words: " + sixty.substr(0, 25) + "\u2026" + sixty.substr(0, 25), tracker->sentinel()));
    // This value has no long run, but its 399 characters exceed the length for a whole value, so
    // the first 250 remain, followed by an ellipsis.
    EXPECT_EQ(page.call(tool, R"({"reason":"r","searchTerms":["grid"]})"),
              "1 CSS custom property:\n\n" + wrapInSentinel("--grid: " + grid.substr(0, 250) + "\u2026", tracker->sentinel()));
    // Names only, never values; a property empty on the root and a blocked value are left out.
    EXPECT_EQ(page.call(tool, R"({"reason":"r","searchTerms":["123456"]})"), "No CSS custom properties found on :root.");
    EXPECT_EQ(page.call(tool, R"({"reason":"r","searchTerms":["only-div", "card"]})"), "No CSS custom properties found on :root.");
    auto all = page.call(tool, R"({"reason":"r","searchTerms":[]})");
    // 30 numbered properties plus --Accent-Color, --grid and --words make 33; --card is blocked
    // and --only-div is not set on the root.
    std::string header = "33 CSS custom properties (showing first 25):\n\n";
    ASSERT_EQ(all.rfind(header, 0), 0u) << all;
    // The first 25 in sorted order ("--Accent-Color" sorts first), in some order.
    std::string content = all.substr(header.size());
    // In sorted order --Accent-Color and --grid take two of the 25 places, which leaves 23 for
    // --v00 to --v22. The missing --v23 below marks the cut. The line break in the pattern ties
    // each value to the end of its line.
    for (int i = 0; i < 23; ++i) EXPECT_NE(content.find("--v" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ": " + std::to_string(i) + "px\n"), std::string::npos) << i;
    EXPECT_NE(content.find("--Accent-Color: #123456"), std::string::npos);
    EXPECT_EQ(content.find("--v23:"), std::string::npos);
}

TEST(ProbeDocumentHierarchyPage, TreeCollapsesRunsAndFencesTheOutline) {
    SKIP_WITHOUT_CHROMIUM();
    std::string items;
    for (int i = 0; i < 12; ++i) items += "<li>item</li>";
    std::string many;
    // 31 pairs give 62 children. Paragraph and span alternate, so no two neighbours are alike and
    // none are collapsed before the limit on children is reached.
    for (int i = 0; i < 31; ++i) many += "<p>" + std::to_string(i) + "</p><span></span>";
    ProbePage page("<html><body><nav class=top id=menu><ul>" + items + "</ul></nav><section id=wide>" + many +
                   "</section><div id=a><div><div><div><div><div><div><div><b>deep</b></div></div></div></div></div></div></div></div>"
                   "<x-widget>w</x-widget></body></html>");
    ASSERT_TRUE(page.ok);
    auto tracker = std::make_shared<ProbeCallTracker>(20);
    ProbeDocumentHierarchy tool(page.view, tracker);
    auto outline = page.call(tool, R"({"reason":"r","rootSelector":"nav"})");
    // One run line stands for at most ten elements, so twelve items give ×10 and ×2. The id and
    // class of the nav are left out, as site-specific identifiers were not asked for.
    EXPECT_EQ(outline, wrapInSentinel("nav\n\tul\n\t\tli \u00d710\n\t\tli \u00d72", tracker->sentinel()));
    // Thirty children shown (alternating, so no runs), then the mark of more.
    outline = page.call(tool, R"({"reason":"r","rootSelector":"#wide"})");
    // The single tab puts the ellipsis at the level of the section's children, so it marks further
    // siblings and not deeper content.
    EXPECT_NE(outline.find("\n\t\u2026\n"), std::string::npos) << outline;
    // Depth 7 ends with a mark of children below; the custom element's selector passes the filter.
    outline = page.call(tool, R"({"reason":"r","searchTerms":[]})");
    // body is depth 0 and the outer div depth 1, so the seventh nested div stands behind seven
    // tabs. The eighth div and its text are replaced by the ellipsis one level deeper.
    EXPECT_NE(outline.find("\t\t\t\t\t\t\tdiv\n\t\t\t\t\t\t\t\t\u2026"), std::string::npos) << outline;
    EXPECT_NE(outline.find("\n\tx-widget"), std::string::npos) << outline;
    // An outline has one root: 31 paragraphs are refused as ambiguous, and no match and an
    // unreadable selector each get a message of their own.
    EXPECT_EQ(page.call(tool, R"({"reason":"r","rootSelector":"p"})"), "Error: rootSelector matched multiple elements — use a more specific selector.");
    EXPECT_EQ(page.call(tool, R"({"reason":"r","rootSelector":"#none"})"), "Error: rootSelector did not match any element.");
    EXPECT_EQ(page.call(tool, R"({"reason":"r","rootSelector":"[[["})"), "Error: Unable to extract page structure.");
}

TEST(ProbeDocumentHierarchyPage, SearchChainsMergeAlikeAndAncestorsFrameTheRoot) {
    SKIP_WITHOUT_CHROMIUM();
    std::string items;
    for (int i = 0; i < 40; ++i) items += "<li class=result>same</li>";
    ProbePage page("<html><body><main id=m><ol>" + items + "</ol></main><div><p>before</p><section id=target><i>x</i></section><p>after</p></div></body></html>");
    ASSERT_TRUE(page.ok);
    ProbeDocumentHierarchy tool(page.view, nullptr);
    // "RESULT" finds the class "result", so the search ignores case. Site-specific identifiers are
    // on, so the outline shows main#m and li.result.
    auto found = page.call(tool, R"({"reason":"r","searchTerms":["RESULT"],"includeSiteSpecificIdentifiers":true})");
    std::string header = "40 matching elements (showing first 15):\n\n";
    ASSERT_EQ(found.rfind(header, 0), 0u) << found;
    // The 15 elements shown share the path main, ol, li and the same text, so they merge into one
    // line with ×15; the 40 in the header counts the elements found, not those shown.
    EXPECT_NE(found.find("main#m\n\tol\n\t\tli.result \"same\" \u00d715"), std::string::npos) << found;
    EXPECT_EQ(found.find("---"), std::string::npos);
    EXPECT_EQ(page.call(tool, R"({"reason":"r","searchTerms":["nothing-here"]})"), "No elements found matching search terms.");
    auto framed = page.call(tool, R"({"reason":"r","rootSelector":"#target","includeAncestors":true})");
    // The ancestors are drawn from body down, and siblings off the path become an ellipsis: main
    // before the div, one paragraph before the section and one after it. The root keeps its own
    // child i.
    EXPECT_NE(framed.find("body\n\t\u2026\n\tdiv\n\t\t\u2026\n\t\tsection\n\t\t\ti\n\t\t\u2026\n"), std::string::npos) << framed;
}

TEST(ProbeDocumentMatchesPage, InnermostElementsWithAnchoredSelectorsAndSnippets) {
    SKIP_WITHOUT_CHROMIUM();
    ProbePage page("<html><body><nav><a href=/s>Sign in</a></nav><main><p>Price: $12.50 today</p><p>x.y and xzy</p>"
                   "<button>Count (42)</button><span>Card 4111 1111 1111 1111</span></main></body></html>");
    ASSERT_TRUE(page.ok);
    auto tracker = std::make_shared<ProbeCallTracker>(20);
    ProbeDocumentMatches tool(page.view, tracker);
    auto fence = [&](const std::string& text) { return wrapInSentinel(text, tracker->sentinel()); };
    // The query matches without regard to case. The entry names the innermost element, a, and not
    // the nav around it, which contains the same text; the nav serves as the anchor of the
    // selector.
    EXPECT_EQ(page.call(tool, R"({"reason":"r","query":"sign in"})"), "1 result:\n\n" + fence("nav a (1 match) \"Sign in\""));
    // The number belongs to the selector, not to the query: one paragraph contains "x.y", but
    // "main p" fits both paragraphs. An entry whose selector fits more than one element has no
    // snippet here.
    EXPECT_EQ(page.call(tool, R"({"reason":"r","query":"x.y"})"), "1 result:\n\n" + fence("main p (2 matches)"));
    // After JSON decoding the pattern is \$[\d.]+, which finds "$12.50".
    EXPECT_EQ(page.call(tool, R"({"reason":"r","query":"\\$[\\d.]+","isRegex":true})"),
              "1 result:\n\n" + fence("main p (2 matches)"));
    // JSON decoding leaves \\(\\d+\\), which asks for literal backslashes. Taking away one level
    // gives \(\d+\), which finds "(42)", and the note tells the caller that the pattern was
    // changed.
    EXPECT_EQ(page.call(tool, R"J({"reason":"r","query":"\\\\(\\\\d+\\\\)","isRegex":true})J"),
              "Note: regex pattern was incorrectly double-escaped. Normalized for these results.\n1 result:\n\n" +
                  fence("main button (1 match) \"Count (42)\""));
    // Flags given by the caller are used as they are: "g" without "i" makes the search
    // case-sensitive, so COUNT does not find "Count".
    EXPECT_EQ(page.call(tool, R"({"reason":"r","query":"COUNT","isRegex":true,"flags":"g"})"), "No elements found.");
    EXPECT_EQ(page.call(tool, R"({"reason":"r","query":"   "})"), "Error: Query must not be empty.");
    // Just the start is compared, since the text after the dash describes the particular pattern
    // error.
    EXPECT_EQ(page.call(tool, R"({"reason":"r","query":"(","isRegex":true})").rfind("Error: Invalid pattern — ", 0), 0u);
    // The card number's text is blocked by the filter, so its entry carries no snippet.
    EXPECT_EQ(page.call(tool, R"({"reason":"r","query":"card"})"), "1 result:\n\n" + fence("main span (1 match)"));
}

TEST(ProbeDocumentAtPointPage, StackFromOutermostWithTheTextUnderThePoint) {
    SKIP_WITHOUT_CHROMIUM();
    std::string words;
    for (int i = 0; i < 30; ++i) words += "word" + std::to_string(i) + " ";
    // No margins and a large font put the first line of text at the top left corner, so the point
    // tested below lies on the paragraph.
    ProbePage page("<html><body style=\"margin:0\"><main><p style=\"margin:0;font-size:40px\">" + words + "</p></main></body></html>");
    ASSERT_TRUE(page.ok);
    auto tracker = std::make_shared<ProbeCallTracker>(20);
    ProbeDocumentAtPoint tool(page.view, tracker);
    // The coordinates are fractions of the viewport: in a view of 800 by 600 this is 40 pixels
    // from the left and 12 from the top. That is also why (2, 2) below lies outside it.
    auto answer = page.call(tool, R"({"reason":"r","point":{"x":0.05,"y":0.02}})");
    std::string header = "3 elements at (0.05, 0.02):\n\n";
    ASSERT_EQ(answer.rfind(header, 0), 0u) << answer;
    // The expected text lacks the space that the loop leaves after the last word.
    std::string text = words.substr(0, words.size() - 1);
    // A long text is cut to 100 characters in all: the first 50, the ellipsis and the last 49.
    EXPECT_EQ(answer.substr(header.size()),
              wrapInSentinel("body\n\tmain\n\t\tp\n\t\t\t\"" + text.substr(0, 50) + "\u2026" + text.substr(text.size() - 49) + "\"",
                             tracker->sentinel()));
    EXPECT_EQ(page.call(tool, R"({"reason":"r","point":{"x":2,"y":2}})"), "No elements at (2, 2). The point may be outside the viewport.");
}

TEST(ProbeCallLimit, SharedAcrossProbesOfARunAndNoPageTouchedAfterIt) {
    SKIP_WITHOUT_CHROMIUM();
    ProbePage page("<html><body><p>x</p></body></html>");
    ASSERT_TRUE(page.ok);
    auto tracker = std::make_shared<ProbeCallTracker>(20);
    ProbeDocumentQuery query(page.view, tracker);
    ProbeDocumentMatches matches(page.view, tracker);
    // 19 calls leave one of the 20 for the other probe. ASSERT ends the test at the first wrong
    // answer, since the count below would no longer fit.
    for (int i = 0; i < 19; ++i) ASSERT_EQ(page.call(query, R"({"reason":"r","queries":["p"],"mode":"css"})"), "1 CSS query:\np (1 match)");
    // The twentieth call still runs. Just the refusal is ruled out here, as the probe's own answer
    // is tested elsewhere.
    EXPECT_NE(page.call(matches, R"({"reason":"r","query":"x"})"), "Error: Probe call limit reached.");
    EXPECT_EQ(page.call(matches, R"({"reason":"r","query":"x"})"), "Error: Probe call limit reached.");
    EXPECT_EQ(page.call(query, R"({"reason":"r","queries":["p"],"mode":"css"})"), "Error: Probe call limit reached.");
    // 19 queries, one search that ran and two refused calls make 22, so the count goes on past the
    // limit.
    EXPECT_EQ(tracker->callCount(), 22);
    // A page that is gone answers without a script; the call still counts.
    std::weak_ptr<webengine::WebView> gone;
    // An empty weak pointer stands for a view that has been destroyed.
    ProbeDocumentStyle style(gone, nullptr);
    EXPECT_EQ(page.call(style, R"({"reason":"r","selector":"p","searchTerms":["color"]})"), "Error: No page available.");
}

TEST(ProbeSelectorsPage, SemanticStateAndSiteSpecificIdentifiers) {
    SKIP_WITHOUT_CHROMIUM();
    // One character more than 40: the attribute data-x is later listed by name without its value,
    // while the short value of data-k is shown.
    std::string longValue(41, 'v');
    ProbePage page("<html><body><form id=f><input class=\"a b\" data-k=\"one\" data-z=\"two\"><input type=checkbox checked>"
                   "<button>Go</button><button type=button data-x=\"" + longValue + "\">B</button><div role=dialog aria-modal=true>d</div>"
                   "</form></body></html>");
    ASSERT_TRUE(page.ok);
    ProbeDocumentHierarchy tool(page.view, nullptr);
    // The tool has no tracker here, so the test cannot know the sentinel and cuts the fence away:
    // it takes the text from after the first '">' and line break up to the last closing tag. An
    // answer without a fence is returned unchanged and so fails the comparison readably.
    auto sentinel = [&](const std::string& answer) {
        auto open = answer.find("\">\n");
        return open == std::string::npos ? answer : answer.substr(open + 3, answer.rfind("\n</") - open - 3);
    };
    // States and roles written in the markup are shown even without site-specific identifiers. An
    // attribute that is not written is not filled in, so the first input and the first button
    // stand without a type.
    EXPECT_EQ(sentinel(page.call(tool, R"({"reason":"r","rootSelector":"form"})")),
              "form\n\tinput\n\tinput[type=checkbox][checked]\n\tbutton\n\tbutton[type=button]\n\tdiv[role=dialog][aria-modal=true]");
    // The form gains its id and the first input its classes and data-k; its second data attribute,
    // data-z, is not listed.
    EXPECT_EQ(sentinel(page.call(tool, R"({"reason":"r","rootSelector":"form","includeSiteSpecificIdentifiers":true})")),
              "form#f\n\tinput.a.b[data-k=one]\n\tinput[type=checkbox][checked]\n\tbutton\n\tbutton[type=button][data-x]\n"
              "\tdiv[role=dialog][aria-modal=true]");
}

TEST(ProbeSelectorsPage, RolesAreTheEnginesAndNamedOnlyWhereTheMarkupStatesThem) {
    SKIP_WITHOUT_CHROMIUM();
    ProbePage page("<html><body><div id=r><div role=\"bogus navigation\"><p>Alpha</p></div><div role=navigation>n</div>"
                   "<div role=bogus>b</div><button role=none>x</button></div></body></html>");
    ASSERT_TRUE(page.ok);
    // Both tools take the page's tracker, so page.fence() gives the sentinel expected from either.
    ProbeDocumentHierarchy hierarchy(page.view, page.tracker);
    ProbeDocumentMatches matches(page.view, page.tracker);
    // An unknown token is no role and "none" does not take on a button; a stated role the
    // engine takes is named.
    EXPECT_EQ(page.call(hierarchy, R"({"reason":"r","rootSelector":"#r"})"),
              page.fence("div\n\tdiv\n\t\tp\n\tdiv[role=navigation]\n\tdiv\n\tbutton"));
    // The engine reads "bogus navigation" as a navigation landmark, so the anchor stops there.
    EXPECT_EQ(page.call(matches, R"({"reason":"r","query":"alpha"})"), "1 result:\n\n" + page.fence("div p (1 match) \"Alpha\""));
}

TEST(ProbeSelectorsPage, ABlockedSiteSpecificSelectorFallsBackAndABlockedCustomTagHidesItsElement) {
    SKIP_WITHOUT_CHROMIUM();
    ProbePage page("<html><body><div id=r><div id=n4111111111111111><p>a</p></div>"
                   "<x-4111111111111111><p>b</p></x-4111111111111111></div></body></html>");
    ASSERT_TRUE(page.ok);
    ProbeDocumentHierarchy hierarchy(page.view, page.tracker);
    // The first div loses its blocked id and stays as a plain div with its paragraph. The custom
    // element has no other name to fall back to, so it is missing together with the paragraph
    // inside it.
    EXPECT_EQ(page.call(hierarchy, R"({"reason":"r","rootSelector":"#r","includeSiteSpecificIdentifiers":true})"),
              page.fence("div#r\n\tdiv\n\t\tp"));
}

TEST(ProbeDocumentMatchesPage, TooManyCandidatesAskForNarrowerTerms) {
    SKIP_WITHOUT_CHROMIUM();
    std::string paragraphs;
    // The paragraphs are alike and each matches, which makes the number of candidates, not their
    // content, the reason for the refusal.
    for (int i = 0; i < 500; ++i) paragraphs += "<p>zz</p>";
    ProbePage page("<html><body><div>" + paragraphs + "</div></body></html>");
    ASSERT_TRUE(page.ok);
    ProbeDocumentMatches tool(page.view, nullptr);
    // The answer says 501 although the page has 500 paragraphs, so the number should not be read
    // as the count of paragraphs. No element is listed in this case.
    EXPECT_EQ(page.call(tool, R"({"reason":"r","query":"zz"})"), "Error: Query is too broad — 501 elements matched. Narrow the search terms.");
}
