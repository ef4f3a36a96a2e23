// The tab group engine's sync-down bookkeeping in the collection's state table.
#include <sqlite3.h>

#include <algorithm>

#include "Outside/Base/Coding.h"
#include "Outside/Folioset/BookmarkDatabase/_FoliosetStore.h"
#include "Outside/Folioset/TabCollection/FoliosetCollection.h"
#include "Outside/SQLite/KRTSQLiteDatabase.h"
#include "Outside/SQLite/KRTSQLiteExecute.h"
#include "Outside/SQLite/KRTSQLiteRow.h"
#include "Outside/SQLite/KRTSQLiteStatement.h"

using outside::Data;
using outside::Value;

namespace {

constexpr const char* kPrivateDatabaseTokenKey = "TabGroupSync.PrivateDatabaseServerChangeToken";
constexpr const char* kSharedDatabaseTokenKey = "TabGroupSync.SharedDatabaseServerChangeToken";
// Followed by the length-prefixed zone and owner names; the value holds both names, the token
// and the more-coming flag, so the entries can be listed without parsing keys.
constexpr const char* kZoneStatePrefix = "TabGroupSync.Zone.";
constexpr const char* kLastKnownMinimumSyncAPIVersionKey = "TabGroupSync.LastKnownMinimumSyncAPIVersion";
constexpr const char* kUserHasSharedTabGroupsKey = "TabGroupSync.UserHasSharedTabGroups";
constexpr const char* kHandlingExpiredTokenKey = "TabGroupSync.HandlingExpiredServerChangeToken";
constexpr const char* kValidAfterExpiredTokenPrefix = "TabGroupSync.ValidAfterExpiredToken.";
// Followed by the length-prefixed zone and owner names (and for records the record name); the
// value holds the names, so the entries can be listed without parsing keys.
constexpr const char* kZoneNeedingFullRefreshPrefix = "TabGroupSync.ZoneNeedingFullRefresh.";
constexpr const char* kRecordToRefreshPrefix = "TabGroupSync.RecordToRefresh.";
constexpr const char* kRecordToDeletePrefix = "TabGroupSync.RecordToDelete.";

std::string zoneStateKey(const QSRecordZoneID& zoneID) {
    return kZoneStatePrefix + std::to_string(zoneID.zoneName.size()) + "." + zoneID.zoneName + zoneID.ownerName;
}

std::optional<QSServerChangeToken> tokenFromData(const std::optional<Data>& data) {
    if (!data) return std::nullopt;
    return QSServerChangeToken{std::string(data->begin(), data->end())};
}

std::optional<Data> dataFromToken(const std::optional<QSServerChangeToken>& token) {
    if (!token) return std::nullopt;
    return Data(token->opaque.begin(), token->opaque.end());
}

std::string zoneKeyPart(const QSRecordZoneID& zoneID) {
    return std::to_string(zoneID.zoneName.size()) + "." + zoneID.zoneName + std::to_string(zoneID.ownerName.size()) + "." + zoneID.ownerName;
}

std::optional<Data> encodedRecordID(const std::string& zone, const std::string& owner, const std::optional<std::string>& record) {
    Value::Dictionary entry{{"zone", Value(zone)}, {"owner", Value(owner)}};
    if (record) entry.emplace("record", Value(*record));
    auto bytes = outside::cbor::encode(Value(std::move(entry)));
    if (!bytes.ok()) return std::nullopt;
    return *bytes;
}

// Each entry under `prefix` that names a zone (its "zone" and "owner" strings), in key order,
// with its decoded value. Outside input (the file is shared): anything unreadable is skipped.
void forEachZoneEntry(const std::shared_ptr<KRTSQLiteDatabase>& connection, const char* prefix,
                      const std::function<void(const QSRecordZoneID&, const Value&)>& visit) {
    auto rows = KRTSQLiteDatabaseFetch(connection, "SELECT value FROM state WHERE substr(key, 1, length(?1)) = ?1 ORDER BY key", {Value(std::string(prefix))});
    while (auto row = rows.nextObject()) {
        auto bytes = row->dataAtIndex(0);
        if (!bytes) continue;
        auto value = outside::cbor::decode(*bytes);
        if (!value.ok()) continue;
        const auto* zone = value->find("zone");
        const auto* owner = value->find("owner");
        if (!zone || !owner || !zone->asString() || !owner->asString()) continue;
        visit(QSRecordZoneID(*zone->asString(), *owner->asString()), *value);
    }
    if (rows.statement()) rows.statement()->invalidate();
}

// The entries under `prefix`, each its zone and (for records) the record name.
std::vector<std::pair<QSRecordZoneID, std::string>> storedRecordIDs(const std::shared_ptr<KRTSQLiteDatabase>& connection, const char* prefix) {
    std::vector<std::pair<QSRecordZoneID, std::string>> out;
    forEachZoneEntry(connection, prefix, [&](const QSRecordZoneID& zone, const Value& value) {
        const auto* record = value.find("record");
        out.emplace_back(zone, record && record->asString() ? *record->asString() : std::string());
    });
    return out;
}

bool removeStateWithPrefix(const std::shared_ptr<KRTSQLiteDatabase>& connection, const std::string& prefix) {
    return _KRTSQLiteDatabaseExecuteAndReturnError(connection, nullptr, "DELETE FROM state WHERE substr(key, 1, length(?1)) = ?1",
                                                   {Value(prefix)}) == SQLITE_DONE;
}

}  // namespace

