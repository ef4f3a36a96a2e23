/*
 * Builds the shared configurations and answers questions about them. A factory fills a transformer
 * map, derives the known keys from it and hands both to the constructor with the generation
 * groups; the result is kept in a function-local static. The two list functions put these in
 * matching order, and the static lookups return the first one that accepts a record, item or
 * change. Field reads and writes go through the configuration's transformer, which also decides
 * between the record's encrypted and plain fields.
 */
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkItemConfiguration.h"

#include <algorithm>

#include "Outside/Base/Defaults.h"
#include "Outside/Folioset/BookmarkDatabase/QNBookmarkSyncData.h"
#include "Outside/Folioset/TabCollection/FoliosetTabCollection.h"
#include "Outside/Marrowin/Support/KRTCloudBookmarkListRecordNames.h"
#include "Outside/Marrowin/Support/KRTDefaultsKeys.h"
#include "Outside/Velloway/SyncSupport/KRTSkyledgerRecordZones.h"

using outside::Value;
using Ref = CloudBookmarkItemConfiguration::Ref;

std::int64_t lumora_folderTypeForRecordName(const std::string& recordName) {
    if (recordName == KRTCloudBookmarkListRecordNameFavoritesBar) return 1;
    if (recordName == KRTCloudBookmarkListRecordNameBookmarksMenu) return 2;
    if (recordName == KRTCloudBookmarkListRecordNameReadingList) return 3;
    // 0 is also the subtype of an ordinary folder, so an unrecognized name and an ordinary folder
    // look the same to the caller.
    return 0;
}

std::optional<std::string> lumora_recordNameForFolderType(std::int64_t folderType) {
    switch (folderType) {
        case 1: return KRTCloudBookmarkListRecordNameFavoritesBar;
        case 2: return KRTCloudBookmarkListRecordNameBookmarksMenu;
        case 3: return KRTCloudBookmarkListRecordNameReadingList;
        // Type 0 has no fixed name. folderConfiguration relies on this: without a name it sets no
        // record test, and the ordinary folder accepts any record of its type.
        default: return std::nullopt;
    }
}

const QSRecordZoneID& lumora_bookmarksRecordZoneID() {
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays valid and no other file's static initialization has to run first.
    static const QSRecordZoneID zone = KRTQSRecordZoneIDBookmarks();
    return zone;
}

const QSRecordZoneID& lumora_tabGroupsRecordZoneID() {
    static const QSRecordZoneID zone = KRTQSRecordZoneIDTabGroups();
    return zone;
}

CloudBookmarkItemConfiguration::CloudBookmarkItemConfiguration(
    std::int64_t itemType, std::int64_t itemSubtype, std::string recordType, std::set<std::string> knownKeys,
    std::vector<std::string> identityHashKeys, std::set<std::string> keysWithoutGenerations, const std::set<std::string>& keysToClear,
    const std::set<std::string>& keysToSave, std::map<std::string, std::string> generationKeys,
    std::map<std::string, CloudBookmarkTransformerRef> transformers, std::map<std::string, CloudBookmarkTransformerRef> identityTransformers,
    RecordTest recordTest)
    : itemType_(itemType),
      itemSubtype_(itemSubtype),
      recordType_(std::move(recordType)),
      knownKeys_(std::move(knownKeys)),
      identityHashKeys_(std::move(identityHashKeys)),
      keysWithoutGenerations_(std::move(keysWithoutGenerations)),
      generationKeys_(std::move(generationKeys)),
      transformers_(std::move(transformers)),
      identityTransformers_(std::move(identityTransformers)),
      recordTest_(std::move(recordTest)) {
    // The body reads the members, not the parameters, because knownKeys and generationKeys were
    // moved from above. A key to clear or to save that is not a known key is dropped without
    // notice.
    for (const auto& key : keysToClear) {
        if (knownKeys_.contains(key)) keysToClear_.insert(key);
    }
    // Works on the filtered set and needs generationKeys_ already filled. Keys that share a group
    // yield one entry: "Title" and "URL" of a bookmark would both give "TitleURLAndIdentityHash".
    for (const auto& key : keysToClear_) generationKeysToClear_.insert(generationKeyForKey(key));
    for (const auto& key : keysToSave) {
        if (knownKeys_.contains(key)) keysToSave_.insert(key);
    }
}

