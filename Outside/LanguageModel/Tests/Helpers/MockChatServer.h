// A chat-completions server on 127.0.0.1 for the HTTP backend's tests: each POST of
// /v1/chat/completions takes the next queued answer (HTTP 500 when none is left) and is
// recorded with its headers. An answer may hang until the server goes away.
//
// answerScript() queues the model's turns of a recorded script (ScriptedBackend.h) as the
// protocol carries them, and scriptMismatches() checks what the program sent against the
// script's expectations, so a recorded run replays over HTTP as it does over the scripted
// backend.
#pragma once

#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <httplib.h>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "Outside/Base/Coding.h"
#include "Outside/LanguageModel/ScriptedBackend.h"

namespace outside::lm::testing {

// Requests are handled on httplib's own threads while the test thread queues answers and reads
// what was seen, so answers_, seen_ and stopping_ are touched only under mutex_. A request never
// waits for an answer to be queued: queue answers before the request that should take them, or it
// gets the 500.
class MockChatServer {
public:
    // With `hang` set, the status, body and headers go unused: the request is held until the
    // destructor runs.
    struct Answer {
        int status = 200;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers = {};
        bool hang = false;
    };
    // `body` is nlohmann's discarded value when the request was not JSON, and `authorization` is
    // empty when the header was absent.
    struct Seen {
        nlohmann::json body;
        std::string authorization;
    };

