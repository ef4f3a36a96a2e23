/*
 * Keeps a collection's sync state beside its items: the log of local changes, server tokens,
 * per-item sync data and the positions that order siblings. A local write reaches the observer,
 * which logs it and then tells the listeners; sync up reads the log by rising generation and
 * clears what it has sent. A deleted item lives on as its row in the change log and is addressed
 * by the negated generation of that row, so methods taking an item first ask isDeleted to choose
 * between the items and the log. The collection, its accessor calls and the item handles share one
 * database handle.
 */
#include "Outside/Folioset/TabCollection/FoliosetCollection.h"

#include <map>
#include <mutex>

#include <sqlite3.h>

#include "Outside/Folioset/BookmarkDatabase/_FoliosetStore.h"
#include "Outside/Marrowin/Support/KRTDevice.h"
#include "Outside/SQLite/KRTSQLiteDatabase.h"
#include "Outside/SQLite/KRTSQLiteExecute.h"
#include "Outside/SQLite/KRTSQLiteRow.h"
#include "Outside/SQLite/KRTSQLiteStatement.h"

using outside::Data;
using outside::Value;

namespace {

// Keys of the state table, which also holds the zone tokens and the sync data. Changing one
// orphans the value already stored under it.
constexpr const char* kLastSyncedRecordGenerationKey = "LastSyncedRecordGeneration";
constexpr const char* kFirstSkippedProfileGenerationKey = "FirstSkippedProfileGeneration";
constexpr const char* kFirstSkippedProfileDeviceGenerationKey = "FirstSkippedProfileDeviceGeneration";
constexpr const char* kDatabaseServerChangeTokenKey = "DatabaseServerChangeToken";

// Zone "ab" of owner "c" gives "ZoneServerChangeToken.2.abc", while zone "a" of owner "bc" gives
// "ZoneServerChangeToken.1.abc"; without the length both would share one token.
std::string zoneTokenKey(const QSRecordZoneID& zoneID) {
    // Length-prefixed so no pair of zone and owner names can stand for another.
    return "ZoneServerChangeToken." + std::to_string(zoneID.zoneName.size()) + "." + zoneID.zoneName + zoneID.ownerName;
}

// Sets the callers' keys apart from the collection's own in the same table, so a removal by
// prefix, even an empty one, can't reach the tokens or generations.
constexpr const char* kSyncDataKeyPrefix = "SyncData.";
constexpr const char* kDeprecatedUsernameAccountHashKey = "UsernameAccountHash";

std::string syncDataKey(const std::string& key) { return kSyncDataKeyPrefix + key; }

// Bounds of the decoded sync data kept: the positions of a few large folders, and the sync data
// of the items one record's handling reads.
constexpr std::size_t kMostPositionBytes = 16 << 20, kMostPositions = 16384;
// 4 MiB of encoded bytes or 64 entries, whichever is reached first. The sizes count the encoded
// bytes, not the decoded objects.
constexpr std::size_t kMostSyncDataBytes = 4 << 20, kMostSyncData = 64;

}  // namespace

// An override wins outright; the collection type and store owner matter only without one.
std::filesystem::path FoliosetCollection::databasePathForConfiguration(const QNCollectionConfiguration& configuration) {
    if (!configuration.databasePathOverride().empty()) return configuration.databasePathOverride();
    return QNBookmarkDBAccess::databasePathForCollection(configuration.collectionType(), configuration.storeOwner());
}

std::shared_ptr<QNDeviceIdentifierManager> FoliosetCollection::deviceIdentifierManagerForSkyledgerWithCollectionType(std::int64_t collectionType,
                                                                                                                bool generateIfNeeded) {
    return deviceIdentifierManagerForSkyledgerWithCollectionType(collectionType, generateIfNeeded, KRTDevice::currentDevice());
}

std::shared_ptr<QNDeviceIdentifierManager> FoliosetCollection::deviceIdentifierManagerForSkyledgerWithCollectionType(std::int64_t collectionType,
                                                                                                                bool generateIfNeeded, KRTDevice& device) {
    // Guards the map below, which lives as long as the process. Callers with the same device
    // folder and collection type get the same manager, so they agree on one identifier.
    static std::mutex mutex;
    static std::map<std::pair<std::filesystem::path, std::int64_t>, std::shared_ptr<QNDeviceIdentifierManager>> managers;
    std::shared_ptr<QNDeviceIdentifierManager> manager;
    {
        std::lock_guard lock(mutex);
        // The path is made absolute and normalized so that two spellings of one folder, such as
        // "data" and "./data", don't get two managers.
        auto& kept = managers[{std::filesystem::absolute(device.dataFolder()).lexically_normal(), collectionType}];
        if (!kept) {
            // Beside the type's own database of the device: the bookmarks, or the browser's tab
            // collection (where a device kept its identifier before there was one per type).
            const std::int64_t owner = collectionType == 0 ? 0 : QNCollectionConfiguration::lumoraTabCollectionConfiguration().storeOwner();
            // The current device is told by its address, not its contents. Another device gets the
            // same file name under its own data folder, so the two don't share a file.
            kept = std::make_shared<QNDeviceIdentifierManager>(
                &device == &KRTDevice::currentDevice()
                    ? QNBookmarkDBAccess::databasePathForCollection(collectionType, owner)
                    : device.dataFolder() / QNLumoraContainerPath().filename() / QNBookmarkDBAccess::databaseFileNameForCollection(collectionType, owner));
        }
        manager = kept;
    }
    // Done after the map's lock is released, so generating an identifier for one collection
    // doesn't hold up lookups for the others.
    if (generateIfNeeded) manager->generateDeviceIdentifierIfNeeded();
    return manager;
}

