// The page-automation commands: their argument checks and reply texts on the fake engine, the
// option and report rules alone, then loopback pages in a real headless Chromium with the pauses
// on the test clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Outside/Base/Coding.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/LoopbackHTTPServer.h"
#include "Outside/WebEngine/ChromiumEngine.h"
#include "Outside/WebEngine/FakeEngine.h"
#include "Panemoor/AutomationCommands/KRTAutomationCommandDispatcher.h"

using namespace std::chrono_literals;
using outside::Value;
using Dispatcher = KRTAutomationCommandDispatcher;
namespace webengine = outside::webengine;

namespace {

// Text that does not decode, or decodes to something other than an object, gives an empty
// dictionary, so a bad reply shows up as a missing key in the test that reads it.
Value::Dictionary object(const std::string& json) {
    auto value = outside::json::decode(json);
    return value && value->asDictionary() ? *value->asDictionary() : Value::Dictionary{};
}

TEST(AutomationCommandDispatcher, NormalizesNodeIdentifiersAsCallersWriteThem) {
    // The markers go wherever they stand, not just at the front: "nonode-1" loses "node-" from its
    // middle and leaves "no1", and "grid:3" loses "id:" and leaves "gr3". "uid=node-7" loses two
    // in one call. The slash in "ab12/3" must survive, since it parts a subframe's place from its
    // node.
    const std::pair<const char*, const char*> cases[] = {
        {"uid=42", "42"}, {"node-7", "7"}, {"uid:12", "12"}, {"node:5", "5"}, {"grid:3", "gr3"},
        {"uid=node-7", "7"}, {"ab12/3", "ab12/3"}, {"", ""}, {"nonode-1", "no1"},
    };
    for (const auto& [given, expected] : cases) EXPECT_EQ(Dispatcher::normalizedNodeIdentifier(given), expected) << given;
}

TEST(AutomationCommandDispatcher, WritesRepliesCompactlyWithEscapedSlashes) {
    EXPECT_EQ(Dispatcher::jsonString(Value::Dictionary{{"url", Value("https://a.example/b")}}), R"({"url":"https:\/\/a.example\/b"})");
    EXPECT_EQ(Dispatcher::errorReply("Unknown command: x"), R"({"error":"Unknown command: x"})");
    // The byte 0xff is not valid UTF-8, so this dictionary cannot be written as JSON. The caller
    // still receives a well-formed object with an error instead of an empty string.
    EXPECT_EQ(Dispatcher::jsonString(Value::Dictionary{{"text", Value(std::string("\xff"))}}), R"({"error":"Failed to serialize result"})");
}

TEST(AutomationCommandDispatcher, OptionsStayFromThePreviousExtractionAndIgnoreWrongTypes) {
    // With no options given and no previous extraction, the params equal a default-constructed
    // struct, so the two values pinned below are what a first caller gets.
    const ExtractionParams defaults;
    EXPECT_EQ(Dispatcher::makeExtractionParams({}, std::nullopt), defaults);
    EXPECT_EQ(defaults.format, "textTree");
    EXPECT_EQ(defaults.maxWordsPerParagraph, 15);

    // One call mixes a usable option, an option of the wrong type and an unknown key. Just the
    // first has an effect; the wrong type leaves includeURLs at its default of true.
    auto html = Dispatcher::makeExtractionParams(object(R"({"format":"html","includeURLs":"no","other":1})"), std::nullopt);
    EXPECT_EQ(html.format, "html");
    EXPECT_TRUE(html.includeURLs) << "a text is no boolean";
    EXPECT_EQ(Dispatcher::makeExtractionParams({}, html).format, "html") << "an option stays in force";

    struct Case {
        const char* json;
        std::int64_t maxWords;
        bool subframes;
    };
    // A number counts when it is whole, so 4.0 is taken as 4, while 4.5 and the text "4" fall back
    // to 15. The -3 passes unchanged at this stage: the lower limit of 1 is applied later, by
    // extractionConfiguration.
    const Case cases[] = {{R"({"maxWordsPerParagraph":4})", 4, false},
                          {R"({"maxWordsPerParagraph":4.0})", 4, false},
                          {R"({"maxWordsPerParagraph":4.5})", 15, false},
                          {R"({"maxWordsPerParagraph":"4"})", 15, false},
                          {R"({"maxWordsPerParagraph":-3,"includeSubframes":true})", -3, true}};
    for (const auto& c : cases) {
        auto params = Dispatcher::makeExtractionParams(object(c.json), std::nullopt);
        EXPECT_EQ(params.maxWordsPerParagraph, c.maxWords) << c.json;
        EXPECT_EQ(params.includeSubframes, c.subframes) << c.json;
    }
}

TEST(AutomationCommandDispatcher, BuildsTheExtractionTheOptionsAskFor) {
    // The rect handed in is used unless the region is "page", which gives an empty rect instead.
    const webengine::Rect bounds{0, 0, 800, 600};
    // The enum fields are held as plain integers, so a row pins the numeric value as well as the
    // choice. Rows that leave out the last three fields expect the text tree, no rects and
    // accessibility attributes.
    struct Case {
        const char* json;
        webengine::Rect rect;
        bool markdown;
        std::int64_t nodeIds, urls;
        std::int64_t maxWords;
        std::int64_t format = 0;
        bool rects = false, accessibility = true;
    };
    // Read down the columns, nodeIds runs none 0, editable 1, interactive 2, allContainers 3. URLs
    // give 1 by default, 0 with shortenURLs off and 2 with includeURLs off. Matching minds the
    // case: "PlainText" gives format 0 where "plainText" gives 4, and "Interactive" lands on the
    // default 2. Word limits of 0 and -9 are both raised to 1.
    const Case cases[] = {
        {"{}", bounds, false, 2, 1, 15},
        {R"({"region":"page","format":"markdown","nodeIds":"none"})", {}, true, 0, 1, 15, 2},
        {R"({"format":"xml","nodeIds":"editable","shortenURLs":false})", bounds, false, 1, 0, 15},
        {R"({"nodeIds":"allContainers","includeURLs":false,"maxWordsPerParagraph":0})", bounds, false, 3, 2, 1},
        {R"({"nodeIds":"Interactive","maxWordsPerParagraph":-9})", bounds, false, 2, 1, 1},
        {R"({"format":"html","includeRects":true})", bounds, false, 2, 1, 15, 1, true},
        {R"({"format":"json","includeAccessibilityAttributes":false})", bounds, false, 2, 1, 15, 3, false, false},
        {R"({"format":"plainText"})", bounds, false, 2, 1, 15, 4},
        {R"({"format":"PlainText"})", bounds, false, 2, 1, 15, 0},
    };
    for (const auto& c : cases) {
        auto configuration = Dispatcher::extractionConfiguration(Dispatcher::makeExtractionParams(object(c.json), std::nullopt), bounds);
        EXPECT_EQ(configuration.rect, c.rect) << c.json;
        EXPECT_EQ(configuration.useMarkdownFormat, c.markdown) << c.json;
        EXPECT_EQ(configuration.nodeIdentifierInclusion, c.nodeIds) << c.json;
        EXPECT_EQ(static_cast<std::int64_t>(configuration.urlRepresentation), c.urls) << c.json;
        EXPECT_EQ(configuration.maxWordsPerParagraph, c.maxWords) << c.json;
        EXPECT_EQ(static_cast<std::int64_t>(configuration.outputFormat), c.format) << c.json;
        EXPECT_EQ(configuration.includeRects, c.rects) << c.json;
        EXPECT_EQ(configuration.includeAccessibilityAttributes, c.accessibility) << c.json;
        // No option in these rows turns filtering back on, so the expectation is fixed and not a
        // column of the table.
        EXPECT_TRUE(configuration.disableFiltering);
        EXPECT_FALSE(configuration.includeClickEventListeners) << c.json;
        EXPECT_EQ(configuration.eventListenerCategories, KRTTextExtractionEventListenerCategoryNone) << c.json;
    }
    // The listener flag and the listener category must change together: the rows above expect
    // false with None, and asking for listeners gives true with Click.
    auto listeners = Dispatcher::extractionConfiguration(
        Dispatcher::makeExtractionParams(object(R"({"includeEventListeners":true,"includeSelectOptions":true})"), std::nullopt), bounds);
    EXPECT_TRUE(listeners.includeClickEventListeners && listeners.includeSelectOptions);
    EXPECT_EQ(listeners.eventListenerCategories, KRTTextExtractionEventListenerCategoryClick);
}

TEST(AutomationCommandDispatcher, CollectsSubframesDepthFirstWithoutTheMainFrame) {
    // The parent's ID is what links the flat list into a tree; the main frame has an empty one.
    auto frame = [](std::string id, std::string parent, bool main = false) {
        webengine::FrameInfo info;
        info.frameID = std::move(id);
        info.parentFrameID = std::move(parent);
        info.isMainFrame = main;
        return info;
    };
    // The frames of the engine's list, as a tree, collected below the main frame.
    auto collected = [&frame](const std::vector<webengine::FrameInfo>& frames) {
        auto root = lumora_frameTree(frames);
        EXPECT_TRUE(root);
        // The list starts with an entry of its own, which shows that collectFrameInfos appends to
        // what it is given and does not clear it.
        std::vector<webengine::FrameInfo> infos{frame("already there", "")};
        if (root) Dispatcher::collectFrameInfos(*root, infos);
        std::vector<std::string> ids;
        for (const auto& info : infos) ids.push_back(info.frameID);
        return ids;
    };
    // A main frame without children adds nothing, so the root itself is never part of the result.
    EXPECT_EQ(collected({frame("M", "", true)}), (std::vector<std::string>{"already there"}));
    // A1 comes last in the engine's list but directly after its parent A in the result, ahead of
    // A's sibling B: a whole branch is finished before the next begins.
    EXPECT_EQ(collected({frame("M", "", true), frame("A", "M"), frame("B", "M"), frame("A1", "A")}),
              (std::vector<std::string>{"already there", "A", "A1", "B"}));
    // A frame listed twice (under its own child, as a list taken while frames move can have it)
    // is collected once.
    EXPECT_EQ(collected({frame("M", "", true), frame("A", "M"), frame("B", "A"), frame("A", "B")}),
              (std::vector<std::string>{"already there", "A", "B"}));
}

TEST(AutomationCommandDispatcher, ReportsWhatChangedByTheShareOfChangedLines) {
    // Builds numbered lines that differ from one another: lines(3, 'x') gives "x0", "x1" and "x2",
    // each ended by a newline.
    auto lines = [](int count, char tag) {
        std::string text;
        for (int i = 0; i < count; ++i) text += tag + std::to_string(i) + "\n";
        return text;
    };
    // These differ in their second line. That counts as one line removed and one added, so 2 of
    // the 4 lines in both texts together, or 50%.
    const std::string a = "a\nb\n", ab = "a\nc\n";
    // With one more line added to each side below, both texts have 250 lines. The 2 that differ
    // among 500 are 0.4%, printed as 0%, and the report is still a diff, not "(no changes)".
    std::string many = lines(249, 'x');
    struct Case {
        std::string now;
        std::optional<std::string> before;
        bool fullText;
        std::string expectedPrefix;
    };
    // The first two rows give the bare text, with no heading: there is nothing to compare with, or
    // the caller asked for the full text. In the fifth row three of four lines differ on both
    // sides, 6 of 8 or 75%, which is above one half, so the new text is sent whole.
    const Case cases[] = {
        {a, std::nullopt, false, a},
        {a, a, true, a},
        {a, a, false, "(no changes)"},
        {ab, a, false, "[diff \u2014 50% changed]\n---"},                          // exactly 0.5: still a diff
        {"a\ne\nf\ng\n", "a\nb\nc\nd\n", false, "[full update \u2014 75% changed]\na\ne\nf\ng\n"},
        {many + "new\n", many + "old\n", false, "[diff \u2014 0% changed]\n---"},  // 2 of 500 lines
    };
    for (const auto& c : cases) {
        auto report = Dispatcher::pageChangeReport(c.now, c.before, c.fullText);
        // Just the start is compared, which pins the heading and leaves the body of a diff free.
        EXPECT_EQ(report.substr(0, c.expectedPrefix.size()), c.expectedPrefix) << report;
    }
}

TEST(AutomationCommandDispatcher, GivesTheScriptValueAsText) {
    // No value at all reads "undefined", while a null value reads "null". A text is given bare,
    // without quotes or escapes, so "a/b" stays as it is; inside an array or a dictionary it goes
    // through the JSON writer, which quotes it and escapes its slash.
    const std::pair<std::optional<Value>, const char*> cases[] = {
        {std::nullopt, "undefined"},     {Value("abc"), "abc"}, {Value(std::int64_t{2}), "2"}, {Value(true), "true"},
        {Value(), "null"}, {Value(Value::Array{Value(std::int64_t{1}), Value(std::int64_t{2})}), "[1,2]"},
        {Value("a/b"), "a/b"}, {Value(Value::Array{Value("a/b")}), "[\"a\\/b\"]"},
        {Value(Value::Dictionary{{"u", Value("/x")}}), "{\"u\":\"\\/x\"}"},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(Dispatcher::resultText(value), expected);
}

// Script evaluation must carry only the browser's own requests: no source that builds a
// model's tool or session, and nothing a page can reach, may include the dispatcher.
TEST(AutomationCommandDispatcher, IsReachableFromNoAgentToolOrModelSession) {
    // The check reads the source tree at run time, so the build has to define this macro as the
    // root of the sources.
    const std::filesystem::path root = LUMORA_SOURCE_DIR;
    const char* const modelIncludes[] = {"#include \"Outside/LanguageModel/", "#include \"Outside/Velloway/Agents/", "#include \"Panemoor/AgentTools/"};
    std::size_t scanned = 0;
    for (const char* area : {"Panemoor", "Outside", "Cloakwise", "Keystile", "Lockwell"}) {
        if (!std::filesystem::exists(root / area)) continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / area)) {
            const auto& path = entry.path();
            if (!entry.is_regular_file() || (path.extension() != ".h" && path.extension() != ".cpp")) continue;
            // The commands' own sources include their own headers, as this test does, so their
            // folder is left out of the search.
            if (path.string().find("/AutomationCommands/") != std::string::npos) continue;
            std::ifstream file(path);
            std::stringstream text;
            text << file.rdbuf();
            // Counted before the include test, so it is the number of files read and not the
            // number of files that use the dispatcher.
            ++scanned;
            const std::string source = text.str();
            if (source.find("#include \"Panemoor/AutomationCommands/") == std::string::npos) continue;
            // A file may include the dispatcher or one of these model headers, but not both.
            for (const char* model : modelIncludes) EXPECT_EQ(source.find(model), std::string::npos) << path << " gives model text a way in";
            EXPECT_EQ(path.string().find("InPageScripting"), std::string::npos) << path << " is page-facing";
        }
    }
    // With a wrong root the loops would find no files and the test would pass without checking
    // anything; this makes such a run fail.
    EXPECT_GT(scanned, 100u);
}

