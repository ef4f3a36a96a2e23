// The scripted backend: replays a recorded transcript. Each scripted turn says what the
// program must have sent since the previous turn (the prompt, the tool outputs, the tools
// offered, the tool choice) and what the model answers (text, tool calls, a structured
// answer, or an error). A request that does not match fails with TranscriptMismatch naming
// the turn and what differed; a request after the last turn fails with TranscriptExhausted.
//
// The transcript file is JSON of our own (Outside/LanguageModel/DESIGN.md):
//   {"format": "lumora.language-model.script", "version": 1, "model": "...",
//    "turns": [{"expect": {...}, "reply": {...}}, ...]}
// TranscriptRecorder (TranscriptRecorder.h) writes the same form from a live backend.
//
// Thread-safe; turns are answered in the order requests arrive, before complete() returns.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/LanguageModel/GenerationOptions.h"
#include "Outside/LanguageModel/LanguageModelError.h"
#include "Outside/LanguageModel/ModelBackend.h"

namespace outside::lm {

inline constexpr std::string_view kScriptFormat = "lumora.language-model.script";

struct ScriptedToolOutput {
    std::string toolName;
    // Exact output, or a text it must contain.
    std::optional<std::string> output;
    std::optional<std::string> outputContains;
    std::optional<bool> isError;
    friend bool operator==(const ScriptedToolOutput&, const ScriptedToolOutput&) = default;
};

struct ScriptedExpectation {
    // The prompt's text, exactly or in part (when this turn starts a response).
    std::optional<std::string> prompt;
    std::optional<std::string> promptContains;
    // The tool outputs added since the previous turn, in order.
    std::optional<std::vector<ScriptedToolOutput>> toolOutputs;
    // The names of the tools offered, in order.
    std::optional<std::vector<std::string>> tools;
    std::optional<ToolChoice> toolChoice;
    // Whether a structured answer is asked for.
    std::optional<bool> structured;
    // The identifiers of the prompt's images, in order.
    std::optional<std::vector<std::string>> imageIdentifiers;
    friend bool operator==(const ScriptedExpectation&, const ScriptedExpectation&) = default;
};

struct ScriptedReply {
    std::string text;
    std::vector<ToolCall> toolCalls;
    std::optional<Value> content;
    // An error instead of an answer: its code, words, and for RateLimited the seconds to wait.
    std::optional<LanguageModelErrorCode> error;
    std::string errorDescription;
    std::optional<double> retryAfterSeconds;
    TokenUsage usage;
    friend bool operator==(const ScriptedReply&, const ScriptedReply&) = default;
};

struct ScriptedTurn {
    ScriptedExpectation expect;
    ScriptedReply reply;
    friend bool operator==(const ScriptedTurn&, const ScriptedTurn&) = default;
};

struct Script {
    std::string model = "scripted";
    std::vector<ScriptedTurn> turns;

    static constexpr std::size_t kMaximumFileBytes = std::size_t{32} << 20;
    // InvalidTranscript naming what is wrong (and where) for anything but a well-formed script.
    static Result<Script> fromJSON(std::string_view json);
    static Result<Script> fromFile(const std::filesystem::path& path);
    std::string toJSON() const;
    Status writeToFile(const std::filesystem::path& path) const;

    friend bool operator==(const Script&, const Script&) = default;
};

class ScriptedBackend : public LanguageModelBackend {
public:
    static std::shared_ptr<ScriptedBackend> make(Script script);
    ~ScriptedBackend() override;

    std::string modelName() const override;
    Availability availability() const override { return Availability::available(); }
    std::shared_ptr<ModelRequestHandle> complete(ModelRequest request, ModelTurnCompletion completion) override;

    // How many turns were answered (a mismatch counts, and ends the replay: later requests
    // fail with the same error).
    std::size_t turnsPlayed() const;
    bool isFinished() const;

    struct Impl;

private:
    explicit ScriptedBackend(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace outside::lm
