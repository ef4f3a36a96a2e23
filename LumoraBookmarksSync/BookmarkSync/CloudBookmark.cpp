/*
 * Carries bookmark items between the local database and the server's records, and settles which
 * side wins when both have changed. Field groups carry a generation, and a merge compares the
 * local one with the remote one group by group. A local change first raises generations in the
 * item's sync data; a later step builds the record and copies those generations into it, so
 * raising has to come before writing. Incoming values collect in memory, are written to the item
 * together with the sync data, and asset files follow in a separate step. The sync data object
 * holds the record, the generations and the position, while a set of changed keys tells which
 * record fields were written since that record was installed.
 */
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmark.h"

#include <utility>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkRecordExtras.h"
#include "LumoraBookmarksSync/Support/SyncLogs.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Folioset/TabCollection/FoliosetCollection.h"
#include "Outside/Log/Enabled.h"
#include "Outside/Marrowin/Support/KRTCloudBookmarkListRecordNames.h"

using outside::Value;
using outside::log::isEnabled;
using outside::log::Level;
using outside::log::Pub;

namespace {

// These are generation keys, not attributes copied from an item. ParentAndPosition covers two
// record fields at once, ParentFolder and Position, so neither can be newer or older than the
// other.
constexpr const char* kParentAndPosition = "ParentAndPosition";
constexpr const char* kDeleted = "Deleted";
constexpr const char* kMinimumAPIVersion = "MinimumAPIVersion";

const outside::log::Handle& itemLog() { return lumora_cloudBookmarksLog(); }

// Log text only: generation 3 raised by device "A" reads "3@A".
std::string generationText(const KRTCRDTGeneration& g) { return std::to_string(g.generation()) + "@" + g.deviceIdentifier(); }

// The codes 0, 1 and 2 are the ones changeType is tested against throughout. A move has no code of
// its own: it is a type 1 change with isMove set, so code that cares about placement has to test
// that flag as well as the type.
const char* changeTypeText(const QNBookmarkChange& change) {
    switch (change.changeType) {
        case 0: return "Add";
        case 1: return change.isMove ? "Move" : "Modify";
        case 2: return "Delete";
        default: return "Unknown";
    }
}

// "Folder" or "Bookmark"; any other item type is an error and has no text.
const char* changeItemTypeText(const QNBookmarkChange& change) {
    switch (change.itemType) {
        case 1: return "Folder";
        case 0: return "Bookmark";
        default:
            itemLog().error("BAChange {} is neither a folder change or a bookmark change", {outside::log::Priv(std::to_string(change.generation))});
            return "";
    }
}

// An added or modified item that is gone by now (the change log still holds its change).
void logChangeWithoutItem(const QNBookmarkChange& change) {
    itemLog().error("Change of type {} for bookmark {} of type {} given without an associated item",
                    {Pub(changeTypeText(change)), Pub(change.localID), Pub(changeItemTypeText(change))});
}

// The attribute keys behind each named bit of the modified-attribute mask.
const std::pair<std::uint64_t, const char*> kMaskKeys[] = {
    {QNBookmarkSyncModifiedAttributeTitle, "Title"},
    {QNBookmarkSyncModifiedAttributeURL, "URL"},
    {QNBookmarkSyncModifiedAttributePreviewText, "PreviewText"},
    {QNBookmarkSyncModifiedAttributePreviewText, "HasUserDefinedPreviewText"},
    {QNBookmarkSyncModifiedAttributeIsPinned, "IsPinned"},
    {QNBookmarkSyncModifiedAttributeTopicTitle, "TopicTitle"},
    {QNBookmarkSyncModifiedAttributeIsSelectedFavoritesFolder, "IsSelectedFavoritesFolder"},
    {QNBookmarkSyncModifiedAttributeIsTabGroup, "IsTabGroup"},
};

// Loops over known keys use this to leave out the two place fields. Those are written by
// writeParentAndPosition under their shared generation, and treating them as ordinary attributes
// would write them a second time from the item's attribute dictionary.
bool isPlaceKey(const std::string& key) { return key == "ParentFolder" || key == "Position"; }

// An empty result means there is nothing to work from. Callers choose what that means: some go on
// with an empty QNBookmarkSyncData through value_or, while the deletion paths and
// cloudBookmarkWithRecordName stop.
std::optional<QNBookmarkSyncData> decodedSyncData(const std::optional<outside::Data>& data) {
    if (!data) return std::nullopt;
    return QNBookmarkSyncData::syncDataWithContentsOfData(*data);
}

// What one query reads of `item`: as the reads of each part one by one would (no type, -1,
// for an item that is not there).
QNBookmarkItemContents contentsOfItem(const QNBookmarkItemRef& item, const KRTBookmarkDBAccess& accessor) {
    // The item is tested before it is dereferenced, so a null reference ends up with the same
    // default contents as a query that found nothing.
    auto contents = item ? accessor.copyContentsOfItemWithLocalID(item->localID, item->database) : std::nullopt;
    if (!contents) contents.emplace();
    // The reference is set in either case, so setUpWithContents and the configuration lookup get
    // the item that was asked for and not the one in the default contents.
    contents->item = item;
    return std::move(*contents);
}

}  // namespace

// Names are listed in table order, whatever order the bits were set in. A result with the Update
// Remote and Update Local bits gives "<Update Remote, Update Local>". A non-zero result whose bits
// are all absent from the table gives "<>", which is different from the "<None>" of zero.
std::string CloudBookmarkMergeResultDescription(std::uint64_t result) {
    static const std::pair<std::uint64_t, const char*> names[] = {
        {CloudBookmarkMergeResultUpdateRemote, "Update Remote"},
        {CloudBookmarkMergeResultUpdateLocal, "Update Local"},
        {CloudBookmarkMergeResultUpdateLocalParentOrPosition, "Update Local Parent Or Position"},
        {CloudBookmarkMergeResultDeleteLocal, "Delete Local"},
        {CloudBookmarkMergeResultUndeleteLocal, "Undelete Local"},
    };
    if (result == 0) return "<None>";
    std::string text;
    for (const auto& [bit, name] : names) {
        if (!(result & bit)) continue;
        if (!text.empty()) text += ", ";
        text += name;
    }
    return "<" + text + ">";
}

// The server name is read first, and the parent lookup is skipped when there is none, because
// setUp refuses such an item anyway. Use setUpWithContents where the item has already been read in
// one query, since this variant asks the database for each part.
bool CloudBookmark::setUpWithItem(QNBookmarkItemRef item, QNBookmarkSyncData syncData) {
    auto name = accessor_.copyServerIdWithItem(item);
    if (!name || name->empty()) return setUp(std::move(item), name, std::nullopt, std::move(syncData));
    auto parent = accessor_.copyParentServerIdWithItem(item);
    return setUp(std::move(item), name, parent, std::move(syncData));
}

// Sync data that is absent or does not decode is replaced by an empty one, so the item is then
// handled like one that has none stored.
bool CloudBookmark::setUpWithContents(const QNBookmarkItemContents& contents) {
    return setUp(contents.item, contents.serverId, contents.parentServerId, decodedSyncData(contents.syncData).value_or(QNBookmarkSyncData()));
}

bool CloudBookmark::setUp(QNBookmarkItemRef item, const std::optional<std::string>& name, const std::optional<std::string>& parent,
                          QNBookmarkSyncData syncData) {
    // The check comes before any field is assigned. On false the object is still as constructed,
    // and the factory methods drop it and return null.
    if (!name || name->empty()) {
        itemLog().error("Encountered an item with no record name; ignoring it");
        return false;
    }
    recordName_ = *name;
    item_ = std::move(item);
    // A parent without a server name is taken to be the top folder. parentRecordName_ is therefore
    // not left empty here, which matters because writeParentAndPosition builds the ParentFolder
    // reference from it.
    parentRecordName_ = parent && !parent->empty() ? *parent : std::string(KRTCloudBookmarkListRecordNameTopBookmark);
    syncData_ = std::move(syncData);
    return true;
}

// The changed keys describe fields written into the record being replaced, so they are dropped
// with it. Kept, they would make the modifiedOrLocal readers report untouched fields of the new
// record as local changes. Any field that should count as changed must be written after this call.
void CloudBookmark::setRecord(QSRecord record) {
    syncData_.setRecord(std::move(record));
    changedKeys_.clear();
}

// Without a stored record this gives a shared empty one, so readers can look fields up without a
// null test and simply find none. The reference otherwise points into syncData_ and must not be
// held across a call that replaces the record.
const QSRecord& CloudBookmark::record() const {
    static const QSRecord none;
    return syncData_.record() ? *syncData_.record() : none;
}

// Creates a record on demand so that writers need no null test. That record is given neither a
// type nor an ID, so assignNewRecord has to run first when the record is meant to be a new one on
// the server.
QSRecord& CloudBookmark::mutableRecord() {
    if (!syncData_.record()) syncData_.setRecord(QSRecord());
    return *syncData_.mutableRecord();
}

// The ID is made from recordName_ and the updater's zone, so one of the setUp methods must have
// succeeded before. Earlier changed keys are dropped along with the earlier record.
void CloudBookmark::assignNewRecord(CloudBookmarkUpdater& updater) {
    setRecord(QSRecord(configuration_->recordType(), QSRecordID(recordName_, updater.bookmarksRecordZoneID())));
}

