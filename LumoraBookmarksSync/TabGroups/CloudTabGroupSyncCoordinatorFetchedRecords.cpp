// Fetched records and remote deletions: which handler a record goes to, whether its zone may
// be applied at all, the zones' hash generators, and applying records of the item types
// (profiles, tab groups, tabs, scoped bookmarks) to the tab collection in one transaction each.
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkRecordExtras.h"
#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "LumoraBookmarksSync/Support/RecordGenerations.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupBatch.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupLogs.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupParticipantRecords.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupSharing.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupSyncCoordinator.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupZoneSupport.h"
#include "Outside/Marrowin/Support/KRTCloudBookmarkListRecordNames.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"

using outside::Value;
using outside::dispatch::Queue;
using outside::log::Priv;
using outside::log::Pub;

namespace {

// The local writes of a fetch are the server's, not changes to send back: the change log does
// not record them.
using NotRecordingLocalChanges = QNBookmarkDatabaseLocalChangesNotRecorded;

std::optional<std::string> parentRecordNameOf(const QSRecord& record) {
    const QSRecordValue* value = record.objectForKey("ParentFolder");
    if (!value) return std::nullopt;
    if (const auto* reference = value->asReference()) return reference->recordID.recordName;
    return std::nullopt;
}

void removeRecordKey(QSRecord& record, const std::string& key) {
    record.setObject(key, std::nullopt);
    record.encryptedValues().erase(key);
}

// The collection keeps each secondary zone whose generator this coordinator learnt, the owner
// as the value; the key itself stays on the server and in memory.
constexpr std::string_view kSecondaryZoneSyncKeyPrefix = "com.zantic.CloudTabGroupHashGeneratorZone:";

std::string secondaryZoneSyncKey(const QSRecordZoneID& zoneID) {
    return std::string(kSecondaryZoneSyncKeyPrefix) + zoneID.zoneName + " | " + zoneID.ownerName;
}

// Set once the secondary zones of the tab groups a collection held before it kept its zones
// were added to those it keeps.
constexpr const char* kSecondaryZonesOfSharedTabGroupsKeptKey = "com.zantic.CloudTabGroupHashGeneratorZonesOfSharedTabGroupsKept";

// A collection shared before it kept its secondary zones names them only in its tab groups'
// records: each is kept as it would have been when its key was learnt.
bool keepSecondaryZonesOfSharedTabGroups(FoliosetCollection& collection) {
    if (collection.syncDataForKey(kSecondaryZonesOfSharedTabGroupsKeptKey)) return true;
    bool kept = true;
    for (const auto& tabGroup : collection.bookmarksWithSubtype(QNTabGroupFolderSubtype)) {
        auto bytes = collection.accessor().copySyncDataWithItem(tabGroup);
        auto syncData = bytes ? QNBookmarkSyncData::syncDataWithContentsOfData(*bytes) : std::nullopt;
        if (!syncData || !syncData->record()) continue;
        const QSRecordZoneID& zone = syncData->record()->recordID().zoneID;
        if (!lumora_isTabGroupSecondaryRecordZoneID(zone) || collection.syncDataForKey(secondaryZoneSyncKey(zone))) continue;
        kept = collection.setSyncData(outside::Data(zone.ownerName.begin(), zone.ownerName.end()), secondaryZoneSyncKey(zone)) && kept;
    }
    return kept && collection.setSyncData(outside::Data{1}, kSecondaryZonesOfSharedTabGroupsKeptKey);
}

}  // namespace

std::string CloudTabGroupSyncCoordinator::_recordLogDescription(const QSRecord& record) {
    std::string out = "<" + record.recordType() + " " + record.recordID().description() + ";";
    for (const auto& key : record.allKeys()) out += " " + key;
    return out + ">";
}

