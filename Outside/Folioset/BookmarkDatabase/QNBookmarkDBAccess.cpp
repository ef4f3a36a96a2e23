/*
 * Keeps a tree of folders and bookmarks in an SQLite file, along with what sync knows about the
 * items and a log of local changes. openDatabase gives a handle its connection and begins a
 * transaction; work done through the handle lasts once saveDatabase, or closeDatabase asked to
 * save, commits it. Queries borrow kept statements from the handle, and items are just a handle
 * and a row id, so their values are read afresh. Edits of the tree renumber siblings first, then
 * write the row, then add to the log, from which sync reads changes and clears them by token. A
 * step that fails answers false or nothing and leaves the earlier steps in the open transaction,
 * so a caller drops them by closing without saving.
 */
#include "Outside/Folioset/BookmarkDatabase/QNBookmarkDBAccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/UUID.h"
#include "Outside/Folioset/BookmarkDatabase/QNBookmarkSyncData.h"
#include "Outside/Folioset/BookmarkDatabase/_FoliosetStore.h"
#include "Outside/Folioset/TabCollection/FoliosetCollection.h"
#include "Outside/Folioset/TabCollection/QNCollectionConfiguration.h"
#include "Outside/SQLite/KRTSQLiteDatabase.h"
#include "Outside/SQLite/KRTSQLiteExecute.h"
#include "Outside/SQLite/KRTSQLiteRow.h"
#include "Outside/SQLite/KRTSQLiteStatement.h"

using outside::Data;
using outside::Value;

namespace {

// These names are the keys of values stored in the database, so renaming one leaves the value in
// existing files unread.
constexpr const char* kLocalMigrationStateKey = "LocalMigrationState";
constexpr const char* kFeatureTextMigrationStateKey = "FeatureTextMigrationState";
constexpr const char* kAccountHashKey = "AccountHash";
constexpr const char* kUsernameAccountHashKey = "UsernameAccountHash";
// Items with ids up to this one are built in: they are not deleted, not merged as duplicates and
// not logged by the methods that generate changes.
constexpr std::int64_t kLastBuiltInFolderID = BookmarksReadingListID;

// Attribute maps are small; a larger one in the file is damage.
const outside::DecodeLimits kAttributeLimits{.maxDepth = 8, .maxInputBytes = 1u << 20, .maxElements = 4096};

// Answers a pointer to the handle's own shared pointer, not a copy of it. Code that goes on to
// close the handle copies the connection first, because setConnection(nullptr) empties what this
// points to.
const std::shared_ptr<KRTSQLiteDatabase>* connectionOf(const QNBookmarkDatabaseRef& database) {
    return database && database->connection() ? &database->connection() : nullptr;
}

// The handle's kept statement for `sql` with `values` bound, or null (closed, or the query or
// its values refused). The caller ends its use through the handle's statement cache.
std::shared_ptr<KRTSQLiteStatement> boundStatement(const QNBookmarkDatabaseRef& database, std::string_view sql,
                                                   const std::vector<Value>& values) {
    auto db = connectionOf(database);
    if (!db) return nullptr;
    auto& cache = database->statementCache();
    // The cache is made at the first query of a connection. Closing and saving reset it, so the
    // next query after a save arrives here again.
    if (!cache) cache = std::make_shared<outside::folioset::StatementCache>(*db);
    auto statement = cache->statementForQuery(sql);
    // The caller gets null when binding fails and so could not give the statement back; its use is
    // ended here instead.
    if (statement && statement->bindValues(values) != SQLITE_OK) {
        cache->endUse(statement);
        return nullptr;
    }
    return statement;
}

// True says the statement ran to its end, not that it touched a row: an UPDATE or DELETE that
// matches nothing is done as well. Callers that need the row to be there use updateItem.
bool run(const QNBookmarkDatabaseRef& database, std::string_view sql, const std::vector<Value>& values = {}) {
    auto statement = boundStatement(database, sql, values);
    if (!statement) return false;
    const bool done = statement->execute() == SQLITE_DONE;
    database->statementCache()->endUse(statement);
    return done;
}

// An UPDATE of one item's row: false when it failed or the item is not there (no row changed),
// which spares a lookup of the item before each write.
bool updateItem(const QNBookmarkDatabaseRef& database, std::string_view sql, const std::vector<Value>& values) {
    // The count belongs to the last statement finished on the connection, so it is read right
    // after the run. Writing ? = 5 over a stored 5 still counts as one changed row, while an id
    // that is not in the table counts 0 and gives false.
    return run(database, sql, values) && (*connectionOf(database))->changes() > 0;
}

// Calls `each` for every row of the query (each may answer false to stop). False when the query
// could not be run or failed before its last row.
bool forEachRow(const QNBookmarkDatabaseRef& database, std::string_view sql, const std::vector<Value>& values,
                const std::function<bool(const KRTSQLiteRow&)>& each) {
    auto statement = boundStatement(database, sql, values);
    if (!statement) return false;
    // Held here: `each` may close the handle, which drops its cache.
    auto cache = database->statementCache();
    // Rows are stepped one at a time while `each` runs, so `each` is called in the middle of an
    // unfinished query. Callers that change the tree collect ids first and write afterwards.
    auto rows = statement->fetch();
    bool stopped = false;
    while (auto row = rows.nextObject()) {
        if (!each(*row)) {
            stopped = true;
            break;
        }
    }
    // A walk that `each` stopped never reaches SQLITE_DONE, so the last code is judged only when
    // the rows ran out by themselves. Without `stopped`, a lookup that takes just its first row
    // would look like a failure.
    const bool failed = !stopped && rows.lastResultCode() != SQLITE_DONE;
    if (cache) cache->endUse(statement);
    return !failed;
}

// Takes the first column of the first row. No row, a NULL and a failed query all come back as
// nothing, so a caller that must tell them apart has to use forEachRow itself.
std::optional<std::int64_t> integerOf(const QNBookmarkDatabaseRef& database, std::string_view sql, const std::vector<Value>& values) {
    std::optional<std::int64_t> out;
    forEachRow(database, sql, values, [&](const KRTSQLiteRow& row) {
        if (!row.isNullAtIndex(0)) out = row.int64AtIndex(0);
        return false;
    });
    return out;
}

// Looks at the first row alone; a query that could match several needs its own ORDER BY to make
// the answer definite.
std::optional<std::string> stringOf(const QNBookmarkDatabaseRef& database, std::string_view sql, const std::vector<Value>& values) {
    std::optional<std::string> out;
    forEachRow(database, sql, values, [&](const KRTSQLiteRow& row) {
        out = row.stringAtIndex(0);
        return false;
    });
    return out;
}

std::optional<Data> dataOf(const QNBookmarkDatabaseRef& database, std::string_view sql, const std::vector<Value>& values) {
    std::optional<Data> out;
    forEachRow(database, sql, values, [&](const KRTSQLiteRow& row) {
        out = row.dataAtIndex(0);
        return false;
    });
    return out;
}

// Selects a constant, so a result means the row is there whatever its columns hold. A null item
// and a closed handle answer false too.
bool exists(const QNBookmarkItemRef& item) {
    return item && integerOf(item->database, "SELECT 1 FROM items WHERE id = ?", {Value(item->localID)}).has_value();
}

// Takes the optional that integerOf gives, so a lookup that found nothing turns straight into a
// null item. It does not check the id itself: callers pass one they have just read or inserted.
QNBookmarkItemRef itemRef(const QNBookmarkDatabaseRef& database, std::optional<std::int64_t> localID) {
    if (!localID) return nullptr;
    return std::make_shared<const QNBookmarkItem>(QNBookmarkItem{database, *localID});
}

// Change types in use here are 0 for an added item, 1 for a modified one and 2 for a deleted one.
// The row is copied out of `items`, so a deletion has to be logged before the item's row goes;
// with the row gone the INSERT adds nothing and still reports success.
bool logChange(const QNBookmarkDatabaseRef& database, std::int64_t localID, std::int64_t changeType, bool isMove,
               std::uint64_t modifiedAttributes) {
    // With recording off this is a success, so that the chains of steps in the callers carry on
    // and the edit itself is still made.
    if (!database->recordsLocalChanges()) return true;
    // The sync data and UUID are copied for type 2 alone: they vanish with the item, while for the
    // other types they can still be read from its row. changeType is bound three times, once as
    // the value and once for each CASE.
    const bool logged = run(database,
                            "INSERT INTO changes(item_id, change_type, item_type, item_subtype, is_move, server_id, modified_attributes, "
                            "deleted_sync_data, deleted_uuid) SELECT id, ?, type, subtype, ?, server_id, ?, CASE WHEN ? = 2 THEN sync_data END, "
                            "CASE WHEN ? = 2 THEN uuid END FROM items WHERE id = ?",
                            {Value(changeType), Value(isMove), Value(modifiedAttributes), Value(changeType), Value(changeType), Value(localID)});
    if (!logged) return false;
    const auto& observer = database->localChangeObserver();
    // The observer has a say in the result: its false makes the whole edit report failure,
    // although the change row is already written in the transaction.
    return !observer || observer(localID, changeType, modifiedAttributes);
}

// Closes the gap an item leaves among its siblings, or opens one for it.
bool shiftSiblings(const QNBookmarkDatabaseRef& database, std::int64_t parent, std::int64_t from, std::int64_t by) {
    // Moves the children at `from` and after it by `by`. With children at 0, 1, 2, a shift of 1
    // from 1 gives 0, 2, 3, and a shift of -1 from 2 after the child at 1 has gone gives 0, 1.
    return run(database, "UPDATE items SET position = position + ? WHERE parent = ? AND position >= ?",
               {Value(by), Value(parent), Value(from)});
}

// Opens a gap among a folder's children for one more: answers the index to insert at (`index`
// clamped to [0, number of children]), or nothing when the siblings could not be moved. An
// item added after every child moves none, which spares the write.
std::optional<std::int64_t> openGap(const QNBookmarkDatabaseRef& database, std::int64_t parent, std::int64_t index) {
    std::int64_t count = 0;
    std::optional<std::int64_t> last;
    // One query yields both the number of children and the highest position. In an empty folder
    // MAX is NULL, so `last` stays unset and nothing is shifted.
    forEachRow(database, "SELECT COUNT(*), MAX(position) FROM items WHERE parent = ?", {Value(parent)}, [&](const KRTSQLiteRow& row) {
        count = row.int64AtIndex(0);
        if (!row.isNullAtIndex(1)) last = row.int64AtIndex(1);
        return false;
    });
    // A negative index means the end, not the start: with 3 children, -1 and 7 both give 3, while
    // 0 to 3 are taken as they are.
    const std::int64_t at = index < 0 || index > count ? count : index;
    // The highest position decides whether anything is in the way. With children at 0, 1, 2,
    // inserting at 1 moves two of them to 2 and 3, and inserting at 3 writes nothing.
    if (last && *last >= at && !shiftSiblings(database, parent, at, 1)) return std::nullopt;
    return at;
}

// Type 1 is a folder and type 0 a bookmark. A missing row gives an empty optional, which does not
// equal 1, so an unknown id is no folder.
bool isFolder(const QNBookmarkDatabaseRef& database, std::int64_t localID) {
    return integerOf(database, "SELECT type FROM items WHERE id = ?", {Value(localID)}) == 1;
}

QNBookmarkItemRef createItem(const QNBookmarkDatabaseRef& database, std::int64_t type, std::int64_t subtype, std::int64_t parent,
                             std::int64_t index) {
    // Checked before anything else because the later steps dereference the connection and the
    // handle directly.
    if (!connectionOf(database)) return nullptr;
    // QNBookmarkNotFoundID as the parent: an item in no folder yet, which moveItem puts into one.
    const bool detached = parent == QNBookmarkNotFoundID;
    if (!detached && !isFolder(database, parent)) return nullptr;
    // The gap has to be open before the INSERT, or the new row would share its position with the
    // child already there. A detached item has no siblings and takes position 0.
    const auto at = detached ? std::optional<std::int64_t>(0) : openGap(database, parent, index);
    if (!at) return nullptr;
    // A detached item is stored with a NULL parent, which no `parent = ?` matches, so it does not
    // show up among any folder's children until moveItem gives it one.
    if (!run(database, "INSERT INTO items(uuid, type, subtype, parent, position) VALUES (?, ?, ?, ?, ?)",
             {Value(outside::UUID::random().uuidString()), Value(type), Value(subtype), detached ? Value() : Value(parent), Value(*at)})) {
        return nullptr;
    }
    // Read before logChange, whose own INSERT into `changes` would replace the last inserted row
    // id with that of the change.
    const std::int64_t localID = (*connectionOf(database))->lastInsertRowID();
    if (!logChange(database, localID, 0, false, 0)) return nullptr;
    return itemRef(database, localID);
}

// Finds the nearest sibling the server knows, skipping those without a server id. With siblings a,
// one not yet on the server, and c, the one before c is a. Nothing comes back at the ends of the
// folder, for an unknown id or for an item in no folder.
std::optional<std::string> neighbourServerId(const QNBookmarkDatabaseRef& database, const std::string& serverId, bool after) {
    return stringOf(database,
                    after ? "SELECT n.server_id FROM items i JOIN items n ON n.parent = i.parent AND n.position > i.position "
                            "WHERE i.server_id = ? AND n.server_id IS NOT NULL ORDER BY n.position ASC LIMIT 1"
                          : "SELECT n.server_id FROM items i JOIN items n ON n.parent = i.parent AND n.position < i.position "
                            "WHERE i.server_id = ? AND n.server_id IS NOT NULL ORDER BY n.position DESC LIMIT 1",
                    {Value(serverId)});
}

// Appended to the whole file name, so "Bookmarks.db" gets "Bookmarks.db.device".
// moveDatabaseIfNeeded moves the file by this same suffix, so the two have to change together.
std::filesystem::path deviceIdentifierPath(const std::filesystem::path& databasePath) {
    auto path = databasePath;
    path += ".device";
    return path;
}

// The sync asks for the device identifier for every item it writes, so the last text read from
// each identifier file is kept with the file's identity then, and read again only once the file
// is another (the file is only ever linked into place or removed, never written in place).
struct ReadDeviceIdentifier {
    // The identity of the file as it was just before `text` was read; a differing identity at a
    // later call means the text is out of date.
    outside::FileIdentity identity;
    std::string text;
};
std::mutex readDeviceIdentifiersMutex;
// Shared by all access objects of the process and keyed by path, so two objects for one database
// use the same entry.
std::map<std::filesystem::path, ReadDeviceIdentifier> readDeviceIdentifiers;  // guarded by the mutex above

// The identifier stored at `path`; empty when there is none or it is not a UUID.
std::string storedDeviceIdentifier(const std::filesystem::path& path) {
    const auto identity = outside::fileIdentity(path);
    if (!identity) return {};
    {
        // The lock covers the lookup and, further down, the store, but not the reading of the
        // file. Two threads may therefore read the same file at once; the later one overwrites the
        // entry.
        std::lock_guard lock(readDeviceIdentifiersMutex);
        if (auto kept = readDeviceIdentifiers.find(path); kept != readDeviceIdentifiers.end() && kept->second.identity == *identity) {
            return kept->second.text;
        }
    }
    // Read after the look, so a file replaced in between is only read once more at the next call.
    std::ifstream in(path);
    std::string text;
    // getline drops the newline that copyDeviceIdentifier writes after the identifier; the rest of
    // the line has to parse as a UUID.
    if (in) std::getline(in, text);
    if (!outside::UUID::fromString(text)) text.clear();
    std::lock_guard lock(readDeviceIdentifiersMutex);
    // An empty text is kept as well, so a file that holds no UUID is not read again until another
    // file takes its place.
    readDeviceIdentifiers.insert_or_assign(path, ReadDeviceIdentifier{*identity, text});
    return text;
}

}  // namespace

