/*
 * Flattens a conversation into one array of dictionaries, in entry order. toValue() visits each
 * entry with EntryToValue, which writes a "kind" to tell the forms apart and then that form's own
 * fields. Optional parts are left out when unset or empty, so a reader must take a missing key to
 * mean "not given", not an error.
 */
#include "Outside/LanguageModel/Transcript.h"

#include "Outside/Base/Coding.h"

namespace outside::lm {

namespace {

// Needs an overload for every alternative of TranscriptEntry; without one the std::visit in
// toValue() does not compile.
struct EntryToValue {
    Value operator()(const InstructionsEntry& e) const {
        Value v;
        v["kind"] = "instructions";
        v["text"] = e.text;
        return v;
    }
    Value operator()(const PromptEntry& e) const {
        Value v;
        v["kind"] = "prompt";
        Value::Array segments;
        for (const auto& segment : e.prompt.segments()) {
            Value s;
            if (const auto* text = std::get_if<std::string>(&segment)) {
                s["text"] = *text;
            } else {
                const auto& image = std::get<PromptImage>(segment);
                // Only the size is kept, and an image without data gives 0, so the picture cannot
                // be restored from this form.
                s["pngBytes"] = static_cast<std::int64_t>(image.png ? image.png->size() : 0);
                if (!image.identifier.empty()) s["identifier"] = image.identifier;
            }
            segments.push_back(std::move(s));
        }
        v["segments"] = Value(std::move(segments));
        v["toolChoice"] = std::string(toolChoiceName(e.options.toolChoice));
        if (e.options.temperature) v["temperature"] = *e.options.temperature;
        if (e.options.maximumResponseTokens) v["maximumResponseTokens"] = *e.options.maximumResponseTokens;
        v["thoughtBudget"] = std::string(thoughtBudgetName(e.options.thoughtBudget));
        v["cachePolicy"] = std::string(cachePolicyName(e.options.cachePolicy));
        if (e.responseSchema) {
            // The schema text is decoded so that it nests as a structure rather than as a quoted
            // string. If decoding fails, the key is left out.
            if (auto schema = json::decode(e.responseSchema->jsonSchema())) v["responseSchema"] = std::move(*schema);
        }
        return v;
    }
    Value operator()(const ToolCallsEntry& e) const {
        Value v;
        v["kind"] = "toolCalls";
        Value::Array calls;
        for (const auto& c : e.calls) {
            Value call;
            call["id"] = c.id;
            call["tool"] = c.toolName;
            // Kept as the model's raw string, not decoded, so malformed arguments show up as they
            // were written.
            call["arguments"] = c.arguments;
            calls.push_back(std::move(call));
        }
        v["calls"] = Value(std::move(calls));
        if (!e.text.empty()) v["text"] = e.text;
        return v;
    }
    Value operator()(const ToolOutputEntry& e) const {
        Value v;
        v["kind"] = "toolOutput";
        v["id"] = e.callID;
        v["tool"] = e.toolName;
        v["output"] = e.text;
        if (e.isError) v["isError"] = true;
        return v;
    }
    Value operator()(const ResponseEntry& e) const {
        Value v;
        v["kind"] = "response";
        v["text"] = e.text;
        if (e.content) v["content"] = e.content->value();
        return v;
    }
};

}  // namespace

Value Transcript::toValue() const {
    Value::Array out;
    out.reserve(entries_.size());
    for (const auto& entry : entries_) out.push_back(std::visit(EntryToValue{}, entry));
    return Value(std::move(out));
}

}  // namespace outside::lm