// Builds the local side for a merge. Null stands for several cases: no such item, no usable sync
// data, an unknown kind of item or no record name. The found argument lets the caller tell them
// apart, as it is filled before the first early return: it holds null when the lookup found
// nothing. Its type is the one cloudBookmarkWithAddedRecord takes as lookedUp, which spares a
// second lookup.
CloudBookmark::Ptr CloudBookmark::cloudBookmarkWithRecordName(const std::string& recordName, const QNBookmarkDatabaseRef& database,
                                                              const KRTBookmarkDBAccess& accessor, CloudBookmarkUpdater& updater,
                                                              std::optional<QNBookmarkItemRef>* found) {
    auto item = accessor.copyItemWithServerId(recordName, database);
    if (found) *found = item;
    if (!item) {
        itemLog().info("Unknown item with record name: {}", {Pub(recordName)});
        return nullptr;
    }
    // Its kind, record names and sync data in one query.
    const auto contents = contentsOfItem(item, accessor);
    auto syncData = decodedSyncData(contents.syncData);
    // No empty sync data is put in its place here, unlike for reparenting: merging works by
    // comparing the stored local generations with the remote ones.
    if (!syncData) {
        itemLog().info("Item with record name does not have sync data: {}", {Pub(recordName)});
        return nullptr;
    }
    auto configuration = CloudBookmarkItemConfiguration::configurationForItemContents(updater.itemConfigurations(), contents, accessor);
    if (!configuration) {
        itemLog().error("{} Unknown item type", {Pub("cloudBookmarkWithRecordName")});
        return nullptr;
    }
    itemLog().notice("Creating CloudBookmark to update locally with record name: {}", {Pub(recordName)});
    Ptr bookmark(new CloudBookmark(configuration, accessor));
    if (!bookmark->setUp(item, contents.serverId, contents.parentServerId, std::move(*syncData))) return nullptr;
    return bookmark;
}

// Prepares a record in which just the parent and position are rewritten, for an item the server
// already knows. The raised generation and new position live in the returned object's sync data;
// this method does not store them, so they reach the database only when updateLocalItemWithUpdater
// is called on the result.
CloudBookmark::Ptr CloudBookmark::cloudBookmarkForReparentedItemWithRecordName(const std::string& recordName, const QNBookmarkDatabaseRef& database,
                                                                               const KRTBookmarkDBAccess& accessor, CloudBookmarkUpdater& updater) {
    auto item = accessor.copyItemWithServerId(recordName, database);
    if (!item) {
        itemLog().error("Unknown item for reparenting with record name: {}", {Pub(recordName)});
        return nullptr;
    }
    auto configuration = CloudBookmarkItemConfiguration::configurationForItem(updater.itemConfigurations(), item, accessor);
    if (!configuration) {
        itemLog().error("{} Unknown item type {}", {Pub("cloudBookmarkForReparentedItemWithRecordName"), Pub(recordName)});
        return nullptr;
    }
    Ptr bookmark(new CloudBookmark(configuration, accessor));
    if (!bookmark->setUpWithItem(item, decodedSyncData(accessor.copySyncDataWithItem(item)).value_or(QNBookmarkSyncData()))) return nullptr;
    if (!bookmark->syncData_.record()) {
        // Never saved: it goes up with its own add change.
        itemLog().error("Local record with record name {} to reparent does not have a QSRecord stored in its sync data {}",
                        {Pub(recordName), Pub(QNDescriptionForBookmarkSyncModifiedAttributes(bookmark->syncData_.modifiedAttributes()))});
        return nullptr;
    }
    itemLog().notice("Reparenting record with record name: {}", {Pub(recordName)});
    const auto device = updater.deviceIdentifier();
    // Raise first, then write: writeParentAndPosition copies the generation as it stands. In the
    // other order the record would carry the new parent under the old generation, and a merge
    // would see no newer place.
    bookmark->syncData_.incrementGenerationForKey(kParentAndPosition, device);
    bookmark->writeParentAndPosition(updater);
    return bookmark;
}

// Looks the item up by name and hands everything read in one query to cloudBookmarkToMigrateItem.
// Sync data that cannot be decoded is passed on as absent, which leads to the path for a record
// the server does not know.
CloudBookmark::Ptr CloudBookmark::cloudBookmarkToMigrateItemWithRecordName(const std::string& recordName, const QNBookmarkDatabaseRef& database,
                                                                          const KRTBookmarkDBAccess& accessor, CloudBookmarkUpdater& updater) {
    auto item = accessor.copyItemWithServerId(recordName, database);
    if (!item) {
        itemLog().error("Attempting to migrate record with name {} that does not exist in the local database.", {Pub(recordName)});
        return nullptr;
    }
    const auto contents = contentsOfItem(item, accessor);
    return cloudBookmarkToMigrateItem(contents, recordName, decodedSyncData(contents.syncData), accessor, updater);
}

// Works in two ways. If the sync data already holds a record, only attribute groups without a
// generation are added to it, and null is returned when that leaves nothing to send. If it holds
// none, a new record is built from every known attribute the item has, with fresh generations.
CloudBookmark::Ptr CloudBookmark::cloudBookmarkToMigrateItem(const QNBookmarkItemContents& contents, const std::string& recordName,
                                                             std::optional<QNBookmarkSyncData> syncData, const KRTBookmarkDBAccess& accessor,
                                                             CloudBookmarkUpdater& updater) {
    const auto& item = contents.item;
    auto configuration = CloudBookmarkItemConfiguration::configurationForItemContents(updater.itemConfigurations(), contents, accessor);
    if (!configuration) {
        itemLog().error("{} Unknown item type {}", {Pub("cloudBookmarkToMigrateItemWithRecordName"), Pub(contents.itemType)});
        return nullptr;
    }
    const auto& name = contents.serverId;
    if (!name || name->empty()) {
        itemLog().error("Local record to migrate {} has an invalid record name even though it should have one at this point",
                        {outside::log::Priv(recordName)});
        return nullptr;
    }
    Ptr bookmark(new CloudBookmark(configuration, accessor));
    if (!bookmark->setUp(item, name, contents.parentServerId, syncData ? std::move(*syncData) : QNBookmarkSyncData())) return nullptr;
    if (bookmark->syncData_.record()) {
        itemLog().notice("Creating {} to complement saved record with name: {}", {Pub(configuration->recordType()), Pub(recordName)});
        // This runs before the position is looked at, and its answer is kept, because a record
        // that also lacks a position must go up with both the filled-in attributes and its new
        // place.
        const bool filledIn = bookmark->fillInMissingAttributes(updater);
        // Built-in folders, those with a non-zero folder type, may lack a position. For example, a
        // record with a position and no missing attributes gives null, as there is nothing to
        // save, while an ordinary record without a position goes on below and is returned even if
        // no attribute was filled in.
        if (bookmark->syncData_.position() || lumora_folderTypeForRecordName(recordName) != 0) return filledIn ? std::move(bookmark) : nullptr;
        itemLog().error("Migrated record {} known to the server has no position!", {Pub(recordName)});
        bookmark->syncData_.incrementGenerationForKey(kParentAndPosition, updater.deviceIdentifier());
        bookmark->writeParentAndPosition(updater);
        return bookmark;
    }
    const auto device = updater.deviceIdentifier();
    itemLog().notice("Creating {} to migrate record unknown to the server with name: {}", {Pub(configuration->recordType()), Pub(recordName)});
    // Generations and position left from earlier sync data are dropped, since no record goes with
    // them. The new record has to be assigned after this line, because the record is held inside
    // syncData_ and would be replaced with it.
    bookmark->syncData_ = QNBookmarkSyncData();
    bookmark->assignNewRecord(updater);
    std::set<std::string> keys;
    std::optional<Value::Dictionary> attributes = QNBookmarkDBAccess::attributesWithData(contents.attributesData);
    for (const auto& [key, _] : *attributes) {
        if (configuration->knownKeys().contains(key) && !isPlaceKey(key)) keys.insert(key);
    }
    bookmark->syncData_.incrementGenerationForKey(kParentAndPosition, device);
    // Several keys can share one generation group, and a group is to be raised once. With keys A
    // and B both in group G, inserting G succeeds for A and raises it; for B the insert reports a
    // duplicate and nothing more happens.
    std::set<std::string> raised;
    for (const auto& key : keys) {
        if (!configuration->attributeForKeyRequiresGeneration(key)) continue;
        const auto& group = configuration->generationKeyForKey(key);
        if (raised.insert(group).second) bookmark->syncData_.incrementGenerationForKey(group, device);
    }
    bookmark->writeParentAndPosition(updater);
    // The dictionary already read is handed over, so the written values come from the same read
    // that chose the keys. The keys set holds its own copies of the names and is not affected by
    // the move. The device is passed to spare asking the updater for it again.
    if (!keys.empty()) bookmark->writeModifiedAttributes(keys, updater, std::move(attributes), &device);
    return bookmark;
}

