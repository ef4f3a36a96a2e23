// Applying records to local items: new items for records not seen before, the record's fields
// and generations copied into the item (a merge keeps the field groups whose local generation
// is newer), the removal of items the server no longer has, and the merge handler of sync up.
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkRecordExtras.h"
#include "LumoraBookmarksSync/Support/RecordGenerations.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupLogs.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupParticipantRecords.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupSharing.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupSyncCoordinator.h"
#include "Outside/Marrowin/Support/KRTDevice.h"
#include "Outside/Marrowin/Support/KRTUtilities.h"

using outside::Value;
using outside::log::Pub;

namespace {

// A reading list item of the bookmark collection: a leaf of the reading list configuration's
// subtype (only the bookmark collection has them).
bool isReadingListItem(const QNBookmarkItemRef& item, const FoliosetCollection& collection) {
    const auto& accessor = collection.accessor();
    return collection.configuration().collectionType() == 0 && accessor.itemTypeWithItem(item) == 0 &&
           accessor.bookmarkTypeWithBookmark(item) == CloudBookmarkItemConfiguration::readingListItemConfiguration()->itemSubtype();
}

}  // namespace

bool CloudTabGroupSyncCoordinator::_updateBookmark(const QNBookmarkItemRef& item, FoliosetCollection& collection, const QSRecord& record,
                                                   const CloudBookmarkItemConfiguration& configuration) {
    const auto& accessor = collection.accessor();
    auto bytes = accessor.copySyncDataWithItem(item);
    QNBookmarkSyncData syncData = (bytes ? QNBookmarkSyncData::syncDataWithContentsOfData(*bytes) : std::nullopt).value_or(QNBookmarkSyncData{});
    // The field groups whose newer local value stays, decided before anything is applied.
    std::set<std::string> kept;
    for (const auto& key : configuration.knownKeys()) {
        if (_keepsNewerLocalValueForKey(key, item, collection, record, configuration)) kept.insert(key);
    }
    // Worked on a copy: a field the item cannot take gives up its generation on the copy only.
    QSRecord applied = record;
    const std::string& name = record.recordID().recordName;
    // Every write below can fail (a full disk, a locked database). A failure answers false, so
    // that the caller keeps neither the item's changes nor the record: kept, the record's change
    // tag would say this item has what it never took, and the next save would overwrite the
    // server's newer fields with the old local ones.
    if (accessor.copyServerIdWithItem(item) != name && !accessor.setServerId(name, item)) return false;
    // A record without the version leaves the stored one; a cleared version means the first one.
    if (const QSRecordValue* stored = record.objectForKey("MinimumAPIVersion")) {
        const Value version = configuration.valueTransformerForAttributeKey("MinimumAPIVersion", record)->reverseTransformedValueOrNull(stored);
        if (version.isNull())
            syncData.setMinimumAPIVersion(1);
        else if (auto number = version.asInt64())
            syncData.setMinimumAPIVersion(*number);
    }
    // A record without "Deleted" says nothing of the state; a cleared one means live.
    if (record.objectForKey("Deleted")) syncData.setState(lumora_state(record));
    if (auto deleted = lumora_generationForKey(record, "Deleted"); deleted.isValid()) syncData.setGeneration(deleted, "Deleted");
    const bool folder = accessor.itemTypeWithItem(item) == 1;
    if (folder && !_applyRecordFieldIfPresent("Title", item, collection, applied, configuration)) return false;

    const std::int64_t collectionType = collection.configuration().collectionType();
    bool updated = true;
    if (collectionType == 1) {
        updated = folder ? _updateTabCollectionFolder(item, collection, applied, configuration) : _updateTabCollectionBookmark(item, collection, applied, configuration);
    } else if (collectionType == 0) {
        updated = folder ? _updateBookmarkCollectionFolder(item, collection, applied, configuration)
                         : _updateBookmarkCollectionBookmark(item, collection, applied, configuration);
    }
    if (!updated) return false;

    // The record's generations come with its fields: each field of the item takes the one the
    // record carries under the field's key, except the fields kept here and, for a record of the
    // shared database, those each participant keeps for itself (its participant records carry
    // them). A record that carries none for a key says nothing of its fields' generations.
    static const std::set<std::string> none;
    const auto& localGenerationKeys = lumora_isInPrivateDatabase(record.recordID().zoneID) ? none : configuration.primaryQSRecordGenerationKeysToClear();
    for (const auto& field : collection.fields(item)) {
        if (kept.contains(field)) continue;
        const std::string generationKey = collection.generationKeyForField(item, field);
        if (localGenerationKeys.contains(generationKey)) continue;
        if (auto remote = lumora_generationForKey(applied, generationKey); remote.isValid()) collection.setGenerationForField(remote, field, item, syncData);
    }
    // What came from the server is no local change; a group kept here still is.
    std::uint64_t keptMask = 0;
    for (const auto& key : kept) {
        keptMask |= key == "Position"       ? QNBookmarkSyncModifiedAttributePosition
                    : key == "ParentFolder" ? QNBookmarkSyncModifiedAttributeParentFolder
                                            : QNBookmarkSyncModifiedAttributesForKey(key);
    }
    syncData.setModifiedAttributes(keptMask);
    return collection.saveBookmark(item, std::move(syncData), {});
}