std::optional<QSRecord> CloudTabGroupSyncCoordinator::_didFetchRecord(const QSRecord& record, FoliosetCollection& collection,
                                                                      const QSOperationGroup& group, bool shouldGenerateUpdatedRecord) {
    auto& log = _log();
    log.notice("Did fetch record with name: {}, data: {} with {}", {Pub(record.recordID().recordName), Priv(_recordLogDescription(record)), Pub(group.name)});
    std::optional<QSRecord> result;
    std::string localUUID;
    bool created = false;
    const std::string& type = record.recordType();
    // However it came (a zone fetch, a refetch, a replay), it needs no refetch now. Taken off
    // before it is handled, not after: a handler that parks it for its item lists it again,
    // and that listing must outlive the handling. Taken off after, the listing went with it
    // and a record whose item had not come was never fetched again: it was lost.
    _removeRecordIDsToRefresh({record.recordID()}, collection);
    // Only a share and a sync requirement are read before the zone's support is known: they
    // are what decides it.
    if (type == QSRecordTypeShare) {
        _handleUpdatedShareRecord(record, collection, group);
    } else if (lumora_isSyncRequirementsRecord(record)) {
        // The main zone's requirement is the store's to check when it prepares the zone: the
        // handler takes only those of tab group zones.
        _handleUpdatedSyncRequirementRecord(record, collection, group);
    } else if (!_canHandleRecordInZoneWithID(record.recordID().zoneID, collection, group)) {
        log.notice("Deleting record with ID {} because it belongs to an unsupported record zone with {}",
                   {Pub(record.recordID().description()), Pub(group.name)});
        // Only gone from here: this user's records about it stay on the server for when the
        // zone is readable again.
        removingOnlyLocally_ = true;
        _handleDeletedRecordWithID(record.recordID(), type, collection, group);
        removingOnlyLocally_ = false;
    } else if (lumora_isEncryptionInfoRecord(record)) {
        if (auto generator = lumora_hashGeneratorWithEncryptionInfoRecord(record)) _setHashGenerator(*generator, record.recordID().zoneID, collection);
    } else if (type == CloudTabGroupPresenceRecordType) {
        // The main zone's is the user's own lock record, which only the updater reads: the
        // handler takes only those of tab group zones.
        _handleUpdatedTabPresenceRecord(record, collection, group);
    } else if (type == CloudTabGroupParticipantExtrasRecordType) {
        result = _handleUpdatedTabGroupParticipantExtrasRecord(record, collection, shouldGenerateUpdatedRecord, group);
    } else if (type == CloudTabGroupParticipantPositionRecordType) {
        result = _handleUpdatedTabGroupParticipantPositionRecord(record, collection, shouldGenerateUpdatedRecord, group);
    } else if (type == CloudTabGroupTabParticipantStatusRecordType) {
        result = _handleUpdatedTabParticipantStatusRecord(record, collection, group);
    } else if (KRTFeatureAvailability::isNewTabAndWindowSyncingEnabled() && type == CloudTabGroupSettingRecordType) {
        NotRecordingLocalChanges quiet(collection.database());
        collection.performDatabaseUpdatesWithTransaction(
            [&] {
                result = _handleUpdatedSettingRecord(record, collection, group);
                return true;
            },
            false);
    } else {
        // A record marked deleted takes its item out of the collection as it is applied. Observers
        // still get that item's UUID, read before: the profile data of a deleted profile lives
        // under that UUID, and told none, the observer that removes that data would remove
        // nothing, so the removed profile's data would stay on the device.
        std::optional<std::string> uuidBefore;
        if (lumora_state(record) != 0) {
            if (auto existing = collection.bookmarkWithServerID(record.recordID().recordName, false)) {
                uuidBefore = collection.accessor().copyUUIDWithItem(existing);
            }
        }
        if (auto item = _didFetchBookmarkRecord(record, collection, group, created)) {
            localUUID = collection.accessor().copyUUIDWithItem(item).value_or(uuidBefore.value_or(""));
            QNBookmarkSyncData syncData;
            collection.getReadOnlyCachedBookmarkSyncDataUsingBlock(item, [&syncData](const QNBookmarkSyncData& stored) { syncData = stored; });
            if (!shouldGenerateUpdatedRecord || !syncData.needsSyncUpdate()) {
            } else if (collection.isDeleted(item)) {
                // What goes back for an item deleted here is its kept record marked as deleted.
                if (auto kept = syncData.record()) {
                    lumora_setState(*kept, syncData.state());
                    lumora_setGeneration(*kept, syncData.generationForKey("Deleted"), "Deleted");
                    result = std::move(kept);
                }
            } else {
                result = _recordForBookmark(item, collection, 1);
            }
        }
    }
    _notifyObservers(&CloudTabGroupSyncCoordinatorObserving::syncCoordinatorDidFetchRecord, this, record, localUUID, created);
    return result;
}

void CloudTabGroupSyncCoordinator::_handleDeletedRecordWithID(const QSRecordID& recordID, const std::string& recordType, FoliosetCollection& collection,
                                                              const QSOperationGroup& group) {
    _log().notice("Did receive record delete for record {}, type: {} with {}", {Pub(recordID.description()), Pub(recordType), Pub(group.name)});
    _removeRecordIDsToRefresh({recordID}, collection);
    if (recordType == CloudTabGroupPresenceRecordType) return _handleDeletedTabPresenceRecord(recordID, collection, group);
    if (recordType == QSRecordTypeShare) return _handleDeletedShareRecordWithID(recordID, collection, group);
    if (recordType == "SyncRequirements") return _handleDeletedSyncRequirementRecordWithID(recordID, collection, group);
    if (recordType == CloudTabGroupParticipantExtrasRecordType) return _handleDeletedTabGroupParticipantExtrasRecord(recordID, collection, group);
    if (recordType == CloudTabGroupParticipantPositionRecordType) return _handleDeletedTabGroupParticipantPositionRecord(recordID, collection, group);
    if (recordType == CloudTabGroupTabParticipantStatusRecordType) return _handleDeletedTabParticipantStatusRecord(recordID, collection);
    if (KRTFeatureAvailability::isNewTabAndWindowSyncingEnabled() && recordType == CloudTabGroupSettingRecordType) {
        return _handleDeletedSettingRecord(recordID, collection, group);
    }
    for (const auto& configuration : itemConfigurations()) {
        if (!configuration->canParseRecordType(recordType)) continue;
        NotRecordingLocalChanges quiet(collection.database());
        collection.performDatabaseUpdatesWithTransaction([&] { return _removeBookmarkWithServerID(recordID.recordName, collection); }, false);
        return;
    }
}

