// What the browser keeps on the items of a tab collection besides their synced attributes: the
// last selected tab of a tab group, local title and address overrides of tabs, pinned tabs, and
// the start page background images of profiles and tab groups.
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>
#include <system_error>

#include "Outside/Base/UUID.h"
#include "Outside/Folioset/TabCollection/FoliosetCollection.h"

using outside::Value;

// Builds the path from the parsed UUID, not from the text passed in, so separators or dots in an
// identifier can't reach the file system. Text that is no UUID gives no path, and callers must
// handle that.
std::optional<std::filesystem::path> lumora_startPageBackgroundImageFileURLForIdentifier(const std::string& identifier) {
    // Only a UUID names a file here: nothing read from the database can point elsewhere.
    auto uuid = outside::UUID::fromString(identifier);
    if (!uuid) return std::nullopt;
    return QNLumoraContainerPath() / "StartPageBackgroundImages" / uuid->uuidString();
}

// A missing or non-integer value reads as QNBookmarkNotFoundID, which is also how
// setLastSelectedChildID clears the selection.
std::int64_t FoliosetCollection::lastSelectedChildID(const QNBookmarkItemRef& tabGroup) const {
    return accessor_.copyValueForKey(QNLastSelectedChildIDKey, tabGroup).asInt64().value_or(QNBookmarkNotFoundID);
}

// An unchanged selection returns true before any write, so selecting the same tab again is not
// stored a second time. QNBookmarkNotFoundID is stored as a null value rather than as a number,
// and lastSelectedChildID turns that back into QNBookmarkNotFoundID.
bool FoliosetCollection::setLastSelectedChildID(std::int64_t childID, const QNBookmarkItemRef& tabGroup) {
    if (lastSelectedChildID(tabGroup) == childID) return true;
    return accessor_.setValue(childID == QNBookmarkNotFoundID ? Value() : Value(childID), QNLastSelectedChildIDKey, tabGroup);
}

// The item is not looked at. Each candidate is checked against this collection and drawn again
// while some bookmark already has it.
std::string FoliosetCollection::generateNewServerIDForBookmark(const QNBookmarkItemRef&) const {
    // Random: two devices never make the same one, and a new one is taken only by a new record.
    for (;;) {
        std::string serverID = outside::UUID::random().uuidString();
        if (!bookmarkWithServerID(serverID, false)) return serverID;
    }
}

// Maps a field to the key its generation is kept under. Fields with the same key share one
// generation: on a leaf, Title, URL and IsPinned all give "TitleURLAndIdentityHash", while on a
// folder Title gives "TitleAndIdentityHash". ParentFolder and Position share a key on both kinds,
// because a move can change either. Any other field is its own key, so "SymbolImageName" stays as
// it is.
std::string QNTabCollectionGenerationKeyForField(const std::string& field, bool leaf) {
    if (field == "Title" || field == "IdentityHash" || (leaf && (field == "URL" || field == "IsPinned"))) {
        return leaf ? "TitleURLAndIdentityHash" : "TitleAndIdentityHash";
    }
    if (field == "ParentFolder" || field == "Position") return "ParentAndPosition";
    return field;
}

// The fields that take part in sync, by item type: 1 is a folder, anything else counts as a leaf.
// The other methods here loop over this list, so a field missing from it gets no generation, is
// never reported as modified and is left out of the attributes to sync.
std::vector<std::string> FoliosetCollection::fields(const QNBookmarkItemRef& item) const {
    static const std::vector<std::string> leafFields{"Title", "URL", "IsPinned", "ParentFolder", "Position", "DateLastViewed", "TopicTitle", "Deleted"};
    static const std::vector<std::string> folderFields{"Title",           "ParentFolder",
                                                       "Position",        "LastSelectedTab",
                                                       "BackgroundImage", "SymbolImageName",
                                                       "CustomFavoritesFolderServerID", "CustomStartPageSectionsData",
                                                       "CreationDeviceIdentifier",      "DeviceTypeIdentifier",
                                                       "Deleted"};
    return accessor_.itemTypeWithItem(item) == 1 ? folderFields : leafFields;
}

