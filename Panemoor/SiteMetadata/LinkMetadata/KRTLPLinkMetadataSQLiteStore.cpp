/*
 * Keeps in SQLite which page URLs have link metadata, when each was last fetched, and which uuid
 * it goes by. The page_url table holds one row per URL and uuid_info one row per uuid with a
 * timestamp, and several URLs may share one uuid. The operations at the end of the code copy their
 * arguments, hop to the database queue, run the private steps there, and call their completion
 * handler on that same queue. Those that write wrap their steps in one transaction and answer
 * after it has ended. The private steps take no lock or transaction of their own, so they belong
 * on that queue.
 */
#include "Panemoor/SiteMetadata/LinkMetadata/KRTLPLinkMetadataSQLiteStore.h"

#include <string_view>

#include "Outside/Base/UUID.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Log/Log.h"
#include "Outside/SQLite/KRTSQLiteDatabase.h"
#include "Outside/SQLite/KRTSQLiteExecute.h"
#include "Outside/SQLite/KRTSQLiteRow.h"
#include "Outside/SQLite/KRTSQLiteStatement.h"

using outside::log::Hashed;
using outside::log::Priv;
using outside::log::Pub;

namespace {

// SQLite's result code for a statement that ran to its end. Every write here compares against it,
// so any other value, 0 included, counts as failure.
constexpr int linkMetadataDone = 101;

const outside::log::Handle& linkMetadataStoreLog() {
    static const outside::log::Handle handle("com.zantic.Marrowin", "SiteMetadata");
    return handle;
}

// Keeps an absent text absent instead of turning it into an empty string, so that the caller can
// bind SQL NULL for it.
std::optional<outside::Value> linkMetadataOptionalText(const std::optional<std::string>& text) {
    return text ? std::optional<outside::Value>(*text) : std::nullopt;
}

}  // namespace

// Reads columns by position, so it depends on the order "SELECT *" gives for page_url: url, uuid,
// last_fetch_date, last_fetch_did_succeed, metadata_has_image, last_fetch_used_webview. A column
// inserted anywhere but at the end would shift the values. A NULL uuid stays absent, which marks a
// page that has no stored metadata identity.
KRTLPLinkMetadataInfo KRTLPLinkMetadataInfo::initWithSQLiteRow(const KRTSQLiteRow& row) {
    return KRTLPLinkMetadataInfo(row.stringAtIndex(0).value_or(""), row.stringAtIndex(1),
                                 outside::Date{row.doubleAtIndex(2)}, row.boolAtIndex(3), row.boolAtIndex(4),
                                 row.boolAtIndex(5));
}

// MARK: - Schema

int KRTLPLinkMetadataSQLiteStore::_createFreshDatabaseSchema() {
    // Creates the version 1 layout, in which page_url has only url and uuid. The fetch columns
    // that the rest of the code reads and writes come from migration steps 2 and 3, so a new
    // column belongs in a further step, not here.
    int result = 0;
    database()->tryToPerformTransactionInBlock([&] {
        for (const char* statement : {"CREATE TABLE page_url (url TEXT PRIMARY KEY NOT NULL,uuid TEXT NOT NULL ON CONFLICT FAIL)",
                                      "CREATE INDEX UUIDIndex ON page_url (uuid)",
                                      "CREATE TABLE uuid_info (uuid TEXT PRIMARY KEY NOT NULL,timestamp INTEGER)",
                                      "CREATE INDEX TimestampIndex ON uuid_info (timestamp)"}) {
            result = _KRTSQLiteDatabaseExecuteAndReturnError(database(), nullptr, statement);
            // Returning false makes the transaction undo the tables already created, so no
            // half-built schema is left. The code of the failing statement stays in result for the
            // caller.
            if (result != linkMetadataDone) return false;
        }
        return true;
    });
    return result;
}

