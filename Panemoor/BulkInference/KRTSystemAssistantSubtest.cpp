/*
 * Turns a decoded configuration and the host's tabs into supplemental files. `decode` fills the
 * configuration, `scenarioInput` flattens it, and `runInference` takes that input before it asks
 * the host for its tabs. Once they arrive, the work moves to the main queue, where the scenario is
 * built and encoded, then reported. The first failure on that path becomes the run's result and
 * stops what would follow.
 */
#include "Panemoor/BulkInference/KRTSystemAssistantSubtest.h"

#include "Outside/Dispatch/Queue.h"
#include "Panemoor/BulkInference/KRTBulkIntelligenceInferenceController.h"
#include "Panemoor/BulkInference/_BulkInferenceDecoding.h"

using json = nlohmann::ordered_json;

outside::Result<KRTSystemAssistantSubtest::Configuration> KRTSystemAssistantSubtest::Configuration::decode(const json& object) {
    bulk_inference::ConfigurationReader reader(object);
    // The reads below are not checked one by one. `finishReading` hands back the failure, if there
    // is one, so the values gathered in `out` count only once that call has passed.
    Configuration out;
    out.pages_ = reader.pages("pages");
    out.prompt = reader.string("prompt");
    reader.object("evaluation", [&](bulk_inference::ConfigurationReader& evaluation) {
        out.evaluation.goal = evaluation.string("goal");
        out.evaluation.expectedTools = evaluation.strings("expectedTools");
        out.evaluation.expectedSteps = evaluation.integer("expectedSteps");
    });
    reader.object("user", [&](bulk_inference::ConfigurationReader& user) {
        out.user.additionalUserInstructions = user.optionalString("additionalUserInstructions");
        out.user.conversationSteps = user.optionalStrings("conversationSteps");
    });
    out.difficulty = reader.optionalString("difficulty");
    out.description = reader.optionalString("description");
    out.readScripts(reader);
    if (auto failed = out.finishReading(reader)) return *failed;
    return out;
}

BenchmarkScenarioInput KRTSystemAssistantSubtest::Configuration::scenarioInput(std::string subtestName) const {
    // The braces fill `BenchmarkScenarioInput` by position. `difficulty` and `description` are
    // neighbours of the same type, so swapping them here, or in the struct alone, would still
    // compile and mislabel both.
    return {std::move(subtestName), prompt, difficulty, description, evaluation.goal, evaluation.expectedTools, evaluation.expectedSteps,
            user.additionalUserInstructions, user.conversationSteps};
}

const KRTTextExtractionConfiguration& KRTSystemAssistantSubtest::textExtractionConfiguration() {
    static const KRTTextExtractionConfiguration configuration = [] {
        KRTTextExtractionConfiguration made;
        made.includeRects = true;
        made.urlRepresentation = KRTTextExtractionURLRepresentation::fullURLs;
        return made;
    }();
    return configuration;
}

void KRTSystemAssistantSubtest::runInference(const std::shared_ptr<KRTBulkIntelligenceInferenceController>& controller, MetricsSlot,
                                             InferenceCompletion completion) {
    // Taken by value before the first asynchronous step, so the callbacks need no pointer to this
    // subtest and keep the name that was current when the run began.
    auto input = configuration_.scenarioInput(controller->currentSubtestName().value_or(""));
    auto delegate = controller->intelligenceDelegate();
    if (!delegate) return completion(KRTBulkIntelligenceInferenceController::error(KRTBulkIntelligenceInferenceController::ErrorCode::delegateNotSet));
    delegate->getTabInformation(*controller, textExtractionConfiguration(), [controller, input = std::move(input), completion = std::move(completion)](auto tabs) mutable {
        outside::dispatch::Queue::main()->async([controller, input = std::move(input), tabs = std::move(tabs), completion = std::move(completion)] {
            if (!tabs) return completion(tabs.error());
            auto scenario = BenchmarkScenarioData::make(input, *tabs);
            // Encoding comes before any report, so a scenario that cannot be encoded leaves no
            // page text behind.
            auto encoded = scenario.encode();
            if (!encoded) return completion(encoded.error());
            // Page texts go first and the scenario last: a reported scenario therefore has all its
            // texts reported already. A text under the key `k` is named
            // "benchmark-scenarios-data/k".
            for (const auto& [key, text] : scenario.pageTexts) {
                if (auto reported = controller->reportSupplementalData(text, "benchmark-scenarios-data/" + key, KRTBulkIntelligenceInferenceContentType::plainText); !reported) {
                    return completion(reported.error());
                }
            }
            if (auto reported = controller->reportSupplementalData(*encoded, "benchmark-scenarios/" + input.subtestName, KRTBulkIntelligenceInferenceContentType::json); !reported) {
                return completion(reported.error());
            }
            completion(json(true));
        });
    });
}
