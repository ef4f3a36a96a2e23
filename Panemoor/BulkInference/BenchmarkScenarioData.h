// The benchmark scenario an assistant evaluation outside this system reads: the user's query,
// the device state it sees (the app in focus, the selected tabs, the open tabs, a fixed clock),
// the user's profile and conversation, and the grading criteria. Only written: each record's
// members in the order they are declared, every member always present.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Outside/Base/Result.h"
#include "Outside/Dispatch/Date.h"
#include "Outside/Marrowin/Support/KRTCodableISO8601Date.h"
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

// An active tab the user has selected.
struct SelectedEntity {
    std::string entityId;
    std::string entityType = "LumoraTab";
    std::string typeId = "23d5498d-262b-49b1-82d9-3b1489b685d3";
    std::string version = "0.2.0";
    nlohmann::ordered_json encode() const;
};

struct OnscreenContext {
    std::string appInFocus = "com.zantic.mobilelumora";
    std::vector<SelectedEntity> selectedEntities;
    nlohmann::ordered_json encode() const;
};

struct LumoraTab {
    std::string typeId = "304648f0-09ab-4a53-b416-35df4abe0fd0";
    std::string version = "0.2.0";
    std::string id;
    std::string name;
    std::string url;
    nlohmann::ordered_json encode() const;
};

struct DeviceStateModifications {
    std::string typeId = "cce9d24b-d7b6-4237-b891-666b737fe999";
    std::string version = "0.4.2";
    OnscreenContext onscreenContext;
    // By tab identifier.
    std::map<std::string, LumoraTab> lumoraTabs;
    // The same instant in every scenario: 2024-07-30 14:00 at UTC-07:00.
    KRTCodableISO8601Date<outside::Date> deviceStateCurrentTime = fixedDeviceTime();
    nlohmann::ordered_json encode() const;
    static outside::Date fixedDeviceTime();
};

struct UserSystemPromptAugmentations {
    std::string userProfileAugmentation;
    std::vector<std::string> userConversationSteps;
    nlohmann::ordered_json encode() const;
};

struct Metadata {
    std::string description;
    nlohmann::ordered_json encode() const;
};

struct GoalCompletion {
    std::string goal;
};
struct ToolSelection {
    std::vector<std::string> expectedTools;
};
struct StepEfficiency {
    std::int64_t expectedSteps = 0;
};
struct EvalCriteria {
    GoalCompletion goalCompletion;
    ToolSelection toolSelection;
    StepEfficiency stepEfficiency;
    nlohmann::ordered_json encode() const;
};

struct BenchmarkScenario;

struct BenchmarkScenarioData {
    std::string typeId = "cdbad7f8-1fc1-486b-9040-1973a8f45432";
    std::string version = "0.4.2";
    KRTCodableISO8601Date<outside::Date> createdAt;
    std::string deviceStateId;
    DeviceStateModifications deviceStateModifications;
    std::string difficulty;
    EvalCriteria evalCriteria;
    Metadata metadata;
    std::string scenarioId;
    KRTCodableISO8601Date<outside::Date> updatedAt;
    std::string userInitialQuery;
    UserSystemPromptAugmentations userSystemPromptAugmentations;

    // The scenario for `tabs` (in tab order), with each tab's page text; the clock is read for
    // "created_at", then for "updated_at".
    static BenchmarkScenario make(const BenchmarkScenarioInput& input, const std::vector<KRTBulkIntelligenceInferenceTabInfo>& tabs);
    nlohmann::ordered_json encodeJSON() const;
    // The JSON text as the process's shared encoder writes it: pretty-printed, "/" as it is,
    // members in their order. Fails with the encoder's error when a text (a tab's title or
    // URL) is no UTF-8.
    outside::Result<std::string> encode() const;
};

// What the builder yields: the scenario, and each tab's page text under its tab key
// ("<subtest>_tab", or "<subtest>_tab_<n>" when there are several), in tab order.
struct BenchmarkScenario {
    BenchmarkScenarioData data;
    std::vector<std::pair<std::string, std::string>> pageTexts;
    outside::Result<std::string> encode() const { return data.encode(); }
};