std::optional<QSServerChangeToken> FoliosetCollection::lastPrivateDatabaseServerChangeToken() const {
    if (isHandlingExpiredServerChangeTokenError()) return std::nullopt;
    return tokenFromData(outside::folioset::stateValue(database_->connection(), kPrivateDatabaseTokenKey));
}

bool FoliosetCollection::setLastPrivateDatabaseServerChangeToken(const std::optional<QSServerChangeToken>& token) {
    return outside::folioset::setStateValue(database_->connection(), kPrivateDatabaseTokenKey, dataFromToken(token));
}

std::optional<QSServerChangeToken> FoliosetCollection::lastSharedDatabaseServerChangeToken() const {
    if (isHandlingExpiredServerChangeTokenError()) return std::nullopt;
    return tokenFromData(outside::folioset::stateValue(database_->connection(), kSharedDatabaseTokenKey));
}

bool FoliosetCollection::setLastSharedDatabaseServerChangeToken(const std::optional<QSServerChangeToken>& token) {
    return outside::folioset::setStateValue(database_->connection(), kSharedDatabaseTokenKey, dataFromToken(token));
}

void FoliosetCollection::getRecordZoneIDsWithMoreRecordsComingForSyncDown(std::vector<QSRecordZoneID>& moreComing,
                                                                         std::map<QSRecordZoneID, QSServerChangeToken>& lastServerChangeTokens) const {
    moreComing.clear();
    lastServerChangeTokens.clear();
    const bool recovering = isHandlingExpiredServerChangeTokenError();
    forEachZoneEntry(database_->connection(), kZoneStatePrefix, [&](const QSRecordZoneID& zoneID, const Value& value) {
        const auto* more = value.find("more");
        if (more && more->asBool().value_or(false)) moreComing.push_back(zoneID);
        const auto* token = value.find("token");
        if (!recovering && token && token->asString()) lastServerChangeTokens[zoneID] = QSServerChangeToken{*token->asString()};
    });
}

bool FoliosetCollection::setLastServerChangeToken(const std::optional<QSServerChangeToken>& token, bool hasMoreRecordsComing,
                                                  const QSRecordZoneID& zoneID) {
    Value::Dictionary entry{{"zone", Value(zoneID.zoneName)}, {"owner", Value(zoneID.ownerName)}, {"more", Value(hasMoreRecordsComing)}};
    if (token) entry.emplace("token", Value(token->opaque));
    auto bytes = outside::cbor::encode(Value(std::move(entry)));
    if (!bytes.ok()) return false;
    return outside::folioset::setStateValue(database_->connection(), zoneStateKey(zoneID), *bytes);
}