// The order of the steps matters. SQLite index names are unique in the whole database and an index
// follows its table through a rename, so UUIDIndex must be dropped before it can be created on the
// new table. In the copy, the uuid's timestamp becomes last_fetch_date, and both flags are set to
// 1 because version 1 recorded neither.
int KRTLPLinkMetadataSQLiteStore::migrateToVersion2() {
    // The old rows move into the new table inside this step's transaction and the old table is
    // dropped only once every row arrived: a failed copy rolls the whole step back, so the
    // file stays at version 1 with all its rows instead of losing them, and says so through
    // rowsCouldNotBeUpgraded() for its owner to set it aside.
    static constexpr std::pair<const char*, const char*> steps[] = {
        {"DROP INDEX IF EXISTS UUIDIndex", "Failed to drop index in paged_url table: {} ({})"},
        {"ALTER TABLE page_url RENAME TO page_url_old", "Failed to rename table page_url to page_url_old: {} ({})"},
        {"CREATE TABLE page_url (url TEXT PRIMARY KEY NOT NULL,uuid TEXT,last_fetch_date REAL NOT NULL,"
         "last_fetch_did_succeed BOOLEAN NOT NULL DEFAULT 0,metadata_has_image BOOLEAN NOT NULL DEFAULT 0)",
         "Failed to create page_url table during migration: {} ({})"},
        {"CREATE INDEX UUIDIndex ON page_url (uuid)", "Failed to create UUIDIndex on page_url table during migration: {} ({})"},
        {"INSERT INTO page_url (url, uuid, last_fetch_date, last_fetch_did_succeed, metadata_has_image)"
         "SELECT p.url, p.uuid, u.timestamp, 1, 1 FROM page_url_old p JOIN uuid_info u ON p.uuid = u.uuid",
         "Failed to move page_url_old data to page_url table: {} ({})"},
        {"DROP TABLE page_url_old", "Failed to drop page_url_old table: {} ({})"},
    };
    int result = 0;
    for (const auto& [statement, failureMessage] : steps) {
        result = _KRTSQLiteDatabaseExecuteAndReturnError(database(), nullptr, statement);
        if (result != linkMetadataDone) {
            // The message is read before any other statement runs on the connection, since SQLite
            // keeps only the most recent error.
            linkMetadataStoreLog().error(failureMessage, {Pub(database()->lastErrorMessage()), Pub(result)});
            // Only the copying step raises this flag. A failure in the other steps is reported
            // through the result code alone.
            if (std::string_view(statement).starts_with("INSERT")) rowsCouldNotBeUpgraded_.store(true);
            return result;
        }
    }
    return result;
}

// Runs one step per call, each in a transaction of its own that is kept only if the step ended
// with the done code. A later version needs a case of its own.
int KRTLPLinkMetadataSQLiteStore::_migrateToSchemaVersion(std::int32_t version) {
    int result = 0;
    database()->tryToPerformTransactionInBlock([&] {
        switch (version) {
        case 2:
            result = migrateToVersion2();
            break;
        case 3:
            // SQLite appends an added column, which makes this one index 5, where
            // initWithSQLiteRow expects it. Adding a NOT NULL column requires a non-null default,
            // and existing rows then read as not fetched with a web view.
            result = _KRTSQLiteDatabaseExecuteAndReturnError(
                database(), nullptr, "ALTER TABLE page_url ADD COLUMN last_fetch_used_webview BOOLEAN NOT NULL DEFAULT 0");
            if (result != linkMetadataDone)
                linkMetadataStoreLog().error("Failed to insert last_fetch_used_webview column into page_url table: {} ({})",
                                             {Pub(database()->lastErrorMessage()), Pub(result)});
            break;
        default:
            // An unknown version gets a code other than done, so the transaction is not kept and
            // the caller sees the failure.
            result = 1;
            break;
        }
        return result == linkMetadataDone;
    });
    return result;
}

