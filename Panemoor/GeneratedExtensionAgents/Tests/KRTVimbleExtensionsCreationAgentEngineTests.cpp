// The creation agent end to end in the real engine: a recorded transcript takes a request to an
// extension folder written through the tools; validate_extension_tool runs that extension in
// the evaluator on the captured copy of a page served on loopback, and finished_generation_tool
// ends the run.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/LanguageModel/ScriptedBackend.h"
#include "Outside/Testing/LoopbackHTTPServer.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/WebEngine/ChromiumEngine.h"
#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsCreationAgentController.h"

namespace CreationAgentEngineTest {

namespace fs = std::filesystem;
namespace we = outside::webengine;
using namespace std::chrono_literals;
using Controller = KRTVimbleExtensionsCreationAgentController;

// Runs main-queue work as the engine answers, moving the clock for the evaluator's waits.
bool runWithEngine(outside::dispatch::TestScheduler& scheduler, const std::function<bool()>& done) {
    for (int round = 0; round < 1200; ++round) {
        if (scheduler.runUntilRealtime(done, 50ms)) return true;
        scheduler.advance(50ms);
    }
    return done();
}

// The model's side of the run, as recorded: "@DOMAIN@" stands for the served page's host.
constexpr std::string_view kTranscript = R"({"format": "lumora.language-model.script", "version": 1, "model": "scripted", "turns": [
  {"expect": {"prompt": "# Current Page\n\n**Domain**: @DOMAIN@\n\n# User's Request\n\nPaint the page red",
              "tools": ["find_glyphset_tool", "initialize_tool", "lookup_documentation_tool", "list_files_tool", "read_file_tool",
                        "write_file_tool", "delete_file_tool", "validate_extension_tool", "list_unsafe_variables_tool",
                        "probe_unsafe_variables_tool", "add_unsafe_css_rule_tool", "finished_generation_tool"]},
   "reply": {"toolCalls": [{"id": "c1", "tool": "initialize_tool", "arguments": {"name": "Red Page", "symbol": "paintbrush"}}]}},
  {"expect": {"toolOutputs": [{"tool": "initialize_tool", "outputContains": "Name and symbol set successfully"}]},
   "reply": {"toolCalls": [
     {"id": "d1", "tool": "lookup_documentation_tool", "arguments": {"reason": "content scripts", "name": "content-scripts"}},
     {"id": "d2", "tool": "lookup_documentation_tool", "arguments": {"reason": "scripts", "name": "javascript"}}]}},
  {"expect": {"toolOutputs": [{"tool": "lookup_documentation_tool", "outputContains": "# content-scripts"},
                              {"tool": "lookup_documentation_tool", "outputContains": "# javascript"}]},
   "reply": {"toolCalls": [
     {"id": "c2", "tool": "write_file_tool", "arguments": {"reason": "manifest", "path": "manifest.json",
      "content": "{\"manifest_version\": 3, \"name\": \"Red Page\", \"version\": \"1.0\", \"content_scripts\": [{\"matches\": [\"http://127.0.0.1/*\"], \"js\": [\"content.js\"]}]}"}},
     {"id": "c3", "tool": "write_file_tool", "arguments": {"reason": "paint", "path": "content.js",
      "content": "document.body.style.background = 'rgb(200, 0, 0)';"}}]}},
  {"expect": {"toolOutputs": [{"tool": "write_file_tool", "outputContains": "written successfully"},
                              {"tool": "write_file_tool", "outputContains": "written successfully"}]},
   "reply": {"toolCalls": [{"id": "c4", "tool": "validate_extension_tool", "arguments": {"reason": "the page turns red"}}]}},
  {"expect": {"toolOutputs": [{"tool": "validate_extension_tool",
                               "output": "Extension validation passed successfully! No errors found and code review approved."}]},
   "reply": {"toolCalls": [{"id": "c5", "tool": "finished_generation_tool", "arguments": {"reason": "validated", "success": true,
      "name": "Red Page", "message": "Paints every page of this site red.", "usageDescription": "Visit the site and it turns red."}}]}}
]})";

std::string readText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(CreationAgentEngine, APromptBecomesAnExtensionThatValidatesOnTheCapturedPage) {
    if (!we::chromiumExecutable()) GTEST_SKIP() << "no Chromium executable";
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    outside::testing::LoopbackHTTPServer server;
    outside::testing::LoopbackHTTPServer::Response page;
    page.headers = {{"Content-Type", "text/html"}};
    page.body = "<!doctype html><html><head><title>Article</title></head><body style=\"background:#fff;margin:0\"><p>Text</p></body></html>";
    server.setResponse("/article", page);
    we::setChromiumExtensionsEnabled(true);
    for (std::string name : {"content-scripts", "javascript"}) {
        auto documentation = dir.path() / "Resources" / "VimbleExtensionDocumentation" / (name + ".md");
        fs::create_directories(documentation.parent_path());
        std::ofstream(documentation) << "# " << name << "\n";
    }

    we::WebViewConfiguration configuration;
    configuration.websiteDataStore = we::WebsiteDataStore::nonPersistentDataStore();
    auto view = we::WebView::make({0, 0, 400, 300}, configuration);
    std::optional<outside::Status> loaded;
    view->load(server.url("/article"), [&](outside::Status status) { loaded = std::move(status); });
    ASSERT_TRUE(runWithEngine(scheduler, [&] { return loaded.has_value(); }));
    ASSERT_TRUE(*loaded) << loaded->error().debugDescription();

    std::string transcript(kTranscript);
    transcript.replace(transcript.find("@DOMAIN@"), 8, "127.0.0.1");
    auto script = outside::lm::Script::fromJSON(transcript);
    ASSERT_TRUE(script) << script.error().localizedDescription();
    auto backend = outside::lm::ScriptedBackend::make(std::move(*script));
    Controller::Environment environment;
    environment.model = KRTAgentControllerModel::custom("scripted", outside::lm::LanguageModel::make(backend));
    environment.bundle = *outside::Bundle::atPath(dir.path());
    environment.temporaryDirectory = dir.path() / "tmp";
    // The transcript holds no code review turn: this review approves.
    environment.reviewer = [](std::optional<std::string>, std::vector<std::string>, const std::filesystem::path&,
                              std::function<void(KRTVimbleExtensionsTools::ValidateExtension::ReviewOutcome)> done) { done({}); };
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
    EXPECT_EQ(backend->turnsPlayed(), 5u);

    const auto& extension = (*outcome)->extension;
    ASSERT_TRUE(extension);
    EXPECT_EQ(extension->name(), "Red Page");
    EXPECT_EQ(extension->usageDescription(), "Visit the site and it turns red.");
    const auto folder = extension->baseURL();
    EXPECT_EQ(readText(folder / "content.js"), "document.body.style.background = 'rgb(200, 0, 0)';");
    // The file match the evaluation needed is gone again.
    const auto manifest = readText(folder / "manifest.json");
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
    context.reset();

    controller.reset();
    view.reset();
    scheduler.runUntilIdle();
    we::setChromiumExtensionsEnabled(false);
}

}  // namespace CreationAgentEngineTest
