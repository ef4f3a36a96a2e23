// The file behind every bookmark database and tab collection: opening it (WAL, schema made or
// checked) and the small queries the accessor and the collections share.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"

class KRTSQLiteDatabase;
class KRTSQLiteStatement;

namespace outside::folioset {

// The state entry holding the database sync data (change tokens and flags).
inline constexpr const char* kDatabaseSyncDataKey = "DatabaseSyncData";
// The attribute of a profile or tab group holding its settings (name -> entry).
inline constexpr const char* kSettingsAttributeKey = "Settings";
// State entries, one per setting identifier, keeping a saved setting of a deleted item ("Name"
// and its last "Record") until the sync service has deleted its record on the server.
inline constexpr const char* kDeletedSettingStatePrefix = "DeletedSetting.";

// Opens (creating the file, its directory and the schema when needed) the database at `path`.
// A file made by a newer version, or not a database, fails; it is never replaced.
// `connectionLock` false leaves out SQLite's lock of the connection (taken by every call on it,
// each column read among them): only for a connection that one thread at a time uses, as a
// database handle's is.
Result<std::shared_ptr<KRTSQLiteDatabase>> openStore(const std::filesystem::path& path, bool connectionLock = true);

// Written by the schema's move to version 4 for a file of an earlier version: that its bookmarks
// of subtype 1 may be a tab collection's scoped bookmarks (an integer), and the local IDs of the
// device folders that were this device's (QNEarlierThisDeviceFoldersStateKey).
inline constexpr const char* kEarlierScopedBookmarkSubtypesStateKey = "EarlierScopedBookmarkSubtypes";
// Told by a tab collection's opening: the file's bookmarks of subtype 1 that an earlier version
// left are scoped bookmarks, and become subtype 2 (once). False when that failed.
bool adoptEarlierTabCollectionSubtypes(const std::shared_ptr<KRTSQLiteDatabase>& db);

// The database-wide key/value entries (migration states, account hash, sync bookkeeping).
std::optional<Data> stateValue(const std::shared_ptr<KRTSQLiteDatabase>& db, const std::string& key);
bool setStateValue(const std::shared_ptr<KRTSQLiteDatabase>& db, const std::string& key, const std::optional<Data>& value);
std::optional<std::int64_t> stateInteger(const std::shared_ptr<KRTSQLiteDatabase>& db, const std::string& key);
bool setStateInteger(const std::shared_ptr<KRTSQLiteDatabase>& db, const std::string& key, std::int64_t value);

// Statements kept prepared on one connection, by query text. A statement still stepping (a
// query run again from inside the walk over its own rows) is not handed out twice: that use
// gets a statement of its own, finalised after it. Finalises everything when it goes away, so
// it must go before its connection is closed.
class StatementCache {
public:
    explicit StatementCache(std::shared_ptr<KRTSQLiteDatabase> database) : database_(std::move(database)) {}
    ~StatementCache();
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    // A reset statement with no bindings, or null when it cannot be prepared.
    std::shared_ptr<KRTSQLiteStatement> statementForQuery(std::string_view query);
    // Ends a use of a statement from statementForQuery: reset for the next use, or finalised
    // when it was not one of the kept ones.
    void endUse(const std::shared_ptr<KRTSQLiteStatement>& statement);

private:
    std::shared_ptr<KRTSQLiteDatabase> database_;
    std::map<std::string, std::shared_ptr<KRTSQLiteStatement>, std::less<>> statements_;
};

}  // namespace outside::folioset
