// The result document of one subtest run: what ran, what the feature produced or why it failed,
// what the page scripts found, the configuration used, where and when it ran, the subtest's
// measurements and when each phase began and ended. Only written, never read back.
#pragma once

#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Outside/Dispatch/Date.h"
#include "Panemoor/BulkInference/KRTBulkIntelligenceInferenceSubtest.h"

struct KRTBulkIntelligenceInferenceSubtestResult {
    // The web engine's bundle, whose version the environment names.
    static constexpr const char* kWebEngineBundleIdentifier = "com.zantic.Orvale";
    struct Timings {
        std::optional<outside::Date> pageLoadingStarted, pageLoadingFinished, javascriptActionsStarted, javascriptActionsFinished,
            inferenceStarted, inferenceFinished, validatorsStarted, validatorsFinished, javascriptExtractorsStarted,
            javascriptExtractorsFinished, errorThrown;
        nlohmann::ordered_json encode() const;
    };
    struct Environment {
        outside::Date timestamp;
        std::optional<std::string> platform;
        std::optional<std::string> build;
        std::optional<std::string> orvaleVersion;
        std::string lumoraVersion;
        std::string model;
        nlohmann::ordered_json encode() const;
    };

    KRTBulkIntelligenceInferenceSubtestType type;
    std::optional<nlohmann::ordered_json> result;
    std::optional<std::string> errorMessage;
    std::optional<std::map<std::string, bool>> validatorResults;
    std::optional<std::map<std::string, std::string>> extractorResults;
    nlohmann::ordered_json configuration;
    Environment environment;
    KRTBulkIntelligenceInferenceMetricsPtr metrics;
    Timings timings;

    // Fills the environment from the clock, the system and the model tags of `metrics`.
    static KRTBulkIntelligenceInferenceSubtestResult make(KRTBulkIntelligenceInferenceSubtestType type, std::optional<nlohmann::ordered_json> result,
                                                          std::optional<std::string> errorMessage,
                                                          std::optional<std::map<std::string, bool>> validatorResults,
                                                          std::optional<std::map<std::string, std::string>> extractorResults,
                                                          nlohmann::ordered_json configuration, KRTBulkIntelligenceInferenceMetricsPtr metrics,
                                                          Timings timings);
    // "Not Set" without metrics; else the sorted tags joined by ", ".
    static std::string modelText(const KRTBulkIntelligenceInferenceMetrics* metrics);

    nlohmann::ordered_json encode() const;
};

// The shared encoder of results: pretty-printed JSON, two spaces a level.
std::string KRTBulkIntelligenceInferenceEncode(const nlohmann::ordered_json& json);

// One field of a comma-separated report: quoted, with its quotes doubled, when it holds a comma,
// a quote or a line break.
std::string KRTBulkIntelligenceInferenceCSVField(const std::string& text);
