// Helpers for the request-model classes whose state is a dictionary of plain values: each
// entry is written under its own key, and a decoder reads back exactly the keys it knows.
// Internal to Pinhallow's implementation files.
#pragma once

#include <span>
#include <string_view>

#include "Outside/Base/KeyedArchive.h"

namespace outside::pinhallow {

inline void encodeEntries(KeyedArchiver& coder, const Value& dictionary) {
    if (const auto* d = dictionary.asDictionary())
        for (const auto& [key, value] : *d) coder.encodeValue(key, value);
}

inline Value decodeEntries(KeyedUnarchiver& coder, std::span<const std::string_view> keys) {
    Value::Dictionary d;
    for (std::string_view key : keys)
        if (auto v = coder.decodeValue(key)) d.emplace(std::string(key), std::move(*v));
    return Value(std::move(d));
}

// Typed reads of a dictionary entry; absent or of another type gives nothing.
inline const std::string* stringAt(const Value& v, std::string_view key) {
    const Value* f = v.find(key);
    return f == nullptr ? nullptr : f->asString();
}
inline const Data* dataAt(const Value& v, std::string_view key) {
    const Value* f = v.find(key);
    return f == nullptr ? nullptr : f->asData();
}
inline std::optional<std::string> optionalString(const Value& v, std::string_view key) {
    const std::string* s = stringAt(v, key);
    return s == nullptr ? std::nullopt : std::optional<std::string>(*s);
}
inline std::optional<Data> optionalData(const Value& v, std::string_view key) {
    const Data* d = dataAt(v, key);
    return d == nullptr ? std::nullopt : std::optional<Data>(*d);
}
inline std::int64_t intAt(const Value& v, std::string_view key, std::int64_t fallback = 0) {
    const Value* f = v.find(key);
    return f == nullptr ? fallback : f->asInt64().value_or(fallback);
}
inline bool boolAt(const Value& v, std::string_view key, bool fallback = false) {
    const Value* f = v.find(key);
    return f == nullptr ? fallback : f->asBool().value_or(fallback);
}
inline void putOptional(Value::Dictionary& d, std::string_view key, const std::optional<std::string>& s) {
    if (s) d.emplace(std::string(key), Value(*s));
}
inline void putOptional(Value::Dictionary& d, std::string_view key, const std::optional<Data>& s) {
    if (s) d.emplace(std::string(key), Value(*s));
}

}  // namespace outside::pinhallow