bool CloudTabGroupSyncCoordinator::_keepsNewerLocalValueForKey(const std::string& key, const QNBookmarkItemRef& item, FoliosetCollection& collection,
                                                               const QSRecord& record, const CloudBookmarkItemConfiguration& configuration) const {
    if (!mergingServerCopyOfRefusedSave_ || key == "Deleted" || key == "MinimumAPIVersion" || key == "IdentityHash") return false;
    if (!configuration.attributeForKeyRequiresGeneration(key)) return false;
    const std::string& generationKey = configuration.generationKeyForKey(key);
    KRTCRDTGeneration local;
    collection.getReadOnlyCachedBookmarkSyncDataUsingBlock(item, [&](const QNBookmarkSyncData& syncData) {
        local = collection.generationForKey(item, syncData, generationKey);
    });
    return local > lumora_generationForKey(record, generationKey);
}

bool CloudTabGroupSyncCoordinator::_applyRecordFieldIfPresent(const std::string& key, const QNBookmarkItemRef& item, FoliosetCollection& collection,
                                                              const QSRecord& record, const CloudBookmarkItemConfiguration& configuration) {
    if (!configuration.knownKeys().contains(key) || _keepsNewerLocalValueForKey(key, item, collection, record, configuration)) return true;
    // The class each field of an item takes. A field the record does not carry, or carries with
    // a value of another class, leaves the item's value; a cleared one clears it.
    static const std::map<std::string, CloudBookmarkObjectClass> classes{
        {"Title", CloudBookmarkObjectClass::String},
        {"URL", CloudBookmarkObjectClass::URL},
        {"SymbolImageName", CloudBookmarkObjectClass::String},
        {"CustomFavoritesFolderServerID", CloudBookmarkObjectClass::String},
        {"CustomStartPageSectionsData", CloudBookmarkObjectClass::Data},
        {"CreationDeviceIdentifier", CloudBookmarkObjectClass::String},
        {"DeviceTypeIdentifier", CloudBookmarkObjectClass::String},
        {"IsSelectedFavoritesFolder", CloudBookmarkObjectClass::Number},
        {"ShowIconOnly", CloudBookmarkObjectClass::Number},
        {"DateAdded", CloudBookmarkObjectClass::Date},
        {"TopicTitle", CloudBookmarkObjectClass::String},
        {"PreviewText", CloudBookmarkObjectClass::String},
        {"FeatureText", CloudBookmarkObjectClass::String},
        {"DateLastViewed", CloudBookmarkObjectClass::Date},
        {"ImageURL", CloudBookmarkObjectClass::URL},
    };
    const auto objectClass = classes.find(key);
    if (objectClass == classes.end()) return true;
    const CloudTabGroupRecordField field = _valueForKey(key, {objectClass->second}, record, configuration);
    if (field.presence == CloudTabGroupFieldPresence::Absent) return true;
    return collection.accessor().setValue(field.value, key, item);
}

bool CloudTabGroupSyncCoordinator::_updateBookmarkCollectionFolder(const QNBookmarkItemRef& item, FoliosetCollection& collection, QSRecord& record,
                                                                   const CloudBookmarkItemConfiguration& configuration) {
    const auto& accessor = collection.accessor();
    const bool wasFavoritesFolder = accessor.copyValueForKey("IsSelectedFavoritesFolder", item).asBool().value_or(false);
    const CloudTabGroupRecordField favorites = _valueForKey("IsSelectedFavoritesFolder", {CloudBookmarkObjectClass::Number}, record, configuration);
    if (favorites.presence != CloudTabGroupFieldPresence::Absent &&
        !collection.setSelectedFavoritesFolder(favorites.value.asBool().value_or(false), item)) {
        return false;
    }
    // Only a folder that says so shows its icons only: absent counts as not.
    const CloudTabGroupRecordField iconOnly = _valueForKey("ShowIconOnly", {CloudBookmarkObjectClass::Number}, record, configuration);
    if (!collection.setShowIconOnly(iconOnly.value.asBool().value_or(false), item)) return false;
    if (!_applyRecordFieldIfPresent("DateAdded", item, collection, record, configuration)) return false;
    // Only a folder in the tree is told to the collection (a new one is not inserted yet).
    if (!collection.isInserted(item)) return true;
    const bool isFavoritesFolder = accessor.copyValueForKey("IsSelectedFavoritesFolder", item).asBool().value_or(false);
    return collection.updateSelectedFavoritesFolderWithBookmarkID(item->localID, wasFavoritesFolder, isFavoritesFolder);
}

