// A chat-completions server on 127.0.0.1 that replays a recorded script (ScriptedBackend.h)
// for tests that run a whole program against a model server:
//
//   LanguageModelReplayServer SCRIPT PORT_FILE
//
// It listens on an ephemeral port, writes the port (a line of digits) to PORT_FILE once it
// accepts connections, and answers each POST of .../chat/completions with the script's next
// reply, as ChatCompletionsBackend reads it. Each request is turned back into the conversation
// the program sent and checked by the scripted backend itself, so a request answers here as it
// would in-process: one that does not match its turn gets HTTP 400 naming the turn and what
// differed (and ends the replay), one past the last turn HTTP 400 saying so. SIGTERM or SIGINT
// stops it; it exits 0 when every turn was played, 1 otherwise.
#include <httplib.h>
#include <signal.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "Outside/Base/Coding.h"
#include "Outside/Base/DataEncoding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/LanguageModel/LanguageModelError.h"
#include "Outside/LanguageModel/ScriptedBackend.h"

using namespace outside;
using namespace outside::lm;

namespace {

// 32 MiB (33,554,432 bytes). httplib refuses a larger body before the handler runs, so such a
// request uses up no turn.
constexpr std::size_t kMaximumRequestBytes = std::size_t{32} << 20;

// What the handler sends back; `retryAfter` becomes the Retry-After header and is set only for a
// scripted rate limit.
struct Answer {
    int status = 200;
    nlohmann::json body;
    std::optional<std::string> retryAfter;
};

// The error body of the protocol. `type` is the same for every status, so `status` and `code` are
// what tell one refusal from another.
Answer refusal(int status, std::string_view code, std::string message) {
    return {status, {{"error", {{"message", std::move(message)}, {"type", "invalid_request_error"}, {"code", code}}}}, std::nullopt};
}

// Null gives an empty string, as an assistant message that only calls tools has no content. Text
// parts are joined by line breaks ("a" and "b" give "a\nb") and other parts are skipped. `error`
// is written only on failure, so the caller can pass the same string for every message and test it
// afterwards.
std::string joinedText(const Value& content, std::string& error) {
    if (content.isNull()) return {};
    if (const auto* text = content.asString()) return *text;
    std::string joined;
    if (const auto* parts = content.asArray()) {
        for (const auto& part : *parts) {
            const Value* text = part.find("text");
            if (text && text->isString()) joined += (joined.empty() ? "" : "\n") + *text->asString();
        }
        return joined;
    }
    error = "a message content that is not text";
    return {};
}

// The user message as the prompt it was made from: text parts and PNG data URLs in order.
Prompt promptOf(const Value& content, std::string& error) {
    if (const auto* text = content.asString()) return Prompt(*text);
    Prompt prompt;
    const auto* parts = content.asArray();
    if (!parts) {
        error = "a user message without text";
        return prompt;
    }
    // Parts are added in the order they came, so text and images keep their places; a part that is
    // neither is passed over.
    for (const auto& part : *parts) {
        if (const Value* text = part.find("text"); text && text->isString()) {
            prompt.addText(*text->asString());
        } else if (const Value* image = part.find("image_url")) {
            const Value* url = image->find("url");
            constexpr std::string_view kPNG = "data:image/png;base64,";
            // The prefix has to match exactly, letter case included; what follows it is decoded as
            // base64.
            if (!url || !url->isString() || !url->asString()->starts_with(kPNG)) {
                error = "an image that is not a PNG data URL";
                return prompt;
            }
            auto png = base64Decode(std::string_view(*url->asString()).substr(kPNG.size()));
            if (!png) {
                error = "an image whose data URL is not base64";
                return prompt;
            }
            prompt.addPNGImage(std::make_shared<const Data>(std::move(*png)));
        }
    }
    return prompt;
}

// A missing key and a value that is not a string both give an empty string, so callers cannot tell
// them from an empty one.
std::string stringAt(const Value& v, std::string_view key) {
    const Value* found = v.find(key);
    return found && found->isString() ? *found->asString() : std::string();
}

// The conversation, tools and options a chat-completions body carries, as the program had them
// before ChatCompletionsBackend sent them. Tool outputs name their tool by the call they answer;
// an output the session made from an error ("Error: ...") counts as an error.
Result<ModelRequest> requestOf(std::string_view body) {
    // Every rejection takes this form. Replay::answer() turns it into a 400 before the backend
    // sees anything, so a malformed request does not use up a turn.
    auto wrong = [](std::string what) {
        return makeError(LanguageModelErrorCode::InvalidTranscript, "the request is not a chat completion: " + std::move(what));
    };
    DecodeLimits limits;
    // Bounds how deeply the body may nest; one nested deeper fails to decode and is refused.
    limits.maxDepth = 64;
    auto decoded = json::decode(body, limits);
    if (!decoded) return wrong("not JSON (" + decoded.error().localizedDescription() + ")");
    const Value* messages = decoded->find("messages");
    if (!messages || !messages->isArray()) return wrong("no messages");

    ModelRequest request;
    // Tool messages carry only a call id, so the names are gathered from the assistant messages as
    // they pass. This relies on a call coming before its output; an output with an unknown id gets
    // an empty tool name.
    std::map<std::string, std::string> toolOfCall;
    // Set by the content readers and tested once at the end of each pass of the loop.
    std::string error;
    for (const auto& message : *messages->asArray()) {
        const std::string role = stringAt(message, "role");
        const Value* content = message.find("content");
        // Stands in for a missing content, which is then read as null. Declared outside the `if`
        // because `content` may point to it for the rest of the pass.
        const Value none;
        if (!content) content = &none;
        if (role == "system") {
            request.transcript.append(InstructionsEntry{joinedText(*content, error)});
        } else if (role == "user") {
            PromptEntry entry;
            entry.prompt = promptOf(*content, error);
            request.transcript.append(std::move(entry));
        } else if (role == "assistant") {
            const Value* calls = message.find("tool_calls");
            // An empty tool_calls array counts as none, and the message is then read as a plain
            // response.
            if (calls && calls->isArray() && !calls->asArray()->empty()) {
                ToolCallsEntry entry;
                entry.text = joinedText(*content, error);
                for (const auto& call : *calls->asArray()) {
                    const Value* function = call.find("function");
                    if (!function) return wrong("a tool call without a function");
                    // The arguments stay the string that was sent and are not parsed, so malformed
                    // ones survive the round trip.
                    ToolCall parsed{stringAt(call, "id"), stringAt(*function, "name"), stringAt(*function, "arguments")};
                    toolOfCall[parsed.id] = parsed.toolName;
                    entry.calls.push_back(std::move(parsed));
                }
                request.transcript.append(std::move(entry));
            } else {
                request.transcript.append(ResponseEntry{joinedText(*content, error), std::nullopt});
            }
        } else if (role == "tool") {
            ToolOutputEntry entry;
            entry.callID = stringAt(message, "tool_call_id");
            entry.toolName = toolOfCall[entry.callID];
            entry.text = joinedText(*content, error);
            entry.isError = entry.text.starts_with("Error: ");
            request.transcript.append(std::move(entry));
        } else {
            // The role comes from the request, so at most 40 bytes of it go into the message.
            return wrong("a message of role \"" + role.substr(0, 40) + "\"");
        }
        // The entry may already have been appended with partial content, but the whole request is
        // dropped here, so it goes no further.
        if (!error.empty()) return wrong(error);
    }
    if (const Value* tools = decoded->find("tools"); tools && tools->asArray()) {
        for (const auto& tool : *tools->asArray()) {
            const Value* function = tool.find("function");
            if (!function) return wrong("a tool without a function");
            // The parameter schema is left empty: only the name and description of a tool reach
            // the backend.
            request.tools.push_back({stringAt(*function, "name"), stringAt(*function, "description"), {}});
        }
    }
    // "auto", a missing value and any other word leave the option at its default.
    const std::string choice = stringAt(*decoded, "tool_choice");
    if (choice == "required") request.options.toolChoice = ToolChoice::Required;
    if (choice == "none") request.options.toolChoice = ToolChoice::None;
    // The presence of response_format is what makes the request a structured one. Only the
    // schema's name is carried over, and it is empty when there is no json_schema.
    if (const Value* format = decoded->find("response_format")) {
        const Value* schema = format->find("json_schema");
        request.responseSchema = GenerationSchema(schema ? stringAt(*schema, "name") : std::string(), "", {});
    }
    if (const Value* parallel = decoded->find("parallel_tool_calls"); parallel && parallel->isBool()) {
        request.parallelToolCalls = *parallel->asBool();
    }
    return request;
}

// A successful reply in the protocol's form. The caller picks `finish`, since the same shape also
// serves a reply cut off at the token limit.
nlohmann::json completion(const ModelTurn& turn, std::string_view finish) {
    nlohmann::json message = {{"role", "assistant"}, {"content", turn.text}};
    if (!turn.toolCalls.empty()) {
        nlohmann::json calls = nlohmann::json::array();
        for (const auto& call : turn.toolCalls) {
            calls.push_back({{"id", call.id}, {"type", "function"}, {"function", {{"name", call.toolName}, {"arguments", call.arguments}}}});
        }
        message["tool_calls"] = std::move(calls);
        // Calls without words carry a null content, which joinedText() reads back as empty text
        // when the program returns the message in its next request.
        if (turn.text.empty()) message["content"] = nullptr;
    }
    return {{"id", "chatcmpl-replay"},
            {"object", "chat.completion"},
            {"choices", {{{"index", 0}, {"message", std::move(message)}, {"finish_reason", finish}}}},
            {"usage", {{"prompt_tokens", turn.usage.promptTokens}, {"completion_tokens", turn.usage.completionTokens}}}};
}

// A scripted error as the server status ChatCompletionsBackend reads back as the same error,
// where there is one (any other error is a server error).
Answer scriptedError(const Error& error, const ScriptedReply& reply) {
    const auto code = languageModelErrorCode(error).value_or(LanguageModelErrorCode::ServerError);
    switch (code) {
        case LanguageModelErrorCode::RateLimited: {
            Answer answer = refusal(429, "rate_limit_exceeded", reply.errorDescription);
            // Rounded up to whole seconds and never negative: 1.2 gives "2", -3 gives "0", and a
            // reply without a delay gives "1".
            answer.retryAfter = std::to_string(static_cast<long long>(std::ceil(std::max(0.0, reply.retryAfterSeconds.value_or(1)))));
            return answer;
        }
        case LanguageModelErrorCode::AuthorizationFailed: return refusal(401, "invalid_api_key", reply.errorDescription);
        case LanguageModelErrorCode::ContextLengthExceeded: return refusal(413, "context_length_exceeded", reply.errorDescription);
        case LanguageModelErrorCode::SafetyRejected: return refusal(400, "content_filter", reply.errorDescription);
        // Running out of tokens is not an HTTP failure in this protocol: it is a 200 with an empty
        // message whose finish_reason is "length".
        case LanguageModelErrorCode::MaximumTokensReached: return {200, completion(ModelTurn{}, "length"), std::nullopt};
        default: return refusal(500, codeName(code), reply.errorDescription);
    }
}

// Plays the script one request at a time. It has no lock of its own, so callers must not run
// answer() on two threads at once; main() holds a mutex round it.
class Replay {
public:
    // The script is copied into script_ before it is moved into the backend. Members are
    // initialised in the order they are declared, so script_ has to stay above backend_.
    explicit Replay(Script script) : script_(script), backend_(ScriptedBackend::make(std::move(script))) {}

