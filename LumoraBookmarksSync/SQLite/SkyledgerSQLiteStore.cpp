/*
 * Opens, versions, closes and deletes one SQLite cache file, with its work queued on a serial
 * queue so that database_ and metadataHandler_ need no lock. The public methods queue a block and
 * return; the underscored methods run inside those blocks and mostly expect an open connection.
 * Opening is a chain of checks: file, write-ahead log, foreign keys, schema version. A failed
 * check on the first attempt deletes the file and opens a new one, and the second attempt may not
 * delete again, which ends the recursion. Subclasses supply the schema and hear of failures
 * through virtual hooks.
 */
#include "LumoraBookmarksSync/SQLite/SkyledgerSQLiteStore.h"

#include <system_error>

#include "Outside/Base/FileSystem.h"
#include "Outside/Base/POSIXError.h"
#include "Outside/SQLite/KRTSQLiteDatabase.h"
#include "Outside/SQLite/KRTSQLiteExecute.h"
#include "Outside/SQLite/KRTSQLiteMetadataTableHandler.h"
#include "Outside/SQLite/KRTSQLiteRowEnumerator.h"
#include "Outside/SQLite/KRTSQLiteStatement.h"

namespace skyledger_sqlite {

int executeStatement(const std::shared_ptr<KRTSQLiteDatabase>& database, const std::string& sql, const std::vector<outside::Value>& arguments) {
    return _KRTSQLiteDatabaseExecuteAndReturnError(database, nullptr, sql, arguments);
}

KRTSQLiteRowEnumerator fetchRows(const std::shared_ptr<KRTSQLiteDatabase>& database, const std::string& sql,
                                 const std::vector<outside::Value>& arguments) {
    return KRTSQLiteDatabaseFetch(database, sql, arguments);
}

}  // namespace skyledger_sqlite

using namespace skyledger_sqlite;

namespace {

// I/O errors, a damaged file, a file that is not a database.
bool skyledgerStatusIsSevere(int status) {
    // Extended SQLite codes carry the primary code in the low byte: 266, a failed read, is 10 +
    // 256, and masking gives 10.
    const int primary = status & 0xff;
    return primary == 10 || primary == 11 || primary == 26;
}

constexpr const char* kSkyledgerServerChangeTokenKey = "server_change_token";

}  // namespace

SkyledgerSQLiteStore::SkyledgerSQLiteStore(std::filesystem::path databaseURL, const std::string& databaseQueueLabel)
    : databaseURL_(std::move(databaseURL)), databaseQueue_(outside::dispatch::Queue::makeSerial(databaseQueueLabel, outside::dispatch::QoS::Utility)) {}

SkyledgerSQLiteStore::~SkyledgerSQLiteStore() = default;

std::optional<std::filesystem::path> SkyledgerSQLiteStore::databaseURLForFilename(const std::string& filename) {
    // The browser and this service share no application container here, so the browser's
    // settings folder inside one is not to be had: the caches live in the service's own data
    // folder, never in one a caller names. It is made when a store first opens.
    const auto home = outside::xdg::dataHome();
    // A slash must be refused because joining an absolute path replaces the left side: "/tmp/a.db"
    // would drop the data folder altogether.
    if (home.empty() || filename.empty() || filename.find('/') != std::string::npos) return std::nullopt;
    return home / "lumora" / "SyncService" / filename;
}

void SkyledgerSQLiteStore::openDatabaseIfNecessary() {
    // The captured self keeps the store alive until the block has run. shared_from_this throws
    // unless a shared_ptr already owns the store, so this cannot be called from a constructor.
    databaseQueue_->async([self = shared_from_this()] {
        // Tested on the queue, not at the call, so two opens queued in a row open the file once.
        if (self->_isDatabaseOpen()) return;
        self->_databaseWillBeOpened();
        self->_openDatabase(true);
    });
}

void SkyledgerSQLiteStore::closeDatabaseWithCompletionHandler(std::function<void()> handler) {
    databaseQueue_->async([self = shared_from_this(), handler = std::move(handler)] {
        if (self->_isDatabaseOpen()) self->_closeDatabase();
        if (handler) handler();
    });
}

void SkyledgerSQLiteStore::deleteDatabaseWithCompletionHandler(std::function<void()> handler) {
    databaseQueue_->async([self = shared_from_this(), handler = std::move(handler)] {
        self->_deleteDatabaseFile(false);
        if (handler) handler();
    });
}

