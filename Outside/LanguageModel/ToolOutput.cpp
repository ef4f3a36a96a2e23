/*
 * Turns a tool's output into the text for the model: a text passes unchanged, while a record is
 * first copied into values JSON can hold and then encoded.
 */
#include "Outside/LanguageModel/ToolOutput.h"

#include <cmath>

#include "Outside/Base/Coding.h"

namespace outside::lm {

namespace {

// A copy JSON can carry: NaNs and infinities become null.
Value jsonSafe(const Value& v) {
    if (v.type() == Value::Type::Real && !std::isfinite(*v.asDouble())) return Value();
    if (const auto* a = v.asArray()) {
        Value::Array out;
        out.reserve(a->size());
        for (const auto& e : *a) out.push_back(jsonSafe(e));
        return Value(std::move(out));
    }
    if (const auto* d = v.asDictionary()) {
        Value::Dictionary out;
        for (const auto& [k, e] : *d) out.emplace(k, jsonSafe(e));
        return Value(std::move(out));
    }
    // JSON has no form for these two types, so their debug text stands in.
    if (v.type() == Value::Type::Descriptor || v.type() == Value::Type::Error) return Value(v.debugDescription());
    return v;
}

}  // namespace

std::string ToolOutput::modelText() const {
    if (const auto* text = textContent()) return *text;
    auto encoded = json::encode(jsonSafe(Value(*record())));
    // A failed encoding yields an empty object, so the caller still gets JSON.
    return encoded ? *encoded : std::string("{}");
}

}  // namespace outside::lm
