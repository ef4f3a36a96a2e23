// A participant's own records of shared tab groups, fetched from the private main zone: where
// the participant keeps a shared tab group (extras, and the older position records), and the
// read state of its tabs. A record whose tab group or tab is not in the collection yet waits
// for it until the end of the run (the shared database is fetched after the private one).
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkItemConfiguration.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkRecordExtras.h"
#include "LumoraBookmarksSync/Support/RecordGenerations.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupLogs.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupParticipantRecords.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupSyncCoordinator.h"
#include "Outside/Nimbra/QSShare.h"

using outside::log::Pub;

namespace {

// Takes the participant's fetched records from the main zone into the local collection, and
// forgets them again when they are deleted on the server. The name of the tab group or tab is
// derived from the record's own name; if that item is known, the record is applied and a copy kept
// in the item's sync data. If not, the record is parked under the ID it refers to and noted for
// refresh, and goes through _didFetchRecord again once its main record is handled. The parking map
// exists between the set-up and clear calls, so these have to enclose a run.
QNBookmarkSyncData syncDataOf(const FoliosetCollection& collection, const QNBookmarkItemRef& item) {
    QNBookmarkSyncData out;
    collection.getReadOnlyCachedBookmarkSyncDataUsingBlock(item, [&](const QNBookmarkSyncData& syncData) { out = syncData; });
    return out;
}

}  // namespace

// Returns a record to be saved, or none when there is nothing to send. The steps depend on their
// order: the name is needed to find the tab group, the version gate has to agree before anything
// is placed, and the answer is built from what the placement left behind.
std::optional<QSRecord> CloudTabGroupSyncCoordinator::_handleUpdatedTabGroupParticipantExtrasRecord(const QSRecord& record, FoliosetCollection& collection,
                                                                                                      bool shouldGenerateUpdatedRecord,
                                                                                                      const QSOperationGroup& group) {
    const std::string& type = record.recordType();
    auto mainName = _updatedParticipantPlacementRecordName(record, collection, group);
    if (!mainName) return std::nullopt;
    auto& log = _log();
    if (!_handleMinimumAPIVersionChangeForTabGroupParticipantExtrasRecord(record, collection, group)) return std::nullopt;
    // A parked record also comes back as false here, so no answer is built for a tab group that is
    // not in the collection.
    if (!_applyParticipantPlacementRecord(record, *mainName, collection, group) || !shouldGenerateUpdatedRecord) return std::nullopt;
    // Where the server's placement could not be taken as it is (its parent is not here, the tab
    // it names is gone), this device's own goes back.
    auto tabGroup = collection.bookmarkWithServerID(*mainName, true);
    if (!tabGroup) return std::nullopt;
    // Read afresh, because applying the record has rewritten the stored sync data; a copy taken
    // earlier would lose the new generations and the kept record.
    QNBookmarkSyncData syncData = syncDataOf(collection, tabGroup);
    if (!syncData.needsSyncUpdate()) return std::nullopt;
    log.notice("Generating updated {} record with {}", {Pub(type), Pub(group.name)});
    auto extras = _tabGroupParticipantExtrasRecordForBookmark(tabGroup, syncData, *CloudBookmarkItemConfiguration::tabGroupConfiguration(), 1, collection);
    // The sync data is stored before the record is handed out. If storing fails, the record is
    // held back, so nothing is sent that the local copy does not know of.
    if (extras && !collection.accessor().setSyncData(syncData.encodedData(), tabGroup)) return std::nullopt;
    return extras;
}