// Working out the path can move files: databasePathForCollection brings a database from the data
// folder into the container on the way. The other constructor takes its path as given and touches
// nothing on disk.
QNBookmarkDBAccess::QNBookmarkDBAccess(std::int64_t collectionType, std::int64_t storeOwner)
    : path_(databasePathForCollection(collectionType, storeOwner)) {}

QNBookmarkDBAccess::QNBookmarkDBAccess(std::filesystem::path databasePath) : path_(std::move(databasePath)) {}

// Collection type 0 has a single file and ignores the owner. For the other types the owner alone
// tells files apart: type 1 with owner 42 gives "TabCollection-42.db", and so would type 2.
std::string QNBookmarkDBAccess::databaseFileNameForCollection(std::int64_t collectionType, std::int64_t storeOwner) {
    return collectionType == 0 ? "Bookmarks.db" : "TabCollection-" + std::to_string(storeOwner) + ".db";
}

std::filesystem::path QNBookmarkDBAccess::databasePathForCollection(std::int64_t collectionType, std::int64_t storeOwner) {
    const std::string name = databaseFileNameForCollection(collectionType, storeOwner);
    const auto container = QNLumoraContainerPath();
    // A failed move leaves the database file where it was, since it is renamed last. Its old path
    // is answered so the bookmarks stay in use, and the next call tries the move again.
    if (!moveDatabaseIntoContainerIfNeeded(QNLumoraDirectoryPath(), container, name)) return QNLumoraDirectoryPath() / name;
    return container / name;
}

bool QNBookmarkDBAccess::moveDatabaseIntoContainerIfNeeded(const std::filesystem::path& dataFolder, const std::filesystem::path& containerFolder,
                                                           const std::string& fileName) {
    return moveDatabaseIfNeeded(dataFolder / fileName, containerFolder / fileName);
}

