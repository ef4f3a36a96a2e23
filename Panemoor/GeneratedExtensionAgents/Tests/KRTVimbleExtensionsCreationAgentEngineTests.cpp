// The generated-extension agents end to end in the real engine, over both model backends: a
// recorded conversation takes a request to an extension folder written through the tools;
// validate_extension_tool has the code review agent read it and runs it in the evaluator on the
// captured copy of a page served on loopback; finished_generation_tool ends the run. A first
// refinement request meets a rate limit and leaves the extension as it was; the person asks
// again and the refinement agent, on a fresh copy of the page, changes the extension and gives it
// a toolbar button, whose first click handler fails in the evaluation (the runtime error goes
// back to the model, which mends it).
//
// The same recording is replayed by the scripted backend and, as chat completions over HTTP, by
// a loopback model server; over HTTP one of the model's tool calls is malformed, as it is in the
// recording, and the rate limit is a 429 with Retry-After.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/LanguageModel/ChatCompletionsBackend.h"
#include "Outside/LanguageModel/ScriptedBackend.h"
#include "Outside/LanguageModel/Tests/Helpers/MockChatServer.h"
#include "Outside/Testing/LoopbackHTTPServer.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/WebEngine/ChromiumEngine.h"
#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsCreationAgentController.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsRefinementAgentController.h"

namespace CreationAgentEngineTest {

namespace fs = std::filesystem;
namespace we = outside::webengine;
using namespace std::chrono_literals;
using Controller = KRTVimbleExtensionsCreationAgentController;
using Refinement = KRTVimbleExtensionsRefinementAgentController;
using KRTVimbleExtensionsTools::GenerationError;

// Runs main-queue work as the engine and the model server answer, moving the clock for the
// evaluator's waits.
bool runWithEngine(outside::dispatch::TestScheduler& scheduler, const std::function<bool()>& done) {
    for (int round = 0; round < 1200; ++round) {
        if (scheduler.runUntilRealtime(done, 50ms)) return true;
        scheduler.advance(50ms);
    }
    return done();
}

constexpr std::string_view kCreationTools =
    R"(["find_glyphset_tool", "initialize_tool", "lookup_documentation_tool", "list_files_tool", "read_file_tool", "write_file_tool",
        "delete_file_tool", "validate_extension_tool", "list_unsafe_variables_tool", "probe_unsafe_variables_tool",
        "add_unsafe_css_rule_tool", "finished_generation_tool"])";
constexpr std::string_view kRefinementTools =
    R"(["lookup_documentation_tool", "list_files_tool", "read_file_tool", "write_file_tool", "delete_file_tool", "validate_extension_tool",
        "list_unsafe_variables_tool", "probe_unsafe_variables_tool", "add_unsafe_css_rule_tool", "finished_generation_tool"])";