// The gate's three answers are handled independently: a zone may be dropped locally, zones may be
// marked for a full refresh, and the return value tells the caller whether the placement may be
// applied.
bool CloudTabGroupSyncCoordinator::_handleMinimumAPIVersionChangeForTabGroupParticipantExtrasRecord(const QSRecord& record, FoliosetCollection& collection,
                                                                                                   const QSOperationGroup& group) {
    auto gate = CloudTabGroupCheckParticipantExtrasMinimumAPIVersion(record, recordZoneNamesToMetadatas_, bookmarksRecordZoneID(), collection, group.name);
    if (gate.zoneToDeleteLocally) {
        _log().notice("Will delete zone with ID {} locally because MinimumAPIVersion for the zone changed to {} with {}",
                      {Pub(gate.zoneToDeleteLocally->description()), Pub(lumora_minimumAPIVersion(record)), Pub(group.name)});
        // Only the zone's local data goes: its metadata keeps the marker just recorded, so the
        // zone stays held back, and is not fetched from its start again, until the participant
        // record asks for a version this client has.
        _deleteRecordZoneWithIDs({*gate.zoneToDeleteLocally}, collection, false);
    }
    if (!gate.zonesToRefresh.empty()) _markRecordZoneIDAsNeedingFullRefresh(gate.zonesToRefresh, collection);
    return gate.mayApply;
}

std::optional<QSRecord> CloudTabGroupSyncCoordinator::_handleUpdatedTabGroupParticipantPositionRecord(const QSRecord& record, FoliosetCollection& collection,
                                                                                                        bool /*shouldGenerateUpdatedRecord*/,
                                                                                                        const QSOperationGroup& group) {
    // Takes the same path as the extras, but no record is ever sent in return, whatever the caller
    // asks for.
    if (auto mainName = _updatedParticipantPlacementRecordName(record, collection, group)) _applyParticipantPlacementRecord(record, *mainName, collection, group);
    return std::nullopt;
}

std::optional<std::string> CloudTabGroupSyncCoordinator::_updatedParticipantPlacementRecordName(const QSRecord& record, FoliosetCollection& collection,
                                                                                               const QSOperationGroup& group) {
    // Participant records count in the main zone alone; a record of the same type from another
    // zone is ignored before it can change anything.
    if (record.recordID().zoneID != bookmarksRecordZoneID()) return std::nullopt;
    // Set before the name is checked, so a placement record in the main zone marks the collection
    // even when its tab group's name cannot be derived.
    collection.setHasSharedTabGroups(true);
    auto mainName = CloudTabGroupMainRecordNameOfAuxiliaryRecordName(record.recordType(), record.recordID().recordName);
    if (!mainName) return std::nullopt;
    _log().notice("Handling updated {} record for tabGroupRecordName {} with {}", {Pub(record.recordType()), Pub(*mainName), Pub(group.name)});
    return mainName;
}