// True means the target path is the one to use, either because the database was moved or because
// there was nothing to move. False means the source is still the database.
bool QNBookmarkDBAccess::moveDatabaseIfNeeded(const std::filesystem::path& source, const std::filesystem::path& target) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Links are looked at, not followed. Anything at the target, even a dangling link, stops the
    // move so that it is not overwritten, and a source that is a link or a folder is not moved.
    if (fs::exists(fs::symlink_status(target, ec)) || !fs::is_regular_file(fs::symlink_status(source, ec))) return true;
    const auto containerFolder = target.parent_path();
    fs::create_directories(containerFolder, ec);
    if (ec || ::chmod(containerFolder.c_str(), 0700) != 0) return false;
    // Committed pages still in the write-ahead log go into the database file first, so the
    // file carries everything even if the log were left behind.
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(source.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr) == SQLITE_OK) {
        // Waits up to two seconds for other connections. The checkpoint's result is not looked at,
        // since a log that could not be emptied is carried along as "-wal" below.
        sqlite3_busy_timeout(db, 2000);
        sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    }
    // Runs after a failed open too, because SQLite can hand out a handle even then, and closing a
    // null one does nothing. It comes before the renames so this connection no longer has the
    // files open; as the last connection it may remove the log files itself.
    sqlite3_close(db);
    // Moves one companion file. One that does not exist at the source, or already has a
    // counterpart at the target, counts as done, so a move cut short can be taken up again. rename
    // does not cross file systems; there it fails and the database stays.
    auto moveBeside = [&](const std::string& suffix) {
        const fs::path from = source.string() + suffix;
        const fs::path to = target.string() + suffix;
        if (!fs::exists(fs::symlink_status(from, ec)) || fs::exists(fs::symlink_status(to, ec))) return true;
        return ::rename(from.c_str(), to.c_str()) == 0;
    };
    bool moved = moveBeside("-wal") && moveBeside("-shm") && moveBeside(".device");
    const auto backups = backupDirectoryForDatabase(source);
    // The backup folder belongs to the directory, not to one database, so the first database moved
    // takes it along with whatever it holds. For the next one it is already at the target and is
    // left as it is.
    if (moved && fs::is_directory(fs::symlink_status(backups, ec)) && !fs::exists(fs::symlink_status(backupDirectoryForDatabase(target), ec))) {
        moved = ::rename(backups.c_str(), backupDirectoryForDatabase(target).c_str()) == 0;
    }
    // The database itself last: its presence at the target says the move is complete.
    return moved && ::rename(source.c_str(), target.c_str()) == 0;
}

// Has three answers: true, false, and nothing when the file could not be opened or read, for
// example because another connection holds it. Callers must not take nothing for false, since
// unsynced items may well be there.
std::optional<bool> QNBookmarkDBAccess::databaseHoldsUnsyncedItems(const std::filesystem::path& path) {
    sqlite3* db = nullptr;
    std::optional<bool> holds;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr) == SQLITE_OK &&
        // Held exclusively from the first read on: any other connection to the file makes the
        // read fail busy at once.
        sqlite3_exec(db, "PRAGMA locking_mode=EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        // Unsynced means that a change still waits in the log, or that an item with an id above 3
        // has no server id. Folders of subtype 14 do not count, so one without a server id does
        // not make the answer true.
        if (sqlite3_prepare_v2(db,
                               "SELECT EXISTS (SELECT 1 FROM changes) OR "
                               "EXISTS (SELECT 1 FROM items WHERE id > 3 AND server_id IS NULL AND NOT (type = 1 AND subtype = 14))",
                               -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            holds = sqlite3_column_int(statement, 0) != 0;
        }
        // Also reached when preparing failed; finalising a null statement does nothing. It has to
        // come before the close, which SQLite refuses while a statement is still alive.
        sqlite3_finalize(statement);
    }
    // The exclusive lock ends here, so the answer describes the file at the time of the read and
    // others may write to it from now on.
    sqlite3_close(db);
    return holds;
}

// The handle gets the path and the choice of lock; its connection comes from openDatabase, and
// until then the queries here answer nothing or false.
QNBookmarkDatabaseRef QNBookmarkDBAccess::createDatabase() const { return std::make_shared<QNBookmarkDatabase>(path_, true); }

QNBookmarkDatabaseRef QNBookmarkDBAccess::createDatabaseWithoutLock() const { return std::make_shared<QNBookmarkDatabase>(path_, false); }

bool QNBookmarkDBAccess::openDatabase(const QNBookmarkDatabaseRef& database) const {
    // A handle that is already open is left alone, with its transaction and unsaved changes, and
    // counts as success.
    if (!database || database->isOpen()) return database && database->isOpen();
    // A handle, its statements and its rows are used on one queue at a time, which serialises
    // every call on the connection: SQLite's own lock of it would only be taken and released
    // again around each of them.
    auto connection = outside::folioset::openStore(database->path(), false);
    if (!connection.ok()) return false;
    // BEGIN IMMEDIATE takes SQLite's write lock at once, so a conflict with another writer shows
    // here rather than at the first write. A plain BEGIN takes no lock until a statement needs
    // one, which suits a handle that mostly reads.
    if (_KRTSQLiteDatabaseExecuteAndReturnError(*connection, nullptr, database->takesWriteLock() ? "BEGIN IMMEDIATE" : "BEGIN") != SQLITE_DONE) {
        return false;
    }
    // Set only once the transaction has begun, so a handle that could not begin one stays closed
    // and its connection is dropped.
    database->setConnection(std::move(*connection));
    return true;
}

// Closes the handle whatever happens to the transaction. The answer says whether the request was
// met: false after asking to save means the changes are gone, and a handle that was not open
// answers false as well.
bool QNBookmarkDBAccess::closeDatabase(const QNBookmarkDatabaseRef& database, bool shouldSave) const {
    auto db = connectionOf(database);
    if (!db) return false;
    // A copy, so the connection outlives setConnection(nullptr) further down, which empties the
    // pointer `db` points at.
    auto connection = *db;
    // Statements of this handle are finalised before the transaction ends and the file closes.
    database->statementCache().reset();
    bool done = false;
    if (connection->isInTransaction()) {
        done = _KRTSQLiteDatabaseExecuteAndReturnError(connection, nullptr, shouldSave ? "COMMIT" : "ROLLBACK") == SQLITE_DONE;
        // A commit that failed leaves the transaction open; end it so nothing half-written stays.
        if (!done && connection->isInTransaction()) _KRTSQLiteDatabaseExecuteAndReturnError(connection, nullptr, "ROLLBACK");
    } else {
        // SQLite already rolled the transaction back (a full disk, an I/O error): nothing was kept.
        done = !shouldSave;
    }
    connection->close();
    database->setConnection(nullptr);
    return done;
}

// Commits and begins a new transaction, so the handle can go on being used. If the commit fails,
// the handle is closed and its changes since the last save are dropped.
bool QNBookmarkDBAccess::saveDatabase(const QNBookmarkDatabaseRef& database) const {
    auto db = connectionOf(database);
    if (!db) return false;
    auto connection = *db;
    // Statements of this handle are finalised before the transaction ends, as when closing.
    database->statementCache().reset();
    if (!connection->isInTransaction() || _KRTSQLiteDatabaseExecuteAndReturnError(connection, nullptr, "COMMIT") != SQLITE_DONE) {
        closeDatabase(database, false);
        return false;
    }
    // The commit is already on disk here, so the answer is true even when the next transaction
    // cannot begin; the handle is then closed. After a true, a caller that goes on working should
    // therefore look at isOpen.
    return _KRTSQLiteDatabaseExecuteAndReturnError(connection, nullptr, database->takesWriteLock() ? "BEGIN IMMEDIATE" : "BEGIN") == SQLITE_DONE ||
           (closeDatabase(database, false), true);
}

bool QNBookmarkDBAccess::saveBackupOfDatabase(const QNBookmarkDatabaseRef& database, const std::string& withName) const {
    // The name becomes part of a file name, so one that is empty, holds a slash or stands for a
    // directory is refused; the backup cannot land outside its folder.
    if (withName.empty() || withName.find('/') != std::string::npos || withName == "." || withName == "..") return false;
    // Backups hold the user's bookmarks: a private folder, files only the user can read, and a
    // few older copies kept rather than one overwritten.
    const auto directory = backupDirectoryForDatabase(database->path());
    std::error_code ec;
    std::filesystem::create_directories(directory, ec);
    if (ec || ::chmod(directory.c_str(), 0700) != 0) return false;
    const auto target = directory / (withName + ".db");
    auto partial = target;
    partial += ".partial";
    // A partial copy left by an interrupted backup would make the O_EXCL open below fail, so it is
    // cleared first.
    std::filesystem::remove(partial, ec);
    // SQLite writes into an empty file that exists; made here so it is never readable by others.
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    ::close(fd);
    // A fresh connection sees the last saved state, not this handle's unsaved changes.
    auto source = outside::folioset::openStore(database->path());
    // VACUUM cannot run inside a transaction, and the handle has one open, which is another reason
    // for the second connection. The older backups have not been touched yet, so a failure here
    // costs none of them.
    if (!source.ok() || _KRTSQLiteDatabaseExecuteAndReturnError(*source, nullptr, "VACUUM INTO ?", {Value(partial.string())}) != SQLITE_DONE) {
        std::filesystem::remove(partial, ec);
        return false;
    }
    // Goes from the oldest to the newest so that no copy is overwritten before it has moved on. If
    // three were kept, "name.1.db" would become "name.2.db", replacing the oldest, and then
    // "name.db" would become "name.1.db".
    for (int i = kKeptBackups - 1; i > 0; --i) {
        auto older = directory / (withName + "." + std::to_string(i) + ".db");
        auto newer = i == 1 ? target : directory / (withName + "." + std::to_string(i - 1) + ".db");
        // A missing or immovable older copy does not stop the backup; the error is dropped and the
        // rotation goes on.
        if (std::filesystem::exists(newer, ec)) std::filesystem::rename(newer, older, ec);
    }
    // Puts the finished copy under its final name in one step, so a half-written file never
    // carries it. This rename sets `ec` anew, so the answer speaks of the new backup and not of
    // the rotation before it.
    std::filesystem::rename(partial, target, ec);
    return !ec;
}

