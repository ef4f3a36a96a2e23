#include "Panemoor/BulkInference/KRTAgentControllerMetricsDictionary.h"

nlohmann::ordered_json KRTAgentControllerMetricsDictionary::encode() const {
    auto out = nlohmann::ordered_json::object();
    for (const auto& [role, metrics] : metrics_) {
        // Metrics whose encoding does not read back are written as null, never as a value
        // the result could not hold.
        auto encoded = nlohmann::ordered_json::parse(metrics.encodedJSON(), nullptr, false);
        out[role] = encoded.is_discarded() ? nlohmann::ordered_json() : std::move(encoded);
    }
    return out;
}

std::set<std::string> KRTAgentControllerMetricsDictionary::modelTags() const {
    std::set<std::string> tags;
    for (const auto& [role, metrics] : metrics_) tags.insert(metrics.modelTags.begin(), metrics.modelTags.end());
    return tags;
}
