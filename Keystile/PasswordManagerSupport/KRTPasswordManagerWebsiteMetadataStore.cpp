/*
 * Keeps website names, change-password verdicts and passkey verdicts in one SQLite file, opened
 * the first time it is needed. All access to the connection runs on one serial queue, which is
 * what protects the cached handle without a lock. The metadata methods queue their work and answer
 * through a completion on that queue; the verdict methods go through withDatabase and block the
 * caller until the work is done. A completion must therefore not call a verdict method on the same
 * store, as it would wait for the queue it occupies. When the file can't be opened, reads answer
 * as if nothing were stored and verdict writes are dropped.
 */
#include "Keystile/PasswordManagerSupport/KRTPasswordManagerWebsiteMetadataStore.h"

#include <system_error>
#include <vector>

#include "Outside/Base/FileSystem.h"
#include "Outside/Base/UUID.h"
#include "Outside/Log/Log.h"
#include "Outside/SQLite/KRTSQLiteDatabase.h"
#include "Outside/SQLite/KRTSQLiteExecute.h"
#include "Outside/SQLite/KRTSQLiteRow.h"
#include "Outside/SQLite/KRTSQLiteRowEnumerator.h"
#include "Outside/SQLite/KRTSQLiteStatement.h"

#include <sqlite3.h>

namespace {

// The handle is built on first call and then shared, so it does not depend on the order in which
// static objects are initialized.
const outside::log::Handle& storeLog() {
    static const outside::log::Handle log("com.zantic.Keystile", "WebsiteMetadata");
    return log;
}

// IF NOT EXISTS leaves the table of an older file as it is, so a column added here also needs an
// entry in kAddedColumns. NOT NULL is spelled out because SQLite otherwise accepts NULL in a TEXT
// primary key. A row may hold a name only, a verdict only or both, hence the nullable columns.
constexpr std::string_view kCreateTable =
    "CREATE TABLE IF NOT EXISTS website_metadata (domain TEXT PRIMARY KEY NOT NULL, website_name TEXT, date_last_refreshed REAL, "
    "debug_change_password_url TEXT, change_password_url_reliability_date REAL, has_reliable_change_password_url INTEGER NOT NULL DEFAULT 0)";
// The change-password columns a file made before they existed gains when it is opened.
constexpr std::pair<std::string_view, std::string_view> kAddedColumns[] = {
    {"debug_change_password_url", "TEXT"},
    {"change_password_url_reliability_date", "REAL"},
    {"has_reliable_change_password_url", "INTEGER NOT NULL DEFAULT 0"},
};
// The order is a contract: entryFromRow reads these columns by position, and saveMetadataEntry
// binds its six values in the same order. Moving a column means changing all three.
constexpr std::string_view kEntryColumns =
    "domain, website_name, date_last_refreshed, debug_change_password_url, change_password_url_reliability_date, has_reliable_change_password_url";

// The website checks' verdicts, by the address each check asked. Written by the agent's
// maintenance and read by the password manager. Verdicts an older build kept in the password
// manager's defaults are not carried over: they are a cache of at most 30 days that the next
// check fills again.
constexpr std::string_view kCreateChangePasswordURLTable =
    "CREATE TABLE IF NOT EXISTS change_password_url_reliability (address TEXT PRIMARY KEY NOT NULL, "
    "has_reliable_change_password_url INTEGER NOT NULL, date_last_refreshed REAL NOT NULL)";
// Either URL may be NULL, but the date may not: a row with neither URL still records that the
// address was checked.
constexpr std::string_view kCreatePasskeyAvailabilityTable =
    "CREATE TABLE IF NOT EXISTS passkey_availability (address TEXT PRIMARY KEY NOT NULL, enroll_url TEXT, manage_url TEXT, "
    "date_last_refreshed REAL NOT NULL)";

// A NULL column and a text that does not parse as a URL both come back as nullopt, so a damaged
// value reads as no URL.
std::optional<outside::URL> urlAtIndex(const KRTSQLiteRow& row, int index) {
    const auto text = row.stringAtIndex(index);
    return text ? outside::URL::parse(*text) : std::nullopt;
}

outside::Value urlValue(const std::optional<outside::URL>& url) { return url ? outside::Value(url->absoluteString()) : outside::Value(); }

// NULL is tested first because SQLite converts it to 0.0 when read as a double, which would turn
// "never refreshed" into the reference date itself.
std::optional<outside::Date> dateAtIndex(const KRTSQLiteRow& row, int index) {
    if (row.isNullAtIndex(index)) return std::nullopt;
    return outside::Date{row.doubleAtIndex(index)};
}

outside::Value dateValue(const std::optional<outside::Date>& date) { return date ? outside::Value(date->secondsSinceReferenceDate) : outside::Value(); }

// A row of kEntryColumns.
KRTPasswordManagerWebsiteMetadataStore::EntryPtr entryFromRow(const KRTSQLiteRow& row) {
    // Index 0, the domain, is skipped: the callers either read it themselves or already know it
    // from their query.
    auto entry = std::make_shared<KRTPasswordManagerWebsiteMetadataEntry>(row.stringAtIndex(1), dateAtIndex(row, 2));
    entry->setDebugChangePasswordURL(urlAtIndex(row, 3));
    entry->setChangePasswordURLReliabilityDateLastRefreshed(dateAtIndex(row, 4));
    entry->setHasReliableChangePasswordURL(row.boolAtIndex(5));
    return entry;
}

bool hasColumn(const std::shared_ptr<KRTSQLiteDatabase>& db, std::string_view column) {
    bool found = false;
    auto rows = KRTSQLiteDatabaseFetch(db, "PRAGMA table_info(website_metadata)");
    while (auto row = rows.nextObject())
        if (row->stringAtIndex(1) == std::optional<std::string>(column)) found = true;
    if (rows.statement()) rows.statement()->invalidate();
    return found;
}

}  // namespace