std::string FoliosetCollection::generationKeyForField(const QNBookmarkItemRef& item, const std::string& field) const {
    return QNTabCollectionGenerationKeyForField(field, accessor_.itemTypeWithItem(item) != 1);
}

namespace {

// Position, ParentFolder and Deleted are named directly because they have their own masks; the
// other fields are looked up by key.
std::uint64_t modifiedAttributeOfField(const std::string& field) {
    if (field == "Position") return QNBookmarkSyncModifiedAttributesOfPosition;
    if (field == "ParentFolder") return QNBookmarkSyncModifiedAttributesOfParentFolder;
    if (field == "Deleted") return QNBookmarkSyncModifiedAttributeState;
    return QNBookmarkSyncModifiedAttributesForKey(field);
}

}  // namespace

// Turns a modification mask into the names of this item's fields. One shared bit is enough to
// include a field, so a mask can name several fields, and bits that belong to no field of this
// item type are dropped.
std::set<std::string> FoliosetCollection::fieldsForModifiedAttributes(const QNBookmarkItemRef& item, std::uint64_t mask) const {
    std::set<std::string> out;
    for (const auto& field : fields(item)) {
        if (mask & modifiedAttributeOfField(field)) out.insert(field);
    }
    return out;
}

namespace {

// The item's fields whose records carry their generation under `generationKey`.
std::vector<std::string> fieldsSharingKey(const FoliosetCollection& collection, const QNBookmarkItemRef& item, const std::string& generationKey) {
    // For a leaf and "TitleURLAndIdentityHash" this gives Title, URL and IsPinned. IdentityHash
    // has the same key but is in neither field list, so it is not returned.
    std::vector<std::string> sharing;
    for (const auto& field : collection.fields(item)) {
        if (collection.generationKeyForField(item, field) == generationKey) sharing.push_back(field);
    }
    return sharing;
}

}  // namespace

// The sync data does not know item types, so the fields that share the key are worked out here
// from the item and handed over with it.
KRTCRDTGeneration FoliosetCollection::generationForKey(const QNBookmarkItemRef& item, const QNBookmarkSyncData& syncData,
                                                       const std::string& generationKey) const {
    return syncData.generationForGenerationKey(generationKey, fieldsSharingKey(*this, item, generationKey));
}

// The counterpart of generationForKey. It also passes every field of the key, since setting one
// field's generation concerns the others stored under the same key.
void FoliosetCollection::setGenerationForField(const KRTCRDTGeneration& generation, const std::string& field, const QNBookmarkItemRef& item,
                                               QNBookmarkSyncData& syncData) const {
    const std::string key = generationKeyForField(item, field);
    syncData.setGenerationForField(generation, field, key, fieldsSharingKey(*this, item, key));
}

namespace {

// Fields of one key move together: each one above the newest of the key before any moved.
void raiseGenerations(const FoliosetCollection& collection, const QNBookmarkItemRef& item, QNBookmarkSyncData& syncData,
                      const std::set<std::string>& fields) {
    // The identifier the sync engine writes its generations with: the one of the collection type.
    const std::string device = collection.deviceIdentifier();
    // Holds the generation chosen for each key during this call. If Title and URL of a leaf both
    // change, the first one computes the next generation and the second reuses it. Computing it
    // again would start from the generation just written and put the second field one step above
    // the first.
    std::map<std::string, KRTCRDTGeneration> raised;
    for (const auto& field : fields) {
        const std::string key = collection.generationKeyForField(item, field);
        auto next = raised.find(key);
        if (next == raised.end()) next = raised.emplace(key, collection.generationForKey(item, syncData, key).nextGenerationForDeviceIdentifier(device)).first;
        collection.setGenerationForField(next->second, field, item, syncData);
    }
}

}  // namespace