void SkyledgerSQLiteStore::getServerChangeTokenDataWithCompletionHandler(std::function<void(std::optional<outside::Data>)> handler) {
    databaseQueue_->async([self = shared_from_this(), handler = std::move(handler)] {
        // A closed store and an absent token both arrive as nothing. The handler is called
        // untested here, so it must not be empty.
        handler(self->_isDatabaseOpen() ? self->_metadataDataValueForKey(kSkyledgerServerChangeTokenKey) : std::nullopt);
    });
}

void SkyledgerSQLiteStore::setServerChangeTokenData(std::optional<outside::Data> data, std::function<void(int)> handler) {
    databaseQueue_->async([self = shared_from_this(), data = std::move(data), handler = std::move(handler)] {
        // On a closed store nothing is written and the handler gets 14.
        const int status = self->_isDatabaseOpen() ? self->_setMetadataDataValue(data, kSkyledgerServerChangeTokenKey) : kCantOpen;
        if (handler) handler(status);
    });
}

void SkyledgerSQLiteStore::_openDatabase(bool deleteDatabaseFileOnError) {
    const bool recovery = deleteDatabaseFileOnError;
    if (!KRTSQLiteDatabase::isInMemoryDatabaseURL(databaseURL_) && databaseURL_.has_parent_path()) {
        // The result is dropped because a folder that could not be made shows up as a failed open
        // just below.
        std::error_code ignored;
        std::filesystem::create_directories(databaseURL_.parent_path(), ignored);
    }
    KRTSQLiteDatabase::OpenOptions options;
    options.writeAheadLog = false;
    auto opened = KRTSQLiteDatabase::open(databaseURL_, options);
    if (!opened) {
        database_.reset();
        metadataHandler_.reset();
        _databaseAtURLFailedToOpenWithError(databaseURL_, opened.error());
        if (recovery) _deleteDatabaseFile(true);
        return;
    }
    database_ = *opened;
    metadataHandler_ = std::make_shared<KRTSQLiteMetadataTableHandler>(database_);
    // A database in memory keeps its journal in memory and has no write-ahead log to switch to;
    // asking for one would read as a failure and delete a file that does not exist.
    if (!KRTSQLiteDatabase::isInMemoryDatabaseURL(databaseURL_)) {
        auto journal = fetchRows(database_, "PRAGMA journal_mode = WAL");
        auto row = journal.nextObject();
        const auto mode = row ? row->stringAtIndex(0) : std::nullopt;
        if (journal.statement()) journal.statement()->invalidate();
        if (!mode || *mode != "wal") {
            _failedToEnableWALWithError(database_->errorForCode(journal.lastResultCode() == kDone ? kError : journal.lastResultCode()));
            if (recovery) return _deleteDatabaseFile(true);
        }
    }
    // Foreign key enforcement belongs to the connection, not the file, so it must be asked for at
    // every open.
    if (int status = executeStatement(database_, "PRAGMA foreign_keys = ON"); status != kDone) {
        _failedToEnableForeignKeysWithError(status);
        if (recovery) return _deleteDatabaseFile(true);
    }
    if (int status = executeStatement(database_, "PRAGMA secure_delete = ON"); status != kRow) _failedToEnableSecureDeleteWithError(status);
    const std::int32_t version = _migrateToCurrentSchemaVersionIfNeeded();
    if (version != _currentSchemaVersion()) {
        _databaseAtURLHasIncorrectSchemaVersion(databaseURL_, version);
        if (recovery) return _deleteDatabaseFile(true);
        // On the second attempt the store is left closed: reads then give nothing and token writes
        // give 14 until another open is queued.
        database_->close();
        database_.reset();
        metadataHandler_.reset();
    }
}

std::int32_t SkyledgerSQLiteStore::_migrateToCurrentSchemaVersionIfNeeded() {
    auto rows = fetchRows(database_, "PRAGMA user_version");
    auto row = rows.nextObject();
    const std::int32_t stored = row ? row->intAtIndex(0) : 0;
    if (rows.statement()) rows.statement()->invalidate();
    const std::int32_t wanted = _currentSchemaVersion();
    // A new file has user_version 0, so a subclass needs a nonzero version or its schema is never
    // created. With 5 wanted, a stored 0 goes straight to creation, while 3 or 7 is reset first; a
    // failed step returns 0, which the caller sees as a mismatch.
    if (stored == wanted) return stored;
    if (stored != 0 && _resetDatabaseSchema() != kDone) return 0;
    if (_createFreshDatabaseSchema() != kDone) return 0;
    _setDatabaseSchemaVersion(wanted);
    return wanted;
}

