/*
 * Checks the records exchanged for bulk inference: a script set is decoded from JSON text and
 * encoded back, and bookmark and cluster records are built and read directly. Decoding is all or
 * nothing, so one bad member yields no scripts at all.
 */
#include <gtest/gtest.h>

#include "Outside/Base/Coding.h"
#include "Panemoor/GeneratedExtensionUI/KRTBulkIntelligenceInferenceRecords.h"

namespace bulk_inference_records_tests {

using Scripts = KRTBulkIntelligenceInferenceScripts;

// Uses EXPECT because the ASSERT macros need a function that returns void. A set that fails to
// decode marks the test failed and comes back empty.
Scripts decoded(const std::string& json) {
    auto value = outside::json::decode(json);
    EXPECT_TRUE(value.ok());
    auto scripts = Scripts::decode(*value);
    EXPECT_TRUE(scripts.ok()) << json;
    return scripts.ok() ? *scripts : Scripts{};
}

TEST(BulkInferenceScripts, AnObjectOfStringsIsTheScriptsByNameAndEncodesBackToTheSameObject) {
    const auto scripts = decoded(R"({"a": "document.title", "b": "1 + 1"})");
    // The vector comparison also fixes the order of the scripts, not just their names and texts.
    EXPECT_EQ(scripts.scripts, (std::vector<Scripts::Script>{{"a", "document.title"}, {"b", "1 + 1"}}));
    EXPECT_EQ(*outside::json::encode(scripts.encode()), R"({"a":"document.title","b":"1 + 1"})");
    EXPECT_TRUE(decoded("{}").scripts.empty());
    EXPECT_EQ(*outside::json::encode(Scripts{}.encode()), "{}");
}

TEST(BulkInferenceScripts, AMemberThatIsNotAStringFailsTheWholeSet) {
    // In the first input the valid script "a" is lost along with the number beside it. The second
    // is not an object at all, and the third shows that null does not count as a missing member.
    for (const char* json : {R"({"a": "x", "b": 2})", R"(["x"])", R"({"a": null})"}) {
        auto value = outside::json::decode(json);
        ASSERT_TRUE(value.ok());
        EXPECT_FALSE(Scripts::decode(*value).ok()) << json;
    }
}

TEST(BulkInferenceRecords, ABookmarkKeepsExactlyWhatItWasMadeWith) {
    const auto id = outside::UUID::random();
    KRTBulkIntelligenceInferenceBookmarkInfo bookmark("https://news.example/", id, "News", false, "");
    EXPECT_EQ(bookmark.urlString, "https://news.example/");
    EXPECT_EQ(bookmark.uuid, id);
    EXPECT_EQ(bookmark.title, "News");
    EXPECT_FALSE(bookmark.isActive);
    EXPECT_EQ(bookmark.domRepresentation, "");
    // A cluster refers to its bookmarks by the text form of their identifiers and holds no
    // bookmark itself, so both sides must write that text alike.
    KRTBulkIntelligenceInferenceClusterInfo cluster("Reading", {id.uuidString()});
    EXPECT_EQ(cluster.itemUUIDs, std::vector<std::string>{bookmark.uuid.uuidString()});
}

}  // namespace bulk_inference_records_tests