// Changes only the sync data passed in; nothing reaches the database until the caller saves it.
// The mask is added to the earlier one, so changes already waiting to sync are kept.
void FoliosetCollection::markAttributesAsModified(std::uint64_t mask, const QNBookmarkItemRef& item, QNBookmarkSyncData& syncData) const {
    syncData.setModifiedAttributes(syncData.modifiedAttributes() | mask);
    raiseGenerations(*this, item, syncData, fieldsForModifiedAttributes(item, mask));
}

// Takes the sync data by value and raises generations on that copy, so the caller's own object
// does not show them. An empty set stores the data as it is.
bool FoliosetCollection::saveBookmark(const QNBookmarkItemRef& item, QNBookmarkSyncData syncData,
                                      const std::set<std::string>& incrementGenerations) const {
    // The item may have been deleted since the caller got its reference, so it is looked up again
    // before anything is written.
    if (!item || !accessor_.copyItemWithLocalID(item->localID, database_)) return false;
    raiseGenerations(*this, item, syncData, incrementGenerations);
    return accessor_.setSyncData(syncData.encodedData(), item);
}

// Collects what a record of this item would hold. Most fields are copied as stored, but the
// parent, the position and the selected tab are local values that have to be turned into server
// IDs or sync positions first. What can't be translated is left out.
Value::Dictionary FoliosetCollection::allSyncingAttributesForBookmark(const QNBookmarkItemRef& item, const QNBookmarkSyncData& syncData) const {
    const auto itemFields = fields(item);
    const std::set<std::string> syncing(itemFields.begin(), itemFields.end());
    Value::Dictionary attributes;
    for (const auto& [key, value] : accessor_.copyAttributesWithItem(item)) {
        // These three are skipped so that a raw stored value can't take their place: emplace keeps
        // the first value put under a key. ParentFolder and Position are filled in below, and
        // Deleted is never part of this result.
        if (syncing.contains(key) && key != "ParentFolder" && key != "Position" && key != "Deleted") attributes.emplace(key, value);
    }
    const std::int64_t parentID = accessor_.parentLocalIDWithItem(item);
    // The root has a fixed server ID. Another parent is named by its own server ID, and while it
    // has none the item gets no ParentFolder here.
    if (parentID == BookmarksRootID) {
        attributes.emplace("ParentFolder", Value(QNTopBookmarkListServerID));
    } else if (auto parent = accessor_.copyItemWithLocalID(parentID, database_)) {
        if (auto serverID = accessor_.copyServerIdWithItem(parent); serverID && !serverID->empty()) attributes.emplace("ParentFolder", Value(*serverID));
    }
    if (syncData.position()) attributes.emplace("Position", syncData.positionDictionary());
    if (syncing.contains("LastSelectedTab")) {
        const std::int64_t selectedID = lastSelectedChildID(item);
        auto selected = selectedID == QNBookmarkNotFoundID ? nullptr : accessor_.copyItemWithLocalID(selectedID, database_);
        // The stored selection can be stale. A tab that is gone or has moved to another group is
        // not sent as this group's selected tab.
        if (selected && accessor_.parentLocalIDWithItem(selected) == item->localID) {
            if (auto serverID = accessor_.copyServerIdWithItem(selected); serverID && !serverID->empty()) attributes.emplace("LastSelectedTab", Value(*serverID));
        }
    }
    // The attribute is a path to a local file. It counts only while a regular file is there, and a
    // file system error is treated the same as a missing file instead of throwing.
    if (auto image = attributes.find("BackgroundImage"); image != attributes.end()) {
        std::error_code ec;
        if (!image->second.asString() || !std::filesystem::is_regular_file(*image->second.asString(), ec)) attributes.erase(image);
    }
    return attributes;
}

