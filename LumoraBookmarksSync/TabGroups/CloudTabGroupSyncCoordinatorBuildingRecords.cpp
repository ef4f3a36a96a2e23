// Building records from local changes: one batch item per change of the log, the main record
// of an item with the generations its change raised, a record moving into another zone, and
// deletions; the mappings from an item to its configuration, zone, server ID and hash generator.
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkRecordExtras.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupLogs.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupParticipantRecords.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupSyncCoordinator.h"
#include "Outside/Marrowin/Support/KRTCloudBookmarkListRecordNames.h"

using outside::Value;
using outside::log::Pub;

CloudTabGroupSyncCoordinator::CollectionRef CloudTabGroupSyncCoordinator::_createCollectionWithConfiguration(
    const QNCollectionConfiguration& configuration) {
    if (configuration.collectionType() == 1) {
        auto collection = FoliosetTabCollection::initWithConfiguration(configuration);
        if (collection) _adoptEarlierDeviceFoldersOfThisDevice(*collection, configuration.device().userUniqueDeviceIdentifier());
        return collection;
    }
    if (configuration.collectionType() == 0) return FoliosetCollection::initWithConfiguration(configuration);
    return nullptr;
}

CloudBookmarkItemConfiguration::Ref CloudTabGroupSyncCoordinator::_configurationForRecord(const QSRecord& record) const {
    return CloudBookmarkItemConfiguration::configurationForRecord(itemConfigurations(), record);
}

CloudTabGroupRecordField CloudTabGroupSyncCoordinator::_valueForKey(const std::string& key, const std::set<CloudBookmarkObjectClass>& types,
                                                                    const QSRecord& record, const CloudBookmarkItemConfiguration& configuration) const {
    return CloudTabGroupValueForKey(key, types, record, *configuration.valueTransformerForAttributeKey(key, record));
}

CloudBookmarkItemConfiguration::Ref CloudTabGroupSyncCoordinator::_configurationForBookmark(const QNBookmarkItemRef& item,
                                                                                          const FoliosetCollection& collection) const {
    if (!item) return nullptr;
    // The tree's root and the built-in folders of the schema are not records of the tab groups zone.
    if (item->localID <= BookmarksReadingListID) return nullptr;
    // Picked by the item as the library's bookmark object: its item type and its folder or
    // bookmark type, read once for every configuration tried.
    const auto& accessor = collection.accessor();
    const std::int64_t type = accessor.itemTypeWithItem(item);
    if (type != 0 && type != 1) return nullptr;  // gone since, or unreadable: no record
    const bool isFolder = type == 1;
    const WebBookmark bookmark(item->localID, {}, {}, {}, isFolder, false,
                               isFolder ? accessor.folderTypeWithFolder(item) : accessor.bookmarkTypeWithBookmark(item));
    for (const auto& configuration : itemConfigurations()) {
        if (configuration->canParseBookmark(bookmark)) return configuration;
    }
    return nullptr;
}

QSRecordID CloudTabGroupSyncCoordinator::_makeRootRecordID() const {
    return QSRecordID(KRTCloudBookmarkListRecordNameTopBookmark, bookmarksRecordZoneID());
}

std::optional<KRTHashGenerator> CloudTabGroupSyncCoordinator::_hashGeneratorForRecord(const QSRecord& record) const {
    if (record.recordID().zoneID == bookmarksRecordZoneID()) return bookmarkStore_->bookmarkHashGenerator();
    auto found = recordZoneIDsToHashGenerators_.find(record.recordID().zoneID);
    if (found == recordZoneIDsToHashGenerators_.end()) return std::nullopt;
    return found->second;
}

namespace {

// A tab group is its own tab group; anything else belongs to its nearest tab group ancestor.
QNBookmarkItemRef tabGroupOfItem(const QNBookmarkItemRef& item, FoliosetCollection& collection) {
    const auto& accessor = collection.accessor();
    std::int64_t tabGroupID = accessor.itemTypeWithItem(item) == 1 && accessor.folderTypeWithFolder(item) == QNTabGroupFolderSubtype
                                  ? item->localID
                                  : collection.bookmarkIdentifierOfFolderAncestorWithSubtype(QNTabGroupFolderSubtype, item);
    if (tabGroupID == QNBookmarkNotFoundID || tabGroupID == BookmarksRootID) return nullptr;
    return accessor.copyItemWithLocalID(tabGroupID, collection.database());
}

}  // namespace