QNBookmarkItemRef CloudTabGroupSyncCoordinator::_didFetchBookmarkRecord(const QSRecord& record, FoliosetCollection& collection,
                                                                        const QSOperationGroup& group, bool& localBookmarkWasCreated) {
    auto& log = _log();
    // Called from a refused save (the merge) the local side keeps what it changed later. Taking
    // the server's copy whole there, with nothing modified left to send again, loses the edit the
    // refused save carried: a tab renamed here just after another device saved that tab's record
    // gets its old title back here, and the rename never reaches the other device
    // (CloudTabGroupSyncCoordinatorTest.PinnedTabsAndLocalOverridesFollowTheirRules fails so).
    // Only the field groups whose local generation is newer than the server's stay.
    const bool keepNewerLocalFields = mergingServerCopyOfRefusedSave_;
    localBookmarkWasCreated = false;
    auto configuration = _configurationForRecord(record);
    const std::string& name = record.recordID().recordName;
    if (!configuration) {
        log.notice("Ignoring record with ID {} because its type {} is unknown with {}", {Pub(record.recordID().description()), Pub(record.recordType()),
                                                                                         Pub(group.name)});
        return nullptr;
    }
    if (name == KRTCloudBookmarkListRecordNameTopBookmark) {
        log.notice("Ignoring root record with {}", {Pub(group.name)});
        return nullptr;
    }
    // The placeholders of shared tab groups are for devices too old for shared tab groups.
    if (name.starts_with(KRTSharedTabGroupLegacyPlaceholderServerIDPrefix)) {
        log.notice("Ignoring record of type {} with ID {}, because it is a placeholder record with {}",
                   {Pub(record.recordType()), Pub(record.recordID().description()), Pub(group.name)});
        return nullptr;
    }
    if (auto parent = parentRecordNameOf(record); parent && parent->starts_with(KRTSharedTabGroupLegacyPlaceholderServerIDPrefix)) {
        log.notice("Ignoring record of type {} with ID {}, because it is a child record of a placeholder with ID {} with {}",
                   {Pub(record.recordType()), Pub(record.recordID().description()), Pub(*parent), Pub(group.name)});
        return nullptr;
    }
    if (auto generator = _hashGeneratorForRecord(record)) lumora_verifyIdentityHashInBookmarkRecord(*generator, record, *configuration);

    QNBookmarkItemRef result;
    // Listed for deletion once the transaction that met it is rolled back.
    bool unprefixedScopedList = false;
    NotRecordingLocalChanges quiet(collection.database());
    const bool kept = collection.performDatabaseUpdatesWithTransaction(
        [&] {
            const auto& accessor = collection.accessor();
            QNBookmarkItemRef item = collection.bookmarkWithServerID(name, false);
            if (lumora_state(record) == 0 && CloudTabGroupRecordIsExpired(record)) {
                // Past its lifetime a live record counts as gone, except for this device's own
                // device folders, which are saved again with their next change. The server turns
                // such a record into a deletion only at a later call and can hand it out live
                // before that. Applied as live, it would put back here an item the server has let
                // go (another device's folder), and in the merge of a refused save this device
                // would build on it and save it live again, so the record would never go:
                // answering it as the deletion that follows keeps both from happening
                // (CloudTabGroupSyncCoordinatorTest.ThisDevicesDeviceFolderOutlivesItsExpiredRecords).
                log.notice("Record with ID {} expired with {}", {Pub(record.recordID().description()), Pub(group.name)});
                // Deleted here, the item's deletion goes up with the next sync up all the same.
                if (!item || collection.isDeleted(item)) return false;
                auto stored = collection.accessor().copySyncDataWithItem(item);
                auto storedSyncData = stored ? QNBookmarkSyncData::syncDataWithContentsOfData(*stored) : std::nullopt;
                // A copy left in a zone the item has moved out of says nothing of the item.
                if (storedSyncData && storedSyncData->record() && storedSyncData->record()->recordID().zoneID != record.recordID().zoneID) return false;
                if (!_isInDeviceFolderOfThisDevice(item, collection)) return _removeBookmarkWithServerID(name, collection);
                return collection.updateSyncDataForBookmark(item, [&record](QNBookmarkSyncData syncData) -> std::optional<QNBookmarkSyncData> {
                    syncData.setRecord(record);
                    syncData.setHasRecordExpired(true);
                    return syncData;
                });
            }
            const std::int64_t minimumVersion = lumora_minimumAPIVersion(record);
            if (!item) {
                if (minimumVersion > kCurrentSyncAPIVersion) {
                    log.notice("Record with ID {} uses a more recent API version ({}), then supported ({}) with {}",
                               {Pub(record.recordID().description()), Pub(minimumVersion), Pub(kCurrentSyncAPIVersion), Pub(group.name)});
                    return false;
                }
                if (lumora_state(record) != 0) {
                    log.notice("Ignoring unknown record with ID {} because of its state {} with {}",
                               {Pub(record.recordID().description()), Pub(lumora_state(record)), Pub(group.name)});
                    return false;
                }
                item = _createBookmarkWithConfiguration(*configuration, record, collection, group);
                if (!item) return false;
                localBookmarkWasCreated = true;
            }
            if (minimumVersion > kCurrentSyncAPIVersion) {
                log.notice("Bookmark with server ID {} uses a more recent API version ({}), then supported ({}) with {}",
                           {Pub(name), Pub(minimumVersion), Pub(kCurrentSyncAPIVersion), Pub(group.name)});
                return collection.isInserted(item) && collection.deleteBookmark(item, false);
            }
            if (configuration->recordType() == "TabGroupScopedBookmarkList" && !name.starts_with(QNTabGroupTopScopedBookmarkListServerIDPrefix)) {
                log.notice("Fetched scoped bookmark list with unprefixed record name: {}. Marking for deletion with {}", {Pub(name), Pub(group.name)});
                unprefixedScopedList = true;
                return false;
            }
            QNBookmarkSyncData syncData;
            collection.getReadOnlyCachedBookmarkSyncDataUsingBlock(item, [&syncData](const QNBookmarkSyncData& stored) { syncData = stored; });
            auto before = _itemBeforeFetchedRecord(item, syncData, collection, *configuration, localBookmarkWasCreated);

            // Copies of one item in two zones (a tab group moved between them): the newer one counts.
            if (!_shouldOverrideLocalBookmark(item, syncData, record, collection, group)) return false;
            const std::vector<QSRecordID> auxiliaryRecordIDs = syncData.auxiliaryRecordIDs();
            // A shared tab group's record carries the owner's placement and last selected tab; each
            // participant keeps its own (its extras record), so the record applied has this
            // participant's placement in their stead.
            QSRecord applied = record;
            if (configuration->recordType() == "TabGroup") _removeUserSpecificKeysInTabGroupRecordIfNeeded(applied, item, *configuration, collection);
            if (collection.isDeleted(item)) {
                // Deleted here, its deletion not sent yet: the newer "Deleted" generation wins.
                const auto order = syncData.generationForKey("Deleted").compare(lumora_generationForKey(applied, "Deleted"));
                if (order == KRTComparisonResult::Descending) {
                    log.notice("Bookmark with server ID {} must be marked as deleted remotely but there was a merge conflict, will attempt saving again, with {}",
                               {Pub(name), Pub(group.name)});
                    syncData.setModifiedAttributes(syncData.modifiedAttributes() | QNBookmarkSyncModifiedAttributeState);
                    if (!collection.updateSyncDataForBookmark(item, [&syncData](QNBookmarkSyncData) -> std::optional<QNBookmarkSyncData> { return syncData; })) {
                        return false;
                    }
                    result = item;
                    return _saveRecord(record, item, collection);
                }
                if (order == KRTComparisonResult::Same) return false;
                if (lumora_state(applied) != 0) {
                    log.notice("Bookmark with server ID {} is already deleted remotely with {}", {Pub(name), Pub(group.name)});
                    result = item;
                    return _saveRecord(record, item, collection);
                }
                log.notice("Bookmark with server ID {} is deleted locally but alive or revived remotely with a higher generation, will recreate the record with {}",
                           {Pub(name), Pub(group.name)});
                if (!collection.deleteBookmark(item, false)) return false;
                item = _createBookmarkWithConfiguration(*configuration, record, collection, group);
                if (!item) return false;
                localBookmarkWasCreated = true;
                syncData = QNBookmarkSyncData{};
                collection.getReadOnlyCachedBookmarkSyncDataUsingBlock(item, [&syncData](const QNBookmarkSyncData& stored) { syncData = stored; });
                before = _itemBeforeFetchedRecord(item, syncData, collection, *configuration, localBookmarkWasCreated);
            }
            // Deleted elsewhere while the refused save of a revival here was on its way: the newer
            // local state is kept. The server's copy is kept for its change tag only: it says
            // deleted. The record that goes back carries the live local state (and what else
            // changed here), or the revival never reaches the server and this device's next fetch
            // of its own record removes the item here too.
            if (lumora_state(applied) != 0 && keepNewerLocalFields && syncData.generationForKey("Deleted") > lumora_generationForKey(applied, "Deleted")) {
                syncData.setRecord(record);
                syncData.setModifiedAttributes(syncData.modifiedAttributes() | QNBookmarkSyncModifiedAttributeState | QNBookmarkSyncModifiedAttributeOther);
                result = item;
                return accessor.setSyncData(syncData.encodedData(), item);
            }
            if (!_updateBookmark(item, collection, applied, *configuration)) return false;
            // A new item, made in no folder, goes into the root with its first save; it is moved
            // to its place from there below.
            if (localBookmarkWasCreated && !collection.isInserted(item) && !accessor.moveItem(item, BookmarksRootID, -1)) return false;
            std::set<QSRecordID> recordIDsToDelete(auxiliaryRecordIDs.begin(), auxiliaryRecordIDs.end());
            if (lumora_state(applied) != 0 && collection.isInserted(item)) {
                // Saved with the state of a record marked deleted, the item leaves the tree, with its
                // own tree and without a tombstone: the deletion is the server's. The notice of a
                // tab another participant removed goes first, while the tab still has its tab
                // group: with the other notices, which only an item still in the tree reaches, it
                // would never be sent at all. This user's records about the items of that tree
                // go from the server with the item's own: gone from here, no later record of theirs
                // would find them, and the records would stay on the server for good.
                _noticeRemovedSharedTabIfNeeded(item, applied, before.state, collection, group);
                for (const auto& id : _auxiliaryRecordIDsOfBookmarkAndDescendants(item, collection)) recordIDsToDelete.insert(id);
                if (!collection.deleteBookmark(item, false)) return false;
            }
            if (!collection.isInserted(item)) {
                _addRecordIDsToDelete(recordIDsToDelete, collection);
                log.notice("Bookmark with server ID {} is not inserted with {}", {Pub(name), Pub(group.name)});
                result = item;
                return true;
            }
            // In the merge of a refused save a placement made here after the server's copy is kept
            // (its field group is newer) and stays a local change to send. Placed by the server's
            // copy there, the item would go back to where it was and the move made here would
            // never be sent: lost. Every other fetch places the item by its record.
            bool placementKept = false;
            if (keepNewerLocalFields) {
                QNBookmarkSyncData applies;
                collection.getReadOnlyCachedBookmarkSyncDataUsingBlock(item, [&applies](const QNBookmarkSyncData& stored) { applies = stored; });
                placementKept =
                    (applies.modifiedAttributes() & (QNBookmarkSyncModifiedAttributesOfPosition | QNBookmarkSyncModifiedAttributesOfParentFolder)) != 0;
            }
            if (!placementKept &&
                !_setPositionDictionaryRepresentation(lumora_positionDictionaryRepresentation(applied, *configuration->valueTransformerForAttributeKey("Position", applied)),
                                                      _referencedRecordID(applied, "ParentFolder"), item, collection, group)) {
                return false;
            }
            // A folder that arrived takes the items that came before it and wait for it.
            if (accessor.itemTypeWithItem(item) == 1 && !collection.fixRecoveredBookmarksIfNeeded()) return false;
            _didApplyFetchedRecordToItem(item, record, *configuration, before, collection, group);
            // The record is kept with the item, and the item confirmed for the expired-token
            // recovery, only now that every change it brought is in place. Kept as the server has
            // it, not as applied: the kept copy is what the item's next record is built on, and a
            // shared tab group's next record carries the shared placement, while this
            // participant's own goes in its extras record. Kept with this participant's
            // placement, the next change here would put it into the shared record, moving the
            // tab group for every other participant (a wrong result).
            if (!_saveRecord(record, item, collection)) return false;
            result = item;
            return true;
        },
        false);
    // An item made in a transaction that was rolled back was never made.
    if (!kept) localBookmarkWasCreated = false;
    if (unprefixedScopedList) _addRecordIDsToDelete({record.recordID()}, collection);
    // Presence that arrived before its tab or tab group is told now, and auxiliary records that
    // waited for this record are handled.
    if (configuration->recordType() == "TabGroup") _dispatchPresenceUpdatesIfNeededForTabGroupsWithRecordNames({name}, collection);
    if (configuration->recordType() == "TabGroupTab") _dispatchPresenceUpdatesIfNeededForTabsWithRecordNames({name}, collection);
    _handlePendingAuxiliaryRecordsIfNeededForMainRecordID(record.recordID(), collection, group);
    return kept ? result : nullptr;
}