namespace {

using Transformers = std::map<std::string, CloudBookmarkTransformerRef>;

CloudBookmarkTransformerRef encrypted(CloudBookmarkObjectClass c) {
    return std::make_shared<CloudBookmarkEncryptedObjectValueTransformer>(c);
}
CloudBookmarkTransformerRef stringTransformer() {
    static const CloudBookmarkTransformerRef shared = std::make_shared<CloudBookmarkWindowsCompatibleStringValueTransformer>();
    return shared;
}
CloudBookmarkTransformerRef urlTransformer() {
    static const CloudBookmarkTransformerRef shared = std::make_shared<CloudBookmarkWindowsCompatibleURLValueTransformer>();
    return shared;
}
CloudBookmarkTransformerRef urlIdentityTransformer() {
    static const CloudBookmarkTransformerRef shared = std::make_shared<CloudBookmarkURLIdentityHashValueTransformer>();
    return shared;
}
CloudBookmarkTransformerRef reference(const QSRecordZoneID& zone, QSReferenceAction action = QSReferenceAction::None) {
    return std::make_shared<CloudBookmarkQSReferenceValueTransformer>(zone, action);
}

// The record's parent folder name, for the record tests of the built-in lists.
std::optional<std::string> parentRecordNameOf(const QSRecord& record) {
    const QSRecordValue* parent = record.objectForKey("ParentFolder");
    // A missing field and a field that is not a reference both give nothing, which equals no
    // record name, so a test comparing the result with a name fails.
    if (!parent || !parent->asReference()) return std::nullopt;
    return parent->asReference()->recordID.recordName;
}

// Known keys are the keys with a transformer plus those in `more`. The latter have no transformer
// of their own and are later served by the default one.
std::set<std::string> keysOf(const Transformers& t, std::set<std::string> more = {}) {
    for (const auto& [key, _] : t) more.insert(key);
    return more;
}

// Builds both kinds of bookmark leaf from nine common fields. Subtype 0 adds "ShowIconOnly" and
// the plain "HasUserDefinedPreviewText", which makes 11 known keys; any other subtype adds
// "DateLastViewed" instead, which makes 10.
Ref leafConfiguration(std::int64_t subtype, CloudBookmarkItemConfiguration::RecordTest test) {
    const auto& zone = lumora_bookmarksRecordZoneID();
    Transformers t{{"Title", stringTransformer()},
                   {"URL", urlTransformer()},
                   {"ParentFolder", reference(zone)},
                   {"Position", CloudBookmarkItemConfiguration::positionAttributeValueTransformer()},
                   {"PreviewText", encrypted(CloudBookmarkObjectClass::String)},
                   {"ImageURL", encrypted(CloudBookmarkObjectClass::URL)},
                   {"DateAdded", encrypted(CloudBookmarkObjectClass::Date)},
                   {"TopicTitle", encrypted(CloudBookmarkObjectClass::String)},
                   {"FeatureText", encrypted(CloudBookmarkObjectClass::String)}};
    std::set<std::string> plain;
    if (subtype == 0) {
        t.emplace("ShowIconOnly", encrypted(CloudBookmarkObjectClass::Number));
        plain.insert("HasUserDefinedPreviewText");
    } else {
        t.emplace("DateLastViewed", encrypted(CloudBookmarkObjectClass::Date));
    }
    // Fields in one group take the same generation key and so are versioned together; a field
    // without an entry, such as "DateAdded", uses its own name. "IdentityHash" is listed although
    // it is not a known key, so that generationKeyForKey can map it too. For the subtype without
    // "HasUserDefinedPreviewText" that entry simply goes unused by the known keys.
    std::map<std::string, std::string> groups{{"Title", "TitleURLAndIdentityHash"},
                                              {"URL", "TitleURLAndIdentityHash"},
                                              {"IdentityHash", "TitleURLAndIdentityHash"},
                                              {"ParentFolder", "ParentAndPosition"},
                                              {"Position", "ParentAndPosition"},
                                              {"HasUserDefinedPreviewText", "PreviewTextAndHasUserDefinedPreviewText"},
                                              {"PreviewText", "PreviewTextAndHasUserDefinedPreviewText"}};
    auto known = keysOf(t, plain);
    // The two empty sets mean that every key needs a generation and that nothing is cleared;
    // passing `known` again means that all known keys are saved. The order "Title", "URL" fixes
    // the order of the identity hash components. Only "URL" has its own identity transformer, so
    // "Title" falls back to the default.
    return std::make_shared<CloudBookmarkItemConfiguration>(0, subtype, "BookmarkLeaf", known, std::vector<std::string>{"Title", "URL"},
                                                            std::set<std::string>{}, std::set<std::string>{}, known, groups, t,
                                                            Transformers{{"URL", urlIdentityTransformer()}}, std::move(test));
}

Ref folderConfiguration(std::int64_t subtype) {
    Transformers t{{"Title", stringTransformer()},
                   {"ParentFolder", reference(lumora_bookmarksRecordZoneID())},
                   {"Position", CloudBookmarkItemConfiguration::positionAttributeValueTransformer()},
                   {"ShowIconOnly", encrypted(CloudBookmarkObjectClass::Number)},
                   {"DateAdded", encrypted(CloudBookmarkObjectClass::Date)}};
    std::map<std::string, std::string> groups{{"Title", "TitleAndIdentityHash"},
                                              {"IdentityHash", "TitleAndIdentityHash"},
                                              {"ParentFolder", "ParentAndPosition"},
                                              {"Position", "ParentAndPosition"}};
    CloudBookmarkItemConfiguration::RecordTest test;
    // Subtypes 1 to 3 accept only the record with their fixed name. Subtype 0 gets no test and
    // would accept those records as well, so it has to be tried after them.
    if (auto name = lumora_recordNameForFolderType(subtype)) {
        // The name is copied into the closure, because the optional ends with this block while the
        // test lives as long as the configuration.
        test = [name = *name](const QSRecord& r) { return r.recordID().recordName == name; };
    }
    // "IsTabGroup" is known but has no transformer here, so it is read and written through the
    // default one.
    auto known = keysOf(t, {"IsTabGroup"});
    return std::make_shared<CloudBookmarkItemConfiguration>(1, subtype, "BookmarkList", known, std::vector<std::string>{"Title"},
                                                            std::set<std::string>{}, std::set<std::string>{}, known, groups, t, Transformers{},
                                                            std::move(test));
}

// The tab groups zone's types share "Deleted" and "MinimumAPIVersion" as plain known keys.
std::shared_ptr<CloudBookmarkItemConfiguration> tabGroupsZoneConfiguration(std::int64_t itemType, std::int64_t subtype, const char* recordType, Transformers t, bool hasURL,
                               std::set<std::string> extraPlain = {}, std::set<std::string> keysWithoutGenerations = {},
                               const std::set<std::string>& toClear = {}, std::optional<std::set<std::string>> toSave = std::nullopt) {
    // Only this key is added for each type. "Deleted" is known just to the types whose caller
    // passes it in extraPlain; the device configuration does not.
    extraPlain.insert("MinimumAPIVersion");
    auto known = keysOf(t, extraPlain);
    // The tab collection keeps a generation per field; its records carry them by the key the
    // collection gives each field.
    std::map<std::string, std::string> groups;
    for (const auto& key : known) {
        // Only keys whose group differs from their own name are stored, since generationKeyForKey
        // returns the key itself when there is no entry. The flag tells the collection whether the
        // item is a leaf (type 0) or not.
        if (auto group = QNTabCollectionGenerationKeyForField(key, itemType == 0); group != key) groups.emplace(key, group);
    }
    // Added apart from the loop, because "IdentityHash" is not among the known keys.
    groups.emplace("IdentityHash", QNTabCollectionGenerationKeyForField("IdentityHash", itemType == 0));
    std::vector<std::string> identity{"Title"};
    Transformers identityTransformers;
    // hasURL has to agree with the transformer map: with it set but no "URL" in `t`, the hash
    // would use a field that is not known, and isFolderConfiguration, which looks for "URL" in the
    // known keys, would call the leaf a folder.
    if (hasURL) {
        identity.push_back("URL");
        identityTransformers.emplace("URL", urlIdentityTransformer());
    }
    // No toSave means that all known keys are saved, whereas an empty set would save none. The
    // null record test makes the record type alone decide, so each type in this zone needs a
    // record type of its own.
    return std::make_shared<CloudBookmarkItemConfiguration>(itemType, subtype, recordType, known, identity, std::move(keysWithoutGenerations),
                                                            toClear, toSave.value_or(known), groups, t, identityTransformers, nullptr);
}

}  // namespace