    Answer answer(std::string_view body) {
        auto request = requestOf(body);
        if (!request) return refusal(400, "invalid_request", request.error().localizedDescription());
        // The completion writes to this local by reference, so the answer has to come before
        // complete() returns. If it is still empty then, the program gets a 500.
        std::optional<Result<ModelTurn>> played;
        backend_->complete(std::move(*request), [&](Result<ModelTurn> turn) { played = std::move(turn); });
        if (!played) return refusal(500, "no_answer", "the script gave no answer");
        if (*played) return {200, completion(**played, (*played)->toolCalls.empty() ? "stop" : "tool_calls"), std::nullopt};
        const Error& error = played->error();
        if (isLanguageModelError(error, LanguageModelErrorCode::TranscriptMismatch) ||
            isLanguageModelError(error, LanguageModelErrorCode::TranscriptExhausted)) {
            // Also printed here, so that the reason is in the server's own output even when the
            // program does not show the body it received.
            std::fprintf(stderr, "LanguageModelReplayServer: %s\n", error.localizedDescription().c_str());
            const bool exhausted = isLanguageModelError(error, LanguageModelErrorCode::TranscriptExhausted);
            return refusal(400, exhausted ? "transcript_exhausted" : "transcript_mismatch", error.localizedDescription());
        }
        // The turn that just failed is the last one played, so its index is one below the count:
        // after the first turn the count is 1 and the reply is turns[0]. The reply supplies the
        // error's words and the retry delay.
        return scriptedError(error, script_.turns[backend_->turnsPlayed() - 1].reply);
    }