bool CloudTabGroupSyncCoordinator::_shouldOverrideLocalBookmark(const QNBookmarkItemRef&, const QNBookmarkSyncData& localSyncData, const QSRecord& record,
                                                                FoliosetCollection&, const QSOperationGroup& group) const {
    return CloudTabGroupRemoteRecordOverridesLocalRecord(localSyncData, record, group.name);
}

void CloudTabGroupSyncCoordinator::_removeUserSpecificKeysInTabGroupRecordIfNeeded(QSRecord& record, const QNBookmarkItemRef& item,
                                                                                   const CloudBookmarkItemConfiguration& configuration,
                                                                                   FoliosetCollection& collection) {
    const auto bytes = collection.accessor().copySyncDataWithItem(item);
    const QNBookmarkSyncData syncData = (bytes ? QNBookmarkSyncData::syncDataWithContentsOfData(*bytes) : std::nullopt).value_or(QNBookmarkSyncData{});
    if (lumora_isInPrivateDatabase(record) && !syncData.auxiliaryRecordForKey(tabGroupParticipantExtrasRecordAuxiliaryRecordKey)) return;
    for (const auto& key : configuration.primaryQSRecordKeysToClear()) removeRecordKey(record, key);
    for (const auto& generationKey : configuration.primaryQSRecordGenerationKeysToClear()) lumora_setGeneration(record, std::nullopt, generationKey);

    const QSRecordID parent = acceptedTabGroupParentProfileRecordID_ ? *acceptedTabGroupParentProfileRecordID_
                              : syncData.parentRecordID()         ? QSRecordID(*syncData.parentRecordID(), bookmarksRecordZoneID())
                                                                  : _makeRootRecordID();
    std::optional<KRTCRDTPosition> position = syncData.position();
    KRTCRDTGeneration generation = collection.generationForKey(item, syncData, configuration.generationKeyForKey("Position"));
    if (!position) {
        position = collection.generatePositionBeforeFirstRecordInParentWithServerID(parent.recordName);
        generation = KRTCRDTGeneration(cachedDeviceIdentifier_, 1);
    }
    record.setObject("ParentFolder", QSRecordValue(QSReference{parent, QSReferenceAction::None}));
    lumora_setDefaultPosition(record, position, *configuration.valueTransformerForAttributeKey("Position", record));
    lumora_setGeneration(record, generation, configuration.generationKeyForKey("Position"));
}