// A view on the fake engine: what these commands refuse, they refuse before asking the page.
class AutomationCommandRefusals : public ::testing::Test {
protected:
    void SetUp() override {
        // The factory has to be in place before the view is made below. It hands out the same fake
        // engine for any data store, so the evaluator set next is the one that answers the view.
        webengine::WebsiteDataStore::setEngineFactory([this](const webengine::WebsiteDataStore&) { return engine_; });
        engine_->setEvaluator([this](const webengine::Evaluation& e, const std::string&) -> outside::Result<Value> {
            // Counted before the outcome is chosen, so a script that fails counts as well.
            ++scripts_;
            // While the page cannot be read, the extractor's script fails; else the page is empty.
            if (!readable_ && e.source.find("__lumoraTextNodes") != std::string::npos) return outside::Error("test", 1, {});
            return Value();
        });
        webengine::WebViewConfiguration configuration;
        configuration.websiteDataStore = webengine::WebsiteDataStore::nonPersistentDataStore();
        view_ = webengine::WebView::make({0, 0, 800, 600}, configuration);
    }
    void TearDown() override {
        // The view goes first, then the tasks it left behind run while the engine is still
        // installed. The factory is cleared last because it captured this fixture, and a later
        // test would otherwise call into a destroyed object.
        view_.reset();
        scheduler_.runUntilIdle();
        webengine::WebsiteDataStore::setEngineFactory(nullptr);
    }
    std::string perform(const std::string& command, const std::string& arguments) {
        // The outer optional tells whether the callback has run, the inner one is the reply
        // itself, which may be absent. Both an absent reply and a missing callback come back as
        // "no reply".
        std::optional<std::optional<std::string>> reply;
        // The dispatcher is a temporary that is gone at the end of this statement, before the
        // reply arrives, so a command must not depend on the dispatcher object staying alive.
        Dispatcher().performCommandForWebView(view_, command, arguments, [&](std::optional<std::string> r) { reply = std::move(r); });
        EXPECT_FALSE(reply) << "the reply comes in a later main-queue task";
        EXPECT_TRUE(scheduler_.runUntil([&] { return reply.has_value(); }, 10s));
        return reply && *reply ? **reply : "no reply";
    }
    // Declared first, so it is destroyed last: members go in reverse order, and the view and the
    // engine may still need it.
    outside::dispatch::TestScheduler scheduler_;
    std::shared_ptr<webengine::FakeEngine> engine_ = std::make_shared<webengine::FakeEngine>();
    webengine::WebViewPtr view_;
    int scripts_ = 0;
    // False at the start, so a test has to set it before it can expect an extraction to succeed.
    bool readable_ = false;
};