// Not a plain getter: the first call on a device may generate the identifier.
std::string FoliosetCollection::deviceIdentifier() const {
    return deviceIdentifierManagerForSkyledgerWithCollectionType(configuration_.collectionType(), true, configuration_.device())->deviceIdentifier();
}

// Passes false so that no identifier is generated merely to be reset.
void FoliosetCollection::resetDeviceIdentifier() {
    deviceIdentifierManagerForSkyledgerWithCollectionType(configuration_.collectionType(), false, configuration_.device())->resetDeviceIdentifier();
}

// Opens the store first and hands out a database handle only once the connection is usable; a
// failure at either step gives null. The adoption of earlier subtypes runs before the handle
// exists, so no reader of a tab collection sees the items without it.
QNBookmarkDatabaseRef FoliosetCollection::openCollectionDatabase(const QNBookmarkDBAccess& accessor, bool isTabCollection) {
    auto connection = outside::folioset::openStore(accessor.databasePath());
    if (!connection.ok()) return nullptr;
    if (isTabCollection && !outside::folioset::adoptEarlierTabCollectionSubtypes(*connection)) return nullptr;
    auto database = accessor.createDatabaseWithoutLock();
    database->setConnection(std::move(*connection));
    return database;
}

// The observer is attached after construction because it needs a weak pointer to the finished
// shared object, which the constructor can't supply. Null when the database can't be opened.
std::shared_ptr<FoliosetCollection> FoliosetCollection::initWithConfiguration(const QNCollectionConfiguration& configuration) {
    QNBookmarkDBAccess accessor(databasePathForConfiguration(configuration));
    auto database = openCollectionDatabase(accessor, configuration.collectionType() == 1);
    if (!database) return nullptr;
    std::shared_ptr<FoliosetCollection> collection(new FoliosetCollection(configuration, std::move(accessor), std::move(database)));
    observeLocalChanges(collection);
    return collection;
}

void FoliosetCollection::observeLocalChanges(const std::shared_ptr<FoliosetCollection>& collection) {
    // The bookmark collection's sync data is its engine's, which raises generations itself.
    if (collection->configuration_.collectionType() != 1) return;
    // Items keep the handle: a write through one after the collection went finds no collection.
    collection->database_->setLocalChangeObserver(
        [weak = std::weak_ptr<FoliosetCollection>(collection)](std::int64_t localID, std::int64_t changeType, std::uint64_t modifiedAttributes) {
            // The lock keeps the collection alive until the listeners have run. With the
            // collection gone there is nothing to log, and the write counts as accepted.
            auto self = weak.lock();
            if (!self) return true;
            // Logging comes first: when it fails, the listeners hear nothing and the false goes
            // back to the database handle.
            if (!self->didLogLocalChange(localID, changeType, modifiedAttributes)) return false;
            std::vector<LocalChangeListener> listeners;
            {
                // The listeners are copied under the lock and called without it, so a listener may
                // add or remove listeners, itself included, without deadlocking. One removed
                // during a round can still be called in that round.
                std::lock_guard lock(self->listenersMutex_);
                for (const auto& [token, listener] : self->listeners_) listeners.push_back(listener);
            }
            for (const auto& listener : listeners) listener(localID);
            return true;
        });
}

// The token is the only way to remove the listener again. Tokens count upward and are not reused
// after a removal.
std::uint64_t FoliosetCollection::addLocalChangeListener(LocalChangeListener listener) {
    std::lock_guard lock(listenersMutex_);
    const std::uint64_t token = nextListenerToken_++;
    listeners_.emplace_back(token, std::move(listener));
    return token;
}

// An unknown or already removed token changes nothing.
void FoliosetCollection::removeLocalChangeListener(std::uint64_t token) {
    std::lock_guard lock(listenersMutex_);
    std::erase_if(listeners_, [&](const auto& entry) { return entry.first == token; });
}