// The block owns a strong reference, so the store outlives work still waiting in the queue.
// Because of shared_from_this, the store must already be held by a shared_ptr when an operation is
// called.
template <typename Work>
void KRTLPLinkMetadataSQLiteStore::performOnDatabaseQueue(Work work) {
    auto self = std::static_pointer_cast<KRTLPLinkMetadataSQLiteStore>(shared_from_this());
    databaseQueue()->async([self, work = std::move(work)]() mutable { work(*self); });
}

// MARK: - Private steps

KRTLPLinkMetadataSQLiteStore::Info KRTLPLinkMetadataSQLiteStore::fetchMetadataInfoForURLString(const std::string& urlString) {
    auto rows = KRTSQLiteDatabaseFetch(database(), "SELECT * FROM page_url WHERE url = ?", {urlString});
    Info result;
    if (auto row = rows.nextObject()) result = KRTLPLinkMetadataInfo::initWithSQLiteRow(*row);
    // At most one row is read, so the statement has not run to its end. Invalidating it releases
    // the read before further statements follow in the same transaction.
    if (rows.statement()) rows.statement()->invalidate();
    if (!result) linkMetadataStoreLog().info("No metadata info found for URL: {}.", {Hashed(urlString)});
    return result;
}

// Writes the uuid row first and gives up if that fails, leaving page_url untouched. The timestamp
// is the moment of saving, not the fetch date, and it decides the order of eviction: every save of
// a page makes its uuid the youngest, while reading leaves it alone. An info without a uuid
// touches page_url only and stores NULL there.
bool KRTLPLinkMetadataSQLiteStore::setMetadataInfoForURLString(const KRTLPLinkMetadataInfo& info,
                                                               const std::string& urlString) {
    if (const auto& uuid = info.uuidString()) {
        const int result = _KRTSQLiteDatabaseExecuteAndReturnError(
            database(), nullptr, "REPLACE INTO uuid_info (uuid, timestamp) VALUES (?, ?)",
            {*uuid, outside::dispatch::wallNow().secondsSinceReferenceDate});
        if (result != linkMetadataDone) {
            linkMetadataStoreLog().error("Failed to save UUID: {}, error code: {}", {Priv(*uuid), Pub(result)});
            return false;
        }
    }
    const auto uuidValue = linkMetadataOptionalText(info.uuidString());
    const int result = _KRTSQLiteDatabaseExecuteAndReturnError(
        database(), nullptr,
        "REPLACE INTO page_url (url, uuid, last_fetch_date, last_fetch_did_succeed, metadata_has_image, "
        "last_fetch_used_webview) VALUES (?, ?, ?, ?, ?, ?)",
        {urlString, uuidValue ? *uuidValue : outside::Value(nullptr), info.lastFetchDate().secondsSinceReferenceDate,
         info.lastFetchDidSucceed(), info.metadataHasImage(), info.lastFetchUsedWebView()});
    if (result == linkMetadataDone) return true;
    linkMetadataStoreLog().error("Failed to save URL: {}, error code: {}", {Hashed(urlString), Pub(result)});
    return false;
}

// Expands the "%@" in the query to one placeholder per item, so three items give "IN (?, ?, ?)".
// The query must contain "%@", or the replace throws. Returned is the list after trimming, so the
// caller learns which items the statement covered.
std::vector<std::string> KRTLPLinkMetadataSQLiteStore::deleteCapped(const char* query, std::vector<std::string> items,
                                                                    const char* tooManyMessage, const char* failureMessage) {
    const auto maximum = static_cast<std::size_t>(std::max(1, database()->maximumParameterCount()));
    if (items.size() > maximum) {
        linkMetadataStoreLog().error(tooManyMessage);
        // Items past the limit are dropped from the end. With a limit of 1000 and 1200 items, the
        // first 1000 are bound and the last 200 stay in the table.
        items.resize(maximum);
    }
    std::string placeholders;
    for (std::size_t i = 0; i < items.size(); ++i) placeholders += i ? ", ?" : "?";
    std::string text = query;
    text.replace(text.find("%@"), 2, placeholders);
    const int result = KRTSQLiteDatabaseExecuteWithParameterArray(database(), text, items);
    if (result != linkMetadataDone) linkMetadataStoreLog().error(failureMessage, {Pub(result)});
    return items;
}

