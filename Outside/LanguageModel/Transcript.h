// A session's conversation as the model sees it: instructions, the program's prompts, the
// model's tool calls, the tools' outputs and the model's answers, in order.
//
// A plain value type; toValue() gives a JSON-able form for saving a conversation to look at.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/LanguageModel/GeneratedContent.h"
#include "Outside/LanguageModel/GenerationOptions.h"
#include "Outside/LanguageModel/GenerationSchema.h"
#include "Outside/LanguageModel/Prompt.h"

namespace outside::lm {

// One call the model asked for. `arguments` is the JSON text as the model wrote it: the
// session parses and checks it before any tool sees it.
struct ToolCall {
    std::string id;
    std::string toolName;
    std::string arguments;
    friend bool operator==(const ToolCall&, const ToolCall&) = default;
};

struct InstructionsEntry {
    std::string text;
    friend bool operator==(const InstructionsEntry&, const InstructionsEntry&) = default;
};

struct PromptEntry {
    Prompt prompt;
    GenerationOptions options;
    // Set when the answer is to be structured.
    std::optional<GenerationSchema> responseSchema;
    friend bool operator==(const PromptEntry&, const PromptEntry&) = default;
};

struct ToolCallsEntry {
    std::vector<ToolCall> calls;
    // What the model said beside the calls (often nothing).
    std::string text;
    friend bool operator==(const ToolCallsEntry&, const ToolCallsEntry&) = default;
};

struct ToolOutputEntry {
    std::string callID;
    std::string toolName;
    // What the model is shown: the tool's output, or the error that stood in its place.
    std::string text;
    bool isError = false;
    friend bool operator==(const ToolOutputEntry&, const ToolOutputEntry&) = default;
};

struct ResponseEntry {
    std::string text;
    // The structured answer, when the prompt asked for one.
    std::optional<GeneratedContent> content;
    friend bool operator==(const ResponseEntry&, const ResponseEntry&) = default;
};

using TranscriptEntry = std::variant<InstructionsEntry, PromptEntry, ToolCallsEntry, ToolOutputEntry, ResponseEntry>;

class Transcript {
public:
    Transcript() = default;
    explicit Transcript(std::vector<TranscriptEntry> entries) : entries_(std::move(entries)) {}

    const std::vector<TranscriptEntry>& entries() const { return entries_; }
    void append(TranscriptEntry entry) { entries_.push_back(std::move(entry)); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    // Entries as a JSON-able value: an array of {"kind": "instructions" | "prompt" |
    // "toolCalls" | "toolOutput" | "response", ...}; images as their byte counts, schemas as
    // JSON schemas.
    Value toValue() const;

    friend bool operator==(const Transcript&, const Transcript&) = default;

private:
    std::vector<TranscriptEntry> entries_;
};

}  // namespace outside::lm
