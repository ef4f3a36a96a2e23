// What a model is asked to generate: a record schema (an ordered list of fields, each with a
// name, a description for the model, a type, and required or optional) and the types its
// fields may have (text, Boolean, integer, number, a choice among fixed texts, a list, a nested
// record).
//
// A schema is shown to the model as a JSON schema (jsonSchema(): an object whose properties keep
// the fields' order, "required" listing the required ones, no additional properties), and the
// values a model generated are checked against it (validate()) before anything reads them.
//
// Plain value types; nested types are shared and immutable, so copies are cheap.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"

namespace outside::lm {

class GenerationSchema;
class GeneratedContent;

class SchemaType {
public:
    enum class Kind { String, Boolean, Integer, Number, Choice, Array, Record };

    static SchemaType string();
    static SchemaType boolean();
    static SchemaType integer();
    static SchemaType number();
    // A text that is one of `choices`, offered to the model in this order.
    static SchemaType choice(std::vector<std::string> choices);
    static SchemaType arrayOf(SchemaType element);
    static SchemaType record(GenerationSchema schema);

    Kind kind() const { return kind_; }
    const std::vector<std::string>& choices() const { return choices_; }
    // The element type of an Array; null for every other kind.
    const SchemaType* element() const { return element_.get(); }
    // The schema of a Record; null for every other kind.
    const GenerationSchema* recordSchema() const { return record_.get(); }

    // The JSON schema of this type (a JSON object, as text).
    std::string jsonSchema() const;
    // InvalidGeneratedContent naming `path` when `value` does not fit.
    Status validate(const Value& value, const std::string& path) const;

    friend bool operator==(const SchemaType& a, const SchemaType& b);

private:
    explicit SchemaType(Kind kind) : kind_(kind) {}
    Kind kind_;
    std::vector<std::string> choices_;
    std::shared_ptr<const SchemaType> element_;
    std::shared_ptr<const GenerationSchema> record_;
};

struct SchemaField {
    std::string name;
    // Shown to the model.
    std::string description;
    SchemaType type;
    // The model may leave an optional field out (or give it null).
    bool isOptional = false;

    static SchemaField required(std::string name, std::string description, SchemaType type) {
        return {std::move(name), std::move(description), std::move(type), false};
    }
    static SchemaField optional(std::string name, std::string description, SchemaType type) {
        return {std::move(name), std::move(description), std::move(type), true};
    }
    friend bool operator==(const SchemaField&, const SchemaField&) = default;
};

class GenerationSchema {
public:
    GenerationSchema() = default;
    // `name` names the record to the model (a structured answer's schema name); letters,
    // digits, '_' and '-' reach the server, anything else becomes '_'.
    GenerationSchema(std::string name, std::string description, std::vector<SchemaField> fields)
        : name_(std::move(name)), description_(std::move(description)), fields_(std::move(fields)) {}

    const std::string& name() const { return name_; }
    const std::string& description() const { return description_; }
    const std::vector<SchemaField>& fields() const { return fields_; }
    const SchemaField* field(std::string_view name) const;

    // The JSON schema of the record (a JSON object, as text), its properties in field order.
    std::string jsonSchema() const;
    // Checks generated values against the schema: a dictionary holding every required field,
    // each present field of its type, and no field the schema does not name.
    // InvalidGeneratedContent naming the first field that does not fit.
    Status validate(const GeneratedContent& content) const;
    Status validate(const Value& value, const std::string& path = "") const;

    friend bool operator==(const GenerationSchema&, const GenerationSchema&) = default;

private:
    std::string name_;
    std::string description_;
    std::vector<SchemaField> fields_;
};

}  // namespace outside::lm
