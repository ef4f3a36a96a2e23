// A chat-completions server on 127.0.0.1 for the HTTP backend's tests: each POST of
// /v1/chat/completions takes the next queued answer (HTTP 500 when none is left) and is
// recorded with its headers. An answer may hang until the server goes away.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <httplib.h>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace outside::lm::testing {

class MockChatServer {
public:
    struct Answer {
        int status = 200;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers = {};
        bool hang = false;
    };
    struct Seen {
        nlohmann::json body;
        std::string authorization;
    };

    MockChatServer() {
        server_.Post("/v1/chat/completions", [this](const httplib::Request& request, httplib::Response& response) {
            Answer answer{500, R"({"error":{"message":"no answer queued"}})"};
            {
                std::unique_lock lock(mutex_);
                seen_.push_back({nlohmann::json::parse(request.body, nullptr, false), request.get_header_value("Authorization")});
                if (!answers_.empty()) {
                    answer = std::move(answers_.front());
                    answers_.pop_front();
                }
                if (answer.hang) {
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

    ~MockChatServer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        released_.notify_all();
        server_.stop();
        thread_.join();
    }

    std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1"; }

    void answer(Answer a) {
        std::lock_guard lock(mutex_);
        answers_.push_back(std::move(a));
    }
    // A 200 answer whose message is `message` (a JSON object).
    void answerMessage(nlohmann::json message, std::string finish = "stop") {
        nlohmann::json body = {{"id", "chatcmpl-1"},
                               {"object", "chat.completion"},
                               {"choices", {{{"index", 0}, {"message", std::move(message)}, {"finish_reason", std::move(finish)}}}},
                               {"usage", {{"prompt_tokens", 11}, {"completion_tokens", 2}}}};
        answer({200, body.dump()});
    }
    void answerText(std::string text) { answerMessage({{"role", "assistant"}, {"content", std::move(text)}}); }
    void answerToolCall(std::string id, std::string name, std::string arguments) {
        answerMessage({{"role", "assistant"},
                       {"content", nullptr},
                       {"tool_calls", {{{"id", id}, {"type", "function"}, {"function", {{"name", name}, {"arguments", arguments}}}}}}},
                      "tool_calls");
    }

    std::vector<Seen> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool stopping_ = false;
    std::deque<Answer> answers_;
    std::vector<Seen> seen_;
};

}  // namespace outside::lm::testing