// Completes a saved record with attributes whose group has no local generation yet. Groups that do
// have one are left alone, as their values are already under the control of ordinary changes and
// merges. The result tells whether anything was written and so whether the record needs saving.
bool CloudBookmark::fillInMissingAttributes(CloudBookmarkUpdater& updater) {
    // Asked for only when a generation is raised: a record saved whole has them all.
    std::optional<std::string> device;
    const auto attributes = accessor_.copyAttributesWithItem(item_);
    std::set<std::string> handled;
    bool wroteAny = false, rewriteIdentityHash = false;
    for (const auto& [key, value] : attributes) {
        if (!configuration_->knownKeys().contains(key) || isPlaceKey(key) || !configuration_->attributeForKeyRequiresGeneration(key)) continue;
        const auto& group = configuration_->generationKeyForKey(key);
        // The handled set lets the later keys of a group through. If A and B share group G and G
        // has no generation, A raises G and is written; from then on hasGenerationForKey is true
        // for G, and without this set B would be skipped and its value missing from the record.
        if (!handled.contains(group)) {
            if (syncData_.hasGenerationForKey(group)) continue;
            if (configuration_->isIdentityHashKey(key)) {
                itemLog().error("{} attribute should have been saved during primary migration but has no generation locally.", {Pub(key)});
                // The hash is built from all identity keys together, so an item that lacks what it
                // needs is passed over. The group is not raised in that case and still counts as
                // missing the next time this runs.
                if (!configuration_->canSaveIdentityHashAttributesInDictionary(attributes)) {
                    itemLog().error("Cannot save identity hash attributes since the local record is incomplete.");
                    continue;
                }
                rewriteIdentityHash = true;
            }
            if (!device) device = updater.deviceIdentifier();
            syncData_.incrementGenerationForKey(group, *device);
            lumora_setGeneration(mutableRecord(), syncData_.generationForKey(group), group);
            handled.insert(group);
        }
        configuration_->setLocalValue(value, key, mutableRecord());
        changedKeys_.insert(key);
        wroteAny = true;
    }
    // Done after the loop so that the hash is worked out once, however many identity keys were
    // written. As long as IdentityHash is not among the changed keys, the call computes it from
    // the item's values and does not read the old field back.
    if (rewriteIdentityHash) {
        if (auto hash = modifiedOrLocalIdentityHash(updater)) {
            mutableRecord().setObject("IdentityHash", QSRecordValue(*hash));
            changedKeys_.insert("IdentityHash");
        }
    }
    return wroteAny;
}

// Turns the sync data kept with a deleted change into a record marked deleted. The Deleted
// generation is copied, not raised: updateSyncDataGenerationsWithChange raises it beforehand.
// item_ stays null, so reads that need the item log an error or give an empty result. On false
// there is nothing to send.
bool CloudBookmark::setUpForDeletion(const QNBookmarkChange& change, const std::string& name) {
    if (name.empty()) {
        itemLog().error("Deleted bookmark change {} does not have a valid record name.",
                        {outside::log::Priv(std::string("<") + changeTypeText(change) + " change of bookmark " + std::to_string(change.localID) + ">")});
        return false;
    }
    // Built-in folders are recognised by their record name alone, before the sync data is decoded,
    // and a local deletion of one is not passed on to the server.
    if (lumora_folderTypeForRecordName(name) != 0) {
        itemLog().notice("Ignoring Delete Change object for built-in record with name: {}.", {Pub(name)});
        return false;
    }
    auto syncData = decodedSyncData(change.deletedSyncData);
    if (!syncData || !syncData->record()) {
        // Never saved to the server: nothing to delete there.
        itemLog().error("Deleted bookmark change with record name {} does not have a QSRecord attached to it", {Pub(name)});
        return false;
    }
    // The record is sent under the ID it carries, not under the name given with the change. If the
    // two differ, going on would mark some other bookmark as deleted on the server.
    if (syncData->record()->recordID().recordName != name) {
        itemLog().error("Deleted bookmark change with record name {} contains the QSRecord of another bookmark with record name {}",
                        {Pub(name), Pub(syncData->record()->recordID().recordName)});
        return false;
    }
    recordName_ = name;
    // The sync data must be in place before mutableRecord is used, since the record lives inside
    // it. The state and its generation are then set in both places, so that the record on its way
    // up and the local sync data agree.
    syncData_ = std::move(*syncData);
    syncData_.setState(1);
    lumora_setState(mutableRecord(), 1);
    lumora_setGeneration(mutableRecord(), syncData_.generationForKey(kDeleted), kDeleted);
    itemLog().notice("Preparing record with name {} to mark as deleted on the server with generation: {}",
                     {Pub(name), Pub(generationText(syncData_.generationForKey(kDeleted)))});
    return true;
}

// A deletion has no item to read, so its configuration and record come from the change itself; for
// the other types the item is needed, and a missing one ends the work. Null means that no record
// is to be saved for this change. Generations should already have been raised through
// updateSyncDataGenerationsWithChange.
CloudBookmark::Ptr CloudBookmark::cloudBookmarkWithChange(const QNBookmarkChange& change, const QNBookmarkDatabaseRef& database,
                                                          const KRTBookmarkDBAccess& accessor, CloudBookmarkUpdater& updater) {
    // The changed item is read once, in one query: its kind picks the configuration and it is
    // what the record is made from.
    std::optional<QNBookmarkItemContents> contents;
    CloudBookmarkItemConfiguration::Ref configuration;
    if (change.changeType == 2) {
        configuration = CloudBookmarkItemConfiguration::configurationForChange(updater.itemConfigurations(), change, database, accessor);
    } else if ((contents = accessor.copyContentsOfItemWithLocalID(change.localID, database))) {
        configuration = CloudBookmarkItemConfiguration::configurationForItemContents(updater.itemConfigurations(), *contents, accessor);
    } else {
        logChangeWithoutItem(change);
        return nullptr;
    }
    if (!configuration) {
        itemLog().error("{} Unknown item type for record name {}", {Pub("cloudBookmarkWithChange"), Pub(change.serverId.value_or(""))});
        return nullptr;
    }
    Ptr bookmark(new CloudBookmark(configuration, accessor));
    if (change.changeType == 2) {
        const std::string name = change.serverId.value_or("");
        if (name.empty()) {
            itemLog().error("Delete change of type {} given without a Server ID", {Pub(changeItemTypeText(change))});
            return nullptr;
        }
        if (!bookmark->setUpForDeletion(change, name)) return nullptr;
        return bookmark;
    }
    if (!bookmark->setUpWithContents(*contents)) return nullptr;
    // Hands on the raw attribute data of the query above. It is decoded only if a new record has
    // to be filled, and the item is not read again for it.
    if (!bookmark->prepareRecordForChange(change, updater, &contents->attributesData)) return nullptr;
    return bookmark;
}

// Turns mask bits into attribute keys, keeping those this kind of item knows. The preview text bit
// stands for two keys, as the table lists it twice. Title and IsPinned set on a kind that does not
// know IsPinned give just Title. The Place bit has no entry in the table and is dealt with by the
// callers.
std::set<std::string> CloudBookmark::keysForModifiedAttributes(std::uint64_t mask) const {
    std::set<std::string> keys;
    for (const auto& [bit, key] : kMaskKeys) {
        if ((mask & bit) && configuration_->knownKeys().contains(key)) keys.insert(key);
    }
    if (mask & QNBookmarkSyncModifiedAttributeOther) {
        // Any other attribute: every known attribute the named bits do not stand for.
        for (const auto& key : configuration_->knownKeys()) {
            // The place fields, the state and the minimum API version have writers and generations
            // of their own, so the catch-all bit must not bring them in as plain attributes.
            bool named = isPlaceKey(key);
            for (const auto& [bit, k] : kMaskKeys) named = named || key == k;
            if (!named && key != kDeleted && key != kMinimumAPIVersion) keys.insert(key);
        }
    }
    return keys;
}

// Second half of handling a local change: it writes current values into the record under the
// generations updateGenerationsForChange raised. False means there is nothing to save, for
// instance a modification of a saved record that is no move and whose mask names no attribute this
// kind knows.
bool CloudBookmark::prepareRecordForChange(const QNBookmarkChange& change, CloudBookmarkUpdater& updater,
                                           const std::optional<outside::Data>* attributesData) {
    const bool isNewRecord = !syncData_.record();
    if (isNewRecord) {
        if (change.changeType == 1) {
            itemLog().error("Assigning new record with record name {} to locally modified item, this could create an empty record on the server",
                            {Pub(recordName_)});
        } else {
            itemLog().info("Assigning new record with record name {} to locally added item", {Pub(recordName_)});
        }
        assignNewRecord(updater);
    }
    // A new record gets a parent and position whatever the change says, because the server has
    // none for it. updateGenerationsForChange tests the same three conditions, and the two must
    // stay in step so that the place written here has a raised generation.
    const bool placeChanged = change.changeType == 0 || change.isMove || isNewRecord;
    // For a saved record, a title change gives the Title mask and the single key Title. If the
    // change is also a move, Place is added to the mask; it yields no key, but placeChanged makes
    // writeParentAndPosition run.
    std::uint64_t mask = change.modifiedAttributes | (placeChanged ? static_cast<std::uint64_t>(QNBookmarkSyncModifiedAttributePlace) : std::uint64_t{0});
    std::set<std::string> keys = keysForModifiedAttributes(mask);
    // Read here for a new record, they are the ones its values are written from below.
    std::optional<Value::Dictionary> attributes;
    if (isNewRecord) {
        // A record the server has never seen carries every value the item has.
        attributes = attributesData ? KRTBookmarkDBAccess::attributesWithData(*attributesData) : accessor_.copyAttributesWithItem(item_);
        for (const auto& [key, _] : *attributes) {
            if (configuration_->knownKeys().contains(key) && !isPlaceKey(key)) keys.insert(key);
        }
    }
    if (isEnabled(itemLog(), Level::Default)) {
        itemLog().notice("Preparing {} record with name: {} for change of type {} to save to the server with updated keys: <{}>",
                         {Pub(configuration_->recordType()), Pub(recordName_), Pub(changeTypeText(change)),
                          Pub(QNDescriptionForBookmarkSyncModifiedAttributes(mask))});
    }
    // The stored bits tell which groups had their generation raised, the mask which ones are about
    // to be written. With Title and URL stored and a mask of Title and Place, URL is reported as
    // raised but not written, and Place as written but not raised. Both cases are only logged, and
    // the record is prepared all the same.
    const std::uint64_t stored = syncData_.modifiedAttributes();
    if (const std::uint64_t unused = stored & ~mask) {
        itemLog().error("Attributes <{}> are not included in the set of modified attributes to update the QSRecord despite being used to update the generation",
                       {Pub(QNDescriptionForBookmarkSyncModifiedAttributes(unused))});
    }
    if (const std::uint64_t unraised = mask & ~stored) {
        itemLog().error("Attributes <{}> are included in the set of modified attributes to update the QSRecord despite not being used to update the generation",
                       {Pub(QNDescriptionForBookmarkSyncModifiedAttributes(unraised))});
    }
    if (placeChanged) writeParentAndPosition(updater);
    // For a record that already existed, attributes is still empty here, and the item is read at
    // the first key that needs a value from it.
    if (!keys.empty()) writeModifiedAttributes(keys, updater, std::move(attributes));
    return placeChanged || !keys.empty();
}