CloudBookmarkTransformerRef CloudBookmarkItemConfiguration::positionAttributeValueTransformer() {
    return CloudBookmarkCompressedJSONValueTransformer::jsonDictionaryTransformer();
}

CloudBookmarkTransformerRef CloudBookmarkItemConfiguration::encryptedPositionAttributeValueTransformer() {
    // Accepts several value classes, so a position may be a whole structure or a single sort
    // value. The scoped bookmarks, their folders, devices and profiles use this one; tab groups
    // and their tabs use the JSON dictionary transformer above.
    static const CloudBookmarkTransformerRef shared = std::make_shared<CloudBookmarkEncryptedObjectValueTransformer>(std::set<CloudBookmarkObjectClass>{
        CloudBookmarkObjectClass::Array, CloudBookmarkObjectClass::Dictionary, CloudBookmarkObjectClass::Number, CloudBookmarkObjectClass::String,
        CloudBookmarkObjectClass::PositionSortValue});
    return shared;
}

Ref CloudBookmarkItemConfiguration::bookmarkConfiguration() {
    // With no record test this accepts any "BookmarkLeaf" record, including one in the reading
    // list, so it must come after the reading list configuration in a list.
    static const Ref shared = leafConfiguration(0, nullptr);
    return shared;
}

Ref CloudBookmarkItemConfiguration::readingListItemConfiguration() {
    // Both kinds of leaf share a record type; only the parent folder's record name tells them
    // apart. A record without a readable parent is therefore taken as an ordinary bookmark.
    static const Ref shared = leafConfiguration(1, [](const QSRecord& r) { return parentRecordNameOf(r) == KRTCloudBookmarkListRecordNameReadingList; });
    return shared;
}