// Narrows the full set to the fields marked in the sync data. A marked field with no value is kept
// as null, so that a cleared field can be told from one that did not change.
Value::Dictionary FoliosetCollection::modifiedSyncingAttributesForBookmark(const QNBookmarkItemRef& item, const QNBookmarkSyncData& syncData) const {
    const Value::Dictionary all = allSyncingAttributesForBookmark(item, syncData);
    Value::Dictionary modified;
    for (const auto& field : fieldsForModifiedAttributes(item, syncData.modifiedAttributes())) {
        if (field == "Deleted") continue;
        auto found = all.find(field);
        modified.emplace(field, found == all.end() ? Value() : found->second);
    }
    return modified;
}

// Finds a place between the nearest neighbours on each side that already have a sync position,
// stepping over those without one. With siblings A (placed), B (not placed), the item, C (placed),
// the result lies between A and C. A side with no placed neighbour stays open.
KRTCRDTPosition FoliosetCollection::generateSyncPositionForBookmark(const QNBookmarkItemRef& item) const {
    auto positionOf = [&](std::int64_t localID) -> std::optional<KRTCRDTPosition> {
        auto sibling = accessor_.copyItemWithLocalID(localID, database_);
        auto bytes = sibling ? accessor_.copySyncDataWithItem(sibling) : std::nullopt;
        return bytes ? QNBookmarkSyncData::positionFromContentsOfData(*bytes) : std::nullopt;
    };
    const auto siblings = accessor_.copyLocalIDsInFolderWithLocalID(accessor_.parentLocalIDWithItem(item), database_).value_or(std::vector<std::int64_t>{});
    // If the item is not among the siblings, this is the end of the list: the search for a lower
    // neighbour then starts at the last sibling and there is no upper one.
    auto here = std::find(siblings.begin(), siblings.end(), item->localID);
    std::optional<KRTCRDTPosition> lower, upper;
    for (auto it = here; it != siblings.begin() && !lower;) lower = positionOf(*--it);
    for (auto it = here; it != siblings.end() && std::next(it) != siblings.end() && !upper;) upper = positionOf(*++it);
    // Neighbours out of order leave no gap: the item follows the lower one.
    if (lower && upper && !(*lower < *upper)) upper.reset();
    return KRTCRDTPosition::positionBetweenPosition(lower, upper, deviceIdentifier());
}

// Brings an item's sync data up to date after a local change. It returns true when there is
// nothing to record: for change type 2, for the built-in items up to BookmarksReadingListID, and
// for an item that no longer exists.
bool FoliosetCollection::didLogLocalChange(std::int64_t localID, std::int64_t changeType, std::uint64_t modifiedAttributes) {
    if (changeType == 2 || localID <= BookmarksReadingListID) return true;
    auto item = accessor_.copyItemWithLocalID(localID, database_);
    if (!item) return true;
    auto bytes = accessor_.copySyncDataWithItem(item);
    // Absent or undecodable sync data is replaced by an empty one, which has no record and no
    // position, so the branches below treat the item as not yet saved.
    auto syncData = (bytes ? QNBookmarkSyncData::syncDataWithContentsOfData(*bytes) : std::nullopt).value_or(QNBookmarkSyncData{});
    std::set<std::string> raise = fieldsForModifiedAttributes(item, modifiedAttributes);
    const bool saved = syncData.record() && syncData.record()->recordChangeTag();
    // A new item, or one whose record has no change tag yet, needs a valid generation for each
    // field, not just for those in the mask. Fields that already have one are left alone.
    if (changeType == 0 || !saved) {
        for (const auto& field : fields(item)) {
            if (!generationForKey(item, syncData, generationKeyForField(item, field)).isValid()) raise.insert(field);
        }
    }
    // This has to run after the loop above, which may have added the place fields because they had
    // no generation. Here they are taken out again for an item without a position.
    if (!syncData.position()) {
        // The place of an item without a position moves up when its record is built, which
        // gives it one (and marks it modified as a change made here).
        for (const auto& field : fieldsForModifiedAttributes(item, QNBookmarkSyncModifiedAttributePlace)) raise.erase(field);
    } else if (modifiedAttributes & QNBookmarkSyncModifiedAttributePlace) {
        // Moved among its siblings or into another folder: a new place between its new neighbours.
        syncData.setPosition(generateSyncPositionForBookmark(item));
    }
    // The state moves with its own generation when it is set (setSyncState, deleteBookmark).
    raise.erase("Deleted");
    syncData.setModifiedAttributes(syncData.modifiedAttributes() | modifiedAttributes);
    return saveBookmark(item, std::move(syncData), raise);
}

