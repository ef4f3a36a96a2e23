/*
 * Describes the shape generated values must have, checks values against it, and writes it out as
 * JSON Schema. A SchemaType can hold an element type or a whole GenerationSchema, and a
 * GenerationSchema holds fields that each have a SchemaType, so validation and JSON output both
 * work by mutual recursion between the two. Validation stops at the first mismatch and carries a
 * path down so that the error can name the place. The two halves must agree: what the JSON tells
 * the model has to match what validate() accepts.
 */
#include "Outside/LanguageModel/GenerationSchema.h"

#include <cmath>

#include "Outside/LanguageModel/GeneratedContent.h"
#include "Outside/LanguageModel/LanguageModelError.h"
#include "Outside/LanguageModel/_SchemaJSON.h"

namespace outside::lm {

namespace {

// An empty path means the outermost value, which has no field name to quote.
Error mismatch(const std::string& path, std::string_view expected) {
    std::string where = path.empty() ? std::string("the generated values") : "\"" + path + "\"";
    return makeError(LanguageModelErrorCode::InvalidGeneratedContent, where + " should be " + std::string(expected));
}

// Joining "" and "range" gives "range"; joining that and "start" gives "range.start".
std::string join(const std::string& path, std::string_view name) {
    return path.empty() ? std::string(name) : path + "." + std::string(name);
}

}  // namespace

SchemaType SchemaType::string() { return SchemaType(Kind::String); }
SchemaType SchemaType::boolean() { return SchemaType(Kind::Boolean); }
SchemaType SchemaType::integer() { return SchemaType(Kind::Integer); }
SchemaType SchemaType::number() { return SchemaType(Kind::Number); }

SchemaType SchemaType::choice(std::vector<std::string> choices) {
    SchemaType t(Kind::Choice);
    t.choices_ = std::move(choices);
    return t;
}

// The element sits behind a pointer to const, so copies of the type share it and none can change
// it for the others.
SchemaType SchemaType::arrayOf(SchemaType element) {
    SchemaType t(Kind::Array);
    t.element_ = std::make_shared<const SchemaType>(std::move(element));
    return t;
}

SchemaType SchemaType::record(GenerationSchema schema) {
    SchemaType t(Kind::Record);
    t.record_ = std::make_shared<const GenerationSchema>(std::move(schema));
    return t;
}

// Compares nested types by content, since equal schemas built separately hold different pointers.
// The null checks must come before the dereferences. Choices compare in order: {"a", "b"} differs
// from {"b", "a"}.
bool operator==(const SchemaType& a, const SchemaType& b) {
    if (a.kind_ != b.kind_ || a.choices_ != b.choices_) return false;
    if ((a.element_ == nullptr) != (b.element_ == nullptr)) return false;
    if (a.element_ && !(*a.element_ == *b.element_)) return false;
    if ((a.record_ == nullptr) != (b.record_ == nullptr)) return false;
    if (a.record_ && !(*a.record_ == *b.record_)) return false;
    return true;
}

std::string SchemaType::jsonSchema() const { return detail::schemaJSON(*this).dump(); }

Status SchemaType::validate(const Value& value, const std::string& path) const {
    switch (kind_) {
        case Kind::String:
            if (!value.isString()) return mismatch(path, "a text");
            return {};
        case Kind::Boolean:
            if (!value.isBool()) return mismatch(path, "true or false");
            return {};
        case Kind::Integer:
            if (!value.asInt64()) return mismatch(path, "an integer");
            return {};
        case Kind::Number:
            // isNumber() has to come first, because the result of asDouble() is dereferenced
            // unchecked. Infinities and NaN are refused.
            if (!value.isNumber() || !std::isfinite(*value.asDouble())) return mismatch(path, "a number");
            return {};
        case Kind::Choice: {
            const auto* s = value.asString();
            if (!s) return mismatch(path, "one of the listed texts");
            for (const auto& c : choices_) {
                if (c == *s) return {};
            }
            return mismatch(path, "one of the listed texts");
        }
        case Kind::Array: {
            const auto* array = value.asArray();
            if (!array) return mismatch(path, "a list");
            for (std::size_t i = 0; i < array->size(); ++i) {
                // With path "edits", a bad "line" in the second record is reported as
                // "edits[1].line". An empty list fits any element type.
                if (auto s = element_->validate((*array)[i], path + "[" + std::to_string(i) + "]"); !s) return s;
            }
            return {};
        }
        case Kind::Record:
            return record_->validate(value, path);
    }
    return mismatch(path, "of a known type");
}

// The pointer leads into this schema's own field list, so it must not outlive the schema.
const SchemaField* GenerationSchema::field(std::string_view name) const {
    for (const auto& f : fields_) {
        if (f.name == name) return &f;
    }
    return nullptr;
}

std::string GenerationSchema::jsonSchema() const { return detail::schemaJSON(*this).dump(); }

Status GenerationSchema::validate(const GeneratedContent& content) const { return validate(content.value(), ""); }

// Works in two passes: first each declared field is looked up in the value, then each key of the
// value is looked up in the schema.
Status GenerationSchema::validate(const Value& value, const std::string& path) const {
    const auto* dict = value.asDictionary();
    if (!dict) return mismatch(path, "a record");
    for (const auto& f : fields_) {
        const Value* v = value.find(f.name);
        // Null counts as absent, as it does in GeneratedContent::optional(): an optional field
        // passes, a required one is reported missing.
        if (!v || v->isNull()) {
            if (f.isOptional) continue;
            return makeError(LanguageModelErrorCode::InvalidGeneratedContent,
                             "the required field \"" + join(path, f.name) + "\" is missing");
        }
        if (auto s = f.type.validate(*v, join(path, f.name)); !s) return s;
    }
    // Refuses keys the schema does not declare, so a misspelt optional field gives an error
    // instead of being silently ignored. This is the counterpart of "additionalProperties": false
    // in the JSON.
    for (const auto& [key, v] : *dict) {
        if (!field(key)) {
            return makeError(LanguageModelErrorCode::InvalidGeneratedContent,
                             "\"" + join(path, key) + "\" is not a field of the schema");
        }
    }
    return {};
}

namespace detail {

// The ordered JSON type keeps keys as inserted; nlohmann's default one would sort them by name,
// and fields would lose their declared order.
nlohmann::ordered_json schemaJSON(const SchemaType& type) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    switch (type.kind()) {
        case SchemaType::Kind::String: out["type"] = "string"; break;
        case SchemaType::Kind::Boolean: out["type"] = "boolean"; break;
        case SchemaType::Kind::Integer: out["type"] = "integer"; break;
        case SchemaType::Kind::Number: out["type"] = "number"; break;
        case SchemaType::Kind::Choice:
            out["type"] = "string";
            out["enum"] = type.choices();
            break;
        case SchemaType::Kind::Array:
            out["type"] = "array";
            out["items"] = schemaJSON(*type.element());
            break;
        // A record brings its own complete object, so the empty one made above is dropped.
        case SchemaType::Kind::Record: return schemaJSON(*type.recordSchema());
    }
    return out;
}

nlohmann::ordered_json schemaJSON(const GenerationSchema& schema) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["type"] = "object";
    if (!schema.description().empty()) out["description"] = schema.description();
    nlohmann::ordered_json properties = nlohmann::ordered_json::object();
    nlohmann::ordered_json required = nlohmann::ordered_json::array();
    for (const auto& f : schema.fields()) {
        nlohmann::ordered_json property = schemaJSON(f.type);
        // For a record field this replaces the description the record's schema wrote for itself;
        // without a field description, the record's own stays.
        if (!f.description.empty()) property["description"] = f.description;
        properties[f.name] = std::move(property);
        // Optional fields are marked only by their absence from "required"; their type does not
        // mention null, although validate() accepts it.
        if (!f.isOptional) required.push_back(f.name);
    }
    out["properties"] = std::move(properties);
    out["required"] = std::move(required);
    out["additionalProperties"] = false;
    return out;
}

}  // namespace detail

}  // namespace outside::lm
