/*
 * Opens the profile's history, converting a file of the older shape first, and then records and
 * lists visits. Opening probes the file over a read-only connection; if it has the older shape,
 * its visits are read through BrowserHistoryStore, replayed into a staging history and renamed
 * into place. Recording goes through the KRTHistory object, while listing queries the database
 * file directly over a connection of its own. Failures come back as outside::Error values for the
 * caller to handle.
 */
#include "Hosts/Browser/BrowserHistory.h"

#include <sqlite3.h>

#include <algorithm>
#include <system_error>

#include "Hosts/Browser/BrowserHistoryStore.h"
#include "Outside/Base/URL.h"
#include "Outside/Dispatch/Queue.h"

namespace lumora::browser {
namespace {

constexpr const char* kHistoryErrorDomain = "com.zantic.lumora-browser.History";

outside::Error historyError(std::int64_t code, std::string description) {
    return outside::Error::withDescription(kHistoryErrorDomain, code, std::move(description));
}

// A read-only connection that closes itself.
struct ReadOnlyDatabase {
    // SQLite usually hands back a handle even when opening fails, so it is closed here too. A null
    // `db` is then the sign that nothing is open, and the destructor's sqlite3_close accepts null.
    explicit ReadOnlyDatabase(const std::filesystem::path& path) {
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            db = nullptr;
        }
    }
    ~ReadOnlyDatabase() { sqlite3_close(db); }
    ReadOnlyDatabase(const ReadOnlyDatabase&) = delete;
    ReadOnlyDatabase& operator=(const ReadOnlyDatabase&) = delete;

    // Callers check `db` first. The name is bound without a copy, which works because the
    // statement is finalized before this returns.
    bool hasTable(const char* name) const {
        sqlite3_stmt* query = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", -1, &query, nullptr) != SQLITE_OK) return false;
        sqlite3_bind_text(query, 1, name, -1, SQLITE_STATIC);
        const bool found = sqlite3_step(query) == SQLITE_ROW;
        sqlite3_finalize(query);
        return found;
    }
    // Gives -1 when the version cannot be read, which matches no schema version; a database that
    // never set one reads 0.
    int userVersion() const {
        sqlite3_stmt* query = nullptr;
        int version = -1;
        if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &query, nullptr) == SQLITE_OK && sqlite3_step(query) == SQLITE_ROW)
            version = sqlite3_column_int(query, 0);
        sqlite3_finalize(query);
        return version;
    }

    sqlite3* db = nullptr;
};

// Whether the file is the host's own earlier history: its visits table, schema version 1, and
// none of the shared history's tables.
bool isEarlierHostHistory(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return false;
    ReadOnlyDatabase old(file);
    // The order matters: `db` is tested before the queries use it. A file with version 1 and both
    // `visits` and `history_items` is not an earlier one and is left for KRTHistory to open.
    return old.db && old.userVersion() == BrowserHistoryStore::kSchemaVersion && old.hasTable("visits") && !old.hasTable("history_items");
}

void removeWithJournals(const std::filesystem::path& file) {
    std::error_code ignored;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(file.string() + suffix, ignored);
}

