#include <gtest/gtest.h>

#include <zlib.h>

#include <fstream>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkAttributeValueTransformer.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkItemConfiguration.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkRecordExtras.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "LumoraBookmarksSync/DatabaseDownloader/Schemas/RecordSchemas.h"
#include "Outside/Base/Coding.h"
#include "Outside/Nimbra/QSShare.h"

using outside::Data;
using outside::Value;

namespace {

const Value* valueOf(const std::optional<DumpValue>& v) { return v ? std::get_if<Value>(&*v) : nullptr; }

Data archived(const Value& value, CloudBookmarkObjectClass c) {
    auto bytes = CloudBookmarkEncryptedObjectValueTransformer(c).transformedValue(value);
    return bytes && bytes->asData() ? *bytes->asData() : Data{};
}

TEST(RecordSchemasTests, LooksUpRecordTypesByService) {
    struct Case {
        const char* type;
        std::optional<std::string> service;
        bool found;
    };
    const Case cases[] = {
        {"BookmarkLeaf", std::nullopt, false},
        {"BookmarkLeaf", "nosuch", false},
        {"TabGroup", "bookmarks", false},
        {"BookmarkLeaf", "bookmarks", true},
        {"metadata_device_type", "history", true},
        {"metadata_device_type", "historyMorwen", true},
        {QSRecordTypeShare, "settings", true},
        {"CloudTab", "bookmarks", true},
        {"CloudTab", "tabs", true},
        {"EncryptionInfo", "settings", true},
        {"EncryptionInfo", "history", false},
        {"SyncRequirements", "tabs", true},
        {"SyncRequirements", "settings", false},
        {"MigrationState", "bookmarks", true},
        {"Visits", "historyMorwen", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(recordTypeSchema(c.type, c.service) != nullptr, c.found) << c.type << " in " << c.service.value_or("<none>");
    }
    EXPECT_EQ(recordTypeSchema("CloudTabDevice", "bookmarks"), recordTypeSchema("CloudTabDevice", "bookmarks"));
    EXPECT_EQ(recordTypeSchema("CloudTab", "bookmarks")->fields.size(), recordTypeSchema("CloudTab", "tabs")->fields.size());
}

TEST(RecordSchemasTests, ExpandsDeclaredFields) {
    const auto* list = recordTypeSchema("BookmarkList", "bookmarks");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->fields.size(), 27u);
    EXPECT_EQ(recordTypeSchema("BookmarkLeaf", "bookmarks")->fields.size(), 38u);
    // A main field with a generation gives three entries; companions alone give two.
    for (const char* key : {"Deleted", "Deleted_generation", "Deleted_deviceIdentifier", "ParentAndPosition_generation",
                            "ParentAndPosition_deviceIdentifier"}) {
        EXPECT_TRUE(list->fields.contains(key)) << key;
    }
    EXPECT_FALSE(list->fields.contains("ParentAndPosition"));
    EXPECT_EQ(list->columnRenames, (std::map<std::string, std::string>{{"TitleAndIdentityHash_generation", "IdentityHash_generation"},
                                                                      {"TitleAndIdentityHash_deviceIdentifier", "IdentityHash_deviceIdentifier"}}));
    for (const auto& [key, field] : list->fields) {
        if (!key.ends_with("_generation") && !key.ends_with("_deviceIdentifier")) continue;
        ASSERT_TRUE(field.decoder) << key;
        EXPECT_EQ(field.decoder->columnKind(), FieldColumnKind::text) << key;
        EXPECT_FALSE(field.decoder->isEncrypted()) << key;
        EXPECT_FALSE(field.decoder->redact()) << key;
    }
    EXPECT_TRUE(RecordTypeSchema("Empty", {}).fields.empty());
}

TEST(RecordSchemasTests, KeepsEachServicesOwnForms) {
    const auto* tabSetting = recordTypeSchema("Setting", "tabs");
    const auto* setting = recordTypeSchema("Setting", "settings");
    ASSERT_TRUE(tabSetting && setting);
    for (const char* key : {"SettingName", "Value", "Parent", "MinimumAPIVersion"}) EXPECT_TRUE(tabSetting->fields.contains(key)) << key;
    for (const char* key : {"recordName", "value"}) EXPECT_TRUE(setting->fields.contains(key)) << key;
    const auto* device = recordTypeSchema("Device", "tabs");
    ASSERT_TRUE(device);
    EXPECT_TRUE(dynamic_cast<const ArchivedStringFieldDecoder*>(device->fields.at("Title").decoder.get()));
    EXPECT_TRUE(device->fields.at("CreationDeviceIdentifier").decoder->isEncrypted());
    EXPECT_TRUE(dynamic_cast<const WindowsStringFieldDecoder*>(recordTypeSchema("BookmarkLeaf", "bookmarks")->fields.at("Title").decoder.get()));
    // Every service has four more than it lists: the device type and share records.
    EXPECT_TRUE(recordTypeSchema(QSRecordTypeShare, "history")->fields.contains(QSShareTitleKey));
}

TEST(FieldDecodersTests, DecodesReferencesStringsAndArchives) {
    const QSRecord record;
    const FieldDecoderTraits traits{};
    const QSRecordID target("Rec", QSRecordZoneID("Zone", "Owner"));
    EXPECT_EQ(*valueOf(ReferenceFieldDecoder(traits).decode(QSReference{target, QSReferenceAction::DeleteSelf}, record))->asString(),
              "Rec:(Zone:Owner) (DeleteSelf)");
    EXPECT_EQ(*valueOf(ReferenceFieldDecoder(traits).decode(QSReference{target, QSReferenceAction::None}, record))->asString(), "Rec:(Zone:Owner)");
    EXPECT_FALSE(ReferenceFieldDecoder(traits).decode(QSRecordValue("text"), record));

    const std::string utf8 = "Caf\xc3\xa9";
    EXPECT_EQ(*valueOf(WindowsStringFieldDecoder(traits).decode(Data(utf8.begin(), utf8.end()), record))->asString(), utf8);
    EXPECT_EQ(*valueOf(WindowsStringFieldDecoder(traits).decode(QSRecordValue("as is"), record))->asString(), "as is");
    EXPECT_FALSE(WindowsStringFieldDecoder(traits).decode(Data{0xC3, 0x28}, record));

    EXPECT_EQ(*valueOf(ArchivedStringFieldDecoder(traits).decode(archived(Value("t"), CloudBookmarkObjectClass::String), record))->asString(), "t");
    // One allowed class: a number inside is no string.
    EXPECT_FALSE(ArchivedStringFieldDecoder(traits).decode(archived(Value(5), CloudBookmarkObjectClass::Number), record));
    // Several allowed classes: any of them may be the root.
    const KeyedArchiveDecoder arrays(CloudBookmarkObjectClass::Array, {CloudBookmarkObjectClass::String, CloudBookmarkObjectClass::Number});
    EXPECT_EQ(*arrays.decodeBlob(archived(Value("root"), CloudBookmarkObjectClass::String))->asString(), "root");

    EXPECT_EQ(*valueOf(HexDataFieldDecoder(traits).decode(Data{0x00, 0xAB, 0x7F}, record))->asString(), "00ab7f");
}

TEST(FieldDecodersTests, ReadsPositionsAssetsAndColours) {
    const FieldDecoderTraits traits{};
    const PositionFieldDecoder position(traits);
    QSRecord none("BookmarkLeaf", QSRecordID("B"));
    EXPECT_FALSE(position.decode(QSRecordValue(), none));
    // A position kept among the encrypted values is found as well as a plain one.
    for (const auto& transformer : {CloudBookmarkItemConfiguration::encryptedPositionAttributeValueTransformer(),
                                    CloudBookmarkItemConfiguration::positionAttributeValueTransformer()}) {
        QSRecord record("BookmarkLeaf", QSRecordID("B"));
        lumora_setDefaultPosition(record, KRTCRDTPosition({7, 3}, "dev"), *transformer);
        SCOPED_TRACE(transformer->attributeRequiresEncryption() ? "encrypted" : "plain");
        const auto decoded = position.decode(QSRecordValue(), record);
        const Value* text = valueOf(decoded);
        ASSERT_TRUE(text && text->asString());
        EXPECT_EQ(*text->asString(), "<position 7.3 device dev>");
    }

    outside::testing::TemporaryDirectory directory;
    std::ofstream(directory / "image") << "bytes";
    const AssetFieldDecoder asset(traits);
    EXPECT_EQ(*valueOf(asset.decode(QSAsset(directory / "image"), none))->asData(), (Data{'b', 'y', 't', 'e', 's'}));
    EXPECT_FALSE(asset.decode(QSAsset(directory / "missing"), none));
    EXPECT_FALSE(asset.decode(QSRecordValue("not an asset"), none));

    const Data option = archived(Value(Value::Dictionary{{"red", Value(1.0)}, {"green", Value(0.5)}, {"blue", Value(0.0)}, {"alpha", Value(1.0)}}),
                                 CloudBookmarkObjectClass::Dictionary);
    auto colour = NamedColorOptionDecoder().decodeBlob(archived(Value(option), CloudBookmarkObjectClass::Data));
    ASSERT_TRUE(colour && colour->asString());
    EXPECT_EQ(*colour->asString(), "<named color option red 1 green 0.5 blue 0 alpha 1>");
    EXPECT_FALSE(NamedColorOptionDecoder().decodeBlob(option));
}

TEST(FieldDecodersTests, ReadsHistoryPropertyLists) {
    const QSRecord record;
    const Value visit(Value::Dictionary{{"url", Value("https://example.org/")}, {"count", Value(3)}});
    auto plist = outside::plist::encode(visit, outside::plist::Format::Binary);
    ASSERT_TRUE(plist.ok());
    const HistoryDataFieldDecoder decoder(FieldDecoderTraits{});
    EXPECT_EQ(*valueOf(decoder.decode(*plist, record)), visit);
    Data compressed(compressBound(static_cast<uLong>(plist->size())));
    uLongf length = static_cast<uLongf>(compressed.size());
    ASSERT_EQ(compress(compressed.data(), &length, plist->data(), static_cast<uLong>(plist->size())), Z_OK);
    compressed.resize(length);
    EXPECT_EQ(*valueOf(decoder.decode(compressed, record)), visit);
    EXPECT_FALSE(decoder.decode(Data{'n', 'o', 'p', 'e'}, record));
}

TEST(FieldDecodersTests, DiscriminatedValuesWarnOnEachFallback) {
    const auto* schema = recordTypeSchema("Setting", "tabs");
    ASSERT_TRUE(schema);
    const auto& decoder = *schema->fields.at("Value").decoder;
    struct Case {
        const char* name;
        std::optional<std::string> settingName;
        Data value;
        std::string output;
        std::optional<Value> result;  // none: the raw bytes
    };
    const Data number = archived(Value(2), CloudBookmarkObjectClass::Number);
    const Data date = archived(Value(outside::Date{10}), CloudBookmarkObjectClass::Date);
    const Case cases[] = {
        {"known and decoding", "NewTabsBehavior", number, "", Value(2)},
        {"no discriminator", std::nullopt, number,
         "Warning: Unrecognized SettingName '<none>' — add it to the schema's known-decoders map for an exact decode. Falling back to trying "
         "every known class.\n",
         Value(2)},
        {"known but another class", "NewTabsBehavior", date,
         "Warning: Expected SettingName 'NewTabsBehavior' to decode its Value using the known decoder but it didn't — falling back to trying "
         "every known class.\n",
         Value(outside::Date{10})},
        {"no class decodes", "Other", Data{1, 2, 3},
         "Warning: Unrecognized SettingName 'Other' — add it to the schema's known-decoders map for an exact decode. Falling back to trying every "
         "known class.\nWarning: Encountered an archived value with an unrecognized class; storing its raw bytes instead of decoding.\n",
         std::nullopt},
    };
    for (const auto& c : cases) {
        QSRecord record("Setting", QSRecordID("S"));
        if (c.settingName) record.encryptedValues()["SettingName"] = archived(Value(*c.settingName), CloudBookmarkObjectClass::String);
        ::testing::internal::CaptureStdout();
        auto decoded = decoder.decode(c.value, record);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.output) << c.name;
        ASSERT_TRUE(valueOf(decoded)) << c.name;
        EXPECT_EQ(*valueOf(decoded), c.result.value_or(Value(c.value))) << c.name;
    }
}

}  // namespace
