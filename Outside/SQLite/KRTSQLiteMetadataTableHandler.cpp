/*
 * Stores integers and data under text keys, one SQL statement per call. Writes go through the
 * execute helper, which finalises its own statement; reads fetch at most one row, since the key is
 * the primary key, and finalise here. The table must exist before the other calls, so
 * createTableIfNeeded comes first.
 */
#include "Outside/SQLite/KRTSQLiteMetadataTableHandler.h"

#include <sqlite3.h>

#include "Outside/SQLite/KRTSQLiteExecute.h"
#include "Outside/SQLite/KRTSQLiteStatement.h"

KRTSQLiteMetadataTableHandler::KRTSQLiteMetadataTableHandler(std::shared_ptr<KRTSQLiteDatabase> database) : database_(std::move(database)) {}

bool KRTSQLiteMetadataTableHandler::createTableIfNeeded(outside::Error* error, int* status) {
    // The value column has no declared type, so SQLite stores integers and blobs as bound, without
    // conversion.
    const int result =
        _KRTSQLiteDatabaseExecuteAndReturnError(database_, error, "CREATE TABLE IF NOT EXISTS metadata (key TEXT PRIMARY KEY NOT NULL, value)");
    if (status) *status = result;
    return result == SQLITE_DONE;
}

std::int64_t KRTSQLiteMetadataTableHandler::int64ValueForKey(const std::string& key) {
    auto rows = KRTSQLiteDatabaseFetch(database_, "SELECT value FROM metadata WHERE key = ?", {outside::Value(key)});
    auto row = rows.nextObject();
    // A stored 0, an absent key and a failed read all give 0. The number is taken out before
    // invalidate() because the row only views the statement.
    const std::int64_t value = row ? row->int64AtIndex(0) : 0;
    if (rows.statement()) rows.statement()->invalidate();
    return value;
}

int KRTSQLiteMetadataTableHandler::setInt64Value(std::int64_t value, const std::string& key) {
    return _KRTSQLiteDatabaseExecuteAndReturnError(database_, nullptr, "INSERT OR REPLACE INTO metadata (key, value) VALUES (?, ?)",
                                                   {outside::Value(key), outside::Value(value)});
}

std::optional<outside::Data> KRTSQLiteMetadataTableHandler::dataValueForKey(const std::string& key, int* status) {
    auto rows = KRTSQLiteDatabaseFetch(database_, "SELECT value FROM metadata WHERE key = ?", {outside::Value(key)});
    auto row = rows.nextObject();
    std::optional<outside::Data> value = row ? row->dataAtIndex(0) : std::nullopt;
    // Without a row this is SQLITE_DONE for an absent key, the step's error code, or 0 when
    // preparing or binding failed.
    if (status) *status = row ? SQLITE_ROW : rows.lastResultCode();
    if (rows.statement()) rows.statement()->invalidate();
    return value;
}

int KRTSQLiteMetadataTableHandler::setDataValue(const std::optional<outside::Data>& value, const std::string& key) {
    // Deleting an absent key also ends in SQLITE_DONE. Empty data that is present takes the insert
    // path below.
    if (!value) return _KRTSQLiteDatabaseExecuteAndReturnError(database_, nullptr, "DELETE FROM metadata WHERE key = ?", {outside::Value(key)});
    return _KRTSQLiteDatabaseExecuteAndReturnError(database_, nullptr, "INSERT OR REPLACE INTO metadata (key, value) VALUES (?, ?)",
                                                   {outside::Value(key), outside::Value(*value)});
}
