// Generable types: types a model can generate. Each has a schema type and is built from
// generated values; building fails with InvalidGeneratedContent naming the field.
//
// Generable as they stand: std::string, bool, std::int64_t, int, double, and std::vector of a
// generable type. A record is generable when it says how:
//
//   struct Arguments {
//       std::string path;
//       std::optional<std::int64_t> line;
//       static GenerationSchema generationSchema();             // its fields, in order
//       static Result<Arguments> fromGeneratedContent(const GeneratedContent& content);
//   };
//
// An enumeration with string raw values is generable when it lists all its cases:
//
//   template <> struct outside::lm::GenerableCases<Phase> {
//       static constexpr std::array cases = {std::pair{Phase::Start, std::string_view("start")}, ...};
//   };
//
// Its schema offers the raw values in case order; a generated text becomes the case whose raw
// value it is, and any other text is an error.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/LanguageModel/GeneratedContent.h"
#include "Outside/LanguageModel/GenerationSchema.h"

namespace outside::lm {

// InvalidGeneratedContent errors the readers below give.
Error generableMissingFieldError(std::string_view path);
Error generableTypeError(std::string_view path, std::string_view expected);
Error generableChoiceError(std::string_view path, std::string_view text);

// The cases of an enumeration with their raw values (specialised per enumeration).
template <typename E>
struct GenerableCases;

template <typename E>
concept GenerableEnumeration = std::is_enum_v<E> && requires {
    { GenerableCases<E>::cases.size() } -> std::convertible_to<std::size_t>;
};

template <typename T>
concept GenerableRecord = requires(const GeneratedContent& content) {
    { T::generationSchema() } -> std::convertible_to<GenerationSchema>;
    { T::fromGeneratedContent(content) } -> std::same_as<Result<T>>;
};

// schemaType() and fromValue(value, path), per generable type.
template <typename T>
struct GenerableTraits;

template <typename T>
concept Generable = requires(const Value& v, const std::string& path) {
    { GenerableTraits<T>::schemaType() } -> std::same_as<SchemaType>;
    { GenerableTraits<T>::fromValue(v, path) } -> std::same_as<Result<T>>;
};

template <>
struct GenerableTraits<std::string> {
    static SchemaType schemaType() { return SchemaType::string(); }
    static Result<std::string> fromValue(const Value& v, const std::string& path) {
        if (const auto* s = v.asString()) return *s;
        return generableTypeError(path, "a text");
    }
};

template <>
struct GenerableTraits<bool> {
    static SchemaType schemaType() { return SchemaType::boolean(); }
    static Result<bool> fromValue(const Value& v, const std::string& path) {
        if (auto b = v.asBool(); b && v.isBool()) return *b;
        return generableTypeError(path, "true or false");
    }
};

template <>
struct GenerableTraits<std::int64_t> {
    static SchemaType schemaType() { return SchemaType::integer(); }
    static Result<std::int64_t> fromValue(const Value& v, const std::string& path) {
        if (auto i = v.asInt64()) return *i;
        return generableTypeError(path, "an integer");
    }
};

template <>
struct GenerableTraits<int> {
    static SchemaType schemaType() { return SchemaType::integer(); }
    static Result<int> fromValue(const Value& v, const std::string& path) {
        auto i = v.asInt64();
        if (i && *i >= INT32_MIN && *i <= INT32_MAX) return static_cast<int>(*i);
        return generableTypeError(path, "an integer");
    }
};

template <>
struct GenerableTraits<double> {
    static SchemaType schemaType() { return SchemaType::number(); }
    static Result<double> fromValue(const Value& v, const std::string& path) {
        if (auto d = v.asDouble(); d && v.isNumber()) return *d;
        return generableTypeError(path, "a number");
    }
};

template <typename T>
struct GenerableTraits<std::vector<T>> {
    static SchemaType schemaType() { return SchemaType::arrayOf(GenerableTraits<T>::schemaType()); }
    static Result<std::vector<T>> fromValue(const Value& v, const std::string& path) {
        const auto* array = v.asArray();
        if (!array) return generableTypeError(path, "a list");
        std::vector<T> out;
        out.reserve(array->size());
        for (std::size_t i = 0; i < array->size(); ++i) {
            auto element = GenerableTraits<T>::fromValue((*array)[i], path + "[" + std::to_string(i) + "]");
            if (!element) return std::move(element).error();
            out.push_back(std::move(*element));
        }
        return out;
    }
};

template <GenerableEnumeration E>
struct GenerableTraits<E> {
    static SchemaType schemaType() {
        std::vector<std::string> choices;
        for (const auto& [value, raw] : GenerableCases<E>::cases) choices.emplace_back(raw);
        return SchemaType::choice(std::move(choices));
    }
    static Result<E> fromValue(const Value& v, const std::string& path) {
        const auto* s = v.asString();
        if (!s) return generableTypeError(path, "one of the listed texts");
        for (const auto& [value, raw] : GenerableCases<E>::cases) {
            if (raw == *s) return value;
        }
        return generableChoiceError(path, *s);
    }
};

template <GenerableRecord T>
struct GenerableTraits<T> {
    static SchemaType schemaType() { return SchemaType::record(T::generationSchema()); }
    static Result<T> fromValue(const Value& v, const std::string& path) {
        if (!v.isDictionary()) return generableTypeError(path, "a record");
        return T::fromGeneratedContent(GeneratedContent(v));
    }
};

// The raw value of an enumeration case (empty for a value that is not a listed case).
template <GenerableEnumeration E>
std::string_view generableRawValue(E value) {
    for (const auto& [c, raw] : GenerableCases<E>::cases) {
        if (c == value) return raw;
    }
    return {};
}

// The schema of a generable record, and the record built from generated values (checked
// against the schema first, so a record's builder sees only values that fit it).
template <GenerableRecord T>
Result<T> makeGenerable(const GeneratedContent& content) {
    if (auto valid = T::generationSchema().validate(content); !valid) return std::move(valid).error();
    return T::fromGeneratedContent(content);
}

template <typename T>
Result<T> GeneratedContent::required(std::string_view name) const {
    const Value* v = field(name);
    if (!v || v->isNull()) return generableMissingFieldError(name);
    return GenerableTraits<T>::fromValue(*v, std::string(name));
}

template <typename T>
Result<std::optional<T>> GeneratedContent::optional(std::string_view name) const {
    const Value* v = field(name);
    if (!v || v->isNull()) return std::optional<T>{};
    auto built = GenerableTraits<T>::fromValue(*v, std::string(name));
    if (!built) return std::move(built).error();
    return std::optional<T>(std::move(*built));
}

}  // namespace outside::lm
