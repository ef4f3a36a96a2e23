// Generated values: what a model produced for one record (a tool's arguments, a structured
// answer), as a dynamic value read by field name.
//
//   auto path = content.required<std::string>("path");        // error when missing or not text
//   auto limit = content.optional<std::int64_t>("limit");     // nothing when absent or null
//
// Reading a field (defined in Generable.h, which includes this) builds the asked generable type and fails with
// InvalidGeneratedContent naming the field. The values come from outside (a model over the
// network, a transcript file): fromJSON() takes a size and depth cap and never trusts them.
//
// A plain value type.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"

namespace outside::lm {

class GeneratedContent {
public:
    // The largest JSON text fromJSON() reads by default.
    static constexpr std::size_t kMaximumJSONBytes = std::size_t{4} << 20;

    GeneratedContent() : value_(Value::Dictionary{}) {}
    explicit GeneratedContent(Value value) : value_(std::move(value)) {}

    // InvalidGeneratedContent when `json` is not JSON, or is larger or deeper than allowed.
    static Result<GeneratedContent> fromJSON(std::string_view json, std::size_t maximumBytes = kMaximumJSONBytes);
    // Compact JSON text of the values (keys sorted).
    std::string jsonString() const;

    const Value& value() const { return value_; }
    // The value of a field of a record; null when absent (or this is not a record).
    const Value* field(std::string_view name) const { return value_.find(name); }

    // The field as `T` (Generable.h); InvalidGeneratedContent when it is missing, null or does
    // not fit.
    template <typename T>
    Result<T> required(std::string_view name) const;
    // The field as `T`, or nothing when it is absent or null; InvalidGeneratedContent when it
    // is there and does not fit.
    template <typename T>
    Result<std::optional<T>> optional(std::string_view name) const;

    friend bool operator==(const GeneratedContent&, const GeneratedContent&) = default;

private:
    Value value_;
};

}  // namespace outside::lm
