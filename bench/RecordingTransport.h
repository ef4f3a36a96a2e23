// A record server transport that passes every exchange to another and keeps a copy of its
// bytes, so that a benchmark's floor can send the very bytes the path sent.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Outside/Nimbra/Client/NimbraTransport.h"

namespace bench {

class RecordingTransport final : public outside::nimbra::NimbraTransport {
public:
    struct Exchange {
        std::string operation, request, answer;
        std::int64_t identityGeneration = 0;
        double milliseconds = 0;  // from the request's start to its answer
    };
    explicit RecordingTransport(std::shared_ptr<outside::nimbra::NimbraTransport> inner) : inner_(std::move(inner)) {}
    outside::Result<std::string> send(std::string_view operation, std::string body, std::int64_t identityGeneration) override {
        std::string request = body;
        const auto start = std::chrono::steady_clock::now();
        auto answer = inner_->send(operation, std::move(body), identityGeneration);
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        std::lock_guard lock(mutex_);
        if (answer) exchanges_.push_back({std::string(operation), std::move(request), *answer, identityGeneration, took.count()});
        return answer;
    }
    std::unique_ptr<outside::nimbra::PushRegistration> startPushes(std::function<void(const outside::nimbra::PushHint&)> handler) override {
        return inner_->startPushes(std::move(handler));
    }
    std::vector<Exchange> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(exchanges_, {});
    }

private:
    std::shared_ptr<outside::nimbra::NimbraTransport> inner_;
    std::mutex mutex_;
    std::vector<Exchange> exchanges_;
};

}  // namespace bench