Ref CloudBookmarkItemConfiguration::bookmarkFolderConfigurationWithType(std::int64_t folderType) {
    // All four are built on the first call, and the position in the vector is the folder subtype,
    // so the order must stay 0, 1, 2, 3.
    static const std::vector<Ref> folders{folderConfiguration(0), folderConfiguration(1), folderConfiguration(2), folderConfiguration(3)};
    // Checked before the cast below, which would turn a negative type into a huge index.
    if (folderType < 0 || folderType > 3) return nullptr;
    return folders[static_cast<std::size_t>(folderType)];
}

// Of the seven known keys, the four in the last argument are saved to the primary record and
// "LastSelectedTab" is cleared from it. "ParentFolder" and "Position" are in neither set.
Ref CloudBookmarkItemConfiguration::tabGroupConfiguration() {
    static const Ref shared = [] {
        const auto& zone = lumora_tabGroupsRecordZoneID();
        return tabGroupsZoneConfiguration(1, QNTabGroupFolderSubtype, "TabGroup",
                                          {{"Title", stringTransformer()}, {"ParentFolder", reference(zone)},
                                           {"Position", positionAttributeValueTransformer()}, {"LastSelectedTab", reference(zone)},
                                           {"BackgroundImage", std::make_shared<CloudBookmarkQSAssetValueTransformer>()}},
                                          false, {"Deleted"}, {}, {"LastSelectedTab"},
                                          std::set<std::string>{"Deleted", "MinimumAPIVersion", "Title", "BackgroundImage"});
    }();
    return shared;
}

