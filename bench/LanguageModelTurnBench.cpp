// The language-model runtime's own cost per model turn, the model's time excluded:
// - a session turn over the scripted backend (which answers at once): building the request
//   from the transcript, checking the tool call against its schema, running the tool, adding
//   its output, handing the answer back across the session's queues;
// - the chat-completions backend's encoding of a 20-entry conversation (about 30 KB) and its
//   decoding of a tool-call answer;
// each beside its floor in the same run: for the encoding the same messages written by a
// streaming JSON writer and the answer read bare; for the scripted turn, which writes no JSON,
// what the turn must do at least: the tool's call on the model's arguments and two queue
// hand-offs (to the session's queue, and the answer back to the caller's).
#include <benchmark/benchmark.h>

#include <future>

#include "Outside/Base/Coding.h"
#include "Outside/Base/JSONWriter.h"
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

// The same messages written by the project's streaming JSON writer and the same answer read by
// its reader: no transcript, no checks; the five tool schemas read once beforehand and written
// as the compact text they read to.
void BM_baselineStreamingJSONWriteAndRead(benchmark::State& state) {
    const ModelRequest request = conversation();
    std::vector<std::string> schemas;
    for (const auto& tool : request.tools) {
        auto schema = json::decode(tool.parameters.jsonSchema());
        auto compact = schema ? json::encode(*schema) : std::string("{}");
        if (!schema || !compact) state.SkipWithError("a schema did not read");
        schemas.push_back(compact ? *compact : std::string("{}"));
    }
    const std::string system(2000, 'i');
    const std::string output = kPage.substr(0, 2500);
    bool ok = true;
    for (auto _ : state) {
        std::string text;
        json::Writer out(text);
        out.beginObject();
        ok &= out.key("model") && out.string("m");
        ok &= out.key("messages");
        out.beginArray();
        auto message = [&](std::string_view role, std::string_view content) {
            out.beginObject();
            ok &= out.key("role") && out.string(role) && out.key("content") && out.string(content);
            out.endObject();
        };
        message("system", system);
        message("user", kPage);
        for (int i = 0; i < 9; ++i) {
            const std::string id = "call_" + std::to_string(i);
            out.beginObject();
            ok &= out.key("role") && out.string("assistant") && out.key("content");
            out.null();
            ok &= out.key("tool_calls");
            out.beginArray();
            out.beginObject();
            ok &= out.key("id") && out.string(id) && out.key("type") && out.string("function") && out.key("function");
            out.beginObject();
            ok &= out.key("name") && out.string("echo") && out.key("arguments") && out.string(R"({"text":"read the next part","loud":false})");
            out.endObject();
            out.endObject();
            out.endArray();
            out.endObject();
            out.beginObject();
            ok &= out.key("role") && out.string("tool") && out.key("tool_call_id") && out.string(id) && out.key("content") && out.string(output);
            out.endObject();
        }
        out.endArray();
        ok &= out.key("tools");
        out.beginArray();
        for (std::size_t t = 0; t < request.tools.size(); ++t) {
            out.beginObject();
            ok &= out.key("type") && out.string("function") && out.key("function");
            out.beginObject();
            ok &= out.key("name") && out.string(request.tools[t].name) && out.key("description") && out.string(request.tools[t].description) &&
                  out.key("parameters");
            out.raw(schemas[t]);
            out.endObject();
            out.endObject();
        }
        out.endArray();
        out.endObject();
        auto parsed = json::decode(kAnswer);
        ok &= parsed.ok();
        benchmark::DoNotOptimize(text);
        benchmark::DoNotOptimize(parsed);
    }
    if (!ok) state.SkipWithError("writing or reading failed");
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

BENCHMARK(BM_baselineStreamingJSONWriteAndRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_chatCompletionsEncodeAndDecode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_floorToolCallAndTwoHandOffs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_sessionToolTurnOverScriptedBackend)->Unit(benchmark::kMicrosecond);