// Depends on the parent folder alone, so databases in one directory share their backup folder, and
// backups of two of them must be given different names.
std::filesystem::path QNBookmarkDBAccess::backupDirectoryForDatabase(const std::filesystem::path& databasePath) {
    return databasePath.parent_path() / "Backups";
}

std::string QNBookmarkDBAccess::copyDeviceIdentifier(bool generateIfNeeded) const {
    const auto path = deviceIdentifierPath(path_);
    // A stored identifier is answered as it is. Without generateIfNeeded an empty text is the
    // answer too, and nothing is written.
    if (auto text = storedDeviceIdentifier(path); !text.empty() || !generateIfNeeded) return text;
    // The device names itself in claims it writes to the server, so its identifier is on disk
    // before anyone is given it: one lost in a crash would leave such a claim to no one. It is
    // written whole and flushed under a name of its own, then linked into place, so of two
    // processes making it at once both go on with the one that landed. None when it cannot be kept.
    const auto made = outside::UUID::random().uuidString();
    // The result is ignored because a folder that could not be made shows up as a failed write
    // just below.
    if (path.has_parent_path()) (void)outside::createDirectories(path.parent_path());
    auto temporary = path;
    temporary += "." + made + ".tmp";
    const std::string line = made + "\n";
    // The temporary name holds the new UUID, so two processes doing this at once do not write to
    // the same file.
    if (outside::writeFileAtomically(temporary, std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()))) {
        // link fails when the name is already taken, where rename would replace it. Whoever comes
        // first wins, and an identifier that has been given out is not swapped for another.
        if (::link(temporary.c_str(), path.c_str()) == 0) {
            const int directory = ::open(path.has_parent_path() ? path.parent_path().c_str() : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            // Flushing the directory makes the new name itself last through a crash; flushing the
            // file would secure just its contents.
            if (directory >= 0) {
                (void)::fsync(directory);
                ::close(directory);
            }
        }
        std::error_code ignored;
        // Removed whether or not the link was made. After a successful link the file lives on
        // under its real name.
        std::filesystem::remove(temporary, ignored);
    }
    // Reads the file back instead of answering `made`, because another process may have linked its
    // own identifier first. If nothing could be stored, the text is empty.
    return storedDeviceIdentifier(path);
}

void QNBookmarkDBAccess::resetDeviceIdentifier() const {
    std::error_code ignored;
    // The kept text needs no clearing: storedDeviceIdentifier looks for the file first and answers
    // empty when it is gone. The next call of copyDeviceIdentifier that may generate then makes a
    // new identifier.
    std::filesystem::remove(deviceIdentifierPath(path_), ignored);
}

// 0 stands both for a state never set and for a handle that is not open, so it does not prove that
// the migration has yet to run.
std::int64_t QNBookmarkDBAccess::localSkyledgerMigrationState(const QNBookmarkDatabaseRef& database) const {
    auto db = connectionOf(database);
    return db ? outside::folioset::stateInteger(*db, kLocalMigrationStateKey).value_or(0) : 0;
}

bool QNBookmarkDBAccess::setLocalSkyledgerMigrationState(std::int64_t state, const QNBookmarkDatabaseRef& database) const {
    auto db = connectionOf(database);
    return db && outside::folioset::setStateInteger(*db, kLocalMigrationStateKey, state);
}

// Kept under a key of its own, so this migration moves on independently of the one above. 0 again
// covers a state never set and a closed handle.
std::int64_t QNBookmarkDBAccess::featureTextMigrationState(const QNBookmarkDatabaseRef& database) const {
    auto db = connectionOf(database);
    return db ? outside::folioset::stateInteger(*db, kFeatureTextMigrationStateKey).value_or(0) : 0;
}

bool QNBookmarkDBAccess::setFeatureTextMigrationState(std::int64_t state, const QNBookmarkDatabaseRef& database) const {
    auto db = connectionOf(database);
    return db && outside::folioset::setStateInteger(*db, kFeatureTextMigrationStateKey, state);
}

std::optional<Data> QNBookmarkDBAccess::copyAccountHashWithDatabase(const QNBookmarkDatabaseRef& database) const {
    return copyStateValueForKey(kAccountHashKey, database);
}

bool QNBookmarkDBAccess::setAccountHash(const std::optional<Data>& hash, const QNBookmarkDatabaseRef& database) const {
    return setStateValue(hash, kAccountHashKey, database);
}

std::optional<Data> QNBookmarkDBAccess::copyUsernameAccountHashWithDatabase(const QNBookmarkDatabaseRef& database) const {
    return copyStateValueForKey(kUsernameAccountHashKey, database);
}

std::optional<Data> QNBookmarkDBAccess::copyStateValueForKey(const std::string& key, const QNBookmarkDatabaseRef& database) const {
    auto db = connectionOf(database);
    return db ? outside::folioset::stateValue(*db, key) : std::nullopt;
}

// Written on the handle's own connection and so within its transaction: the value lasts once the
// handle is saved and is dropped if it closes without saving.
bool QNBookmarkDBAccess::setStateValue(const std::optional<Data>& value, const std::string& forKey, const QNBookmarkDatabaseRef& database) const {
    auto db = connectionOf(database);
    return db && outside::folioset::setStateValue(*db, forKey, value);
}

// Asks the table before making the item, so unlike itemRef it answers null for an id that has no
// row.
QNBookmarkItemRef QNBookmarkDBAccess::copyItemWithLocalID(std::int64_t localID, const QNBookmarkDatabaseRef& database) const {
    return itemRef(database, integerOf(database, "SELECT id FROM items WHERE id = ?", {Value(localID)}));
}

QNBookmarkItemRef QNBookmarkDBAccess::copyItemWithServerId(const std::string& serverId, const QNBookmarkDatabaseRef& database) const {
    return itemRef(database, integerOf(database, "SELECT id FROM items WHERE server_id = ?", {Value(serverId)}));
}

// Answers QNBookmarkNotFoundID where copyItemWithServerId answers null, and makes no item object.
std::int64_t QNBookmarkDBAccess::localIDWithServerId(const std::string& serverId, const QNBookmarkDatabaseRef& database) const {
    return integerOf(database, "SELECT id FROM items WHERE server_id = ?", {Value(serverId)}).value_or(QNBookmarkNotFoundID);
}

std::optional<std::pair<std::int64_t, std::optional<std::string>>> QNBookmarkDBAccess::copyLocalIDAndParentServerIdWithServerId(
    const std::string& serverId, const QNBookmarkDatabaseRef& database) const {
    std::optional<std::pair<std::int64_t, std::optional<std::string>>> out;
    // The LEFT JOIN keeps an item that is in no folder: the pair then carries its id and no parent
    // server id. The whole result is empty when no item has this server id.
    forEachRow(database, "SELECT i.id, p.server_id FROM items i LEFT JOIN items p ON p.id = i.parent WHERE i.server_id = ?", {Value(serverId)},
               [&](const KRTSQLiteRow& row) {
                   out.emplace(row.int64AtIndex(0), row.stringAtIndex(1));
                   return false;
               });
    return out;
}

// Tells a failed read from an empty folder: nothing for the first, an empty list for the second.
// An id that is unknown or belongs to a bookmark also gives an empty list.
std::optional<std::vector<std::int64_t>> QNBookmarkDBAccess::copyLocalIDsInFolderWithLocalID(std::int64_t localID,
                                                                                              const QNBookmarkDatabaseRef& database) const {
    std::vector<std::int64_t> out;
    const bool read = forEachRow(database, "SELECT id FROM items WHERE parent = ? ORDER BY position", {Value(localID)}, [&](const KRTSQLiteRow& row) {
        out.push_back(row.int64AtIndex(0));
        return true;
    });
    if (!read) return std::nullopt;
    return out;
}

std::vector<QNBookmarkChildSyncInfo> QNBookmarkDBAccess::copySyncInfoOfChildrenInFolderWithLocalID(std::int64_t localID,
                                                                                               const QNBookmarkDatabaseRef& database) const {
    std::vector<QNBookmarkChildSyncInfo> out;
    // Fetches id, server id and sync data in one pass, which spares three lookups for each child.
    // Children without a server id are included, unlike in the lists of server ids below.
    forEachRow(database, "SELECT id, server_id, sync_data FROM items WHERE parent = ? ORDER BY position", {Value(localID)},
               [&](const KRTSQLiteRow& row) {
                   out.push_back({row.int64AtIndex(0), row.stringAtIndex(1), row.dataAtIndex(2)});
                   return true;
               });
    return out;
}