// Has item type 0 and subtype 0, just like the ordinary bookmark. Matching an item by type and
// subtype therefore gives the right answer only with the list of the zone the item belongs to.
Ref CloudBookmarkItemConfiguration::tabGroupTabConfiguration() {
    static const Ref shared = tabGroupsZoneConfiguration(
        0, 0, "TabGroupTab",
        {{"Title", stringTransformer()}, {"URL", urlTransformer()}, {"IsPinned", encrypted(CloudBookmarkObjectClass::Number)},
         {"ParentFolder", reference(lumora_tabGroupsRecordZoneID(), QSReferenceAction::DeleteSelf)},
         {"Position", positionAttributeValueTransformer()}, {"DateLastViewed", encrypted(CloudBookmarkObjectClass::Date)},
         {"TopicTitle", encrypted(CloudBookmarkObjectClass::String)}},
        true, {"Deleted"});
    return shared;
}

Ref CloudBookmarkItemConfiguration::tabGroupBookmarkFolderConfiguration() {
    static const Ref shared = tabGroupsZoneConfiguration(
        1, QNTabGroupScopedBookmarkListFolderSubtype, "TabGroupScopedBookmarkList",
        {{"Title", stringTransformer()}, {"ParentFolder", reference(lumora_tabGroupsRecordZoneID(), QSReferenceAction::DeleteSelf)},
         {"Position", encryptedPositionAttributeValueTransformer()}},
        false, {"Deleted"});
    return shared;
}

Ref CloudBookmarkItemConfiguration::tabGroupBookmarkConfiguration() {
    static const Ref shared = tabGroupsZoneConfiguration(0, QNTabGroupScopedBookmarkSubtype, "TabGroupScopedBookmarkLeaf",
                                                         {{"Title", stringTransformer()},
                                                          {"URL", urlTransformer()},
                                                          {"ParentFolder", reference(lumora_tabGroupsRecordZoneID(), QSReferenceAction::DeleteSelf)},
                                                          {"Position", encryptedPositionAttributeValueTransformer()}},
                                                         true, {"Deleted"});
    return shared;
}

// The two identifiers are listed as keys without generations, so attributeForKeyRequiresGeneration
// is false for them. They are still known keys and are saved with the rest.
Ref CloudBookmarkItemConfiguration::deviceConfiguration() {
    // One configuration for every device's folder: which device made one is its
    // "CreationDeviceIdentifier".
    static const Ref shared = tabGroupsZoneConfiguration(
        1, QNDeviceFolderSubtype, "Device",
        {{"Title", encrypted(CloudBookmarkObjectClass::String)}, {"ParentFolder", reference(lumora_tabGroupsRecordZoneID())},
         {"Position", encryptedPositionAttributeValueTransformer()}, {"CreationDeviceIdentifier", encrypted(CloudBookmarkObjectClass::String)},
         {"DeviceTypeIdentifier", encrypted(CloudBookmarkObjectClass::String)}},
        false, {}, {"CreationDeviceIdentifier", "DeviceTypeIdentifier"});
    return shared;
}

// The known fields depend on a user default that is read while the static is built, so a later
// change of that default has no effect until the process starts again.
Ref CloudBookmarkItemConfiguration::profileConfiguration() {
    static const Ref shared = [] {
        Transformers t{{"Title", stringTransformer()},
                       {"ParentFolder", reference(lumora_tabGroupsRecordZoneID())},
                       {"Position", encryptedPositionAttributeValueTransformer()},
                       {"SymbolImageName", encrypted(CloudBookmarkObjectClass::String)},
                       {"BackgroundImage", std::make_shared<CloudBookmarkQSAssetValueTransformer>()},
                       {"CustomFavoritesFolderServerID", encrypted(CloudBookmarkObjectClass::String)}};
        // Read once per process; an absent default counts as on.
        bool startPageSyncing = true;
        // Defaults that cannot be opened and a value that cannot be read as a bool leave the
        // setting on as well; only an explicit false turns it off.
        if (auto defaults = outside::Defaults::forDomain("com.zantic.Lumora"); defaults.ok()) {
            if (auto value = (*defaults)->objectForKey(KRTEnableLumoraProfileStartPageSyncingKey)) startPageSyncing = value->asBool().value_or(true);
        }
        // When off, the key is missing from the transformer map and so from the known and the
        // saved keys too, because both are derived from that map.
        if (startPageSyncing) t.emplace("CustomStartPageSectionsData", encrypted(CloudBookmarkObjectClass::Data));
        return tabGroupsZoneConfiguration(1, QNProfileFolderSubtype, "Profile", std::move(t), false, {"Deleted"});
    }();
    return shared;
}