TEST_F(AutomationCommandRefusals, AnswersEveryBadCallWithItsErrorText) {
    const std::string invalid = R"({"error":"Invalid arguments JSON"})";
    struct Case {
        const char* command;
        std::string arguments;
        std::string reply;
    };
    // The rows also fix the order of the checks. Arguments are parsed before the command is looked
    // up, so "no_such_command" with "[1]" reports the arguments. A single entry that is no object,
    // the 3, refuses the whole array. The expression is checked before frameId, and an empty or
    // numeric frameId counts as none. The last row needs a view that has never been extracted,
    // which holds because the calls before it are all refused.
    const Case cases[] = {
        {"get_page_content", "", invalid},
        {"no_such_command", "[1]", invalid},
        {"evaluate_javascript", "not json", invalid},
        {"page_interactions", "{\"a\":\"\xff\"}", invalid},
        {"Get_Page_Content", "{}", R"({"error":"Unknown command: Get_Page_Content"})"},
        {"", "{}", R"({"error":"Unknown command: "})"},
        {"page_interactions", "{}", R"({"error":"Missing 'interactions' array"})"},
        {"page_interactions", R"({"interactions":[{"type":"click"},3]})", R"({"error":"Missing 'interactions' array"})"},
        {"page_interactions", R"({"interactions":{"type":"click"}})", R"({"error":"Missing 'interactions' array"})"},
        {"evaluate_javascript", R"({"frameId":"uid=1"})", R"({"error":"Missing required 'expression'"})"},
        {"evaluate_javascript", R"({"expression":"return 1","frameId":""})",
         R"({"error":"evaluate_javascript dispatcher path requires 'frameId'; main-frame execution is handled in the WebDriver layer."})"},
        {"evaluate_javascript", R"({"expression":"return 1","frameId":7})",
         R"({"error":"evaluate_javascript dispatcher path requires 'frameId'; main-frame execution is handled in the WebDriver layer."})"},
        {"evaluate_javascript", R"({"expression":"return 1","frameId":"uid=1"})",
         R"({"error":"No prior extraction available; call get_page_content before using frameId."})"},
    };
    for (const auto& c : cases) EXPECT_EQ(perform(c.command, c.arguments), c.reply) << c.command << " " << c.arguments;
    // The count covers the whole table, since every row runs on the same view.
    EXPECT_EQ(scripts_, 0) << "no script ran for a refused call";
}

