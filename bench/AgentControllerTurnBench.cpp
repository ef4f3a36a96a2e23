// The agent controller's own cost, the model's time excluded:
// - one agent run over the scripted backend (which answers at once): two model turns, one
//   read_file_tool call through the file checks (path resolution inside the extension folder,
//   the link check, the read), the metrics, the hand-over to the owner's queue;
// - one read_file_tool dispatch alone (decoding the model's arguments, the checks, the read);
// each beside its floor in the same run: for the run, which writes no JSON over the scripted
// backend, what it must do at least: the same read_file_tool call and two queue hand-offs (to
// the agent's queue, and the answer to the owner's); for the dispatch a bare parse and a plain
// unchecked read of the same file.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The floor of the run: the same read_file_tool call (with its checks) on a worker queue, its
// output handed to the owner's queue, the caller woken.
void BM_floorToolCallAndTwoHandOffs(benchmark::State& state) {
    Folder folder;
    auto tool = folder.readTool();
    auto worker = outside::dispatch::Queue::makeSerial("bench.worker");
    auto owner = outside::dispatch::Queue::makeSerial("bench.owner");
    for (auto _ : state) {
        std::promise<bool> done;
        worker->async([&] {
            auto arguments = GeneratedContent::fromJSON(R"({"path":"scripts/content.js"})");
            if (!arguments) return done.set_value(false);
            tool->call(*arguments, [&](Result<ToolOutput> output) {
                const bool ok = output && output->textContent() && output->textContent()->size() >= kScript.size();
                owner->async([&, ok] { done.set_value(ok); });
            });
        });
        if (!done.get_future().get()) state.SkipWithError("the call failed");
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

// The floor of the dispatch: the arguments parsed bare and the file read plainly (opened, its
// size asked, read in one call), unchecked.
void BM_baselineBareJSONAndRead(benchmark::State& state) {
    Folder folder;
    for (auto _ : state) {
        auto arguments = nlohmann::json::parse(R"({"path":"scripts/../scripts/content.js"})");
        const fs::path path = folder.base() / arguments["path"].get<std::string>();
        std::string text;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        if (fd >= 0 && ::fstat(fd, &info) == 0) {
            text.resize(static_cast<std::size_t>(info.st_size));
            const ssize_t n = ::read(fd, text.data(), text.size());
            text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        }
        if (fd >= 0) ::close(fd);
        if (text.size() < kScript.size()) state.SkipWithError("the read failed");
        benchmark::DoNotOptimize(text);
    }
}

}  // namespace

BENCHMARK(BM_floorToolCallAndTwoHandOffs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_agentRunWithOneToolTurn)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_baselineBareJSONAndRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_readFileToolDispatch)->Unit(benchmark::kMicrosecond);