bool CloudTabGroupSyncCoordinator::_setPositionDictionaryRepresentation(const Value& positionDictionary,
                                                                        const std::optional<QSRecordID>& parentRecordID,
                                                                        const QNBookmarkItemRef& item, FoliosetCollection& collection,
                                                                        const QSOperationGroup& group) {
    const auto& accessor = collection.accessor();
    const Value* defaultPosition = positionDictionary.find(QNDefaultPositionKey);
    std::optional<KRTCRDTPosition> position = defaultPosition ? KRTCRDTPosition::fromDictionaryRepresentation(*defaultPosition) : std::nullopt;
    auto syncPosition = [&] {
        std::optional<KRTCRDTPosition> current;
        collection.getReadOnlyCachedBookmarkSyncDataUsingBlock(item, [&current](const QNBookmarkSyncData& syncData) { current = syncData.position(); });
        return current;
    };
    std::int64_t parentID = BookmarksRootID;
    bool recovered = false;
    if (const std::int64_t specialID = collection.specialID(item)) {
        // A special item sits in the root at its own index, whatever the record says of its place.
        const std::int64_t expected = collection.expectedOrderIndexOfSpecialID(specialID);
        const auto siblings = accessor.copyLocalIDsInFolderWithLocalID(BookmarksRootID, collection.database()).value_or(std::vector<std::int64_t>{});
        const bool inPlace = expected < static_cast<std::int64_t>(siblings.size()) && siblings[static_cast<std::size_t>(expected)] == item->localID;
        if (!inPlace && !accessor.moveItem(item, BookmarksRootID, expected)) return false;
        position.reset();
    } else {
        const auto parentRecordName = parentRecordID ? std::optional<std::string>(parentRecordID->recordName) : std::nullopt;
        if (parentRecordName && *parentRecordName != KRTCloudBookmarkListRecordNameTopBookmark) {
            // A record that names a tab or bookmark as its folder (a damaged record or a careless
            // peer's) cannot be followed: nothing goes inside a leaf, and the failed move would
            // drop the record and the item with it. Such an item waits in the recovered folder
            // like one whose folder has not come yet.
            auto parent = collection.bookmarkWithServerID(*parentRecordName, true);
            parentID = parent && accessor.itemTypeWithItem(parent) == 1 ? parent->localID : QNBookmarkNotFoundID;
        }
        std::int64_t index = 0;
        bool moveNeeded = !(accessor.parentLocalIDWithItem(item) == parentID && syncPosition() == position);
        if (parentID == QNBookmarkNotFoundID) {
            // The parent comes later (in this fetch or a later one) or never: the item waits in
            // the recovered bookmarks folder, first there, until a folder applied takes it back.
            _log().notice("Parent bookmark with server ID {} not found, moving to recovered bookmarks with {}", {Pub(*parentRecordName), Pub(group.name)});
            parentID = collection.bookmarkIDWithSpecialID(QNRecoveredBookmarksSpecialID);
            if (parentID == QNBookmarkNotFoundID) return false;
            recovered = true;
            moveNeeded = accessor.parentLocalIDWithItem(item) != parentID;
        } else if (position) {
            index = collection.orderIndexOfBookmark(item, position, parentID);
        }
        if (position && !collection.updateSyncDataForBookmark(item, [&position](QNBookmarkSyncData syncData) -> std::optional<QNBookmarkSyncData> {
                if (syncData.position() == position) return std::nullopt;
                syncData.setPosition(position);
                return syncData;
            })) {
            return false;
        }
        if (moveNeeded && !accessor.moveItem(item, parentID, index)) return false;
    }
    // A record without a position (from a client that keeps none), or a special item: the place
    // taken here goes up. Not for an item waiting in the recovered bookmarks folder: that folder
    // is this device's own and never syncs, and sending it as the item's place would take the
    // item out of the parent its record names on every other device (a wrong result there).
    if (!position && !recovered && !_markPlacementOfBookmarkAsModified(item, collection, QNBookmarkSyncModifiedAttributePosition)) return false;
    if (accessor.parentLocalIDWithItem(item) != parentID || syncPosition() != position) return true;
    // The parent's record name stays with the item, so that one waiting for its parent goes
    // back there when that folder is applied.
    const auto parentRecordName = parentRecordID ? std::optional<std::string>(parentRecordID->recordName) : std::nullopt;
    return collection.updateSyncDataForBookmark(item, [&](QNBookmarkSyncData syncData) -> std::optional<QNBookmarkSyncData> {
        if (syncData.parentRecordID() == parentRecordName && syncData.position() == position) return std::nullopt;
        syncData.setParentRecordID(parentRecordName);
        syncData.setPosition(position);
        return syncData;
    });
}