std::optional<QSServerChangeToken> FoliosetCollection::lastServerChangeTokenForRecordZoneID(const QSRecordZoneID& zoneID) const {
    // Outside input (the file is shared): an unreadable entry keeps no token.
    auto bytes = outside::folioset::stateValue(database_->connection(), zoneStateKey(zoneID));
    if (!bytes) return std::nullopt;
    auto value = outside::cbor::decode(*bytes);
    if (!value.ok()) return std::nullopt;
    const auto* token = value->find("token");
    if (!token || !token->asString()) return std::nullopt;
    return QSServerChangeToken{*token->asString()};
}

bool FoliosetCollection::deleteRecordZoneSyncMetadataForRecordZoneID(const QSRecordZoneID& zoneID) {
    return outside::folioset::setStateValue(database_->connection(), zoneStateKey(zoneID), std::nullopt) &&
           outside::folioset::setStateValue(database_->connection(), kZoneNeedingFullRefreshPrefix + zoneKeyPart(zoneID), std::nullopt);
}

bool FoliosetCollection::markRecordZoneIDNeedsFullRefresh(const QSRecordZoneID& zoneID) {
    auto bytes = encodedRecordID(zoneID.zoneName, zoneID.ownerName, std::nullopt);
    return bytes && outside::folioset::setStateValue(database_->connection(), kZoneNeedingFullRefreshPrefix + zoneKeyPart(zoneID), bytes);
}

std::size_t FoliosetCollection::numberOfRecordZonesNeedingFullRefresh() const {
    return storedRecordIDs(database_->connection(), kZoneNeedingFullRefreshPrefix).size();
}

std::set<QSRecordZoneID> FoliosetCollection::markRecordZoneIDsThatNeedFullRefreshAsHavingMoreRecordsComing() {
    std::set<QSRecordZoneID> zones;
    for (const auto& [zone, unused] : storedRecordIDs(database_->connection(), kZoneNeedingFullRefreshPrefix)) zones.insert(zone);
    if (zones.empty()) return zones;
    const bool done = performDatabaseUpdatesWithTransaction(
        [&] {
            for (const auto& zone : zones) {
                if (!setLastServerChangeToken(std::nullopt, true, zone)) return false;
            }
            return removeStateWithPrefix(database_->connection(), kZoneNeedingFullRefreshPrefix);
        },
        false);
    return done ? zones : std::set<QSRecordZoneID>{};
}

namespace {

std::set<QSRecordID> storedRecordIDsWithNames(const std::shared_ptr<KRTSQLiteDatabase>& connection, const char* prefix) {
    std::set<QSRecordID> out;
    for (const auto& [zone, name] : storedRecordIDs(connection, prefix)) {
        if (!name.empty()) out.insert(QSRecordID(name, zone));
    }
    return out;
}

bool storeRecordID(const std::shared_ptr<KRTSQLiteDatabase>& connection, const char* prefix, const QSRecordID& recordID, bool present) {
    const std::string key = std::string(prefix) + zoneKeyPart(recordID.zoneID) + recordID.recordName;
    if (!present) return outside::folioset::setStateValue(connection, key, std::nullopt);
    auto bytes = encodedRecordID(recordID.zoneID.zoneName, recordID.zoneID.ownerName, recordID.recordName);
    return bytes && outside::folioset::setStateValue(connection, key, bytes);
}

}  // namespace

std::set<QSRecordID> FoliosetCollection::recordIDsToRefresh() const {
    return storedRecordIDsWithNames(database_->connection(), kRecordToRefreshPrefix);
}

bool FoliosetCollection::addRecordIDToRefresh(const QSRecordID& recordID) {
    return storeRecordID(database_->connection(), kRecordToRefreshPrefix, recordID, true);
}

bool FoliosetCollection::removeRecordIDToRefresh(const QSRecordID& recordID) {
    return storeRecordID(database_->connection(), kRecordToRefreshPrefix, recordID, false);
}