// Writes the two place fields and copies the ParentAndPosition generation beside them; raising
// that generation is the caller's part and must be done before. parentRecordName_ has to be set,
// while the position is asked from the updater and replaces the one in the sync data.
void CloudBookmark::writeParentAndPosition(CloudBookmarkUpdater& updater) {
    mutableRecord().setObject("ParentFolder", QSRecordValue(QSReference{QSRecordID(parentRecordName_, updater.bookmarksRecordZoneID()), QSReferenceAction::None}));
    auto position = updater.positionForCloudBookmarkWithRecordName(recordName_);
    syncData_.setPosition(position);
    // The position is read back from syncData_, so setPosition has to come first. Without a
    // position an empty value is passed on, and the parent is written all the same.
    lumora_setPositionDictionaryRepresentation(mutableRecord(), syncData_.position() ? syncData_.positionDictionary() : Value(), *positionTransformer());
    lumora_setGeneration(mutableRecord(), syncData_.generationForKey(kParentAndPosition), kParentAndPosition);
    // Both keys are added together, and modifiedOrLocalParentReference relies on that: it tests
    // for Position to decide whether the ParentFolder field is a local change.
    changedKeys_.insert({"ParentFolder", "Position"});
    if (isEnabled(itemLog(), Level::Info)) {
        itemLog().info("Record name: {}, setting parent: {}, generation: {}, position: {}",
                       {Pub(recordName_), Pub(parentRecordName_), Pub(generationText(syncData_.generationForKey(kParentAndPosition))),
                        Pub(lumora_positionDescription(position))});
    }
    if (!position && lumora_folderTypeForRecordName(recordName_) == 0) {
        itemLog().error("Non-built-in record with name {} does not have a position", {Pub(recordName_)});
    }
}

// Copies the current value of each key into the record with the generation of its group. Attribute
// generations are taken as they are, so callers raise them first. The local dictionary may come in
// filled or empty, and device may be null, in which case the updater is asked when the API version
// needs it.
void CloudBookmark::writeModifiedAttributes(const std::set<std::string>& keys, CloudBookmarkUpdater& updater,
                                            std::optional<Value::Dictionary> local, const std::string* device) {
    if (isEnabled(itemLog(), Level::Info)) {
        std::string names;
        for (const auto& key : keys) names += (names.empty() ? "" : ", ") + key;
        itemLog().info("Updating locally modified attributes <{}>", {Pub(std::move(names))});
    }
    bool identityKeyWritten = false;
    // Nothing here writes the item: its attributes are read once for every key (or were, by the caller).
    for (const auto& key : keys) {
        // Passing the address of local lets the first lookup fill it and later ones reuse it. A
        // value waiting from the remote side takes precedence over the item's own.
        configuration_->setLocalValue(currentValueForKey(key, &local), key, mutableRecord());
        changedKeys_.insert(key);
        identityKeyWritten = identityKeyWritten || configuration_->isIdentityHashKey(key);
        const auto& group = configuration_->generationKeyForKey(key);
        if (configuration_->attributeForKeyRequiresGeneration(key)) lumora_setGeneration(mutableRecord(), syncData_.generationForKey(group), group);
    }
    if (syncData_.minimumAPIVersion() != CloudBookmarkMinimumWrittenAPIVersion) {
        lumora_setMinimumAPIVersion(mutableRecord(), CloudBookmarkMinimumWrittenAPIVersion);
        // The next generation is worked out for the record alone: syncData_ keeps its own version
        // and generation in this method. The raise is what lets the version written here win over
        // the one that was compared.
        lumora_setGeneration(mutableRecord(), syncData_.generationForKey(kMinimumAPIVersion).nextGenerationForDeviceIdentifier(device ? *device : updater.deviceIdentifier()),
                             kMinimumAPIVersion);
    }
    // The hash depends on the identity keys only, so other changes leave the field as it is. It is
    // computed from the same dictionary as the values above, which keeps hash and fields in
    // agreement.
    if (identityKeyWritten) {
        if (auto hash = identityHash(updater, &local)) {
            mutableRecord().setObject("IdentityHash", QSRecordValue(*hash));
            changedKeys_.insert("IdentityHash");
        }
    }
}

// Builds the hash from the current values of the identity keys, in the order the configuration
// gives them. Nothing is returned for an item that is gone, and the callers that write the field
// then leave IdentityHash unchanged.
std::optional<outside::Data> CloudBookmark::identityHash(CloudBookmarkUpdater& updater, std::optional<Value::Dictionary>* local) const {
    if (!item_) {
        itemLog().error("Trying to read the value of IdentityHash on a record that was deleted locally. Record name: <{}>.", {Pub(recordName_)});
        return std::nullopt;
    }
    std::vector<std::string> components;
    for (const auto& key : configuration_->identityHashKeys()) {
        Value value = currentValueForKey(key, local);
        auto transformer = configuration_->valueTransformerForIdentityHashKey(key);
        // An empty value still takes its place in the list. For two keys, nothing followed by "x"
        // gives {"", "x"}, and "x" followed by nothing gives {"x", ""}; if empty ones were
        // dropped, both would become {"x"}. A transformed value that is not a string also counts
        // as an empty component.
        if (transformer->isEmptyValue(value)) {
            components.emplace_back();
            continue;
        }
        auto transformed = transformer->transformedValue(value);
        components.push_back(transformed && transformed->asString() ? *transformed->asString() : std::string());
    }
    return updater.generateIdentityHashWithComponents(components);
}

// Looks first at values taken from the server and not yet written to the item, so code running
// during a merge sees the merged state. After that, a null local reads just this key from the
// database, an empty optional is filled with all attributes for later calls, and a filled one is
// searched. Without an item or an entry the value is empty.
Value CloudBookmark::currentValueForKey(const std::string& key, std::optional<Value::Dictionary>* local) const {
    if (auto it = remotelyModifiedAttributes_.find(key); it != remotelyModifiedAttributes_.end()) return it->second;
    if (!item_) return {};
    if (!local) return accessor_.copyValueForKey(key, item_);
    if (!*local) *local = accessor_.copyAttributesWithItem(item_);
    const auto it = (*local)->find(key);
    return it == (*local)->end() ? Value() : it->second;
}

// A key written since the record was installed is read back from the record. Any other key still
// gets an answer from the current local value, but that is logged as an error because callers are
// expected to ask for changed keys.
Value CloudBookmark::modifiedOrLocalValueForKey(const std::string& key, std::optional<Value::Dictionary>* local) const {
    if (changedKeys_.contains(key)) return configuration_->localValueForKey(key, record());
    if (!item_) {
        itemLog().error("Trying to read the value for a key on a record that was deleted locally. Record name: <{}>, key: {}.", {Pub(recordName_), Pub(key)});
        return {};
    }
    itemLog().error("Trying to read the value for a key even though the key was not modified locally in record. Record name: <{}>, key: {}.",
                    {Pub(recordName_), Pub(key)});
    return currentValueForKey(key, local);
}

// Gives the value in the form the record stores, with a flag telling which set of fields it
// belongs to. The two levels of optional differ in meaning: an empty result means the item is gone
// and there is nothing to tell, while a result holding no value means the key was changed and the
// record has no field for it.
std::optional<CloudBookmark::TransformedValue> CloudBookmark::transformedModifiedOrLocalValueForKey(const std::string& key) const {
    const auto transformer = configuration_->valueTransformerForAttributeKey(key, record());
    if (changedKeys_.contains(key)) {
        const bool encrypted = transformer->attributeRequiresEncryption();
        // Encrypted and plain fields are kept in separate maps, so the lookup must use the one the
        // transformer names. In the other map the key would look as if it had no value.
        const auto& fields = encrypted ? record().encryptedValues() : record().values();
        const auto it = fields.find(key);
        return TransformedValue{it == fields.end() ? std::nullopt : std::optional<QSRecordValue>(it->second), encrypted};
    }
    if (!item_) {
        itemLog().error("Trying to read the transformed value for a key on a record that was deleted locally. Record name: <{}>, key: {}.",
                        {Pub(recordName_), Pub(key)});
        return std::nullopt;
    }
    itemLog().error("Trying to read the transformed value for a key even though the key was not modified locally in record. Record name: <{}>, key: {}.",
                    {Pub(recordName_), Pub(key)});
    return TransformedValue{transformer->transformedValueOrNull(currentValueForKey(key)), transformer->attributeRequiresEncryption()};
}

