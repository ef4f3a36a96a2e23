/*
 * Builds one benchmark scenario from a subtest's input and its tabs, and writes it as JSON.
 * BenchmarkScenarioData::make fills the record and sets the page texts beside it; encode() then
 * has encodeJSON() gather the nested records' own encode() results and hands the tree to the
 * shared encoder, the one step that can report an error. The JSON type keeps insertion order, so
 * the order of the statements and initialisers here is the order of the members in the written
 * text.
 */
#include "Panemoor/BulkInference/BenchmarkScenarioData.h"

#include "Outside/Dispatch/Queue.h"
#include "Outside/Velloway/Agents/KRTAgentControllerMetrics.h"

using json = nlohmann::ordered_json;

namespace bulk_inference_scenario {
// The persona whose device the scenarios describe.
constexpr const char* kPersona = "persona_MARISOL_QUENBY";
}  // namespace bulk_inference_scenario
using namespace bulk_inference_scenario;

json SelectedEntity::encode() const {
    return json{{"entity_id", entityId}, {"entity_type", entityType}, {"__type_id__", typeId}, {"__version__", version}};
}

json OnscreenContext::encode() const {
    // Starts as an array so that a scenario with nothing selected writes [] and not null.
    auto entities = json::array();
    for (const auto& entity : selectedEntities) entities.push_back(entity.encode());
    return json{{"app_in_focus", appInFocus}, {"selected_entities", std::move(entities)}};
}

json LumoraTab::encode() const { return json{{"__type_id__", typeId}, {"__version__", version}, {"id", id}, {"name", name}, {"url", url}}; }

outside::Date DeviceStateModifications::fixedDeviceTime() {
    // Parsed on the first call and kept for the process. 14:00 at seven hours behind UTC is the
    // instant 21:00 UTC.
    static const outside::Date time = *outside::Date::fromISO8601("2024-07-30T14:00:00-07:00");
    return time;
}

json DeviceStateModifications::encode() const {
    // An explicit object, so no tabs gives {} and not null. The map hands its tabs over sorted by
    // identifier as text, not in tab order: with ten or more tabs, "…_tab_10" is written before
    // "…_tab_2".
    auto tabs = json::object();
    for (const auto& [identifier, tab] : lumoraTabs) tabs[identifier] = tab.encode();
    return json{{"__type_id__", typeId},
                {"__version__", version},
                {"onscreen_context", onscreenContext.encode()},
                {"lumora_tabs", std::move(tabs)},
                {"device_state_current_time", *deviceStateCurrentTime.iso8601Text()}};
}

json UserSystemPromptAugmentations::encode() const {
    return json{{"user_profile_augmentation", userProfileAugmentation}, {"user_conversation_steps", userConversationSteps}};
}

json Metadata::encode() const { return json{{"description", description}}; }

json EvalCriteria::encode() const {
    return json{{"goal_completion", json{{"goal", goalCompletion.goal}}},
                {"tool_selection", json{{"expected_tools", toolSelection.expectedTools}}},
                {"step_efficiency", json{{"expected_steps", stepEfficiency.expectedSteps}}}};
}

json BenchmarkScenarioData::encodeJSON() const {
    auto out = json::object();
    out["__type_id__"] = typeId;
    out["__version__"] = version;
    out["created_at"] = *createdAt.iso8601Text();
    out["device_state_id"] = deviceStateId;
    out["device_state_modifications"] = deviceStateModifications.encode();
    out["difficulty"] = difficulty;
    out["eval_criteria"] = evalCriteria.encode();
    out["metadata"] = metadata.encode();
    out["scenario_id"] = scenarioId;
    out["updated_at"] = *updatedAt.iso8601Text();
    out["user_initial_query"] = userInitialQuery;
    out["user_system_prompt_augmentations"] = userSystemPromptAugmentations.encode();
    return out;
}

outside::Result<std::string> BenchmarkScenarioData::encode() const { return KRTAgentControllerMetrics::encoder.encode(encodeJSON()); }

// Absent optional input turns into a default or an empty value here, so encoding needs no case for
// a missing member.
BenchmarkScenario BenchmarkScenarioData::make(const BenchmarkScenarioInput& input, const std::vector<KRTBulkIntelligenceInferenceTabInfo>& tabs) {
    BenchmarkScenario out;
    auto& device = out.data.deviceStateModifications;
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        const auto& tab = tabs[i];
        // The number starts at 1 and appears only when there are several tabs: for the subtest
        // "news", one tab gives "news_tab", two give "news_tab_1" and "news_tab_2".
        const std::string key = input.subtestName + "_" + (tabs.size() == 1 ? std::string("tab") : "tab_" + std::to_string(i + 1));
        const std::string identifier = "lumora_tabs:" + key;
        // The identifier is both the map key and the tab's own id, and a selected entity refers to
        // its tab by the same text, so the three must stay equal. The page text goes under the
        // shorter key, without the "lumora_tabs:" prefix.
        device.lumoraTabs[identifier] = LumoraTab{.id = identifier, .name = tab.title(), .url = tab.urlString()};
        out.pageTexts.emplace_back(key, tab.domRepresentation());
        if (tab.isActive()) device.onscreenContext.selectedEntities.push_back(SelectedEntity{.entityId = identifier});
    }
    auto& data = out.data;
    data.createdAt = outside::dispatch::wallNow();
    data.updatedAt = outside::dispatch::wallNow();
    data.deviceStateId = kPersona;
    data.difficulty = input.difficulty.value_or("medium");
    data.evalCriteria = EvalCriteria{{input.goal}, {input.expectedTools}, {input.expectedSteps}};
    data.metadata.description = input.description.value_or("");
    data.scenarioId = input.subtestName;
    data.userInitialQuery = input.prompt;
    data.userSystemPromptAugmentations = {input.additionalUserInstructions.value_or(""), input.conversationSteps.value_or(std::vector<std::string>{})};
    return out;
}