std::set<QSRecordID> FoliosetCollection::recordIDsToDelete() const {
    return storedRecordIDsWithNames(database_->connection(), kRecordToDeletePrefix);
}

bool FoliosetCollection::addRecordIDToDelete(const QSRecordID& recordID) {
    return storeRecordID(database_->connection(), kRecordToDeletePrefix, recordID, true);
}

bool FoliosetCollection::removeRecordIDToDelete(const QSRecordID& recordID) {
    return storeRecordID(database_->connection(), kRecordToDeletePrefix, recordID, false);
}

bool FoliosetCollection::clearAllLastServerChangeTokens() {
    return setLastPrivateDatabaseServerChangeToken(std::nullopt) && setLastSharedDatabaseServerChangeToken(std::nullopt) &&
           removeStateWithPrefix(database_->connection(), kZoneStatePrefix);
}

std::int64_t FoliosetCollection::lastKnownMinimumSyncAPIVersion() const {
    return outside::folioset::stateInteger(database_->connection(), kLastKnownMinimumSyncAPIVersionKey).value_or(0);
}

bool FoliosetCollection::setLastKnownMinimumSyncAPIVersion(std::int64_t version) {
    return outside::folioset::setStateInteger(database_->connection(), kLastKnownMinimumSyncAPIVersionKey, version);
}

bool FoliosetCollection::userHasSharedTabGroups() const {
    return outside::folioset::stateInteger(database_->connection(), kUserHasSharedTabGroupsKey).value_or(0) != 0;
}

bool FoliosetCollection::setHasSharedTabGroups(bool has) {
    return outside::folioset::setStateInteger(database_->connection(), kUserHasSharedTabGroupsKey, has ? 1 : 0);
}

bool FoliosetCollection::isHandlingExpiredServerChangeTokenError() const {
    return outside::folioset::stateInteger(database_->connection(), kHandlingExpiredTokenKey).value_or(0) != 0;
}

bool FoliosetCollection::beginHandlingExpiredServerChangeTokenError() {
    return performDatabaseUpdatesWithTransaction(
        [&] {
            return removeStateWithPrefix(database_->connection(), kValidAfterExpiredTokenPrefix) &&
                   outside::folioset::setStateInteger(database_->connection(), kHandlingExpiredTokenKey, 1);
        },
        false);
}

bool FoliosetCollection::markBookmarkAsValidAfterHandlingExpiredServerChangeTokenErrorWithServerID(const std::string& serverID) {
    if (!isHandlingExpiredServerChangeTokenError()) return true;
    return outside::folioset::setStateInteger(database_->connection(), kValidAfterExpiredTokenPrefix + serverID, 1);
}

bool FoliosetCollection::finishHandlingExpiredServerChangeTokenErrorIfPossibleUsingDeleteRecordBlock(
    const std::function<void(const std::string& serverID)>& deleteRecord) {
    if (!isHandlingExpiredServerChangeTokenError()) return true;
    // Items that were saved once (their sync data holds a record) and that the full fetch did
    // not name: the server no longer has them. Items never saved are local only and stay. Items
    // deleted here whose deletion waits to be sent count too (their sync data is kept with the
    // deletion): left out, that deletion of a record the server no longer has would outlive the
    // recovery and be sent.
    std::vector<std::string> gone;
    auto rows = KRTSQLiteDatabaseFetch(database_->connection(),
                                       "SELECT server_id, sync_data FROM items WHERE server_id IS NOT NULL AND sync_data IS NOT NULL "
                                       "AND NOT EXISTS (SELECT 1 FROM state WHERE state.key = ?1 || items.server_id) "
                                       "UNION ALL SELECT server_id, deleted_sync_data FROM changes WHERE change_type = 2 AND server_id IS NOT NULL "
                                       "AND deleted_sync_data IS NOT NULL AND NOT EXISTS (SELECT 1 FROM state WHERE state.key = ?1 || changes.server_id)",
                                       {Value(std::string(kValidAfterExpiredTokenPrefix))});
    while (auto row = rows.nextObject()) {
        auto serverID = row->stringAtIndex(0);
        auto bytes = row->dataAtIndex(1);
        if (!serverID || !bytes) continue;
        auto syncData = QNBookmarkSyncData::syncDataWithContentsOfData(*bytes);
        if (syncData && syncData->record() && syncData->record()->recordChangeTag() && std::find(gone.begin(), gone.end(), *serverID) == gone.end()) {
            gone.push_back(*serverID);
        }
    }
    if (rows.statement()) rows.statement()->invalidate();
    for (const auto& serverID : gone) deleteRecord(serverID);
    return performDatabaseUpdatesWithTransaction(
        [&] {
            return removeStateWithPrefix(database_->connection(), kValidAfterExpiredTokenPrefix) &&
                   outside::folioset::setStateValue(database_->connection(), kHandlingExpiredTokenKey, std::nullopt);
        },
        false);
}

