// Item fields with rules of their own, both ways: pinned tabs and the local title and address
// overrides of tabs, the last selected tab of a tab group (and of a shared one's participant
// record), background images of profiles and tab groups as record assets copied into the start
// page image files, the device folders of this device whose records expire on the server unless
// saved again, the records that travel with a change, and the notices of what other
// participants did in shared tab groups.
#include <charconv>
#include <system_error>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkRecordExtras.h"
#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "LumoraBookmarksSync/Support/FileReplacement.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupLogs.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupParticipantRecords.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupSharing.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupSyncCoordinator.h"
#include "Outside/Base/Defaults.h"
#include "Outside/IPC/Transaction.h"
#include "Outside/Marrowin/Support/KRTDefaultsKeys.h"
#include "Outside/Marrowin/Support/KRTDevice.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Nimbra/QSError.h"
#include "Outside/Velloway/StartPageBackgrounds/KRTStartPageBackgroundFiles.h"

using outside::Value;
using outside::dispatch::Queue;
using outside::log::Pub;

namespace {

// The record server deletes the record once its lifetime is over unless it is saved again; the
// readable end stays for the devices that read it rather than asking the server.
void renewDeviceFolderRecord(QSRecord& record) {
    CloudTabGroupSetRecordLifetime(record, CloudTabGroupSyncCoordinator::kDeviceFolderRecordLifetime);
}

// A record field as the item reads it: none when the record does not carry it, the null value
// when it was cleared, else the value.
std::optional<Value> itemFieldValue(const QSRecord& record, const CloudBookmarkItemConfiguration& configuration, const std::string& key) {
    auto transformer = configuration.valueTransformerForAttributeKey(key, record);
    const auto& fields = transformer->attributeRequiresEncryption() ? record.encryptedValues() : record.values();
    auto found = fields.find(key);
    if (found == fields.end()) return std::nullopt;
    return transformer->reverseTransformedValueOrNull(&found->second);
}

// A text field: the text, "" for a cleared one; none when absent or not text.
std::optional<std::string> itemFieldText(const QSRecord& record, const CloudBookmarkItemConfiguration& configuration, const std::string& key) {
    auto value = itemFieldValue(record, configuration, key);
    if (!value) return std::nullopt;
    if (value->isNull()) return std::string();
    if (const std::string* text = value->asString()) return *text;
    return std::nullopt;
}

std::string itemText(const KRTBookmarkDBAccess& accessor, const QNBookmarkItemRef& item, const char* key) {
    const Value value = accessor.copyValueForKey(key, item);
    return value.asString() ? *value.asString() : std::string();
}

// A device folder that this device made: every device's folder has QNDeviceFolderSubtype, and
// the one that made it is named by its "CreationDeviceIdentifier".
bool isDeviceFolderMadeBy(const KRTBookmarkDBAccess& accessor, const QNBookmarkItemRef& folder, const std::string& thisDevice) {
    if (!folder || accessor.itemTypeWithItem(folder) != 1 || accessor.folderTypeWithFolder(folder) != QNDeviceFolderSubtype) return false;
    const Value creator = accessor.copyValueForKey("CreationDeviceIdentifier", folder);
    return creator.asString() && *creator.asString() == thisDevice;
}

QNBookmarkSyncData itemSyncData(const FoliosetCollection& collection, const QNBookmarkItemRef& item) {
    auto bytes = collection.accessor().copySyncDataWithItem(item);
    return (bytes ? QNBookmarkSyncData::syncDataWithContentsOfData(*bytes) : std::nullopt).value_or(QNBookmarkSyncData{});
}

// Replaces `destination` by a copy of `source` (none: removes it); written beside it first, so
// the file is never half there.
std::optional<outside::Error> replaceFile(const std::optional<std::filesystem::path>& source, const std::filesystem::path& destination) {
    std::error_code ec;
    if (!source) {
        std::filesystem::remove(destination, ec);
        if (ec) return QSMakeError(QSErrorCode::InternalError, "The asset's destination could not be removed: " + ec.message());
        return std::nullopt;
    }
    ec = lumora_replaceItemAtURL(destination, *source);
    if (!ec) return std::nullopt;
    return QSMakeError(QSErrorCode::AssetNotAvailable, "The asset could not be copied: " + ec.message());
}

// A local change of one setting of the item with server ID `parentServerID`, as its record is
// built from.
CloudTabGroupSettingChange settingChangeOfItem(const QNSettingChange& change, const std::string& parentServerID) {
    CloudTabGroupSettingChange setting;
    setting.changeType = change.changeType;
    setting.record = change.record;
    setting.identifier = change.identifier;
    setting.attributes = {{"SettingName", Value(change.name)}, {"Value", change.value}, {"Parent", Value(parentServerID)}};
    setting.field = {change.value, change.generation};
    return setting;
}

}  // namespace

CloudTabGroupSyncCoordinator::ItemBeforeFetchedRecord CloudTabGroupSyncCoordinator::_itemBeforeFetchedRecord(
    const QNBookmarkItemRef& item, const QNBookmarkSyncData& syncData, FoliosetCollection& collection,
    const CloudBookmarkItemConfiguration& configuration, bool wasCreated) const {
    ItemBeforeFetchedRecord before;
    before.backgroundImageGeneration = syncData.generationForKey(configuration.generationKeyForKey("BackgroundImage"));
    before.state = syncData.state();
    before.address = itemText(collection.accessor(), item, "URL");
    before.wasCreated = wasCreated;
    before.hadRecord = syncData.record().has_value();
    return before;
}