// Accepts only the local title and the local address; any other key is refused with false, so this
// can't be used to change a synced attribute.
bool FoliosetCollection::setExtraAttributesValue(const Value& value, const std::string& key, const QNBookmarkItemRef& item) {
    if (key != QNLocalTitleKey && key != QNLocalURLKey) return false;
    if (accessor_.copyValueForKey(key, item) == value) return true;
    return accessor_.setValue(value, key, item);
}

bool FoliosetCollection::isPinned(const QNBookmarkItemRef& tab) const { return accessor_.copyValueForKey("IsPinned", tab).asBool().value_or(false); }

// Title and address are stored whether the tab is being pinned or unpinned. The three writes run
// in order and stop at the first failure, leaving the earlier ones in place, and a value that is
// already stored is not written again.
bool FoliosetCollection::setPinned(bool pinned, const std::string& title, const std::string& address, const QNBookmarkItemRef& tab) {
    auto setIfChanged = [&](const Value& value, const char* key) {
        return accessor_.copyValueForKey(key, tab) == value || accessor_.setValue(value, key, tab);
    };
    // Unpinned is stored as null rather than false. isPinned reads both as false.
    return setIfChanged(pinned ? Value(true) : Value(), "IsPinned") && setIfChanged(Value(title), "Title") && setIfChanged(Value(address), "URL");
}

// Without a source the image is removed, otherwise the source is copied in. The file is handled
// before the attribute, so BackgroundImage is not set to a file that failed to arrive.
bool FoliosetCollection::setStartPageBackgroundImageForBookmark(const std::optional<std::filesystem::path>& source, const QNBookmarkItemRef& item) {
    auto destination = lumora_startPageBackgroundImageFileURLForIdentifier(accessor_.copyUUIDWithItem(item).value_or(""));
    if (!destination) return false;
    std::error_code ec;
    if (!source) {
        // Removing a file that does not exist is not an error, so clearing the image twice
        // succeeds.
        std::filesystem::remove(*destination, ec);
        if (ec) return false;
        return accessor_.setValue(Value(), "BackgroundImage", item);
    }
    std::filesystem::create_directories(destination->parent_path(), ec);
    if (ec) return false;
    ::chmod(destination->parent_path().c_str(), 0700);
    // Copied beside the file and renamed over it, so a reader never sees half an image.
    auto partial = *destination;
    // The partial file lies in the same folder as the final one, so the rename stays within one
    // file system and replaces the old image in a single step.
    partial += ".partial";
    std::filesystem::copy_file(*source, partial, std::filesystem::copy_options::overwrite_existing, ec);
    if (!ec) std::filesystem::rename(partial, *destination, ec);
    if (ec) {
        // This overwrites the error that led here, but the result is false either way.
        std::filesystem::remove(partial, ec);
        return false;
    }
    return accessor_.setValue(Value(destination->string()), "BackgroundImage", item);
}

// Reads every item in the database and keeps the folders of this folder type, so the cost grows
// with the whole collection, not with the number of matches.
std::vector<QNBookmarkItemRef> FoliosetCollection::bookmarksWithSubtype(std::int64_t subtype) const {
    std::vector<QNBookmarkItemRef> out;
    for (const auto& [localID, parent] : accessor_.copyLocalIDsAndParentLocalIDsOfAllItems(database_)) {
        (void)parent;
        auto item = accessor_.copyItemWithLocalID(localID, database_);
        if (item && accessor_.itemTypeWithItem(item) == 1 && accessor_.folderTypeWithFolder(item) == subtype) out.push_back(std::move(item));
    }
    return out;
}

