/*
 * Runs the SQL behind per-host settings entries, with subclass hooks supplying the statements and
 * this code supplying the order around them. openAndMigrate comes first: it makes the serial
 * queue, then opens, checks and migrates the file on it, and the entry operations rely on that
 * queue existing. Each entry operation hops onto the queue, asks a hook for a statement, runs it
 * and invalidates it before answering. The hooks are thus called on the queue, and one that called
 * a blocking public operation would deadlock. A missing statement counts as SQLITE_ERROR when
 * writing and as an empty result when reading.
 */
#include "Panemoor/SiteMetadata/KRTSiteMetadataImageCacheSettingsSQLiteStore.h"

#include <sqlite3.h>

#include <cstdio>

#include "Outside/IPC/Transaction.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/SQLite/KRTSQLiteExecute.h"
#include "Outside/SQLite/KRTSQLiteRowEnumerator.h"
#include "Outside/WebEngine/EngineLog.h"
#include "Panemoor/SiteMetadata/_KRTSiteMetadataLog.h"

using outside::log::Hashed;
using outside::log::Pub;

namespace {

// The address keeps the queue labels of two stores alive at the same time apart, even when both
// have the same class name.
std::string settingsStoreAddress(const void* pointer) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", pointer);
    return text;
}

// Accepts null elements, so callers can pass on whatever a hook answered without checking it
// first.
void finishStatements(const std::vector<KRTSQLiteStatementPtr>& statements) {
    for (const auto& statement : statements) {
        if (statement) statement->invalidate();
    }
}

}  // namespace

// Only records its arguments. Opening needs the virtual hooks, and during base construction a
// virtual call would still reach the base versions, which supply no statements.
KRTSiteMetadataImageCacheSettingsSQLiteStore::KRTSiteMetadataImageCacheSettingsSQLiteStore(std::filesystem::path databaseURL,
                                                                                           std::int64_t protectionType)
    : databaseURL_(std::move(databaseURL)), protectionType_(protectionType) {}

// Does not go through close(): the connection is merely released, and lives on for as long as
// someone holds a copy of the pointer that database() exposes.
KRTSiteMetadataImageCacheSettingsSQLiteStore::~KRTSiteMetadataImageCacheSettingsSQLiteStore() = default;

bool KRTSiteMetadataImageCacheSettingsSQLiteStore::openAndMigrate() {
    // Made here, once the concrete store's class name can be asked for.
    databaseQueue_ = outside::dispatch::Queue::makeSerial("com.zantic.Velloway." + storeClassName() + "." + settingsStoreAddress(this),
                                                          outside::dispatch::QoS::Utility);
    // Blocks until the whole sequence has run, so a concrete store knows the outcome before its
    // construction ends. Migration is skipped when opening fails. After any failure isClosed_ is
    // true, which turns later close() calls into no-ops.
    return databaseQueue_->syncResult([&] {
        bool ok = _openDatabase(true) && _migrateToCurrentSchemaVersionIfNeeded();
        if (!ok) {
            _closeDatabase();
            isClosed_ = true;
        }
        return ok;
    });
}

bool KRTSiteMetadataImageCacheSettingsSQLiteStore::_openDatabase(bool checkIntegrity) {
    // Drops any earlier connection first, so that a failed open cannot leave a stale one behind
    // for the statements to use.
    database_.reset();
    // Protection classes are a platform matter; the type is carried but files get the
    // process's default permissions.
    (void)protectionType_;
    // Write-ahead logging is switched on below, as a step of its own, so that its failure says so.
    KRTSQLiteDatabase::OpenOptions options;
    options.writeAheadLog = false;
    auto opened = KRTSQLiteDatabase::open(databaseURL_, options);
    if (!opened) {
        // Written unconditionally on the web engine's log; the URL only as a hash, as every URL
        // this store logs.
        outside::webengine::logAlways("Failed to open cache settings store at {}: {}",
                                      {Hashed(databaseURL_.string()), Pub(lumora_privacyPreservingDescription(opened.error()))});
        // There is no connection to close on this path, so the flag is set directly and the
        // _closeDatabase call that follows in openAndMigrate returns at once.
        isClosed_ = true;
        return false;
    }
    database_ = *opened;
    outside::Error walError;
    if (int code = _KRTSQLiteDatabaseExecuteAndReturnError(database_, &walError, "PRAGMA journal_mode=WAL");
        code != SQLITE_ROW && code != SQLITE_DONE) {
        // An empty domain means the helper filled in no error, so the text is built from the
        // connection's own message and the result code, for example "disk I/O error (10)".
        std::string description = walError.domain.empty() ? database_->lastErrorMessage() + " (" + std::to_string(code) + ")"
                                                          : lumora_privacyPreservingDescription(walError);
        siteMetadataLog().error("Failed to enable write-ahead logging on cache settings store at {}: {}",
                                {Hashed(databaseURL_.string()), Pub(description)});
        _closeDatabase();
        return false;
    }
    if (checkIntegrity && !_checkDatabaseIntegrity()) {
        _closeDatabase();
        return false;
    }
    return true;
}