bool CloudTabGroupSyncCoordinator::_updateTabCollectionFolder(const QNBookmarkItemRef& item, FoliosetCollection& collection, QSRecord& record,
                                                              const CloudBookmarkItemConfiguration& configuration) {
    const std::int64_t subtype = collection.accessor().folderTypeWithFolder(item);
    if (subtype == QNProfileFolderSubtype) {
        for (const char* key : {"SymbolImageName", "CustomFavoritesFolderServerID"}) {
            if (!_applyRecordFieldIfPresent(key, item, collection, record, configuration)) return false;
        }
        // The start page sections only while the browser default says they sync (absent: on),
        // read each time a record is applied.
        if (lumora_boolForKey(*lumora_browserDefaults(), KRTEnableLumoraProfileStartPageSyncingKey, true) &&
            !_applyRecordFieldIfPresent("CustomStartPageSectionsData", item, collection, record, configuration)) {
            return false;
        }
    } else if (subtype == QNDeviceFolderSubtype) {
        for (const char* key : {"CreationDeviceIdentifier", "DeviceTypeIdentifier"}) {
            if (!_applyRecordFieldIfPresent(key, item, collection, record, configuration)) return false;
        }
    } else if (subtype == QNTabGroupFolderSubtype) {
        // Per participant in a shared tab group: there it comes from the participant's record.
        if (!lumora_isInPrivateDatabase(record) || _keepsNewerLocalValueForKey("LastSelectedTab", item, collection, record, configuration)) return true;
        if (!_applyLastSelectedTabFromRecord(record, record, item, collection)) {
            // A tab not here (yet): the local choice keeps its generation and wins next time.
            lumora_setGeneration(record, KRTCRDTGeneration(), configuration.generationKeyForKey("LastSelectedTab"));
        }
    }
    return true;
}

bool CloudTabGroupSyncCoordinator::_updateTabCollectionBookmark(const QNBookmarkItemRef& item, FoliosetCollection& collection, QSRecord& record,
                                                                const CloudBookmarkItemConfiguration& configuration) {
    const auto& accessor = collection.accessor();
    // Every leaf of the tab collection, a tab or a scoped bookmark of a tab group, takes the
    // same fields; only a tab (subtype 0) is ever pinned or has a topic.
    if (!_keepsNewerLocalValueForKey("DateLastViewed", item, collection, record, configuration)) {
        if (auto viewed = itemFieldValue(record, configuration, "DateLastViewed");
            viewed && (viewed->isNull() || viewed->asDate()) && !accessor.setValue(*viewed, "DateLastViewed", item)) {
            return false;
        }
        if (accessor.copyValueForKey("DateLastViewed", item).isNull() && record.modificationDate() &&
            !accessor.setValue(Value(*record.modificationDate()), "DateLastViewed", item)) {
            return false;
        }
    }
    // Title, address and pinned flag are one generation group: all stay when the local one is newer.
    if (_keepsNewerLocalValueForKey("Title", item, collection, record, configuration)) return true;
    const bool isTab = accessor.bookmarkTypeWithBookmark(item) == 0;
    bool pinned = false;
    if (auto value = itemFieldValue(record, configuration, "IsPinned"); isTab && value) {
        pinned = value->asBool().value_or(value->asInt64().value_or(0) != 0);
    }
    // In the tree already: not made for this record, whether or not a record of it is stored (one
    // forgotten, as after the account's identities were reset, leaves the tab here all the same).
    const bool existed = collection.isInserted(item);
    // A pinned tab this device had already keeps what it shows; only its pinned state follows.
    bool written = true;
    if (!(pinned && existed)) {
        if (auto title = itemFieldText(record, configuration, "Title"); title && *title != itemText(accessor, item, "Title")) {
            written = collection.setExtraAttributesValue(Value(), QNLocalTitleKey, item) && accessor.setValue(Value(*title), "Title", item);
        }
        if (auto address = itemFieldText(record, configuration, "URL"); written && address && *address != itemText(accessor, item, "URL")) {
            written = collection.setExtraAttributesValue(Value(), QNLocalURLKey, item) && accessor.setValue(Value(*address), "URL", item);
        }
        if (auto topic = itemFieldValue(record, configuration, "TopicTitle");
            written && isTab && KRTFeatureAvailability::isTabClusteringSyncEnabled() && topic && (topic->isNull() || topic->asString())) {
            written = accessor.setValue(*topic, "TopicTitle", item);
        }
    }
    // The pinned state follows whatever happened above.
    return collection.setPinned(pinned, itemText(accessor, item, "Title"), itemText(accessor, item, "URL"), item) && written;
}