// Returns true when the record was dealt with on a local tab group, which includes an older
// position record that was just kept. False means either a failed update or a parked record.
bool CloudTabGroupSyncCoordinator::_applyParticipantPlacementRecord(const QSRecord& record, const std::string& tabGroupRecordName,
                                                                    FoliosetCollection& collection, const QSOperationGroup& group) {
    const std::string& type = record.recordType();
    const auto* mainName = &tabGroupRecordName;
    auto& log = _log();
    // The server's placement, not a change to send back.
    const bool recorded = collection.database()->recordsLocalChanges();
    collection.database()->setRecordsLocalChanges(false);
    const bool isExtras = type == CloudTabGroupParticipantExtrasRecordType;
    // Dereferenced without a check, so the type must be one that has an auxiliary record key. The
    // two callers pass extras and position records.
    const auto key = *_auxiliaryRecordKeyForRecordType(type);
    // A copy, because the version kept locally may need its "LastSelectedTab" generation reset
    // while the fetched record stays as it came.
    QSRecord applied = record;
    bool parked = false;
    const bool updated = collection.performDatabaseUpdatesWithTransaction(
        [&] {
            auto tabGroup = collection.bookmarkWithServerID(*mainName, true);
            // No kept extras record means that this is the first one for the tab group. Later ones
            // skip this step, so newer local generations are not wiped again.
            if (tabGroup && isExtras && !syncDataOf(collection, tabGroup).auxiliaryRecordForKey(key)) {
                // The first placement received wins over what this device had.
                log.notice("Did receive fresh {} record, clear local generations with {}", {Pub(type), Pub(group.name)});
                const bool cleared = collection.updateSyncDataForBookmark(tabGroup, [&](QNBookmarkSyncData syncData) -> std::optional<QNBookmarkSyncData> {
                    for (const char* cleared : {"LastSelectedTab", "ParentAndPosition"}) {
                        log.notice("Clearing generation {} of {} with {}", {Pub(cleared), Pub(record.recordID().description()), Pub(group.name)});
                    }
                    // Default generations take the place of the local ones for the last selected
                    // tab and the place, so that they cannot outrank those of the record.
                    for (const auto& field : collection.fieldsForModifiedAttributes(
                             tabGroup, QNBookmarkSyncModifiedAttributeLastSelectedTab | QNBookmarkSyncModifiedAttributePlace)) {
                        collection.setGenerationForField(KRTCRDTGeneration(), field, tabGroup, syncData);
                    }
                    return syncData;
                });
                if (cleared) {
                    // Fetched again so that the code below works on the item as it is after its
                    // sync data was rewritten.
                    tabGroup = collection.bookmarkWithServerID(*mainName, true);
                } else {
                    log.error("Failed to clear local generations with {}", {Pub(group.name)});
                    // Sends a failed clearing down the same path as an unknown tab group: the
                    // record is parked and noted for refresh instead of being applied against the
                    // old generations.
                    tabGroup = nullptr;
                }
            }
            if (!tabGroup) {
                _addAuxiliaryRecord(record, _referencedRecordID(record, "TabGroup"), collection, group);
                parked = true;
                // Parking is a success for the transaction, so true is returned here; the separate
                // flag turns the method's result into false at the end.
                return true;
            }
            // Read after the clearing above, so it already holds the default generations.
            QNBookmarkSyncData syncData = syncDataOf(collection, tabGroup);
            if (!isExtras && syncData.auxiliaryRecordForKey(tabGroupParticipantExtrasRecordAuxiliaryRecordKey)) {
                // The extras alone place a tab group once they exist.
                log.notice("Ignoring record {} of type {} since record {} of type {} already exists locally which we use to position the TabGroup in the "
                           "hierarchy, with {}",
                           {Pub(record.recordID().description()), Pub(type),
                            Pub(syncData.auxiliaryRecordForKey(tabGroupParticipantExtrasRecordAuxiliaryRecordKey)->recordID().description()),
                            Pub(CloudTabGroupParticipantExtrasRecordType), Pub(group.name)});
            } else {
                // A last selected tab not here leaves the local choice, and the kept copy no
                // longer claims it.
                if (!_applyLastSelectedTabFromRecord(record, syncData.record() ? *syncData.record() : record, tabGroup, collection)) lumora_setGeneration(applied, KRTCRDTGeneration(), "LastSelectedTab");
                // What the record placed is no longer a local change to send. A change made
                // meanwhile keeps its own fields in the change log, built with them later.
                // The fields of the last selected tab and of the position take the record's
                // generations, and the tab group is saved without raising any. The parent
                // folder keeps its own: the record's generation is the position's, and the
                // key's generation stays the newer of the two.
                syncData.setModifiedAttributes(0);
                // The two record types carry the position's generation under different keys:
                // extras under "ParentAndPosition", the older record under "Position". Both end up
                // in the local "Position" field.
                collection.setGenerationForField(lumora_generationForKey(record, isExtras ? "ParentAndPosition" : "Position"), "Position", tabGroup, syncData);
                for (const auto& field : collection.fieldsForModifiedAttributes(tabGroup, QNBookmarkSyncModifiedAttributeLastSelectedTab)) {
                    // Taken from the copy, not from the fetched record: if the selected tab could
                    // not be applied, this is the default generation, and the local choice is not
                    // marked as the server's.
                    collection.setGenerationForField(lumora_generationForKey(applied, "LastSelectedTab"), field, tabGroup, syncData);
                }
                // The record's position becomes the tab group's sync position as it is placed below.
                const auto position = lumora_positionDictionaryRepresentation(record, *CloudBookmarkItemConfiguration::encryptedPositionAttributeValueTransformer());
                // Has to be set before the save below, which writes the sync data together with
                // the tab group. From then on this tab group no longer counts as receiving its
                // first extras.
                syncData.setAuxiliaryRecord(applied, key);
                if (!collection.saveBookmark(tabGroup, syncData, {})) {
                    log.error("Failed to save participant changes to the local record with {}", {Pub(group.name)});
                    return false;
                }
                // An older position record is always placed under the root folder. Extras name
                // their parent folder themselves, and without such a reference the parent is
                // passed on as none.
                const auto parent = isExtras ? _referencedRecordID(record, "ParentFolder") : std::optional<QSRecordID>(_makeRootRecordID());
                // The move comes after the save. If it fails, the block returns false and the
                // whole update is reported as failed.
                if (!_setPositionDictionaryRepresentation(position, parent, tabGroup, collection, group)) {
                    log.error("Failed to move record into its final location based with {}", {Pub(group.name)});
                    return false;
                }
                return true;
            }
            // Reached just for an older position record that the extras override. It is kept as
            // the latest copy, without touching position, generations or parent.
            syncData.setAuxiliaryRecord(record, key);
            return collection.accessor().setSyncData(syncData.encodedData(), tabGroup);
        },
        false);
    // The returns above leave the block, not the method, so the setting is restored after failure
    // and parking as well as after success.
    collection.database()->setRecordsLocalChanges(recorded);
    if (!updated) log.error("Failed to update local position data with {}", {Pub(group.name)});
    return updated && !parked;
}

