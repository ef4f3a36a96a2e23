// The context staging subtest: opens its pages and runs their scripts like every subtest, does
// nothing of its own, and asks the harness to leave the browser running afterwards.
#pragma once

#include "Panemoor/BulkInference/KRTBulkIntelligenceInferenceSubtest.h"

class KRTContextStagingSubtest : public KRTBulkIntelligenceInferenceJSONSubtest {
public:
    using Configuration = KRTBulkIntelligenceInferencePageListConfiguration;

    // What the run returns: that the staging finished, always.
    struct Output {
        bool finishedStaging = true;
        nlohmann::ordered_json encode() const { return nlohmann::ordered_json{{"finishedStaging", finishedStaging}}; }
    };

    // No model takes part: no fields, no model tags. The run never makes one.
    class Metrics : public KRTBulkIntelligenceInferenceMetrics {
    public:
        outside::Result<nlohmann::ordered_json> encode() const override { return nlohmann::ordered_json::object(); }
        std::set<std::string> modelTags() const override { return {}; }
    };

    explicit KRTContextStagingSubtest(Configuration configuration) : configuration_(std::move(configuration)) {}

    KRTBulkIntelligenceInferenceSubtestType subtestType() const override { return KRTBulkIntelligenceInferenceSubtestType::contextStaging; }
    bool skipsTermination() const override { return true; }
    const Configuration& configuration() const override { return configuration_; }
    void runInference(const std::shared_ptr<KRTBulkIntelligenceInferenceController>&, MetricsSlot, InferenceCompletion completion) override {
        completion(Output{}.encode());
    }

private:
    Configuration configuration_;
};