FoliosetCollection::FoliosetCollection(QNCollectionConfiguration configuration, QNBookmarkDBAccess accessor, QNBookmarkDatabaseRef database)
    : configuration_(std::move(configuration)), accessor_(std::move(accessor)), database_(std::move(database)) {}

outside::Error QNLockError() {
    return outside::Error(QNFoliosetErrorDomain, QNLockErrorCode,
                          {{std::string(outside::ErrorKey::localizedDescription), outside::Value("The database is locked by another client")}});
}

outside::Error QNDatabaseOpenError() {
    return outside::Error(QNFoliosetErrorDomain, QNDatabaseOpenErrorCode,
                          {{std::string(outside::ErrorKey::localizedDescription), outside::Value("The database could not be opened")}});
}

// Reads the connection's latest result code, where 0 is SQLite's success. It describes the last
// operation, so ask right after the call that failed. A missing connection also gives no error.
std::optional<outside::Error> FoliosetCollection::error() const {
    const auto& connection = database_->connection();
    if (!connection || connection->lastErrorCode() == 0) return std::nullopt;
    return connection->errorForCode(connection->lastErrorCode());
}

// A collection that doesn't own the database leaves it open for its owner. Otherwise the handle is
// emptied before the close, so items that still hold the handle find no connection rather than a
// closed one. The local copy keeps the connection alive between the two steps.
FoliosetCollection::~FoliosetCollection() {
    if (!ownsDatabase_) return;
    auto connection = database_->connection();
    database_->setConnection(nullptr);
    if (connection) connection->close();
}

bool FoliosetCollection::performDatabaseUpdatesWithTransaction(const std::function<bool()>& callback, bool secureDelete) {
    const auto& connection = database_->connection();
    // Makes SQLite overwrite deleted content with zeros. It is a setting of the connection, not of
    // the transaction, so it is switched on before and off again after, whether or not the
    // transaction was kept.
    if (secureDelete) _KRTSQLiteDatabaseExecuteAndReturnError(connection, nullptr, "PRAGMA secure_delete = ON");
    const bool kept = connection->tryToPerformTransactionInBlock(callback);
    if (secureDelete) _KRTSQLiteDatabaseExecuteAndReturnError(connection, nullptr, "PRAGMA secure_delete = OFF");
    return kept;
}

// Steps through the log one record at a time: with generations 3, 5 and 9 stored, 3 gives the
// record of 5, 5 that of 9, and 9 gives nothing. Gaps are normal, since cleared records leave
// them.
std::optional<QNChangeRecord> FoliosetCollection::nextChangeAfterLocalRecordGeneration(std::int64_t generation) const {
    std::optional<QNChangeRecord> out;
    auto rows = KRTSQLiteDatabaseFetch(database_->connection(),
                                       "SELECT generation, change_type, item_id, server_id, item_type, is_move, modified_attributes, "
                                       "deleted_sync_data FROM changes WHERE generation > ? ORDER BY generation LIMIT 1",
                                       {Value(generation)});
    if (auto row = rows.nextObject()) {
        QNChangeRecord record;
        record.localRecordGeneration = row->int64AtIndex(0);
        record.changeType = row->int64AtIndex(1);
        record.serverId = row->stringAtIndex(3);
        record.itemType = row->int64AtIndex(4);
        record.isMove = row->boolAtIndex(5);
        record.modifiedAttributes = static_cast<std::uint64_t>(row->int64AtIndex(6));
        record.deletedSyncData = row->dataAtIndex(7);
        // A deletion (type 2) has no item left to read; its server ID and sync data come from the
        // log row instead. For other changes the bookmark is read as it is now, not as it was when
        // the change was logged, and is null if the item has gone since.
        if (record.changeType != 2) record.bookmark = accessor_.copyItemWithLocalID(row->int64AtIndex(2), database_);
        out = std::move(record);
    }
    // Only one row was stepped, so the query has not run to its end; SQLite keeps a read open for
    // as long as such a statement is active.
    if (rows.statement()) rows.statement()->invalidate();
    return out;
}

// 0 when nothing was stored yet, which as a starting point selects every change with a positive
// generation.
std::int64_t FoliosetCollection::lastSyncedRecordGeneration() const {
    return outside::folioset::stateInteger(database_->connection(), kLastSyncedRecordGenerationKey).value_or(0);
}