bool CloudTabGroupSyncCoordinator::_applyLastSelectedTabFromRecord(const QSRecord& record, const QSRecord& tabGroupRecord,
                                                                   const QNBookmarkItemRef& tabGroup, FoliosetCollection& collection) {
    // A reference to the tab, in the tab group's zone: read through the tab group
    // configuration's transformer for the tab group's record, also from a participant's record,
    // which lives in another zone than the tab it names. Null counts as none.
    const auto& configuration = *CloudBookmarkItemConfiguration::tabGroupConfiguration();
    const auto field = CloudTabGroupValueForKey("LastSelectedTab", {CloudBookmarkObjectClass::String}, record,
                                                *configuration.valueTransformerForAttributeKey("LastSelectedTab", tabGroupRecord));
    const std::string* name = field.value.asString();
    if (!name || name->empty()) return false;
    // The tab must also be one of this tab group's: a record written before the tab moved to
    // another tab group (here or on a device whose move has not arrived) would otherwise make the
    // tab group's selection a tab it does not hold, which it then shows as selected while its
    // records never name it (a wrong result). Such a tab counts as not here, as an unknown one
    // does: the local choice stays. ALastSelectedTabThatIsNotHereKeepsTheLocalChoice shows it.
    auto tab = collection.bookmarkWithServerID(*name, true);
    if (!tab || collection.accessor().parentLocalIDWithItem(tab) != tabGroup->localID) return false;
    return collection.setLastSelectedChildID(tab->localID, tabGroup);
}

void CloudTabGroupSyncCoordinator::_didApplyFetchedRecordToItem(const QNBookmarkItemRef& item, const QSRecord& record,
                                                                const CloudBookmarkItemConfiguration& configuration,
                                                                const ItemBeforeFetchedRecord& before, FoliosetCollection& collection,
                                                                const QSOperationGroup& group) {
    const auto& accessor = collection.accessor();
    auto& log = _log();
    if (configuration.knownKeys().contains("BackgroundImage") &&
        before.backgroundImageGeneration < lumora_generationForKey(record, configuration.generationKeyForKey("BackgroundImage"))) {
        _saveAssetsForBookmarkIfPresent(item, record, configuration, collection, group);
    }

    const std::int64_t parentID = accessor.parentLocalIDWithItem(item);
    auto parent = parentID == BookmarksRootID || parentID == QNBookmarkNotFoundID ? nullptr : accessor.copyItemWithLocalID(parentID, collection.database());
    if (accessor.itemTypeWithItem(item) == 0 && QNIsTabGroupFolder(accessor, parent)) {
        // The tab group may have named this tab as its last selected one before the tab arrived.
        // The name is read from the tab group's stored record only for a tab group of the private
        // database. A shared tab group's stored record is the shared one, which holds no choice of
        // this participant (at most the owner's, from before the share): read from it, a tab
        // arriving here would become this participant's selection and go up in its extras record,
        // overriding its own choice on all its devices. Its own choice is in its extras record,
        // which is read first.
        auto parentSyncData = itemSyncData(collection, parent);
        const QSRecord* named = parentSyncData.auxiliaryRecordForKey(tabGroupParticipantExtrasRecordAuxiliaryRecordKey);
        if (!named && parentSyncData.record() && lumora_isInPrivateDatabase(*parentSyncData.record())) named = &*parentSyncData.record();
        if (named && collection.lastSelectedChildID(parent) != item->localID &&
            _applyLastSelectedTabFromRecord(*named, parentSyncData.record() ? *parentSyncData.record() : *named, parent, collection)) {
            // The tab group's last-selected-tab field takes the naming record's generation; the
            // tab group is saved without raising any.
            for (const auto& field : collection.fieldsForModifiedAttributes(parent, QNBookmarkSyncModifiedAttributeLastSelectedTab)) {
                collection.setGenerationForField(lumora_generationForKey(*named, "LastSelectedTab"), field, parent, parentSyncData);
            }
            collection.saveBookmark(parent, std::move(parentSyncData), {});
        }
    }

    if (!_isRecentRecordOfSharedZone(record)) return;
    auto delegate = this->delegate();
    const std::string& participant = record.lastModifiedUserRecordName();
    const std::string& type = configuration.recordType();
    if (type != "TabGroupTab" && type != "TabGroupScopedBookmarkLeaf") return;
    if (!parent) {
        log.error("Shared tab group changes should have a valid parent bookmark with {}", {Pub(group.name)});
        return;
    }
    if (type == "TabGroupTab") {
        if (!delegate) return;
        const std::string uuid = accessor.copyUUIDWithItem(item).value_or("");
        const std::string tabGroupUUID = accessor.copyUUIDWithItem(parent).value_or("");
        const std::string title = itemText(accessor, item, "Title");
        if (before.wasCreated) {
            delegate->cloudTabGroupSyncCoordinatorDidAddTabWithUUID(*this, uuid, title, tabGroupUUID, participant);
        } else if (itemText(accessor, item, "URL") != before.address) {
            delegate->cloudTabGroupSyncCoordinatorDidNavigateInTabWithUUID(*this, uuid, title, tabGroupUUID, participant);
        }
        return;
    }
    // A scoped favourite: its list lies in the tab group.
    const std::int64_t tabGroupID = accessor.parentLocalIDWithItem(parent);
    auto tabGroup = tabGroupID == QNBookmarkNotFoundID ? nullptr : accessor.copyItemWithLocalID(tabGroupID, collection.database());
    if (!QNIsTabGroupFolder(accessor, tabGroup)) {
        log.error("Scoped bookmark changes should have a valid tab group with {}", {Pub(group.name)});
        return;
    }
    if (delegate) {
        delegate->cloudTabGroupSyncCoordinatorDidChangeScopedFavoritesInSharedTabGroupWithUUID(*this, accessor.copyUUIDWithItem(tabGroup).value_or(""),
                                                                                             participant);
    }
}

