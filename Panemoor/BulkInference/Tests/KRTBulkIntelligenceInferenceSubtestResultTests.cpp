#include <gtest/gtest.h>

#include <fstream>

#include "Outside/Base/Bundle.h"
#include "Outside/Testing/TemporaryDirectory.h"

#include "Panemoor/BulkInference/KRTBulkIntelligenceInferenceSubtest.h"
#include "Panemoor/BulkInference/KRTBulkIntelligenceInferenceSubtestResult.h"

using json = nlohmann::ordered_json;

namespace bulk_inference_result_tests {

// Metrics of the given tags, written as {"tags": n}.
struct TaggedMetrics {
    std::set<std::string> tags;
    std::set<std::string> modelTags() const { return tags; }
    json encode() const { return json{{"tags", tags.size()}}; }
};
struct Output {
    std::string summary;
    json encode() const { return json{{"summary", summary}}; }
};
struct Configuration {
    json encode() const { return json{{"pages", json::array()}}; }
};
using Record = KRTBulkIntelligenceInferenceSubtestResult<Configuration, Output, TaggedMetrics>;

std::vector<std::string> keysOf(const json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

}  // namespace bulk_inference_result_tests
using namespace bulk_inference_result_tests;

TEST(KRTBulkIntelligenceInferenceSubtestResultTest, ARecordWritesItsKeysInOrderAndLeavesOutWhatItDoesNotHold) {
    const Configuration configuration;
    Record::Timings timings;
    timings.pageLoadingStarted = outside::Date::fromISO8601("2024-07-30T14:00:00Z");
    struct Case {
        const char* name;
        std::optional<Output> result;
        std::optional<Record::Error> error;
        std::optional<std::map<std::string, bool>> validators;
        std::optional<TaggedMetrics> metrics;
        std::vector<std::string> keys;
        std::string model;
    } cases[] = {
        {"success", Output{"ferries"}, std::nullopt, std::map<std::string, bool>{{"shown", true}}, TaggedMetrics{{"zeta", "alpha"}},
         {"type", "result", "validatorResults", "configuration", "environment", "metrics", "timings"}, "alpha, zeta"},
        {"failure", std::nullopt, Record::Error("The script threw"), std::nullopt, TaggedMetrics{},
         {"type", "error", "configuration", "environment", "metrics", "timings"}, ""},
        {"no metrics", Output{"tides"}, std::nullopt, std::nullopt, std::nullopt, {"type", "result", "configuration", "environment", "timings"}, "Not Set"},
        // Every tag after the first is set off by the separator, also after an empty first tag.
        {"empty first tag", Output{"tides"}, std::nullopt, std::nullopt, TaggedMetrics{{"", "Pithwright"}},
         {"type", "result", "configuration", "environment", "metrics", "timings"}, ", Pithwright"},
    };
    for (const auto& c : cases) {
        const Record record(KRTBulkIntelligenceInferenceSubtestType::tabClustering, c.result, c.error, c.validators, std::nullopt, configuration, c.metrics,
                            timings);
        const auto document = record.encode();
        ASSERT_TRUE(document) << c.name;
        const auto& encoded = *document;
        EXPECT_EQ(keysOf(encoded), c.keys) << c.name;
        EXPECT_EQ(encoded["type"], "tabClustering") << c.name;
        EXPECT_EQ(encoded["environment"]["model"], c.model) << c.name;
        EXPECT_EQ(keysOf(encoded["timings"]),
                  (std::vector<std::string>{"pageLoadingStarted", "pageLoadingFinished", "javascriptActionsStarted", "javascriptActionsFinished",
                                            "inferenceStarted", "inferenceFinished", "validatorsStarted", "validatorsFinished",
                                            "javascriptExtractorsStarted", "javascriptExtractorsFinished", "errorThrown"}))
            << c.name;
        EXPECT_TRUE(encoded["timings"]["pageLoadingStarted"].is_string()) << c.name;
        EXPECT_TRUE(encoded["timings"]["errorThrown"].is_null()) << c.name;
        if (c.error) EXPECT_EQ(encoded["error"], (json{{"message", "The script threw"}})) << c.name;
        // The bytes the host gets come from the process's one encoder and keep that order.
        auto bytes = KRTAgentControllerMetrics::encoder.encode(encoded);
        ASSERT_TRUE(bytes) << c.name;
        EXPECT_EQ(keysOf(json::parse(*bytes)), c.keys) << c.name;
    }
}

TEST(KRTBulkIntelligenceInferenceSubtestResultTest, AReportFieldIsQuotedWhenItHoldsASeparatorAQuoteOrALineBreak) {
    struct Case {
        const char* text;
        const char* field;
    } cases[] = {
        {"Ferry times", "Ferry times"},
        {"Ferries, boats", "\"Ferries, boats\""},
        {"The \"Lowmarsh\" ferry", "\"The \"\"Lowmarsh\"\" ferry\""},
        {"two\nlines", "\"two\nlines\""},
        {"two\r\nlines", "\"two\r\nlines\""},
    };
    for (const auto& c : cases) EXPECT_EQ(KRTBulkIntelligenceInferenceCSVField(c.text), c.field) << c.text;
}

TEST(KRTBulkIntelligenceInferenceSubtestResultTest, AnExtractedValueIsStoredAsTheDescriptionOfAnOptional) {
    struct Case {
        std::optional<outside::Value> value;
        std::string stored;
    } cases[] = {
        {std::nullopt, "nil"},
        {outside::Value(), "nil"},
        {outside::Value("Hello ferries"), "Optional(\"Hello ferries\")"},
        {outside::Value("say \"hi\"\nnow"), "Optional(\"say \"hi\"\nnow\")"},
        {outside::Value(std::string("a\0b\x1b", 4)), "Optional(\"" + std::string("a\0b\x1b", 4) + "\")"},
        {outside::Value(3), "Optional(3)"},
        {outside::Value(false), "Optional(false)"},
        {outside::Value(outside::Value::Array{outside::Value("a"), outside::Value(true)}), R"(Optional(["a", true]))"},
    };
    for (const auto& c : cases) EXPECT_EQ(extractorValueText(c.value), c.stored) << c.stored;
}

TEST(KRTBulkIntelligenceInferenceSubtestResultTest, TheEnvironmentNamesTheVersionOfTheWebEngineBundle) {
    outside::testing::TemporaryDirectory engine;
    {
        std::ofstream info(engine.path() / "Info.json");
        info << R"({"ShortVersion": "7.4.1"})";
    }
    ASSERT_TRUE(outside::Bundle::registerNamed(Record::kWebEngineBundleIdentifier, engine.path()).ok());
    const Configuration configuration;
    const Record record(KRTBulkIntelligenceInferenceSubtestType::contextStaging, Output{"staged"}, std::nullopt, std::nullopt, std::nullopt, configuration,
                        std::nullopt, {});
    EXPECT_EQ(record.environment.orvaleVersion, std::optional<std::string>("7.4.1"));
    EXPECT_EQ((*record.encode())["environment"]["orvaleVersion"], "7.4.1");
    EXPECT_FALSE(record.environment.lumoraVersion.empty());
}