// Removing the sent records and storing the generation share a transaction, so the log and the
// marker move together. Records are matched by generation alone; a newer change to the same item
// has its own generation and stays.
bool FoliosetCollection::clearChangesForChangeRecords(const std::vector<QNChangeRecord>& records, std::int64_t lastSyncedRecordGeneration) {
    return performDatabaseUpdatesWithTransaction(
        [&] {
            for (const auto& record : records) {
                // SQLite also reports done when no row matched, so a record that was already
                // cleared is not a failure.
                if (_KRTSQLiteDatabaseExecuteAndReturnError(database_->connection(), nullptr, "DELETE FROM changes WHERE generation = ?",
                                                            {Value(record.localRecordGeneration)}) != SQLITE_DONE) {
                    return false;
                }
            }
            return outside::folioset::setStateInteger(database_->connection(), kLastSyncedRecordGenerationKey, lastSyncedRecordGeneration);
        },
        false);
}

// Moves the marker alone and leaves the logged changes in place, unlike
// clearChangesForChangeRecords.
bool FoliosetCollection::setLastSyncedRecordGeneration(std::int64_t generation) {
    return outside::folioset::setStateInteger(database_->connection(), kLastSyncedRecordGenerationKey, generation);
}

// 0 stands for "none stored", so a stored 0 can't be told from a missing value.
std::int64_t FoliosetCollection::firstSkippedProfileGeneration() const {
    return outside::folioset::stateInteger(database_->connection(), kFirstSkippedProfileGenerationKey).value_or(0);
}

bool FoliosetCollection::setFirstSkippedProfileGeneration(std::int64_t generation) {
    return outside::folioset::setStateInteger(database_->connection(), kFirstSkippedProfileGenerationKey, generation);
}

std::int64_t FoliosetCollection::firstSkippedProfileDeviceGeneration() const {
    return outside::folioset::stateInteger(database_->connection(), kFirstSkippedProfileDeviceGenerationKey).value_or(0);
}

bool FoliosetCollection::setFirstSkippedProfileDeviceGeneration(std::int64_t generation) {
    return outside::folioset::setStateInteger(database_->connection(), kFirstSkippedProfileDeviceGenerationKey, generation);
}

std::optional<Data> FoliosetCollection::databaseServerChangeToken() const {
    return accessor_.copyStateValueForKey(kDatabaseServerChangeTokenKey, database_);
}

bool FoliosetCollection::setDatabaseServerChangeToken(const std::optional<Data>& token) {
    return accessor_.setStateValue(token, kDatabaseServerChangeTokenKey, database_);
}

// Each zone has its own token, apart from the database-wide one. Nothing when none is stored for
// the zone.
std::optional<Data> FoliosetCollection::serverChangeTokenForZoneID(const QSRecordZoneID& zoneID) const {
    return accessor_.copyStateValueForKey(zoneTokenKey(zoneID), database_);
}

bool FoliosetCollection::setServerChangeToken(const std::optional<Data>& token, const QSRecordZoneID& forZoneID) {
    return accessor_.setStateValue(token, zoneTokenKey(forZoneID), database_);
}

std::optional<Data> FoliosetCollection::syncDataForKey(const std::string& key) const {
    return accessor_.copyStateValueForKey(syncDataKey(key), database_);
}

bool FoliosetCollection::setSyncData(const std::optional<Data>& data, const std::string& forKey) {
    return accessor_.setStateValue(data, syncDataKey(forKey), database_);
}

// Prefixes are compared with substr rather than LIKE, so no character of a zone name can act as
// a pattern.
std::map<std::string, Data> FoliosetCollection::allSyncDataForKeysWithPrefix(const std::string& prefix) const {
    std::map<std::string, Data> out;
    const auto full = syncDataKey(prefix);
    // The single bound value serves both uses of ?1: its length cuts the key and its text is
    // compared with the cut.
    auto rows = KRTSQLiteDatabaseFetch(database_->connection(), "SELECT key, value FROM state WHERE substr(key, 1, length(?1)) = ?1",
                                       {Value(full)});
    while (auto row = rows.nextObject()) {
        auto key = row->stringAtIndex(0);
        auto value = row->dataAtIndex(1);
        // Only the internal prefix is taken off; the caller's stays. Asked for "abc.", the stored
        // "SyncData.abc.1" comes back as "abc.1". Rows without a key or a value are left out.
        if (key && value) out.emplace(key->substr(std::string_view(kSyncDataKeyPrefix).size()), std::move(*value));
    }
    if (rows.statement()) rows.statement()->invalidate();
    return out;
}

// True also when nothing matched. An empty prefix removes all sync data kept under keys but leaves
// the rest of the state table alone.
bool FoliosetCollection::removeAllSyncDataForKeyWithPrefix(const std::string& prefix) {
    return _KRTSQLiteDatabaseExecuteAndReturnError(database_->connection(), nullptr, "DELETE FROM state WHERE substr(key, 1, length(?1)) = ?1",
                                                   {Value(syncDataKey(prefix))}) == SQLITE_DONE;
}

std::int64_t FoliosetCollection::localMigrationState() const { return accessor_.localSkyledgerMigrationState(database_); }

