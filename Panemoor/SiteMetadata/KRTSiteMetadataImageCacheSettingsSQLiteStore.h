// The generic SQLite store of an image cache's per-key settings: opens the file (write-ahead
// log, integrity check), creates or migrates the schema one version per transaction, and runs
// the concrete store's statements for its entries. A concrete store supplies the entry type,
// the schema version and every statement through the hooks below.
//
// Thread-safe: every statement runs on the store's own serial queue; all public operations but
// performMaintenanceWork block the caller until the queue ran them, so they must not be
// called from that queue. Statement failures are logged and answered as failure values.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Dispatch/Queue.h"
#include "Outside/SQLite/KRTSQLiteDatabase.h"
#include "Outside/SQLite/KRTSQLiteRow.h"
#include "Outside/SQLite/KRTSQLiteStatement.h"

class KRTSiteMetadataImageCacheSettingsEntry {
public:
    virtual ~KRTSiteMetadataImageCacheSettingsEntry() = default;
    // 0 while the entry has never been stored.
    virtual std::int64_t databaseID() const = 0;
    virtual std::shared_ptr<const KRTSiteMetadataImageCacheSettingsEntry> entryWithDatabaseID(std::int64_t databaseID) const = 0;
};

using KRTSiteMetadataImageCacheSettingsEntryPtr = std::shared_ptr<const KRTSiteMetadataImageCacheSettingsEntry>;

// An entry type as a value: what the store asks of the class of its entries, making one from a
// result row of the concrete store's select statements.
class KRTSiteMetadataImageCacheSettingsEntryClass {
public:
    virtual ~KRTSiteMetadataImageCacheSettingsEntryClass() = default;
    virtual KRTSiteMetadataImageCacheSettingsEntryPtr initWithSQLiteRow(const KRTSQLiteRow& row) const = 0;
};

// The class of `Entry`, whose static initWithSQLiteRow makes one from a row.
template <class Entry>
class KRTSiteMetadataImageCacheSettingsEntryClassOf final : public KRTSiteMetadataImageCacheSettingsEntryClass {
public:
    static const KRTSiteMetadataImageCacheSettingsEntryClassOf& shared() {
        static const KRTSiteMetadataImageCacheSettingsEntryClassOf entryClass;
        return entryClass;
    }
    KRTSiteMetadataImageCacheSettingsEntryPtr initWithSQLiteRow(const KRTSQLiteRow& row) const override {
        return Entry::initWithSQLiteRow(row);
    }
};
using KRTSQLiteStatementPtr = std::shared_ptr<KRTSQLiteStatement>;

class KRTSiteMetadataImageCacheSettingsSQLiteStore
    : public std::enable_shared_from_this<KRTSiteMetadataImageCacheSettingsSQLiteStore> {
public:
    virtual ~KRTSiteMetadataImageCacheSettingsSQLiteStore();
    KRTSiteMetadataImageCacheSettingsSQLiteStore(const KRTSiteMetadataImageCacheSettingsSQLiteStore&) = delete;
    KRTSiteMetadataImageCacheSettingsSQLiteStore& operator=(const KRTSiteMetadataImageCacheSettingsSQLiteStore&) = delete;

    const std::shared_ptr<KRTSQLiteDatabase>& database() const { return database_; }
    const std::filesystem::path& databaseURL() const { return databaseURL_; }

    KRTSiteMetadataImageCacheSettingsEntryPtr entryWithHost(const std::string& host);
    std::vector<KRTSiteMetadataImageCacheSettingsEntryPtr> allEntries();
    // Inserts an entry without a row identifier (answering a copy that has one) and updates
    // one with an identifier; none on failure.
    KRTSiteMetadataImageCacheSettingsEntryPtr saveEntry(const KRTSiteMetadataImageCacheSettingsEntryPtr& entry);
    bool deleteEntryWithHost(const std::string& host);
    bool deleteAllEntries();
    // One write-ahead-log checkpoint, asynchronously.
    void performMaintenanceWork();
    // Closes once; later calls do nothing.
    void close();

protected:
    KRTSiteMetadataImageCacheSettingsSQLiteStore(std::filesystem::path databaseURL, std::int64_t protectionType);
    // Opens, checks and migrates; false (the store closed) on any failure. Concrete stores call
    // it at the end of their own construction, once their hooks are in place.
    bool openAndMigrate();

    // Hooks, overridden by every concrete store. The base answers nothing: no entry class, no
    // statement, no migration statements, version 0.
    // The concrete store's class name, as its migration reports show it.
    virtual std::string storeClassName() const { return "KRTSiteMetadataImageCacheSettingsSQLiteStore"; }
    virtual const KRTSiteMetadataImageCacheSettingsEntryClass* cacheSettingsEntryClass() const { return nullptr; }
    virtual std::int64_t databaseSchemaVersion() const { return 0; }
    virtual KRTSQLiteStatementPtr _createNewDatabaseSQLiteStatement() { return nullptr; }
    virtual KRTSQLiteStatementPtr _selectAllEntriesSQLiteStatement() { return nullptr; }
    virtual KRTSQLiteStatementPtr _selectEntrySQLiteStatementWithHost(const std::string& /*host*/) { return nullptr; }
    virtual KRTSQLiteStatementPtr _insertEntrySQLiteStatementWithEntry(const KRTSiteMetadataImageCacheSettingsEntry& /*entry*/) {
        return nullptr;
    }
    virtual KRTSQLiteStatementPtr _updateEntrySQLiteStatementWithEntry(const KRTSiteMetadataImageCacheSettingsEntry& /*entry*/) {
        return nullptr;
    }
    virtual KRTSQLiteStatementPtr _deleteEntrySQLiteStatementWithHost(const std::string& /*host*/) { return nullptr; }
    virtual KRTSQLiteStatementPtr _deleteAllEntriesSQLiteStatement() { return nullptr; }
    virtual std::vector<KRTSQLiteStatementPtr> _statementsForMigrationToSchemaVersion(std::int64_t /*version*/) { return {}; }
    // The host of an entry, for the logs (as a hash).
    virtual std::string hostOfEntry(const KRTSiteMetadataImageCacheSettingsEntry& /*entry*/) const { return {}; }

    // A prepared statement on the store's connection; none (reported) when it fails.
    KRTSQLiteStatementPtr prepare(std::string_view query);

private:
    bool _openDatabase(bool checkIntegrity);
    bool _checkDatabaseIntegrity();
    bool _migrateToCurrentSchemaVersionIfNeeded();
    bool _createNewDatabaseSchema();
    bool _performMigrationStepToSchemaVersion(std::int64_t version, const std::vector<KRTSQLiteStatementPtr>& statements);
    int _setDatabaseSchemaVersion(std::int64_t version);
    void _checkpointWriteAheadLogOnInternalQueue();
    void _closeDatabase();
    int executeSimple(const std::string& sql);

    std::filesystem::path databaseURL_;
    std::int64_t protectionType_;
    // Made by openAndMigrate, labelled with the concrete store's class name.
    outside::dispatch::QueuePtr databaseQueue_;
    // Queue only. None after a failed open or once closed.
    std::shared_ptr<KRTSQLiteDatabase> database_;
    bool isClosed_ = false;
};
