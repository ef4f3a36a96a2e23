/*
 * Checks that a bookmark's sync data survives encoding to CBOR bytes and back, and that damaged
 * bytes decode to nothing. Filled objects come from sample(), while maps built by hand let one
 * member at a time be wrong. Two readers take the same bytes, one decoding everything and one the
 * position alone, and they must agree unless the record is at fault. Other tests change
 * generations, masks and state in memory, or read masks stored under two keys with different bit
 * layouts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "Outside/Base/Coding.h"
#include "Outside/Folioset/BookmarkDatabase/QNBookmarkSyncData.h"

using outside::Value;

namespace {

// Other tests count on these values: generation 3 of Title becomes 4 when raised, and the
// hand-built maps hold the same position. The record makes decodesFromItsEncoding answer false, so
// a test that needs true removes it first.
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
    data.setParentRecordID("Folder1");
    return data;
}

TEST(QNBookmarkSyncDataTest, RoundTripAndPositionAlone) {
    auto data = sample();
    auto decoded = QNBookmarkSyncData::syncDataWithContentsOfData(data.encodedData());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, data);
    EXPECT_EQ(decoded->parentRecordID(), "Folder1");
    ASSERT_TRUE(decoded->record()->objectForKey("Title"));
    EXPECT_EQ(*decoded->record()->objectForKey("Title"), QSRecordValue("Title text"));
    EXPECT_EQ(QNBookmarkSyncData::positionFromContentsOfData(data.encodedData()), data.position());
    EXPECT_TRUE(QNBookmarkSyncData::syncDataWithContentsOfData(QNBookmarkSyncData().encodedData()));
    EXPECT_EQ(data.positionDictionary().asDictionary()->count(QNDefaultPositionKey), 1u);
}

TEST(QNBookmarkSyncDataTest, MalformedBytesDecodeToNothing) {
    auto encode = [](Value::Dictionary d) { return *outside::cbor::encode(Value(std::move(d))); };
    // A plain starting map without record, parent or position. The cases built on it change one
    // member, so a refusal can be traced to that member.
    Value::Dictionary good{{"State", Value(0)}, {"MinimumAPIVersion", Value(0)}, {"ModifiedAttributes", Value(0)},
                           {"Generations", Value(Value::Dictionary{})}};
    // Works on a copy, so changes do not pile up between cases. A key not yet present is added:
    // ModifiedAttributeMask with -1 sits beside a valid ModifiedAttributes, and the bytes must
    // still be refused.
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
        {"negative mask in today's bits", with("ModifiedAttributeMask", Value(-1))},
        {"no mask", without("ModifiedAttributes")},
        {"generation not a pair", with("Generations", Value(Value::Dictionary{{"Title", Value(3)}}))},
        {"record not an archive", with("Record", Value(outside::Data{1, 2, 3}))},
        {"parent record ID not text", with("ParentRecordID", Value(3))},
        {"position malformed", with("Position", Value(Value::Dictionary{{"Digits", Value(Value::Array{Value(70000)})}}))},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(QNBookmarkSyncData::syncDataWithContentsOfData(bytes));
        // No case holds a readable position, so nothing can come back here; the next test puts a
        // good position beside a damaged member.
        EXPECT_FALSE(QNBookmarkSyncData::positionFromContentsOfData(bytes));
    }
}

TEST(QNBookmarkSyncDataTest, APositionReadAloneIsTheOneTheWholeDecodeGives) {
    auto encode = [](const Value::Dictionary& d) { return *outside::cbor::encode(Value(d)); };
    const Value position(Value::Dictionary{{"Digits", Value(Value::Array{Value(7), Value(9)})}, {"DeviceIdentifier", Value("device")}});
    const Value::Dictionary good{{"State", Value(0)}, {"MinimumAPIVersion", Value(0)}, {"ModifiedAttributes", Value(0)},
                                 {"Generations", Value(Value::Dictionary{{"T", Value(Value::Array{Value(1), Value("d")})}})},
                                 {"Position", position}};
    auto with = [&](const char* key, Value v) {
        auto d = good;
        d.insert_or_assign(key, std::move(v));
        return encode(d);
    };
    // The same key once more at the end of the outer map, or of the generations.
    auto stateTwice = encode(good);
    // A small CBOR map starts with 0xA0 plus its number of pairs. The five pairs of good give
    // 0xA5, and 0xA6 makes the appended pair a sixth member instead of trailing data. The count
    // fits in this byte up to 23 pairs.
    stateTwice[0] += 1;
    // The text State, five bytes long, and the integer 0. The value equals the first one, so the
    // refusal is for the repetition alone.
    const outside::Data state{0x65, 'S', 't', 'a', 't', 'e', 0x00};
    stateTwice.insert(stateTwice.end(), state.begin(), state.end());
    auto generationTwice = encode(good);
    const outside::Data entry{0x61, 'T', 0x82, 0x01, 0x61, 'd'};
    const auto at = std::search(generationTwice.begin(), generationTwice.end(), entry.begin(), entry.end());
    // Stops the test unless the pair stands right behind the header of a one-pair map; otherwise
    // the next step would alter an unrelated byte.
    ASSERT_NE(at, generationTwice.end());
    ASSERT_EQ(*(at - 1), 0xA1);
    *(at - 1) = 0xA2;
    // Comes after the header change because an insertion may invalidate the iterator.
    generationTwice.insert(at + static_cast<std::ptrdiff_t>(entry.size()), entry.begin(), entry.end());
    auto trailing = encode(good);
    // 0x00 is a complete CBOR integer, so the map before it stays intact and the leftover byte
    // alone causes the refusal.
    trailing.push_back(0x00);

    const KRTCRDTPosition seven({7, 9}, "device");
    // Unknown members are skipped, both in the outer map and inside Position. A repeated key or a
    // broken generation gives no position even where the position itself is sound.
    const std::tuple<const char*, outside::Data, std::optional<KRTCRDTPosition>> cases[] = {
        {"as written", sample().encodedData(), seven},
        {"no position", QNBookmarkSyncData().encodedData(), std::nullopt},
        {"plain", encode(good), seven},
        {"a key this version does not know", with("Later", Value(1)), seven},
        {"a record that is not bytes", with("Record", Value("text")), seven},
        {"a position of three members",
         with("Position", Value(Value::Dictionary{{"Digits", Value(Value::Array{Value(7), Value(9)})}, {"DeviceIdentifier", Value("device")}, {"Extra", Value(1)}})),
         seven},
        {"a position of a digit out of range",
         with("Position", Value(Value::Dictionary{{"Digits", Value(Value::Array{Value(-1)})}, {"DeviceIdentifier", Value("device")}})),
         std::nullopt},
        {"a generation that is not a pair", with("Generations", Value(Value::Dictionary{{"T", Value(Value::Array{Value(1)})}})), std::nullopt},
        {"a key twice", stateTwice, std::nullopt},
        {"a generation twice", generationTwice, std::nullopt},
        {"a byte after the map", trailing, std::nullopt},
    };
    for (const auto& [name, bytes, expected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(QNBookmarkSyncData::positionFromContentsOfData(bytes), expected);
        // Reading the position alone does not check the record, so text in Record still gives {7,
        // 9}. The whole decode is not held to that answer, and this case is left out of the
        // comparison. The string_view makes it compare characters, not pointers.
        if (std::string_view(name) != "a record that is not bytes") {
            const auto whole = QNBookmarkSyncData::syncDataWithContentsOfData(bytes);
            EXPECT_EQ(whole ? whole->position() : std::nullopt, expected);
        }
    }
}

TEST(QNBookmarkSyncDataTest, SyncDataSaysWhetherItsEncodingDecodesToItself) {
    auto withoutRecord = sample();
    withoutRecord.setRecord(std::nullopt);
    auto withEmptyPosition = withoutRecord;
    // A position without digits can be set and encoded, but decoding refuses it, and the whole
    // decode fails with it.
    withEmptyPosition.setPosition(KRTCRDTPosition({}, "device"));
    auto withShareRecord = withoutRecord;
    withShareRecord.setShareRecord(QSRecord("Share", QSRecordID("S1", QSRecordZoneID("Bookmarks"))));
    const std::tuple<const char*, QNBookmarkSyncData, bool> cases[] = {
        {"empty", QNBookmarkSyncData(), true},
        {"without a record", withoutRecord, true},
        {"with a record", sample(), false},
        {"with a share record", withShareRecord, false},
        {"with a position decoding refuses", withEmptyPosition, false},
    };
    for (const auto& [name, data, itself] : cases) {
        SCOPED_TRACE(name);
        const auto bytes = data.encodedData();
        // False does not mean that the bytes decode to something else: sample() answers false
        // here, yet the first test decodes it to an equal object. True is the answer that makes a
        // promise, so the next check applies to it alone.
        EXPECT_EQ(data.decodesFromItsEncoding(bytes), itself);
        if (itself) EXPECT_EQ(QNBookmarkSyncData::syncDataWithContentsOfData(bytes), data);
    }
    EXPECT_FALSE(QNBookmarkSyncData::syncDataWithContentsOfData(withEmptyPosition.encodedData()));
    EXPECT_FALSE(withoutRecord.decodesFromItsEncoding({}));
}

TEST(QNBookmarkSyncDataTest, GenerationsAndModifiedAttributes) {
    auto data = sample();
    // Raising adds one to the count and replaces the identifier: (A, 3) becomes (C, 4). A key
    // without a generation, like URL below, starts at 1.
    data.incrementGenerationForKey("Title", "C");
    EXPECT_EQ(data.generationForKey("Title"), KRTCRDTGeneration("C", 4));
    data.incrementGenerationForKey("URL", "C");
    EXPECT_EQ(data.generationForKey("URL"), KRTCRDTGeneration("C", 1));
    EXPECT_FALSE(data.hasGenerationForKey("IsPinned"));
    data.clearAllGenerationsExceptStateGeneration();
    EXPECT_EQ(data.generations().size(), 1u);
    EXPECT_TRUE(data.hasGenerationForKey(QNBookmarkSyncStateGenerationKey));

    // A key without a bit of its own is reported as Other rather than dropped, so the change still
    // shows in the mask.
    EXPECT_EQ(QNBookmarkSyncModifiedAttributesForKeys({"Title", "URL", "Unknown"}),
              QNBookmarkSyncModifiedAttributeTitle | QNBookmarkSyncModifiedAttributeURL | QNBookmarkSyncModifiedAttributeOther);
    EXPECT_EQ(QNDescriptionForBookmarkSyncModifiedAttributes(QNBookmarkSyncModifiedAttributePlace | QNBookmarkSyncModifiedAttributeURL),
              "Place|URL");
    EXPECT_EQ(QNDescriptionForBookmarkSyncModifiedAttributes(0), "None");
}

// Masks an earlier version kept had the title and the topic title where the position and the
// parent folder are now: they read in today's bits, and are written back in them.
TEST(QNBookmarkSyncDataTest, AMaskKeptByAnEarlierVersionReadsInTodaysBits) {
    auto encode = [](const char* key, std::uint64_t mask) {
        return *outside::cbor::encode(Value(Value::Dictionary{
            {"State", Value(0)}, {"MinimumAPIVersion", Value(0)}, {key, Value(mask)}, {"Generations", Value(Value::Dictionary{})}}));
    };
    // The key selects the bit layout. Under ModifiedAttributes, 1 << 2 is the title and 1 << 18
    // the position; under ModifiedAttributeMask, 1 << 18 is the title and 0x44, bits 2 and 6, is
    // position and parent folder.
    const struct {
        const char* name;
        outside::Data bytes;
        std::uint64_t expected;
    } cases[] = {
        {"earlier title", encode("ModifiedAttributes", 1u << 2), QNBookmarkSyncModifiedAttributeTitle},
        {"earlier topic title", encode("ModifiedAttributes", 1u << 6), QNBookmarkSyncModifiedAttributeTopicTitle},
        {"earlier position", encode("ModifiedAttributes", 1u << 18), QNBookmarkSyncModifiedAttributePosition},
        {"earlier parent folder", encode("ModifiedAttributes", 1u << 19), QNBookmarkSyncModifiedAttributeParentFolder},
        {"earlier title, place, last selected tab and read state", encode("ModifiedAttributes", (1u << 2) | 2 | 0x200 | 0x20000),
         QNBookmarkSyncModifiedAttributeTitle | QNBookmarkSyncModifiedAttributePlace | QNBookmarkSyncModifiedAttributeLastSelectedTab |
             QNBookmarkSyncModifiedAttributeReadState},
        {"today's position and parent folder", encode("ModifiedAttributeMask", 0x44),
         QNBookmarkSyncModifiedAttributePosition | QNBookmarkSyncModifiedAttributeParentFolder},
        {"today's title", encode("ModifiedAttributeMask", 1u << 18), QNBookmarkSyncModifiedAttributeTitle},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoded = QNBookmarkSyncData::syncDataWithContentsOfData(c.bytes);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->modifiedAttributes(), c.expected);
        // Writing must use the key that matches the translated bits. A title read as 1 << 18 and
        // stored under ModifiedAttributes would be translated again and come back as the position.
        auto again = QNBookmarkSyncData::syncDataWithContentsOfData(decoded->encodedData());
        ASSERT_TRUE(again);
        EXPECT_EQ(again->modifiedAttributes(), c.expected) << "the mask written back reads differently";
        EXPECT_FALSE(QNBookmarkSyncData::positionFromContentsOfData(c.bytes)) << "a mask alone gave a position";
    }
}

TEST(QNBookmarkSyncDataTest, ASyncStateWithARaisedGenerationIsALocalChange) {
    auto data = sample();
    data.setModifiedAttributes(QNBookmarkSyncModifiedAttributeTitle);
    // With false the state changes, but no generation is raised and no attribute is marked.
    data.setSyncState(1, false, "Deleted", "C");
    EXPECT_EQ(data.state(), 1);
    EXPECT_FALSE(data.hasGenerationForKey("Deleted"));
    EXPECT_EQ(data.modifiedAttributes(), QNBookmarkSyncModifiedAttributeTitle);
    // With true the missing generation starts at 1 and the State bit joins the mask, where the
    // title bit must stay.
    data.setSyncState(2, true, "Deleted", "C");
    EXPECT_EQ(data.state(), 2);
    EXPECT_EQ(data.generationForKey("Deleted"), KRTCRDTGeneration("C", 1));
    EXPECT_EQ(data.modifiedAttributes(), QNBookmarkSyncModifiedAttributeTitle | QNBookmarkSyncModifiedAttributeState);
    EXPECT_EQ(QNDescriptionForBookmarkSyncModifiedAttributes(data.modifiedAttributes()), "Title|State");
}

}  // namespace
