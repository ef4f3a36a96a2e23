// The metrics of the agents a feature ran, by role: written as one JSON object of role to the
// agent's own metrics as the shared encoder writes them (failing when it refuses one); its
// model tags are every agent's tags together.
#pragma once

#include <map>
#include <string>

#include "Outside/Velloway/Agents/KRTAgentControllerMetrics.h"
#include "Panemoor/BulkInference/KRTBulkIntelligenceInferenceSubtest.h"

class KRTAgentControllerMetricsDictionary : public KRTBulkIntelligenceInferenceMetrics {
public:
    explicit KRTAgentControllerMetricsDictionary(std::map<std::string, KRTAgentControllerMetrics> metrics) : metrics_(std::move(metrics)) {}
    const std::map<std::string, KRTAgentControllerMetrics>& metrics() const { return metrics_; }
    outside::Result<nlohmann::ordered_json> encode() const override;
    std::set<std::string> modelTags() const override;

private:
    std::map<std::string, KRTAgentControllerMetrics> metrics_;
};