// The order matters where record types are shared. The reading list comes before the ordinary
// bookmark, and folders 1 to 3 before folder 0. With folder 0 first, the favorites bar's record
// would match it and be handled as an ordinary folder.
const std::vector<Ref>& CloudBookmarkItemConfiguration::cloudBookmarkConfigurations() {
    static const std::vector<Ref> shared{readingListItemConfiguration(),           bookmarkConfiguration(),
                                         bookmarkFolderConfigurationWithType(1), bookmarkFolderConfigurationWithType(2),
                                         bookmarkFolderConfigurationWithType(3), bookmarkFolderConfigurationWithType(0)};
    return shared;
}

// These six have distinct record types and no record tests, so at most one of them accepts a given
// record, whatever the order.
const std::vector<Ref>& CloudBookmarkItemConfiguration::cloudTabGroupConfigurations() {
    static const std::vector<Ref> shared{tabGroupConfiguration(),         tabGroupTabConfiguration(), tabGroupBookmarkConfiguration(),
                                         tabGroupBookmarkFolderConfiguration(), deviceConfiguration(),     profileConfiguration()};
    return shared;
}

CloudBookmarkTransformerRef CloudBookmarkItemConfiguration::valueTransformerForAttributeKey(const std::string& key) const {
    auto it = transformers_.find(key);
    // A key without an entry gets the default transformer, whether it is a known plain key such as
    // "MinimumAPIVersion" or not known at all; callers that care have to check knownKeys first.
    return it == transformers_.end() ? CloudBookmarkAttributeValueTransformer::defaultTransformer() : it->second;
}

CloudBookmarkTransformerRef CloudBookmarkItemConfiguration::valueTransformerForAttributeKey(const std::string& key, const QSRecord& record) const {
    // The key's transformer may choose another one to suit this record. localValueForKey and
    // setLocalValue both resolve it this way, so that they agree on the format and on the
    // encrypted or plain fields.
    return valueTransformerForAttributeKey(key)->transformerForRecord(record);
}

CloudBookmarkTransformerRef CloudBookmarkItemConfiguration::valueTransformerForIdentityHashKey(const std::string& key) const {
    auto it = identityTransformers_.find(key);
    return it == identityTransformers_.end() ? CloudBookmarkAttributeValueTransformer::defaultTransformer() : it->second;
}

// Without an entry the result refers to the argument itself, so a caller that passes a temporary
// must copy the result before the statement ends.
const std::string& CloudBookmarkItemConfiguration::generationKeyForKey(const std::string& key) const {
    auto it = generationKeys_.find(key);
    return it == generationKeys_.end() ? key : it->second;
}

bool CloudBookmarkItemConfiguration::isIdentityHashKey(const std::string& key) const {
    return std::find(identityHashKeys_.begin(), identityHashKeys_.end(), key) != identityHashKeys_.end();
}

bool CloudBookmarkItemConfiguration::canSaveIdentityHashAttributesInDictionary(const Value::Dictionary& attributes) const {
    for (const auto& key : identityHashKeys_) {
        auto it = attributes.find(key);
        // An absent key is judged as a null value, the same as a key present with null. The test
        // belongs to the attribute's transformer, not to the identity transformer that
        // identityHashComponentsForRecord asks.
        if (valueTransformerForAttributeKey(key)->isEmptyValue(it == attributes.end() ? Value() : it->second)) return false;
    }
    return true;
}

Value CloudBookmarkItemConfiguration::localValueForKey(const std::string& key, const QSRecord& record) const {
    auto transformer = valueTransformerForAttributeKey(key, record);
    // The transformer decides which of the two maps is read, and a field found only in the other
    // map counts as missing. A missing field reaches the transformer as a null pointer, so the
    // transformer chooses what local value that means.
    const auto& fields = transformer->attributeRequiresEncryption() ? record.encryptedValues() : record.values();
    auto it = fields.find(key);
    return transformer->reverseTransformedValueOrNull(it == fields.end() ? nullptr : &it->second);
}

