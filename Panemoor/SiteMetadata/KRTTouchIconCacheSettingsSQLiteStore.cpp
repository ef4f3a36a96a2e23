/*
 * Supplies the SQL behind the touch icon settings store. The statement overrides prepare a
 * statement, bind its values if preparing succeeded, and return it without running it; a failed
 * prepare is passed on as null. Insert and update share one binding helper, so their parameter
 * lists must stay in the same order. Selects use SELECT *, so the table's column order is part of
 * the contract with KRTTouchIconCacheSettingsEntry::initWithSQLiteRow.
 */
#include "Panemoor/SiteMetadata/KRTTouchIconCacheSettingsSQLiteStore.h"

#include "Outside/SQLite/KRTSQLiteExecute.h"
#include "Outside/SQLite/KRTSQLiteRowEnumerator.h"

namespace {

// Column order matters here: id is column 0, uuid 9 and last_response_status_code 10, as
// initWithSQLiteRow expects. The status code stands last because ALTER TABLE appends its column at
// the end, which gives migrated and new tables the same layout. A new column belongs after it,
// with a migration step of its own.
constexpr const char* kTouchIconCreateTable =
    "CREATE TABLE IF NOT EXISTS cache_settings (id INTEGER PRIMARY KEY AUTOINCREMENT,host TEXT NOT NULL UNIQUE,"
    "last_request_date REAL NOT NULL,last_request_was_in_user_loaded_page BOOLEAN NOT NULL DEFAULT 0,"
    "request_count INTEGER NOT NULL DEFAULT 0,icon_is_in_cache BOOLEAN NOT NULL DEFAULT 0,"
    "download_status_flags INTEGER NOT NULL DEFAULT 0,extracted_color BLOB NULL,"
    "transparency_analysis_result INTEGER NOT NULL DEFAULT 0,uuid TEXT NULL,"
    "last_response_status_code INTEGER NOT NULL DEFAULT 0)";

// The cast is unchecked: an entry of another subclass would be undefined behaviour, so callers
// must pass only KRTTouchIconCacheSettingsEntry objects.
const KRTTouchIconCacheSettingsEntry& touchIconEntry(const KRTSiteMetadataImageCacheSettingsEntry& entry) {
    return static_cast<const KRTTouchIconCacheSettingsEntry&>(entry);
}

// Parameters count from 1 and are not the column indexes used for reading. Since extracted_color
// is not bound, the transparency result is parameter 7 but column 8, and the UUID is parameter 8
// but column 9.
void bindTouchIconEntry(KRTSQLiteStatement& statement, const KRTTouchIconCacheSettingsEntry& e) {
    statement.bindString(e.host(), 1);
    statement.bindDouble(e.lastRequestDate().secondsSinceReferenceDate, 2);
    statement.bindInt(e.lastRequestWasInUserLoadedWebpage() ? 1 : 0, 3);
    statement.bindInt64(e.requestCount(), 4);
    statement.bindInt(e.isIconInCache() ? 1 : 0, 5);
    statement.bindInt64(static_cast<std::int64_t>(e.downloadStatusFlags()), 6);
    statement.bindInt64(e.transparencyAnalysisResult(), 7);
    statement.bindString(e.UUIDString(), 8);
    statement.bindInt64(e.lastResponseStatusCode(), 9);
}

}  // namespace

std::shared_ptr<KRTTouchIconCacheSettingsSQLiteStore> KRTTouchIconCacheSettingsSQLiteStore::initWithDatabaseURL(
    const std::filesystem::path& url, std::int64_t protectionType) {
    auto store = std::make_shared<KRTTouchIconCacheSettingsSQLiteStore>(url, protectionType);
    if (!store->openAndMigrate()) return nullptr;
    return store;
}

KRTSQLiteStatementPtr KRTTouchIconCacheSettingsSQLiteStore::_createNewDatabaseSQLiteStatement() { return prepare(kTouchIconCreateTable); }

KRTSQLiteStatementPtr KRTTouchIconCacheSettingsSQLiteStore::_selectAllEntriesSQLiteStatement() {
    return prepare("SELECT * FROM cache_settings");
}