void CloudTabGroupSyncCoordinator::_noticeRemovedSharedTabIfNeeded(const QNBookmarkItemRef& item, const QSRecord& record, std::int64_t stateBefore,
                                                                   FoliosetCollection& collection, const QSOperationGroup& group) {
    if (record.recordType() != "TabGroupTab" || lumora_state(record) != 1 || stateBefore == 1 || !_isRecentRecordOfSharedZone(record)) return;
    const auto& accessor = collection.accessor();
    auto parent = accessor.copyItemWithLocalID(accessor.parentLocalIDWithItem(item), collection.database());
    if (!QNIsTabGroupFolder(accessor, parent)) {
        _log().error("Shared tab group changes should have a valid parent bookmark with {}", {Pub(group.name)});
        return;
    }
    if (auto delegate = this->delegate()) {
        delegate->cloudTabGroupSyncCoordinatorDidRemoveTabWithUUID(*this, accessor.copyUUIDWithItem(item).value_or(""), itemText(accessor, item, "Title"),
                                                                  accessor.copyUUIDWithItem(parent).value_or(""), record.lastModifiedUserRecordName());
    }
}

bool CloudTabGroupSyncCoordinator::_isRecentRecordOfSharedZone(const QSRecord& record) const {
    if (!bookmarkStore_->rootRecordNameForSecondaryRecordZoneID(record.recordID().zoneID)) return false;
    const auto modified = record.modificationDate();
    return modified && outside::dispatch::wallNow().secondsSince(*modified) <= kCollaborationNoticeMaximumAge;
}

void CloudTabGroupSyncCoordinator::_saveAssetsForBookmarkIfPresent(const QNBookmarkItemRef& item, const QSRecord& record,
                                                                   const CloudBookmarkItemConfiguration& configuration, FoliosetCollection& collection,
                                                                   const QSOperationGroup& group) {
    const auto& accessor = collection.accessor();
    std::optional<std::filesystem::path> source;
    if (auto value = itemFieldValue(record, configuration, "BackgroundImage"); value && value->asString() && !value->asString()->empty()) {
        source = *value->asString();
    }
    const std::string uuid = accessor.copyUUIDWithItem(item).value_or("");
    auto destination = lumora_startPageBackgroundImageFileURLForIdentifier(uuid);
    // The item names its image file while it has one: its syncing attributes take the image
    // from there, so a whole record built later (a move into a shared tab group's zone, a
    // renewal) carries the image. Without it such a record went without one, and the image was
    // lost to the other devices.
    accessor.setValue(source && destination ? Value(destination->string()) : Value(), "BackgroundImage", item);
    // A bookmark answers folder type 0, a tab group's: it is neither a profile nor a tab group.
    const std::int64_t subtype = accessor.itemTypeWithItem(item) == 1 ? accessor.folderTypeWithFolder(item) : -1;
    const bool tellDelegate = _isRecentRecordOfSharedZone(record);
    const std::string participant = record.lastModifiedUserRecordName();
    // The completion runs on the asset queue: it keeps no strong reference to the coordinator,
    // which goes on the main queue only.
    const outside::log::Handle* log = &_log();
    _saveAssetAtURL(source, destination, group, [weak = weak_from_this(), log, uuid, subtype, tellDelegate, participant, group](Err error) {
        if (error) {
            log->error("Failed to save asset with error: {} with {}", {Pub(lumora_errors::privacyPreservingDescription(error)), Pub(group.name)});
            return;
        }
        Value::Dictionary details{{QNBackgroundImageIdentifierUserInfoKey, Value(uuid)}};
        auto defaults = lumora_browserDefaults();
        if (subtype == QNProfileFolderSubtype) {
            lumora_addStringValue(*defaults, uuid, KRTProfilesWithSpecifiedStartPageBackgroundImage);
            details.insert_or_assign(QNIsProfileBackgroundImageUserInfoKey, Value(true));
        } else if (subtype == QNTabGroupFolderSubtype) {
            lumora_addStringValue(*defaults, uuid, KRTTabGroupsWithSpecifiedStartPageBackgroundImage);
        } else {
            log->error("Trying to save QSAsset from unsupported bookmark type with {}", {Pub(group.name)});
        }
        Velloway::lumora_postDistributedNotification(QNBackgroundImageFileDidChangeNotification, std::move(details));
        if (!tellDelegate) return;
        Queue::main()->async([weak, uuid, participant] {
            auto self = weak.lock();
            if (!self) return;
            if (auto delegate = self->delegate()) delegate->cloudTabGroupSyncCoordinatorDidChangeBackgroundImageInTabGroupWithUUID(*self, uuid, participant);
        });
    });
}

