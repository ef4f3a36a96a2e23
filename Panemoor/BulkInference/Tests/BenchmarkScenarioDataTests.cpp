#include <gtest/gtest.h>

#include "Panemoor/BulkInference/BenchmarkScenarioData.h"
#include "Panemoor/BulkInference/KRTSystemAssistantSubtest.h"

namespace bulk_inference_scenario_tests {
KRTBulkIntelligenceInferenceTabInfo tab(const std::string& title, bool active) {
    return {"https://news.example/" + title, outside::UUID::random(), title, active, "text of " + title};
}
}  // namespace bulk_inference_scenario_tests
using namespace bulk_inference_scenario_tests;

TEST(BenchmarkScenarioDataTest, TabsAreKeyedByTheSubtestNameAndNumberedOnlyWhenThereAreSeveral) {
    BenchmarkScenarioInput input{.subtestName = "s", .prompt = "Compare", .goal = "g", .expectedTools = {"open"}, .expectedSteps = 2};
    struct Case {
        std::vector<KRTBulkIntelligenceInferenceTabInfo> tabs;
        std::vector<std::string> keys;
        std::vector<std::string> selected;
    } cases[] = {
        {{}, {}, {}},
        {{tab("a", false)}, {"s_tab"}, {}},
        {{tab("a", true), tab("b", false), tab("c", true)}, {"s_tab_1", "s_tab_2", "s_tab_3"}, {"lumora_tabs:s_tab_1", "lumora_tabs:s_tab_3"}},
    };
    for (const auto& c : cases) {
        auto data = BenchmarkScenarioData::make(input, c.tabs);
        std::vector<std::string> keys, selected;
        for (const auto& [key, text] : data.pageTexts) keys.push_back(key);
        const auto device = data.data.encodeJSON()["device_state_modifications"];
        for (const auto& entity : device["onscreen_context"]["selected_entities"]) selected.push_back(entity["entity_id"]);
        EXPECT_EQ(keys, c.keys);
        EXPECT_EQ(selected, c.selected);
        EXPECT_EQ(device["lumora_tabs"].size(), c.tabs.size());
        for (const auto& key : c.keys) EXPECT_EQ(device["lumora_tabs"]["lumora_tabs:" + key]["id"], "lumora_tabs:" + key);
    }
}

TEST(BenchmarkScenarioDataTest, MissingChoicesTakeTheirDefaultsAndTheDeviceClockIsFixed) {
    auto data = BenchmarkScenarioData::make({.subtestName = "s", .prompt = "p", .goal = "g"}, {tab("a", true)});
    const auto s = data.data.encodeJSON();
    EXPECT_EQ(s["difficulty"], "medium");
    EXPECT_EQ(s["metadata"]["description"], "");
    EXPECT_EQ(s["user_system_prompt_augmentations"]["user_profile_augmentation"], "");
    EXPECT_TRUE(s["user_system_prompt_augmentations"]["user_conversation_steps"].empty());
    EXPECT_EQ(s["device_state_modifications"]["device_state_current_time"], "2024-07-30T21:00:00Z");
    EXPECT_LE(s["created_at"].get<std::string>(), s["updated_at"].get<std::string>());
    auto text = data.encode();
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("\"https://news.example/a\""), std::string::npos);
    EXPECT_EQ(s.begin().key(), "__type_id__");
}

TEST(BenchmarkScenarioDataTest, EveryRecordWritesItsMembersInItsOwnOrder) {
    const auto made = BenchmarkScenarioData::make({.subtestName = "s", .prompt = "p", .goal = "g", .expectedTools = {"open"}, .expectedSteps = 3}, {tab("a", true)});
    EXPECT_EQ(made.data.scenarioId, "s");
    EXPECT_EQ(made.data.evalCriteria.stepEfficiency.expectedSteps, 3);
    const auto s = made.data.encodeJSON();
    const auto& device = s["device_state_modifications"];
    auto keys = [](const nlohmann::ordered_json& object) {
        std::vector<std::string> out;
        for (const auto& [key, value] : object.items()) out.push_back(key);
        return out;
    };
    using Keys = std::vector<std::string>;
    struct Case {
        const nlohmann::ordered_json& record;
        Keys keys;
    } cases[] = {
        {s, {"__type_id__", "__version__", "created_at", "device_state_id", "device_state_modifications", "difficulty", "eval_criteria", "metadata",
             "scenario_id", "updated_at", "user_initial_query", "user_system_prompt_augmentations"}},
        {device, {"__type_id__", "__version__", "onscreen_context", "lumora_tabs", "device_state_current_time"}},
        {device["onscreen_context"], {"app_in_focus", "selected_entities"}},
        {device["onscreen_context"]["selected_entities"][0], {"entity_id", "entity_type", "__type_id__", "__version__"}},
        {device["lumora_tabs"]["lumora_tabs:s_tab"], {"__type_id__", "__version__", "id", "name", "url"}},
        {s["eval_criteria"], {"goal_completion", "tool_selection", "step_efficiency"}},
        {s["user_system_prompt_augmentations"], {"user_profile_augmentation", "user_conversation_steps"}},
    };
    for (const auto& c : cases) EXPECT_EQ(keys(c.record), c.keys) << c.record.dump();
    EXPECT_EQ(s["eval_criteria"]["step_efficiency"]["expected_steps"], 3);
    EXPECT_EQ(s["device_state_id"], "persona_MARISOL_QUENBY");
    EXPECT_EQ(device["lumora_tabs"]["lumora_tabs:s_tab"]["__version__"], "0.2.0");
    EXPECT_EQ(device["__version__"], "0.4.2");
}

TEST(BenchmarkScenarioDataTest, TheAssistantConfigurationKeepsItsEvaluationAndUserRecordsAndNeedsBoth) {
    const auto decoded = KRTSystemAssistantSubtest::Configuration::decode(nlohmann::ordered_json::parse(R"({"pages": [], "prompt": "Compare",
      "evaluation": {"goal": "a table", "expectedTools": ["open", "read"], "expectedSteps": 3},
      "user": {"additionalUserInstructions": "terse", "conversationSteps": ["and prices?"]}, "difficulty": "hard"})"));
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded->evaluation.goal, "a table");
    EXPECT_EQ(decoded->evaluation.expectedTools, (std::vector<std::string>{"open", "read"}));
    EXPECT_EQ(decoded->evaluation.expectedSteps, 3);
    EXPECT_EQ(decoded->user.additionalUserInstructions, std::optional<std::string>("terse"));
    const auto input = decoded->scenarioInput("s");
    EXPECT_EQ(input.subtestName, "s");
    EXPECT_EQ(input.prompt, "Compare");
    EXPECT_EQ(input.expectedSteps, 3);
    EXPECT_EQ(input.conversationSteps, (std::optional<std::vector<std::string>>{{"and prices?"}}));
    EXPECT_EQ(input.difficulty, std::optional<std::string>("hard"));
    EXPECT_FALSE(input.description);

    for (const char* broken : {R"({"pages": [], "prompt": "p", "evaluation": {"goal": "g", "expectedTools": [], "expectedSteps": 1}})",
                               R"({"pages": [], "prompt": "p", "evaluation": {"goal": "g", "expectedTools": [], "expectedSteps": "1"}, "user": {}})"})
        EXPECT_FALSE(KRTSystemAssistantSubtest::Configuration::decode(nlohmann::ordered_json::parse(broken)).ok()) << broken;
    EXPECT_TRUE(KRTSystemAssistantSubtest::Metrics{}.modelTags().empty());
}
