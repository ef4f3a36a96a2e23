// What stands behind a model: one turn at a time. A session hands the backend the whole
// conversation so far with the tools it offers and the turn's options; the backend answers
// the model's turn (text, tool calls or a structured answer) or an error of
// LanguageModelError.h.
//
// Backends: ChatCompletionsBackend (HTTP), ScriptedBackend (replays a transcript).
// A backend is thread-safe; complete() answers once, on any thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/LanguageModel/Availability.h"
#include "Outside/LanguageModel/GeneratedContent.h"
#include "Outside/LanguageModel/GenerationOptions.h"
#include "Outside/LanguageModel/GenerationSchema.h"
#include "Outside/LanguageModel/Transcript.h"

namespace outside::lm {

struct ToolDefinition {
    std::string name;
    std::string description;
    GenerationSchema parameters;
    friend bool operator==(const ToolDefinition&, const ToolDefinition&) = default;
};

struct ModelRequest {
    // Stable for a session's life (for the backend's prompt cache and logs).
    std::string sessionIdentifier;
    // The conversation so far: instructions first, the current prompt and any tool outputs
    // of this response last.
    Transcript transcript;
    std::vector<ToolDefinition> tools;
    GenerationOptions options;
    // Set when the answer must be a record of this schema.
    std::optional<GenerationSchema> responseSchema;
    // Whether the model may ask for several tool calls in one turn.
    bool parallelToolCalls = true;
    // When the response this turn belongs to must be over (on the dispatch clock): a backend
    // that would wait and try again does so only when the wait ends before it.
    std::optional<dispatch::TimePoint> deadline;
};

struct TokenUsage {
    std::int64_t promptTokens = 0;
    std::int64_t completionTokens = 0;
    friend bool operator==(const TokenUsage&, const TokenUsage&) = default;
};

struct ModelTurn {
    // The model's words: the answer, or what it said beside its tool calls.
    std::string text;
    // Non-empty when the model asks for tool calls.
    std::vector<ToolCall> toolCalls;
    // The structured answer (only when the request had a schema and no tool is called). The
    // backend has parsed it; the session checks it against the schema.
    std::optional<GeneratedContent> content;
    TokenUsage usage;
    // How long the backend waited for the model (the program's own time excluded).
    dispatch::Duration modelDuration{0};
};

using ModelTurnCompletion = std::function<void(Result<ModelTurn>)>;

// A turn in flight; cancel() ends it with Cancelled unless it has answered already.
class ModelRequestHandle {
public:
    virtual ~ModelRequestHandle() = default;
    virtual void cancel() = 0;
};

class LanguageModelBackend {
public:
    virtual ~LanguageModelBackend() = default;

    // The model's name, as the configuration or transcript gives it.
    virtual std::string modelName() const = 0;
    virtual Availability availability() const = 0;
    // Runs one turn; `completion` is called once, on any thread. Never null.
    virtual std::shared_ptr<ModelRequestHandle> complete(ModelRequest request, ModelTurnCompletion completion) = 0;
};

}  // namespace outside::lm