// The model's side of the whole story, as recorded. "@DOMAIN@" stands for the served page's
// host, "@CREATION_TOOLS@" and "@REFINEMENT_TOOLS@" for the tools each agent offers.
constexpr std::string_view kTranscript = R"json({"format": "lumora.language-model.script", "version": 1, "model": "recorded", "turns": [
  {"expect": {"prompt": "# Current Page\n\n**Domain**: @DOMAIN@\n\n# User's Request\n\nPaint the page red",
              "tools": @CREATION_TOOLS@, "toolChoice": "required"},
   "reply": {"toolCalls": [{"id": "c1", "tool": "initialize_tool", "arguments": {"name": "Red Page", "symbol": "paintbrush"}}]}},
  {"expect": {"toolOutputs": [{"tool": "initialize_tool", "outputContains": "Name and symbol set successfully"}]},
   "reply": {"toolCalls": [{"id": "c2", "tool": "write_file_tool", "arguments": "{\"reason\": \"manifest\", \"path\": \"manifest.json\", \"content\": "}]}},
  {"expect": {"toolOutputs": [{"tool": "write_file_tool", "outputContains": "are not valid JSON"}]},
   "reply": {"toolCalls": [
     {"id": "d1", "tool": "lookup_documentation_tool", "arguments": {"reason": "content scripts", "name": "content-scripts"}},
     {"id": "d2", "tool": "lookup_documentation_tool", "arguments": {"reason": "scripts", "name": "javascript"}}]}},
  {"expect": {"toolOutputs": [{"tool": "lookup_documentation_tool", "outputContains": "# Content scripts"},
                              {"tool": "lookup_documentation_tool", "outputContains": "# JavaScript in extensions"}]},
   "reply": {"toolCalls": [
     {"id": "c3", "tool": "write_file_tool", "arguments": {"reason": "manifest", "path": "manifest.json",
      "content": "{\"manifest_version\": 3, \"name\": \"Red Page\", \"version\": \"1.0\", \"content_scripts\": [{\"matches\": [\"http://127.0.0.1/*\"], \"js\": [\"content.js\"]}]}"}},
     {"id": "c4", "tool": "write_file_tool", "arguments": {"reason": "paint", "path": "content.js",
      "content": "document.body.style.background = 'rgb(200, 0, 0)';"}}]}},
  {"expect": {"toolOutputs": [{"tool": "write_file_tool", "outputContains": "written successfully"},
                              {"tool": "write_file_tool", "outputContains": "written successfully"}]},
   "reply": {"toolCalls": [{"id": "c5", "tool": "validate_extension_tool", "arguments": {"reason": "the page turns red"}}]}},
  {"expect": {"structured": true, "promptContains": "document.body.style.background = 'rgb(200, 0, 0)';"},
   "reply": {"content": {"reason": "Only paints the page.", "approved": true}}},
  {"expect": {"promptContains": "# Current Page\n\n**Domain**: @DOMAIN@\n\n# User's Request\n\nPaint the page red\n\n# BEFORE Screenshot (original page without extension):\n",
              "tools": [], "structured": true},
   "reply": {"content": {"summary": "The page background turned red.", "passed": true, "reason": "appliedOnLoad"}}},
  {"expect": {"toolOutputs": [{"tool": "validate_extension_tool",
                               "output": "Extension validation passed successfully! No errors found and code review approved.\n\nVisual check passed: The requested change is visible as soon as the extension loads."}]},
   "reply": {"toolCalls": [{"id": "c6", "tool": "finished_generation_tool", "arguments": {"reason": "validated", "success": true,
      "name": "Red Page", "message": "Paints every page of this site red.", "usageDescription": "Visit the site and it turns red."}}]}},

  {"expect": {"promptContains": "# User's Refinement Request\n\nMake it blue"},
   "reply": {"error": {"code": "rateLimited", "description": "slow down", "retryAfterSeconds": 30}}},

  {"expect": {"prompt": "# Extension Being Refined\n\n- **Name**: Red Page\n- **Description**: Paints every page of this site red.\n- **Original Prompt**: Paint the page red\n\n# Current Page\n\n**Domain**: @DOMAIN@\n\n# User's Refinement Request\n\nMake it blue",
              "tools": @REFINEMENT_TOOLS@, "toolChoice": "required"},
   "reply": {"toolCalls": [
     {"id": "r1", "tool": "read_file_tool", "arguments": {"path": "content.js"}},
     {"id": "r2", "tool": "lookup_documentation_tool", "arguments": {"reason": "content scripts", "name": "content-scripts"}},
     {"id": "r3", "tool": "lookup_documentation_tool", "arguments": {"reason": "scripts", "name": "javascript"}},
     {"id": "r4", "tool": "lookup_documentation_tool", "arguments": {"reason": "the button", "name": "background"}}]}},
  {"expect": {"toolOutputs": [{"tool": "read_file_tool", "outputContains": "rgb(200, 0, 0)"},
                              {"tool": "lookup_documentation_tool", "outputContains": "# Content scripts"},
                              {"tool": "lookup_documentation_tool", "outputContains": "# JavaScript in extensions"},
                              {"tool": "lookup_documentation_tool", "outputContains": "# Background: the service worker"}]},
   "reply": {"toolCalls": [
     {"id": "r5", "tool": "write_file_tool", "arguments": {"reason": "a button", "path": "manifest.json", "allowOverwrite": true,
      "content": "{\"manifest_version\": 3, \"name\": \"Red Page\", \"version\": \"1.1\", \"action\": {}, \"background\": {\"service_worker\": \"background.js\"}, \"content_scripts\": [{\"matches\": [\"http://127.0.0.1/*\"], \"js\": [\"content.js\"]}]}"}},
     {"id": "r6", "tool": "write_file_tool", "arguments": {"reason": "the button", "path": "background.js",
      "content": "chrome.action.onClicked.addListener(async () => { paintAgain(); });"}},
     {"id": "r7", "tool": "write_file_tool", "arguments": {"reason": "blue", "path": "content.js", "allowOverwrite": true,
      "content": "document.body.style.background = 'rgb(0, 0, 200)';"}}]}},
  {"expect": {"toolOutputs": [{"tool": "write_file_tool", "outputContains": "written successfully"},
                              {"tool": "write_file_tool", "outputContains": "written successfully"},
                              {"tool": "write_file_tool", "outputContains": "written successfully"}]},
   "reply": {"toolCalls": [{"id": "r8", "tool": "validate_extension_tool", "arguments": {"reason": "the page turns blue"}}]}},
  {"expect": {"structured": true, "promptContains": "Make it blue"},
   "reply": {"content": {"reason": "Only paints the page.", "approved": true}}},
  {"expect": {"toolOutputs": [{"tool": "validate_extension_tool", "outputContains": "paintAgain is not defined"}]},
   "reply": {"toolCalls": [{"id": "r9", "tool": "write_file_tool", "arguments": {"reason": "the button's error", "path": "background.js",
      "allowOverwrite": true, "content": "chrome.action.onClicked.addListener(() => chrome.action.setBadgeText({text: 'on'}));"}}]}},
  {"expect": {"toolOutputs": [{"tool": "write_file_tool", "outputContains": "written successfully"}]},
   "reply": {"toolCalls": [{"id": "r10", "tool": "validate_extension_tool", "arguments": {"reason": "the button works"}}]}},
  {"expect": {"structured": true, "promptContains": "setBadgeText({text: 'on'})"},
   "reply": {"content": {"reason": "Only paints the page.", "approved": true}}},
  {"expect": {"promptContains": "# User's Request\n\nMake it blue\n\n# BEFORE Screenshot (original page without extension):\n",
              "tools": [], "structured": true},
   "reply": {"content": {"summary": "The page background turned blue.", "passed": true, "reason": "appliedOnLoad"}}},
  {"expect": {"toolOutputs": [{"tool": "validate_extension_tool",
                               "output": "Extension validation passed successfully! No errors found and code review approved.\n\nVisual check passed: The requested change is visible as soon as the extension loads."}]},
   "reply": {"toolCalls": [{"id": "r11", "tool": "finished_generation_tool", "arguments": {"reason": "validated", "success": true,
      "name": "Blue Page", "message": "Paints every page of this site blue.", "usageDescription": "Visit the site and it turns blue."}}]}}
]})json";