// MARK: Zones and hash generators

bool CloudTabGroupSyncCoordinator::_canHandleRecordInZoneWithID(const QSRecordZoneID& zoneID, FoliosetCollection& collection,
                                                                const QSOperationGroup&) {
    return CloudTabGroupCanHandleRecordInZone(recordZoneNamesToMetadatas_, bookmarksRecordZoneID(), zoneID, collection);
}

std::shared_ptr<CloudTabGroupRecordZoneMetadata> CloudTabGroupSyncCoordinator::_metadataForRecordZoneID(const QSRecordZoneID& zoneID,
                                                                                                        FoliosetCollection& collection,
                                                                                                        const QSOperationGroup& group) {
    return _metadataForRecordZoneID(zoneID, zoneID.zoneName, collection, group);
}

std::shared_ptr<CloudTabGroupRecordZoneMetadata> CloudTabGroupSyncCoordinator::_metadataForRecordZoneID(const std::optional<QSRecordZoneID>& zoneID,
                                                                                                        const std::string& recordZoneName,
                                                                                                        FoliosetCollection& collection,
                                                                                                        const QSOperationGroup&) {
    return CloudTabGroupMetadataForRecordZoneID(recordZoneNamesToMetadatas_, zoneID, recordZoneName, collection);
}

std::vector<QSRecordZoneID> CloudTabGroupSyncCoordinator::_filteredUpdatedRecordZoneIDs(const std::vector<QSRecordZoneID>& zoneIDs,
                                                                                        FoliosetCollection& collection, const QSOperationGroup& group) {
    auto filtered = CloudTabGroupFilterUpdatedRecordZoneIDs(recordZoneNamesToMetadatas_, bookmarksRecordZoneID(), zoneIDs, collection, group.name);
    // Fetched again after the sync down, so a zone held back by them is checked once per sync.
    _addRecordIDsToRefresh(filtered.recordIDsToRefresh, collection);
    return std::move(filtered.zoneIDs);
}