void CloudTabGroupSyncCoordinator::_saveAssetAtURL(std::optional<std::filesystem::path> source, std::optional<std::filesystem::path> destination,
                                                   const QSOperationGroup& /*group*/, ErrorCompletion completion) {
    if (!destination) {
        completion(QSMakeError(QSErrorCode::AssetNotAvailable, "Asset destination URL was not available."));
        return;
    }
    auto transaction = outside::ipc::Transaction::begin("Sync Coordinator Saving Assets");
    assetSavingQueue_->async([source = std::move(source), destination = std::move(*destination), completion = std::move(completion), transaction] {
        completion(replaceFile(source, destination));
    });
}

void CloudTabGroupSyncCoordinator::waitForAssetSavingForTesting() {
    assetSavingQueue_->sync([] {});
}

void CloudTabGroupSyncCoordinator::_adoptEarlierDeviceFoldersOfThisDevice(FoliosetCollection& collection, const std::string& thisDevice) {
    const auto& accessor = collection.accessor();
    const auto& database = collection.database();
    const auto kept = accessor.copyStateValueForKey(QNEarlierThisDeviceFoldersStateKey, database);
    // Without this device's identifier the list waits for an opening that has it.
    if (!kept || thisDevice.empty()) return;
    const std::string text(kept->begin(), kept->end());
    const bool adopted = collection.performDatabaseUpdatesWithTransaction(
        [&] {
            for (std::size_t at = 0; at < text.size();) {
                const std::size_t end = std::min(text.find(',', at), text.size());
                std::int64_t localID = QNBookmarkNotFoundID;
                std::from_chars(text.data() + at, text.data() + end, localID);
                at = end + 1;
                auto folder = accessor.copyItemWithLocalID(localID, database);
                if (!folder || accessor.itemTypeWithItem(folder) != 1 || accessor.folderTypeWithFolder(folder) != QNDeviceFolderSubtype) continue;
                if (isDeviceFolderMadeBy(accessor, folder, thisDevice)) continue;
                if (!accessor.setValues({{"CreationDeviceIdentifier", Value(thisDevice)}}, folder)) return false;
            }
            return accessor.setStateValue(std::nullopt, QNEarlierThisDeviceFoldersStateKey, database);
        },
        false);
    if (!adopted) lumora_tabGroupsLog().error("Failed to make the device folders of an earlier version this device's");
}

bool CloudTabGroupSyncCoordinator::_isInDeviceFolderOfThisDevice(const QNBookmarkItemRef& item, FoliosetCollection& collection) const {
    const auto& accessor = collection.accessor();
    // The device folder itself counts too: its own record expires and is renewed like those of
    // the items in it, and removed it would take this device's tabs along (lost).
    const std::string thisDevice = collectionConfiguration_.device().userUniqueDeviceIdentifier();
    if (isDeviceFolderMadeBy(accessor, item, thisDevice)) return true;
    const std::int64_t folderID = collection.bookmarkIdentifierOfAncestorWithSubtype(QNDeviceFolderSubtype, item);
    return folderID != QNBookmarkNotFoundID && isDeviceFolderMadeBy(accessor, accessor.copyItemWithLocalID(folderID, collection.database()), thisDevice);
}

bool CloudTabGroupSyncCoordinator::_markRecordExpiredForBookmark(const QNBookmarkItemRef& item, FoliosetCollection& collection) {
    const auto serverID = collection.accessor().copyServerIdWithItem(item).value_or("");
    _log().notice("Keeping bookmark with server ID {} of this device's device folder whose record expired on the server", {Pub(serverID)});
    const bool updated = collection.updateSyncDataForBookmark(item, [](QNBookmarkSyncData syncData) -> std::optional<QNBookmarkSyncData> {
        syncData.clearAllQSRecords();
        syncData.setHasRecordExpired(true);
        return syncData;
    });
    if (!serverID.empty()) collection.markBookmarkAsValidAfterHandlingExpiredServerChangeTokenErrorWithServerID(serverID);
    return updated;
}

std::optional<QSRecord> CloudTabGroupSyncCoordinator::_fullRecordForBookmark(const QNBookmarkItemRef& item, FoliosetCollection& collection) {
    auto configuration = _configurationForBookmark(item, collection);
    if (!configuration) return std::nullopt;
    std::optional<QSRecord> record;
    collection.updateSyncDataForBookmark(item, [&](QNBookmarkSyncData syncData) -> std::optional<QNBookmarkSyncData> {
        record = _recordForBookmark(item, syncData, *configuration, 0, collection);
        syncData.setHasRecordExpired(false);
        return syncData;
    });
    return record;
}

void CloudTabGroupSyncCoordinator::_getUpdatedRecordsIntoSet(std::vector<QSRecord>& updated, std::set<QSRecordID>& deleted, const QNBookmarkItemRef& item,
                                                             std::int64_t changeType, QNBookmarkSyncData& syncData,
                                                             const CloudBookmarkItemConfiguration& configuration, FoliosetCollection& collection,
                                                             const QSOperationGroup& /*group*/) {
    if (collectionConfiguration_.collectionType() != 1) return;
    // Profiles carry their settings records.
    if (configuration.recordType() == "Profile") return _getSettingRecordsForProfileChange(updated, deleted, item, collection);
    if (auto status = _readStatusRecordForBookmark(item, syncData, configuration, changeType, collection)) updated.push_back(*status);
    // This participant's placement and last selected tab of a shared tab group.
    if (auto extras = _tabGroupParticipantExtrasRecordForBookmark(item, syncData, configuration, changeType, collection)) updated.push_back(*extras);
    _getRenewedDeviceFolderRecords(updated, item, syncData, collection);
}

