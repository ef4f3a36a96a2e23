// The evaluator of generated extensions: the manifest rewriting that lets content scripts run
// on the captured page, the blocking rule list, and, in the real engine, an evaluation of an
// extension on a captured page whose only other address is a loopback server.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Outside/Base/Coding.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/LoopbackHTTPServer.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/WebEngine/ChromiumEngine.h"
#include "Outside/WebEngine/ContentWorld.h"
#include "Outside/WebEngine/FakeEngine.h"
#include "Outside/WebEngine/UserContentController.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionEvaluator.h"

namespace we = outside::webengine;
namespace ev = KRTVimbleExtensionEvaluator;
using namespace std::chrono_literals;

namespace {

// The stream is a temporary, so the file is flushed and closed when the statement ends, before any
// evaluator code reads it.
void writeText(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}
// Returns the whole file, line ends included; a file that cannot be opened reads as empty text.
std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(KRTVimbleExtensionEvaluator, RewritesTheContentScriptsMatches) {
    struct Case {
        const char* name;
        std::string manifest;
        bool add;
        std::string expected;  // "" : the file stays byte for byte
    };
    const std::vector<Case> cases = {
        {"no content scripts: pretty printed, sorted", R"({"name":"A","manifest_version":3})", true,
         "{\n  \"manifest_version\": 3,\n  \"name\": \"A\"\n}"},
        {"top level array: untouched", R"([1,2])", true, ""},
        {"twice file, flag on", R"({"content_scripts":[{"matches":["https://a.test/*","file:///*","file:///*"]}]})", true,
         R"({"content_scripts":[{"matches":["https://a.test/*","file:///*"]}]})"},
        {"twice file, flag off", R"({"content_scripts":[{"matches":["https://a.test/*","file:///*","file:///*"]}]})", false,
         R"({"content_scripts":[{"matches":["https://a.test/*"]}]})"},
        {"no matches, flag off", R"({"content_scripts":[{"js":["c.js"]}]})", false, R"({"content_scripts":[{"js":["c.js"],"matches":[]}]})"},
        {"no matches, flag on", R"({"content_scripts":[{"js":["c.js"]}]})", true,
         R"({"content_scripts":[{"js":["c.js"],"matches":["file:///*"]}]})"},
        {"matches not all strings: taken as none", R"({"content_scripts":[{"matches":["https://a.test/*",7]}]})", true,
         R"({"content_scripts":[{"matches":["file:///*"]}]})"},
        {"content scripts not objects: unchanged", R"({"content_scripts":["x"]})", true, R"({"content_scripts":["x"]})"},
        {"activeTab, flag on: the file pages as a host", R"({"permissions":["activeTab"],"host_permissions":["https://a.test/*"]})", true,
         R"({"permissions":["activeTab"],"host_permissions":["https://a.test/*","file:///*"]})"},
        {"activeTab, declared file pages, flag off: kept", R"({"permissions":["activeTab"],"host_permissions":["file:///*","https://a.test/*"]})",
         false, R"({"permissions":["activeTab"],"host_permissions":["file:///*","https://a.test/*"]})"},
        {"activeTab, declared file pages, flag on: as declared", R"({"permissions":["activeTab"],"host_permissions":["file:///*","https://a.test/*"]})",
         true, R"({"permissions":["activeTab"],"host_permissions":["file:///*","https://a.test/*"]})"},
        {"activeTab without hosts, flag on", R"({"permissions":["activeTab"]})", true,
         R"({"permissions":["activeTab"],"host_permissions":["file:///*"]})"},
        {"activeTab without hosts, flag off: none added", R"({"permissions":["activeTab"]})", false, R"({"permissions":["activeTab"]})"},
        {"no activeTab: hosts untouched", R"({"permissions":["storage"],"host_permissions":["https://a.test/*"]})", true,
         R"({"permissions":["storage"],"host_permissions":["https://a.test/*"]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        outside::testing::TemporaryDirectory dir;
        writeText(dir / "manifest.json", c.manifest);
        ASSERT_TRUE(ev::addFileURLMatchToContentScripts(c.add, dir.path()));
        auto written = readText(dir / "manifest.json");
        // An empty expectation stands for "not rewritten", so the original bytes are compared
        // rather than decoded values.
        if (c.expected.empty()) {
            EXPECT_EQ(written, c.manifest);
            continue;
        }
        // Decoded values are compared, so the compact expectations need not match the written
        // spacing or key order.
        EXPECT_EQ(*outside::json::decode(written), *outside::json::decode(c.expected)) << written;
        // Only an expectation that itself spans several lines is also compared as text, which pins
        // the indentation and the sorted keys: "manifest_version" comes before "name" although the
        // input has them the other way round.
        if (c.expected.front() == '{' && c.expected.find('\n') != std::string::npos) {
            EXPECT_EQ(written, c.expected);
        }
        // Running again gives the same file.
        ASSERT_TRUE(ev::addFileURLMatchToContentScripts(c.add, dir.path()));
        // A manifest may be rewritten more than once, so a second run must neither add another
        // file match nor reformat the text.
        EXPECT_EQ(readText(dir / "manifest.json"), written);
    }
    // On and then off gives back the extension's own host permissions, whatever it declared.
    for (const char* manifest : {R"({"permissions":["activeTab"],"host_permissions":["file:///*","https://a.test/*"]})",
                                 R"({"permissions":["activeTab"],"host_permissions":["https://a.test/*"]})", R"({"permissions":["activeTab"]})"}) {
        SCOPED_TRACE(manifest);
        outside::testing::TemporaryDirectory dir;
        writeText(dir / "manifest.json", manifest);
        ASSERT_TRUE(ev::addFileURLMatchToContentScripts(true, dir.path()));
        // The manifest as it stands while file access is lent to the extension.
        auto lent = *outside::json::decode(readText(dir / "manifest.json"));
        // at() throws when the key is absent, so the third manifest, which declares no hosts, must
        // have been given the list by the rewriting.
        const auto* hosts = lent.asDictionary()->at("host_permissions").asArray();
        ASSERT_TRUE(hosts);
        // One entry whether the extension declared the file pages or was lent them.
        EXPECT_EQ(std::count(hosts->begin(), hosts->end(), outside::Value(std::string("file:///*"))), 1);
        // Lending twice before taking back shows that a repeated run does not make the lent host
        // look declared. For the manifest without hosts, taking back must remove the
        // host_permissions key altogether, as an empty list would not equal the original.
        ASSERT_TRUE(ev::addFileURLMatchToContentScripts(true, dir.path()));
        ASSERT_TRUE(ev::addFileURLMatchToContentScripts(false, dir.path()));
        EXPECT_EQ(*outside::json::decode(readText(dir / "manifest.json")), *outside::json::decode(manifest));
    }
    outside::testing::TemporaryDirectory dir;
    // The directory has no manifest yet, which is a failure.
    EXPECT_FALSE(ev::addFileURLMatchToContentScripts(true, dir.path()));
    writeText(dir / "manifest.json", "{not json");
    // Text that is not JSON fails too, whereas valid JSON of an unexpected shape, such as the top
    // level array above, succeeds and is left alone.
    EXPECT_FALSE(ev::addFileURLMatchToContentScripts(true, dir.path()));
}

TEST(KRTVimbleExtensionEvaluator, ErrorsAndTheBlockingList) {
    // Pins the length of the rule list's source, so an edit to the rules must be matched here.
    EXPECT_EQ(ev::networkBlockingRuleListSource().size(), 353u);
    EXPECT_EQ(ev::makeError(ev::EvaluationError::noActiveTab).localizedDescription(), "No active tab available for evaluation");
    EXPECT_EQ(ev::makeError(ev::EvaluationError::networkBlockingUnavailable).localizedDescription(),
              "Evaluation skipped: failed to compile network-blocking content rule list.");
    // evaluationError undoes makeError, which lets callers recover the case from a general error;
    // an error of another domain gives no case.
    EXPECT_EQ(ev::evaluationError(ev::makeError(ev::EvaluationError::screenshotFailed)), ev::EvaluationError::screenshotFailed);
    EXPECT_FALSE(ev::evaluationError(outside::Error("other", 1)));
}

// A failed compilation stays failed for the process: every later context fails with
// networkBlockingUnavailable, and the list is compiled once.
TEST(KRTVimbleExtensionEvaluator, AFailedBlockingListFailsEveryLaterContext) {
    outside::dispatch::TestScheduler scheduler;
    we::WebsiteDataStore::setEngineFactory([](const we::WebsiteDataStore&) { return std::make_shared<we::FakeEngine>(); });
    // The outcome of the compilation is kept for the process, so an earlier test's compiled list
    // would otherwise be used and the broken source never read.
    ev::resetNetworkBlockingRuleListForTesting();
    ev::setNetworkBlockingRuleListSourceForTesting("[not a rule list");
    outside::testing::TemporaryDirectory dir;
    // The first attempt compiles the broken source. The second runs after the override has been
    // lifted and must still meet the remembered failure.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::optional<outside::Result<ev::EvaluationContextPtr>> made;
        // The callback writes to a local of this round, so the wait below must see the answer
        // before the round ends.
        ev::makeContext({dir.path(), *outside::URL::parse("http://127.0.0.1/"), "Page", {320, 240}}, [&](auto result) { made = std::move(result); });
        ASSERT_TRUE(scheduler.runUntil([&] { return made.has_value(); }));
        ASSERT_FALSE(*made);
        EXPECT_EQ(ev::evaluationError(made->error()), ev::EvaluationError::networkBlockingUnavailable);
        // Fixing the source later changes nothing: the task is never remade.
        ev::setNetworkBlockingRuleListSourceForTesting(std::nullopt);
    }
    // Forgets the failure, which would otherwise make later tests in this process fail as well.
    ev::resetNetworkBlockingRuleListForTesting();
    // Queued work is run out before the fake engine factory is taken away.
    scheduler.runUntilIdle();
    we::WebsiteDataStore::setEngineFactory(nullptr);
}

// An engine that refuses the extension: its error comes back unchanged, after the context
// counted as evaluated, and the before screenshot was taken first.
TEST(KRTVimbleExtensionEvaluator, ALoadFailureIsReportedUnchanged) {
    outside::dispatch::TestScheduler scheduler;
    we::WebsiteDataStore::setEngineFactory([](const we::WebsiteDataStore&) { return std::make_shared<we::FakeEngine>(); });
    // Starts from an uncompiled list, whatever an earlier test left behind.
    ev::resetNetworkBlockingRuleListForTesting();
    outside::testing::TemporaryDirectory dir;
    writeText(dir / "page" / "index.html", "<p>page</p>");
    std::optional<outside::Result<ev::EvaluationContextPtr>> made;
    ev::makeContext({dir / "page", *outside::URL::parse("file:///saved/page.html"), "Saved", {320, 240}},
                    [&](auto result) { made = std::move(result); });
    ASSERT_TRUE(scheduler.runUntil([&] { return made.has_value(); }));
    ASSERT_TRUE(*made) << made->error().debugDescription();
    // The first star opens the optional and the second the result. The pointer is copied, so both
    // context and made keep the context alive and both are released at the end.
    auto context = **made;
    // The blocking list is already attached when the context is handed over, before any extension
    // gets to run.
    ASSERT_EQ(context->tab()->webView()->configuration().userContentController->contentRuleLists().size(), 1u);
    EXPECT_FALSE(context->hasBeenEvaluated);

    // A well-formed manifest, so that the extension itself can be made and the failure comes from
    // loading it into the engine.
    writeText(dir / "ext" / "manifest.json", R"({"manifest_version": 3, "name": "X", "version": "1"})");
    std::optional<outside::Result<ev::EvaluationResult>> evaluated;
    ev::evaluate(*we::WebExtension::make(dir / "ext"), context, std::nullopt, [&](auto result) { evaluated = std::move(result); });
    ASSERT_TRUE(scheduler.runUntil([&] { return evaluated.has_value(); }));
    ASSERT_FALSE(*evaluated);
    // This is the fake engine's own wording rather than one of the evaluator's, which shows that
    // the error was not wrapped.
    EXPECT_EQ(evaluated->error().localizedDescription(), "This engine loads no extensions");
    // A failed evaluation marks the context as used too, so this flag does not tell whether a
    // result was produced.
    EXPECT_TRUE(context->hasBeenEvaluated);

    context.reset();
    made.reset();
    ev::resetNetworkBlockingRuleListForTesting();
    scheduler.runUntilIdle();
    we::WebsiteDataStore::setEngineFactory(nullptr);
}

// Runs main-queue work as the engine answers, moving the clock for the evaluator's waits.
bool runWithEngine(outside::dispatch::TestScheduler& scheduler, const std::function<bool()>& done) {
    // At most 1200 rounds, each waiting up to 50 ms of real time and moving the test clock by 50
    // ms: 1200 × 50 ms gives 60 s of either before giving up.
    for (int round = 0; round < 1200; ++round) {
        if (scheduler.runUntilRealtime(done, 50ms)) return true;
        // The clock moves only after a real wait brought nothing. Advancing it in one leap would
        // let the evaluator's timed waits run out before the browser process had time to answer.
        scheduler.advance(50ms);
    }
    // A last look, since the final advance may have completed the work.
    return done();
}

TEST(KRTVimbleExtensionEvaluatorEngine, EvaluatesAnExtensionOnACapturedPage) {
    if (!we::chromiumExecutable()) GTEST_SKIP() << "no Chromium executable";
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    outside::testing::LoopbackHTTPServer server;
    outside::testing::LoopbackHTTPServer::Response pixel;
    pixel.headers = {{"Content-Type", "image/gif"}};
    pixel.body = "GIF89a";
    // The server would answer the picture if asked, so the empty request list at the end means
    // that no request arrived, not that one failed.
    server.setResponse("/tracker.gif", pixel);
    ev::resetNetworkBlockingRuleListForTesting();

    // The captured page names a loopback address, which the evaluation must never load.
    writeText(dir / "page" / "index.html",
              "<!doctype html><html><head><title>Captured</title></head><body style=\"background:#fff;margin:0\">"
              "<p>Captured page</p><img src=\"" + server.url("/tracker.gif") + "\"></body></html>");
    writeText(dir / "ext" / "manifest.json", R"({"manifest_version": 3, "name": "Painter", "version": "1.0",
        "content_scripts": [{"matches": ["http://127.0.0.1/*"], "js": ["content.js"]}]})");
    writeText(dir / "ext" / "content.js", "document.body.style.background = 'rgb(200, 0, 0)';");
    ASSERT_TRUE(ev::addFileURLMatchToContentScripts(true, dir / "ext"));
    auto extension = we::WebExtension::make(dir / "ext");
    ASSERT_TRUE(extension);

    // Switched on before the context is made and off again at the end, because the setting is
    // shared by the process.
    we::setChromiumExtensionsEnabled(true);
    std::optional<outside::Result<ev::EvaluationContextPtr>> made;
    // The server's /article address only tells where the page was captured; the context shows the
    // saved files, as the scheme check below confirms.
    ev::makeContext({dir / "page", *outside::URL::parse(server.url("/article")), "Captured", {400, 300}},
                    [&](auto result) { made = std::move(result); });
    ASSERT_TRUE(runWithEngine(scheduler, [&] { return made.has_value(); }));
    ASSERT_TRUE(*made) << made->error().debugDescription();
    auto context = **made;
    EXPECT_EQ(context->tab()->simulatedTitle(), "Captured");
    EXPECT_EQ(context->tab()->simulatedURL().scheme(), "file");

    // Both rounds use one context. The first round's before screenshot is stored in the context
    // and passed into the second, so the test covers an evaluation with a cached picture and shows
    // that a used context can be evaluated again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::optional<outside::Result<ev::EvaluationResult>> evaluated;
        ev::evaluate(*extension, context, context->cachedBeforeScreenshot, [&](auto result) { evaluated = std::move(result); });
        ASSERT_TRUE(runWithEngine(scheduler, [&] { return evaluated.has_value(); }));
        ASSERT_TRUE(*evaluated) << evaluated->error().debugDescription();
        const auto& result = **evaluated;
        EXPECT_TRUE(context->hasBeenEvaluated);
        ASSERT_FALSE(result.beforeScreenshot.empty());
        // The page starts white and the content script paints it red, so equal pictures would mean
        // that the script had not run by the time of the second one.
        EXPECT_NE(result.afterLoadScreenshot, result.beforeScreenshot);
        // This extension declares no action, so the click picture is only required to exist.
        EXPECT_FALSE(result.afterClickScreenshot.empty());
        EXPECT_TRUE(result.errors.empty());
        if (round == 0) context->cachedBeforeScreenshot = result.beforeScreenshot;
        // The content script ran on the captured file page.
        std::optional<outside::Result<outside::Value>> colour;
        // The script's change is to the document, which its own world shares with the page's, so
        // the colour can be read from the page world.
        context->tab()->webView()->evaluateJavaScript("getComputedStyle(document.body).backgroundColor", std::nullopt,
                                                      we::ContentWorld::pageWorld(), [&](auto value) { colour = std::move(value); });
        ASSERT_TRUE(runWithEngine(scheduler, [&] { return colour.has_value(); }));
        ASSERT_TRUE(*colour);
        EXPECT_EQ(*(*colour)->asString(), "rgb(200, 0, 0)");
    }
    // Covers both rounds: neither the page's picture nor the article address was fetched from the
    // server.
    EXPECT_TRUE(server.requests().empty());

    // Points the context at a directory made here, so that its removal by cleanUp can be observed.
    context->screenshotDirectory = (dir / "shots").string();
    std::filesystem::create_directories(dir / "shots");
    // Removes the captured page, the screenshot directory and the cached picture, but leaves the
    // context and its browser alive, so the profile directory still exists afterwards.
    context->cleanUp();
    EXPECT_FALSE(std::filesystem::exists(dir / "page"));
    EXPECT_FALSE(std::filesystem::exists(dir / "shots"));
    EXPECT_FALSE(context->cachedBeforeScreenshot);
    // The throwaway profile goes with the browser that ran on it.
    const auto profile = context->controller()->websiteDataStore()->directory();
    EXPECT_TRUE(std::filesystem::exists(profile));
    // Both variables hold the same context, and the profile can go only once the last reference is
    // dropped. The browser then ends in its own time, hence the wait of up to 30 s in real time.
    context.reset();
    made.reset();
    EXPECT_TRUE(scheduler.runUntilRealtime([&] { return !std::filesystem::exists(profile); }, 30s));
    we::setChromiumExtensionsEnabled(false);
}

TEST(KRTVimbleExtensionEvaluatorEngine, TheToolbarClickReachesTheWorkerAndItsErrorsAreReported) {
    if (!we::chromiumExecutable()) GTEST_SKIP() << "no Chromium executable";
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    ev::resetNetworkBlockingRuleListForTesting();
    writeText(dir / "page" / "index.html",
              "<!doctype html><html><head><title>Captured</title></head><body style=\"background:#fff;margin:0\"><p>Captured page</p></body></html>");
    // The click, lent the tab through activeTab, paints the page; the content script and the
    // click handler each throw.
    writeText(dir / "ext" / "manifest.json", R"({"manifest_version": 3, "name": "Clicker", "version": "1.0", "action": {},
        "background": {"service_worker": "background.js"}, "permissions": ["activeTab", "scripting"],
        "content_scripts": [{"matches": ["https://news.example/*"], "js": ["content.js"]}]})");
    // The handler awaits the painting before it throws, so the page is already blue when the error
    // appears. Throwing inside an async function rejects its promise, which is why the report
    // below reads "in promise".
    writeText(dir / "ext" / "background.js",
              "chrome.action.onClicked.addListener(async (tab) => {\n"
              "  await chrome.scripting.executeScript({target: {tabId: tab.id}, func: () => { document.body.style.background = 'rgb(0, 0, 200)'; }});\n"
              "  throw new Error('clicked badly');\n"
              "});\n");
    // Throws as soon as the script runs and paints nothing, so it cannot account for a change
    // between the two pictures compared below.
    writeText(dir / "ext" / "content.js", "null.missing;\n");
    ASSERT_TRUE(ev::addFileURLMatchToContentScripts(true, dir / "ext"));
    auto extension = we::WebExtension::make(dir / "ext");
    ASSERT_TRUE(extension);

    we::setChromiumExtensionsEnabled(true);
    std::optional<outside::Result<ev::EvaluationContextPtr>> made;
    ev::makeContext({dir / "page", *outside::URL::parse("https://news.example/a"), "Captured", {400, 300}},
                    [&](auto result) { made = std::move(result); });
    ASSERT_TRUE(runWithEngine(scheduler, [&] { return made.has_value(); }));
    ASSERT_TRUE(*made) << made->error().debugDescription();
    auto context = **made;
    // Repeats the evaluation on the same context: errors carried over from the first round would
    // make four entries instead of two.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::optional<outside::Result<ev::EvaluationResult>> evaluated;
        // No before screenshot is passed in either round, unlike in the previous test.
        ev::evaluate(*extension, context, std::nullopt, [&](auto result) { evaluated = std::move(result); });
        ASSERT_TRUE(runWithEngine(scheduler, [&] { return evaluated.has_value(); }));
        ASSERT_TRUE(*evaluated) << evaluated->error().debugDescription();
        const auto& result = **evaluated;
        EXPECT_NE(result.afterClickScreenshot, result.afterLoadScreenshot) << "the click painted the page";
        // Only the descriptions are compared, in the order in which the errors are listed: the one
        // from loading the page precedes the one from the click.
        std::vector<std::string> errors;
        for (const auto& error : result.errors) errors.push_back(error.localizedDescription());
        // Each evaluation reports its own run's errors: the page was loaded afresh and the worker started anew.
        EXPECT_EQ(errors, (std::vector<std::string>{"Uncaught TypeError: Cannot read properties of null (reading 'missing') (content.js:1:6)",
                                                    "Uncaught (in promise) Error: clicked badly (background.js:3:9)"}));
    }
    // The files are removed while the context is still held; dropping both references afterwards
    // lets the context itself go before extensions are switched off.
    context->cleanUp();
    context.reset();
    made.reset();
    scheduler.runUntilIdle();
    we::setChromiumExtensionsEnabled(false);
}

}  // namespace