bool FoliosetCollection::setLocalMigrationState(std::int64_t state) { return accessor_.setLocalSkyledgerMigrationState(state, database_); }

std::int64_t FoliosetCollection::featureTextMigrationState() const { return accessor_.featureTextMigrationState(database_); }

bool FoliosetCollection::setFeatureTextMigrationState(std::int64_t state) { return accessor_.setFeatureTextMigrationState(state, database_); }

std::optional<Data> FoliosetCollection::accountHash() const { return accessor_.copyAccountHashWithDatabase(database_); }

bool FoliosetCollection::setAccountHash(const std::optional<Data>& hash) { return accessor_.setAccountHash(hash, database_); }

std::optional<Data> FoliosetCollection::deprecatedUsernameAccountHash() const {
    return accessor_.copyStateValueForKey(kDeprecatedUsernameAccountHashKey, database_);
}

// Read, change, write back: `update` gets a copy of the current sync data and returns what to
// store, or nothing to leave it as it is, which counts as success. False means the item or its
// logged deletion was not found, or the write failed. It opens no transaction itself; a caller
// needing the read and the write as one wraps it, as markBookmarkAsRead does.
bool FoliosetCollection::updateSyncDataForBookmark(const QNBookmarkItemRef& item,
                                                   const std::function<std::optional<QNBookmarkSyncData>(QNBookmarkSyncData)>& update) {
    std::optional<QNBookmarkSyncData> updated;
    if (!getReadOnlyCachedBookmarkSyncDataUsingBlock(item, [&](const QNBookmarkSyncData& current) { updated = update(current); })) return false;
    if (!updated) return true;
    // A deleted item has no row among the items, so its sync data goes back into the logged
    // deletion. The read above has already found that deletion, which is why the result is
    // dereferenced here.
    if (isDeleted(item)) return accessor_.setDeletedBookmarkSyncData(updated->encodedData(), *pendingDeletionOf(item), database_);
    return accessor_.setSyncData(updated->encodedData(), item);
}

// Finds the log row behind a deleted item by turning its local ID back into a generation: -42
// reads generation 42. The test on the change type keeps other kinds of change from matching.
// Nothing for an item that still exists, or once the deletion was cleared.
std::optional<QNBookmarkChange> FoliosetCollection::pendingDeletionOf(const QNBookmarkItemRef& item) const {
    if (!isDeleted(item)) return std::nullopt;
    std::optional<QNBookmarkChange> out;
    auto rows = KRTSQLiteDatabaseFetch(database_->connection(), "SELECT server_id, deleted_sync_data FROM changes WHERE generation = ? AND change_type = 2",
                                       {Value(-item->localID)});
    if (auto row = rows.nextObject()) {
        out = QNBookmarkChange{.generation = -item->localID, .changeType = 2, .serverId = row->stringAtIndex(0), .deletedSyncData = row->dataAtIndex(1)};
    }
    if (rows.statement()) rows.statement()->invalidate();
    return out;
}

// A deleted item's server ID survives only in the log, so it is gone as soon as that deletion is
// cleared.
std::optional<std::string> FoliosetCollection::serverIDForBookmark(const QNBookmarkItemRef& item) const {
    if (!isDeleted(item)) return accessor_.copyServerIdWithItem(item);
    auto deletion = pendingDeletionOf(item);
    return deletion ? deletion->serverId : std::nullopt;
}

// False when no item carries the record name. Unless deleted ones are excluded, the update may
// land in a logged deletion.
bool FoliosetCollection::updateSyncDataForBookmarkWithRecordName(const std::string& recordName, bool excludeDeletedBookmarks,
                                                                 const std::function<std::optional<QNBookmarkSyncData>(QNBookmarkSyncData)>& update) {
    auto item = bookmarkWithServerID(recordName, excludeDeletedBookmarks);
    return item && updateSyncDataForBookmark(item, update);
}

// Calls the block at most once, before returning, and not at all when the result is false. An item
// without sync data is no failure: the block then gets an empty QNBookmarkSyncData.
bool FoliosetCollection::getReadOnlyCachedBookmarkSyncDataUsingBlock(const QNBookmarkItemRef& item,
                                                                    const std::function<void(const QNBookmarkSyncData&)>& block) const {
    std::optional<Data> bytes;
    if (isDeleted(item)) {
        auto deletion = pendingDeletionOf(item);
        if (!deletion) return false;
        bytes = std::move(deletion->deletedSyncData);
    } else {
        // The handle may outlive its row, so the item is looked up again before its sync data is
        // read.
        if (!item || !accessor_.copyItemWithLocalID(item->localID, database_)) return false;
        bytes = accessor_.copySyncDataWithItem(item);
    }
    block(bytes ? decoded_.syncData(*bytes) : QNBookmarkSyncData{});
    return true;
}