// The fake page gives no text: the extraction fails and says so, in its own way per command.
TEST_F(AutomationCommandRefusals, ReportsAFailedExtraction) {
    EXPECT_EQ(perform("get_page_content", "{}"), R"({"error":"Text extraction failed: Text extraction returned no result"})");
    // Here the failure stands in the content of an ordinary reply, beside the counts, and not in
    // an "error" key. The raw string needs its x delimiter because the text itself contains a
    // closing parenthesis followed by a quote, which would end a plain one.
    EXPECT_EQ(perform("page_interactions", R"({"interactions":[],"fullText":true})"),
              R"x({"content":"(extraction failed: Text extraction returned no result)","format":"textTree","requested":0,)x"
              R"("successful":0,"title":"","url":""})");
}

TEST_F(AutomationCommandRefusals, KeepsTheOptionsOfTheLastSuccessfulExtractionOnly) {
    readable_ = true;
    // Each perform uses a new dispatcher, so the options have to live outside it to reach the next
    // call. The first call stores html, the second fails with markdown, and the third, naming no
    // format, must therefore still answer html.
    EXPECT_EQ(object(perform("get_page_content", R"({"format":"html"})"))["format"], Value("html"));
    readable_ = false;
    EXPECT_EQ(object(perform("get_page_content", R"({"format":"markdown"})")).count("error"), 1u);
    readable_ = true;
    EXPECT_EQ(object(perform("get_page_content", "{}"))["format"], Value("html")) << "a failed call's options are not kept";
}