// Every visit of the earlier file, oldest first, into a new history made in a folder beside
// it; that file then replaces the old one. The old file stays as it was until the rename.
outside::Status carryOverEarlierHistory(const std::filesystem::path& profileDirectory) {
    const auto file = profileDirectory / KRTHistory::databaseFileName;
    // Staging sits in the profile folder so that the final rename stays within one file system,
    // where it can replace the file in a single step.
    const auto staging = profileDirectory / "History.db.carrying-over";
    std::error_code ec;
    // A run that stopped half way may have left visits here; starting on top of them would record
    // those twice.
    std::filesystem::remove_all(staging, ec);
    std::vector<Visit> visits;
    {
        auto old = BrowserHistoryStore::open(profileDirectory);
        if (!old) return old.error();
        // Halving the largest size_t gives 2^63 - 1 where it has 64 bits, the largest limit that
        // stays positive once the store casts it to SQLite's signed integer.
        auto read = (*old)->recentVisits(static_cast<std::size_t>(-1) >> 1);
        if (!read) return read.error();
        visits = std::move(*read);
    }
    // The store answers newest first, and the replay below goes in the order the visits happened.
    std::reverse(visits.begin(), visits.end());
    {
        auto fresh = KRTHistory::openInProfileFolder(staging);
        if (!fresh) return fresh.error();
        auto history = std::move(*fresh);
        history->waitUntilHistoryHasLoaded();
        for (const auto& visit : visits) {
            auto url = outside::URL::parse(visit.url);
            if (!url) continue;  // the host only ever recorded the engine's own URLs
            // The visit keeps its original time. A failure here leaves the old file in place, and
            // the next start clears the staging folder and tries again.
            auto recorded = history->recordVisit(*url, visit.title, outside::Date::fromUnixSeconds(visit.visitTime));
            if (!recorded) return recorded.error();
        }
        // Its queue's loading block may hold it for a moment: once the queue has run past it,
        // the file is closed.
        auto queue = history->historyQueue();
        history.reset();
        queue->sync([] {});
    }
    // The new history is closed (its journal folded in); no journal of the old one may be read
    // as the new file's.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) std::filesystem::remove(file.string() + suffix, ec);
    std::filesystem::rename(staging / KRTHistory::databaseFileName, file, ec);
    if (ec) return historyError(3, "The earlier history could not be carried over: " + ec.message());
    removeWithJournals(staging / KRTHistory::databaseFileName);
    std::filesystem::remove_all(staging, ec);
    return outside::Status::success();
}

}  // namespace

outside::Result<std::shared_ptr<KRTHistory>> openBrowserHistory(const std::filesystem::path& profileDirectory) {
    // If carrying over fails, the error is returned and the old file is not handed to KRTHistory.
    // A new profile has no file, so it goes straight to the open below.
    if (isEarlierHostHistory(profileDirectory / KRTHistory::databaseFileName))
        if (auto carried = carryOverEarlierHistory(profileDirectory); !carried) return carried.error();
    return KRTHistory::openInProfileFolder(profileDirectory);
}

outside::Status recordFinishedVisit(KRTHistory& history, const std::string& url, const std::string& title) {
    auto parsed = outside::URL::parse(url);
    if (!parsed) return historyError(4, "The page's address is not a URL: " + url);
    auto recorded = history.recordVisit(*parsed, title, outside::dispatch::wallNow());
    if (!recorded) return recorded.error();
    return outside::Status::success();
}

outside::Result<std::vector<RecentVisit>> recentBrowserVisits(const KRTHistory& history, std::size_t limit) {
    // A separate connection sees what has been committed to the file, and it is closed on every
    // return path.
    ReadOnlyDatabase database(history.databaseURL());
    if (!database.db) return historyError(1, "The history could not be opened");
    sqlite3_stmt* query = nullptr;
    // The join gives one row per visit, so a page visited three times is listed three times. The
    // visit id breaks ties between equal times.
    if (sqlite3_prepare_v2(database.db,
                           "SELECT i.url, i.title FROM history_visits v JOIN history_items i ON i.id = v.history_item "
                           "ORDER BY v.visit_time DESC, v.id DESC LIMIT ?",
                           -1, &query, nullptr) != SQLITE_OK)
        return historyError(1, std::string("The history could not be read: ") + sqlite3_errmsg(database.db));
    // SQLite takes a negative LIMIT as no limit, so a huge `limit` is capped before the cast could
    // turn it negative. A limit of 0 gives an empty list.
    sqlite3_bind_int64(query, 1, static_cast<sqlite3_int64>(std::min<std::size_t>(limit, static_cast<std::size_t>(INT64_MAX))));
    std::vector<RecentVisit> visits;
    int rc;
    while ((rc = sqlite3_step(query)) == SQLITE_ROW) {
        const auto* url = reinterpret_cast<const char*>(sqlite3_column_text(query, 0));
        const auto* title = reinterpret_cast<const char*>(sqlite3_column_text(query, 1));
        // A NULL column comes back as a null pointer, which std::string must not be built from, so
        // it becomes empty text. The copies are made now because the next step invalidates both
        // pointers.
        visits.push_back({url ? url : "", title ? title : ""});
    }
    sqlite3_finalize(query);
    // The loop also ends on an error, and then the rows read so far are dropped rather than passed
    // off as the whole list.
    if (rc != SQLITE_DONE) return historyError(1, std::string("The history could not be read: ") + sqlite3_errmsg(database.db));
    return visits;
}

}  // namespace lumora::browser