outside::lm::Script recordedScript() {
    std::string transcript(kTranscript);
    auto replaceAll = [&](std::string_view what, std::string_view with) {
        for (auto at = transcript.find(what); at != std::string::npos; at = transcript.find(what, at + with.size()))
            transcript.replace(at, what.size(), with);
    };
    replaceAll("@DOMAIN@", "127.0.0.1");
    replaceAll("@CREATION_TOOLS@", kCreationTools);
    replaceAll("@REFINEMENT_TOOLS@", kRefinementTools);
    auto script = outside::lm::Script::fromJSON(transcript);
    EXPECT_TRUE(script) << script.error().localizedDescription();
    return script ? std::move(*script) : outside::lm::Script{};
}

std::string readText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class AgentScenario : public ::testing::Test {
protected:
    void SetUp() override {
        if (!we::chromiumExecutable()) GTEST_SKIP() << "no Chromium executable";
        outside::testing::LoopbackHTTPServer::Response page;
        page.headers = {{"Content-Type", "text/html"}};
        page.body = "<!doctype html><html><head><title>Article</title></head><body style=\"background:#fff;margin:0\"><p>Text</p></body></html>";
        server.setResponse("/article", page);
        we::setChromiumExtensionsEnabled(true);
        we::WebViewConfiguration configuration;
        configuration.websiteDataStore = we::WebsiteDataStore::nonPersistentDataStore();
        view = we::WebView::make({0, 0, 400, 300}, configuration);
        std::optional<outside::Status> loaded;
        view->load(server.url("/article"), [&](outside::Status status) { loaded = std::move(status); });
        ASSERT_TRUE(runWithEngine(scheduler, [&] { return loaded.has_value(); }));
        ASSERT_TRUE(*loaded) << loaded->error().debugDescription();
    }
    void TearDown() override {
        view.reset();
        scheduler.runUntilIdle();
        we::setChromiumExtensionsEnabled(false);
    }

    // The story over `model`: creation with the page, a rate-limited refinement, a refinement
    // with the page.
    void runScenario(KRTAgentControllerModel model) {
        Controller::Environment environment;
        environment.model = model;
        // The agents read the documentation the library ships.
        environment.temporaryDirectory = dir.path() / "tmp";
        auto controller = Controller::make("Paint the page red", dir.path() / "extensions", view, std::nullopt, std::move(environment));
        std::optional<outside::Result<Controller::Outcome>> outcome;
        controller->result([&](outside::Result<Controller::Outcome> result) { outcome.emplace(std::move(result)); });
        // The captured page goes into the evaluator before the model is asked anything.
        ASSERT_TRUE(runWithEngine(scheduler, [&] { return controller->evaluationContext() || outcome.has_value(); }));
        auto context = controller->evaluationContext();
        ASSERT_TRUE(context) << "the run has its captured page in the evaluator";
        EXPECT_EQ(context->pageComplete().pageURL.absoluteString(), server.url("/article"));
        EXPECT_EQ(context->pageComplete().pageTitle, "Article");
        ASSERT_TRUE(runWithEngine(scheduler, [&] { return outcome.has_value(); }));
        ASSERT_TRUE(*outcome) << (*outcome).error().localizedDescription();

        auto extension = (*outcome)->extension;
        ASSERT_TRUE(extension);
        EXPECT_EQ(extension->name(), "Red Page");
        EXPECT_EQ(extension->usageDescription(), "Visit the site and it turns red.");
        const auto folder = extension->baseURL();
        EXPECT_EQ(readText(folder / "content.js"), "document.body.style.background = 'rgb(200, 0, 0)';");
        // The file match the evaluation needed is gone again.
        auto manifest = readText(folder / "manifest.json");
        EXPECT_EQ(manifest.find("file://"), std::string::npos) << manifest;
        EXPECT_NE(manifest.find("http://127.0.0.1/*"), std::string::npos) << manifest;
        // The captured copy went with the run.
        const auto captured = dir.path() / "tmp" / "VimbleExtensionPageComplete";
        EXPECT_TRUE(fs::exists(captured));
        EXPECT_TRUE(fs::is_empty(captured));
        EXPECT_FALSE(controller->evaluationContext());
        // The validation ran the extension there (an unchanged page would have added a visual
        // check to its answer), and the context was cleaned up with the run.
        EXPECT_TRUE(context->hasBeenEvaluated);
        EXPECT_FALSE(context->cachedEvaluationResult);
        // The page changed, so the run's visual feedback agent judged the screenshots (its
        // verdict is in the validation's answer above); its metrics outlive the run.
        ASSERT_EQ(context->visualFeedbackAgentMetrics().size(), 1u);
        EXPECT_EQ(context->visualFeedbackAgentMetrics()[0].modelTurns, 1);
        auto metrics = controller->metrics();
        ASSERT_TRUE(metrics.count("visualFeedback1")) << "the creation agent reports the visual check";
        EXPECT_EQ(metrics["visualFeedback1"].modelTurns, 1);
        EXPECT_FALSE(metrics.count("visualFeedback2"));
        EXPECT_TRUE(metrics.count("creation") && metrics.count("codeReview1"));
        context.reset();
        controller.reset();

        Refinement::Options options;
        options.model = model;
        options.temporaryDirectory = dir.path() / "tmp";
        auto refine = [&](we::WebViewPtr page, std::shared_ptr<Refinement>& refinement) {
            refinement = Refinement::make(extension, "Make it blue", std::move(page), "127.0.0.1", options);
            std::optional<outside::Result<std::string>> answer;
            refinement->result([&](outside::Result<std::string> result) { answer.emplace(std::move(result)); });
            EXPECT_TRUE(runWithEngine(scheduler, [&] { return answer.has_value(); }));
            return answer.value_or(outside::Error("test", 1));
        };
        // The model is busy: the refinement ends and the extension stays as it was.
        std::shared_ptr<Refinement> refinement;
        auto limited = refine(nullptr, refinement);
        ASSERT_FALSE(limited);
        auto failure = Refinement::Error::refinementFailure(limited.error());
        ASSERT_TRUE(failure) << limited.error().debugDescription();
        EXPECT_EQ(failure->code, GenerationError::Code::rateLimited);
        EXPECT_EQ(readText(folder / "content.js"), "document.body.style.background = 'rgb(200, 0, 0)';");
        EXPECT_FALSE(fs::exists(refinement->refinementBaseURL()));

        // Asked again, the refinement works on a fresh copy of the page and changes the extension;
        // the validation that passes also has the run's model judge its screenshots.
        auto refined = refine(view, refinement);
        ASSERT_TRUE(refined) << refined.error().debugDescription();
        EXPECT_EQ(*refined, "Paints every page of this site blue.");
        EXPECT_EQ(extension->name(), "Blue Page");
        EXPECT_EQ(extension->description(), "Paints every page of this site blue.");
        EXPECT_EQ(readText(folder / "content.js"), "document.body.style.background = 'rgb(0, 0, 200)';");
        EXPECT_EQ(readText(folder / "background.js"), "chrome.action.onClicked.addListener(() => chrome.action.setBadgeText({text: 'on'}));");
        manifest = readText(folder / "manifest.json");
        EXPECT_EQ(manifest.find("file://"), std::string::npos) << manifest;
        EXPECT_FALSE(fs::exists(refinement->refinementBaseURL()));
        EXPECT_FALSE(refinement->evaluationContext());
        EXPECT_TRUE(fs::is_empty(captured)) << "the refinement's copy of the page went with it";
        refinement.reset();
    }

    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    outside::testing::LoopbackHTTPServer server;
    we::WebViewPtr view;
};

