#include "Panemoor/BulkInference/BenchmarkScenarioData.h"

#include "Outside/Dispatch/Queue.h"

using json = nlohmann::ordered_json;

namespace bulk_inference_scenario {
constexpr const char* kScenarioVersion = "0.4.2";
constexpr const char* kEntityVersion = "0.2.0";
// The persona whose device the scenarios describe.
constexpr const char* kPersona = "persona_MARISOL_QUENBY";
}  // namespace bulk_inference_scenario
using namespace bulk_inference_scenario;

BenchmarkScenarioData BenchmarkScenarioData::make(const BenchmarkScenarioInput& input, const std::vector<KRTBulkIntelligenceInferenceTabInfo>& tabs) {
    BenchmarkScenarioData out;
    json tabMap = json::object();
    json selected = json::array();
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        const auto& tab = tabs[i];
        const std::string key = input.subtestName + "_" + (tabs.size() == 1 ? std::string("tab") : "tab_" + std::to_string(i + 1));
        const std::string identifier = "lumora_tabs:" + key;
        tabMap[identifier] = json{{"__type_id__", "304648f0-09ab-4a53-b416-35df4abe0fd0"}, {"__version__", kEntityVersion},
                                  {"id", identifier}, {"name", tab.title()}, {"url", tab.urlString()}};
        out.pageTexts.emplace_back(key, tab.domRepresentation());
        if (tab.isActive()) {
            selected.push_back(json{{"entity_id", identifier}, {"entity_type", "LumoraTab"},
                                    {"__type_id__", "23d5498d-262b-49b1-82d9-3b1489b685d3"}, {"__version__", kEntityVersion}});
        }
    }
    const auto deviceTime = outside::Date::fromISO8601("2024-07-30T14:00:00-07:00");
    json device = json::object();
    device["__type_id__"] = "cce9d24b-d7b6-4237-b891-666b737fe999";
    device["__version__"] = kScenarioVersion;
    device["onscreen_context"] = json{{"app_in_focus", "com.zantic.mobilelumora"}, {"selected_entities", std::move(selected)}};
    device["lumora_tabs"] = std::move(tabMap);
    device["device_state_current_time"] = deviceTime ? deviceTime->iso8601() : std::string();
    const auto createdAt = outside::dispatch::wallNow();
    const auto updatedAt = outside::dispatch::wallNow();

    json& s = out.scenario;
    s = json::object();
    s["__type_id__"] = "cdbad7f8-1fc1-486b-9040-1973a8f45432";
    s["__version__"] = kScenarioVersion;
    s["created_at"] = createdAt.iso8601();
    s["device_state_id"] = kPersona;
    s["device_state_modifications"] = std::move(device);
    s["difficulty"] = input.difficulty.value_or("medium");
    s["eval_criteria"] = json{{"goal_completion", json{{"goal", input.goal}}},
                              {"tool_selection", json{{"expected_tools", input.expectedTools}}},
                              {"step_efficiency", json{{"expected_steps", input.expectedSteps}}}};
    s["metadata"] = json{{"description", input.description.value_or("")}};
    s["scenario_id"] = input.subtestName;
    s["updated_at"] = updatedAt.iso8601();
    s["user_initial_query"] = input.prompt;
    s["user_system_prompt_augmentations"] = json{{"user_profile_augmentation", input.additionalUserInstructions.value_or("")},
                                                 {"user_conversation_steps", input.conversationSteps.value_or(std::vector<std::string>{})}};
    return out;
}