std::vector<std::pair<std::int64_t, std::int64_t>> QNBookmarkDBAccess::copyLocalIDsAndParentLocalIDsOfAllItems(
    const QNBookmarkDatabaseRef& database) const {
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    // Ordered by id and not by depth, so after moves a folder may come later than its children;
    // code building a tree from this cannot count on parents coming first.
    forEachRow(database, "SELECT id, parent FROM items WHERE id != ? ORDER BY id", {Value(BookmarksRootID)}, [&](const KRTSQLiteRow& row) {
        // An item in no folder is reported with QNBookmarkNotFoundID, the same value that makes
        // createItem leave a new item without one.
        out.emplace_back(row.int64AtIndex(0), row.isNullAtIndex(1) ? QNBookmarkNotFoundID : row.int64AtIndex(1));
        return true;
    });
    return out;
}

std::vector<std::string> QNBookmarkDBAccess::copyServerIdsInFolderWithServerId(const std::string& serverId,
                                                                               const QNBookmarkDatabaseRef& database) const {
    auto folder = integerOf(database, "SELECT id FROM items WHERE server_id = ?", {Value(serverId)});
    // The root may carry no server id in its row, so the fixed id of the top list is mapped to it.
    // A row that does store this id is found first and wins.
    if (!folder && serverId == QNTopBookmarkListServerID) folder = BookmarksRootID;
    std::vector<std::string> out;
    if (!folder) return out;
    forEachRow(database, "SELECT server_id FROM items WHERE parent = ? AND server_id IS NOT NULL ORDER BY position", {Value(*folder)},
               [&](const KRTSQLiteRow& row) {
                   if (auto id = row.stringAtIndex(0)) out.push_back(std::move(*id));
                   return true;
               });
    return out;
}

std::optional<std::string> QNBookmarkDBAccess::copyFirstServerIdInFolderWithServerId(const std::optional<std::string>& serverId,
                                                                                    const QNBookmarkDatabaseRef& database) const {
    // Here the root is asked for by passing no id at all. An id that is given but unknown gives
    // nothing and does not fall back to the root.
    const auto folder = serverId ? integerOf(database, "SELECT id FROM items WHERE server_id = ?", {Value(*serverId)}) : BookmarksRootID;
    if (!folder) return std::nullopt;
    return stringOf(database, "SELECT server_id FROM items WHERE parent = ? AND server_id IS NOT NULL ORDER BY position LIMIT 1", {Value(*folder)});
}

std::optional<std::string> QNBookmarkDBAccess::copyServerIdInFolderBeforeServerId(const std::string& serverId,
                                                                                  const QNBookmarkDatabaseRef& database) const {
    return neighbourServerId(database, serverId, false);
}

std::optional<std::string> QNBookmarkDBAccess::copyServerIdInFolderAfterServerId(const std::string& serverId,
                                                                                 const QNBookmarkDatabaseRef& database) const {
    return neighbourServerId(database, serverId, true);
}

// -1 lies outside the stored types 0 and 1, so a missing item cannot pass for a bookmark.
std::int64_t QNBookmarkDBAccess::itemTypeWithItem(const QNBookmarkItemRef& item) const {
    if (!item) return -1;
    return integerOf(item->database, "SELECT type FROM items WHERE id = ?", {Value(item->localID)}).value_or(-1);
}

// 0 is the answer for a missing item and for one that is no folder, but also a subtype a folder
// can have. Where that matters, ask itemTypeWithItem first.
std::int64_t QNBookmarkDBAccess::folderTypeWithFolder(const QNBookmarkItemRef& folder) const {
    if (!folder) return 0;
    return integerOf(folder->database, "SELECT subtype FROM items WHERE id = ? AND type = 1", {Value(folder->localID)}).value_or(0);
}

// As with folders, 0 may mean a bookmark of subtype 0 or no bookmark at all.
std::int64_t QNBookmarkDBAccess::bookmarkTypeWithBookmark(const QNBookmarkItemRef& bookmark) const {
    if (!bookmark) return 0;
    return integerOf(bookmark->database, "SELECT subtype FROM items WHERE id = ? AND type = 0", {Value(bookmark->localID)}).value_or(0);
}

std::optional<std::string> QNBookmarkDBAccess::copyUUIDWithItem(const QNBookmarkItemRef& item) const {
    if (!item) return std::nullopt;
    // A deleted item whose deletion waits to be sent is named by that change (its negated
    // generation), which keeps its UUID.
    if (item->localID < 0) {
        // An item with localID -7 stands for the change of generation 7. The answer lasts as long
        // as that change does: once clearChangesWithChangeToken has removed it, the UUID is gone.
        return stringOf(item->database, "SELECT deleted_uuid FROM changes WHERE generation = ? AND change_type = 2", {Value(-item->localID)});
    }
    return stringOf(item->database, "SELECT uuid FROM items WHERE id = ?", {Value(item->localID)});
}

// Goes through copyUUIDWithItem, so the place can still be worked out for a deleted item while its
// deletion waits in the log.
std::optional<std::filesystem::path> QNBookmarkDBAccess::copySaveLocationForAssetWithKey(const std::string& /*key*/,
                                                                                       const QNBookmarkItemRef& item) const {
    // Every asset attribute is the start page background image.
    return lumora_startPageBackgroundImageFileURLForIdentifier(copyUUIDWithItem(item).value_or(""));
}

bool QNBookmarkDBAccess::assetWithKeyWasSaved(const std::string& key, const QNBookmarkItemRef& item) const {
    auto location = copySaveLocationForAssetWithKey(key, item);
    if (!location) return false;
    std::error_code ec;
    // Stores the path if the file is there; otherwise the null value makes setValues remove the
    // attribute, so it does not name a file that is missing. Either way the write is logged as a
    // modification when recording is on.
    return setValue(std::filesystem::exists(*location, ec) ? Value(location->string()) : Value(), key, item);
}

std::optional<std::string> QNBookmarkDBAccess::copyServerIdWithItem(const QNBookmarkItemRef& item) const {
    return item ? stringOf(item->database, "SELECT server_id FROM items WHERE id = ?", {Value(item->localID)}) : std::nullopt;
}

// Passing nothing clears the id. Like the setters of sync key and sync data it adds no change:
// these columns are sync's own notes, and logging them would make each sync look like a new local
// edit.
bool QNBookmarkDBAccess::setServerId(const std::optional<std::string>& serverId, const QNBookmarkItemRef& item) const {
    if (!item) return false;
    return updateItem(item->database, "UPDATE items SET server_id = ? WHERE id = ?", {serverId ? Value(*serverId) : Value(), Value(item->localID)});
}

std::optional<std::string> QNBookmarkDBAccess::copyParentServerIdWithItem(const QNBookmarkItemRef& item) const {
    if (!item) return std::nullopt;
    // The inner join leaves out an item in no folder, so the answer is then nothing, as it is for
    // a missing item.
    return stringOf(item->database, "SELECT p.server_id FROM items i JOIN items p ON p.id = i.parent WHERE i.id = ?",
                    {Value(item->localID)});
}

std::int64_t QNBookmarkDBAccess::parentLocalIDWithItem(const QNBookmarkItemRef& item) const {
    if (!item) return QNBookmarkNotFoundID;
    // A NULL parent and a missing row both end as QNBookmarkNotFoundID.
    return integerOf(item->database, "SELECT parent FROM items WHERE id = ?", {Value(item->localID)}).value_or(QNBookmarkNotFoundID);
}

std::optional<std::string> QNBookmarkDBAccess::copySyncKeyWithItem(const QNBookmarkItemRef& item) const {
    return item ? stringOf(item->database, "SELECT sync_key FROM items WHERE id = ?", {Value(item->localID)}) : std::nullopt;
}

bool QNBookmarkDBAccess::setSyncKey(const std::optional<std::string>& syncKey, const QNBookmarkItemRef& item) const {
    if (!item) return false;
    return updateItem(item->database, "UPDATE items SET sync_key = ? WHERE id = ?", {syncKey ? Value(*syncKey) : Value(), Value(item->localID)});
}

std::optional<Data> QNBookmarkDBAccess::copySyncDataWithItem(const QNBookmarkItemRef& item) const {
    return item ? dataOf(item->database, "SELECT sync_data FROM items WHERE id = ?", {Value(item->localID)}) : std::nullopt;
}

bool QNBookmarkDBAccess::setSyncData(const std::optional<Data>& syncData, const QNBookmarkItemRef& item) const {
    if (!item) return false;
    return updateItem(item->database, "UPDATE items SET sync_data = ? WHERE id = ?", {syncData ? Value(*syncData) : Value(), Value(item->localID)});
}

// Leaving out serverId keeps the stored one, whereas setServerId clears it when given nothing.
// With an id, all three columns change in one statement, so the new id never stands beside the old
// sync data.
bool QNBookmarkDBAccess::clearSyncKeyAndSyncData(const QNBookmarkItemRef& item, const std::optional<std::string>& serverId) const {
    if (!item) return false;
    if (!serverId) return updateItem(item->database, "UPDATE items SET sync_key = NULL, sync_data = NULL WHERE id = ?", {Value(item->localID)});
    return updateItem(item->database, "UPDATE items SET sync_key = NULL, sync_data = NULL, server_id = ? WHERE id = ?",
                      {Value(*serverId), Value(item->localID)});
}