std::optional<QSRecord> CloudTabGroupSyncCoordinator::_handleUpdatedTabParticipantStatusRecord(const QSRecord& record, FoliosetCollection& collection,
                                                                                               const QSOperationGroup& group) {
    if (record.recordID().zoneID != bookmarksRecordZoneID()) return std::nullopt;
    auto tabRecordName = CloudTabGroupMainRecordNameOfAuxiliaryRecordName(record.recordType(), record.recordID().recordName);
    if (!tabRecordName) return std::nullopt;
    auto tab = collection.bookmarkWithServerID(*tabRecordName, true);
    // A tab that has not arrived yet is no error. The record waits under the ID in its
    // "TabGroupTab" reference and is handled again later.
    if (!tab) {
        _addAuxiliaryRecord(record, _referencedRecordID(record, "TabGroupTab"), collection, group);
        return std::nullopt;
    }
    std::optional<QSRecord> toSave;
    const bool kept = collection.updateSyncDataForBookmark(tab, [&](QNBookmarkSyncData syncData) -> std::optional<QNBookmarkSyncData> {
        // The merge weighs the fetched status against the tab's local "ReadStatus" generation. It
        // may give a generation to store, a record to send back, both or neither.
        auto merge = CloudTabGroupMergeReadStatusRecord(record, syncData.generationForKey("ReadStatus"));
        if (merge.lastReadGeneration) syncData.setGeneration(*merge.lastReadGeneration, "ReadStatus");
        toSave = merge.recordToSave;
        // The fetched record is kept even when the merge wants another one saved.
        syncData.setAuxiliaryRecord(record, CloudTabGroupReadStatusAuxiliaryRecordKey);
        return syncData;
    });
    // What the tab's sync data does not hold is not sent: the next change of the tab would be
    // built from the older copy.
    if (!kept) {
        _log().error("Failed to keep the read status record {} in the sync data of its tab with {}", {Pub(record.recordID().description()), Pub(group.name)});
        return std::nullopt;
    }
    return toSave;
}

