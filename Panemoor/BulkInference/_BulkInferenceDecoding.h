// Reading a subtest configuration: each read checks a key's presence and type, keeps the first
// failure, and copies what it read into the configuration's written form, in read order (the
// order of the configuration's own table). Keys nobody reads are left out of that form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Outside/Base/Error.h"
#include "Panemoor/BulkInference/KRTBulkIntelligenceInferencePage.h"
#include "Panemoor/BulkInference/KRTBulkIntelligenceInferenceScripts.h"
#include "Panemoor/BulkInference/KRTBulkIntelligenceInferenceSubtest.h"

namespace bulk_inference {

inline constexpr const char* kDecodingErrorDomain = "KRTBulkIntelligenceInferenceDecodingError";
outside::Error decodingError(std::string description);

class ConfigurationReader {
public:
    explicit ConfigurationReader(const nlohmann::ordered_json& object);

    std::string string(const char* key);
    std::optional<std::string> optionalString(const char* key);
    std::optional<bool> optionalBool(const char* key);
    std::int64_t integer(const char* key);
    std::vector<std::string> strings(const char* key);
    std::optional<std::vector<std::string>> optionalStrings(const char* key);
    std::optional<std::vector<std::int64_t>> optionalIntegers(const char* key);
    std::vector<KRTBulkIntelligenceInferencePagePtr> pages(const char* key);
    std::optional<KRTBulkIntelligenceInferenceScripts> scripts(const char* key);
    // An array of objects, each read by `read` (which gets a reader of its own and answers the
    // element) and written back as it was read; empty after the first failure.
    template <typename Element, typename F>
    std::vector<Element> objects(const char* key, F&& read) {
        const nlohmann::ordered_json* value = required(key, nlohmann::ordered_json::value_t::array);
        std::vector<Element> out;
        if (!value) return out;
        auto written = nlohmann::ordered_json::array();
        for (const auto& element : *value) {
            ConfigurationReader nested(element);
            Element item = read(nested);
            if (nested.error_) {
                if (!error_) error_ = nested.error_;
                return {};
            }
            written.push_back(nested.encoded());
            out.push_back(std::move(item));
        }
        encoded_[key] = std::move(written);
        return out;
    }
    // A nested object read by `read`, which gets a reader of its own.
    template <typename F>
    void object(const char* key, F&& read) {
        const nlohmann::ordered_json* value = required(key, nlohmann::ordered_json::value_t::object);
        if (!value) return;
        ConfigurationReader nested(*value);
        read(nested);
        if (nested.error_ && !error_) error_ = nested.error_;
        encoded_[key] = nested.encoded();
    }

    const std::optional<outside::Error>& error() const { return error_; }
    const nlohmann::ordered_json& encoded() const { return encoded_; }

private:
    const nlohmann::ordered_json* find(const char* key) const;
    const nlohmann::ordered_json* required(const char* key, nlohmann::ordered_json::value_t type);
    void fail(std::string description);

    const nlohmann::ordered_json& object_;
    std::optional<outside::Error> error_;
    nlohmann::ordered_json encoded_ = nlohmann::ordered_json::object();
};

// A subtest of kind `Subtest` from its decoded configuration.
template <typename Subtest, typename Configuration>
outside::Result<std::shared_ptr<KRTBulkIntelligenceInferenceSubtest>> makeSubtest(outside::Result<Configuration> configuration) {
    if (!configuration) return configuration.error();
    return std::shared_ptr<KRTBulkIntelligenceInferenceSubtest>(std::make_shared<Subtest>(std::move(*configuration)));
}

}  // namespace bulk_inference