// The date is stamped even when the name is nullopt, so a lookup that found nothing can be told
// from a domain never looked up, whose date is empty.
void KRTPasswordManagerWebsiteMetadataEntry::updateWebsiteName(std::optional<std::string> name) {
    websiteName_ = std::move(name);
    dateLastRefreshed_ = outside::dispatch::wallNow();
}

// A testing store gets a folder with a random UUID in its name under the temporary directory, so
// it neither touches the user's data nor shares rows with another testing store.
std::shared_ptr<KRTPasswordManagerWebsiteMetadataStore> KRTPasswordManagerWebsiteMetadataEntry::store(bool forTesting) {
    if (!forTesting) return std::make_shared<KRTPasswordManagerWebsiteMetadataStore>();
    return std::make_shared<KRTPasswordManagerWebsiteMetadataStore>(std::filesystem::temp_directory_path() /
                                                                    ("WebsiteMetadata-" + outside::UUID::random().uuidString()));
}

std::filesystem::path KRTPasswordManagerWebsiteMetadataStore::defaultDirectory() {
    return outside::xdg::dataHome() / "lumora" / "PasswordManager";
}

// An empty path selects the default folder. Nothing is created on disk here; database() makes the
// folder and the file on first use.
KRTPasswordManagerWebsiteMetadataStore::KRTPasswordManagerWebsiteMetadataStore(std::filesystem::path directory)
    : directory_(directory.empty() ? defaultDirectory() : std::move(directory)),
      queue_(outside::dispatch::Queue::makeSerial("com.zantic.Keystile.KRTPasswordManagerWebsiteMetadataStore",
                                                  outside::dispatch::QoS::Utility)) {}

KRTPasswordManagerWebsiteMetadataStore::~KRTPasswordManagerWebsiteMetadataStore() = default;

// Runs on the queue only, since database_ is read and written without a lock. The connection is
// kept only after every table and column is in place; a failure at any step answers null and keeps
// nothing, so the next call starts again from the folder.
std::shared_ptr<KRTSQLiteDatabase> KRTPasswordManagerWebsiteMetadataStore::database() {
    if (database_) return database_;
    if (auto made = outside::createDirectories(directory_); !made) {
        storeLog().error("Could not make the website metadata folder: {}", {outside::log::Pub(made.error().debugDescription())});
        return nullptr;
    }
    const auto url = directory_ / "WebsiteMetadata.db";
    auto opened = KRTSQLiteDatabase::open(url);
    if (!opened) {
        storeLog().error("Could not open the website metadata store: {}", {outside::log::Pub(opened.error().debugDescription())});
        return nullptr;
    }
    // The mode can be set only once opening has made the file. It becomes read and write for the
    // owner alone (0600); a failure here is ignored and the store is still used.
    std::error_code ignored;
    std::filesystem::permissions(url, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace, ignored);
    for (const auto create : {kCreateTable, kCreateChangePasswordURLTable, kCreatePasskeyAvailabilityTable})
        if (_KRTSQLiteDatabaseExecuteAndReturnError(*opened, nullptr, create) != SQLITE_DONE) return nullptr;
    // Runs after the CREATE statements, so the table is sure to exist. In a new file every column
    // is already there and nothing is altered; in a file with only the first three columns, all
    // three are added. The check is needed because SQLite refuses to add a column that exists, and
    // the NOT NULL column can be added only because it has a default.
    for (const auto& [column, type] : kAddedColumns) {
        if (hasColumn(*opened, column)) continue;
        const std::string add = "ALTER TABLE website_metadata ADD COLUMN " + std::string(column) + " " + std::string(type);
        if (_KRTSQLiteDatabaseExecuteAndReturnError(*opened, nullptr, add) != SQLITE_DONE) return nullptr;
    }
    database_ = *opened;
    return database_;
}

