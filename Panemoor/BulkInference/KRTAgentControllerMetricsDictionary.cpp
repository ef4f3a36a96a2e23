#include "Panemoor/BulkInference/KRTAgentControllerMetricsDictionary.h"

outside::Result<nlohmann::ordered_json> KRTAgentControllerMetricsDictionary::encode() const {
    // Each role's member is the record as the shared encoder writes it. A record the encoder
    // refuses (text that is no UTF-8) fails the dictionary, and with it the result that holds it.
    auto text = KRTAgentControllerMetrics::encoder.encode(metrics_);
    if (!text) return text.error();
    // The encoder's own text always reads back; parsing keeps its member order.
    return nlohmann::ordered_json::parse(*text);
}

std::set<std::string> KRTAgentControllerMetricsDictionary::modelTags() const {
    std::set<std::string> tags;
    for (const auto& [role, metrics] : metrics_) tags.merge(metrics.modelTags());
    return tags;
}