// Loopback pages in headless Chromium.
class AutomationCommandPage : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip leaves SetUp at once with no view made, and TearDown still runs, which is why
        // TearDown tests the view before closing it.
        if (!webengine::chromiumExecutable()) GTEST_SKIP() << "no Chromium executable";
        outside::testing::LoopbackHTTPServer::Response page;
        page.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        // The page has one target for each thing the tests do: a button and a form that both write
        // into the "out" paragraph, a select, and a frame. The form's handler cancels the
        // submission, so the page stays loaded and the greeting can be read from it.
        page.body = "<html><head><title>Commands</title></head><body><h1>Welcome</h1>"
                    "<button id=\"save\" onclick=\"document.getElementById('out').textContent = 'saved'\">Save</button>"
                    "<p id=\"out\">not yet</p><form onsubmit=\"event.preventDefault(); "
                    "document.getElementById('out').textContent = 'hello ' + this.elements[0].value\"><input aria-label=\"Name\"></form>"
                    "<select aria-label=\"Colour\"><option>Blue</option><option>Red</option></select>"
                    "<iframe src=\"/frame\" style=\"width:400px;height:100px\"></iframe></body></html>";
        server_.setResponse("/", page);
        page.body = "<html><head><title>Inner</title></head><body><button>Take</button></body></html>";
        server_.setResponse("/frame", page);
        webengine::WebViewConfiguration configuration;
        configuration.websiteDataStore = webengine::WebsiteDataStore::nonPersistentDataStore();
        view_ = webengine::WebView::make({0, 0, 800, 600}, configuration);
        std::optional<outside::Status> loaded;
        view_->load(server_.url("/"), [&](outside::Status s) { loaded = s; });
        // The browser is a separate process that works in real time, so moving the test clock
        // would not bring the load any closer. This assertion must come before the next one, which
        // reads the status.
        ASSERT_TRUE(scheduler_.runUntilRealtime([&] { return loaded.has_value(); }, 30s));
        ASSERT_TRUE(loaded->ok());
    }
    void TearDown() override {
        if (view_) view_->close();
        view_.reset();
        scheduler_.runUntilIdle();
    }
    // The reply as an object; the engine answers in real time while the pauses run on the
    // test clock.
    Value::Dictionary perform(const std::string& command, const std::string& arguments) {
        std::optional<std::optional<std::string>> reply;
        Dispatcher().performCommandForWebView(view_, command, arguments, [&](std::optional<std::string> r) { reply = std::move(r); });
        // The limit for the whole command is in real time, so a reply that never comes ends the
        // loop whatever the test clock shows.
        auto deadline = std::chrono::steady_clock::now() + 60s;
        // Each round gives the browser up to 20 ms of real time, then moves the test clock by 50
        // ms. Neither would do alone: the browser needs real time, and a pause between steps ends
        // when the test clock moves. A pause of 500 ms, for example, passes in ten rounds.
        while (!reply && std::chrono::steady_clock::now() < deadline) {
            scheduler_.runUntilRealtime([&] { return reply.has_value(); }, 20ms);
            if (!reply) scheduler_.advance(50ms);
        }
        EXPECT_TRUE(reply && *reply) << command;
        return reply && *reply ? object(**reply) : Value::Dictionary{};
    }
    // A text is returned as it is and any other value in its debug form, so a count of 2 reads
    // "2". A missing key gives "", the same as an empty text; tests that must tell the two apart
    // use count on the dictionary.
    static std::string field(const Value::Dictionary& reply, const char* key) {
        auto it = reply.find(key);
        return it != reply.end() && it->second.asString() ? *it->second.asString() : it != reply.end() ? it->second.debugDescription() : "";
    }
    // The node name ("12", "<place>/3") at the start of the first line that shows `marker`
    // (what follows it in the brackets, such as accessibility attributes, is left out).
    static std::string nameOnLine(const std::string& text, const std::string& marker) {
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            if (line.find(marker) == std::string::npos || line.rfind("[", 0) != 0) continue;
            // The name ends at the first blank or at "] ", whichever comes first. "[12] Save" has
            // them at 4 and 3, so 3 wins and "12" is cut out; "[12 button] Save" ends at the
            // blank, also at 3. A search that finds nothing gives the largest value, so the
            // minimum picks the other one.
            auto close = std::min(line.find("] "), line.find(' '));
            if (close != std::string::npos && close > 1) return line.substr(1, close - 1);
        }
        // An empty name means that no line fits; callers assert on it before they build a command
        // with it.
        return {};
    }
    outside::dispatch::TestScheduler scheduler_;
    outside::testing::LoopbackHTTPServer server_;
    webengine::WebViewPtr view_;
};

