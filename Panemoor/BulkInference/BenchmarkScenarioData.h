// The benchmark scenario an assistant evaluation outside this system reads: the user's query,
// the device state it sees (the app in focus, the selected tabs, the open tabs, a fixed clock),
// the user's profile and conversation, and the grading criteria. Only written.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Outside/Dispatch/Date.h"
#include "Panemoor/BulkInference/KRTBulkIntelligenceInferenceTabInfo.h"

struct BenchmarkScenarioInput {
    std::string subtestName;
    std::string prompt;
    std::optional<std::string> difficulty;
    std::optional<std::string> description;
    std::string goal;
    std::vector<std::string> expectedTools;
    std::int64_t expectedSteps = 0;
    std::optional<std::string> additionalUserInstructions;
    std::optional<std::vector<std::string>> conversationSteps;
};

struct BenchmarkScenarioData {
    // The scenario as it is written ("created_at" and "updated_at" from the clock).
    nlohmann::ordered_json scenario;
    // Tab key ("<subtest>_tab" or "<subtest>_tab_<n>") to the tab's page text, in tab order.
    std::vector<std::pair<std::string, std::string>> pageTexts;

    static BenchmarkScenarioData make(const BenchmarkScenarioInput& input, const std::vector<KRTBulkIntelligenceInferenceTabInfo>& tabs);
    // Pretty-printed, "/" as it is; bytes that are no UTF-8 written as U+FFFD.
    std::string encode() const { return scenario.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace); }
};
