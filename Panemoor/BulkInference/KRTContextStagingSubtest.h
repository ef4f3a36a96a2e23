// The context staging subtest: opens its pages and runs their scripts like every subtest, does
// nothing of its own, and asks the harness to leave the browser running afterwards.
#pragma once

#include "Panemoor/BulkInference/KRTBulkIntelligenceInferenceSubtest.h"

class KRTContextStagingSubtest : public KRTBulkIntelligenceInferenceSubtest {
public:
    using Configuration = KRTBulkIntelligenceInferencePageListConfiguration;

    explicit KRTContextStagingSubtest(Configuration configuration) : configuration_(std::move(configuration)) {}

    KRTBulkIntelligenceInferenceSubtestType subtestType() const override { return KRTBulkIntelligenceInferenceSubtestType::contextStaging; }
    bool skipsTermination() const override { return true; }
    const Configuration& configuration() const override { return configuration_; }
    void runInference(const std::shared_ptr<KRTBulkIntelligenceInferenceController>&, MetricsSlot, InferenceCompletion completion) override {
        completion(nlohmann::ordered_json{{"finishedStaging", true}});
    }

private:
    Configuration configuration_;
};