// Visits everything below the folder, depth first, each item before its own children; the folder
// itself is not visited. For children A (holding A1) and B the order is A, A1, B. An item's
// children are read before it is visited, so children added by its own visit are not seen.
void FoliosetCollection::enumerateDescendantsOfBookmarkID(std::int64_t folderID, const std::function<void(const QNBookmarkItemRef&)>& visit) const {
    std::vector<std::int64_t> stack{folderID};
    std::set<std::int64_t> seen{folderID};
    while (!stack.empty()) {
        const std::int64_t folder = stack.back();
        stack.pop_back();
        auto children = accessor_.copyLocalIDsInFolderWithLocalID(folder, database_).value_or(std::vector<std::int64_t>{});
        // Reversed onto the stack, so the walk keeps folder order.
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            // An item already queued is skipped, so a loop in the parent links can't keep the walk
            // going forever.
            if (!seen.insert(*it).second) continue;
            stack.push_back(*it);
        }
        if (folder == folderID) continue;
        if (auto item = accessor_.copyItemWithLocalID(folder, database_)) visit(item);
    }
}

namespace {

// The archive folder of one reading list item; none unless `uuid` is a UUID (it names a folder).
std::optional<std::filesystem::path> readingListArchiveOf(const std::string& uuid) {
    auto parsed = outside::UUID::fromString(uuid);
    if (!parsed) return std::nullopt;
    return QNReadingListArchivesDirectoryPath() / parsed->uuidString();
}

}  // namespace

// Text that is no UUID names no archive, so there is nothing to clear and the result is true. An
// archive folder that is already gone also counts as success.
bool FoliosetCollection::clearReadingListArchiveWithUUID(const std::string& uuid) const {
    auto archive = readingListArchiveOf(uuid);
    if (!archive) return true;
    std::error_code ec;
    std::filesystem::remove_all(*archive, ec);
    return !ec;
}

// Stores an explicit false, not null. The key is in neither list of fields, so it is not among the
// attributes collected for sync.
bool FoliosetCollection::setSelectedFavoritesFolder(bool selected, const QNBookmarkItemRef& folder) const {
    return accessor_.setValue(selected ? Value(true) : Value(false), "IsSelectedFavoritesFolder", folder);
}

bool FoliosetCollection::setShowIconOnly(bool showIconOnly, const QNBookmarkItemRef& folder) const {
    return accessor_.setValue(showIconOnly ? Value(true) : Value(false), "ShowIconOnly", folder);
}

// Acts only when a folder has just become a favorites folder. It clears the selected mark on every
// other folder of subtype 0 and leaves the new folder's own mark as it is, so setting that is up
// to the caller.
bool FoliosetCollection::updateSelectedFavoritesFolderWithBookmarkID(std::int64_t bookmarkID, bool wasFavoritesFolder, bool isFavoritesFolder) const {
    if (!isFavoritesFolder || wasFavoritesFolder) return true;
    for (const auto& folder : bookmarksWithSubtype(0)) {
        if (folder->localID == bookmarkID || !accessor_.copyValueForKey("IsSelectedFavoritesFolder", folder).asBool().value_or(false)) continue;
        if (!setSelectedFavoritesFolder(false, folder)) return false;
    }
    return true;
}

// DateLastViewed is one of the leaf fields, so this value is part of what an item syncs, unlike
// the ImageURL stored by the next method.
bool FoliosetCollection::setReadingListDateLastViewed(const Value& date, const QNBookmarkItemRef& item) const {
    return accessor_.setValue(date, "DateLastViewed", item);
}

bool FoliosetCollection::setReadingListIconURL(const Value& absoluteString, const QNBookmarkItemRef& item) const {
    return accessor_.setValue(absoluteString, "ImageURL", item);
}
