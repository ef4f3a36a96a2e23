// The file behind every bookmark database and tab collection: opening it (WAL, schema made or
// checked) and the small queries the accessor and the collections share.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"

class KRTSQLiteDatabase;

namespace outside::folioset {

// The state entry holding the database sync data (change tokens and flags).
inline constexpr const char* kDatabaseSyncDataKey = "DatabaseSyncData";

// Opens (creating the file, its directory and the schema when needed) the database at `path`.
// A file made by a newer version, or not a database, fails; it is never replaced.
Result<std::shared_ptr<KRTSQLiteDatabase>> openStore(const std::filesystem::path& path);

// The database-wide key/value entries (migration states, account hash, sync bookkeeping).
std::optional<Data> stateValue(const std::shared_ptr<KRTSQLiteDatabase>& db, const std::string& key);
bool setStateValue(const std::shared_ptr<KRTSQLiteDatabase>& db, const std::string& key, const std::optional<Data>& value);
std::optional<std::int64_t> stateInteger(const std::shared_ptr<KRTSQLiteDatabase>& db, const std::string& key);
bool setStateInteger(const std::shared_ptr<KRTSQLiteDatabase>& db, const std::string& key, std::int64_t value);

}  // namespace outside::folioset