// After a local move the reference is the one in the record. Otherwise it is rebuilt from
// parentRecordName_ in the zone passed in, which the caller has to supply as this object does not
// keep one.
std::optional<QSReference> CloudBookmark::modifiedOrLocalParentReference(const QSRecordZoneID& zone) const {
    if (changedKeys_.contains("Position")) {
        const QSRecordValue* parent = record().objectForKey("ParentFolder");
        const QSReference* reference = parent ? parent->asReference() : nullptr;
        return reference ? std::optional<QSReference>(*reference) : std::nullopt;
    }
    if (!item_) {
        itemLog().error("Trying to read the value of ParentFolder on a record that was deleted locally. Record name: <{}>.", {Pub(recordName_)});
        return std::nullopt;
    }
    itemLog().error("Trying to read the value of ParentFolder on a record whose parent was not updated locally. Record name: <{}>.", {Pub(recordName_)});
    return QSReference{QSRecordID(parentRecordName_, zone), QSReferenceAction::None};
}

// Once the hash has been written to the record, that very value is returned and not computed
// again. For an unchanged hash it is worked out from the current values, which needs the item to
// exist.
std::optional<outside::Data> CloudBookmark::modifiedOrLocalIdentityHash(CloudBookmarkUpdater& updater) const {
    if (changedKeys_.contains("IdentityHash")) {
        const QSRecordValue* hash = record().objectForKey("IdentityHash");
        const outside::Data* data = hash ? hash->asData() : nullptr;
        return data ? std::optional<outside::Data>(*data) : std::nullopt;
    }
    if (!item_) {
        itemLog().error("Trying to read the value of IdentityHash on a record that was deleted locally. Record name: <{}>.", {Pub(recordName_)});
        return std::nullopt;
    }
    itemLog().error("Trying to read the value of IdentityHash on a record whose Title or URL was not updated locally. Record name: <{}>.",
                    {Pub(recordName_)});
    return identityHash(updater);
}

// First half of handling a local change: it raises generations in memory and notes the touched
// bits, but writes no record field. The caller must store the result with
// updateLocalItemWithUpdater, or the later record would go up under the old generations.
void CloudBookmark::updateGenerationsForChange(const QNBookmarkChange& change, CloudBookmarkUpdater& updater,
                                               const std::optional<outside::Data>* attributesData) {
    const auto device = updater.deviceIdentifier();
    std::uint64_t mask = change.modifiedAttributes;
    std::set<std::string> keys = keysForModifiedAttributes(mask);
    if (!syncData_.record()) {
        // A first save raises every value the item has, so the record wins over nothing.
        const auto attributes = attributesData ? KRTBookmarkDBAccess::attributesWithData(*attributesData) : accessor_.copyAttributesWithItem(item_);
        for (const auto& [key, _] : attributes) {
            if (configuration_->knownKeys().contains(key) && !isPlaceKey(key)) keys.insert(key);
        }
    }
    // An item without a record has its place raised even for a plain modification, as it will be
    // sent as a new record with a parent and position.
    if (change.changeType == 0 || change.isMove || !syncData_.record()) {
        syncData_.incrementGenerationForKey(kParentAndPosition, device);
        mask |= QNBookmarkSyncModifiedAttributePlace;
    }
    if (isEnabled(itemLog(), Level::Default)) {
        itemLog().notice("Update generations of record {} with change of type {}, updated keys <{}>",
                         {Pub(recordName_), Pub(changeTypeText(change)), Pub(QNDescriptionForBookmarkSyncModifiedAttributes(mask))});
    }
    if (const std::uint64_t pending = syncData_.modifiedAttributes() & ~mask) {
        itemLog().error("Attributes <{}> no longer need update despite those changes from a previous update not being validated",
                       {Pub(QNDescriptionForBookmarkSyncModifiedAttributes(pending))});
    }
    std::set<std::string> raised;
    for (const auto& key : keys) {
        if (!configuration_->attributeForKeyRequiresGeneration(key)) continue;
        const auto& group = configuration_->generationKeyForKey(key);
        if (raised.insert(group).second) syncData_.incrementGenerationForKey(group, device);
    }
    // Bits are added, not replaced, so an earlier change that has not been confirmed keeps its
    // mark: URL stored and a mask of Title leave both set. prepareRecordForChange compares its own
    // mask with these bits.
    syncData_.setModifiedAttributes(syncData_.modifiedAttributes() | mask);
}

// Run this for a local change before its record is built with cloudBookmarkWithChange. For an
// addition or modification the raised generations are stored with the item; for a deletion there
// is no item any more, so they are stored with the change. Each early return leaves the stored
// data as it was.
void CloudBookmark::updateSyncDataGenerationsWithChange(const QNBookmarkChange& change, const QNBookmarkDatabaseRef& database,
                                                        const KRTBookmarkDBAccess& accessor, CloudBookmarkUpdater& updater) {
    if (change.changeType == 2) {
        const std::string name = change.serverId.value_or("");
        if (name.empty()) {
            itemLog().error("Delete change {} to update does not have a valid record", {outside::log::Priv(std::to_string(change.localID))});
            return;
        }
        auto syncData = decodedSyncData(change.deletedSyncData);
        if (!syncData) {
            itemLog().error("Could not decode sync data in deleted change {} to update with record name: {}.",
                            {outside::log::Priv(std::to_string(change.localID)), Pub(name)});
            return;
        }
        if (!syncData->record()) {
            // Never saved: nothing to tell the server.
            itemLog().error("No record object found in decoded sync data of deleted change {} to update with record name: {}.",
                            {outside::log::Priv(std::to_string(change.localID)), Pub(name)});
            return;
        }
        // Only the state matters for a deleted item: its other groups start again if it ever returns.
        const auto state = syncData->generationForKey(kDeleted);
        syncData->clearAllGenerationsExceptStateGeneration();
        // The state generation was copied before the clearing and is put back, then raised from
        // there. It has to continue from the known value: started anew, it could compare as older
        // than the server's, and mergeState would then let the server's undeleted state win.
        syncData->setGeneration(state, kDeleted);
        syncData->incrementGenerationForKey(kDeleted, updater.deviceIdentifier());
        // State 1 is the value tested and set for deleted throughout.
        syncData->setState(1);
        itemLog().notice("Updating state generation of deleted record with name: {}, generation: {}",
                         {Pub(name), Pub(generationText(syncData->generationForKey(kDeleted)))});
        // Encoding comes last, so that the new state and its generation are included.
        // setUpForDeletion later decodes the deleted sync data of the change and copies both into
        // the record.
        accessor.setDeletedBookmarkSyncData(syncData->encodedData(), change, database);
        return;
    }
    if (change.changeType != 0 && change.changeType != 1) {
        itemLog().error("Unknown type {} for change {}", {Pub(change.changeType), outside::log::Priv(std::to_string(change.localID))});
        return;
    }
    // The item is read once, in one query, for its kind, record names, sync data and attributes.
    const auto contents = accessor.copyContentsOfItemWithLocalID(change.localID, database);
    if (!contents) return logChangeWithoutItem(change);
    auto configuration = CloudBookmarkItemConfiguration::configurationForItemContents(updater.itemConfigurations(), *contents, accessor);
    if (!configuration) {
        itemLog().error("Cannot find configuration for change with type {} for bookmark {}", {Pub(changeTypeText(change)), Pub(change.localID)});
        return;
    }
    Ptr bookmark(new CloudBookmark(configuration, accessor));
    if (!bookmark->setUpWithContents(*contents)) return;
    bookmark->updateGenerationsForChange(change, updater, &contents->attributesData);
    // This object has taken no remote values, so what gets written to the item is its sync data
    // with the raised generations and bits.
    bookmark->updateLocalItemWithUpdater(updater);
}

// Only references are put to the updater; any other value, or none at all, may be applied at once.
// On a refusal the callers take neither the value nor its generation for that key, so it does not
// look applied before it is. applyPendingReferences is the way such a value is written later.
bool CloudBookmark::mayApply(const QSRecordValue* value, const KRTCRDTGeneration& generation, const std::string& key,
                             CloudBookmarkUpdater& updater) const {
    if (value && value->asReference()) return updater.shouldApplyReference(*value->asReference(), generation, key, recordName_);
    return true;
}

// Asset values go to a map of their own because they are the source for a file copy in
// saveAssetsIfNeededWithUpdater, not something to write among the item's attributes. A field the
// record does not have still makes an entry, so that a value absent on the server is carried over
// and not silently passed by.
void CloudBookmark::takeRemoteValue(const std::string& key, const CloudBookmarkTransformerRef& transformer, const QSRecordValue* stored) {
    auto& into = transformer->isAssetTransformer() ? remotelyModifiedAssetAttributes_ : remotelyModifiedAttributes_;
    into.insert_or_assign(key, transformer->reverseTransformedValueOrNull(stored));
}