// Keyed by the encoded bytes rather than by item, so an entry can't go stale: changed sync data
// has other bytes and is decoded anew. Bytes without a position are remembered too, as an empty
// result. Results are returned by value because a later call may empty the cache.
std::optional<KRTCRDTPosition> FoliosetCollection::DecodedSyncData::position(const Data& bytes) {
    std::lock_guard lock(mutex_);
    if (auto found = positions_.byBytes.find(bytes); found != positions_.byBytes.end()) return found->second;
    // Rather than evicting single entries, the whole cache is dropped when the next one would pass
    // a bound: with 16384 positions kept, a new one clears them and is then the only entry. The
    // byte count is reset with them.
    if (positions_.bytes + bytes.size() > kMostPositionBytes || positions_.byBytes.size() >= kMostPositions) positions_ = {};
    positions_.bytes += bytes.size();
    return positions_.byBytes.emplace(bytes, QNBookmarkSyncData::positionFromContentsOfData(bytes)).first->second;
}

QNBookmarkSyncData FoliosetCollection::DecodedSyncData::syncData(const Data& bytes) {
    std::lock_guard lock(mutex_);
    if (auto found = syncData_.byBytes.find(bytes); found != syncData_.byBytes.end()) return found->second;
    if (syncData_.bytes + bytes.size() > kMostSyncDataBytes || syncData_.byBytes.size() >= kMostSyncData) syncData_ = {};
    syncData_.bytes += bytes.size();
    // Bytes that can't be decoded are kept as empty sync data, so callers see no difference
    // between unreadable and empty.
    return syncData_.byBytes.emplace(bytes, QNBookmarkSyncData::syncDataWithContentsOfData(bytes).value_or(QNBookmarkSyncData{})).first->second;
}

// Raises this device's generation for the read status and flags the attribute as modified, then
// logs a modification, all in one transaction.
bool FoliosetCollection::markBookmarkAsRead(const QNBookmarkItemRef& item) {
    // Fetched ahead of the transaction, since the first use may have to generate the identifier.
    const std::string device = deviceIdentifier();
    return performDatabaseUpdatesWithTransaction(
        [&] {
            const bool marked = updateSyncDataForBookmark(item, [&](QNBookmarkSyncData syncData) -> std::optional<QNBookmarkSyncData> {
                syncData.incrementGenerationForKey("ReadStatus", device);
                syncData.setModifiedAttributes(syncData.modifiedAttributes() | QNBookmarkSyncModifiedAttributeReadState);
                return syncData;
            });
            // The read changes no column of the item, so nothing else would tell the sync of it.
            return marked && accessor_.generateModificationChangeForItem(item, QNBookmarkSyncModifiedAttributeReadState);
        },
        false);
}

// Looks in three places in turn: the items, then the root for the top list's well-known ID, then
// the logged deletions unless they are excluded. An existing item thus wins over an earlier
// deletion with the same server ID.
QNBookmarkItemRef FoliosetCollection::bookmarkWithServerID(const std::string& serverID, bool excludeDeletedBookmarks) const {
    auto item = accessor_.copyItemWithServerId(serverID, database_);
    // Lets the top list be found even when no item carries its server ID.
    if (!item && serverID == QNTopBookmarkListServerID) item = accessor_.copyItemWithLocalID(BookmarksRootID, database_);
    if (item || excludeDeletedBookmarks) return item;
    // The newest deletion of that server ID that sync up has not sent yet.
    auto rows = KRTSQLiteDatabaseFetch(database_->connection(),
                                       "SELECT generation FROM changes WHERE change_type = 2 AND server_id = ? ORDER BY generation DESC LIMIT 1",
                                       {Value(serverID)});
    // The negated generation becomes the local ID, so generation 7 gives item -7;
    // pendingDeletionOf reverses this. Item IDs and generations can't be confused as long as both
    // are positive.
    if (auto row = rows.nextObject()) item = std::make_shared<const QNBookmarkItem>(QNBookmarkItem{database_, -row->int64AtIndex(0)});
    if (rows.statement()) rows.statement()->invalidate();
    return item;
}

// The root has no parent to be found under, so it is accepted by its ID. Deleted items and items
// without a parent are not inserted.
bool FoliosetCollection::isInserted(const QNBookmarkItemRef& item) const {
    if (!item || isDeleted(item)) return false;
    return item->localID == BookmarksRootID || accessor_.parentLocalIDWithItem(item) != QNBookmarkNotFoundID;
}