void KRTPasswordManagerWebsiteMetadataStore::allMetadataWithCompletionHandler(std::function<void(std::map<std::string, EntryPtr>)> completion) {
    // Capturing self keeps the store alive until the task has run, which requires the store to be
    // owned by a shared_ptr; the same holds for the other queued methods.
    queue_->async([this, self = shared_from_this(), completion = std::move(completion)] {
        std::map<std::string, EntryPtr> entries;
        if (auto db = database()) {
            auto rows = KRTSQLiteDatabaseFetch(db, "SELECT " + std::string(kEntryColumns) + " FROM website_metadata");
            while (auto row = rows.nextObject()) {
                if (auto domain = row->stringAtIndex(0)) entries.emplace(*domain, entryFromRow(*row));
            }
            if (rows.statement()) rows.statement()->invalidate();
        }
        // Called even when the database could not be opened, with an empty map, which the caller
        // can't tell from an empty table. It is not tested first, so it must be callable.
        completion(std::move(entries));
    });
}

void KRTPasswordManagerWebsiteMetadataStore::metadataForDomain(std::string domain, std::function<void(EntryPtr)> completion) {
    queue_->async([this, self = shared_from_this(), domain = std::move(domain), completion = std::move(completion)] {
        EntryPtr entry;
        if (auto db = database()) {
            auto rows = KRTSQLiteDatabaseFetch(db, "SELECT " + std::string(kEntryColumns) + " FROM website_metadata WHERE domain = ?",
                                               {outside::Value(domain)});
            if (auto row = rows.nextObject()) entry = entryFromRow(*row);
            if (rows.statement()) rows.statement()->invalidate();
        }
        // The completion never gets null: a domain without a row, or a database that did not open,
        // yields a blank entry with no name and no dates.
        completion(entry ? entry : std::make_shared<const KRTPasswordManagerWebsiteMetadataEntry>());
    });
}

// Replaces the whole row, including the change-password columns. An entry built from a name alone
// therefore wipes a verdict kept for that domain; to change one field, start from the stored
// entry.
void KRTPasswordManagerWebsiteMetadataStore::saveMetadataEntry(KRTPasswordManagerWebsiteMetadataEntry entry, std::string domain,
                                                               std::function<void(bool)> completion) {
    queue_->async([this, self = shared_from_this(), entry = std::move(entry), domain = std::move(domain), completion = std::move(completion)] {
        bool saved = false;
        if (auto db = database()) {
            saved = _KRTSQLiteDatabaseExecuteAndReturnError(
                        db, nullptr, "INSERT OR REPLACE INTO website_metadata (" + std::string(kEntryColumns) + ") VALUES (?, ?, ?, ?, ?, ?)",
                        {outside::Value(domain), entry.websiteName() ? outside::Value(*entry.websiteName()) : outside::Value(),
                         dateValue(entry.websiteNameDateLastRefreshed()), urlValue(entry.debugChangePasswordURL()),
                         dateValue(entry.changePasswordURLReliabilityDateLastRefreshed()),
                         outside::Value(static_cast<std::int64_t>(entry.hasReliableChangePasswordURL()))}) == SQLITE_DONE;
        }
        // False covers both a database that did not open and a statement that failed. The
        // completion may be empty here.
        if (completion) completion(saved);
    });
}