void CloudBookmarkItemConfiguration::setLocalValue(const Value& value, const std::string& key, QSRecord& record) const {
    auto transformer = valueTransformerForAttributeKey(key, record);
    // Bound by reference so that the change lands in the record itself. Only the chosen map is
    // touched.
    auto& fields = transformer->attributeRequiresEncryption() ? record.encryptedValues() : record.values();
    if (auto stored = transformer->transformedValueOrNull(value)) {
        fields.insert_or_assign(key, std::move(*stored));
    } else {
        // Reached whenever the transformer yields nothing to store, which removes an older value
        // instead of leaving it in the record.
        fields.erase(key);
    }
}

// Each value is first turned into its local form by the field's transformer and then into hash
// text by the identity transformer.
std::vector<std::string> CloudBookmarkItemConfiguration::identityHashComponentsForRecord(const QSRecord& record) const {
    std::vector<std::string> components;
    for (const auto& key : identityHashKeys_) {
        Value local = localValueForKey(key, record);
        auto identity = valueTransformerForIdentityHashKey(key);
        if (identity->isEmptyValue(local)) {
            // The empty text keeps the place of the key. A bookmark titled "A" without a URL gives
            // {"A", ""}, and one without a title whose URL text is "A" gives {"", "A"}; without
            // the placeholder both would be {"A"}.
            components.emplace_back();
            continue;
        }
        auto transformed = identity->transformedValue(local);
        const std::string* text = transformed ? transformed->asString() : nullptr;
        // A value that cannot be transformed, or whose result is not a string, counts as empty
        // too, so the number of components always equals the number of identity keys.
        components.push_back(text ? *text : std::string());
    }
    return components;
}

bool CloudBookmarkItemConfiguration::canParseRecord(const QSRecord& record) const {
    // The test runs only once the record type matches, so a record test need not check the type
    // itself.
    return record.recordType() == recordType_ && (!recordTest_ || recordTest_(record));
}

bool CloudBookmarkItemConfiguration::canParseItem(const QNBookmarkItemRef& item, const KRTBookmarkDBAccess& accessor) const {
    ItemKind kind;
    // Starts with an empty kind, so the item's type is read afresh on each call.
    return canParseItem(item, accessor, kind);
}

// `kind` must belong to this same item: what it already holds is believed without asking the
// accessor. For a folder of subtype 2 tried against the bookmarks list, the two leaf
// configurations fail on the type, folder 1 reads the subtype and fails, and folder 2 accepts,
// with one read of each value.
bool CloudBookmarkItemConfiguration::canParseItem(const QNBookmarkItemRef& item, const KRTBookmarkDBAccess& accessor, ItemKind& kind) const {
    if (!kind.type) kind.type = accessor.itemTypeWithItem(item);
    const std::int64_t type = *kind.type;
    if (type != itemType_) return false;
    // Only types 0 and 1 have a subtype to compare; for any other type the type alone decides.
    if (type != 0 && type != 1) return true;
    if (!kind.subtype) kind.subtype = type == 1 ? accessor.folderTypeWithFolder(item) : accessor.bookmarkTypeWithBookmark(item);
    return *kind.subtype == itemSubtype_;
}

namespace {

// `kind` is taken by value: the copy collects what was read during this one search, and the
// caller's stays as it was.
Ref firstParsingItem(const std::vector<Ref>& configurations, const QNBookmarkItemRef& item, const KRTBookmarkDBAccess& accessor,
                     CloudBookmarkItemConfiguration::ItemKind kind) {
    for (const auto& c : configurations) {
        if (c->canParseItem(item, accessor, kind)) return c;
    }
    return nullptr;
}

}  // namespace

