// The schema between a kind of local bookmark item and its cloud record: which local item type
// and subtype it describes, which record type it writes, which fields it knows, how each
// field is stored (its transformer), which fields form the identity hash and in what order,
// which fields share a conflict generation, and what a shared tab group's record keeps.
//
// Two fixed sets exist, one for the bookmarks zone and one for the tab groups zone, in the
// order in which records and items are matched (configurations with a record test first).
// The record names of the built-in lists are the core library's.
//
// Immutable; the shared configurations are built once per process and may be read from any
// thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkAttributeValueTransformer.h"
#include "Outside/Folioset/BookmarkDatabase/QNBookmarkDBAccess.h"
#include "Outside/Folioset/Bookmarks/WebBookmark.h"

// 1 favorites bar, 2 bookmarks menu, 3 reading list; 0 for any other name.
std::int64_t lumora_folderTypeForRecordName(const std::string& recordName);
// The reverse; nothing for other folder types.
std::optional<std::string> lumora_recordNameForFolderType(std::int64_t folderType);

// The zone of the bookmarks and of the tab groups.
const QSRecordZoneID& lumora_bookmarksRecordZoneID();
const QSRecordZoneID& lumora_tabGroupsRecordZoneID();

class CloudBookmarkItemConfiguration {
public:
    using RecordTest = std::function<bool(const QSRecord&)>;
    using Ref = std::shared_ptr<const CloudBookmarkItemConfiguration>;

    CloudBookmarkItemConfiguration(std::int64_t itemType, std::int64_t itemSubtype, std::string recordType, std::set<std::string> knownKeys,
                                   std::vector<std::string> identityHashKeys, std::set<std::string> keysWithoutGenerations,
                                   const std::set<std::string>& primaryQSRecordKeysToClear, const std::set<std::string>& primaryQSRecordKeysToSave,
                                   std::map<std::string, std::string> customAttributeGenerationKeys,
                                   std::map<std::string, CloudBookmarkTransformerRef> attributeValueTransformers,
                                   std::map<std::string, CloudBookmarkTransformerRef> identityHashValueTransformers, RecordTest recordTest);

    static const std::vector<Ref>& cloudBookmarkConfigurations();
    static const std::vector<Ref>& cloudTabGroupConfigurations();
    static Ref bookmarkConfiguration();
    static Ref readingListItemConfiguration();
    // Folder subtypes 0 to 3; nothing for others.
    static Ref bookmarkFolderConfigurationWithType(std::int64_t folderType);
    static Ref tabGroupConfiguration();
    static Ref tabGroupTabConfiguration();
    static Ref tabGroupBookmarkFolderConfiguration();
    static Ref tabGroupBookmarkConfiguration();
    static Ref deviceConfiguration();
    static Ref profileConfiguration();
    static CloudBookmarkTransformerRef positionAttributeValueTransformer();
    static CloudBookmarkTransformerRef encryptedPositionAttributeValueTransformer();

    std::int64_t itemType() const { return itemType_; }
    std::int64_t itemSubtype() const { return itemSubtype_; }
    const std::string& recordType() const { return recordType_; }
    const std::set<std::string>& knownKeys() const { return knownKeys_; }
    const std::vector<std::string>& identityHashKeys() const { return identityHashKeys_; }
    const std::set<std::string>& keysWithoutGenerations() const { return keysWithoutGenerations_; }
    const std::set<std::string>& primaryQSRecordKeysToClear() const { return keysToClear_; }
    const std::set<std::string>& primaryQSRecordKeysToSave() const { return keysToSave_; }
    const std::set<std::string>& primaryQSRecordGenerationKeysToClear() const { return generationKeysToClear_; }
    const std::map<std::string, std::string>& attributeKeysToGenerationKeys() const { return generationKeys_; }
    bool hasRecordTest() const { return static_cast<bool>(recordTest_); }
    const RecordTest& recordTestBlock() const { return recordTest_; }
    const std::map<std::string, CloudBookmarkTransformerRef>& attributeKeysToTransformers() const { return transformers_; }
    const std::map<std::string, CloudBookmarkTransformerRef>& identityHashKeysToTransformers() const { return identityTransformers_; }