KRTSQLiteStatementPtr KRTTouchIconCacheSettingsSQLiteStore::_selectEntrySQLiteStatementWithHost(const std::string& host) {
    auto statement = prepare("SELECT * FROM cache_settings WHERE host = ? LIMIT 1");
    if (statement) statement->bindString(host, 1);
    return statement;
}

KRTSQLiteStatementPtr KRTTouchIconCacheSettingsSQLiteStore::_insertEntrySQLiteStatementWithEntry(
    const KRTSiteMetadataImageCacheSettingsEntry& entry) {
    // The id is left out so that SQLite assigns it, and extracted_color stays NULL. Host is
    // UNIQUE, so running this for a host that already has a row fails instead of adding a second
    // one.
    auto statement = prepare(
        "INSERT INTO cache_settings (host, last_request_date, last_request_was_in_user_loaded_page, request_count, "
        "icon_is_in_cache, download_status_flags, transparency_analysis_result, uuid, last_response_status_code) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (statement) bindTouchIconEntry(*statement, touchIconEntry(entry));
    return statement;
}

KRTSQLiteStatementPtr KRTTouchIconCacheSettingsSQLiteStore::_updateEntrySQLiteStatementWithEntry(
    const KRTSiteMetadataImageCacheSettingsEntry& entry) {
    auto statement = prepare(
        "UPDATE cache_settings SET host = ?, last_request_date = ?, last_request_was_in_user_loaded_page = ?, "
        "request_count = ?, icon_is_in_cache = ?, download_status_flags = ?, transparency_analysis_result = ?, uuid = ?, "
        "last_response_status_code = ? WHERE id = ?");
    if (!statement) return nullptr;
    bindTouchIconEntry(*statement, touchIconEntry(entry));
    // Follows the nine shared parameters. The entry must carry its row's id: AUTOINCREMENT
    // numbering starts at 1, so an entry still at the default 0 matches no assigned id and the
    // update changes nothing.
    statement->bindInt64(entry.databaseID(), 10);
    return statement;
}

KRTSQLiteStatementPtr KRTTouchIconCacheSettingsSQLiteStore::_deleteEntrySQLiteStatementWithHost(const std::string& host) {
    auto statement = prepare("DELETE FROM cache_settings WHERE host = ?");
    if (statement) statement->bindString(host, 1);
    return statement;
}

KRTSQLiteStatementPtr KRTTouchIconCacheSettingsSQLiteStore::_deleteAllEntriesSQLiteStatement() {
    return prepare("DELETE FROM cache_settings");
}

std::vector<KRTSQLiteStatementPtr> KRTTouchIconCacheSettingsSQLiteStore::_statementsForMigrationToSchemaVersion(std::int64_t version) {
    auto hasColumn = [&](const std::string& name) {
        bool found = false;
        auto rows = KRTSQLiteDatabaseFetch(database(), "PRAGMA table_info(cache_settings)");
        while (auto row = rows.nextObject()) found = found || row->stringAtIndex(1) == name;
        if (rows.statement()) rows.statement()->invalidate();
        return found;
    };
    std::vector<KRTSQLiteStatementPtr> statements;
    // Rows are read by column index, and the layouts before version 3 are not known column
    // for column: such a table is made anew (the cache then starts empty) rather than misread.
    if (version == 3 && !hasColumn("uuid")) {
        // The new table already has last_response_status_code, so once these two have run, the
        // step to version 4 finds the column and adds nothing.
        statements.push_back(prepare("DROP TABLE IF EXISTS cache_settings"));
        statements.push_back(prepare(kTouchIconCreateTable));
    } else if (version == 4 && !hasColumn("last_response_status_code")) {
        // SQLite accepts an added NOT NULL column only with a default that is not NULL; existing
        // rows then read as status code 0.
        statements.push_back(prepare("ALTER TABLE cache_settings ADD COLUMN last_response_status_code INTEGER NOT NULL DEFAULT 0"));
    }
    // An empty list means the table already has the column checked for, or that the version has no
    // step here.
    return statements;
}

std::string KRTTouchIconCacheSettingsSQLiteStore::hostOfEntry(const KRTSiteMetadataImageCacheSettingsEntry& entry) const {
    return touchIconEntry(entry).host();
}