bool QNBookmarkDBAccess::setModifiedAttributes(std::uint64_t mask, const QNBookmarkItemRef& item) const {
    auto stored = copySyncDataWithItem(item);
    // Decodes the stored record, changes the mask and encodes it again, so its other contents
    // stay. An item without sync data starts from an empty record.
    auto syncData = stored ? QNBookmarkSyncData::syncDataWithContentsOfData(*stored) : std::optional(QNBookmarkSyncData());
    // Unreadable sync data is left for the sync service to notice, not overwritten here.
    if (!syncData) return false;
    // The mask is passed on as it is, without merging it with the stored one; a caller that wants
    // to add attributes has to include those already set.
    syncData->setModifiedAttributes(mask);
    return setSyncData(syncData->encodedData(), item);
}

Value::Dictionary QNBookmarkDBAccess::copyAttributesWithItem(const QNBookmarkItemRef& item) const {
    if (!item) return {};
    return attributesWithData(dataOf(item->database, "SELECT attributes FROM items WHERE id = ?", {Value(item->localID)}));
}

// Missing bytes, bytes that do not decode within the limits and a value that is no dictionary all
// give an empty map.
Value::Dictionary QNBookmarkDBAccess::attributesWithData(const std::optional<Data>& data) {
    if (!data) return {};
    auto value = outside::cbor::decode(*data, kAttributeLimits);
    if (!value.ok() || !value->asDictionary()) return {};
    return std::move(*value->asDictionary());
}

std::optional<QNBookmarkItemContents> QNBookmarkDBAccess::copyContentsOfItemWithLocalID(std::int64_t localID,
                                                                                       const QNBookmarkDatabaseRef& database) const {
    std::optional<QNBookmarkItemContents> out;
    forEachRow(database,
               "SELECT i.type, i.subtype, i.server_id, p.server_id, i.sync_data, i.attributes FROM items i "
               "LEFT JOIN items p ON p.id = i.parent WHERE i.id = ?",
               {Value(localID)}, [&](const KRTSQLiteRow& row) {
                   QNBookmarkItemContents contents;
                   contents.itemType = row.isNullAtIndex(0) ? -1 : row.int64AtIndex(0);
                   // The subtype is read for types 0 and 1, as folderTypeWithFolder and
                   // bookmarkTypeWithBookmark do; for another type the default stays.
                   if ((contents.itemType == 0 || contents.itemType == 1) && !row.isNullAtIndex(1)) contents.itemSubtype = row.int64AtIndex(1);
                   contents.serverId = row.stringAtIndex(2);
                   contents.parentServerId = row.stringAtIndex(3);
                   contents.syncData = row.dataAtIndex(4);
                   // Left encoded, so a caller pays for decoding only when it needs the
                   // attributes, by way of attributesWithData.
                   contents.attributesData = row.dataAtIndex(5);
                   out = std::move(contents);
                   return false;
               });
    // Set only when a row was read, so a result always comes with an item whose row was there.
    if (out) out->item = itemRef(database, localID);
    return out;
}

Value QNBookmarkDBAccess::copyValueForKey(const std::string& key, const QNBookmarkItemRef& item) const {
    auto attributes = copyAttributesWithItem(item);
    auto it = attributes.find(key);
    // A missing key reads as the null value, the same value that removes a key when it is set.
    return it == attributes.end() ? Value() : it->second;
}

bool QNBookmarkDBAccess::setValue(const Value& value, const std::string& forKey, const QNBookmarkItemRef& item) const {
    return setValues({{forKey, value}}, item);
}

// Merges into the stored attributes: a null value removes its key, other values replace or add,
// and keys not named stay as they are. The whole map is then written back at once.
bool QNBookmarkDBAccess::setValues(const Value::Dictionary& values, const QNBookmarkItemRef& item) const {
    if (!item) return false;
    // Nothing to write, so neither the row nor the log is touched, and the item is not checked for
    // being there.
    if (values.empty()) return true;
    auto attributes = copyAttributesWithItem(item);
    for (const auto& [key, value] : values) {
        if (value.isNull()) {
            attributes.erase(key);
        } else {
            attributes.insert_or_assign(key, value);
        }
    }
    auto bytes = outside::cbor::encode(Value(std::move(attributes)));
    if (!bytes.ok()) return false;
    // A missing row gives false here, before anything is logged, so no change is recorded for an
    // item that is not there.
    if (!updateItem(item->database, "UPDATE items SET attributes = ? WHERE id = ?", {Value(std::move(*bytes)), Value(item->localID)})) return false;
    for (const auto& [key, _] : values) {
        // Adds one change per key, each with the mask of that key: setting a title and a URL
        // together gives two rows. Removed keys are logged like the others.
        if (!logChange(item->database, item->localID, 1, false, QNBookmarkSyncModifiedAttributesForKey(key))) return false;
    }
    return true;
}

QNBookmarkItemRef QNBookmarkDBAccess::createFolder(std::int64_t subtype, std::int64_t parentLocalID, std::int64_t index,
                                                   const QNBookmarkDatabaseRef& database) const {
    // Type 1 makes a folder. As for bookmarks, an index of -1 puts it last and
    // QNBookmarkNotFoundID as the parent leaves it in no folder.
    return createItem(database, 1, subtype, parentLocalID, index);
}

QNBookmarkItemRef QNBookmarkDBAccess::createBookmark(std::int64_t subtype, std::int64_t parentLocalID, std::int64_t index,
                                                     const QNBookmarkDatabaseRef& database) const {
    return createItem(database, 0, subtype, parentLocalID, index);
}

bool QNBookmarkDBAccess::moveItem(const QNBookmarkItemRef& item, std::int64_t toParentLocalID, std::int64_t index) const {
    // The root has to stay at the top, as the walks through the tree start from it.
    if (!item || item->localID == BookmarksRootID) return false;
    const auto& database = item->database;
    // Where the item is now, read once (no row: it is not there).
    bool found = false;
    std::optional<std::int64_t> oldParent, oldPosition;
    forEachRow(database, "SELECT parent, position FROM items WHERE id = ?", {Value(item->localID)}, [&](const KRTSQLiteRow& row) {
        found = true;
        if (!row.isNullAtIndex(0)) oldParent = row.int64AtIndex(0);
        if (!row.isNullAtIndex(1)) oldPosition = row.int64AtIndex(1);
        return false;
    });
    // The target has to exist and be a folder, or the item would hang under a row that lists no
    // children.
    if (!found || !isFolder(database, toParentLocalID)) return false;
    // Not into itself or anything under it.
    auto inside = integerOf(database,
                            "WITH RECURSIVE up(id) AS (SELECT ? UNION SELECT parent FROM items JOIN up ON items.id = up.id "
                            "WHERE parent IS NOT NULL) SELECT 1 FROM up WHERE id = ?",
                            {Value(toParentLocalID), Value(item->localID)});
    // The query climbs from the target to the root. If folder A holds B, moving A into B climbs
    // over B and A, meets A and is refused; a move into itself is met at the first step. UNION
    // drops repeated ids, so the climb ends even if parents formed a loop.
    if (inside || !oldPosition) return false;
    // Take the item out (its siblings close up), then open a gap where it goes. Moved within its
    // folder it leaves it first, so that neither the count nor the opened gap takes it in; moved
    // to another folder it is in neither, and the siblings that close up all come after it. An
    // item in no folder yet (made so) only goes in.
    if (oldParent && ((*oldParent == toParentLocalID && !run(database, "UPDATE items SET parent = NULL WHERE id = ?", {Value(item->localID)})) ||
                      !shiftSiblings(database, *oldParent, *oldPosition + 1, -1))) {
        return false;
    }
    // The index counts the children without the moved item. With a, b, c, d at 0 to 3, moving a to
    // 2 first leaves b, c, d at 0, 1, 2; then d goes to 3 and a takes 2, giving b, c, a, d.
    const auto at = openGap(database, toParentLocalID, index);
    // One change is logged, for the moved item, flagged as a move. The siblings that were
    // renumbered get none, since their order among themselves is the same.
    return at &&
           run(database, "UPDATE items SET parent = ?, position = ? WHERE id = ?", {Value(toParentLocalID), Value(*at), Value(item->localID)}) &&
           logChange(database, item->localID, 1, true, QNBookmarkSyncModifiedAttributePlace);
}