bool FoliosetCollection::clearSyncStateOfEngine() {
    return clearAllLastServerChangeTokens() && removeStateWithPrefix(database_->connection(), std::string("SyncData.")) &&
           outside::folioset::setStateValue(database_->connection(), kLastKnownMinimumSyncAPIVersionKey, std::nullopt) &&
           outside::folioset::setStateValue(database_->connection(), kUserHasSharedTabGroupsKey, std::nullopt) &&
           outside::folioset::setStateValue(database_->connection(), kHandlingExpiredTokenKey, std::nullopt) &&
           removeStateWithPrefix(database_->connection(), kValidAfterExpiredTokenPrefix) &&
           removeStateWithPrefix(database_->connection(), kZoneNeedingFullRefreshPrefix) &&
           removeStateWithPrefix(database_->connection(), kRecordToRefreshPrefix) &&
           removeStateWithPrefix(database_->connection(), kRecordToDeletePrefix) &&
           removeStateWithPrefix(database_->connection(), outside::folioset::kDeletedSettingStatePrefix);
}

bool FoliosetCollection::clearAllSyncData() {
    return performDatabaseUpdatesWithTransaction([&] { return accessor_.clearAllSyncDataWithDatabase(database_) && clearSyncStateOfEngine(); }, false);
}

bool FoliosetCollection::clearSyncDataAfterNimbraVaultringReset() {
    return performDatabaseUpdatesWithTransaction(
        [&] {
            for (const auto& [localID, parentID] : accessor_.copyLocalIDsAndParentLocalIDsOfAllItems(database_)) {
                auto item = accessor_.copyItemWithLocalID(localID, database_);
                if (!item || !accessor_.copySyncDataWithItem(item)) continue;
                const bool kept = updateSyncDataForBookmark(item, [](QNBookmarkSyncData syncData) -> std::optional<QNBookmarkSyncData> {
                    syncData.clearAllQSRecords();
                    return syncData;
                });
                if (!kept) return false;
            }
            return accessor_.setStateValue(std::nullopt, outside::folioset::kDatabaseSyncDataKey, database_) && clearSyncStateOfEngine() &&
                   accessor_.generateChangesForAllRecordsWithDatabase(database_);
        },
        false);
}

std::int64_t FoliosetCollection::bookmarkIdentifierOfFolderAncestorWithSubtype(std::int64_t subtype, const QNBookmarkItemRef& item) const {
    if (!item) return QNBookmarkNotFoundID;
    std::int64_t parent = accessor_.parentLocalIDWithItem(item);
    // A damaged tree cannot loop the walk: it is bounded by the number of items.
    for (int steps = 0; parent != QNBookmarkNotFoundID && steps < 100000; ++steps) {
        auto ancestor = accessor_.copyItemWithLocalID(parent, database_);
        if (!ancestor) break;
        if (parent != BookmarksRootID && accessor_.itemTypeWithItem(ancestor) == 1 && accessor_.folderTypeWithFolder(ancestor) == subtype) return parent;
        if (parent == BookmarksRootID) break;
        parent = accessor_.parentLocalIDWithItem(ancestor);
    }
    return QNBookmarkNotFoundID;
}
