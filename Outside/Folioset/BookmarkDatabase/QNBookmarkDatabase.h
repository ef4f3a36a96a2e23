// A handle on one local bookmark database file (the browser's bookmarks, or a tab collection),
// shared by the browser and the sync service. Made by an accessor's createDatabase(); between
// openDatabase() and closeDatabase() it holds one transaction, so everything written through
// it reaches the file together when it is closed with saving, and nothing when it is not.
// createDatabase() takes the write lock when the database opens (another process that opens
// the same file waits, up to the busy timeout); createDatabaseWithoutLock() reads without it.
//
// Used on one queue at a time (the main queue of the sync service).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>

class KRTSQLiteDatabase;
namespace outside::folioset { class StatementCache; }

class QNBookmarkDatabase {
public:
    QNBookmarkDatabase(std::filesystem::path path, bool takesWriteLock) : path_(std::move(path)), takesWriteLock_(takesWriteLock) {}

    const std::filesystem::path& path() const { return path_; }
    bool isOpen() const { return connection_ != nullptr; }
    bool takesWriteLock() const { return takesWriteLock_; }

    // Whether item writes through this handle are entered in the change log that the sync
    // service reads. On for the browser's edits; the sync service turns it off while it writes
    // what it fetched, so its own writes are not sent back.
    bool recordsLocalChanges() const { return recordsLocalChanges_; }
    void setRecordsLocalChanges(bool records) { recordsLocalChanges_ = records; }

    // Told of each local change this handle logs, right after it is logged and before the write
    // that made it returns: the item's local ID, the change type (0 added, 1 modified, 2 deleted)
    // and its modified-attribute mask. Answering false fails that write. The tab collection
    // raises the changed fields' generations here, so a change made here outranks what came
    // before it from the moment it is written.
    using LocalChangeObserver = std::function<bool(std::int64_t localID, std::int64_t changeType, std::uint64_t modifiedAttributes)>;
    const LocalChangeObserver& localChangeObserver() const { return localChangeObserver_; }
    void setLocalChangeObserver(LocalChangeObserver observer) { localChangeObserver_ = std::move(observer); }

    // The open connection, or null; for the accessor and the collections.
    const std::shared_ptr<KRTSQLiteDatabase>& connection() const { return connection_; }
    // A new connection (or none) drops the statements prepared on the previous one.
    void setConnection(std::shared_ptr<KRTSQLiteDatabase> connection) {
        statements_.reset();
        connection_ = std::move(connection);
    }
    // The statements the accessor keeps prepared on this connection (each accessor call runs a
    // few, and preparing them again every time cost a fifth of a sync); made on first use.
    std::shared_ptr<outside::folioset::StatementCache>& statementCache() { return statements_; }

private:
    std::filesystem::path path_;
    bool takesWriteLock_;
    bool recordsLocalChanges_ = true;
    LocalChangeObserver localChangeObserver_;
    std::shared_ptr<KRTSQLiteDatabase> connection_;
    std::shared_ptr<outside::folioset::StatementCache> statements_;
};

using QNBookmarkDatabaseRef = std::shared_ptr<QNBookmarkDatabase>;

// While one lives, the handle's writes are not logged as local changes (the sync service
// writing what it fetched or saved); the earlier setting comes back when it goes.
class QNBookmarkDatabaseLocalChangesNotRecorded {
public:
    explicit QNBookmarkDatabaseLocalChangesNotRecorded(QNBookmarkDatabaseRef database) : database_(std::move(database)), was_(database_->recordsLocalChanges()) {
        database_->setRecordsLocalChanges(false);
    }
    ~QNBookmarkDatabaseLocalChangesNotRecorded() { database_->setRecordsLocalChanges(was_); }
    QNBookmarkDatabaseLocalChangesNotRecorded(const QNBookmarkDatabaseLocalChangesNotRecorded&) = delete;
    QNBookmarkDatabaseLocalChangesNotRecorded& operator=(const QNBookmarkDatabaseLocalChangesNotRecorded&) = delete;

private:
    QNBookmarkDatabaseRef database_;
    bool was_;
};

// One item of an open database, by its local ID. Reads go to the database each time, so a
// reference never shows stale values; an item deleted meanwhile reads as nothing.
struct QNBookmarkItem {
    QNBookmarkDatabaseRef database;
    std::int64_t localID;
};
using QNBookmarkItemRef = std::shared_ptr<const QNBookmarkItem>;

// Local IDs of the tree's root and of its built-in folders.
inline constexpr std::int64_t BookmarksRootID = 0;
inline constexpr std::int64_t BookmarksBarID = 1;
inline constexpr std::int64_t BookmarksMenuID = 2;
inline constexpr std::int64_t BookmarksReadingListID = 3;
// What lookups answer for an item that does not exist.
inline constexpr std::int64_t QNBookmarkNotFoundID = 2147483647;
