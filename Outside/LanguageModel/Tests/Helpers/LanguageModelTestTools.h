// Tools and small helpers the language-model runtime's tests share.
#pragma once

#include <cctype>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Outside/LanguageModel/LanguageModelError.h"
#include "Outside/LanguageModel/Tool.h"

namespace outside::lm::testing {

// A structured answer {"relevant": bool}.
struct Relevancy {
    bool relevant = false;
    static GenerationSchema generationSchema() {
        return GenerationSchema("Relevancy check", "Whether the page is relevant", {SchemaField::required("relevant", "", SchemaType::boolean())});
    }
    static Result<Relevancy> fromGeneratedContent(const GeneratedContent& content) {
        auto relevant = content.required<bool>("relevant");
        if (!relevant) return std::move(relevant).error();
        return Relevancy{*relevant};
    }
};

// Arguments {"text": string, "loud": optional bool}.
struct EchoArguments {
    std::string text;
    bool loud = false;
    static GenerationSchema generationSchema() {
        return GenerationSchema("EchoArguments", "", {
            SchemaField::required("text", "What to say back", SchemaType::string()),
            SchemaField::optional("loud", "Say it in capitals", SchemaType::boolean()),
        });
    }
    static Result<EchoArguments> fromGeneratedContent(const GeneratedContent& content) {
        auto text = content.required<std::string>("text");
        if (!text) return std::move(text).error();
        auto loud = content.optional<bool>("loud");
        if (!loud) return std::move(loud).error();
        return EchoArguments{*text, loud->value_or(false)};
    }
};

// Says its text back (in capitals when loud); fails for the text "fail". With `hold` set, keeps
// each completion until release() is called. Keeps the cancellation of every call.
class EchoTool : public TypedTool<EchoArguments> {
public:
    explicit EchoTool(std::string name = "echo", bool hold = false) : name_(std::move(name)), hold_(hold) {}
    std::string name() const override { return name_; }
    std::string description() const override { return "Says the text back"; }

    void invoke(EchoArguments arguments, ToolCompletion completion) override {
        auto answer = [arguments, completion]() {
            if (arguments.text == "fail") return completion(makeError(LanguageModelErrorCode::ServerError, "the echo failed"));
            if (!arguments.loud) return completion(ToolOutput(arguments.text));
            std::string loud = arguments.text;
            for (auto& c : loud) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            completion(ToolOutput(Value::Dictionary{{"said", Value(loud)}}));
        };
        {
            std::lock_guard lock(mutex_);
            seen_.push_back(arguments.text);
            cancellations_.push_back(ToolCallCancellation::current());
            if (hold_) {
                held_.push_back(std::move(answer));
                return;
            }
        }
        answer();
    }

    std::vector<std::string> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    // Whether the calls so far were cancelled, in the order they came.
    std::vector<bool> cancelled() const {
        std::lock_guard lock(mutex_);
        std::vector<bool> out;
        for (const auto& cancellation : cancellations_) out.push_back(cancellation->isCancelled());
        return out;
    }
    std::size_t heldCount() const {
        std::lock_guard lock(mutex_);
        return held_.size();
    }
    // Answers the held calls, last first (so the order of outputs is not the order of answers).
    void release() {
        std::vector<std::function<void()>> held;
        {
            std::lock_guard lock(mutex_);
            held.swap(held_);
        }
        for (auto it = held.rbegin(); it != held.rend(); ++it) (*it)();
    }

private:
    std::string name_;
    bool hold_;
    mutable std::mutex mutex_;
    std::vector<std::string> seen_;
    std::vector<std::shared_ptr<ToolCallCancellation>> cancellations_;
    std::vector<std::function<void()>> held_;
};

}  // namespace outside::lm::testing