    bool finished() const { return backend_->isFinished(); }

private:
    // Kept beside the backend for looking up the reply behind a scripted error.
    const Script script_;
    std::shared_ptr<ScriptedBackend> backend_;
};

}  // namespace

// Exit code 2 means that the server could not be set up (wrong arguments, unreadable script, no
// port, port file not written), apart from the 0 and 1 that tell how the replay went.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SCRIPT PORT_FILE\n", argv[0]);
        return 2;
    }
    auto script = Script::fromFile(argv[1]);
    if (!script) {
        std::fprintf(stderr, "LanguageModelReplayServer: %s\n", script.error().localizedDescription().c_str());
        return 2;
    }
    // The signals that stop the server are taken by one thread, before any other thread starts.
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGTERM);
    sigaddset(&stopping, SIGINT);
    // Threads inherit this mask, so a stop signal stays pending until the sigwait() below takes
    // it. Unblocked, it would end the process at once, without the exit code that reports the
    // replay.
    pthread_sigmask(SIG_BLOCK, &stopping, nullptr);

    Replay replay(std::move(*script));
    // httplib may run handlers on several threads; this makes them take the script's turns one at
    // a time.
    std::mutex mutex;
    httplib::Server server;
    server.set_payload_max_length(kMaximumRequestBytes);
    // A client's idle kept-alive connection holds stop() back for this long.
    server.set_keep_alive_timeout(1);
    // Whatever comes before /chat/completions is optional, so both /chat/completions and
    // /v1/chat/completions match.
    server.Post(R"((/.*)?/chat/completions)", [&](const httplib::Request& request, httplib::Response& response) {
        Answer answer;
        {
            std::lock_guard lock(mutex);
            answer = replay.answer(request.body);
        }
        response.status = answer.status;
        if (answer.retryAfter) response.set_header("Retry-After", *answer.retryAfter);
        // dump() throws by default on text that is not valid UTF-8; `replace` puts U+FFFD in its
        // place, so a script or error message with such bytes still gets an answer.
        response.set_content(answer.body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        std::fprintf(stderr, "LanguageModelReplayServer: cannot listen on 127.0.0.1\n");
        return 2;
    }
    std::thread listening([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::yield();
    const std::string line = std::to_string(port) + "\n";
    // Written only once the server runs, so whoever waits for the file can connect as soon as it
    // appears. Writing it atomically keeps a reader from seeing part of the number.
    if (auto written = writeFileAtomically(argv[2], std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size())); !written) {
        std::fprintf(stderr, "LanguageModelReplayServer: cannot write the port file (%s)\n", written.error().localizedDescription().c_str());
        // The thread has to be joined before returning, because destroying a joinable std::thread
        // terminates the process.
        server.stop();
        listening.join();
        return 2;
    }
    int signal = 0;
    // The main thread sleeps here while httplib serves. A signal that came earlier, during the
    // setup, is still pending and is taken at once.
    sigwait(&stopping, &signal);
    server.stop();
    // Requests being handled when the signal came finish before this returns, so their turns count
    // towards the exit code.
    listening.join();
    std::lock_guard lock(mutex);
    return replay.finished() ? 0 : 1;
}