// Finds the lowest position among the children by comparing them all, not by trusting the stored
// order. An unknown parent falls back to the root. Children without a readable position are passed
// over; when none has one, both ends are open.
KRTCRDTPosition FoliosetCollection::generatePositionBeforeFirstRecordInParentWithServerID(const std::string& parentServerID) const {
    const auto parent = bookmarkWithServerID(parentServerID, true);
    const std::int64_t parentID = parent ? parent->localID : BookmarksRootID;
    std::optional<KRTCRDTPosition> first;
    for (std::int64_t localID : accessor_.copyLocalIDsInFolderWithLocalID(parentID, database_).value_or(std::vector<std::int64_t>{})) {
        auto item = accessor_.copyItemWithLocalID(localID, database_);
        auto bytes = item ? accessor_.copySyncDataWithItem(item) : std::nullopt;
        auto position = bytes ? decoded_.position(*bytes) : std::nullopt;
        if (position && (!first || *position < *first)) first = position;
    }
    return KRTCRDTPosition::positionBetweenPosition(std::nullopt, first, deviceIdentifier());
}

// Gives the index at which the item belongs, counted as if it were not in the folder. Among
// siblings at positions 10, 20 and 40, position 30 passes two and gives 2. An item without a
// position goes to the end.
std::int64_t FoliosetCollection::orderIndexOfBookmark(const QNBookmarkItemRef& item, const std::optional<KRTCRDTPosition>& position,
                                                      std::int64_t folderID) const {
    // The children's sync data in one read, and the special items among them (folders of the
    // special subtype, as specialID tells them) in another.
    std::set<std::int64_t> special;
    // Fetched as one set up front, so the loop needs no query for each sibling.
    auto rows = KRTSQLiteDatabaseFetch(database_->connection(), "SELECT id FROM items WHERE parent = ? AND type = 1 AND subtype = ?",
                                       {Value(folderID), Value(QNRecoveredBookmarksSpecialID)});
    while (auto row = rows.nextObject()) special.insert(row->int64AtIndex(0));
    if (rows.statement()) rows.statement()->invalidate();
    std::int64_t index = 0, i = 0;
    for (const auto& sibling : accessor_.copySyncInfoOfChildrenInFolderWithLocalID(folderID, database_)) {
        // Skipping the item itself keeps a move within the same folder from being off by one.
        if (item && sibling.localID == item->localID) continue;
        ++i;
        // The built-in folders and a special item keep their places ahead of the others.
        if (sibling.localID <= BookmarksReadingListID || special.contains(sibling.localID)) {
            index = i;
            continue;
        }
        auto siblingPosition = sibling.syncData ? decoded_.position(*sibling.syncData) : std::nullopt;
        // Goes after the last sibling that sorts lower, even if the siblings are out of order: for
        // 10, 50, 20 and a new 30 the index is 3. A sibling without a position is passed as well,
        // and an equal position stays behind the item.
        if (!position || !siblingPosition || *siblingPosition < *position) index = i;
    }
    return index;
}

// Translates a special ID into a local one. The three built-in folders map to fixed IDs, but the
// recovered bookmarks folder is created on first demand, so this call can write to the database.
// An unknown special ID, or a failed creation, gives QNBookmarkNotFoundID.
std::int64_t FoliosetCollection::bookmarkIDWithSpecialID(std::int64_t specialID) const {
    if (specialID == BookmarksBarSpecialID) return BookmarksBarID;
    if (specialID == BookmarksMenuSpecialID) return BookmarksMenuID;
    if (specialID == BookmarksReadingListSpecialID) return BookmarksReadingListID;
    if (specialID != QNRecoveredBookmarksSpecialID) return QNBookmarkNotFoundID;
    auto existing = bookmarksWithSubtype(QNRecoveredBookmarksSpecialID);
    if (!existing.empty()) return existing.front()->localID;
    // Held until the method returns, so it covers the creation of the folder below.
    QNBookmarkDatabaseLocalChangesNotRecorded quiet(database_);
    auto folder = accessor_.createFolder(QNRecoveredBookmarksSpecialID, BookmarksRootID, expectedOrderIndexOfSpecialID(specialID), database_);
    return folder ? folder->localID : QNBookmarkNotFoundID;
}

// Reports only the recovered bookmarks folder; anything else, the built-in folders included, gives
// 0.
std::int64_t FoliosetCollection::specialID(const QNBookmarkItemRef& item) const {
    if (!item || isDeleted(item) || accessor_.itemTypeWithItem(item) != 1) return 0;
    return accessor_.folderTypeWithFolder(item) == QNRecoveredBookmarksSpecialID ? QNRecoveredBookmarksSpecialID : 0;
}

// The reading list's ID doubles as an index here: as the last of the built-in IDs it equals the
// number of children ahead.
std::int64_t FoliosetCollection::expectedOrderIndexOfSpecialID(std::int64_t specialID) const {
    // Right after the built-in folders, the root's first three children.
    return specialID == QNRecoveredBookmarksSpecialID ? BookmarksReadingListID : QNBookmarkNotFoundID;
}

