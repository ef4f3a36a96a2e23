// Applying records to local items: new items for records not seen before, the record's fields
// and generations copied into the item (a merge keeps the field groups whose local generation
// is newer), the removal of items the server no longer has, and the merge handler of sync up.
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkRecordExtras.h"
#include "LumoraBookmarksSync/Support/RecordGenerations.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupLogs.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupParticipantRecords.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupSyncCoordinator.h"

using outside::Value;
using outside::log::Pub;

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
    syncData.setState(lumora_state(record));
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
    for (const char* key : {"IsSelectedFavoritesFolder", "ShowIconOnly", "DateAdded"}) {
        if (!_applyRecordFieldIfPresent(key, item, collection, record, configuration)) return false;
    }
    return true;
}

bool CloudTabGroupSyncCoordinator::_updateBookmarkCollectionBookmark(const QNBookmarkItemRef& item, FoliosetCollection& collection, QSRecord& record,
                                                                     const CloudBookmarkItemConfiguration& configuration) {
    for (const char* key : {"Title", "URL", "DateAdded", "TopicTitle", "PreviewText", "FeatureText", "DateLastViewed", "ImageURL"}) {
        if (!_applyRecordFieldIfPresent(key, item, collection, record, configuration)) return false;
    }
    return true;
}

QNBookmarkItemRef CloudTabGroupSyncCoordinator::_createBookmarkWithConfiguration(const CloudBookmarkItemConfiguration& configuration,
                                                                                 const QSRecord& record, FoliosetCollection& collection,
                                                                                 const QSOperationGroup& group) {
    _log().notice("Creating new bookmark with {}", {Pub(group.name)});
    const auto& accessor = collection.accessor();
    QNBookmarkItemRef item;
    if (configuration.itemType() == 0) {
        // Scoped bookmark leaves are plain bookmarks of their list; tabs are bookmarks of subtype 0.
        item = accessor.createBookmark(configuration.itemSubtype() == 2 ? 1 : 0, BookmarksRootID, -1, collection.database());
    } else {
        std::int64_t subtype = configuration.itemSubtype();
        if (configuration.recordType() == "Device") {
            // This device's own device folder, or another device's.
            const Value creator = configuration.localValueForKey("CreationDeviceIdentifier", record);
            subtype = creator.asString() && *creator.asString() == collection.deviceIdentifier() ? QNDeviceFolderSubtype : QNOtherDeviceFolderSubtype;
        }
        item = accessor.createFolder(subtype, BookmarksRootID, -1, collection.database());
    }
    if (item && !accessor.setServerId(record.recordID().recordName, item)) {
        accessor.deleteItemWithoutTombstone(item);
        return nullptr;
    }
    return item;
}

bool CloudTabGroupSyncCoordinator::_removeBookmarkWithServerID(const std::string& serverID, FoliosetCollection& collection) {
    auto item = collection.bookmarkWithServerID(serverID, true);
    if (!item || item->localID <= BookmarksReadingListID) return true;
    // This device's device folders outlive their records: saved again with the next change there.
    if (_isInDeviceFolderOfThisDevice(item, collection)) return _markRecordExpiredForBookmark(item, collection);
    // This user's per-participant records of the tree go from the server too.
    if (!removingOnlyLocally_) _addRecordIDsToDelete(_auxiliaryRecordIDsOfBookmarkAndDescendants(item, collection), collection);
    return collection.accessor().deleteItemWithoutTombstone(item);
}

bool CloudTabGroupSyncCoordinator::_saveRecord(const QSRecord& record, const QNBookmarkItemRef& item, FoliosetCollection& collection) {
    const bool saved = collection.updateSyncDataForBookmark(item, [&record](QNBookmarkSyncData syncData) -> std::optional<QNBookmarkSyncData> {
        syncData.setRecord(record);
        return syncData;
    });
    // Confirmed only once the record is kept: an item whose write failed is not taken for one
    // that holds the server's copy.
    if (saved) collection.markBookmarkAsValidAfterHandlingExpiredServerChangeTokenErrorWithServerID(record.recordID().recordName);
    return saved;
}

std::optional<QSRecord> CloudTabGroupSyncCoordinator::_mergedRecordWithLocalRecord(const QSRecord& local, const std::optional<QSRecord>& remote,
                                                                                   CloudBookmarkStoreMergeKind kind, bool& successfulMerge,
                                                                                   FoliosetCollection& collection, const QSOperationGroup& group) {
    using Action = CloudTabGroupMergeDecision::Action;
    auto decision = CloudTabGroupDecideMergeAfterFailedSave(local, remote.has_value(), static_cast<std::int64_t>(kind),
                                                            sourceRecordIDsForRecordsMovedBetweenZones_, group.name);
    successfulMerge = decision.successfulMerge;
    switch (decision.action) {
        case Action::None:
            return std::nullopt;
        case Action::SaveLocalRecord:
            return local;
        case Action::ResetSyncDataAndRefresh:
            if (auto item = collection.bookmarkWithServerID(local.recordID().recordName, false)) {
                collection.updateSyncDataForBookmark(item, [](QNBookmarkSyncData syncData) -> std::optional<QNBookmarkSyncData> {
                    syncData.clearAllQSRecords();
                    return syncData;
                });
            }
            // The server's copy comes back with the refetch of this sync's housekeeping.
            _addRecordIDsToRefresh({local.recordID()}, collection);
            return std::nullopt;
        case Action::ApplyServerRecord:
            break;
    }
    // A refused deletion is weighed there too: the item stays deleted here until it is sent.
    mergingServerCopyOfRefusedSave_ = true;
    auto merged = _didFetchRecord(*remote, collection, group, true);
    mergingServerCopyOfRefusedSave_ = false;
    return merged;
}