QSRecordZoneID CloudTabGroupSyncCoordinator::_recordZoneIDForBookmark(const QNBookmarkItemRef& item, FoliosetCollection& collection) const {
    const auto& accessor = collection.accessor();
    auto tabGroup = tabGroupOfItem(item, collection);
    if (!tabGroup) return bookmarksRecordZoneID();
    auto serverID = tabGroup ? accessor.copyServerIdWithItem(tabGroup) : std::nullopt;
    if (!serverID || serverID->empty()) return bookmarksRecordZoneID();
    auto found = secondaryZoneNamesToRecordZoneIDs_.find(*serverID);
    return found == secondaryZoneNamesToRecordZoneIDs_.end() ? bookmarksRecordZoneID() : found->second;
}

std::string CloudTabGroupSyncCoordinator::_serverIDForBookmarkCreateIfNeeded(const QNBookmarkItemRef& item, FoliosetCollection& collection) {
    const auto& accessor = collection.accessor();
    if (item->localID == BookmarksRootID) return KRTCloudBookmarkListRecordNameTopBookmark;
    if (auto serverID = accessor.copyServerIdWithItem(item); serverID && !serverID->empty()) return *serverID;
    accessor.setServerId(collection.generateNewServerIDForBookmark(item), item);
    return accessor.copyServerIdWithItem(item).value_or("");
}

std::optional<KRTCRDTPosition> CloudTabGroupSyncCoordinator::_generateSyncPositionForBookmark(const QNBookmarkItemRef& item,
                                                                                            FoliosetCollection& collection) {
    return collection.generateSyncPositionForBookmark(item);
}

bool CloudTabGroupSyncCoordinator::_markPlacementOfBookmarkAsModified(const QNBookmarkItemRef& item, FoliosetCollection& collection,
                                                                     std::uint64_t attributes) {
    const bool updated = collection.updateSyncDataForBookmark(item, [&](QNBookmarkSyncData syncData) -> std::optional<QNBookmarkSyncData> {
        if (!syncData.position()) syncData.setPosition(_generateSyncPositionForBookmark(item, collection));
        syncData.setModifiedAttributes(syncData.modifiedAttributes() | attributes);
        return syncData;
    });
    return updated && collection.accessor().generateModificationChangeForItem(item, attributes);
}

Value::Dictionary CloudTabGroupSyncCoordinator::_syncingAttributesForBookmark(const QNBookmarkItemRef& item, const QNBookmarkSyncData& syncData,
                                                                              const CloudBookmarkItemConfiguration& configuration,
                                                                              FoliosetCollection& collection) const {
    Value::Dictionary attributes = collection.allSyncingAttributesForBookmark(item, syncData);
    std::erase_if(attributes, [&](const auto& entry) { return !configuration.knownKeys().contains(entry.first); });
    return attributes;
}