// Opens the parking map for a run. An empty map means that nothing is waiting; none means that no
// run is open, and then records are noted for refresh without being parked.
void CloudTabGroupSyncCoordinator::_setUpUnknownRecordIDsToPendingAuxiliaryRecordSetsInOperationGroup(const QSOperationGroup& group) {
    auto& log = _log();
    log.notice("Setting up _unknownRecordIDsToPendingAuxiliaryRecordSets with {}", {Pub(group.name)});
    if (unknownRecordIDsToPendingAuxiliaryRecordSets_) {
        std::string content;
        for (const auto& [mainRecordID, records] : *unknownRecordIDsToPendingAuxiliaryRecordSets_) {
            std::vector<QSRecordID> ids;
            for (const auto& record : records) ids.push_back(record.recordID());
            content += (content.empty() ? "" : "; ") + mainRecordID.description() + ": " + _describe(ids);
        }
        log.fault("_unknownRecordIDsToPendingAuxiliaryRecordSets is already set up with content {} with {}", {Pub(content), Pub(group.name)});
    }
    // Starts with an empty map in any case: leftovers from an earlier run are logged above and
    // then dropped.
    unknownRecordIDsToPendingAuxiliaryRecordSets_.emplace();
}

void CloudTabGroupSyncCoordinator::_clearUnknownRecordIDsToPendingAuxiliaryRecordSetsInOperationGroup(const QSOperationGroup& group) {
    auto& log = _log();
    log.notice("Clearing _unknownRecordIDsToPendingAuxiliaryRecordSets with {}", {Pub(group.name)});
    // Takes the content out and sets the member to none in one step, so parking is closed before
    // the leftovers are reported.
    auto pending = std::exchange(unknownRecordIDsToPendingAuxiliaryRecordSets_, std::nullopt);
    if (!pending || pending->empty()) return;
    // They stay among the records to refresh, so a later sync fetches them again.
    log.error("Found auxiliary records that do not have any associated main records with {}", {Pub(group.name)});
    for (const auto& [mainRecordID, records] : *pending) {
        std::vector<QSRecordID> ids;
        for (const auto& record : records) ids.push_back(record.recordID());
        log.error("Unknown recordID {} has {} pending auxiliary records with IDs: {} with {}",
                  {Pub(mainRecordID.description()), Pub(records.size()), Pub(_describe(ids)), Pub(group.name)});
    }
}

// A missing key and a value that is not a reference both give none, so callers need no check of
// their own before passing the result on.
std::optional<QSRecordID> CloudTabGroupSyncCoordinator::_referencedRecordID(const QSRecord& record, std::string_view key) {
    const QSRecordValue* value = record.objectForKey(key);
    if (!value || !value->asReference()) return std::nullopt;
    return value->asReference()->recordID;
}

void CloudTabGroupSyncCoordinator::_addAuxiliaryRecord(const QSRecord& record, const std::optional<QSRecordID>& mainRecordID,
                                                       FoliosetCollection& collection, const QSOperationGroup& group) {
    auto& log = _log();
    // Without an ID to wait for, the record could never be matched to a main record, so it is
    // neither parked nor noted for refresh.
    if (!mainRecordID || mainRecordID->recordName.empty()) {
        log.error("Auxiliary record {} does not have an associated main recordID with {}", {Pub(record.recordID().description()), Pub(group.name)});
        return;
    }
    if (unknownRecordIDsToPendingAuxiliaryRecordSets_) {
        auto& parked = (*unknownRecordIDsToPendingAuxiliaryRecordSets_)[*mainRecordID];
        // A record fetched twice in a run replaces its earlier copy: after two fetches of the same
        // ID the list holds one entry, the later one.
        std::erase_if(parked, [&](const QSRecord& other) { return other.recordID() == record.recordID(); });
        parked.push_back(record);
        log.notice("Adding pending auxiliary record with ID {} for unknown associated recordID: {} with {}",
                   {Pub(record.recordID().description()), Pub(mainRecordID->description()), Pub(group.name)});
    }
    // Done outside a run as well, and even when the record was parked, so it is not lost if its
    // main record fails to arrive. The check avoids adding an ID that is already noted.
    if (!_recordIDsToRefreshInCollection(collection).contains(record.recordID())) _addRecordIDsToRefresh({record.recordID()}, collection);
}

