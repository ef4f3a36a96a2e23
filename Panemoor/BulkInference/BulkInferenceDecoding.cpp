/*
 * Reads a configuration object one key at a time, checks each value's type and gathers what was
 * accepted in encoded_, ready to be written back. Nothing here throws for a bad value: the first
 * error is kept, the failing read returns an empty value, and the caller can read all its keys
 * before it looks at the error once. The typed readers share find() for optional keys and
 * required() for the type check.
 */
#include "Panemoor/BulkInference/_BulkInferenceDecoding.h"

namespace bulk_inference {

using json = nlohmann::ordered_json;

outside::Error decodingError(std::string description) { return outside::Error::withDescription(kDecodingErrorDomain, 0, std::move(description)); }

ConfigurationReader::ConfigurationReader(const json& object) : object_(object) {
    if (!object_.is_object()) fail("The configuration is not an object");
}

// A null value counts as absent. The constructor only records that its input is no object, so
// later reads still arrive here and find nothing. The pointer returned points into object_.
const json* ConfigurationReader::find(const char* key) const {
    if (!object_.is_object()) return nullptr;
    auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) return nullptr;
    return &*it;
}

// Later errors are dropped: if "page" is missing and "title" is a number, the caller hears of
// "page".
void ConfigurationReader::fail(std::string description) {
    if (!error_) error_ = decodingError(std::move(description));
}

const json* ConfigurationReader::required(const char* key, json::value_t type) {
    const json* value = find(key);
    if (!value) {
        fail(std::string("The key “") + key + "” is missing");
        return nullptr;
    }
    // The library stores a parsed 5 as unsigned and -5 as signed, two different type values.
    // Comparing type() alone would refuse the 5; is_number_integer() takes both, and still refuses
    // 5.0.
    const bool matches = type == json::value_t::number_integer ? value->is_number_integer() : value->type() == type;
    if (!matches) {
        fail(std::string("The value of “") + key + "” has the wrong type");
        return nullptr;
    }
    return value;
}

std::string ConfigurationReader::string(const char* key) {
    const json* value = required(key, json::value_t::string);
    if (!value) return {};
    encoded_[key] = *value;
    return value->get<std::string>();
}

// Absent or null is no error, but a present value of the wrong type is. The test of error_ also
// sees errors from earlier keys, so after one of those even a good text comes back as nullopt.
std::optional<std::string> ConfigurationReader::optionalString(const char* key) {
    if (!find(key)) return std::nullopt;
    auto value = string(key);
    if (error_) return std::nullopt;
    return value;
}

std::optional<bool> ConfigurationReader::optionalBool(const char* key) {
    if (!find(key)) return std::nullopt;
    const json* value = required(key, json::value_t::boolean);
    if (!value) return std::nullopt;
    encoded_[key] = *value;
    return value->get<bool>();
}

std::int64_t ConfigurationReader::integer(const char* key) {
    const json* value = required(key, json::value_t::number_integer);
    if (!value) return 0;
    encoded_[key] = *value;
    return value->get<std::int64_t>();
}

// All or nothing: one element that is no text empties the result, and encoded_ gets the key only
// once the whole array has passed.
std::vector<std::string> ConfigurationReader::strings(const char* key) {
    const json* value = required(key, json::value_t::array);
    std::vector<std::string> out;
    if (!value) return out;
    for (const auto& element : *value) {
        if (!element.is_string()) {
            fail(std::string("An element of “") + key + "” is not a text");
            return {};
        }
        out.push_back(element.get<std::string>());
    }
    encoded_[key] = *value;
    return out;
}

std::optional<std::vector<std::string>> ConfigurationReader::optionalStrings(const char* key) {
    if (!find(key)) return std::nullopt;
    auto out = strings(key);
    if (error_) return std::nullopt;
    return out;
}

std::optional<std::vector<std::int64_t>> ConfigurationReader::optionalIntegers(const char* key) {
    if (!find(key)) return std::nullopt;
    const json* value = required(key, json::value_t::array);
    if (!value) return std::nullopt;
    std::vector<std::int64_t> out;
    for (const auto& element : *value) {
        if (!element.is_number_integer()) {
            fail(std::string("An element of “") + key + "” is not an integer");
            return std::nullopt;
        }
        out.push_back(element.get<std::int64_t>());
    }
    encoded_[key] = *value;
    return out;
}

// What goes into encoded_ is each page's own encoding, not the input as it stood.
std::vector<KRTBulkIntelligenceInferencePagePtr> ConfigurationReader::pages(const char* key) {
    const json* value = required(key, json::value_t::array);
    std::vector<KRTBulkIntelligenceInferencePagePtr> out;
    if (!value) return out;
    auto written = json::array();
    for (const auto& element : *value) {
        auto page = KRTBulkIntelligenceInferencePage::decode(element);
        if (!page) {
            if (!error_) error_ = page.error();
            return {};
        }
        // Has to come before the push below, which moves the page away.
        written.push_back((*page)->encode());
        out.push_back(std::move(*page));
    }
    encoded_[key] = std::move(written);
    return out;
}

// The key is passed on to the decoder along with the value. An absent key gives nullopt with no
// error and leaves encoded_ without the member.
std::optional<KRTBulkIntelligenceInferenceScripts> ConfigurationReader::scripts(const char* key) {
    const json* value = find(key);
    if (!value) return std::nullopt;
    auto scripts = KRTBulkIntelligenceInferenceScripts::decode(*value, key);
    if (!scripts) {
        if (!error_) error_ = scripts.error();
        return std::nullopt;
    }
    encoded_[key] = scripts->encode();
    return std::move(*scripts);
}

}  // namespace bulk_inference