std::optional<QSRecord> CloudTabGroupSyncCoordinator::_recordForBookmark(const QNBookmarkItemRef& item, QNBookmarkSyncData& syncData,
                                                                         const CloudBookmarkItemConfiguration& configuration, std::int64_t changeType,
                                                                         FoliosetCollection& collection) {
    const auto& accessor = collection.accessor();
    const std::string serverID = _serverIDForBookmarkCreateIfNeeded(item, collection);
    if (serverID.empty()) return std::nullopt;
    // A parent made in the same run gets its server ID before its child names it.
    const std::int64_t parentID = accessor.parentLocalIDWithItem(item);
    if (parentID != BookmarksRootID) {
        if (auto parent = accessor.copyItemWithLocalID(parentID, collection.database())) _serverIDForBookmarkCreateIfNeeded(parent, collection);
    }
    const bool saved = syncData.record() && syncData.record()->recordChangeTag();
    const std::int64_t effectiveType = changeType == 1 && !saved ? 0 : changeType;
    // The item's modified attributes: those of earlier changes not saved yet go along too (a
    // batch keeps only the last record built for an item, and a failed batch is built again).
    // The generations of the fields a change modified moved up when the change was written
    // (the tab collection takes each logged change into the item's sync data); the builder reads them.
    std::uint64_t mask = syncData.modifiedAttributes();
    if (!syncData.position()) {
        // A place given here is a change made here: the collection raises its fields.
        syncData.setPosition(_generateSyncPositionForBookmark(item, collection));
        collection.markAttributesAsModified(QNBookmarkSyncModifiedAttributePosition, item, syncData);
        mask = syncData.modifiedAttributes();
    }
    const Value::Dictionary allAttributes = _syncingAttributesForBookmark(item, syncData, configuration, collection);
    // A field changed to nothing is there as null: it clears the record's field.
    const Value::Dictionary modifiedAttributes = effectiveType == 1 ? collection.modifiedSyncingAttributesForBookmark(item, syncData) : Value::Dictionary{};
    // A stored record stays in its zone (a main-zone copy left behind when its tab group is
    // shared); only a new record takes the zone the item belongs to now.
    if (!syncData.record()) syncData.setRecord(QSRecord(configuration.recordType(), QSRecordID(serverID, _recordZoneIDForBookmark(item, collection))));
    QSRecord record = *syncData.record();
    const auto& attributes = effectiveType == 1 ? modifiedAttributes : allAttributes;
    const auto& keysToSave = _knownKeysToSaveForRecord(record, configuration);
    std::set<std::string> writtenKeys;
    bool identityChanged = false;
    for (const auto& [key, value] : attributes) {
        if (!keysToSave.contains(key)) continue;
        if (configuration.attributeForKeyRequiresGeneration(key)) {
            const std::string& generationKey = configuration.generationKeyForKey(key);
            KRTCRDTGeneration generation = collection.generationForKey(item, syncData, generationKey);
            if (!generation.isValid()) continue;
            lumora_setGeneration(record, generation, generationKey);
        }
        configuration.setLocalValue(value, key, record);
        writtenKeys.insert(key);
        if (configuration.isIdentityHashKey(key)) identityChanged = true;
    }
    // The sync data's state changed with a raised generation: "Deleted" and its generation go too.
    // A deletion goes its own way (the deletion item); a live item has this bit when its state
    // changed here, as one revived here while another device deleted it (the merge of a refused
    // save): its stored copy is the server's, marked deleted, and a record built on
    // it without its live state would save that deletion back, so the revival would never reach
    // the server and the item would go here too with the next fetch of its own record (lost).
    if (mask & QNBookmarkSyncModifiedAttributeState) {
        lumora_setState(record, syncData.state());
        lumora_setGeneration(record, syncData.generationForKey("Deleted"), "Deleted");
        writtenKeys.insert("Deleted");
    }
    if (writtenKeys.empty()) return std::nullopt;

    const auto version = static_cast<std::int64_t>(_computeMinimumSyncAPIVersionForRecord(record, item, collection));
    if (effectiveType == 0 || syncData.minimumAPIVersion() != version || !saved) {
        lumora_setMinimumAPIVersion(record, version);
        lumora_setGeneration(record, syncData.generationForKey("MinimumAPIVersion").nextGenerationForDeviceIdentifier(cachedDeviceIdentifier_),
                             "MinimumAPIVersion");
    }
    auto hashGenerator = _hashGeneratorForRecord(record);
    if (identityChanged && hashGenerator) {
        // Identity keys this change did not write come from the item, not from a stored copy
        // that may be older.
        QSRecord identity = record;
        for (const auto& key : configuration.identityHashKeys()) {
            if (writtenKeys.contains(key)) continue;
            auto found = allAttributes.find(key);
            configuration.setLocalValue(found == allAttributes.end() ? Value() : found->second, key, identity);
        }
        record.setObject("IdentityHash", QSRecordValue(hashGenerator->generateHashWithComponents(configuration.identityHashComponentsForRecord(identity))));
    }
    syncData.setMinimumAPIVersion(lumora_minimumAPIVersion(record));
    syncData.setModifiedAttributes(mask);
    return record;
}

const std::set<std::string>& CloudTabGroupSyncCoordinator::_knownKeysToSaveForRecord(const QSRecord& record,
                                                                                    const CloudBookmarkItemConfiguration& configuration) const {
    return record.recordID().zoneID == bookmarksRecordZoneID() ? configuration.knownKeys() : configuration.primaryQSRecordKeysToSave();
}