void CloudTabGroupSyncCoordinator::_handlePendingAuxiliaryRecordsIfNeededForMainRecordID(const QSRecordID& mainRecordID, FoliosetCollection& collection,
                                                                                       const QSOperationGroup& group) {
    if (!unknownRecordIDsToPendingAuxiliaryRecordSets_) return;
    auto found = unknownRecordIDsToPendingAuxiliaryRecordSets_->find(mainRecordID);
    if (found == unknownRecordIDsToPendingAuxiliaryRecordSets_->end()) return;
    // The records are moved out and their entry erased before any is handled. Handling one may
    // park it again under the same ID, which would otherwise change the list while it is being
    // walked.
    auto records = std::move(found->second);
    unknownRecordIDsToPendingAuxiliaryRecordSets_->erase(found);
    auto& log = _log();
    log.notice("Did find {} pending auxiliary records for associated main recordID: {} with {}", {Pub(records.size()), Pub(mainRecordID.description()), Pub(group.name)});
    for (const auto& record : records) {
        log.notice("Handling pending auxiliary record {} for recordID: {} with {}", {Pub(record.recordID().description()), Pub(mainRecordID.description()), Pub(group.name)});
        // As fetched: its zone checked again, its observers told, off the records to refresh.
        _didFetchRecord(record, collection, group, false);
    }
}

// Returns the tab group's name if the deletion was taken up, and none for a record of another zone
// or a name that does not fit its type. The caller uses this to decide whether more is to be done.
std::optional<std::string> CloudTabGroupSyncCoordinator::_forgetDeletedParticipantPlacementRecord(const QSRecordID& recordID, const std::string& type,
                                                                                                   FoliosetCollection& collection,
                                                                                                   const QSOperationGroup& group) {
    auto name = CloudTabGroupMainRecordNameOfAuxiliaryRecordName(type, recordID.recordName);
    if (recordID.zoneID != bookmarksRecordZoneID() || !name) return std::nullopt;
    _log().notice("Handling deleted {} record for tabGroupRecordName {} with {}", {Pub(type), Pub(*name), Pub(group.name)});
    CloudTabGroupForgetDeletedAuxiliaryRecord(recordID, type, bookmarksRecordZoneID(), collection);
    return name;
}

void CloudTabGroupSyncCoordinator::_handleDeletedTabGroupParticipantExtrasRecord(const QSRecordID& recordID, FoliosetCollection& collection,
                                                                                 const QSOperationGroup& group) {
    auto name = _forgetDeletedParticipantPlacementRecord(recordID, CloudTabGroupParticipantExtrasRecordType, collection, group);
    if (!name) return;
    // Losing the extras can affect which zones are to be fetched, so the helper names those that
    // need a full refresh. An empty answer leaves the zones as they are.
    auto zones = CloudTabGroupZonesToRefreshAfterDeletedParticipantExtras(*name, recordZoneNamesToMetadatas_, bookmarksRecordZoneID(), collection);
    if (!zones.empty()) _markRecordZoneIDAsNeedingFullRefresh(zones, collection);
}

void CloudTabGroupSyncCoordinator::_handleDeletedTabGroupParticipantPositionRecord(const QSRecordID& recordID, FoliosetCollection& collection,
                                                                                   const QSOperationGroup& group) {
    // The returned name is not needed: unlike the extras, a deleted position record leads to no
    // zone refresh here.
    _forgetDeletedParticipantPlacementRecord(recordID, CloudTabGroupParticipantPositionRecordType, collection, group);
}

void CloudTabGroupSyncCoordinator::_handleDeletedTabParticipantStatusRecord(const QSRecordID& recordID, FoliosetCollection& collection) {
    // Only a "TabReadStatus_" record of the main zone is forgotten.
    CloudTabGroupForgetDeletedAuxiliaryRecord(recordID, CloudTabGroupTabParticipantStatusRecordType, bookmarksRecordZoneID(), collection);
}