namespace {

// A logged deletion keeps the item's saved settings: their records are still on the server.
bool keepSavedSettingsOfDeletedItem(const QNBookmarkDatabaseRef& database, std::int64_t id) {
    if (!database->recordsLocalChanges()) return true;
    // Only folders (profiles, tab groups) hold settings.
    auto bytes = dataOf(database, "SELECT attributes FROM items WHERE id = ? AND type = 1", {Value(id)});
    // Items without attributes, or whose attributes cannot be read, have no settings to keep and
    // do not hold up the deletion.
    if (!bytes) return true;
    auto attributes = outside::cbor::decode(*bytes, kAttributeLimits);
    const auto* dictionary = attributes.ok() ? attributes->asDictionary() : nullptr;
    if (!dictionary) return true;
    auto found = dictionary->find(outside::folioset::kSettingsAttributeKey);
    const auto* settings = found != dictionary->end() ? found->second.asDictionary() : nullptr;
    if (!settings) return true;
    for (const auto& [name, value] : *settings) {
        const auto* entry = value.asDictionary();
        if (!entry) continue;
        auto record = entry->find("Record");
        auto identifier = entry->find("Identifier");
        // One never saved has nothing on the server.
        if (record == entry->end() || !record->second.asData() || identifier == entry->end() || !identifier->second.asInt64()) continue;
        // Stored under the prefix followed by the identifier, so identifier 12 gives a key ending
        // in "12". The name and server record are kept because the item's row, which holds them,
        // is about to be deleted.
        auto kept = outside::cbor::encode(Value(Value::Dictionary{{"Name", Value(name)}, {"Record", record->second}}));
        if (!kept.ok() ||
            !outside::folioset::setStateValue(database->connection(),
                                              outside::folioset::kDeletedSettingStatePrefix + std::to_string(*identifier->second.asInt64()), *kept)) {
            // Stops the deletion before the row goes, as the record would otherwise be lost with
            // nothing left to say it is on the server.
            return false;
        }
    }
    return true;
}

bool deleteSubtree(const QNBookmarkItemRef& item, bool withTombstones) {
    // Built-in folders are refused here, which covers both ways of deleting, with and without a
    // logged change.
    if (!exists(item) || item->localID <= kLastBuiltInFolderID) return false;
    const auto& database = item->database;
    // Children first, so each deletion is logged with its own sync data.
    std::vector<std::int64_t> subtree;
    // Lists the item and all that lies under it, deepest first. For a folder F holding G, which
    // holds a bookmark b, the depths are 0, 1 and 2 and the order is b, G, F. The ids are
    // collected before any row is deleted.
    forEachRow(database,
               "WITH RECURSIVE down(id, depth) AS (SELECT ?, 0 UNION ALL SELECT items.id, depth + 1 FROM items JOIN down ON "
               "items.parent = down.id) SELECT id FROM down ORDER BY depth DESC",
               {Value(item->localID)}, [&](const KRTSQLiteRow& row) {
                   subtree.push_back(row.int64AtIndex(0));
                   return true;
               });
    // Parent and position are read now, because the rows are gone by the time the gap among the
    // siblings is closed.
    auto parent = integerOf(database, "SELECT parent FROM items WHERE id = ?", {Value(item->localID)});
    auto position = integerOf(database, "SELECT position FROM items WHERE id = ?", {Value(item->localID)});
    for (auto id : subtree) {
        // The settings and the change both take their data from the item's row, so they must come
        // before the DELETE. Without tombstones neither is written.
        if (withTombstones && (!keepSavedSettingsOfDeletedItem(database, id) || !logChange(database, id, 2, false, 0))) return false;
        if (!run(database, "DELETE FROM items WHERE id = ?", {Value(id)})) return false;
    }
    // Only the top item leaves siblings behind; the folders below it are gone with all their
    // children and need no renumbering.
    return parent && position && shiftSiblings(database, *parent, *position + 1, -1);
}

}  // namespace

bool QNBookmarkDBAccess::deleteItem(const QNBookmarkItemRef& item) const { return deleteSubtree(item, true); }

// Leaves nothing in the log, so a sync that reads it does not pass this deletion on to the server.
bool QNBookmarkDBAccess::deleteItemWithoutTombstone(const QNBookmarkItemRef& item) const { return deleteSubtree(item, false); }

// Gives the waiting changes oldest first, with a token for clearing them. Work that arrives in
// between is not lost: changes logged later have a higher generation and outlast
// clearChangesWithChangeToken with this token.
std::vector<QNBookmarkChange> QNBookmarkDBAccess::copyChangesWithDatabase(const QNBookmarkDatabaseRef& database,
                                                                          std::int64_t* changeToken) const {
    std::vector<QNBookmarkChange> out;
    forEachRow(database,
               "SELECT generation, change_type, item_type, is_move, item_id, server_id, modified_attributes, deleted_sync_data, "
               "item_subtype FROM changes ORDER BY generation",
               {}, [&](const KRTSQLiteRow& row) {
                   QNBookmarkChange change;
                   change.generation = row.int64AtIndex(0);
                   change.changeType = row.int64AtIndex(1);
                   change.itemType = row.int64AtIndex(2);
                   change.isMove = row.boolAtIndex(3);
                   change.localID = row.int64AtIndex(4);
                   change.serverId = row.stringAtIndex(5);
                   // The mask is an unsigned 64-bit value kept in SQLite's signed integer column;
                   // the cast brings back the same bits, even if the highest one is set.
                   change.modifiedAttributes = static_cast<std::uint64_t>(row.int64AtIndex(6));
                   change.deletedSyncData = row.dataAtIndex(7);
                   if (!row.isNullAtIndex(8)) change.itemSubtype = row.int64AtIndex(8);
                   out.push_back(std::move(change));
                   return true;
               });
    // The rows are ordered by generation, so the last one holds the highest. An empty log gives
    // the token 0.
    if (changeToken) *changeToken = out.empty() ? 0 : out.back().generation;
    return out;
}

std::int64_t QNBookmarkDBAccess::copyChangeTokenWithDatabase(const QNBookmarkDatabaseRef& database) const {
    // MAX over an empty table still yields a row, holding NULL, which integerOf turns into nothing
    // and so into 0, matching the token of copyChangesWithDatabase.
    return integerOf(database, "SELECT MAX(generation) FROM changes", {}).value_or(0);
}

QNBookmarkItemRef QNBookmarkDBAccess::copyChangedItemWithChange(const QNBookmarkChange& change, const QNBookmarkDatabaseRef& database) const {
    // A deleted item has no row to find. For other changes the answer can be null as well, when
    // the item was deleted after the change was logged.
    if (change.changeType == 2) return nullptr;
    return copyItemWithLocalID(change.localID, database);
}

bool QNBookmarkDBAccess::setDeletedBookmarkSyncData(const std::optional<Data>& syncData, const QNBookmarkChange& change,
                                                    const QNBookmarkDatabaseRef& database) const {
    // The type in the condition keeps this from writing to any other kind of change. It answers
    // true even when the change has been cleared already, since it does not check that a row was
    // updated.
    return run(database, "UPDATE changes SET deleted_sync_data = ? WHERE generation = ? AND change_type = 2",
               {syncData ? Value(*syncData) : Value(), Value(change.generation)});
}

bool QNBookmarkDBAccess::clearChangesWithChangeToken(std::int64_t changeToken, const QNBookmarkDatabaseRef& database) const {
    // The token itself is included, so the last change that was read goes too, while those logged
    // since stay.
    return run(database, "DELETE FROM changes WHERE generation <= ?", {Value(changeToken)});
}

bool QNBookmarkDBAccess::generateChangesForAllRecordsWithDatabase(const QNBookmarkDatabaseRef& database, bool onlyWithoutSyncData) const {
    // With recording off nothing is added and the call still succeeds; only a missing handle is a
    // failure.
    if (!database || !database->recordsLocalChanges()) return database != nullptr;
    // Adds a change of type 0 for the items below the root, parents before children, so a reader
    // going in order meets a folder before its contents. Built-in folders are filtered out after
    // the walk, not during it, so what they hold is still reached. The rows go in directly:
    // changes already waiting stay and the observer is not called.
    return run(database,
               "WITH RECURSIVE down(id, depth) AS (SELECT id, 0 FROM items WHERE parent = 0 UNION ALL SELECT items.id, depth + 1 "
               "FROM items JOIN down ON items.parent = down.id) "
               "INSERT INTO changes(item_id, change_type, item_type, item_subtype, server_id) "
               "SELECT items.id, 0, items.type, items.subtype, items.server_id "
               "FROM down JOIN items ON items.id = down.id WHERE items.id > ? AND (? = 0 OR items.sync_data IS NULL) "
               "ORDER BY down.depth, items.parent, items.position",
               {Value(kLastBuiltInFolderID), Value(onlyWithoutSyncData)});
}

bool QNBookmarkDBAccess::generateAdditionChangeForItem(const QNBookmarkItemRef& item) const {
    // The check for the item matters because logChange reports success even when there is no row
    // to copy. This still follows the recording setting: when it is off, nothing is logged and the
    // answer is true.
    return exists(item) && item->localID > kLastBuiltInFolderID && logChange(item->database, item->localID, 0, false, 0);
}

bool QNBookmarkDBAccess::generateModificationChangeForItem(const QNBookmarkItemRef& item, std::uint64_t modifiedAttributes) const {
    if (!exists(item) || item->localID <= kLastBuiltInFolderID) return false;
    const bool was = item->database->recordsLocalChanges();
    // Recording is switched on for this one call, because logChange would otherwise add nothing
    // and claim success. The old setting is put back whether or not the logging worked.
    item->database->setRecordsLocalChanges(true);
    const bool logged = logChange(item->database, item->localID, 1, false, modifiedAttributes);
    item->database->setRecordsLocalChanges(was);
    return logged;
}