bool CloudTabGroupSyncCoordinator::_updateBookmarkCollectionBookmark(const QNBookmarkItemRef& item, FoliosetCollection& collection, QSRecord& record,
                                                                     const CloudBookmarkItemConfiguration& configuration) {
    for (const char* key : {"Title", "URL", "DateAdded", "TopicTitle", "PreviewText", "FeatureText"}) {
        if (!_applyRecordFieldIfPresent(key, item, collection, record, configuration)) return false;
    }
    if (!isReadingListItem(item, collection)) return true;
    const CloudTabGroupRecordField viewed = _valueForKey("DateLastViewed", {CloudBookmarkObjectClass::Date}, record, configuration);
    if (viewed.presence != CloudTabGroupFieldPresence::Absent && !collection.setReadingListDateLastViewed(viewed.value, item)) return false;
    const CloudTabGroupRecordField image = _valueForKey("ImageURL", {CloudBookmarkObjectClass::URL}, record, configuration);
    return image.presence == CloudTabGroupFieldPresence::Absent || collection.setReadingListIconURL(image.value, item);
}

QNBookmarkItemRef CloudTabGroupSyncCoordinator::_createBookmarkWithConfiguration(const CloudBookmarkItemConfiguration& configuration,
                                                                                 const QSRecord& record, FoliosetCollection& collection,
                                                                                 const QSOperationGroup& group) {
    _log().notice("Creating new bookmark with {}", {Pub(group.name)});
    const auto& accessor = collection.accessor();
    const auto& database = collection.database();
    const std::int64_t subtype = configuration.itemSubtype();
    // Made in no folder (not inserted): its first save puts it into the root, and the caller
    // moves it to where its record says from there.
    constexpr std::int64_t notInserted = QNBookmarkNotFoundID;
    // A configuration's item subtype is the subtype its items are stored with, the library's own
    // (a tab group a plain folder, a device entry QNDeviceFolderSubtype whichever device made it).
    QNBookmarkItemRef item;
    if (configuration.itemType() == 0) {
        if (subtype == 0) {
            item = accessor.createBookmark(0, notInserted, -1, database);
            if (item && !accessor.setValues({{"Title", Value("")}, {"URL", Value("")}}, item)) item = nullptr;
        } else if (subtype == 1) {
            // A reading list item, so that its preview text, last viewing and image have a home.
            item = accessor.createBookmark(1, notInserted, -1, database);
            if (item && !accessor.setValues({{"Title", Value("")}, {"URL", Value("")}, {"PreviewText", Value("")}}, item)) item = nullptr;
        } else if (subtype == QNTabGroupScopedBookmarkSubtype) {
            item = accessor.createBookmark(QNTabGroupScopedBookmarkSubtype, notInserted, -1, database);
            if (item && !accessor.setValues({{"Title", Value("")}, {"URL", Value("")}}, item)) item = nullptr;
        } else {
            return nullptr;
        }
    } else if (subtype == BookmarksBarSpecialID || subtype == BookmarksMenuSpecialID || subtype == BookmarksReadingListSpecialID) {
        // The bar, the menu and the reading list: this database always has each of them, as the
        // built-in folder with its fixed local ID, which is never deleted and is what the
        // collection's bookmarkIDWithSpecialID answers for it. A second folder marked as the bar
        // would leave the collection with two bars, the items of one of them shown nowhere (a
        // wrong result), so the record is applied to the one folder there is.
        item = accessor.copyItemWithLocalID(collection.bookmarkIDWithSpecialID(subtype), database);
    } else {
        item = accessor.createFolder(subtype, notInserted, -1, database);
    }
    if (item && !accessor.setServerId(record.recordID().recordName, item)) {
        if (item->localID > BookmarksReadingListID) accessor.deleteItemWithoutTombstone(item);
        return nullptr;
    }
    return item;
}