std::uint64_t CloudTabGroupSyncCoordinator::_computeMinimumSyncAPIVersionForRecord(const QSRecord& record, const QNBookmarkItemRef& item,
                                                                                  FoliosetCollection& collection) const {
    bool tabGroupIsShared = false;
    if (lumora_isTabGroupSecondaryRecordZoneID(record.recordID().zoneID)) {
        auto tabGroup = tabGroupOfItem(item, collection);
        auto bytes = tabGroup ? collection.accessor().copySyncDataWithItem(tabGroup) : std::nullopt;
        auto tabGroupSyncData = bytes ? QNBookmarkSyncData::syncDataWithContentsOfData(*bytes) : std::nullopt;
        // Only a share that exists counts: the records a tab group being shared writes into its
        // new zone keep the version of their place until their next change after the share.
        tabGroupIsShared = tabGroupSyncData && tabGroupSyncData->shareRecord();
    }
    const bool hasProfileAncestor = collection.bookmarkIdentifierOfAncestorWithSubtype(QNProfileFolderSubtype, item) != QNBookmarkNotFoundID;
    return static_cast<std::uint64_t>(CloudTabGroupMinimumSyncAPIVersion(record, tabGroupIsShared, hasProfileAncestor));
}

std::optional<QSRecord> CloudTabGroupSyncCoordinator::_recordForBookmark(const QNBookmarkItemRef& item, FoliosetCollection& collection,
                                                                         std::int64_t changeType) {
    auto configuration = _configurationForBookmark(item, collection);
    if (!configuration) return std::nullopt;
    std::optional<QSRecord> record;
    collection.updateSyncDataForBookmark(item, [&](QNBookmarkSyncData syncData) -> std::optional<QNBookmarkSyncData> {
        record = _recordForBookmark(item, syncData, *configuration, changeType, collection);
        return syncData;
    });
    return record;
}

void CloudTabGroupSyncCoordinator::_getUpdatedRecordsIntoSet(std::vector<QSRecord>& updated, std::set<QSRecordID>& deleted, const QNBookmarkItemRef& item,
                                                             QNBookmarkSyncData& syncData, const CloudBookmarkItemConfiguration& /*configuration*/,
                                                             FoliosetCollection& collection, const QSOperationGroup& group) {
    if (collectionConfiguration_.collectionType() != 1) return;
    auto move = CloudTabGroupMoveRecordBetweenZonesIfNeeded(syncData, _recordZoneIDForBookmark(item, collection), cachedDeviceIdentifier_, group.name);
    if (!move) return;
    sourceRecordIDsForRecordsMovedBetweenZones_.insert(move->sourceRecordID);
    updated.insert(updated.end(), move->updatedRecords.begin(), move->updatedRecords.end());
    deleted.insert(move->deletedRecordIDs.begin(), move->deletedRecordIDs.end());
    collection.accessor().setServerId(move->newServerID, item);
}

std::shared_ptr<CloudTabGroupBatchItem> CloudTabGroupSyncCoordinator::_batchItemForDeleteChange(const QNChangeRecord& change,
                                                                                               FoliosetCollection& collection,
                                                                                               const QSOperationGroup& group) {
    std::optional<QNBookmarkSyncData> syncData;
    if (change.deletedSyncData) syncData = QNBookmarkSyncData::syncDataWithContentsOfData(*change.deletedSyncData);
    if (!syncData || !syncData->record()) return CloudTabGroupBatchItem::withUpdatedRecords(change, {});
    // The collection marked the item deleted when it was deleted (its state and a raised
    // "Deleted" generation), and the record takes that mark. A deletion logged without it (by a
    // version before the mark, or by a write past the collection) would otherwise go up as a
    // live record, the deletion lost: it is marked here as the collection marks one.
    // The change carries the mark on: what happens after the save (its collaboration event) reads
    // the deleted item's generation from it.
    QNChangeRecord marked = change;
    if (syncData->state() == 0) {
        syncData->setState(1);
        syncData->incrementGenerationForKey("Deleted", cachedDeviceIdentifier_);
        marked.deletedSyncData = syncData->encodedData();
    }
    std::set<QSRecordID> deletedSettingRecordIDs;
    if (syncData->record()->recordType() == "Profile" && !syncData->isDeletingRecordZone()) {
        deletedSettingRecordIDs = _deletedSettingRecordIDsToDelete(collection);
    }
    return CloudTabGroupBatchItemForDeleteChange(marked, *syncData, group.name, std::move(deletedSettingRecordIDs));
}

