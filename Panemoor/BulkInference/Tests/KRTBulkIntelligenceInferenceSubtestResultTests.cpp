#include <gtest/gtest.h>

#include <fstream>

#include "Outside/Base/Bundle.h"
#include "Outside/Testing/TemporaryDirectory.h"

#include "Panemoor/BulkInference/KRTBulkIntelligenceInferenceSubtest.h"
#include "Panemoor/BulkInference/KRTBulkIntelligenceInferenceSubtestResult.h"

using json = nlohmann::ordered_json;

TEST(KRTBulkIntelligenceInferenceSubtestResultTest, AResultStaysValidJSONWhateverBytesAPageGave) {
    json value = json::object();
    value["title"] = std::string("Timetable \xff\xfe Lowmarsh");
    std::string encoded;
    ASSERT_NO_THROW(encoded = KRTBulkIntelligenceInferenceEncode(value));
    auto decoded = json::parse(encoded, nullptr, false);
    ASSERT_FALSE(decoded.is_discarded()) << encoded;
    EXPECT_EQ(decoded["title"], "Timetable \xEF\xBF\xBD\xEF\xBF\xBD Lowmarsh");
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
    ASSERT_TRUE(outside::Bundle::registerNamed(KRTBulkIntelligenceInferenceSubtestResult::kWebEngineBundleIdentifier, engine.path()).ok());
    const auto record = KRTBulkIntelligenceInferenceSubtestResult::make(KRTBulkIntelligenceInferenceSubtestType::contextStaging, json{{"finishedStaging", true}},
                                                                        std::nullopt, std::nullopt, std::nullopt, json::object(), nullptr, {});
    EXPECT_EQ(record.environment.orvaleVersion, std::optional<std::string>("7.4.1"));
    EXPECT_EQ(record.encode()["environment"]["orvaleVersion"], "7.4.1");
    EXPECT_FALSE(record.environment.lumoraVersion.empty());
}