// The argument 1 makes SQLite stop at the first problem, so a single row is enough: "ok" for a
// sound file, otherwise a description of the damage. The text is copied out before the statement
// is invalidated, because the row reads from that statement. A row with null text also fails the
// check.
bool KRTSiteMetadataImageCacheSettingsSQLiteStore::_checkDatabaseIntegrity() {
    auto rows = KRTSQLiteDatabaseFetch(database_, "PRAGMA integrity_check(1)");
    auto row = rows.nextObject();
    std::optional<std::string> text = row ? row->stringAtIndex(0) : std::nullopt;
    if (rows.statement()) rows.statement()->invalidate();
    if (!row) {
        siteMetadataLog().error("Failed database integrity check");
        return false;
    }
    if (text == "ok") return true;
    siteMetadataLog().error("Failed database integrity check: {}", {Pub(text.value_or(""))});
    return false;
}

// SQLite gives a new file user_version 0, so 0 selects creation of the full schema instead of
// migration; a read that yields no row is treated the same way. Schema versions of concrete stores
// therefore have to start at 1.
bool KRTSiteMetadataImageCacheSettingsSQLiteStore::_migrateToCurrentSchemaVersionIfNeeded() {
    auto rows = KRTSQLiteDatabaseFetch(database_, "PRAGMA user_version");
    auto row = rows.nextObject();
    std::int64_t stored = row ? row->int64AtIndex(0) : 0;
    if (rows.statement()) rows.statement()->invalidate();
    if (stored == 0) return _createNewDatabaseSchema();
    std::int64_t current = databaseSchemaVersion();
    // A newer file stays as it is.
    if (stored >= current) return true;
    bool ok = true;
    // With 1 stored and 3 current, this runs the steps to 2 and then to 3. Each step commits on
    // its own, so if the step to 3 fails the file stays at version 2 and the next open resumes
    // from there.
    for (std::int64_t version = stored + 1; version <= current && ok; ++version) {
        ok = _performMigrationStepToSchemaVersion(version, _statementsForMigrationToSchemaVersion(version));
    }
    return ok;
}

bool KRTSiteMetadataImageCacheSettingsSQLiteStore::_createNewDatabaseSchema() {
    auto statement = _createNewDatabaseSQLiteStatement();
    int code = statement ? statement->execute() : SQLITE_ERROR;
    finishStatements({statement});
    if (code != SQLITE_DONE) {
        siteMetadataLog().error("Failed to create the cache_settings table: {} ({})",
                                {Pub(database_->lastErrorMessage()), Pub(code)});
        return false;
    }
    // The version is written only after the table exists. If creation fails, the file keeps
    // version 0 and the next open comes back to this method.
    return _setDatabaseSchemaVersion(databaseSchemaVersion()) == SQLITE_DONE;
}

// Passes no error object, so callers judge by the code and take the text from lastErrorMessage().
int KRTSiteMetadataImageCacheSettingsSQLiteStore::executeSimple(const std::string& sql) {
    return _KRTSQLiteDatabaseExecuteAndReturnError(database_, nullptr, sql);
}

bool KRTSiteMetadataImageCacheSettingsSQLiteStore::_performMigrationStepToSchemaVersion(
    std::int64_t version, const std::vector<KRTSQLiteStatementPtr>& statements) {
    // A version without statements changes nothing but the number, and that single write needs no
    // explicit transaction.
    if (statements.empty()) return _setDatabaseSchemaVersion(version) == SQLITE_DONE;
    auto rollBack = [&] {
        int code = executeSimple("ROLLBACK TRANSACTION");
        if (code != SQLITE_DONE) {
            siteMetadataLog().error("Failed to roll back transaction: {} ({})", {Pub(database_->lastErrorMessage()), Pub(code)});
        }
    };
    int code = executeSimple("BEGIN TRANSACTION");
    if (code != SQLITE_DONE) {
        siteMetadataLog().error("Failed to start a transaction while migrating: {} {} ({})",
                                {Pub(storeClassName()), Pub(database_->lastErrorMessage()), Pub(code)});
        finishStatements(statements);
        return false;
    }
    for (const auto& statement : statements) {
        // A null statement, such as one that could not be prepared, fails the whole step; skipping
        // it would record a version whose changes are incomplete.
        code = statement ? statement->execute() : SQLITE_ERROR;
        if (code != SQLITE_DONE) {
            siteMetadataLog().error("Failed to execute migration sql statement: {} {} ({})",
                                    {Pub(storeClassName()), Pub(database_->lastErrorMessage()), Pub(code)});
            // Rolls back only after the failure has been logged, since ROLLBACK is itself a
            // statement and would replace the connection's last error message.
            rollBack();
            finishStatements(statements);
            return false;
        }
    }
    // Written inside the transaction, so that the schema changes and the number describing them
    // take effect together or not at all. user_version lives in the database header and is rolled
    // back like other content.
    if (_setDatabaseSchemaVersion(version) != SQLITE_DONE) {
        rollBack();
        finishStatements(statements);
        return false;
    }
    code = executeSimple("COMMIT TRANSACTION");
    finishStatements(statements);
    if (code != SQLITE_DONE) {
        siteMetadataLog().error("Failed to commit migration: {} {} ({})", {Pub(storeClassName()), Pub(database_->lastErrorMessage()), Pub(code)});
        return false;
    }
    return true;
}