void CloudTabGroupSyncCoordinator::_setHashGenerator(const KRTHashGenerator& generator, const QSRecordZoneID& zoneID, FoliosetCollection& collection) {
    // The generator is the zone's identity-hash key. The collection's file is not encrypted, so
    // the key is not written there (a secret stored in the clear): the collection keeps the
    // zone's ID, and each preparation fetches the key again from the zone's encryption record
    // (_retrieveHashGeneratorsOfSecondaryZonesInCollection); the main zone's comes with the store.
    if (zoneID != bookmarksRecordZoneID()) {
        const outside::Data owner(zoneID.ownerName.begin(), zoneID.ownerName.end());
        if (collection.syncDataForKey(secondaryZoneSyncKey(zoneID)) != owner && !collection.setSyncData(owner, secondaryZoneSyncKey(zoneID))) {
            _log().error("Failed to keep record zone {} for its hash generator", {Pub(zoneID.description())});
        }
    }
    auto generators = recordZoneIDsToHashGenerators_;
    generators.insert_or_assign(zoneID, generator);
    _didRetrieveHashGenerators(std::move(generators));
}

void CloudTabGroupSyncCoordinator::_removeHashGeneratorsForRecordZoneIDs(const std::vector<QSRecordZoneID>& zoneIDs, FoliosetCollection& collection) {
    auto generators = recordZoneIDsToHashGenerators_;
    for (const auto& zone : zoneIDs) {
        generators.erase(zone);
        collection.setSyncData(std::nullopt, secondaryZoneSyncKey(zone));
    }
    _didRetrieveHashGenerators(std::move(generators));
}