    // The route is set and the port bound before the listening thread starts, so endpoint() is
    // valid as soon as the constructor returns.
    MockChatServer() {
        server_.Post("/v1/chat/completions", [this](const httplib::Request& request, httplib::Response& response) {
            Answer answer{500, R"({"error":{"message":"no answer queued"}})"};
            {
                // A unique_lock, because the wait below has to let go of the mutex: while one
                // request hangs, others are still answered and seen() still returns.
                std::unique_lock lock(mutex_);
                // Recorded before an answer is chosen, so hanging requests and those that find the
                // queue empty show up in seen() too. The `false` makes parse() return a discarded
                // value instead of throwing on malformed JSON.
                seen_.push_back({nlohmann::json::parse(request.body, nullptr, false), request.get_header_value("Authorization")});
                if (!answers_.empty()) {
                    answer = std::move(answers_.front());
                    answers_.pop_front();
                }
                if (answer.hang) {
                    // The predicate covers both a spurious wake-up and a stop that came before the
                    // wait began.
                    released_.wait(lock, [this] { return stopping_; });
                    return;
                }
            }
            response.status = answer.status;
            for (const auto& [name, value] : answer.headers) response.set_header(name, value);
            response.set_content(answer.body, "application/json");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() does nothing before the server runs, and the listening thread would then
        // never end: wait until it runs.
        while (!server_.is_running()) std::this_thread::yield();
    }

    // The order matters: hanging handlers must be woken before the join, because the listening
    // thread ends only after httplib's workers have, and a worker still waiting on released_ would
    // block it forever.
    ~MockChatServer() {
        {
            // Set under the lock so that a handler cannot test stopping_, miss the notification
            // and then go to sleep.
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        released_.notify_all();
        server_.stop();
        thread_.join();
    }

    // Ends at /v1; the client adds /chat/completions to reach the route above.
    std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1"; }

    // Answers are taken first in, first out, and each serves one request.
    void answer(Answer a) {
        std::lock_guard lock(mutex_);
        answers_.push_back(std::move(a));
    }
    // A 200 answer whose message is `message` (a JSON object).
    void answerMessage(nlohmann::json message, std::string finish = "stop") {
        // The usage is the same 11 prompt and 2 completion tokens whatever the message. The extra
        // braces round the choice make `choices` an array holding one object.
        nlohmann::json body = {{"id", "chatcmpl-1"},
                               {"object", "chat.completion"},
                               {"choices", {{{"index", 0}, {"message", std::move(message)}, {"finish_reason", std::move(finish)}}}},
                               {"usage", {{"prompt_tokens", 11}, {"completion_tokens", 2}}}};
        answer({200, body.dump()});
    }
    void answerText(std::string text) { answerMessage({{"role", "assistant"}, {"content", std::move(text)}}); }
    // `arguments` goes out as a JSON string exactly as given and is not parsed here, so a test can
    // send arguments that are not valid JSON.
    void answerToolCall(std::string id, std::string name, std::string arguments) {
        answerMessage({{"role", "assistant"},
                       {"content", nullptr},
                       {"tool_calls", {{{"id", id}, {"type", "function"}, {"function", {{"name", name}, {"arguments", arguments}}}}}}},
                      "tool_calls");
    }

    // Each turn's reply in order: tool calls with their arguments as recorded (malformed ones
    // too), a structured answer as its JSON text, words; a rate limit as 429 with Retry-After
    // in whole seconds, a refused key as 401, any other error as 500.
    void answerScript(const Script& script) {
        // All turns are queued at once, behind any answers already waiting.
        for (const auto& turn : script.turns) {
            const auto& reply = turn.reply;
            if (reply.error) {
                nlohmann::json error = {{"error", {{"message", reply.errorDescription}}}};
                if (*reply.error == LanguageModelErrorCode::RateLimited) {
                    // Retry-After carries whole seconds, so the delay is rounded up and a client
                    // that obeys it waits no less than recorded: 1.2 becomes "2", and a reply
                    // without a delay gives "1".
                    auto seconds = std::to_string(static_cast<long long>(std::ceil(reply.retryAfterSeconds.value_or(1))));
                    answer({429, error.dump(), {{"Retry-After", seconds}}});
                } else {
                    answer({*reply.error == LanguageModelErrorCode::AuthorizationFailed ? 401 : 500, error.dump()});
                }
                continue;
            }
            nlohmann::json message = {{"role", "assistant"}, {"content", reply.text}};
            // A structured answer takes the place of the text; one that cannot be encoded becomes
            // an empty string.
            if (reply.content) {
                auto encoded = json::encode(*reply.content);
                message["content"] = encoded ? *encoded : std::string();
            }
            if (!reply.toolCalls.empty()) {
                nlohmann::json calls = nlohmann::json::array();
                for (const auto& call : reply.toolCalls)
                    calls.push_back({{"id", call.id}, {"type", "function"}, {"function", {{"name", call.toolName}, {"arguments", call.arguments}}}});
                message["tool_calls"] = std::move(calls);
                // Calls without words carry a null content; words that came with calls are kept.
                if (reply.text.empty()) message["content"] = nullptr;
            }
            nlohmann::json body = {{"id", "chatcmpl-script"},
                                   {"object", "chat.completion"},
                                   {"choices", {{{"index", 0}, {"message", std::move(message)},
                                                 {"finish_reason", reply.toolCalls.empty() ? "stop" : "tool_calls"}}}},
                                   {"usage", {{"prompt_tokens", reply.usage.promptTokens}, {"completion_tokens", reply.usage.completionTokens}}}};
            answer({200, body.dump()});
        }
    }

    // What the requests received so far did not do as the script's turns expect, one line per
    // difference ("turn 3: ..."); empty when every request matched its turn and every turn was asked.
    std::vector<std::string> scriptMismatches(const Script& script) const {
        // Works on a copy, so the comparison runs without holding the lock.
        auto requests = seen();
        std::vector<std::string> found;
        // A wrong count does not end the check: with 2 requests for 3 turns, that line is reported
        // and turns 1 and 2 are still compared. Requests are paired with turns by order of
        // arrival.
        if (requests.size() != script.turns.size())
            found.push_back(std::to_string(requests.size()) + " requests for " + std::to_string(script.turns.size()) + " turns");
        for (std::size_t i = 0; i < requests.size() && i < script.turns.size(); ++i) {
            auto differences = requestMismatches(requests[i].body, script.turns[i].expect);
            for (auto& difference : differences) found.push_back("turn " + std::to_string(i + 1) + ": " + difference);
        }
        return found;
    }

    std::vector<Seen> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    // The words of a message content: a string as it is, an array as its text parts joined with
    // nothing between them. Parts of other types are skipped, and null gives an empty string.
    static std::string text(const nlohmann::json& content) {
        if (content.is_string()) return content.get<std::string>();
        std::string joined;
        if (content.is_array())
            for (const auto& part : content)
                if (part.is_object() && part.value("type", "") == "text") joined += part.value("text", "");
        return joined;
    }

    // Only the expectations that are set are checked, and each difference adds a line, so one
    // request can yield several.
    static std::vector<std::string> requestMismatches(const nlohmann::json& body, const ScriptedExpectation& expect) {
        std::vector<std::string> found;
        if (!body.is_object() || !body["messages"].is_array()) return {"the request is not a chat completion"};
        const auto& messages = body["messages"];
        if (expect.prompt || expect.promptContains) {
            std::string prompt;
            // Each user message overwrites the one before, so the last is compared: in a
            // conversation of several prompts, the one this turn answers.
            for (const auto& message : messages)
                if (message.value("role", "") == "user") prompt = text(message["content"]);
            if (expect.prompt && prompt != *expect.prompt) found.push_back("prompt \"" + prompt + "\"");
            if (expect.promptContains && prompt.find(*expect.promptContains) == std::string::npos)
                found.push_back("prompt without \"" + *expect.promptContains + "\"");
        }
        // For user, assistant with two calls, tool, tool, `first` goes from 4 back to 2 and
        // messages[1] holds the calls. Without trailing tool messages it stays at the end and the
        // count of outputs is 0.
        if (expect.toolOutputs) {
            // The tool messages after the model's last turn, named by the calls they answer.
            std::size_t first = messages.size();
            while (first > 0 && messages[first - 1].value("role", "") == "tool") --first;
            std::map<std::string, std::string> names;
            if (first > 0 && messages[first - 1].contains("tool_calls"))
                for (const auto& call : messages[first - 1]["tool_calls"]) names[call.value("id", "")] = call["function"].value("name", "");
            const auto& outputs = *expect.toolOutputs;
            if (messages.size() - first != outputs.size())
                found.push_back(std::to_string(messages.size() - first) + " tool outputs for " + std::to_string(outputs.size()));
            for (std::size_t k = 0; k < outputs.size() && first + k < messages.size(); ++k) {
                const auto& message = messages[first + k];
                // An id that no call carries gives an empty name, which is then reported as a
                // difference.
                auto name = names[message.value("tool_call_id", "")];
                auto output = text(message["content"]);
                const auto& wanted = outputs[k];
                if (name != wanted.toolName) found.push_back("tool output " + std::to_string(k + 1) + " is of " + name);
                if ((wanted.output && output != *wanted.output) ||
                    (wanted.outputContains && output.find(*wanted.outputContains) == std::string::npos))
                    found.push_back("tool output " + std::to_string(k + 1) + " (" + name + "): \"" + output + "\"");
            }
        }
        // Names are compared in order, so the same tools offered in another order count as a
        // difference. A body without tools matches an empty list.
        if (expect.tools) {
            std::vector<std::string> offered;
            if (body.contains("tools"))
                for (const auto& tool : body["tools"]) offered.push_back(tool["function"].value("name", ""));
            if (offered != *expect.tools) found.push_back(std::to_string(offered.size()) + " tools offered, not as expected");
        }
        if (expect.toolChoice) {
            // A request without tool_choice counts as "auto". A new ToolChoice value needs an
            // entry here, since at() throws for one that is missing.
            static const std::map<ToolChoice, std::string> wire = {
                {ToolChoice::Automatic, "auto"}, {ToolChoice::Required, "required"}, {ToolChoice::None, "none"}};
            if (body.value("tool_choice", "auto") != wire.at(*expect.toolChoice)) found.push_back("tool choice " + body.value("tool_choice", ""));
        }
        // Only the presence of response_format is compared, not the schema in it.
        if (expect.structured && body.contains("response_format") != *expect.structured)
            found.push_back(*expect.structured ? "no structured answer asked for" : "a structured answer asked for");
        return found;
    }

    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    // Signals that stopping_ has become true; only hanging requests wait on it.
    std::condition_variable released_;
    bool stopping_ = false;
    std::deque<Answer> answers_;
    std::vector<Seen> seen_;
};

}  // namespace outside::lm::testing