std::vector<std::string> KRTLPLinkMetadataSQLiteStore::deleteMetadataInfoForURLStrings(std::vector<std::string> urlStrings) {
    if (!urlStrings.empty())
        deleteCapped("DELETE FROM page_url WHERE url IN (%@)", std::move(urlStrings),
                     "Trying to delete metadata info for too many URLs. Proceeding with the maximum allowed count.",
                     "Failed to delete URLs. Error code: {}");
    // Looks for uuids without a page in the whole table, not only among those of the deleted URLs.
    // If A and B share a uuid, deleting A keeps it, and deleting B as well makes it an orphan. The
    // search also runs for an empty URL list, and orphans left over by the parameter limit are
    // found again by the next call.
    std::vector<std::string> orphans;
    auto rows = KRTSQLiteDatabaseFetch(
        database(), "SELECT u.uuid FROM uuid_info u LEFT JOIN page_url p ON u.uuid = p.uuid WHERE p.url IS NULL");
    while (auto row = rows.nextObject()) {
        if (auto uuid = row->stringAtIndex(0)) orphans.push_back(std::move(*uuid));
    }
    if (rows.statement()) rows.statement()->invalidate();
    if (orphans.empty()) return orphans;
    return deleteCapped("DELETE FROM uuid_info WHERE uuid IN (%@)", std::move(orphans),
                        "Trying to delete too many UUIDs. Proceeding with the maximum allowed count.",
                        "Failed to delete UUIDs. Error code: {}");
}

// Removes the uuid together with every page that shares it. Callers that need those pages must
// fetch them beforehand.
void KRTLPLinkMetadataSQLiteStore::deleteMetadataInfoWithUUID(const std::string& uuidString) {
    for (const char* query : {"DELETE FROM uuid_info WHERE uuid = ?", "DELETE FROM page_url WHERE uuid = ?"}) {
        const int result = _KRTSQLiteDatabaseExecuteAndReturnError(database(), nullptr, query, {uuidString});
        if (result != linkMetadataDone) linkMetadataStoreLog().error("Failed to delete uuid. Error code: {}", {Pub(result)});
    }
}

// True only when both tables were emptied; a failure on page_url leaves uuid_info as it was.
bool KRTLPLinkMetadataSQLiteStore::deleteAllMetadataInfo() {
    int result = _KRTSQLiteDatabaseExecuteAndReturnError(database(), nullptr, "DELETE FROM page_url");
    if (result != linkMetadataDone) {
        linkMetadataStoreLog().error("Failed to delete all from page_url table. Error code: {}", {Pub(result)});
        return false;
    }
    result = _KRTSQLiteDatabaseExecuteAndReturnError(database(), nullptr, "DELETE FROM uuid_info");
    if (result != linkMetadataDone) {
        linkMetadataStoreLog().error("Failed to delete all from uuid_info table. Error code: {}", {Pub(result)});
        return false;
    }
    return true;
}

// Counts uuids, not pages: ten URLs sharing one uuid count once, and pages saved without a uuid do
// not count.
std::uint64_t KRTLPLinkMetadataSQLiteStore::uuidCount() {
    auto rows = KRTSQLiteDatabaseFetch(database(), "SELECT COUNT(*) FROM uuid_info");
    std::uint64_t count = 0;
    if (auto row = rows.nextObject()) count = static_cast<std::uint64_t>(row->int64AtIndex(0));
    if (rows.statement()) rows.statement()->invalidate();
    return count;
}