// Moves each waiting item to the parent named in its sync data once that parent exists, then
// removes the emptied folder. Items whose parent is still unknown stay for a later call. True when
// there was nothing to do; a failed move stops at once, with the earlier moves kept unless the
// caller has a transaction open.
bool FoliosetCollection::fixRecoveredBookmarksIfNeeded() const {
    auto recovered = bookmarksWithSubtype(QNRecoveredBookmarksSpecialID);
    if (recovered.empty()) return true;
    QNBookmarkDatabaseLocalChangesNotRecorded quiet(database_);
    // Runs over a list of IDs read beforehand, so moving children out doesn't disturb the loop.
    for (auto childID : accessor_.copyLocalIDsInFolderWithLocalID(recovered.front()->localID, database_).value_or(std::vector<std::int64_t>{})) {
        auto item = accessor_.copyItemWithLocalID(childID, database_);
        auto bytes = item ? accessor_.copySyncDataWithItem(item) : std::nullopt;
        auto syncData = bytes ? QNBookmarkSyncData::syncDataWithContentsOfData(*bytes) : std::nullopt;
        if (!syncData || !syncData->parentRecordID()) continue;
        // Deleted items are excluded: a parent that exists only as a logged deletion can't take
        // children.
        auto parent = bookmarkWithServerID(*syncData->parentRecordID(), true);
        if (!parent || accessor_.itemTypeWithItem(parent) != 1) continue;
        if (!accessor_.moveItem(item, parent->localID, orderIndexOfBookmark(item, syncData->position(), parent->localID))) return false;
    }
    // The folder is there only while something waits in it.
    if (!accessor_.copyLocalIDsInFolderWithLocalID(recovered.front()->localID, database_).value_or(std::vector<std::int64_t>{}).empty()) return true;
    return accessor_.deleteItemWithoutTombstone(recovered.front());
}

// With a tombstone the deletion is logged for sync up; without one the item just disappears here,
// as for a deletion that came from the server.
bool FoliosetCollection::deleteBookmark(const QNBookmarkItemRef& item, bool leaveTombstone) const {
    if (isDeleted(item)) {
        // A deletion waiting for sync up: without a tombstone it is dropped, and the item is gone
        // here as if the server had deleted it.
        if (leaveTombstone) return pendingDeletionOf(item).has_value();
        return _KRTSQLiteDatabaseExecuteAndReturnError(database_->connection(), nullptr, "DELETE FROM changes WHERE generation = ? AND change_type = 2",
                                                       {Value(-item->localID)}) == SQLITE_DONE;
    }
    if (!leaveTombstone) return accessor_.deleteItemWithoutTombstone(item);
    if (!item || !accessor_.copyItemWithLocalID(item->localID, database_)) return false;
    // Each deleted item is marked deleted in its sync data, its state's generation raised as any
    // change made here, before the deletion logs that sync data: the mark is what sync up sends
    // and what a record fetched before then is weighed against.
    std::vector<QNBookmarkItemRef> tree{item};
    // The item and everything below it are gathered before the transaction, since the descendants
    // can no longer be enumerated once the item is deleted.
    enumerateDescendantsOfBookmarkID(item->localID, [&](const QNBookmarkItemRef& each) { tree.push_back(each); });
    return database_->connection()->tryToPerformTransactionInBlock([&] {
        for (const auto& each : tree) {
            auto bytes = accessor_.copySyncDataWithItem(each);
            // Missing or unreadable sync data is replaced by an empty one, so such an item still
            // gets the mark.
            auto syncData = (bytes ? QNBookmarkSyncData::syncDataWithContentsOfData(*bytes) : std::nullopt).value_or(QNBookmarkSyncData{});
            syncData.setState(1);
            markAttributesAsModified(QNBookmarkSyncModifiedAttributeState, each, syncData);
            // Returns before deleteItem is reached, so nothing is deleted unless every item could
            // be marked.
            if (!accessor_.setSyncData(syncData.encodedData(), each)) return false;
        }
        return accessor_.deleteItem(item);
    });
}

// Leaves out the built-in folders, whose IDs run up to the reading list's; they are present in
// every collection and are not synced as ordinary children. An unknown folder gives an empty list.
std::vector<std::int64_t> FoliosetCollection::syncableBookmarksIDsInFolderWithBookmarkID(std::int64_t folderID) const {
    auto children = accessor_.copyLocalIDsInFolderWithLocalID(folderID, database_).value_or(std::vector<std::int64_t>{});
    std::erase_if(children, [](std::int64_t child) { return child <= BookmarksReadingListID; });
    return children;
}

std::vector<std::string> FoliosetCollection::serverIDsInFolderWithServerID(const std::string& serverID, bool /*excludeDeletedBookmarks*/) const {
    return accessor_.copyServerIdsInFolderWithServerId(serverID, database_);
}
