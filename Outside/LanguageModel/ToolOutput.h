// What a tool's invocation answers: a text, or a key-value record. The model sees the text as
// it stands and a record as JSON (keys sorted).
//
// A plain value type.
#pragma once

#include <string>
#include <variant>

#include "Outside/Base/Value.h"

namespace outside::lm {

class ToolOutput {
public:
    ToolOutput() = default;
    explicit ToolOutput(std::string text) : content_(std::move(text)) {}
    explicit ToolOutput(Value::Dictionary record) : content_(std::move(record)) {}

    bool isText() const { return std::holds_alternative<std::string>(content_); }
    // The text of a text output; null for a record.
    const std::string* textContent() const { return std::get_if<std::string>(&content_); }
    // The record of a record output; null for a text.
    const Value::Dictionary* record() const { return std::get_if<Value::Dictionary>(&content_); }

    // What the model is shown: the text, or the record as compact JSON (a value JSON cannot
    // carry, such as a NaN, is written as null).
    std::string modelText() const;

    friend bool operator==(const ToolOutput&, const ToolOutput&) = default;

private:
    std::variant<std::string, Value::Dictionary> content_;
};

}  // namespace outside::lm
