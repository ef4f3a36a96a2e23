// The language-model runtime's own cost per model turn, the model's time excluded:
// - a session turn over the scripted backend (which answers at once): building the request
//   from the transcript, checking the tool call against its schema, running the tool, adding
//   its output, handing the answer back across the session's queues;
// - the chat-completions backend's encoding of a 20-entry conversation (about 30 KB) and its
//   decoding of a tool-call answer;
// each beside its floor in the same run: for the encoding a bare nlohmann encode and parse of
// the same messages; for the scripted turn, which writes no JSON, what the turn must do at
// least: the tool's call on the model's arguments and two queue hand-offs (to the session's
// queue, and the answer back to the caller's).
#include <benchmark/benchmark.h>

#include <future>
#include <nlohmann/json.hpp>

#include "Outside/LanguageModel/ChatCompletionsBackend.h"
#include "Outside/LanguageModel/LanguageModelSession.h"
#include "Outside/LanguageModel/ScriptedBackend.h"
#include "Outside/LanguageModel/Tests/Helpers/LanguageModelTestTools.h"

namespace {

using namespace outside;
using namespace outside::lm;

const std::string kPage = [] {
    std::string text;
    for (int i = 0; i < 80; ++i) text += "Paragraph " + std::to_string(i) + " of the page, with some words in it. ";
    return text;
}();

ModelRequest conversation() {
    ModelRequest request;
    request.sessionIdentifier = "bench";
    std::vector<TranscriptEntry> entries;
    entries.emplace_back(std::in_place_type<InstructionsEntry>, std::string(2000, 'i'));
    entries.emplace_back(std::in_place_type<PromptEntry>, Prompt(kPage));
    for (int i = 0; i < 9; ++i) {
        const std::string id = "call_" + std::to_string(i);
        auto& calls = std::get<ToolCallsEntry>(entries.emplace_back(std::in_place_type<ToolCallsEntry>));
        calls.calls.push_back(ToolCall{id, "echo", R"({"text":"read the next part","loud":false})"});
        entries.emplace_back(std::in_place_type<ToolOutputEntry>, id, "echo", kPage.substr(0, 2500), false);
    }
    request.transcript = Transcript(std::move(entries));
    for (int i = 0; i < 5; ++i) {
        request.tools.push_back(ToolDefinition{"tool" + std::to_string(i), "A tool of the agent", testing::EchoArguments::generationSchema()});
    }
    return request;
}

const std::string kAnswer = R"({"id":"x","choices":[{"index":0,"finish_reason":"tool_calls","message":{"role":"assistant","content":null,)"
                            R"("tool_calls":[{"id":"call_9","type":"function","function":{"name":"echo","arguments":"{\"text\":\"more\"}"}}]}}],)"
                            R"("usage":{"prompt_tokens":9000,"completion_tokens":20}})";

void BM_chatCompletionsEncodeAndDecode(benchmark::State& state) {
    const ModelRequest request = conversation();
    const Data body(kAnswer.begin(), kAnswer.end());
    const URLResponse response{*URL::parse("http://127.0.0.1:8080/v1/chat/completions"), 200, {}};
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto encoded = ChatCompletionsBackend::encodeRequestBody(request, "m");
        auto turn = ChatCompletionsBackend::decodeResponse(response, body, Date{}, false);
        if (!encoded || !turn || turn->toolCalls.size() != 1) state.SkipWithError("wrong turn");
        bytes = encoded->size();
        benchmark::DoNotOptimize(turn);
    }
    state.counters["request_bytes"] = static_cast<double>(bytes);
}

// The same messages written and the same answer read with nlohmann alone: no transcript, no
// schema, no checks.
void BM_baselineBareJSONEncodeAndParse(benchmark::State& state) {
    const ModelRequest request = conversation();
    for (auto _ : state) {
        nlohmann::json messages = nlohmann::json::array();
        messages.push_back({{"role", "system"}, {"content", std::string(2000, 'i')}});
        messages.push_back({{"role", "user"}, {"content", kPage}});
        for (int i = 0; i < 9; ++i) {
            const std::string id = "call_" + std::to_string(i);
            messages.push_back({{"role", "assistant"}, {"content", nullptr},
                                {"tool_calls", {{{"id", id}, {"type", "function"}, {"function", {{"name", "echo"}, {"arguments", R"({"text":"read the next part","loud":false})"}}}}}}});
            messages.push_back({{"role", "tool"}, {"tool_call_id", id}, {"content", kPage.substr(0, 2500)}});
        }
        nlohmann::json tools = nlohmann::json::array();
        for (const auto& tool : request.tools) {
            tools.push_back({{"type", "function"}, {"function", {{"name", tool.name}, {"description", tool.description},
                             {"parameters", nlohmann::json::parse(tool.parameters.jsonSchema())}}}});
        }
        nlohmann::json body = {{"model", "m"}, {"messages", std::move(messages)}, {"tools", std::move(tools)}};
        auto text = body.dump();
        auto parsed = nlohmann::json::parse(kAnswer);
        benchmark::DoNotOptimize(text);
        benchmark::DoNotOptimize(parsed);
    }
}

void BM_sessionToolTurnOverScriptedBackend(benchmark::State& state) {
    const Script script = *Script::fromJSON(R"({"format": "lumora.language-model.script", "version": 1, "turns": [
      {"reply": {"toolCalls": [{"tool": "echo", "arguments": {"text": "hello", "loud": true}}]}},
      {"expect": {"toolOutputs": [{"tool": "echo", "output": "{\"said\":\"HELLO\"}"}]}, "reply": {"text": "done"}}]})");
    auto echo = std::make_shared<testing::EchoTool>();
    for (auto _ : state) {
        LanguageModelSession::Configuration configuration;
        configuration.model = LanguageModel::make(ScriptedBackend::make(script));
        configuration.tools = {echo};
        configuration.instructions = "Be brief.";
        auto session = *LanguageModelSession::make(std::move(configuration));
        std::promise<bool> done;
        session->respond(Prompt(kPage), {}, [&](Result<Response> r) { done.set_value(r.ok() && r->text == "done"); });
        if (!done.get_future().get()) state.SkipWithError("the turn failed");
    }
    state.counters["model_turns"] = benchmark::Counter(static_cast<double>(state.iterations() * 2), benchmark::Counter::kIsRate);
}

// The floor of the scripted turn: the echo tool called on the same arguments (decoded from the
// model's JSON) on a worker queue, its output handed to a second queue, the caller woken.
void BM_floorToolCallAndTwoHandOffs(benchmark::State& state) {
    auto echo = std::make_shared<testing::EchoTool>();
    auto worker = dispatch::Queue::makeSerial("bench.worker");
    auto reply = dispatch::Queue::makeSerial("bench.reply");
    for (auto _ : state) {
        std::promise<bool> done;
        worker->async([&] {
            auto arguments = GeneratedContent::fromJSON(R"({"text":"hello","loud":true})");
            if (!arguments) return done.set_value(false);
            echo->call(*arguments, [&](Result<ToolOutput> output) {
                reply->async([&, ok = output.ok()] { done.set_value(ok); });
            });
        });
        if (!done.get_future().get()) state.SkipWithError("the call failed");
    }
}

}  // namespace

BENCHMARK(BM_baselineBareJSONEncodeAndParse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_chatCompletionsEncodeAndDecode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_floorToolCallAndTwoHandOffs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_sessionToolTurnOverScriptedBackend)->Unit(benchmark::kMicrosecond);
