// The records the harness carries across its boundaries: a named set of page scripts, a
// bookmark the host made of a page, a cluster the host computed.
#include <gtest/gtest.h>

#include <type_traits>

#include "Panemoor/BulkInference/KRTBulkIntelligenceInferenceScripts.h"
#include "Panemoor/BulkInference/KRTContextStagingSubtest.h"
#include "Panemoor/BulkInference/KRTBulkIntelligenceInferenceTabInfo.h"

namespace bulk_inference_records_tests {

using Scripts = KRTBulkIntelligenceInferenceScripts;

Scripts decoded(const std::string& json) {
    auto scripts = Scripts::decode(nlohmann::ordered_json::parse(json), "scripts");
    EXPECT_TRUE(scripts.ok()) << json;
    return scripts.ok() ? *scripts : Scripts{};
}

TEST(BulkInferenceScripts, AnObjectOfStringsIsTheScriptsByNameAndEncodesBackToTheSameObject) {
    const auto scripts = decoded(R"({"a": "document.title", "b": "1 + 1"})");
    EXPECT_EQ(scripts.scripts, (std::vector<Scripts::Script>{{"a", "document.title"}, {"b", "1 + 1"}}));
    EXPECT_EQ(scripts.encode().dump(), R"({"a":"document.title","b":"1 + 1"})");
    EXPECT_TRUE(decoded("{}").scripts.empty());
    EXPECT_EQ(Scripts{}.encode().dump(), "{}");
}

TEST(BulkInferenceScripts, AMemberThatIsNotAStringFailsTheWholeSet) {
    for (const char* json : {R"({"a": "x", "b": 2})", R"(["x"])", R"({"a": null})"})
        EXPECT_FALSE(Scripts::decode(nlohmann::ordered_json::parse(json), "scripts").ok()) << json;
}

TEST(BulkInferenceRecords, ABookmarkKeepsExactlyWhatItWasMadeWith) {
    const auto id = outside::UUID::random();
    KRTBulkIntelligenceInferenceBookmarkInfo bookmark("https://news.example/", id, "News", false, "");
    EXPECT_EQ(bookmark.urlString(), "https://news.example/");
    EXPECT_EQ(bookmark.uuid(), id);
    EXPECT_EQ(bookmark.title(), "News");
    EXPECT_FALSE(bookmark.isActive());
    EXPECT_EQ(bookmark.domRepresentation(), "");
    const KRTBulkIntelligenceInferenceClusterInfo cluster("Reading", {id.uuidString()});
    EXPECT_EQ(cluster.title(), "Reading");
    EXPECT_EQ(cluster.itemUUIDs(), std::vector<std::string>{bookmark.uuid().uuidString()});
    static_assert(!std::is_default_constructible_v<KRTBulkIntelligenceInferenceClusterInfo>, "a cluster is made with its title and members");
    static_assert(!std::is_default_constructible_v<KRTBulkIntelligenceInferenceBookmarkInfo>, "a bookmark is made with its five values");
    static_assert(!std::is_same_v<KRTBulkIntelligenceInferenceBookmarkInfo, KRTBulkIntelligenceInferenceTabInfo>, "a bookmark is a record of its own");
    static_assert(!std::is_convertible_v<KRTBulkIntelligenceInferenceTabInfo, KRTBulkIntelligenceInferenceBookmarkInfo>, "only its own initialiser makes one");
}

}  // namespace bulk_inference_records_tests

TEST(BulkInferenceRecords, ContextStagingSaysItFinishedAndItsMetricsNameNoModel) {
    EXPECT_EQ(KRTContextStagingSubtest::Output{}.encode(), (nlohmann::ordered_json{{"finishedStaging", true}}));
    const KRTContextStagingSubtest::Metrics metrics;
    EXPECT_EQ(*metrics.encode(), nlohmann::ordered_json::object());
    EXPECT_TRUE(metrics.modelTags().empty());
}