std::optional<QSRecord> CloudTabGroupSyncCoordinator::_readStatusRecordForBookmark(const QNBookmarkItemRef& item, QNBookmarkSyncData& syncData,
                                                                                  const CloudBookmarkItemConfiguration& configuration,
                                                                                  std::int64_t changeType, FoliosetCollection& collection) {
    if (configuration.recordType() != "TabGroupTab") return std::nullopt;
    const std::string serverID = collection.accessor().copyServerIdWithItem(item).value_or("");
    return CloudTabGroupReadStatusRecordForTab(syncData, serverID, syncData.generationForKey("ReadStatus"), changeType, syncData.modifiedAttributes(),
                                               bookmarksRecordZoneID());
}

std::optional<QSRecord> CloudTabGroupSyncCoordinator::_tabGroupParticipantExtrasRecordForBookmark(const QNBookmarkItemRef& item,
                                                                                                  QNBookmarkSyncData& syncData,
                                                                                                  const CloudBookmarkItemConfiguration& configuration,
                                                                                                  std::int64_t changeType,
                                                                                                  FoliosetCollection& collection) {
    if (configuration.recordType() != "TabGroup" || !syncData.record() || syncData.record()->recordID().zoneID == bookmarksRecordZoneID()) {
        return std::nullopt;
    }
    CloudTabGroupParticipantBuild build;
    build.serverID = collection.accessor().copyServerIdWithItem(item).value_or("");
    build.changeType = changeType;
    const std::uint64_t modified = syncData.modifiedAttributes();
    if (modified & QNBookmarkSyncModifiedAttributesOfPosition) build.modifiedAttributes |= CloudTabGroupModifiedAttributePosition;
    if (modified & QNBookmarkSyncModifiedAttributesOfParentFolder) build.modifiedAttributes |= CloudTabGroupModifiedAttributeParentFolder;
    if (modified & QNBookmarkSyncModifiedAttributeLastSelectedTab) build.modifiedAttributes |= CloudTabGroupModifiedAttributeLastSelectedTab;
    build.attributes = _syncingAttributesForBookmark(item, syncData, configuration, collection);
    const QSRecord* extras = syncData.auxiliaryRecordForKey(tabGroupParticipantExtrasRecordAuxiliaryRecordKey);
    const QSRecordValue* parent = extras ? extras->objectForKey("ParentFolder") : nullptr;
    const bool parentIsHere = parent && parent->asReference() && collection.bookmarkWithServerID(parent->asReference()->recordID.recordName, false);
    build.allAttributes = !(parentIsHere && changeType == 1);
    return CloudTabGroupParticipantExtrasRecordForTabGroup(syncData, build, bookmarksRecordZoneID());
}

std::optional<QSRecord> CloudTabGroupSyncCoordinator::_tabGroupParticipantPositionRecordForBookmark(
    const QNBookmarkItemRef& item, QNBookmarkSyncData& syncData, const CloudBookmarkItemConfiguration& /*configuration*/,
    std::uint64_t modifiedAttributes, const outside::Value::Dictionary& attributes, FoliosetCollection& collection) {
    CloudTabGroupParticipantBuild build;
    build.serverID = collection.accessor().copyServerIdWithItem(item).value_or("");
    build.changeType = 1;
    build.modifiedAttributes = modifiedAttributes;
    build.attributes = attributes;
    return CloudTabGroupParticipantPositionRecordForTabGroup(syncData, build, bookmarksRecordZoneID());
}

std::optional<QSRecord> CloudTabGroupSyncCoordinator::_tabGroupParticipantPositionRecordForBookmark(const QNBookmarkItemRef& item,
                                                                                                   QNBookmarkSyncData& syncData,
                                                                                                   const CloudBookmarkItemConfiguration& configuration,
                                                                                                   std::int64_t changeType,
                                                                                                   FoliosetCollection& collection) {
    if (configuration.recordType() != "TabGroup" || !syncData.record() || lumora_isInPrivateDatabase(*syncData.record())) return std::nullopt;
    constexpr std::uint64_t relevant = CloudTabGroupModifiedAttributePosition | CloudTabGroupModifiedAttributeLastSelectedTab;
    std::uint64_t mask = relevant;
    if (changeType != 0) {
        const std::uint64_t modified = syncData.modifiedAttributes();
        mask = ((modified & QNBookmarkSyncModifiedAttributesOfPosition) ? CloudTabGroupModifiedAttributePosition : 0) |
               ((modified & QNBookmarkSyncModifiedAttributeLastSelectedTab) ? CloudTabGroupModifiedAttributeLastSelectedTab : 0);
    }
    if (!(mask & relevant)) return std::nullopt;
    auto attributes = _syncingAttributesForBookmark(item, syncData, configuration, collection);
    if (changeType == 1) {
        std::erase_if(attributes, [&](const auto& entry) {
            if (entry.first == "Position") return !(mask & CloudTabGroupModifiedAttributePosition);
            if (entry.first == "LastSelectedTab") return !(mask & CloudTabGroupModifiedAttributeLastSelectedTab);
            return true;
        });
    }
    return _tabGroupParticipantPositionRecordForBookmark(item, syncData, configuration, mask, attributes, collection);
}