bool CloudTabGroupSyncCoordinator::_saveBookmarkIncrementingGenerations(const QNBookmarkItemRef& item, QNBookmarkSyncData syncData,
                                                                        std::int64_t changeType, FoliosetCollection& collection) {
    // The modified fields' generations move up, so that the change wins against older ones; the
    // fields of a new item (or of one never saved) that have none yet start at one. The fields of
    // a place the builder gives (an item without one) move up then; the state's moved when the
    // state was set (`setSyncState`).
    std::set<std::string> increment = collection.fieldsForModifiedAttributes(item, syncData.modifiedAttributes());
    const bool saved = syncData.record() && syncData.record()->recordChangeTag();
    if (changeType == 0 || !saved) {
        for (const auto& field : collection.fields(item)) {
            if (!collection.generationForKey(item, syncData, collection.generationKeyForField(item, field)).isValid()) increment.insert(field);
        }
    }
    if (!syncData.position()) {
        for (const auto& field : collection.fieldsForModifiedAttributes(item, QNBookmarkSyncModifiedAttributePlace)) increment.erase(field);
    }
    increment.erase("Deleted");
    return collection.saveBookmark(item, std::move(syncData), increment);
}

std::shared_ptr<CloudTabGroupBatchItem> CloudTabGroupSyncCoordinator::_nextBatchItemAfterChangeToken(std::int64_t generation,
                                                                                                    FoliosetCollection& collection,
                                                                                                    const QSOperationGroup& group) {
    std::shared_ptr<CloudTabGroupBatchItem> result;
    collection.performDatabaseUpdatesWithTransaction(
        [&] {
            auto change = collection.nextChangeAfterLocalRecordGeneration(generation);
            if (!change) return false;
            if (change->changeType == 2) {
                result = _batchItemForDeleteChange(*change, collection, group);
                return true;
            }
            auto configuration = _configurationForBookmark(change->bookmark, collection);
            if (!configuration) {
                // An item no record describes (the tree's root, a built-in folder) or one deleted
                // since: nothing to send for this change, but the changes after it still go.
                // Answering none here would end the sync up as at the end of the log, and the
                // same change would head the log at every sync: no later change would ever be
                // sent, and the two devices of
                // CloudTabGroupSyncCoordinatorTest.RandomEditsOnTwoDevicesConverge end apart.
                result = CloudTabGroupBatchItem::withUpdatedRecords(*change, {});
                return true;
            }
            std::vector<QSRecord> updated;
            std::set<QSRecordID> deleted;
            const bool written = collection.updateSyncDataForBookmark(change->bookmark, [&](QNBookmarkSyncData syncData) -> std::optional<QNBookmarkSyncData> {
                // The collection took the change into the item's sync data when it was written
                // (its bits, its raised generations). Its bits join again here: a change written
                // while an earlier batch was on its way had them cleared by that batch's saved
                // record, which did not carry it.
                syncData.setModifiedAttributes(syncData.modifiedAttributes() | change->modifiedAttributes);
                _getUpdatedRecordsIntoSet(updated, deleted, change->bookmark, syncData, *configuration, collection, group);
                auto record = _recordForBookmark(change->bookmark, syncData, *configuration, change->changeType, collection);
                if (record) updated.push_back(*record);
                _getUpdatedRecordsIntoSet(updated, deleted, change->bookmark, change->changeType, syncData, *configuration, collection, group);
                std::vector<QSRecordID> updatedIDs;
                for (const auto& each : updated) updatedIDs.push_back(each.recordID());
                _log().notice("Setting up batch item for updated record of type {} with ID: {}, will update {} records with IDs ({}), and delete {} records "
                              "with IDs ({}), {}",
                              {Pub(configuration->recordType()),
                               Pub(record ? record->recordID().description() : syncData.record() ? syncData.record()->recordID().description() : ""),
                               Pub(updated.size()), Pub(_describe(updatedIDs)), Pub(deleted.size()), Pub(_describe(deleted)), Pub(group.name)});
                return syncData;
            });
            if (!written) return false;
            result = CloudTabGroupBatchItem::withUpdatedRecords(*change, std::move(updated), std::move(deleted));
            return true;
        },
        false);
    return result;
}