bool CloudBookmarkItemConfiguration::canParseChange(const QNBookmarkChange& change, const KRTBookmarkDBAccess& accessor) const {
    const std::int64_t type = accessor.itemTypeForChange(change);
    if (type != itemType_) return false;
    if (type != 0 && type != 1) return true;
    const auto subtype = type == 1 ? accessor.folderTypeForChange(change) : accessor.bookmarkTypeForChange(change);
    // A logged subtype settles the matter, and the deleted item's record is not looked at.
    if (subtype) return *subtype == itemSubtype_;
    // Logged by a version of the database that kept no subtype: a deleted item's last record
    // says, when there is one; else the item never synced and is taken as an ordinary one.
    if (change.changeType == 2 && change.deletedSyncData) {
        if (auto syncData = QNBookmarkSyncData::syncDataWithContentsOfData(*change.deletedSyncData); syncData && syncData->record()) {
            // The record's answer is final, even when it is no. A deleted reading list item passes
            // here for the reading list configuration by its parent, but also for the ordinary
            // bookmark, so the order of the list decides between them.
            return canParseRecord(*syncData->record());
        }
    }
    // Also reached when the sync data cannot be decoded or holds no record.
    return itemSubtype_ == 0;
}

bool CloudBookmarkItemConfiguration::canParseBookmark(const WebBookmark& bookmark) const {
    if (bookmark.itemType() != itemType_) return false;
    // The folder type and the bookmark type are separate numberings, so isFolder has to pick the
    // one that is compared.
    return (bookmark.isFolder() ? bookmark.folderType() : bookmark.bookmarkType()) == itemSubtype_;
}

Ref CloudBookmarkItemConfiguration::configurationForRecord(const std::vector<Ref>& configurations, const QSRecord& record) {
    for (const auto& c : configurations) {
        if (c->canParseRecord(record)) return c;
    }
    // Null means that no configuration in the list accepts the record, as for a record type of the
    // other zone; callers have to check for it.
    return nullptr;
}

Ref CloudBookmarkItemConfiguration::configurationForItem(const std::vector<Ref>& configurations, const QNBookmarkItemRef& item,
                                                         const KRTBookmarkDBAccess& accessor) {
    return firstParsingItem(configurations, item, accessor, {});
}

Ref CloudBookmarkItemConfiguration::configurationForItemContents(const std::vector<Ref>& configurations, const QNBookmarkItemContents& contents,
                                                                 const KRTBookmarkDBAccess& accessor) {
    // Type and subtype come from the contents already read, which saves asking the accessor for
    // them again.
    return firstParsingItem(configurations, contents.item, accessor, ItemKind{contents.itemType, contents.itemSubtype});
}

Ref CloudBookmarkItemConfiguration::configurationForChange(const std::vector<Ref>& configurations, const QNBookmarkChange& change,
                                                           const QNBookmarkDatabaseRef& database, const KRTBookmarkDBAccess& accessor) {
    // Change type 2 is handled from the change log alone, since its item can no longer be fetched.
    // For other changes the item's present state decides, not what was logged.
    if (change.changeType != 2) {
        auto item = accessor.copyChangedItemWithChange(change, database);
        // An item that cannot be found gives null; the logged type is not used as a substitute.
        return item ? firstParsingItem(configurations, item, accessor, {}) : nullptr;
    }
    for (const auto& c : configurations) {
        if (c->canParseChange(change, accessor)) return c;
    }
    return nullptr;
}

// The record test, the keys to clear and to save and the keys without generations are not compared
// either, so two equal configurations may still save different fields.
bool operator==(const CloudBookmarkItemConfiguration& a, const CloudBookmarkItemConfiguration& b) {
    return a.itemType_ == b.itemType_ && a.itemSubtype_ == b.itemSubtype_ && a.recordType_ == b.recordType_ && a.knownKeys_ == b.knownKeys_ &&
           a.identityHashKeys_ == b.identityHashKeys_ && a.generationKeys_ == b.generationKeys_;
}

std::size_t CloudBookmarkItemConfiguration::hash() const {
    // Uses only members that operator== compares, so equal configurations have equal hashes. Type
    // 1 with subtype 1 gives (1 << 20) | (1 << 16) = 1114112 before the record type's hash is
    // mixed in. std::hash may differ between runs, so the result must not be stored.
    return ((static_cast<std::size_t>(itemSubtype_) << 20) | (static_cast<std::size_t>(itemType_) << 16)) ^ std::hash<std::string>{}(recordType_);
}
