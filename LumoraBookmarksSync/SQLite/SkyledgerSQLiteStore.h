// The base of the sync service's disposable SQLite caches of cloud records: where the file
// lives, one serial queue per store on which every database access happens, opening with the
// write-ahead log, foreign keys and secure delete, a schema version in PRAGMA user_version that
// is wiped and recreated on any mismatch, a key/value "metadata" table holding the zone's server
// change token, closing, and deleting the files (a broken file is deleted and recreated once).
//
// Nothing in these caches is authoritative: a schema change throws everything away and the
// owning engine fetches it again. Statuses are SQLite result codes: 101 success, 14 not open.
//
// Create with std::make_shared (or a subclass's maker). Public operations queue their work on
// the store's queue and return at once; completion handlers run on that queue.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Value.h"
#include "Outside/Dispatch/Queue.h"

class KRTSQLiteDatabase;
class KRTSQLiteMetadataTableHandler;
class KRTSQLiteRowEnumerator;

namespace skyledger_sqlite {
inline constexpr int kDone = 101;
inline constexpr int kRow = 100;
inline constexpr int kCantOpen = 14;
inline constexpr int kError = 1;
inline constexpr int kInternal = 2;

// Prepare, bind 1..n, step once, finalise; the step's (or the preparation's) result code.
int executeStatement(const std::shared_ptr<KRTSQLiteDatabase>& database, const std::string& sql, const std::vector<outside::Value>& arguments = {});
// Prepare and bind; a cursor without rows when preparing fails. The caller invalidates the
// cursor's statement when done.
KRTSQLiteRowEnumerator fetchRows(const std::shared_ptr<KRTSQLiteDatabase>& database, const std::string& sql,
                                 const std::vector<outside::Value>& arguments = {});
}  // namespace skyledger_sqlite

class SkyledgerSQLiteStore : public std::enable_shared_from_this<SkyledgerSQLiteStore> {
public:
    SkyledgerSQLiteStore(std::filesystem::path databaseURL, const std::string& databaseQueueLabel);
    virtual ~SkyledgerSQLiteStore();
    SkyledgerSQLiteStore(const SkyledgerSQLiteStore&) = delete;
    SkyledgerSQLiteStore& operator=(const SkyledgerSQLiteStore&) = delete;

    // The service's own data folder ($XDG_DATA_HOME/lumora/SyncService; the platform gives the
    // browser and the service no shared container) with `filename` appended;
    // nothing without a data folder or for a name that is not a plain file name.
    static std::optional<std::filesystem::path> databaseURLForFilename(const std::string& filename);

    const std::filesystem::path& databaseURL() const { return databaseURL_; }
    const outside::dispatch::QueuePtr& databaseQueue() const { return databaseQueue_; }

    void openDatabaseIfNecessary();
    void closeDatabaseWithCompletionHandler(std::function<void()> handler);
    // Deletes the files; the store ends closed (the owner opens it again when it wants one).
    void deleteDatabaseWithCompletionHandler(std::function<void()> handler);
    void getServerChangeTokenDataWithCompletionHandler(std::function<void(std::optional<outside::Data>)> handler);
    // No data deletes the stored token.
    void setServerChangeTokenData(std::optional<outside::Data> data, std::function<void(int status)> handler);

protected:
    // On the database queue only.
    bool _isDatabaseOpen() const { return database_ != nullptr; }
    const std::shared_ptr<KRTSQLiteDatabase>& _database() const { return database_; }
    // The accessor of the table "metadata" on the open connection (null while closed).
    const std::shared_ptr<KRTSQLiteMetadataTableHandler>& _metadataHandler() const { return metadataHandler_; }
    int _setDatabaseSchemaVersion(std::int32_t version);
    std::int64_t _metadataInt64ValueForKey(const std::string& key);
    int _setMetadataInt64Value(std::int64_t value, const std::string& key);
    std::optional<outside::Data> _metadataDataValueForKey(const std::string& key);
    int _setMetadataDataValue(const std::optional<outside::Data>& value, const std::string& key);
    // Creates the "metadata" table when missing; the status.
    int _createMetadataTable();
    void _vacuum();

    // Hooks for the subclasses' schema and log texts.
    virtual int _resetDatabaseSchema() { return skyledger_sqlite::kInternal; }
    virtual int _createFreshDatabaseSchema() { return skyledger_sqlite::kInternal; }
    virtual std::int32_t _currentSchemaVersion() { return 0; }
    virtual void _databaseWillBeOpened() {}
    virtual void _databaseAtURLFailedToOpenWithError(const std::filesystem::path&, const outside::Error&) {}
    virtual void _failedToEnableWALWithError(const outside::Error&) {}
    virtual void _failedToEnableForeignKeysWithError(int) {}
    virtual void _failedToEnableSecureDeleteWithError(int) {}
    // The version the migration ended with.
    virtual void _databaseAtURLHasIncorrectSchemaVersion(const std::filesystem::path&, std::int32_t) {}
    virtual void _databaseWillBeClosed() {}
    virtual void _databaseWillBeDeleted() {}
    // The main file could not be removed (a POSIX error).
    virtual void _databaseAtURLFailedToDeleteWithError(const std::filesystem::path&, const outside::Error&) {}
    virtual void _databaseWillBeRecreated() {}
    virtual void _failedToSetSchemaVersion(std::int32_t, int) {}
    virtual void _failedToUpdateMetadataValueWithKey(const std::string&, int) {}
    virtual void _failedToDeleteMetadataValueWithKey(const std::string&, int) {}
    virtual void _vacuumFailedWithError(int) {}
    // A statement met an error the connection counts as severe (a damaged or unreadable file).
    virtual void databaseHadSevereError(const outside::Error&) {}
    // For the subclasses' statements: reports a severe result code to databaseHadSevereError.
    void _reportStatus(int status);

private:
    void _openDatabase(bool deleteDatabaseFileOnError);
    void _deleteDatabaseFile(bool reopenDatabase);
    void _closeDatabase();
    std::int32_t _migrateToCurrentSchemaVersionIfNeeded();

    const std::filesystem::path databaseURL_;
    const outside::dispatch::QueuePtr databaseQueue_;
    std::shared_ptr<KRTSQLiteDatabase> database_;
    std::shared_ptr<KRTSQLiteMetadataTableHandler> metadataHandler_;
};