// Takes a single uuid even if several share the lowest timestamp. None means that no oldest uuid
// could be read, which differs from an empty list, where the uuid existed but no page used it.
std::optional<KRTLPLinkMetadataSQLiteStore::Infos> KRTLPLinkMetadataSQLiteStore::deleteUUIDWithOldestTimestamp() {
    auto rows = KRTSQLiteDatabaseFetch(
        database(), "SELECT uuid FROM uuid_info WHERE timestamp = (SELECT MIN(timestamp) FROM uuid_info)");
    std::optional<std::string> oldest;
    if (auto row = rows.nextObject()) oldest = row->stringAtIndex(0);
    if (rows.statement()) rows.statement()->invalidate();
    if (!oldest) {
        linkMetadataStoreLog().error("Failed to fetch LRU entry from uuid_info table.");
        return std::nullopt;
    }
    // Must come before the deletion, which removes the very rows that are reported.
    auto infos = fetchAllMetadataInfoWithUUID(*oldest);
    deleteMetadataInfoWithUUID(*oldest);
    return infos;
}

namespace {

KRTLPLinkMetadataSQLiteStore::Infos linkMetadataRows(KRTSQLiteRowEnumerator rows) {
    KRTLPLinkMetadataSQLiteStore::Infos infos;
    while (auto row = rows.nextObject()) infos.push_back(KRTLPLinkMetadataInfo::initWithSQLiteRow(*row));
    if (rows.statement()) rows.statement()->invalidate();
    return infos;
}

}  // namespace

KRTLPLinkMetadataSQLiteStore::Infos KRTLPLinkMetadataSQLiteStore::fetchAllMetadataInfoWithUUID(const std::string& uuidString) {
    return linkMetadataRows(KRTSQLiteDatabaseFetch(database(), "SELECT * FROM page_url WHERE uuid = ?", {uuidString}));
}

KRTLPLinkMetadataSQLiteStore::Infos KRTLPLinkMetadataSQLiteStore::fetchAllMetadataInfo() {
    return linkMetadataRows(KRTSQLiteDatabaseFetch(database(), "SELECT * FROM page_url"));
}

// MARK: - Operations

void KRTLPLinkMetadataSQLiteStore::linkAndUpdateMetadataInfoForURLString(std::string urlString, outside::Date lastFetchDate,
                                                                         bool lastFetchDidSucceed, bool metadataHasImage,
                                                                         bool lastFetchUsedWebView,
                                                                         std::function<void(Info)> completionHandler) {
    performOnDatabaseQueue([=](KRTLPLinkMetadataSQLiteStore& store) {
        Info answer;
        store.database()->tryToPerformTransactionInBlock([&] {
            const auto existing = store.fetchMetadataInfoForURLString(urlString);
            // A page keeps the uuid it has, even when the new fetch failed. A new uuid is made
            // only for a successful fetch, so a first fetch that fails stores the date with a NULL
            // uuid, and a later success gives the page its uuid.
            std::optional<std::string> uuid = existing ? existing->uuidString() : std::nullopt;
            if (!uuid && lastFetchDidSucceed) uuid = outside::UUID::random().uuidString();
            KRTLPLinkMetadataInfo info(urlString, uuid, lastFetchDate, lastFetchDidSucceed, metadataHasImage,
                                       lastFetchUsedWebView);
            // If saving fails, the handler gets the earlier record, or none if there was none.
            answer = store.setMetadataInfoForURLString(info, urlString) ? Info(std::move(info)) : existing;
            return true;
        });
        completionHandler(std::move(answer));
    });
}

