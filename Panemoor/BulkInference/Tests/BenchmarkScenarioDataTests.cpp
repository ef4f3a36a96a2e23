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
        const auto& device = data.scenario["device_state_modifications"];
        for (const auto& entity : device["onscreen_context"]["selected_entities"]) selected.push_back(entity["entity_id"]);
        EXPECT_EQ(keys, c.keys);
        EXPECT_EQ(selected, c.selected);
        EXPECT_EQ(device["lumora_tabs"].size(), c.tabs.size());
        for (const auto& key : c.keys) EXPECT_EQ(device["lumora_tabs"]["lumora_tabs:" + key]["id"], "lumora_tabs:" + key);
    }
}

TEST(BenchmarkScenarioDataTest, MissingChoicesTakeTheirDefaultsAndTheDeviceClockIsFixed) {
    auto data = BenchmarkScenarioData::make({.subtestName = "s", .prompt = "p", .goal = "g"}, {tab("a", true)});
    const auto& s = data.scenario;
    EXPECT_EQ(s["difficulty"], "medium");
    EXPECT_EQ(s["metadata"]["description"], "");
    EXPECT_EQ(s["user_system_prompt_augmentations"]["user_profile_augmentation"], "");
    EXPECT_TRUE(s["user_system_prompt_augmentations"]["user_conversation_steps"].empty());
    EXPECT_EQ(s["device_state_modifications"]["device_state_current_time"], "2024-07-30T21:00:00Z");
    EXPECT_LE(s["created_at"].get<std::string>(), s["updated_at"].get<std::string>());
    EXPECT_NE(data.encode().find("\"https://news.example/a\""), std::string::npos);
    EXPECT_EQ(s.begin().key(), "__type_id__");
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