namespace {

// One child of a folder as deduplication sees it.
struct DeduplicationEntry {
    std::int64_t localID = 0;
    bool isFolder = false;
    // Says that the row has sync data, not that it can be decoded.
    bool hasSyncData = false;
    // Empty when the item has no server id. It is compared only between members that have sync
    // data.
    std::string serverId;
};

// The children of `folder` in order, grouped by what they stand for (groups in the order of
// their first member); the built-in folders are left out of every group and listed apart.
std::vector<std::vector<DeduplicationEntry>> duplicateGroups(const QNBookmarkDatabaseRef& database, std::int64_t folder,
                                                             std::vector<std::int64_t>& builtInFolders) {
    std::vector<std::vector<DeduplicationEntry>> groups;
    // Maps a key to the index of its group. An index stays good while `groups` grows, where a
    // pointer into it would not.
    std::map<std::string, std::size_t> byKey;
    forEachRow(database,
               "SELECT id, type, subtype, server_id, sync_data IS NOT NULL, attributes FROM items WHERE parent = ? ORDER BY position",
               {Value(folder)}, [&](const KRTSQLiteRow& row) {
                   DeduplicationEntry entry{row.int64AtIndex(0), row.int64AtIndex(1) == 1, row.boolAtIndex(4),
                                            row.stringAtIndex(3).value_or("")};
                   if (entry.localID <= kLastBuiltInFolderID) {
                       // Kept apart so they are neither removed nor chosen as keepers, yet
                       // performDeduplicationWithDatabase still searches inside them.
                       builtInFolders.push_back(entry.localID);
                       return true;
                   }
                   std::string title, url;
                   if (auto bytes = row.dataAtIndex(5)) {
                       auto value = outside::cbor::decode(*bytes, kAttributeLimits);
                       if (value.ok() && value->asDictionary()) {
                           const auto& attributes = *value->asDictionary();
                           auto text = [&](const char* key) {
                               auto it = attributes.find(key);
                               // A missing title or URL, or one that is not text, counts as empty,
                               // so two folders of one subtype without titles fall into the same
                               // group.
                               return it != attributes.end() && it->second.asString() ? *it->second.asString() : std::string();
                           };
                           title = text("Title");
                           url = text("URL");
                       }
                   }
                   // Type first, and a separator no title holds, so keys of different kinds never meet.
                   std::string key(1, entry.isFolder ? 'F' : 'B');
                   // A folder of subtype 0 titled "News" gets F0, a zero byte and News; a bookmark
                   // gets B0, a zero byte, its title, another zero byte and its URL. Bookmarks
                   // with the same title but different addresses thus stay apart.
                   key.append(std::to_string(row.int64AtIndex(2))).push_back('\0');
                   key.append(title);
                   if (!entry.isFolder) key.append(1, '\0').append(url);
                   // The map's size is not used as the index; groups.size() is the place the new
                   // group will take, and the next line adds it only if the key was new.
                   auto [it, added] = byKey.emplace(std::move(key), groups.size());
                   if (added) groups.emplace_back();
                   groups[it->second].push_back(std::move(entry));
                   return true;
               });
    return groups;
}

// The largest value of the type, which no index into a group reaches.
constexpr std::size_t kNoKeeper = static_cast<std::size_t>(-1);

// The member a group keeps in `mode` (0 to 2), or kNoKeeper when the group is left alone.
std::size_t deduplicationKeeper(const std::vector<DeduplicationEntry>& group, std::int64_t mode) {
    // A single member has no duplicate, so it stays in every mode.
    if (group.size() < 2) return kNoKeeper;
    std::size_t synced = kNoKeeper;
    for (std::size_t i = 0; i < group.size(); ++i) {
        // Among members with sync data the smallest server id wins, so the choice does not depend
        // on the order of the children. For members without sync data, with "b" and with "a", in
        // that order, this picks the third.
        if (group[i].hasSyncData && (synced == kNoKeeper || group[i].serverId < group[synced].serverId)) synced = i;
    }
    // Mode 0 keeps the first in order. Mode 1 keeps the synced one and leaves a group without any
    // alone. Mode 2 prefers the synced one but falls back to the first.
    if (mode == 0) return 0;
    if (mode == 1) return synced;
    return synced == kNoKeeper ? 0 : synced;
}

}  // namespace

bool QNBookmarkDBAccess::performMaintenanceOnDatabase(const QNBookmarkDatabaseRef& database, const std::string&) const {
    // Every version before this one could leave such positions, so the version upgraded from
    // does not narrow the step.
    return run(database,
               "UPDATE items SET position = ranked.rank FROM (SELECT id, ROW_NUMBER() OVER (PARTITION BY parent ORDER BY position, id) - 1 "
               "AS rank FROM items WHERE parent IS NOT NULL) AS ranked WHERE items.id = ranked.id AND items.position != ranked.rank") &&
           (*connectionOf(database))->changes() > 0;
}

// Answers how many duplicates were removed, or -1 for a closed handle, an unknown mode or a step
// that failed. After -1 the removals made so far are still in the open transaction, so the caller
// should close without saving to drop them.
std::int64_t QNBookmarkDBAccess::performDeduplicationWithDatabase(const QNBookmarkDatabaseRef& database, std::int64_t mode) const {
    if (!connectionOf(database) || mode < 0 || mode > 2) return -1;
    std::int64_t removed = 0;
    // Folders wait in a queue and are searched after the one that holds them. A kept folder is
    // thus searched when its duplicates' children have already been moved into it, and doubles
    // that the merge brought together are found as well.
    std::deque<std::int64_t> folders{BookmarksRootID};
    std::set<std::int64_t> seen;
    while (!folders.empty()) {
        const std::int64_t folder = folders.front();
        folders.pop_front();
        if (!seen.insert(folder).second) continue;
        std::vector<std::int64_t> builtIn;
        // The groups of a folder are read completely before the first move or deletion, so no
        // query over these children is still running while their rows change.
        for (const auto& group : duplicateGroups(database, folder, builtIn)) {
            const std::size_t keeper = deduplicationKeeper(group, mode);
            for (std::size_t i = 0; i < group.size(); ++i) {
                const auto& entry = group[i];
                // Mode 1 spares every member with sync data, so two synced copies both stay and
                // just the unsynced ones go. In the other modes all but the keeper go.
                const bool goes = keeper != kNoKeeper && i != keeper && !(mode == 1 && entry.hasSyncData);
                if (!goes) {
                    if (entry.isFolder) folders.push_back(entry.localID);
                    continue;
                }
                const auto item = itemRef(database, entry.localID);
                if (entry.isFolder) {
                    // The ids are listed first and the children then moved one by one to the end
                    // of the keeper, which keeps their order and puts them after its own.
                    for (auto child : copyLocalIDsInFolderWithLocalID(entry.localID, database).value_or(std::vector<std::int64_t>{})) {
                        if (!moveItem(itemRef(database, child), group[keeper].localID, -1)) return -1;
                    }
                }
                // The folder is empty by now; deleted earlier, it would have taken its children
                // with it. The deletion is logged, so with recording on the server hears of it
                // too.
                if (!deleteItem(item)) return -1;
                ++removed;
            }
        }
        // Built-in folders are searched for duplicates inside them, although they are never
        // treated as duplicates themselves.
        folders.insert(folders.end(), builtIn.begin(), builtIn.end());
    }
    return removed;
}

bool QNBookmarkDBAccess::clearAllSyncDataWithDatabase(const QNBookmarkDatabaseRef& database) const {
    // Clears the built-in folders as well as the other items, and then the sync data of the
    // database as a whole. Changes waiting in the log are left as they are.
    return run(database, "UPDATE items SET sync_data = NULL, server_id = NULL, sync_key = NULL") &&
           setStateValue(std::nullopt, outside::folioset::kDatabaseSyncDataKey, database);
}

bool QNBookmarkDBAccess::clearlAllLocalBookmarksForAutomatedTestingWithDatabase(const QNBookmarkDatabaseRef& database) const {
    // The built-in folders stay, so the tree can be used again at once. Nothing is logged, and the
    // log itself is emptied afterwards.
    return run(database, "DELETE FROM items WHERE id > ?", {Value(kLastBuiltInFolderID)}) && run(database, "DELETE FROM changes");
}

std::map<std::string, std::map<std::string, std::int64_t>> QNBookmarkDBAccess::localIDsOfInterestForDiagnosticsWithDatabase(
    const QNBookmarkDatabaseRef& database) const {
    static const std::pair<const char*, std::int64_t> builtIn[] = {
        {"Favorites", BookmarksBarID}, {"BookmarksMenu", BookmarksMenuID}, {"ReadingList", BookmarksReadingListID}};
    std::map<std::string, std::int64_t> folders;
    // A folder is listed only if its row is there and is a folder, so a name missing from the
    // answer points to a damaged or closed database.
    for (const auto& [name, localID] : builtIn)
        if (integerOf(database, "SELECT id FROM items WHERE id = ? AND type = 1", {Value(localID)})) folders.emplace(name, localID);
    std::map<std::string, std::map<std::string, std::int64_t>> out;
    // The group is left out when no folder was found, so the answer is then an empty map and not
    // one with an empty group in it.
    if (!folders.empty()) out.emplace("BuiltInFolders", std::move(folders));
    return out;
}
