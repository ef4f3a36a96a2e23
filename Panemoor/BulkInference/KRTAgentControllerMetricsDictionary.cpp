#include "Panemoor/BulkInference/KRTAgentControllerMetricsDictionary.h"

nlohmann::ordered_json KRTAgentControllerMetricsDictionary::encode() const {
    auto out = nlohmann::ordered_json::object();
    for (const auto& [role, metrics] : metrics_) out[role] = nlohmann::ordered_json::parse(metrics.encodedJSON(), nullptr, false);
    return out;
}

std::set<std::string> KRTAgentControllerMetricsDictionary::modelTags() const {
    std::set<std::string> tags;
    for (const auto& [role, metrics] : metrics_) tags.insert(metrics.modelTags.begin(), metrics.modelTags.end());
    return tags;
}