int KRTSiteMetadataImageCacheSettingsSQLiteStore::_setDatabaseSchemaVersion(std::int64_t version) {
    // The version is an integer of ours, never outside text.
    int code = executeSimple("PRAGMA user_version = " + std::to_string(static_cast<int>(version)));
    if (code != SQLITE_DONE) {
        siteMetadataLog().error("Failed to set the database schema version to {}: {} ({})",
                                {Pub(version), Pub(database_->lastErrorMessage()), Pub(code)});
    }
    return code;
}

// Meant for the hooks, which run on the queue that guards database_. Null stands both for no
// connection and for SQL that could not be prepared, and callers turn it into their own failure
// value.
KRTSQLiteStatementPtr KRTSiteMetadataImageCacheSettingsSQLiteStore::prepare(std::string_view query) {
    if (!database_) return nullptr;
    auto statement = KRTSQLiteStatement::initWithDatabase(database_, query);
    return statement ? *statement : nullptr;
}

// Null covers an unknown host, a missing statement, a missing entry class and a row the entry
// class turned down; the caller cannot tell these apart.
KRTSiteMetadataImageCacheSettingsEntryPtr KRTSiteMetadataImageCacheSettingsSQLiteStore::entryWithHost(const std::string& host) {
    return databaseQueue_->syncResult([&]() -> KRTSiteMetadataImageCacheSettingsEntryPtr {
        auto statement = _selectEntrySQLiteStatementWithHost(host);
        if (!statement) return nullptr;
        auto rows = statement->fetch();
        auto row = rows.nextObject();
        const auto* entryClass = cacheSettingsEntryClass();
        // The entry is built before the statement is invalidated, since the row is only usable
        // while its statement is.
        KRTSiteMetadataImageCacheSettingsEntryPtr entry = row && entryClass ? entryClass->initWithSQLiteRow(*row) : nullptr;
        statement->invalidate();
        return entry;
    });
}

std::vector<KRTSiteMetadataImageCacheSettingsEntryPtr> KRTSiteMetadataImageCacheSettingsSQLiteStore::allEntries() {
    return databaseQueue_->syncResult([&] {
        std::vector<KRTSiteMetadataImageCacheSettingsEntryPtr> entries;
        auto statement = _selectAllEntriesSQLiteStatement();
        if (!statement) return entries;
        const auto* entryClass = cacheSettingsEntryClass();
        auto rows = statement->fetch();
        while (auto row = rows.nextObject()) {
            if (!entryClass) break;
            // Rows the entry class turns down are skipped, so three rows with one refused give two
            // entries. The order is that of the concrete store's select statement.
            if (auto entry = entryClass->initWithSQLiteRow(*row)) entries.push_back(std::move(entry));
        }
        statement->invalidate();
        return entries;
    });
}

KRTSiteMetadataImageCacheSettingsEntryPtr KRTSiteMetadataImageCacheSettingsSQLiteStore::saveEntry(
    const KRTSiteMetadataImageCacheSettingsEntryPtr& entry) {
    if (!entry) return nullptr;
    return databaseQueue_->syncResult([&]() -> KRTSiteMetadataImageCacheSettingsEntryPtr {
        // The identifier alone decides. An entry with 0 that is inserted as row 7 comes back as a
        // copy with identifier 7, and saving that copy updates row 7. Callers must carry on with
        // the returned entry: the original still has 0, so saving it again would attempt another
        // insert.
        bool update = entry->databaseID() != 0;
        auto statement = update ? _updateEntrySQLiteStatementWithEntry(*entry) : _insertEntrySQLiteStatementWithEntry(*entry);
        int code = statement ? statement->execute() : SQLITE_ERROR;
        finishStatements({statement});
        // The serial queue keeps the store's other inserts from slipping in between execute and
        // lastInsertRowID, so the identifier belongs to this entry. An UPDATE that matches no row
        // also ends with SQLITE_DONE and answers the entry unchanged.
        if (code == SQLITE_DONE) return update ? entry : entry->entryWithDatabaseID(database_->lastInsertRowID());
        std::string message = database_ ? database_->lastErrorMessage() : std::string();
        if (update) {
            siteMetadataLog().error("Failed to update cache settings entry for host = {}: {} ({})",
                                    {Hashed(hostOfEntry(*entry)), Pub(message), Pub(code)});
        } else {
            siteMetadataLog().error("Failed to insert cache settings entry for host = {}: {} ({})",
                                    {Hashed(hostOfEntry(*entry)), Pub(message), Pub(code)});
        }
        return nullptr;
    });
}

