// The system assistant subtest: exports the open tabs, the configured prompt, user data and
// grading criteria as a benchmark scenario for an assistant evaluation outside this system,
// with each tab's page text beside it. Runs no model; its output is true.
#pragma once

#include "Panemoor/BulkInference/BenchmarkScenarioData.h"
#include "Panemoor/BulkInference/KRTBulkIntelligenceInferenceSubtest.h"
#include "Panemoor/WebViewHelpers/WebView/WebViewTextExtraction.h"

class KRTSystemAssistantSubtest : public KRTBulkIntelligenceInferenceJSONSubtest {
public:
    // What a grader checks.
    struct EvaluationConfiguration {
        std::string goal;
        std::vector<std::string> expectedTools;
        std::int64_t expectedSteps = 0;
    };
    // The user's side: extra instructions about the user and the later turns.
    struct UserConfiguration {
        std::optional<std::string> additionalUserInstructions;
        std::optional<std::vector<std::string>> conversationSteps;
    };
    class Configuration : public KRTBulkIntelligenceInferencePageListConfiguration {
    public:
        static outside::Result<Configuration> decode(const nlohmann::ordered_json& json);
        std::string prompt;
        EvaluationConfiguration evaluation;
        UserConfiguration user;
        std::optional<std::string> difficulty;
        std::optional<std::string> description;
        // The scenario's input for the subtest named `subtestName`: everything but the tabs.
        BenchmarkScenarioInput scenarioInput(std::string subtestName) const;
    };
    // No model takes part: no fields, no model tags. The run never makes one.
    class Metrics : public KRTBulkIntelligenceInferenceMetrics {
    public:
        outside::Result<nlohmann::ordered_json> encode() const override { return nlohmann::ordered_json::object(); }
        std::set<std::string> modelTags() const override { return {}; }
    };

    // The page text of the tabs: the engine's defaults with each element's rectangle and full
    // URLs. One value for the process, made on first use, apart from the clustering subtests'.
    static const KRTTextExtractionConfiguration& textExtractionConfiguration();

    explicit KRTSystemAssistantSubtest(Configuration configuration) : configuration_(std::move(configuration)) {}

    KRTBulkIntelligenceInferenceSubtestType subtestType() const override { return KRTBulkIntelligenceInferenceSubtestType::systemAssistantPrompt; }
    const Configuration& configuration() const override { return configuration_; }
    void runInference(const std::shared_ptr<KRTBulkIntelligenceInferenceController>& controller, MetricsSlot metrics,
                      InferenceCompletion completion) override;

private:
    Configuration configuration_;
};
