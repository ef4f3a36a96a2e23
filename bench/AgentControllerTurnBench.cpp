// The agent controller's own cost, the model's time excluded:
// - one agent run over the scripted backend (which answers at once): two model turns, one
//   read_file_tool call through the file checks (path resolution inside the extension folder,
//   the link check, the read), the metrics, the hand-over to the owner's queue;
// - one read_file_tool dispatch alone (decoding the model's arguments, the checks, the read);
// each beside a bare nlohmann encode and parse of the same messages in the same run.
#include <benchmark/benchmark.h>

#include <fstream>
#include <future>
#include <nlohmann/json.hpp>

#include "Outside/Dispatch/Queue.h"
#include "Outside/LanguageModel/ScriptedBackend.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Velloway/Agents/KRTAgentController.h"
#include "Panemoor/AgentTools/KRTAgentToolsFileTools.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsFileChecks.h"

namespace {

namespace fs = std::filesystem;
using outside::Result;
using namespace outside::lm;

const std::string kScript = [] {
    std::string text;
    for (int i = 0; i < 60; ++i) text += "document.querySelectorAll('.item-" + std::to_string(i) + "').forEach(e => e.hidden = true);\n";
    return text;
}();

struct Folder {
    outside::testing::TemporaryDirectory dir;
    Folder() {
        fs::create_directories(dir / "ext" / "scripts");
        std::ofstream(dir / "ext" / "scripts" / "content.js") << kScript;
    }
    fs::path base() const { return dir / "ext" / ""; }
    std::shared_ptr<KRTAgentTools::ReadFile> readTool() const {
        return std::make_shared<KRTAgentTools::ReadFile>(
            [base = base()](const std::string& path) { return KRTVimbleExtensionsTools::validatedFileURL(path, base, true); },
            KRTVimbleExtensionsTools::unsafeFilePrefixPattern());
    }
};

void BM_agentRunWithOneToolTurn(benchmark::State& state) {
    Folder folder;
    auto tool = folder.readTool();
    Script script;
    ScriptedTurn first;
    first.reply.toolCalls.push_back(ToolCall{"call-1", "read_file_tool", R"({"path":"scripts/content.js"})"});
    ScriptedTurn second;
    second.reply.text = "The script hides the items.";
    script.turns = {first, second};
    auto queue = outside::dispatch::Queue::makeSerial("bench.owner");
    for (auto _ : state) {
        KRTAgentController<std::string>::Configuration c{KRTAgentControllerModel::custom("scripted", LanguageModel::make(ScriptedBackend::make(script)))};
        c.name = "bench";
        c.tools = {tool};
        c.toolChoice = ToolChoice::Required;
        c.thoughtBudget = ThoughtBudget::Low;
        c.totalTimeout = std::chrono::minutes(5);
        c.remainingToolCallCount = 50;
        c.queue = queue;
        KRTAgentController<std::string> agent(std::move(c));
        std::promise<bool> done;
        agent.runTranscript("Explain the extension's script.", [&](Result<std::string> r) { done.set_value(r.ok() && !r->empty()); });
        if (!done.get_future().get()) state.SkipWithError("the run failed");
        agent.finish();
    }
    state.counters["model_turns"] = benchmark::Counter(static_cast<double>(state.iterations() * 2), benchmark::Counter::kIsRate);
}

// The messages of the same two turns written and read back with nlohmann alone, and the file
// read without any check.
void BM_baselineBareJSONOfTheSameRun(benchmark::State& state) {
    Folder folder;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            nlohmann::json messages = nlohmann::json::array();
            messages.push_back({{"role", "user"}, {"content", "Explain the extension's script."}});
            if (turn == 1) {
                std::ifstream in(folder.base() / "scripts" / "content.js");
                std::string text((std::istreambuf_iterator<char>(in)), {});
                messages.push_back({{"role", "assistant"}, {"tool_calls", {{{"id", "call-1"}, {"function", {{"name", "read_file_tool"}, {"arguments", R"({"path":"scripts/content.js"})"}}}}}}});
                messages.push_back({{"role", "tool"}, {"tool_call_id", "call-1"}, {"content", "File contents of 'scripts/content.js':\n\n" + text}});
            }
            auto parsed = nlohmann::json::parse(nlohmann::json({{"messages", messages}}).dump());
            benchmark::DoNotOptimize(parsed);
        }
    }
}

void BM_readFileToolDispatch(benchmark::State& state) {
    Folder folder;
    auto tool = folder.readTool();
    for (auto _ : state) {
        auto arguments = GeneratedContent::fromJSON(R"({"path":"scripts/../scripts/content.js"})");
        std::size_t size = 0;
        tool->call(*arguments, [&](Result<ToolOutput> output) { size = output ? output->textContent()->size() : 0; });
        if (size < kScript.size()) state.SkipWithError("the read failed");
    }
}

void BM_baselineBareJSONAndRead(benchmark::State& state) {
    Folder folder;
    for (auto _ : state) {
        auto arguments = nlohmann::json::parse(R"({"path":"scripts/../scripts/content.js"})");
        std::ifstream in(folder.base() / arguments["path"].get<std::string>());
        std::string text((std::istreambuf_iterator<char>(in)), {});
        benchmark::DoNotOptimize(text);
    }
}

}  // namespace

BENCHMARK(BM_baselineBareJSONOfTheSameRun)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_agentRunWithOneToolTurn)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_baselineBareJSONAndRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_readFileToolDispatch)->Unit(benchmark::kMicrosecond);
