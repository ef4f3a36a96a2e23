/*
 * Keeps visits in a SQLite table and reads them back newest first. open() makes the folder and the
 * database, brings an empty one to the current schema and hands out a store that owns the
 * connection until it is destroyed. Recording and reading each prepare, run and finalize a
 * statement of their own, so none is left open when the connection closes.
 */
#include "Hosts/Browser/BrowserHistoryStore.h"

#include <sqlite3.h>

#include "Outside/Base/FileSystem.h"

namespace lumora::browser {
namespace {

// Code and message describe the latest call on the connection, so this has to run before another
// call on it replaces them.
outside::Error sqliteError(sqlite3* db, const char* what) {
    return outside::Error::withDescription("com.zantic.lumora-browser.History", db ? sqlite3_extended_errcode(db) : 1,
                                           std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "no database"));
}

bool exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

}  // namespace

outside::Result<std::unique_ptr<BrowserHistoryStore>> BrowserHistoryStore::open(const std::filesystem::path& profileDirectory) {
    if (auto made = outside::createDirectories(profileDirectory); !made) return made.error();
    sqlite3* db = nullptr;
    auto path = profileDirectory / "History.db";
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, nullptr) != SQLITE_OK) {
        // The failed handle still carries the reason, so the error is built before the handle is
        // closed.
        auto error = sqliteError(db, "open");
        sqlite3_close(db);
        return error;
    }
    // From here the store owns the connection, and the early returns below close it through the
    // destructor, after their error has been built.
    std::unique_ptr<BrowserHistoryStore> store(new BrowserHistoryStore(db));
    // Another connection's lock is waited for up to two seconds before a statement fails as busy.
    sqlite3_busy_timeout(db, 2000);
    if (!exec(db, "PRAGMA journal_mode=WAL")) return sqliteError(db, "journal mode");
    sqlite3_stmt* version = nullptr;
    // Stays -1 if the version cannot be read. Otherwise 0 means a database without a schema yet, 1
    // is used as it is, and 2 or more is refused.
    int current = -1;
    if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &version, nullptr) == SQLITE_OK && sqlite3_step(version) == SQLITE_ROW)
        current = sqlite3_column_int(version, 0);
    sqlite3_finalize(version);
    if (current < 0) return sqliteError(db, "schema version");
    if (current > kSchemaVersion) {
        // A newer browser wrote this file: leave it as it is.
        return outside::Error::withDescription("com.zantic.lumora-browser.History", 2, "The history was written by a newer version");
    }
    if (current == 0) {
        // IMMEDIATE takes the write lock at once, and the version is set inside the transaction,
        // so table, index and version appear together or not at all. If two openers both read 0,
        // the second finds the table made and IF NOT EXISTS lets it pass.
        if (!exec(db, "BEGIN IMMEDIATE") ||
            !exec(db, "CREATE TABLE IF NOT EXISTS visits (id INTEGER PRIMARY KEY, url TEXT NOT NULL, title TEXT NOT NULL, visit_time REAL NOT NULL)") ||
            !exec(db, "CREATE INDEX IF NOT EXISTS visits_by_time ON visits(visit_time)") ||
            !exec(db, "PRAGMA user_version=1") || !exec(db, "COMMIT")) {
            // Kept before the ROLLBACK, which would overwrite the connection's error.
            auto error = sqliteError(db, "schema");
            exec(db, "ROLLBACK");
            return error;
        }
    }
    return store;
}

BrowserHistoryStore::~BrowserHistoryStore() { sqlite3_close(db_); }

outside::Status BrowserHistoryStore::recordVisit(const Visit& visit) {
    sqlite3_stmt* insert = nullptr;
    if (sqlite3_prepare_v2(db_, "INSERT INTO visits (url, title, visit_time) VALUES (?, ?, ?)", -1, &insert, nullptr) != SQLITE_OK)
        return sqliteError(db_, "prepare");
    // The lengths are passed explicitly, and SQLITE_TRANSIENT has SQLite copy the text. An empty
    // title is stored as empty text, not NULL, so it meets the NOT NULL rule.
    sqlite3_bind_text(insert, 1, visit.url.data(), static_cast<int>(visit.url.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, visit.title.data(), static_cast<int>(visit.title.size()), SQLITE_TRANSIENT);
    sqlite3_bind_double(insert, 3, visit.visitTime);
    // Outside an explicit transaction SQLite commits a single INSERT by itself, so the visit is in
    // the file once this gives SQLITE_DONE.
    int rc = sqlite3_step(insert);
    sqlite3_finalize(insert);
    if (rc != SQLITE_DONE) return sqliteError(db_, "insert");
    return outside::Status::success();
}

outside::Result<std::vector<Visit>> BrowserHistoryStore::recentVisits(std::size_t limit) {
    sqlite3_stmt* query = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT url, title, visit_time FROM visits ORDER BY visit_time DESC, id DESC LIMIT ?", -1, &query,
                           nullptr) != SQLITE_OK)
        return sqliteError(db_, "prepare");
    sqlite3_bind_int64(query, 1, static_cast<sqlite3_int64>(limit));
    std::vector<Visit> visits;
    int rc;
    while ((rc = sqlite3_step(query)) == SQLITE_ROW) {
        Visit v;
        // The column pointers hold until the next step, so the text is copied into the visit here.
        v.url = reinterpret_cast<const char*>(sqlite3_column_text(query, 0));
        v.title = reinterpret_cast<const char*>(sqlite3_column_text(query, 1));
        v.visitTime = sqlite3_column_double(query, 2);
        visits.push_back(std::move(v));
    }
    sqlite3_finalize(query);
    if (rc != SQLITE_DONE) return sqliteError(db_, "query");
    return visits;
}

}  // namespace lumora::browser