void KRTPasswordManagerWebsiteMetadataStore::debug_deleteAllPersistedDataWithCompletionHandler(std::function<void(bool)> completion) {
    queue_->async([this, self = shared_from_this(), completion = std::move(completion)] {
        bool deleted = false;
        if (auto db = database()) deleted = _KRTSQLiteDatabaseExecuteAndReturnError(db, nullptr, "DELETE FROM website_metadata") == SQLITE_DONE;
        if (auto db = database()) {
            // The statement stands before "&& deleted" so that it runs even after an earlier
            // failure: if the first table fails and these two succeed, both are still emptied and
            // the answer is false.
            for (const auto table : {"change_password_url_reliability", "passkey_availability"})
                deleted = _KRTSQLiteDatabaseExecuteAndReturnError(db, nullptr, std::string("DELETE FROM ") + table) == SQLITE_DONE && deleted;
        }
        if (completion) completion(deleted);
    });
}

// Work runs before this returns, which is why callers can capture their locals by reference. It is
// not called at all when the database can't be opened. Calling this from inside work, or from
// anything else running on the queue, would block for good.
void KRTPasswordManagerWebsiteMetadataStore::withDatabase(const std::function<void(const std::shared_ptr<KRTSQLiteDatabase>&)>& work) {
    queue_->sync([&] {
        if (auto db = database()) work(db);
    });
}

// Verdicts come back with their dates whatever their age; judging whether one is too old is left
// to the caller.
std::map<std::string, KRTChangePasswordURLVerdict> KRTPasswordManagerWebsiteMetadataStore::changePasswordURLVerdicts() {
    std::map<std::string, KRTChangePasswordURLVerdict> verdicts;
    withDatabase([&](const auto& db) {
        auto rows = KRTSQLiteDatabaseFetch(db, "SELECT address, has_reliable_change_password_url, date_last_refreshed FROM change_password_url_reliability");
        while (auto row = rows.nextObject())
            if (auto address = row->stringAtIndex(0)) verdicts[*address] = {row->boolAtIndex(1), outside::Date{row->doubleAtIndex(2)}};
        if (rows.statement()) rows.statement()->invalidate();
    });
    return verdicts;
}

// Nullopt means no row for this exact address or no database, which differs from a stored verdict
// of false.
std::optional<KRTChangePasswordURLVerdict> KRTPasswordManagerWebsiteMetadataStore::changePasswordURLVerdict(const std::string& address) {
    std::optional<KRTChangePasswordURLVerdict> verdict;
    withDatabase([&](const auto& db) {
        auto rows = KRTSQLiteDatabaseFetch(
            db, "SELECT has_reliable_change_password_url, date_last_refreshed FROM change_password_url_reliability WHERE address = ?",
            {outside::Value(address)});
        if (auto row = rows.nextObject()) verdict = KRTChangePasswordURLVerdict{row->boolAtIndex(0), outside::Date{row->doubleAtIndex(1)}};
        if (rows.statement()) rows.statement()->invalidate();
    });
    return verdict;
}

// A second verdict for the same address replaces the first. The statement's result is not passed
// on, so the caller does not learn of a failed write.
void KRTPasswordManagerWebsiteMetadataStore::keepChangePasswordURLVerdict(const std::string& address, const KRTChangePasswordURLVerdict& verdict) {
    withDatabase([&](const auto& db) {
        _KRTSQLiteDatabaseExecuteAndReturnError(
            db, nullptr,
            "INSERT OR REPLACE INTO change_password_url_reliability (address, has_reliable_change_password_url, date_last_refreshed) VALUES (?, ?, ?)",
            {outside::Value(address), outside::Value(static_cast<std::int64_t>(verdict.hasReliableChangePasswordURL)),
             outside::Value(verdict.changePasswordURLReliabilityDateLastRefreshed.secondsSinceReferenceDate)});
    });
}

std::optional<KRTChangePasswordURLVerdict> KRTPasswordManagerWebsiteMetadataStore::changePasswordURLVerdictOfDomain(const std::string& domain) {
    std::optional<KRTChangePasswordURLVerdict> verdict;
    withDatabase([&](const auto& db) {
        auto rows = KRTSQLiteDatabaseFetch(
            db, "SELECT has_reliable_change_password_url, change_password_url_reliability_date FROM website_metadata WHERE domain = ?",
            {outside::Value(domain)});
        // A row can exist for its name alone, with the flag at its default 0 and the date NULL.
        // Without the date test, such a domain would be reported as checked and found unreliable.
        if (auto row = rows.nextObject(); row && !row->isNullAtIndex(1))
            verdict = KRTChangePasswordURLVerdict{row->boolAtIndex(0), outside::Date{row->doubleAtIndex(1)}};
        if (rows.statement()) rows.statement()->invalidate();
    });
    return verdict;
}