void CloudTabGroupSyncCoordinator::_getRenewedDeviceFolderRecords(std::vector<QSRecord>& updated, const QNBookmarkItemRef& item,
                                                                  QNBookmarkSyncData& syncData, FoliosetCollection& collection) {
    const auto& accessor = collection.accessor();
    const std::string thisDevice = collectionConfiguration_.device().userUniqueDeviceIdentifier();
    const bool isDeviceFolder = accessor.itemTypeWithItem(item) == 1 && accessor.folderTypeWithFolder(item) == QNDeviceFolderSubtype;
    const std::int64_t folderID = isDeviceFolder ? item->localID : collection.bookmarkIdentifierOfAncestorWithSubtype(QNDeviceFolderSubtype, item);
    if (folderID == QNBookmarkNotFoundID) return;
    auto folder = isDeviceFolder ? item : accessor.copyItemWithLocalID(folderID, collection.database());
    // Only this device's folders are renewed; another device renews its own.
    if (!isDeviceFolderMadeBy(accessor, folder, thisDevice)) return;
    const bool folderExpired = !isDeviceFolder && itemSyncData(collection, folder).hasRecordExpired();
    // Whichever item of the tree the server let go, the whole tree is saved again with this
    // change, not only when the changed item's own sync data says its record expired. Asked of
    // the changed item alone, a change of an item that never expired (a tab added after the
    // others expired) would renew the device folders but leave the expired records off the
    // server, so every other device would lose those tabs until each of them changed here (lost
    // data). ThisDevicesDeviceFolderOutlivesItsExpiredRecords adds such a tab and reads the
    // whole tree back on a third device.
    std::vector<QNBookmarkItemRef> descendants;
    bool expired = syncData.hasRecordExpired() || folderExpired;
    collection.enumerateDescendantsOfBookmarkID(folderID, [&](const QNBookmarkItemRef& descendant) {
        if (descendant->localID == item->localID) return;
        expired = expired || itemSyncData(collection, descendant).hasRecordExpired();
        descendants.push_back(descendant);
    });
    if (expired) {
        syncData.setHasRecordExpired(false);
        _log().notice("Saving every record of the device folder with local ID {} again since records of it expired", {Pub(folderID)});
        if (folderExpired) {
            if (auto record = _fullRecordForBookmark(folder, collection)) updated.push_back(*record);
        }
        for (const auto& descendant : descendants) {
            if (auto record = _fullRecordForBookmark(descendant, collection)) updated.push_back(*record);
        }
    }
    // Every change in this device's device folders renews all of them.
    for (const auto& deviceFolder : collection.bookmarksWithSubtype(QNDeviceFolderSubtype)) {
        if (!isDeviceFolderMadeBy(accessor, deviceFolder, thisDevice)) continue;
        const QSRecordID* ownID = nullptr;
        if (deviceFolder->localID == item->localID && syncData.record()) ownID = &syncData.record()->recordID();
        if (ownID) {
            bool renewed = false;
            for (auto& record : updated) {
                if (record.recordID() != *ownID) continue;
                renewDeviceFolderRecord(record);
                renewed = true;
            }
            // The change wrote nothing of the folder itself: its full record goes with the others.
            auto configuration = renewed ? nullptr : _configurationForBookmark(item, collection);
            if (auto record = configuration ? _recordForBookmark(item, syncData, *configuration, 0, collection) : std::nullopt) {
                renewDeviceFolderRecord(*record);
                updated.push_back(std::move(*record));
            }
            continue;
        }
        if (auto record = _fullRecordForBookmark(deviceFolder, collection)) {
            renewDeviceFolderRecord(*record);
            // A folder saved above again, with its lifetime this time.
            std::erase_if(updated, [&](const QSRecord& other) { return other.recordID() == record->recordID(); });
            updated.push_back(std::move(*record));
        }
    }
}

void CloudTabGroupSyncCoordinator::_getSettingRecordsForProfileChange(std::vector<QSRecord>& updated, std::set<QSRecordID>& deleted,
                                                                      const QNBookmarkItemRef& profile, FoliosetCollection& collection) {
    // Kept here as changed until the switch is on again.
    if (!KRTFeatureAvailability::isNewTabAndWindowSyncingEnabled()) return;
    const std::string parentServerID = collection.accessor().copyServerIdWithItem(profile).value_or("");
    if (parentServerID.empty()) return;
    for (const auto& change : collection.allSettingsChangesForParentWithID(profile->localID)) {
        if (change.changeType == 2) {
            if (!change.record) {
                collection.deleteSettingWithIdentifier(change.identifier, profile);
                continue;
            }
            // Forgotten here once the server deleted it.
            deleted.insert(change.record->recordID());
            settingRecordsBeingDeleted_[change.record->recordID()] = {profile->localID, change.identifier};
            continue;
        }
        updated.push_back(_createSettingQSRecordFromFieldRecord(settingChangeOfItem(change, parentServerID)));
    }
}