TEST_F(AutomationCommandPage, ReadsThePageWithOptionsThatStayInForce) {
    auto first = perform("get_page_content", R"({"format":"markdown","region":"page"})");
    EXPECT_EQ(field(first, "format"), "markdown");
    EXPECT_EQ(field(first, "url"), server_.url("/"));
    EXPECT_EQ(field(first, "title"), "Commands");
    EXPECT_NE(field(first, "content").find("# Welcome"), std::string::npos) << field(first, "content");

    // Nothing is asked for here, so the reply shows what was carried over from the call before.
    auto again = perform("get_page_content", "{}");
    EXPECT_EQ(field(again, "format"), "markdown") << "the options of the previous extraction";
    auto tree = perform("get_page_content", R"({"format":"xml"})");
    // The reply repeats the format as the caller wrote it, even though the content falls back to
    // the text tree.
    EXPECT_EQ(field(tree, "format"), "xml");
    EXPECT_EQ(field(tree, "content").find("# Welcome"), std::string::npos) << "an unknown format is the text tree";
    EXPECT_FALSE(nameOnLine(field(tree, "content"), "Save").empty()) << field(tree, "content");
}

TEST_F(AutomationCommandPage, PerformsInteractionsAndReportsTheChange) {
    // An empty list is a valid request: nothing is performed, but the page is still read, and that
    // text becomes the one the next report is compared with.
    auto none = perform("page_interactions", R"({"interactions":[]})");
    EXPECT_EQ(field(none, "successful"), "0");
    EXPECT_EQ(field(none, "requested"), "0");
    EXPECT_EQ(field(none, "format"), "textTree") << "no extraction yet: the built-in options";
    // The sum is zero just when both keys are absent.
    EXPECT_EQ(none.count("failureReason") + none.count("steps"), 0u);
    EXPECT_NE(field(none, "content").find("not yet"), std::string::npos) << "the whole text without a previous one";
    // Node names are given out by the extraction, so they have to be read from its text and cannot
    // be written into the test.
    const std::string save = nameOnLine(field(none, "content"), "Save");
    const std::string colour = nameOnLine(field(none, "content"), "Colour");
    ASSERT_FALSE(save.empty() || colour.empty()) << field(none, "content");

    // Two good steps are followed by an unknown one. The failure does not undo or hide the others:
    // 3 requested, 2 successful, one reason, and a line in "steps" for each of the two that
    // worked. The first node carries a "uid=" marker and the second none, and both are accepted.
    auto clicked = perform("page_interactions", R"({"interactions":[{"type":"click","node":"uid=)" + save +
                                                      R"("},{"type":"selectMenuItem","node":")" + colour +
                                                      R"(","text":"Red"},{"type":"drag"}]})");
    EXPECT_EQ(field(clicked, "requested"), "3");
    EXPECT_EQ(field(clicked, "successful"), "2");
    EXPECT_EQ(field(clicked, "failureReason"), "Unknown interaction type: drag");
    auto steps = clicked["steps"].asArray();
    ASSERT_TRUE(steps && steps->size() == 2u) << Value(clicked).debugDescription();
    EXPECT_EQ((*steps)[1], Value("Selected \"Red\" in select element"));
    // rfind with position 0 can match just at the very start, so this asks whether the content
    // begins with the diff heading.
    EXPECT_EQ(field(clicked, "content").rfind("[diff \u2014 ", 0), 0u) << field(clicked, "content");
    EXPECT_NE(field(clicked, "content").find("+"), std::string::npos);
    EXPECT_NE(field(clicked, "content").find("saved"), std::string::npos);

    // The step has a node but no type, so nothing on the page changes. Without fullText the
    // content would then be "(no changes)" and the name of the input could not be read from it.
    auto missing = perform("page_interactions", R"({"interactions":[{"node":"1"}],"fullText":true})");
    EXPECT_EQ(field(missing, "successful"), "0");
    EXPECT_EQ(field(missing, "failureReason"), "Interaction missing 'type'");
    EXPECT_NE(field(missing, "content").find("Welcome"), std::string::npos) << "the whole text even when nothing changed";

    // "text" is never typed; "value" is, and Return then submits the form.
    const std::string name = nameOnLine(field(missing, "content"), "Name");
    ASSERT_FALSE(name.empty());
    // Both steps count as successful, including the first, which types nothing. Had "ignored" been
    // typed and kept, the greeting would not read "hello Ada".
    auto typed = perform("page_interactions", R"({"interactions":[{"type":"type","node":")" + name + R"(","text":"ignored"},)" +
                                                    R"({"type":"type","node":")" + name + R"(","value":"Ada","pressReturn":true}],"fullText":true})");
    EXPECT_EQ(field(typed, "successful"), "2") << field(typed, "failureReason");
    EXPECT_NE(field(typed, "content").find("hello Ada"), std::string::npos) << field(typed, "content");
}