// Takes the known attributes of the installed record without comparing generations, so it suits a
// record that is to win outright; resultFromMergingRecord does the comparing. The record must be
// set before, and the values stay in memory until updateLocalItemWithUpdater.
void CloudBookmark::loadKnownKeys(CloudBookmarkUpdater& updater) {
    std::string keys;
    for (const auto& key : configuration_->knownKeys()) keys += (keys.empty() ? "" : ", ") + key;
    itemLog().info("Loading known keys <{}> from remote record with name: {}", {Pub(keys), Pub(recordName_)});
    for (const auto& key : configuration_->knownKeys()) {
        if (isPlaceKey(key)) continue;
        const auto& group = configuration_->generationKeyForKey(key);
        const auto generation = lumora_generationForKey(record(), group);
        // A key that needs a generation but has no valid one in the record is left alone, so the
        // missing field is not mistaken for a cleared value. Keys that need no generation are
        // always considered.
        if (configuration_->attributeForKeyRequiresGeneration(key) && !generation.isValid()) continue;
        const auto transformer = configuration_->valueTransformerForAttributeKey(key, record());
        const auto& fields = transformer->attributeRequiresEncryption() ? record().encryptedValues() : record().values();
        auto it = fields.find(key);
        const QSRecordValue* stored = it == fields.end() ? nullptr : &it->second;
        // The refusal comes before both the value and the generation are taken, which keeps the
        // two together.
        if (!mayApply(stored, generation, key, updater)) continue;
        takeRemoteValue(key, transformer, stored);
        // An asset's generation is taken too: left behind, a later local change of it would be
        // raised from the old generation and lose to the one it replaced.
        if (configuration_->attributeForKeyRequiresGeneration(key)) syncData_.setGeneration(generation, group);
    }
}

// Makes the local item match a record from the server, creating the item if it does not exist. The
// sync data is started from the record and not from what the item had stored, and no generations
// are compared. Values and sync data are saved before returning; assets stay pending until
// saveAssetsIfNeededWithUpdater is called on the result. Null means that no local item could be
// set up.
CloudBookmark::Ptr CloudBookmark::cloudBookmarkWithAddedRecord(const QSRecord& record, const CloudBookmarkItemConfiguration::Ref& configuration,
                                                               const QNBookmarkDatabaseRef& database, const KRTBookmarkDBAccess& accessor,
                                                               CloudBookmarkUpdater& updater, const std::optional<QNBookmarkItemRef>& lookedUp) {
    const auto& name = lumora_recordName(record);
    if (name.empty()) {
        itemLog().error("QSRecord {} with invalid record name was received; ignoring it", {outside::log::Priv(record.recordType())});
        return nullptr;
    }
    if (configuration->itemType() != 0 && configuration->itemType() != 1) {
        itemLog().error("{} Unknown QSRecord type {}", {Pub("cloudBookmarkWithAddedRecord"), Pub(record.recordType())});
        return nullptr;
    }
    // The outer optional tells whether the lookup was done at all. One that holds a null item
    // means it was looked up and not found, and the database is not asked again.
    auto item = lookedUp ? *lookedUp : accessor.copyItemWithServerId(name, database);
    if (item) {
        // A mismatch is only logged: the record wins, and the item keeps what it is.
        const bool folder = configuration->itemType() == 1;
        const std::int64_t itemType = accessor.itemTypeWithItem(item);
        const std::string address = "#" + std::to_string(item->localID);
        if (itemType != configuration->itemType()) {
            itemLog().error(folder ? "Expecting QSBAItemTypeFolder type for local item {}, but got {}" : "Expecting QSBAItemTypeBookmark type for local item {}, but got {}",
                            {Pub(address), Pub(itemType)});
            itemLog().debug(folder ? "Expecting QSBAItemTypeFolder type for local item {}, but got {}" : "Expecting QSBAItemTypeBookmark type for local item {}, but got {}",
                            {outside::log::Priv(name), Pub(itemType)});
        } else {
            const std::int64_t subtype = folder ? accessor.folderTypeWithFolder(item) : accessor.bookmarkTypeWithBookmark(item);
            if (subtype != configuration->itemSubtype()) {
                const char* text = folder ? "Expecting {} folder type for local folder item {}, but got {}" : "Expecting {} type for local bookmark item {}, but got {}";
                itemLog().error(text, {Pub(record.recordType()), Pub(address), Pub(subtype)});
                itemLog().debug(text, {Pub(record.recordType()), outside::log::Priv(name), Pub(subtype)});
            }
        }
    }
    const auto placeGeneration = lumora_generationForKey(record, kParentAndPosition);
    const QSRecordValue* parent = record.objectForKey("ParentFolder");
    // A place counts only as a whole: a valid generation and a real parent reference. If either is
    // missing, the parent is not used for creating the item, and neither position nor place
    // generation is taken from the record.
    const bool placed = placeGeneration.isValid() && parent && parent->asReference();
    if (!item) {
        // Every caller has the new item placed next, which puts it at the end of its parent when
        // this device has that folder: it is made there at once (else at the end of the root,
        // where the placing takes it from).
        std::int64_t folder = BookmarksRootID;
        if (const std::string parentName = placed ? parent->asReference()->recordID.recordName : std::string(); !parentName.empty()) {
            if (const auto id = accessor.localIDWithServerId(parentName, database); id != QNBookmarkNotFoundID) folder = id;
        }
        auto make = [&](std::int64_t in) {
            return configuration->itemType() == 1 ? accessor.createFolder(configuration->itemSubtype(), in, -1, database)
                                                  : accessor.createBookmark(configuration->itemSubtype(), in, -1, database);
        };
        item = make(folder);
        // A second attempt in the root is made when creating the item inside its parent failed. It
        // is skipped if the root was the folder already tried.
        if (!item && folder != BookmarksRootID) item = make(BookmarksRootID);
    }
    // The name is set for a found item as well as for a new one. Later lookups by record name
    // depend on it, so the work ends if it cannot be stored.
    if (!item || !accessor.setServerId(name, item)) {
        itemLog().error("Could not make a local item for record {}", {Pub(name)});
        return nullptr;
    }
    Ptr bookmark(new CloudBookmark(configuration, accessor));
    // The fields are filled directly and not through setUp, since parent, position and generations
    // are to come from the record and not from the database.
    bookmark->item_ = item;
    bookmark->recordName_ = name;
    bookmark->setRecord(record);
    if (placed) {
        bookmark->parentRecordName_ = parent->asReference()->recordID.recordName;
        bookmark->syncData_.setPosition(lumora_defaultPosition(record, *bookmark->positionTransformer()));
        bookmark->syncData_.setGeneration(placeGeneration, kParentAndPosition);
        itemLog().notice("Creating {} record with name {} to add locally with parent: {} and position: {}",
                         {Pub(record.recordType()), Pub(name), Pub(bookmark->parentRecordName_), Pub(lumora_positionDescription(bookmark->syncData_.position()))});
    } else {
        // Where the item is now: under its local parent, or the root for one just made.
        auto localParent = accessor.copyParentServerIdWithItem(item);
        bookmark->parentRecordName_ = localParent && !localParent->empty() ? *localParent : std::string(KRTCloudBookmarkListRecordNameTopBookmark);
        itemLog().notice("Creating {} record with name {} to add locally with parent: {}", {Pub(record.recordType()), Pub(name), Pub(bookmark->parentRecordName_)});
        itemLog().error("Remote record is missing generation for its parent and position fields");
    }
    // The state is taken only together with a valid generation, and the minimum API version below
    // follows the same rule. A value without one could not be ordered against later changes in a
    // merge.
    if (auto deleted = lumora_generationForKey(record, kDeleted); deleted.isValid()) {
        bookmark->syncData_.setState(lumora_state(record));
        bookmark->syncData_.setGeneration(deleted, kDeleted);
    }
    if (auto version = lumora_generationForKey(record, kMinimumAPIVersion); version.isValid()) {
        bookmark->syncData_.setMinimumAPIVersion(lumora_minimumAPIVersion(record));
        bookmark->syncData_.setGeneration(version, kMinimumAPIVersion);
    }
    // Loading comes before saving because it fills both things that are stored next: the attribute
    // values and their generations in the sync data.
    bookmark->loadKnownKeys(updater);
    bookmark->updateLocalItemWithUpdater(updater);
    return bookmark;
}

// Stores the sync data and the pending remote values together, so that the saved generations
// belong to the saved values. Without a local item it does nothing. Assets are not included.
void CloudBookmark::updateLocalItemWithUpdater(CloudBookmarkUpdater& updater) {
    if (!item_) return;
    itemLog().info("Saving record with name {} locally", {Pub(recordName_)});
    accessor_.setSyncData(syncData_.encodedData(), item_);
    writeRemotelyModifiedAttributes(updater);
}

// The pending values are cleared once written, so a second call does not write them again. For a
// bookmark of subtype 1 the updater is told even if there were no values, as the sync data may
// have been all that changed.
void CloudBookmark::writeRemotelyModifiedAttributes(CloudBookmarkUpdater& updater) {
    // One read and one write of the item's attributes for all of them.
    if (!remotelyModifiedAttributes_.empty()) accessor_.setValues(remotelyModifiedAttributes_, item_);
    remotelyModifiedAttributes_.clear();
    if (configuration_->itemType() == 0 && configuration_->itemSubtype() == 1) updater.readingListBookmarkDidUpdate();
}