std::set<QSRecordID> CloudTabGroupSyncCoordinator::_deletedSettingRecordIDsToDelete(FoliosetCollection& collection) {
    std::set<QSRecordID> out;
    for (const auto& change : collection.settingsChangesForAllDeletedSettings()) {
        if (!change.record) {
            collection.deleteSettingWithIdentifier(change.identifier);
            continue;
        }
        // Kept by the collection until the server deleted it.
        out.insert(change.record->recordID());
        settingRecordsBeingDeleted_[change.record->recordID()] = {QNBookmarkNotFoundID, change.identifier};
    }
    return out;
}

QNBookmarkItemRef CloudTabGroupSyncCoordinator::_parentOfSettingRecord(const QSRecord& record, FoliosetCollection& collection) const {
    const QSRecordValue* parent = record.objectForKey("Parent");
    const QSReference* reference = parent ? parent->asReference() : nullptr;
    return reference ? collection.bookmarkWithServerID(reference->recordID.recordName, true) : nullptr;
}

std::vector<CloudBookmarkObjectClass> CloudTabGroupSyncCoordinator::_supportedSettingsRecordTypes() {
    return {CloudBookmarkObjectClass::Number, CloudBookmarkObjectClass::String, CloudBookmarkObjectClass::Data};
}

bool CloudTabGroupSyncCoordinator::_didSaveSettingRecord(const QSRecord& record, const QNBookmarkItemRef& bookmark, FoliosetCollection& collection) {
    const auto supported = _supportedSettingsRecordTypes();
    const auto name = CloudTabGroupValueForKey("SettingName", {CloudBookmarkObjectClass::String}, record, *_settingsTransformerForKey("SettingName"));
    const auto value = CloudTabGroupValueForKey("Value", std::set<CloudBookmarkObjectClass>(supported.begin(), supported.end()), record,
                                                *_settingsTransformerForKey("Value"));
    if (!bookmark || !name.value.asString()) return false;
    return collection.resetModifiedStateForSetting(*name.value.asString(), record, value.value, bookmark->localID);
}

void CloudTabGroupSyncCoordinator::_didDeleteSettingRecordsWithIDs(const std::vector<QSRecordID>& recordIDs, FoliosetCollection& collection) {
    for (const auto& id : recordIDs) {
        auto found = settingRecordsBeingDeleted_.find(id);
        if (found == settingRecordsBeingDeleted_.end()) continue;
        if (found->second.first == QNBookmarkNotFoundID) {
            collection.deleteSettingWithIdentifier(found->second.second);
        } else if (auto parent = collection.accessor().copyItemWithLocalID(found->second.first, collection.database())) {
            collection.deleteSettingWithIdentifier(found->second.second, parent);
        }
        settingRecordsBeingDeleted_.erase(found);
    }
}

std::optional<QSRecord> CloudTabGroupSyncCoordinator::_handleUpdatedSettingRecord(const QSRecord& record, FoliosetCollection& collection,
                                                                                  const QSOperationGroup& group) {
    auto parent = _parentOfSettingRecord(record, collection);
    if (!parent) {
        // Its item comes later in this fetch: applied when it arrives. One that names no item
        // is dropped there, with its error.
        _addAuxiliaryRecord(record, _referencedRecordID(record, "Parent"), collection, group);
        return std::nullopt;
    }
    auto fields = _fieldFromSettingsRecord(record);
    const std::string parentServerID = collection.accessor().copyServerIdWithItem(parent).value_or("");
    if (!collection.saveSettings(fields, parent->localID, parentServerID)) return std::nullopt;
    // A record without a setting name held nothing to store.
    if (fields.empty()) return std::nullopt;
    const auto& [name, field] = *fields.begin();
    collection.resetModifiedStateForSetting(name, record, field.value, parent->localID);
    // A newer change made here stays; it goes back over the server's copy at once. Each setting
    // the item has is merged into the fetched field; a local one that is newer answers with the
    // record of its change. A change that does not go back here stays listed, so the next round
    // of the sync sends it.
    KRTCRDTField fetched = field;
    std::optional<QSRecord> toSave;
    for (const auto& [localName, localField] : collection.settingsForBookmarkWithID(parent->localID)) {
        if (fetched.mergeWithField(localField) != KRTComparisonResult::Ascending) continue;
        auto change = collection.settingChangeWithName(localName, parent->localID);
        if (change && !parentServerID.empty()) toSave = _createSettingQSRecordFromFieldRecord(settingChangeOfItem(*change, parentServerID));
    }
    return toSave;
}

QSRecord CloudTabGroupSyncCoordinator::_createSettingQSRecordFromFieldRecord(const CloudTabGroupSettingChange& change) const {
    return CloudTabGroupSettingRecordForChange(change);
}

void CloudTabGroupSyncCoordinator::_handleDeletedSettingRecord(const QSRecordID& recordID, FoliosetCollection& collection, const QSOperationGroup& group) {
    const bool removed =
        collection.performDatabaseUpdatesWithTransaction([&] { return collection.deleteSettingsRecordWithServerID(recordID.recordName); }, false);
    if (!removed) _log().error("Failed to delete the setting of record {} with {}", {Pub(recordID.description()), Pub(group.name)});
}
