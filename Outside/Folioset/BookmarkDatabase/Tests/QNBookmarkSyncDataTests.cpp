#include <gtest/gtest.h>

#include "Outside/Base/Coding.h"
#include "Outside/Folioset/BookmarkDatabase/QNBookmarkSyncData.h"

using outside::Value;

namespace {

QNBookmarkSyncData sample() {
    QNBookmarkSyncData data;
    QSRecord record("Bookmark", QSRecordID("R1", QSRecordZoneID("Bookmarks")));
    record.setObject("Title", QSRecordValue("Title text"));
    data.setRecord(record);
    data.setPosition(KRTCRDTPosition({7, 9}, "device"));
    data.setState(2);
    data.setMinimumAPIVersion(4);
    data.setModifiedAttributes(QNBookmarkSyncModifiedAttributeTitle | QNBookmarkSyncModifiedAttributePlace);
    data.setGeneration(KRTCRDTGeneration("A", 3), "Title");
    data.setGeneration(KRTCRDTGeneration("B", 1), QNBookmarkSyncStateGenerationKey);
    return data;
}

TEST(QNBookmarkSyncDataTest, RoundTripAndPositionAlone) {
    auto data = sample();
    auto decoded = QNBookmarkSyncData::syncDataWithContentsOfData(data.encodedData());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, data);
    ASSERT_TRUE(decoded->record()->objectForKey("Title"));
    EXPECT_EQ(*decoded->record()->objectForKey("Title"), QSRecordValue("Title text"));
    EXPECT_EQ(QNBookmarkSyncData::positionFromContentsOfData(data.encodedData()), data.position());
    EXPECT_TRUE(QNBookmarkSyncData::syncDataWithContentsOfData(QNBookmarkSyncData().encodedData()));
    EXPECT_EQ(data.positionDictionary().asDictionary()->count(QNDefaultPositionKey), 1u);
}

TEST(QNBookmarkSyncDataTest, MalformedBytesDecodeToNothing) {
    auto encode = [](Value::Dictionary d) { return *outside::cbor::encode(Value(std::move(d))); };
    Value::Dictionary good{{"State", Value(0)}, {"MinimumAPIVersion", Value(0)}, {"ModifiedAttributes", Value(0)},
                           {"Generations", Value(Value::Dictionary{})}};
    auto with = [&](const char* key, Value v) {
        auto d = good;
        d.insert_or_assign(key, std::move(v));
        return encode(d);
    };
    auto without = [&](const char* key) {
        auto d = good;
        d.erase(key);
        return encode(d);
    };
    const std::pair<const char*, outside::Data> cases[] = {
        {"empty", {}},
        {"not CBOR", {0xff, 0x00, 0x13}},
        {"not a map", *outside::cbor::encode(Value(Value::Array{}))},
        {"no state", without("State")},
        {"state as text", with("State", Value("1"))},
        {"negative mask", with("ModifiedAttributes", Value(-1))},
        {"generation not a pair", with("Generations", Value(Value::Dictionary{{"Title", Value(3)}}))},
        {"record not an archive", with("Record", Value(outside::Data{1, 2, 3}))},
        {"position malformed", with("Position", Value(Value::Dictionary{{"Digits", Value(Value::Array{Value(70000)})}}))},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(QNBookmarkSyncData::syncDataWithContentsOfData(bytes));
        EXPECT_FALSE(QNBookmarkSyncData::positionFromContentsOfData(bytes));
    }
}

TEST(QNBookmarkSyncDataTest, GenerationsAndModifiedAttributes) {
    auto data = sample();
    data.incrementGenerationForKey("Title", "C");
    EXPECT_EQ(data.generationForKey("Title"), KRTCRDTGeneration("C", 4));
    data.incrementGenerationForKey("URL", "C");
    EXPECT_EQ(data.generationForKey("URL"), KRTCRDTGeneration("C", 1));
    EXPECT_FALSE(data.hasGenerationForKey("IsPinned"));
    data.clearAllGenerationsExceptStateGeneration();
    EXPECT_EQ(data.generations().size(), 1u);
    EXPECT_TRUE(data.hasGenerationForKey(QNBookmarkSyncStateGenerationKey));

    EXPECT_EQ(QNBookmarkSyncModifiedAttributesForKeys({"Title", "URL", "Unknown"}),
              QNBookmarkSyncModifiedAttributeTitle | QNBookmarkSyncModifiedAttributeURL | QNBookmarkSyncModifiedAttributeOther);
    EXPECT_EQ(QNDescriptionForBookmarkSyncModifiedAttributes(QNBookmarkSyncModifiedAttributePlace | QNBookmarkSyncModifiedAttributeURL),
              "Place|URL");
    EXPECT_EQ(QNDescriptionForBookmarkSyncModifiedAttributes(0), "None");
}

}  // namespace