    CloudBookmarkTransformerRef valueTransformerForAttributeKey(const std::string& key) const;
    CloudBookmarkTransformerRef valueTransformerForAttributeKey(const std::string& key, const QSRecord& record) const;
    CloudBookmarkTransformerRef valueTransformerForIdentityHashKey(const std::string& key) const;
    bool attributeForKeyRequiresGeneration(const std::string& key) const { return !keysWithoutGenerations_.contains(key); }
    const std::string& generationKeyForKey(const std::string& key) const;
    bool isIdentityHashKey(const std::string& key) const;
    bool isFolderConfiguration() const { return !knownKeys_.contains("URL"); }
    // False as soon as one identity key's value is empty for its transformer.
    bool canSaveIdentityHashAttributesInDictionary(const outside::Value::Dictionary& attributes) const;
    // One component per identity key, in order; "" for an empty value.
    std::vector<std::string> identityHashComponentsForRecord(const QSRecord& record) const;
    // The local value of `key` as the record holds it (encrypted or plain, as its transformer says).
    outside::Value localValueForKey(const std::string& key, const QSRecord& record) const;
    // Writes a local value into the record (a null value removes the field).
    void setLocalValue(const outside::Value& value, const std::string& key, QSRecord& record) const;

    bool canParseRecordType(const std::string& recordType) const { return recordType == recordType_ && !recordTest_; }
    bool canParseRecord(const QSRecord& record) const;
    bool canParseItem(const QNBookmarkItemRef& item, const KRTBookmarkDBAccess& accessor) const;
    // The same, keeping in `kind` what it read of the item, so that trying several
    // configurations on one item reads its type and subtype once; a kind given filled in (as
    // read with the item's contents) is taken as the item's.
    struct ItemKind {
        std::optional<std::int64_t> type;
        std::optional<std::int64_t> subtype;
    };
    bool canParseItem(const QNBookmarkItemRef& item, const KRTBookmarkDBAccess& accessor, ItemKind& kind) const;
    // By the type and subtype the change log kept for the change's item.
    bool canParseChange(const QNBookmarkChange& change, const KRTBookmarkDBAccess& accessor) const;
    // The interface's bookmark object: its item type and its folder or bookmark type.
    bool canParseBookmark(const WebBookmark& bookmark) const;
    // The first configuration of `configurations` that accepts the record, item or change (a
    // change of an item still there by the item as it is now).
    static Ref configurationForRecord(const std::vector<Ref>& configurations, const QSRecord& record);
    static Ref configurationForItem(const std::vector<Ref>& configurations, const QNBookmarkItemRef& item, const KRTBookmarkDBAccess& accessor);
    static Ref configurationForChange(const std::vector<Ref>& configurations, const QNBookmarkChange& change,
                                      const QNBookmarkDatabaseRef& database, const KRTBookmarkDBAccess& accessor);
    // The same for an item whose contents were read (its type and subtype as read there).
    static Ref configurationForItemContents(const std::vector<Ref>& configurations, const QNBookmarkItemContents& contents,
                                            const KRTBookmarkDBAccess& accessor);

    // Equal in types, keys, identity keys and generation groups; transformers do not count.
    friend bool operator==(const CloudBookmarkItemConfiguration& a, const CloudBookmarkItemConfiguration& b);
    std::size_t hash() const;

private:
    std::int64_t itemType_;
    std::int64_t itemSubtype_;
    std::string recordType_;
    std::set<std::string> knownKeys_;
    std::vector<std::string> identityHashKeys_;
    std::set<std::string> keysWithoutGenerations_;
    std::set<std::string> keysToClear_;
    std::set<std::string> keysToSave_;
    std::set<std::string> generationKeysToClear_;
    std::map<std::string, std::string> generationKeys_;
    std::map<std::string, CloudBookmarkTransformerRef> transformers_;
    std::map<std::string, CloudBookmarkTransformerRef> identityTransformers_;
    RecordTest recordTest_;
};