TEST_F(AgentScenario, FromAPromptToARefinedExtensionOverTheScriptedBackend) {
    auto backend = outside::lm::ScriptedBackend::make(recordedScript());
    runScenario(KRTAgentControllerModel::custom("recorded", outside::lm::LanguageModel::make(backend)));
    EXPECT_TRUE(backend->isFinished());
    EXPECT_EQ(backend->turnsPlayed(), 18u);
}

TEST_F(AgentScenario, FromAPromptToARefinedExtensionOverHTTP) {
    outside::lm::testing::MockChatServer modelServer;
    auto script = recordedScript();
    modelServer.answerScript(script);
    outside::lm::ChatCompletionsConfiguration configuration;
    configuration.endpoint = modelServer.endpoint();
    configuration.model = "recorded";
    auto backend = outside::lm::ChatCompletionsBackend::make(std::move(configuration));
    ASSERT_TRUE(backend) << backend.error().localizedDescription();
    runScenario(KRTAgentControllerModel::custom("recorded", outside::lm::LanguageModel::make(*backend)));
    for (const auto& mismatch : modelServer.scriptMismatches(script)) ADD_FAILURE() << mismatch;
    auto seen = modelServer.seen();
    // The visual check is a conversation of its own that carries the three screenshots as PNGs.
    ASSERT_GE(seen.size(), 7u);
    const auto& visual = seen[6].body["messages"];
    ASSERT_EQ(visual.size(), 2u) << visual.dump();
    EXPECT_EQ(visual[0]["role"], "system");
    int images = 0;
    for (const auto& part : visual[1]["content"])
        if (part.value("type", "") == "image_url") {
            ++images;
            EXPECT_EQ(part["image_url"]["url"].get<std::string>().rfind("data:image/png;base64,iVBOR", 0), 0u);
        }
    EXPECT_EQ(images, 3);
    // The malformed call went back to the server as a JSON object naming the error (a server that
    // parses the arguments refuses the broken text), with the program's answer to it.
    const auto& messages = seen[2].body["messages"];
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[messages.size() - 2]["tool_calls"][0]["function"]["arguments"], R"({"error":"the arguments were not a JSON object"})");
}

}  // namespace CreationAgentEngineTest