bool CloudTabGroupSyncCoordinator::_removeBookmarkWithServerID(const std::string& serverID, FoliosetCollection& collection) {
    auto item = collection.bookmarkWithServerID(serverID, false);
    if (!item) return true;
    // The root and the built-in folders are never deleted from the database (the reading list
    // among them), so their removal answers no. Nothing of what stays is touched either:
    // queuing the per-participant records of their trees for deletion, or clearing the saved
    // archives of every reading list item while the items stay, would lose what the items still
    // have. Each reading list item the server lets go clears its own archive below.
    if (!collection.isDeleted(item) && item->localID <= BookmarksReadingListID) return false;
    // This device's device folders outlive their records: saved again with the next change there.
    if (_isInDeviceFolderOfThisDevice(item, collection)) return _markRecordExpiredForBookmark(item, collection);
    // This user's per-participant records of the tree go from the server too, except while an
    // item of a zone this program cannot read is only taken away here: the zone's records are
    // still on the server, and deleting this user's records about them would lose what a
    // version that reads the zone gets back.
    if (!removingOnlyLocally_) _addRecordIDsToDelete(_auxiliaryRecordIDsOfBookmarkAndDescendants(item, collection), collection);
    if (isReadingListItem(item, collection)) collection.clearReadingListArchiveWithUUID(collection.accessor().copyUUIDWithItem(item).value_or(""));
    return collection.deleteBookmark(item, false);
}

bool CloudTabGroupSyncCoordinator::_saveRecord(const QSRecord& record, const QNBookmarkItemRef& item, FoliosetCollection& collection) {
    // One update: the record is kept with the item and the item confirmed together, or neither
    // (an item whose write failed is not taken for one that holds the server's copy).
    return collection.performDatabaseUpdatesWithTransaction(
        [&] {
            bool confirmed = false;
            const bool saved = collection.updateSyncDataForBookmark(item, [&](QNBookmarkSyncData syncData) -> std::optional<QNBookmarkSyncData> {
                syncData.setRecord(record);
                confirmed = collection.markBookmarkAsValidAfterHandlingExpiredServerChangeTokenErrorWithServerID(record.recordID().recordName);
                return syncData;
            });
            return saved && confirmed;
        },
        false);
}

std::optional<QSRecord> CloudTabGroupSyncCoordinator::_mergedRecordWithLocalRecord(const QSRecord& local, const std::optional<QSRecord>& remote,
                                                                                   CloudBookmarkStoreMergeKind kind, bool& successfulMerge,
                                                                                   FoliosetCollection& collection, const QSOperationGroup& group) {
    auto& log = _log();
    const QSRecordID& recordID = local.recordID();
    const auto name = Pub(recordID.description());
    successfulMerge = true;
    switch (kind) {
        case CloudBookmarkStoreMergeKind::CloudBookmarkStoreMergeKindRecordRejected:
            if (recordID.recordName.starts_with(QNTabGroupTopScopedBookmarkListServerIDPrefix)) {
                log.notice("Record {} caused a an Invalid Argument and needs to be replaced on the server, {}", {name, Pub(group.name)});
                return local;
            }
            if (recordID.recordName == KRTDefaultProfileIdentifier && local.recordType() == "Profile") {
                log.notice("Record {} has the wrong type and needs to be replaced on the server, {}", {name, Pub(group.name)});
                return local;
            }
            if (recordID.recordName == KRTDefaultProfileIdentifier) {
                log.notice("Record {} caused an Invalid Argument QSError that required resetting its sync data.", {name});
                collection.updateSyncDataForBookmarkWithRecordName(recordID.recordName, false,
                                                                   [](QNBookmarkSyncData syncData) -> std::optional<QNBookmarkSyncData> {
                                                                       syncData.clearAllQSRecords();
                                                                       return syncData;
                                                                   });
                // The server's copy comes back with the refetch of this sync's housekeeping.
                _addRecordIDsToRefresh({recordID}, collection);
                return std::nullopt;
            }
            successfulMerge = false;
            return std::nullopt;
        case CloudBookmarkStoreMergeKind::CloudBookmarkStoreMergeKindServerRecordMissing:
            log.notice("Record {} was deleted remotely with {}", {name, Pub(group.name)});
            return std::nullopt;
        case CloudBookmarkStoreMergeKind::CloudBookmarkStoreMergeKindServerRecordChanged:
            log.notice("Record {} was changed remotely with {}", {name, Pub(group.name)});
            if (sourceRecordIDsForRecordsMovedBetweenZones_.erase(recordID)) {
                log.notice("Record with ID {} locally moved to a different zone was modified by another device, don't attempt to delete it anymore with {}",
                           {name, Pub(group.name)});
                return std::nullopt;
            }
            if (!remote) {
                log.notice("No remote record detected for local record {}, skipping merge with {}", {name, Pub(group.name)});
                return std::nullopt;
            }
            break;
        default:
            // A refusal of a kind this client does not know is not taken for a merge.
            successfulMerge = false;
            return std::nullopt;
    }
    // A refused deletion is weighed there too: the item stays deleted here until it is sent.
    mergingServerCopyOfRefusedSave_ = true;
    auto merged = _didFetchRecord(*remote, collection, group, true);
    mergingServerCopyOfRefusedSave_ = false;
    return merged;
}
