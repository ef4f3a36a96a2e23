// The system assistant subtest: exports the open tabs, the configured prompt, user data and
// grading criteria as a benchmark scenario for an assistant evaluation outside this system,
// with each tab's page text beside it. Runs no model; its output is true.
#pragma once

#include "Panemoor/BulkInference/BenchmarkScenarioData.h"
#include "Panemoor/BulkInference/KRTBulkIntelligenceInferenceSubtest.h"

class KRTSystemAssistantSubtest : public KRTBulkIntelligenceInferenceSubtest {
public:
    class Configuration : public KRTBulkIntelligenceInferencePageListConfiguration {
    public:
        static outside::Result<Configuration> decode(const nlohmann::ordered_json& json);
        // Everything but the subtest name and the tabs.
        BenchmarkScenarioInput scenario;
    };

    explicit KRTSystemAssistantSubtest(Configuration configuration) : configuration_(std::move(configuration)) {}

    KRTBulkIntelligenceInferenceSubtestType subtestType() const override { return KRTBulkIntelligenceInferenceSubtestType::systemAssistantPrompt; }
    const Configuration& configuration() const override { return configuration_; }
    void runInference(const std::shared_ptr<KRTBulkIntelligenceInferenceController>& controller, MetricsSlot metrics,
                      InferenceCompletion completion) override;

private:
    Configuration configuration_;
};