// Starts the file copies for assets taken from a record. Call it after the record has been loaded
// or merged: entries whose key has no valid generation in the current record, or whose transformer
// is not for assets, are passed over.
void CloudBookmark::saveAssetsIfNeededWithUpdater(CloudBookmarkUpdater& updater) {
    if (!item_) return;
    for (const auto& [key, source] : remotelyModifiedAssetAttributes_) {
        const auto transformer = configuration_->valueTransformerForAttributeKey(key, record());
        if (!transformer || !transformer->isAssetTransformer()) continue;
        if (!lumora_generationForKey(record(), configuration_->generationKeyForKey(key)).isValid()) continue;
        // The destination stays empty if the accessor names no location, and the updater gets it
        // that way.
        std::optional<std::string> destination;
        if (auto location = accessor_.copySaveLocationForAssetWithKey(key, item_)) destination = location->string();
        // Accessor, item and key are captured by value because the callback may run after this
        // method has returned and the map holding the key has been cleared. On an error the item
        // is not told that its asset was saved.
        auto saved = [accessor = accessor_, item = item_, key = key](const std::optional<outside::Error>& error) {
            if (error) {
                itemLog().error("Failed to saveAsset. Error:{}", {Pub(error->localizedDescription())});
                return;
            }
            accessor.assetWithKeyWasSaved(key, item);
        };
        // The database is used on the queue this runs on; a copy that ends elsewhere writes the
        // item back there.
        updater.saveAssetAtURL(source, destination, [home = outside::dispatch::Queue::current(), saved](std::optional<outside::Error> error) {
            // With no current queue at the start, or if the copy ends on that same queue, the
            // callback runs directly. Otherwise the work is sent to the starting queue, with the
            // error copied along.
            if (!home || home->isCurrent()) return saved(error);
            home->async([saved, error] { saved(error); });
        });
    }
    // Cleared once the copies have been handed over, without waiting for them to finish. Calling
    // this method again therefore does not start the same copies twice.
    remotelyModifiedAssetAttributes_.clear();
}

// Writes references to an item apart from the record they came with. The map gives for each key
// the reference and its generation, which are among the things mayApply hands to the updater.
// Generations are set without a comparison, so the caller must pass references that are meant to
// win.
void CloudBookmark::applyPendingReferences(const std::map<std::string, std::pair<std::optional<QSReference>, KRTCRDTGeneration>>& references,
                                           const std::string& recordName, const QNBookmarkDatabaseRef& database,
                                           const KRTBookmarkDBAccess& accessor, CloudBookmarkUpdater& updater) {
    if (recordName == KRTCloudBookmarkListRecordNameTopBookmark) {
        itemLog().error("Updating references for the root record makes no sense");
        return;
    }
    std::string described;
    for (const auto& [key, pending] : references) {
        described += (described.empty() ? "" : ", ") + key + ": " + (pending.first ? pending.first->recordID.recordName : std::string("<null>"));
    }
    described = "{" + described + "}";
    auto item = accessor.copyItemWithServerId(recordName, database);
    if (!item) {
        itemLog().error("Could not find item with record name {} in database to apply pending references {}", {Pub(recordName), Pub(described)});
        return;
    }
    auto configuration = CloudBookmarkItemConfiguration::configurationForItem(updater.itemConfigurations(), item, accessor);
    if (!configuration) {
        itemLog().error("Cannot find configuration for item with record name: {} to apply pending references {}", {Pub(recordName), Pub(described)});
        return;
    }
    Ptr bookmark(new CloudBookmark(configuration, accessor));
    if (!bookmark->setUpWithItem(item, decodedSyncData(accessor.copySyncDataWithItem(item)).value_or(QNBookmarkSyncData()))) return;
    for (const auto& [key, pending] : references) {
        const auto& [reference, generation] = pending;
        const auto transformer = bookmark->configuration_->valueTransformerForAttributeKey(key, bookmark->record());
        if (!transformer) {
            itemLog().error("Cannot find a transformer for attribute {} of record name: {} to apply a pending reference", {Pub(key), Pub(recordName)});
            continue;
        }
        itemLog().info("Did apply reference {} generation: {} to attribute {} of record name: {}",
                       {Pub(reference ? reference->recordID.recordName : std::string("<null>")), Pub(generationText(generation)), Pub(key),
                        Pub(recordName)});
        // A pending entry without a reference goes to the transformer as null, which carries over
        // a cleared value. The optional has to live until the call below, as the transformer is
        // given a pointer to its contents.
        std::optional<QSRecordValue> stored;
        if (reference) stored = QSRecordValue(*reference);
        bookmark->remotelyModifiedAttributes_.insert_or_assign(key, transformer->reverseTransformedValueOrNull(stored ? &*stored : nullptr));
        // Taking the generation along marks the reference as applied; a later merge with the same
        // record then finds the group equal and leaves it alone.
        bookmark->syncData_.setGeneration(generation, bookmark->configuration_->generationKeyForKey(key));
    }
    // Saving once after the loop stores all references together. Keys without a transformer were
    // skipped and keep both their old value and generation.
    bookmark->updateLocalItemWithUpdater(updater);
}

// Decodes just the position from the stored sync data, without building a whole object. An empty
// result covers the root, an unknown item and an item without sync data, so it cannot be used to
// tell whether the item exists.
std::optional<KRTCRDTPosition> CloudBookmark::positionForItemWithRecordName(const std::string& recordName, const QNBookmarkDatabaseRef& database,
                                                                            const KRTBookmarkDBAccess& accessor) {
    if (recordName == KRTCloudBookmarkListRecordNameTopBookmark) {
        itemLog().error("Asking the position for the root record makes no sense");
        return std::nullopt;
    }
    auto item = accessor.copyItemWithServerId(recordName, database);
    if (!item) return std::nullopt;
    auto data = accessor.copySyncDataWithItem(item);
    return data ? QNBookmarkSyncData::positionFromContentsOfData(*data) : std::nullopt;
}

// Settles deleted against not deleted before any field is merged. The side with the newer Deleted
// generation wins: Descending means the local one is newer, Ascending the remote one. The losing
// side takes over state and generation, except where the local item has to be restored first. goOn
// tells the caller whether merging the fields still makes sense, and the result says who has to be
// updated.
std::uint64_t CloudBookmark::mergeState(QSRecord& remote, bool& goOn) {
    const std::int64_t localState = syncData_.state();
    const std::int64_t remoteState = lumora_state(remote);
    const auto local = syncData_.generationForKey(kDeleted);
    const auto theirs = lumora_generationForKey(remote, kDeleted);
    const auto order = local.compare(theirs);
    const std::initializer_list<outside::log::Arg> args{Pub(recordName_), Pub(generationText(local)), Pub(generationText(theirs))};
    const bool localDeleted = localState == 1, remoteDeleted = remoteState == 1;
    goOn = true;
    if (localDeleted != remoteDeleted) {
        // The local state is newer and goes into the record. If the item was deleted here at
        // generation 5 and the server still has it alive at 3, the record becomes deleted at 5 and
        // merging stops. The other way round the record is revived and its fields are merged as
        // usual.
        if (order == KRTComparisonResult::Descending) {
            lumora_setState(remote, localState);
            lumora_setGeneration(remote, local, kDeleted);
            if (localDeleted) {
                itemLog().info("Remote record needs to be deleted for record name: {}, local generation: {}, remote generation: {}", args);
                goOn = false;
            } else {
                itemLog().info("Remote record needs to be undeleted for record name: {}, local generation: {}, remote generation: {}", args);
            }
            return CloudBookmarkMergeResultUpdateRemote;
        }
        // Equal generations with different states give no order. After the log entry the code goes
        // on below, so the remote state wins, just as if it were newer.
        if (order == KRTComparisonResult::Same) {
            itemLog().error("Local and remote state generations are equal even though their states are different. Local Deleted: {}, generation: {}, "
                            "Remote Deleted {}, generation: {}",
                            {Pub(localState), Pub(generationText(local)), Pub(remoteState), Pub(generationText(theirs))});
        }
        if (localDeleted) {
            // An item that is still present can take the remote state and go on merging; the place
            // bit is returned so that it is put in its proper position again. Without an item
            // there is nothing to merge into: the sync data is left unchanged and the caller gets
            // Undelete Local alone from here.
            if (item_) {
                itemLog().info("Server previously told us the record was deleted, now it is undeleted. Mark the record {} as moved and continue "
                               "merging: local generation: {}, remote generation: {}",
                               args);
                syncData_.setState(remoteState);
                syncData_.setGeneration(theirs, kDeleted);
                return CloudBookmarkMergeResultUpdateLocalParentOrPosition;
            }
            itemLog().info("Local record needs to be undeleted for record name: {}, local generation: {}, remote generation: {}", args);
            goOn = false;
            return CloudBookmarkMergeResultUndeleteLocal;
        }
        itemLog().info("Local record needs to be deleted for record name: {}, local generation: {}, remote generation: {}", args);
        // The deletion is taken over in the sync data, but goOn stays true. The fields are
        // therefore still merged, and the final result can hold Delete Local beside other bits.
        syncData_.setState(remoteState);
        syncData_.setGeneration(theirs, kDeleted);
        return CloudBookmarkMergeResultDeleteLocal;
    }
    // With both sides deleted, fields no longer matter and merging stops in either case. A newer
    // local generation is still passed to the record, so that the server knows the latest
    // deletion.
    if (localDeleted) {
        goOn = false;
        if (order == KRTComparisonResult::Descending) {
            itemLog().info("Both local and remote records are deleted but remote record state generation needs to be updated for record name: {}, "
                           "local generation: {}, remote generation: {}",
                           args);
            lumora_setGeneration(remote, local, kDeleted);
            return CloudBookmarkMergeResultUpdateRemote;
        }
        itemLog().debug("Both remote and local records are deleted and remote generation does not need to be updated for record name: {}, "
                        "local generation: {}, remote generation: {}",
                        args);
        return 0;
    }
    // At this point the sides agree only in that neither state is 1. The numbers themselves may
    // differ, which is why the state is copied along with the generation here and in the opposite
    // case below.
    if (order == KRTComparisonResult::Ascending) {
        itemLog().info("Updating local state generation for record Name: {}, local state generation: {}, remote state generation: {}", args);
        syncData_.setGeneration(theirs, kDeleted);
        syncData_.setState(remoteState);
        return CloudBookmarkMergeResultUpdateLocal;
    }
    if (order == KRTComparisonResult::Descending) {
        itemLog().info("Updating remote state generation for record Name: {}, local state generation: {}, remote state generation: {}", args);
        lumora_setGeneration(remote, local, kDeleted);
        lumora_setState(remote, localState);
        return CloudBookmarkMergeResultUpdateRemote;
    }
    itemLog().debug("Local and remote records are not deleted and have equal generations: {}.", {Pub(generationText(local))});
    return 0;
}