void CloudTabGroupSyncCoordinator::_retrieveHashGeneratorsOfSecondaryZonesInCollection(const CollectionRef& collection, const QSOperationGroup& group,
                                                                                      ErrorCompletion completion, bool sharedDatabase) {
    if (!sharedDatabase && !keepSecondaryZonesOfSharedTabGroups(*collection)) {
        // Tried again by the next preparation; the zones found are fetched below all the same.
        _log().error("Failed to keep the record zones of shared tab groups with {}", {Pub(group.name)});
    }
    std::vector<QSRecordZoneID> missing;
    for (const auto& [key, owner] : collection->allSyncDataForKeysWithPrefix(std::string(kSecondaryZoneSyncKeyPrefix))) {
        const std::string ownerName(owner.begin(), owner.end());
        const std::size_t suffix = ownerName.size() + 3;
        if (key.size() <= kSecondaryZoneSyncKeyPrefix.size() + suffix) continue;
        QSRecordZoneID zone(key.substr(kSecondaryZoneSyncKeyPrefix.size(), key.size() - kSecondaryZoneSyncKeyPrefix.size() - suffix), ownerName);
        if (secondaryZoneSyncKey(zone) != key || recordZoneIDsToHashGenerators_.count(zone) || lumora_isInPrivateDatabase(zone) == sharedDatabase) continue;
        missing.push_back(std::move(zone));
    }
    if (missing.empty()) {
        if (!sharedDatabase) return _retrieveHashGeneratorsOfSecondaryZonesInCollection(collection, group, std::move(completion), true);
        _didRetrieveHashGenerators(recordZoneIDsToHashGenerators_);
        return completion(std::nullopt);
    }
    _log().notice("Fetching the hash generators of {} record zones with {}", {Pub(std::to_string(missing.size())), Pub(group.name)});
    auto container = bookmarkStore_->container();
    bookmarkStore_->fetchEncryptionRecordsForZonesWithIDs(
        std::move(missing), sharedDatabase ? container->sharedCloudDatabase() : container->privateCloudDatabase(), group,
        [weak = weak_from_this(), sharedDatabase, collection, group, completion](std::optional<std::map<QSRecordZoneID, KRTHashGenerator>> generators, Err error) {
            Queue::main()->async([weak, sharedDatabase, collection, group, completion, generators = std::move(generators), error = std::move(error)] {
                auto self = weak.lock();
                if (!self) return completion(std::nullopt);
                if (!generators) {
                    // Without them the tabs of a shared tab group would be saved into the main zone.
                    self->_log().error("Failed to fetch the hash generators of secondary record zones with error: {} with {}",
                                       {Pub(lumora_errors::privacyPreservingDescription(error)), Pub(group.name)});
                    return completion(error ? error : lumora_errors::errorWithCloudBookmarksCode(0));
                }
                // A zone that did not answer (gone, or left) is met by the sync down.
                auto all = self->recordZoneIDsToHashGenerators_;
                for (const auto& [zone, generator] : *generators) all.insert_or_assign(zone, generator);
                self->_didRetrieveHashGenerators(std::move(all));
                if (sharedDatabase) return completion(std::nullopt);
                self->_retrieveHashGeneratorsOfSecondaryZonesInCollection(collection, group, completion, true);
            });
        });
}

void CloudTabGroupSyncCoordinator::_didRetrieveHashGenerators(std::map<QSRecordZoneID, KRTHashGenerator> generators) {
    recordZoneIDsToHashGenerators_ = std::move(generators);
    secondaryZoneNamesToRecordZoneIDs_.clear();
    for (const auto& [zone, generator] : recordZoneIDsToHashGenerators_) {
        if (auto name = bookmarkStore_->rootRecordNameForSecondaryRecordZoneID(zone)) secondaryZoneNamesToRecordZoneIDs_.emplace(*name, zone);
    }
}