TEST_F(AutomationCommandPage, RunsScriptsOnlyInSubframesNamedByTheLatestExtraction) {
    // includeSubframes is needed for the frame's button to be listed at all; scripts can then be
    // aimed at the frame through that button's name.
    auto page = perform("get_page_content", R"({"nodeIds":"editable","includeSubframes":true})");
    const std::string content = field(page, "content");
    const std::string take = nameOnLine(content, "Take");
    const std::string save = nameOnLine(content, "Save");
    ASSERT_FALSE(take.empty() || save.empty()) << content;
    // The slash is what tells a subframe's node from one of the main frame, and the error cases
    // below rely on that difference.
    ASSERT_NE(take.find('/'), std::string::npos) << "a node of the subframe";

    // The arguments go through the JSON encoder, so expressions may hold quotes and other special
    // characters without being escaped by hand.
    auto evaluate = [&](const std::string& expression, const std::string& frameId) {
        Value::Dictionary arguments{{"expression", Value(expression)}, {"frameId", Value(frameId)}};
        return perform("evaluate_javascript", *outside::json::encode(Value(arguments)));
    };
    struct Case {
        std::string expression, frameId, key, expected;
    };
    // The expression runs as a function body: "document.title" without a return gives "undefined",
    // while "return document.title" gives "Inner". The title also proves that the script ran in
    // the frame, as the outer page is called "Commands". A node of the main frame and an unknown
    // place are refused with different texts, and both repeat frameId as the caller wrote it,
    // marker included.
    const Case cases[] = {
        {"return document.title", "uid=" + take, "result", "Inner"},
        {"return 1 + 1", "node-" + take, "result", "2"},
        {"document.title", take, "result", "undefined"},
        {"return null", take, "result", "null"},
        {"return [1, 2]", take, "result", "[1,2]"},
        {"return 'abc'", take, "result", "abc"},
        {"return 1", "uid=" + save, "error",
         "frameId uid=" + save + " does not identify a subframe: it resolved to the main frame. Pass the uid of an iframe (or of a node "
                                 "inside a subframe), or omit frameId to run in the main frame."},
        {"return 1", "NOSUCHFRAME/3", "error",
         "Failed to resolve frameId NOSUCHFRAME/3; no frame corresponds to that uid. Call get_page_content again and retry with a current uid."},
    };
    for (const auto& c : cases) EXPECT_EQ(field(evaluate(c.expression, c.frameId), c.key.c_str()), c.expected) << c.expression;

    // An exception in the script comes back as an error reply that holds its message, not as a
    // result or a missing reply.
    auto thrown = field(evaluate("throw new Error('boom')", take), "error");
    EXPECT_EQ(thrown.rfind("evaluate_javascript failed in subframe: ", 0), 0u) << thrown;
    EXPECT_NE(thrown.find("boom"), std::string::npos) << thrown;
}

}  // namespace