// Merges a server record into this object group by group and leaves the result in two places: the
// sync data with the pending values for the local side, and the merged record for the server.
// Nothing is written to the database here. The caller acts on the returned bits, for example by
// calling updateLocalItemWithUpdater or by saving the record.
std::uint64_t CloudBookmark::resultFromMergingRecord(const QSRecord& remoteRecord, CloudBookmarkUpdater& updater) {
    itemLog().info("Will merge local and remote records. Record name: {}", {Pub(recordName_)});
    QSRecord remote = remoteRecord;
    std::uint64_t result = 0;

    // Checked before anything is merged, so the sync data, the pending values and the record are
    // all unchanged when the method returns here. A minimum equal to the current version is still
    // accepted.
    if (lumora_minimumAPIVersion(remote) > CloudBookmarkCurrentAPIVersion) {
        itemLog().notice("Did finish merging local and remote records with record name: {}. Local record will be deleted because its minimum API "
                         "version {} is higher than the API version {} supported by this client.",
                         {Pub(recordName_), Pub(lumora_minimumAPIVersion(remote)), Pub(CloudBookmarkCurrentAPIVersion)});
        return CloudBookmarkMergeResultDeleteLocal;
    }
    {
        const auto local = syncData_.generationForKey(kMinimumAPIVersion);
        const auto theirs = lumora_generationForKey(remote, kMinimumAPIVersion);
        const auto order = local.compare(theirs);
        const std::initializer_list<outside::log::Arg> args{Pub(recordName_), Pub(generationText(local)), Pub(generationText(theirs))};
        // The version goes with its generation in the direction of the older side. Equal
        // generations change nothing, even if the versions differ.
        if (order == KRTComparisonResult::Ascending) {
            itemLog().info("Merging minimum API version into local record for record name: {}, local generation: {}, remote generation: {}", args);
            syncData_.setMinimumAPIVersion(lumora_minimumAPIVersion(remote));
            syncData_.setGeneration(theirs, kMinimumAPIVersion);
            result |= CloudBookmarkMergeResultUpdateLocal;
        } else if (order == KRTComparisonResult::Descending) {
            itemLog().info("Merging minimum API version into remote record for record name: {}, local generation: {}, remote generation: {}", args);
            lumora_setMinimumAPIVersion(remote, syncData_.minimumAPIVersion());
            lumora_setGeneration(remote, local, kMinimumAPIVersion);
            result |= CloudBookmarkMergeResultUpdateRemote;
        } else if (syncData_.minimumAPIVersion() != lumora_minimumAPIVersion(remote)) {
            itemLog().error("Local and remote minimum API versions differ, even though generations are the same. Record name: {}.", {Pub(recordName_)});
        }
    }

    bool goOn = true;
    result |= mergeState(remote, goOn);
    if (!goOn) {
        itemLog().notice("Did finish merging local and remote records with record name: {} due to state changes. Result: {}",
                         {Pub(recordName_), Pub(CloudBookmarkMergeResultDescription(result))});
        // The record is installed on the early way out too, because mergeState may have put a
        // newer deletion into it that the caller has to save.
        setRecord(std::move(remote));
        return result;
    }

    // Parent and position move together.
    const auto transformer = configuration_->valueTransformerForAttributeKey("Position", remote);
    {
        const auto local = syncData_.generationForKey(kParentAndPosition);
        const auto theirs = lumora_generationForKey(remote, kParentAndPosition);
        const auto order = local.compare(theirs);
        // Parent and position are taken or sent as a pair. From one device, generation 2 here and
        // 5 in the record compare as Ascending, so the remote place is taken; 5 here and 2 there
        // is Descending, and the local place goes into the record. Equal ones leave both sides
        // alone.
        if (order == KRTComparisonResult::Ascending) {
            syncData_.setPosition(lumora_defaultPosition(remote, *transformer));
            syncData_.setGeneration(theirs, kParentAndPosition);
            const QSRecordValue* parent = remote.objectForKey("ParentFolder");
            // Without a usable reference in the record the known parent is kept, so
            // parentRecordName_ does not become empty. Position and generation are still taken.
            if (parent && parent->asReference()) parentRecordName_ = parent->asReference()->recordID.recordName;
            itemLog().info("Merging parent and position into local record for record Name: {}, local generation: {}, remote generation: {}",
                           {Pub(recordName_), Pub(generationText(local)), Pub(generationText(theirs))});
            result |= CloudBookmarkMergeResultUpdateLocal | CloudBookmarkMergeResultUpdateLocalParentOrPosition;
        } else if (order == KRTComparisonResult::Descending) {
            remote.setObject("ParentFolder", QSRecordValue(QSReference{QSRecordID(parentRecordName_, updater.bookmarksRecordZoneID()), QSReferenceAction::None}));
            lumora_setPositionDictionaryRepresentation(remote, syncData_.position() ? syncData_.positionDictionary() : Value(), *transformer);
            lumora_setGeneration(remote, local, kParentAndPosition);
            itemLog().info("Merging parent and position into remote record for record Name: {}, local generation: {}, remote generation: {}",
                           {Pub(recordName_), Pub(generationText(local)), Pub(generationText(theirs))});
            result |= CloudBookmarkMergeResultUpdateRemote;
        }
    }

    itemLog().debug("Merging local and remote record fields.");
    // New generations are put aside until the loop is over, because keys can share a group. Take A
    // and B in group G, at 2 here and 5 in the record: if G were set to 5 right after A, B would
    // compare as equal and its remote value would be lost.
    std::map<std::string, KRTCRDTGeneration> localUpdates, remoteUpdates;
    bool identityKeyCopied = false;
    for (const auto& key : configuration_->knownKeys()) {
        // Keys without a generation cannot be ordered between the two sides and take no part in
        // the merge.
        if (isPlaceKey(key) || !configuration_->attributeForKeyRequiresGeneration(key)) continue;
        const auto& group = configuration_->generationKeyForKey(key);
        const auto local = syncData_.generationForKey(group);
        const auto theirs = lumora_generationForKey(remote, group);
        const auto order = local.compare(theirs);
        if (order == KRTComparisonResult::Ascending) {
            itemLog().info("Copy remote value into local record for key: {} with local generation: {}, remote generation: {}",
                           {Pub(key), Pub(generationText(local)), Pub(generationText(theirs))});
            const auto keyTransformer = configuration_->valueTransformerForAttributeKey(key, remote);
            const auto& fields = keyTransformer->attributeRequiresEncryption() ? remote.encryptedValues() : remote.values();
            auto it = fields.find(key);
            const QSRecordValue* stored = it == fields.end() ? nullptr : &it->second;
            // A reference held back adds nothing for this key: no pending value and no entry in
            // localUpdates.
            if (!mayApply(stored, theirs, key, updater)) continue;
            takeRemoteValue(key, keyTransformer, stored);
            localUpdates[group] = theirs;
        } else if (order == KRTComparisonResult::Descending) {
            itemLog().info("Copy local value into remote record for key: {} with local generation: {}, remote generation: {}",
                           {Pub(key), Pub(generationText(local)), Pub(generationText(theirs))});
            // The local value goes into the copy of the record, not into the record held by
            // syncData_, which is replaced only at the end.
            configuration_->setLocalValue(currentValueForKey(key), key, remote);
            remoteUpdates[group] = local;
            result |= CloudBookmarkMergeResultUpdateRemote;
            identityKeyCopied = identityKeyCopied || configuration_->isIdentityHashKey(key);
        } else {
            itemLog().debug("No merging needed for key: {} with local generation: {}, remote generation: {}",
                            {Pub(key), Pub(generationText(local)), Pub(generationText(theirs))});
        }
    }
    // The hash is computed after the loop because it reads current values, and those prefer what
    // was just taken from the server. If one identity key came from the record and another from
    // the item, the hash covers exactly that mix. If no identity key was copied from here, the
    // hash in the record is left as it is.
    if (identityKeyCopied) {
        itemLog().info("Update IdentityHash on remote record.");
        if (auto hash = identityHash(updater)) remote.setObject("IdentityHash", QSRecordValue(*hash));
    }
    itemLog().debug("Update local and remote generations.");
    for (const auto& [group, generation] : localUpdates) syncData_.setGeneration(generation, group);
    for (const auto& [group, generation] : remoteUpdates) lumora_setGeneration(remote, generation, group);

    // Installing the merged record also clears the changed keys, so the values copied into it
    // above do not count as fresh local changes afterwards.
    setRecord(std::move(remote));
    // Set after every completed merge, even if all generations were equal, because the sync data
    // now holds the received record and has to be stored. Two sides that agree in everything
    // therefore give "<Update Local>" and not "<None>".
    result |= CloudBookmarkMergeResultUpdateLocal;
    itemLog().notice("Did finish merging local and remote records with record name: {}. Result: {}",
                     {Pub(recordName_), Pub(CloudBookmarkMergeResultDescription(result))});
    return result;
}