// Copies the source page's record under another URL, uuid included, so both pages then share one
// uuid and are evicted together. An unknown source writes nothing, and the handler still runs,
// with an empty answer.
void KRTLPLinkMetadataSQLiteStore::linkURLString(std::string urlString, std::string withMetadataInfoForURLString,
                                                 std::function<void(Info)> completionHandler) {
    performOnDatabaseQueue([=](KRTLPLinkMetadataSQLiteStore& store) {
        Info answer;
        store.database()->tryToPerformTransactionInBlock([&] {
            const auto source = store.fetchMetadataInfoForURLString(withMetadataInfoForURLString);
            if (!source) return true;
            KRTLPLinkMetadataInfo info(urlString, source->uuidString(), source->lastFetchDate(),
                                       source->lastFetchDidSucceed(), source->metadataHasImage(),
                                       source->lastFetchUsedWebView());
            if (store.setMetadataInfoForURLString(info, urlString)) answer = std::move(info);
            return true;
        });
        completionHandler(std::move(answer));
    });
}

void KRTLPLinkMetadataSQLiteStore::getMetadataInfoForURLString(std::string urlString,
                                                               std::function<void(Info)> completionHandler) {
    performOnDatabaseQueue([=](KRTLPLinkMetadataSQLiteStore& store) {
        completionHandler(store.fetchMetadataInfoForURLString(urlString));
    });
}

// The handler receives the uuids that no page uses any longer, not the removed URLs.
void KRTLPLinkMetadataSQLiteStore::removeMetadataInfoForURLStrings(
    std::vector<std::string> urlStrings, std::function<void(std::vector<std::string>)> completionHandler) {
    performOnDatabaseQueue([=](KRTLPLinkMetadataSQLiteStore& store) {
        std::vector<std::string> orphans;
        store.database()->tryToPerformTransactionInBlock([&] {
            orphans = store.deleteMetadataInfoForURLStrings(urlStrings);
            return true;
        });
        completionHandler(std::move(orphans));
    });
}

void KRTLPLinkMetadataSQLiteStore::removeAllMetadataInfoWithUUID(std::string uuidString,
                                                                 std::function<void(Infos)> completionHandler) {
    performOnDatabaseQueue([=](KRTLPLinkMetadataSQLiteStore& store) {
        Infos infos;
        store.database()->tryToPerformTransactionInBlock([&] {
            infos = store.fetchAllMetadataInfoWithUUID(uuidString);
            store.deleteMetadataInfoWithUUID(uuidString);
            return true;
        });
        completionHandler(std::move(infos));
    });
}

void KRTLPLinkMetadataSQLiteStore::removeAllMetadataInfoWithCompletionHandler(std::function<void(bool)> completionHandler) {
    performOnDatabaseQueue([=](KRTLPLinkMetadataSQLiteStore& store) {
        bool emptied = false;
        store.database()->tryToPerformTransactionInBlock([&] {
            emptied = store.deleteAllMetadataInfo();
            return true;
        });
        completionHandler(emptied);
    });
}

// Evicts at most one uuid per call, and only above the limit: with a maximum of 100, a count of
// 100 evicts nothing, and 105 takes five calls to come down to it. The handler gets an empty list
// when nothing had to go, the removed pages after an eviction, and none when the oldest uuid could
// not be read.
void KRTLPLinkMetadataSQLiteStore::performLRUEvictionIfNecessaryWithMaximumNumberOfEntries(
    std::uint64_t maximumNumberOfEntries, std::function<void(std::optional<Infos>)> completionHandler) {
    performOnDatabaseQueue([=](KRTLPLinkMetadataSQLiteStore& store) {
        std::optional<Infos> evicted = Infos{};
        store.database()->tryToPerformTransactionInBlock([&] {
            if (store.uuidCount() > maximumNumberOfEntries) evicted = store.deleteUUIDWithOldestTimestamp();
            return true;
        });
        completionHandler(std::move(evicted));
    });
}

void KRTLPLinkMetadataSQLiteStore::getAllMetadataInfoWithCompletionHandler(std::function<void(Infos)> completionHandler) {
    performOnDatabaseQueue([=](KRTLPLinkMetadataSQLiteStore& store) { completionHandler(store.fetchAllMetadataInfo()); });
}
