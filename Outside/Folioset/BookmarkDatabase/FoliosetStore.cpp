#include "Outside/Folioset/BookmarkDatabase/_FoliosetStore.h"

#include <sqlite3.h>

#include "Outside/Base/FileSystem.h"
#include "Outside/SQLite/KRTSQLiteDatabase.h"
#include "Outside/SQLite/KRTSQLiteExecute.h"
#include "Outside/SQLite/KRTSQLiteRow.h"
#include "Outside/SQLite/KRTSQLiteStatement.h"

namespace outside::folioset {

namespace {

// 2: the change log keeps the item's subtype (a deleted item's type can be read nowhere else).
// 3: a deletion in the change log keeps the item's UUID (those who were told of the item by it
// still know it by that UUID while its deletion waits to be sent), and the change log's masks
// are in today's bits (QNBookmarkSyncModifiedAttributesFromEarlierLayout).
// 4: a tab collection's items have the library's own subtypes (kSchemaFromVersion3).
constexpr std::int32_t kSchemaVersion = 4;

// Items form one tree under the root (local ID 0). `position` orders siblings; `attributes` is
// a CBOR map of the item's values ("Title", "URL", ...). The change log keeps the browser's
// edits in the order they happened until the sync service has saved them.
constexpr const char* kSchema[] = {
    "CREATE TABLE items(id INTEGER PRIMARY KEY, uuid TEXT NOT NULL UNIQUE, type INTEGER NOT NULL, "
    "subtype INTEGER NOT NULL DEFAULT 0, parent INTEGER REFERENCES items(id), position INTEGER NOT NULL DEFAULT 0, "
    "server_id TEXT UNIQUE, sync_key TEXT, sync_data BLOB, attributes BLOB)",
    "CREATE INDEX items_by_parent ON items(parent, position)",
    "CREATE TABLE changes(generation INTEGER PRIMARY KEY AUTOINCREMENT, item_id INTEGER NOT NULL, "
    "change_type INTEGER NOT NULL, item_type INTEGER NOT NULL, is_move INTEGER NOT NULL DEFAULT 0, server_id TEXT, "
    "modified_attributes INTEGER NOT NULL DEFAULT 0, deleted_sync_data BLOB, item_subtype INTEGER, deleted_uuid TEXT)",
    "CREATE TABLE state(key TEXT PRIMARY KEY, value BLOB)",
    "INSERT INTO items(id, uuid, type, subtype, parent, position) VALUES "
    "(0, 'Root', 1, 0, NULL, 0), (1, 'BookmarksBar', 1, 1, 0, 0), (2, 'BookmarksMenu', 1, 2, 0, 1), "
    "(3, 'ReadingList', 1, 3, 0, 2)",
};

// From version 1: changes logged before keep no subtype (NULL).
constexpr const char* kSchemaFromVersion1[] = {
    "ALTER TABLE changes ADD COLUMN item_subtype INTEGER",
};
// From version 2 (and 1): deletions logged before keep no UUID (NULL), and the masks of changes
// logged before move into today's bits, as QNBookmarkSyncModifiedAttributesFromEarlierLayout moves
// them (bits 2 and 18, 6 and 19 trade places).
constexpr const char* kSchemaFromVersion2[] = {
    "ALTER TABLE changes ADD COLUMN deleted_uuid TEXT",
    "UPDATE changes SET modified_attributes = (modified_attributes & ~786500) | ((modified_attributes & 4) << 16) | "
    "((modified_attributes & 262144) >> 16) | ((modified_attributes & 64) << 13) | ((modified_attributes & 524288) >> 13) "
    "WHERE modified_attributes & 786500 != 0",
};
// From version 3 (and earlier): a tab collection kept its profiles, tab groups and device
// folders (this device's and other devices') as folders of subtypes 10, 11, 12 and 13, and the
// scoped bookmarks of its tab groups as bookmarks of subtype 1. The folders become subtypes 6, 0
// and 5, in the items and in the change log (a deleted item's subtype is read there only): a
// bookmark database never has those. Bookmarks of subtype 1 are the reading list's in a bookmark
// database, and which kind of file this is only its opener knows: that they are still to be
// moved is kept in the state, and a tab collection's opening moves them
// (adoptEarlierTabCollectionSubtypes). So are the local IDs of this device's device folders
// (12), whose "CreationDeviceIdentifier" the tab collection's owner then makes this device's.
constexpr const char* kSchemaFromVersion3[] = {
    "INSERT OR REPLACE INTO state(key, value) SELECT 'EarlierThisDeviceFolders', CAST(group_concat(id) AS BLOB) FROM items "
    "WHERE type = 1 AND subtype = 12 HAVING count(*) > 0",
    "INSERT OR REPLACE INTO state(key, value) SELECT 'EarlierScopedBookmarkSubtypes', 1 "
    "WHERE EXISTS (SELECT 1 FROM items WHERE type = 0 AND subtype = 1) OR EXISTS (SELECT 1 FROM changes WHERE item_type = 0 AND item_subtype = 1)",
    "UPDATE items SET subtype = CASE subtype WHEN 10 THEN 6 WHEN 11 THEN 0 ELSE 5 END WHERE type = 1 AND subtype BETWEEN 10 AND 13",
    "UPDATE changes SET item_subtype = CASE item_subtype WHEN 10 THEN 6 WHEN 11 THEN 0 ELSE 5 END "
    "WHERE item_type = 1 AND item_subtype BETWEEN 10 AND 13",
};

// A tab collection's scoped bookmarks, kept as subtype 1 before version 4, become subtype 2.
constexpr const char* kEarlierScopedBookmarksOfTabCollection[] = {
    "UPDATE items SET subtype = 2 WHERE type = 0 AND subtype = 1",
    "UPDATE changes SET item_subtype = 2 WHERE item_type = 0 AND item_subtype = 1",
    "DELETE FROM state WHERE key = 'EarlierScopedBookmarkSubtypes'",
};

}  // namespace

Result<std::shared_ptr<KRTSQLiteDatabase>> openStore(const std::filesystem::path& path, bool connectionLock) {
    if (path.has_parent_path()) {
        if (auto made = createDirectories(path.parent_path()); !made.ok()) return made.error();
    }
    KRTSQLiteDatabase::OpenOptions options;
    options.connectionLock = connectionLock;
    auto db = KRTSQLiteDatabase::open(path, options);
    if (!db.ok()) return db.error();
    auto& connection = *db;
    auto version = connection->userVersion();
    if (!version.ok()) return version.error();
    if (*version > kSchemaVersion) {
        return Error::withDescription(std::string(sqlite::errorDomain), SQLITE_CANTOPEN,
                                      "The bookmark database was written by a newer version (" + std::to_string(*version) + ")");
    }
    if (*version < kSchemaVersion) {
        Error failure;
        const bool made = connection->tryToPerformTransactionInBlock([&] {
            // Another process may have made the schema while this one waited for the lock.
            auto again = connection->userVersion();
            if (!again.ok()) return false;
            if (*again == kSchemaVersion) return true;
            auto execute = [&](const auto& statements) {
                for (const char* statement : statements) {
                    if (_KRTSQLiteDatabaseExecuteAndReturnError(connection, &failure, statement) != SQLITE_DONE) return false;
                }
                return true;
            };
            bool upgraded = true;
            if (*again == 0) {
                upgraded = execute(kSchema);
            } else {
                if (*again <= 1) upgraded = execute(kSchemaFromVersion1);
                if (upgraded && *again <= 2) upgraded = execute(kSchemaFromVersion2);
                if (upgraded && *again <= 3) upgraded = execute(kSchemaFromVersion3);
            }
            if (!upgraded) return false;
            return connection->setUserVersion(kSchemaVersion).ok();
        });
        if (!made) return failure.code ? failure : connection->errorForCode(connection->lastErrorCode());
    }
    _KRTSQLiteDatabaseExecuteAndReturnError(connection, nullptr, "PRAGMA synchronous=FULL");
    // A sync writes every item's sync data in one transaction: with the default cache of 2 MiB
    // the pages of a few thousand items were spilled to the log and read back again within it.
    // Pages are taken only as they are used, so a small file costs no more than before.
    _KRTSQLiteDatabaseExecuteAndReturnError(connection, nullptr, "PRAGMA cache_size=-32768");
    return connection;
}

bool adoptEarlierTabCollectionSubtypes(const std::shared_ptr<KRTSQLiteDatabase>& db) {
    if (!stateInteger(db, kEarlierScopedBookmarkSubtypesStateKey)) return true;
    return db->tryToPerformTransactionInBlock([&] {
        for (const char* statement : kEarlierScopedBookmarksOfTabCollection) {
            if (_KRTSQLiteDatabaseExecuteAndReturnError(db, nullptr, statement) != SQLITE_DONE) return false;
        }
        return true;
    });
}

std::optional<Data> stateValue(const std::shared_ptr<KRTSQLiteDatabase>& db, const std::string& key) {
    auto rows = KRTSQLiteDatabaseFetch(db, "SELECT value FROM state WHERE key = ?", {Value(key)});
    std::optional<Data> out;
    if (auto row = rows.nextObject()) out = row->dataAtIndex(0);
    if (rows.statement()) rows.statement()->invalidate();
    return out;
}

bool setStateValue(const std::shared_ptr<KRTSQLiteDatabase>& db, const std::string& key, const std::optional<Data>& value) {
    if (!value) return _KRTSQLiteDatabaseExecuteAndReturnError(db, nullptr, "DELETE FROM state WHERE key = ?", {Value(key)}) == SQLITE_DONE;
    return _KRTSQLiteDatabaseExecuteAndReturnError(db, nullptr, "INSERT OR REPLACE INTO state(key, value) VALUES (?, ?)",
                                                   {Value(key), Value(*value)}) == SQLITE_DONE;
}

std::optional<std::int64_t> stateInteger(const std::shared_ptr<KRTSQLiteDatabase>& db, const std::string& key) {
    auto rows = KRTSQLiteDatabaseFetch(db, "SELECT value FROM state WHERE key = ? AND typeof(value) = 'integer'", {Value(key)});
    std::optional<std::int64_t> out;
    if (auto row = rows.nextObject()) out = row->int64AtIndex(0);
    if (rows.statement()) rows.statement()->invalidate();
    return out;
}

bool setStateInteger(const std::shared_ptr<KRTSQLiteDatabase>& db, const std::string& key, std::int64_t value) {
    return _KRTSQLiteDatabaseExecuteAndReturnError(db, nullptr, "INSERT OR REPLACE INTO state(key, value) VALUES (?, ?)",
                                                   {Value(key), Value(value)}) == SQLITE_DONE;
}

StatementCache::~StatementCache() {
    for (auto& [query, statement] : statements_) statement->invalidate();
}

std::shared_ptr<KRTSQLiteStatement> StatementCache::statementForQuery(std::string_view query) {
    auto found = statements_.find(query);
    if (found != statements_.end() && found->second->isValid()) {
        if (!sqlite3_stmt_busy(found->second->handle())) {
            found->second->clearBindings();
            return found->second;
        }
        // In use further up the stack: a one-off statement for this use.
        auto once = KRTSQLiteStatement::initWithDatabase(database_, query);
        return once.ok() ? *once : nullptr;
    }
    auto statement = KRTSQLiteStatement::initWithDatabase(database_, query);
    if (!statement.ok()) return nullptr;
    if (found != statements_.end()) {
        found->second = *statement;
    } else {
        statements_.emplace(std::string(query), *statement);
    }
    return *statement;
}

void StatementCache::endUse(const std::shared_ptr<KRTSQLiteStatement>& statement) {
    if (!statement) return;
    auto found = statements_.find(statement->query());
    if (found != statements_.end() && found->second == statement) {
        statement->reset();
    } else {
        statement->invalidate();
    }
}

}  // namespace outside::folioset