// Updates only the two verdict columns of an existing row. With INSERT OR REPLACE the row would be
// deleted and made anew, losing its name: a row with name "Example" keeps that name here and gains
// the flag and date. A domain not yet stored gets a row whose name is NULL.
void KRTPasswordManagerWebsiteMetadataStore::keepChangePasswordURLVerdictOfDomain(const std::string& domain, const KRTChangePasswordURLVerdict& verdict) {
    withDatabase([&](const auto& db) {
        _KRTSQLiteDatabaseExecuteAndReturnError(
            db, nullptr,
            "INSERT INTO website_metadata (domain, has_reliable_change_password_url, change_password_url_reliability_date) VALUES (?, ?, ?) "
            "ON CONFLICT(domain) DO UPDATE SET has_reliable_change_password_url = excluded.has_reliable_change_password_url, "
            "change_password_url_reliability_date = excluded.change_password_url_reliability_date",
            {outside::Value(domain), outside::Value(static_cast<std::int64_t>(verdict.hasReliableChangePasswordURL)),
             outside::Value(verdict.changePasswordURLReliabilityDateLastRefreshed.secondsSinceReferenceDate)});
    });
}

// An address that was checked without finding a URL is in the map with both URLs empty; an address
// never checked is missing from it.
std::map<std::string, KRTPasskeyAvailabilityVerdict> KRTPasswordManagerWebsiteMetadataStore::passkeyAvailabilityVerdicts() {
    std::map<std::string, KRTPasskeyAvailabilityVerdict> verdicts;
    withDatabase([&](const auto& db) {
        auto rows = KRTSQLiteDatabaseFetch(db, "SELECT address, enroll_url, manage_url, date_last_refreshed FROM passkey_availability");
        while (auto row = rows.nextObject())
            if (auto address = row->stringAtIndex(0))
                verdicts[*address] = {urlAtIndex(*row, 1), urlAtIndex(*row, 2), outside::Date{row->doubleAtIndex(3)}};
        if (rows.statement()) rows.statement()->invalidate();
    });
    return verdicts;
}

void KRTPasswordManagerWebsiteMetadataStore::keepPasskeyAvailabilityVerdict(const std::string& address, const KRTPasskeyAvailabilityVerdict& verdict) {
    withDatabase([&](const auto& db) {
        _KRTSQLiteDatabaseExecuteAndReturnError(
            db, nullptr, "INSERT OR REPLACE INTO passkey_availability (address, enroll_url, manage_url, date_last_refreshed) VALUES (?, ?, ?, ?)",
            {outside::Value(address), urlValue(verdict.enrollURL), urlValue(verdict.manageURL),
             outside::Value(verdict.passkeyAvailabilityDateLastRefreshed.secondsSinceReferenceDate)});
    });
}

// The table name is joined into the SQL because SQLite can't bind one as a parameter, so pass only
// fixed names of tables that have an address column. The addresses themselves are bound. An empty
// set removes every row.
void KRTPasswordManagerWebsiteMetadataStore::dropRowsExcept(std::string_view table, const std::set<std::string>& addresses) {
    withDatabase([&](const auto& db) {
        std::vector<std::string> gone;
        auto rows = KRTSQLiteDatabaseFetch(db, "SELECT address FROM " + std::string(table));
        while (auto row = rows.nextObject())
            if (auto address = row->stringAtIndex(0); address && !addresses.count(*address)) gone.push_back(std::move(*address));
        if (rows.statement()) rows.statement()->invalidate();
        // Deleting waits until reading has ended, so the table does not change under the running
        // SELECT. With rows a, b and c and the set {b}, a and c are collected and then deleted one
        // by one; a failed delete leaves its row and the rest go on.
        for (const auto& address : gone)
            _KRTSQLiteDatabaseExecuteAndReturnError(db, nullptr, "DELETE FROM " + std::string(table) + " WHERE address = ?", {outside::Value(address)});
    });
}

// Covers only verdicts stored by address; those kept with a domain in website_metadata stay.
void KRTPasswordManagerWebsiteMetadataStore::dropChangePasswordURLVerdictsExcept(const std::set<std::string>& addresses) {
    dropRowsExcept("change_password_url_reliability", addresses);
}

void KRTPasswordManagerWebsiteMetadataStore::dropPasskeyAvailabilityVerdictsExcept(const std::set<std::string>& addresses) {
    dropRowsExcept("passkey_availability", addresses);
}