bool KRTSiteMetadataImageCacheSettingsSQLiteStore::deleteEntryWithHost(const std::string& host) {
    return databaseQueue_->syncResult([&] {
        siteMetadataLog().notice("Removed Touch Icon from database; host={}", {Hashed(host)});
        auto statement = _deleteEntrySQLiteStatementWithHost(host);
        int code = statement ? statement->execute() : SQLITE_ERROR;
        if (code != SQLITE_DONE) {
            siteMetadataLog().error("Failed to delete entry with host {}: {} ({})",
                                    {Hashed(host), Pub(database_ ? database_->lastErrorMessage() : std::string()), Pub(code)});
        }
        finishStatements({statement});
        // True means the statement ran to its end, not that a row existed: a DELETE that matches
        // nothing also ends with SQLITE_DONE.
        return code == SQLITE_DONE;
    });
}

bool KRTSiteMetadataImageCacheSettingsSQLiteStore::deleteAllEntries() {
    return databaseQueue_->syncResult([&] {
        auto statement = _deleteAllEntriesSQLiteStatement();
        int code = statement ? statement->execute() : SQLITE_ERROR;
        if (code != SQLITE_DONE) {
            siteMetadataLog().error("Failed to delete all entries: {} ({})",
                                    {Pub(database_ ? database_->lastErrorMessage() : std::string()), Pub(code)});
        }
        finishStatements({statement});
        // Moves the deletions from the log into the main database file without waiting for the
        // next maintenance. It runs even when the delete failed, and its own outcome does not
        // change the answer.
        _checkpointWriteAheadLogOnInternalQueue();
        return code == SQLITE_DONE;
    });
}

void KRTSiteMetadataImageCacheSettingsSQLiteStore::performMaintenanceWork() {
    // The queued work holds only a weak reference, so pending maintenance does not prolong the
    // store's life; if the store is gone by then, nothing happens. The store must be owned by a
    // shared_ptr for the lock to succeed.
    std::weak_ptr<KRTSiteMetadataImageCacheSettingsSQLiteStore> weak = weak_from_this();
    if (!databaseQueue_) return;  // never opened
    databaseQueue_->async([weak] {
        if (auto self = weak.lock()) self->_checkpointWriteAheadLogOnInternalQueue();
    });
}

void KRTSiteMetadataImageCacheSettingsSQLiteStore::_checkpointWriteAheadLogOnInternalQueue() {
    // Maintenance may be queued before a close and run after it, so the handle is checked here, on
    // the queue, and not when the work is requested.
    if (!database_ || !database_->handle()) return;
    // Runs at once, on this queue, inside its own activity, while a system transaction keeps
    // the process from being ended for being idle.
    const auto transaction = outside::ipc::Transaction::begin("Cleaning write ahead log (WAL)");
    static const outside::log::Activity cleaning("Cleaning WAL");
    cleaning.run([this] {
        int logFrames = 0;
        int checkpointed = 0;
        // PASSIVE copies what it can without waiting for readers or writers, so the counts may
        // differ: 120 frames in the log and 80 checkpointed leave 40 for a later run. The null
        // name covers all databases attached to the connection. A result other than SQLITE_OK is
        // dropped, as the log simply remains for a later checkpoint.
        int code = sqlite3_wal_checkpoint_v2(database_->handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames, &checkpointed);
        if (code == SQLITE_OK) {
            siteMetadataLog().info("Checkpointed write ahead log (WAL). Log frame count: {}, checkpointed frame count: {}",
                                   {Pub(logFrames), Pub(checkpointed)});
        }
    });
}

void KRTSiteMetadataImageCacheSettingsSQLiteStore::close() {
    if (!databaseQueue_) return;  // never opened
    // Waits its turn on the serial queue, so operations queued earlier finish on an open
    // connection.
    databaseQueue_->sync([this] { _closeDatabase(); });
}

// Must run on the queue, as isClosed_ has no other guard. The flag is set before closing, so the
// connection is closed at most once. database_ keeps pointing to the closed object, so a non-null
// pointer does not prove that the store is open.
void KRTSiteMetadataImageCacheSettingsSQLiteStore::_closeDatabase() {
    if (isClosed_) return;
    isClosed_ = true;
    if (database_) database_->close();
}