void SkyledgerSQLiteStore::_deleteDatabaseFile(bool reopenDatabase) {
    if (_isDatabaseOpen()) _closeDatabase();
    _databaseWillBeDeleted();
    if (!KRTSQLiteDatabase::isInMemoryDatabaseURL(databaseURL_)) {
        std::error_code error;
        std::filesystem::remove(databaseURL_, error);
        // A file that is already missing is no error. When removal does fail, the siblings stay
        // and no reopening follows, even if asked for.
        if (error) return _databaseAtURLFailedToDeleteWithError(databaseURL_, outside::posixError(error.value(), "remove", databaseURL_));
        // Replacing the extension turns "Tabs.db" into "Tabs.db-wal", which is SQLite's own name
        // for the log only when the database's name ends in ".db". Old logs must not lie beside a
        // new file.
        for (const char* extension : {".db-lock", ".db-shm", ".db-wal"}) {
            auto sibling = databaseURL_;
            sibling.replace_extension(extension);
            std::filesystem::remove(sibling, error);
        }
    }
    if (reopenDatabase) {
        _databaseWillBeRecreated();
        _openDatabase(false);
    }
}

void SkyledgerSQLiteStore::_closeDatabase() {
    // The hook runs while the connection is still open, so a subclass can still use it there.
    _databaseWillBeClosed();
    database_->close();
    database_.reset();
    metadataHandler_.reset();
}

int SkyledgerSQLiteStore::_setDatabaseSchemaVersion(std::int32_t version) {
    const int status = executeStatement(database_, "PRAGMA user_version = " + std::to_string(version));
    if (status != kDone) _failedToSetSchemaVersion(version, status);
    return status;
}

int SkyledgerSQLiteStore::_createMetadataTable() {
    // Starts as a failure, so a handler that sets no status cannot pass for success.
    int status = kInternal;
    metadataHandler_->createTableIfNeeded(nullptr, &status);
    return status;
}

std::int64_t SkyledgerSQLiteStore::_metadataInt64ValueForKey(const std::string& key) { return metadataHandler_->int64ValueForKey(key); }

int SkyledgerSQLiteStore::_setMetadataInt64Value(std::int64_t value, const std::string& key) {
    const int status = metadataHandler_->setInt64Value(value, key);
    if (status != kDone) _failedToUpdateMetadataValueWithKey(key, status);
    return status;
}

std::optional<outside::Data> SkyledgerSQLiteStore::_metadataDataValueForKey(const std::string& key) {
    int status = kRow;
    std::optional<outside::Data> value = metadataHandler_->dataValueForKey(key, &status);
    // 100 means a value was read. Other codes are passed on, but _reportStatus drops those that
    // are not severe, such as 101.
    if (status != kRow) _reportStatus(status);
    return value;
}

int SkyledgerSQLiteStore::_setMetadataDataValue(const std::optional<outside::Data>& value, const std::string& key) {
    const int status = metadataHandler_->setDataValue(value, key);
    if (status != kDone) {
        // Writing no value deletes the key, so the failure goes to the matching hook; a severe
        // code is then reported a second time, as damage to the database.
        if (value) {
            _failedToUpdateMetadataValueWithKey(key, status);
        } else {
            _failedToDeleteMetadataValueWithKey(key, status);
        }
        _reportStatus(status);
    }
    return status;
}

void SkyledgerSQLiteStore::_vacuum() {
    // SQLite refuses VACUUM inside a transaction, so none may be open on this connection.
    if (int status = executeStatement(database_, "VACUUM"); status != kDone) _vacuumFailedWithError(status);
}

void SkyledgerSQLiteStore::_reportStatus(int status) {
    // The connection builds the error, so a severe code arriving after closing is dropped. This
    // only notifies; deleting the file is left to whoever handles the hook.
    if (skyledgerStatusIsSevere(status) && database_) databaseHadSevereError(database_->errorForCode(status));
}
