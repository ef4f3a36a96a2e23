/*
 * Keeps three kinds of records in a SQLite database: which icon UUID a page URL is linked to, what
 * is known of an icon, and which page and icon pairs were refused. The schema has to be created
 * and migrated before the operations run. An operation hands its work to the database queue, where
 * it combines small single-statement steps, inside a transaction when several writes belong
 * together, and then calls its completion handler on that same queue. Pages and icons meet only
 * through the UUID, with no foreign key, so the operations themselves delete an icon when its last
 * page goes and hand its UUID back. Three frequent lookups share prepared statements that live
 * until the database closes.
 */
#include "Panemoor/SiteMetadata/Favicons/KRTFaviconProviderDatabaseController.h"

#include <sqlite3.h>

#include "Outside/Base/UUID.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Log/Log.h"
#include "Outside/SQLite/KRTSQLiteDatabase.h"
#include "Outside/SQLite/KRTSQLiteExecute.h"
#include "Outside/SQLite/KRTSQLiteStatement.h"

using outside::log::Priv;
using outside::log::Pub;

namespace {

// SQLite's SQLITE_DONE, the result of a statement that ran to its end. A DELETE or UPDATE that
// matches no row ends with it too, so comparing with it tells whether the statement ran, not
// whether it changed anything.
constexpr int faviconDatabaseDone = 101;

// The handle is built on the first call and shared by later ones; C++ makes that initialisation
// happen once even when several threads arrive together.
const outside::log::Handle& faviconDatabaseLog() {
    static const outside::log::Handle handle("com.zantic.Marrowin", "FaviconDatabase");
    return handle;
}

// Puts ", " before an item only when something was written already, so {"a", "b"} gives "a, b" and
// an empty list gives an empty string.
std::string joinedForFaviconLog(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) out += (out.empty() ? "" : ", ") + item;
    return out;
}

// Runs the statements in order inside one (nested) transaction, stopping at the first that
// does not finish; commits only when all did. Answers the last result, 0 when the
// transaction could not start.
int runFaviconSchemaStatements(const std::shared_ptr<KRTSQLiteDatabase>& database,
                               std::initializer_list<const char*> statements) {
    int result = 0;
    database->tryToPerformTransactionInBlock([&] {
        for (const char* statement : statements) {
            result = _KRTSQLiteDatabaseExecuteAndReturnError(database, nullptr, statement);
            // Schema changes are transactional in SQLite, so answering false here also undoes the
            // statements before this one. If the second ALTER of the step to version 2 fails, the
            // width column goes too, and the step can be run again without meeting a duplicate
            // column.
            if (result != faviconDatabaseDone) return false;
        }
        return true;
    });
    return result;
}

}  // namespace

// Creates the tables in their first shape. The width, height and has_generated_representations
// columns and the rejected_resources table, which the queries below rely on, come from migration
// steps 2 to 4, so a fresh database needs those steps as well. The url column of page_url replaces
// on conflict, which lets a plain INSERT move a page to another icon. The url column of icon_info
// has no such constraint, so keeping one entry per icon URL is up to the code that inserts.
int KRTFaviconProviderDatabaseController::_createFreshDatabaseSchema() {
    return runFaviconSchemaStatements(
        database(),
        {"CREATE TABLE page_url (url TEXT NOT NULL ON CONFLICT FAIL UNIQUE ON CONFLICT REPLACE,uuid TEXT NOT NULL ON CONFLICT FAIL)",
         "CREATE INDEX PageURLIndex ON page_url (url)",
         "CREATE TABLE icon_info (uuid TEXT PRIMARY KEY NOT NULL,url TEXT NOT NULL,timestamp INTEGER)",
         "CREATE TABLE database_info (key TEXT PRIMARY KEY NOT NULL,value TEXT NOT NULL)"});
}

// Performs the single step that leads to the given version and expects the steps before it to have
// been done. The result is that of the last statement run, so 101 means the step was completed.
int KRTFaviconProviderDatabaseController::_migrateToSchemaVersion(std::int32_t version) {
    switch (version) {
    case 2:
        // Rows stored before this step read back as 0 by 0, which stands for a size that was not
        // recorded.
        return runFaviconSchemaStatements(database(), {"ALTER TABLE icon_info ADD width INTEGER DEFAULT 0",
                                                       "ALTER TABLE icon_info ADD height INTEGER DEFAULT 0"});
    case 3:
        return runFaviconSchemaStatements(database(),
                                          {"ALTER TABLE icon_info ADD has_generated_representations INTEGER DEFAULT 0"});
    case 4:
        // The UNIQUE pair lets a page have many refused icons and an icon many refusing pages,
        // while REPLACE INTO on the same pair overwrites the one row instead of adding another.
        return runFaviconSchemaStatements(
            database(), {"CREATE TABLE rejected_resources (page_url TEXT NOT NULL ON CONFLICT FAIL,icon_url TEXT NOT NULL "
                         "ON CONFLICT FAIL,timestamp INTEGER,UNIQUE(page_url, icon_url))"});
    default:
        // SQLite's general error code, which differs from 101, so a version without a step is
        // reported as a failure and nothing is changed.
        return 1;
    }
}

// Queues the work and returns at once. The operations call their completion handlers inside the
// work, so those run on the database queue, and the operations capture their arguments by value
// because the caller's own are gone by then.
template <typename Work>
void KRTFaviconProviderDatabaseController::performOnDatabaseQueue(Work work) {
    // The shared pointer travels with the queued work, so the controller lives at least until that
    // work has run, even if its owner lets go of it meanwhile.
    auto self = std::static_pointer_cast<KRTFaviconProviderDatabaseController>(shared_from_this());
    databaseQueue()->async([self, work = std::move(work)]() mutable { work(*self); });
}

// MARK: - Single-row steps

KRTSQLiteStatement* KRTFaviconProviderDatabaseController::reusableStatement(std::shared_ptr<KRTSQLiteStatement>& cached,
                                                                            const char* query) {
    // Answers null when there is no open database; the lookups turn that into "nothing found".
    if (!database() || !database()->isOpen()) return nullptr;
    // A statement belongs to the connection it was prepared on, so one left from an earlier
    // database object is given up and prepared anew. If preparing fails, the cache stays empty and
    // the next call tries again.
    if (!cached || !cached->isValid() || cached->database() != database()) {
        if (cached) cached->invalidate();
        cached.reset();
        auto prepared = KRTSQLiteStatement::initWithDatabase(database(), query);
        if (!prepared) return nullptr;
        cached = std::move(*prepared);
    }
    // SQLite refuses to bind values to a statement that is in the middle of its rows, and a reset
    // alone keeps the old bindings. Both calls are needed before the caller binds its own values.
    cached->reset();
    cached->clearBindings();
    // The pointer is borrowed: the cache member keeps ownership, and the pointer must not be kept
    // past the current step, since a later call or the closing of the database can release the
    // statement.
    return cached.get();
}

// Gives up the cached statements before the connection goes, since SQLite cannot fully release a
// connection that still has prepared statements. Emptying the pointers makes reusableStatement
// prepare new ones if a database is opened again. A further cached statement has to be added to
// this list.
void KRTFaviconProviderDatabaseController::_databaseWillClose() {
    for (auto* cached : {&pageUUIDStatement_, &iconInfoForUUIDStatement_, &iconInfoForPageStatement_}) {
        if (*cached) (*cached)->invalidate();
        cached->reset();
    }
}

// Finds a page's icon in one query by joining on the UUID. A page whose UUID has no icon_info row
// yields no row, so it answers nothing, just like a page that is not linked. The last argument of
// the result is false here because it marks refusals, which fetchIconInfosForRejectedResources
// sets to true.
KRTFaviconProviderDatabaseController::IconInfo
KRTFaviconProviderDatabaseController::fetchIconInfoForPageURLString(const std::string& pageURLString) {
    KRTSQLiteStatement* statement = reusableStatement(
        iconInfoForPageStatement_,
        "SELECT icon_info.url, icon_info.timestamp, icon_info.width, icon_info.height, icon_info.has_generated_representations, "
        "icon_info.uuid FROM page_url JOIN icon_info ON icon_info.uuid = page_url.uuid WHERE page_url.url = ?");
    if (!statement || statement->bindString(pageURLString, 1) != SQLITE_OK) return std::nullopt;
    IconInfo result;
    auto rows = statement->fetch();
    // One row is enough, as the url column of page_url is unique.
    if (auto row = rows.nextObject()) {
        auto url = row->stringAtIndex(0);
        auto uuid = row->stringAtIndex(5);
        if (url && uuid)
            result.emplace(pageURLString, std::move(*url), std::move(*uuid), outside::Date{row->doubleAtIndex(1)},
                           outside::imaging::Size{double(row->intAtIndex(2)), double(row->intAtIndex(3))}, row->boolAtIndex(4), false);
    }
    // Ends the read. A cached statement left on a row would keep SQLite's read transaction open
    // after this method returns.
    statement->reset();
    return result;
}

// Reads the link alone, without checking that icon_info has an entry for the UUID. The linking
// operations use it to learn what a page pointed to before they change it.
KRTFaviconProviderDatabaseController::OptionalString
KRTFaviconProviderDatabaseController::fetchIconUUIDForPageURLString(const std::string& pageURLString) {
    KRTSQLiteStatement* statement = reusableStatement(pageUUIDStatement_, "SELECT uuid FROM page_url WHERE url = ?");
    if (!statement || statement->bindString(pageURLString, 1) != SQLITE_OK) return std::nullopt;
    OptionalString result;
    auto rows = statement->fetch();
    if (auto row = rows.nextObject()) result = row->stringAtIndex(0);
    statement->reset();
    return result;
}

// Looks an icon up by its own address and leaves the page URL empty, since many pages may share
// the icon. The result is filled only when the row has a UUID, and linkPageURLString depends on
// that. The statement is prepared for this one call and invalidated at the end, unlike the cached
// lookups.
KRTFaviconProviderDatabaseController::IconInfo
KRTFaviconProviderDatabaseController::fetchIconInfoForIconURLString(const std::string& iconURLString) {
    auto rows = KRTSQLiteDatabaseFetch(
        database(), "SELECT uuid, timestamp, width, height, has_generated_representations FROM icon_info WHERE url = ?",
        {iconURLString});
    IconInfo result;
    if (auto row = rows.nextObject()) {
        if (auto uuid = row->stringAtIndex(0))
            result.emplace(std::nullopt, iconURLString, std::move(uuid), outside::Date{row->doubleAtIndex(1)},
                           outside::imaging::Size{double(row->intAtIndex(2)), double(row->intAtIndex(3))},
                           row->boolAtIndex(4), false);
    }
    if (rows.statement()) rows.statement()->invalidate();
    return result;
}

// Looks up by primary key, so at most one row can match. The page URL stays empty; a caller that
// knows the page adds it with withPageURLString.
KRTFaviconProviderDatabaseController::IconInfo
KRTFaviconProviderDatabaseController::fetchIconInfoForIconUUID(const std::string& UUIDString) {
    KRTSQLiteStatement* statement = reusableStatement(
        iconInfoForUUIDStatement_, "SELECT url, timestamp, width, height, has_generated_representations FROM icon_info WHERE uuid = ?");
    if (!statement || statement->bindString(UUIDString, 1) != SQLITE_OK) return std::nullopt;
    IconInfo result;
    auto rows = statement->fetch();
    if (auto row = rows.nextObject()) {
        if (auto url = row->stringAtIndex(0))
            result.emplace(std::nullopt, std::move(*url), UUIDString, outside::Date{row->doubleAtIndex(1)},
                           outside::imaging::Size{double(row->intAtIndex(2)), double(row->intAtIndex(3))},
                           row->boolAtIndex(4), false);
    }
    statement->reset();
    return result;
}

// The infos repeat the page and icon URL that were asked for, not those of the matching row; only
// the timestamp comes from the database. With refusals stored for (P1, I) and (P, I2), asking for
// (P, I) gives two infos that both name P and I, each with the date of its own refusal. They carry
// no UUID and a zero size.
std::vector<KRTFaviconProviderIconInfo>
KRTFaviconProviderDatabaseController::fetchIconInfosForRejectedResources(const std::string& pageURLString,
                                                                         const std::string& iconURLString) {
    // Every rejection of the icon, for whichever page, and every rejection of the page, for
    // whichever icon.
    auto rows = KRTSQLiteDatabaseFetch(database(), "SELECT timestamp FROM rejected_resources WHERE icon_url = ? OR page_url = ?",
                                       {iconURLString, pageURLString});
    std::vector<KRTFaviconProviderIconInfo> result;
    while (auto row = rows.nextObject())
        result.emplace_back(pageURLString, iconURLString, std::nullopt, outside::Date{row->doubleAtIndex(0)},
                            outside::imaging::Size{}, false, true);
    if (rows.statement()) rows.statement()->invalidate();
    return result;
}

std::set<std::string> KRTFaviconProviderDatabaseController::fetchAllPageURLStrings() {
    auto rows = KRTSQLiteDatabaseFetch(database(), "SELECT url FROM page_url");
    std::set<std::string> result;
    while (auto row = rows.nextObject()) {
        if (auto url = row->stringAtIndex(0)) result.insert(std::move(*url));
    }
    if (rows.statement()) rows.statement()->invalidate();
    return result;
}

bool KRTFaviconProviderDatabaseController::hasPageURLsForIconUUID(const std::string& UUIDString) {
    // EXISTS yields a single row holding 0 or 1 and can stop at the first page it meets, where a
    // count would have to visit all the pages linked to the icon.
    auto rows = KRTSQLiteDatabaseFetch(database(), "SELECT EXISTS(SELECT 1 FROM page_url WHERE uuid = ?)", {UUIDString});
    auto row = rows.nextObject();
    return row && row->int64AtIndex(0) == 1;
}

// Relies on the conflict rule of page_url: inserting a page that already has a row replaces that
// row, so the page ends up with one link. A failure is logged and not passed on to the caller.
void KRTFaviconProviderDatabaseController::setPageURLToIconUUID(const std::string& pageURLString,
                                                                const std::string& UUIDString) {
    const int result = _KRTSQLiteDatabaseExecuteAndReturnError(
        database(), nullptr, "INSERT INTO page_url (url, uuid) VALUES (?, ?)", {pageURLString, UUIDString});
    if (result == faviconDatabaseDone) return;
    // The error entry leaves the page URL out; it appears in the debug entry only. The other steps
    // here that deal with page or icon URLs split their messages in the same way.
    faviconDatabaseLog().error("Failed to set page url to icon UUID: {}. Error code: {}", {Priv(UUIDString), Pub(result)});
    faviconDatabaseLog().debug("Failed to set page url: {} to icon UUID: {}. Error code: {}",
                               {Priv(pageURLString), Priv(UUIDString), Pub(result)});
}

// REPLACE works on the primary key, the UUID, and not on the icon's URL. The caller must therefore
// have checked that the URL has no entry yet, or a second one with another UUID would appear
// beside it.
outside::Date KRTFaviconProviderDatabaseController::setIconUUIDForIconURLString(const std::string& UUIDString,
                                                                                const std::string& iconURLString,
                                                                                outside::imaging::Size size,
                                                                                bool hasGeneratedResolutions) {
    // Read once, so that the date handed back is the same as the one written to the row.
    const auto now = outside::dispatch::wallNow();
    const int result = _KRTSQLiteDatabaseExecuteAndReturnError(
        database(), nullptr,
        "REPLACE INTO icon_info (uuid, url, timestamp, width, height, has_generated_representations) VALUES (?, ?, ?, ?, ?, ?)",
        {UUIDString, iconURLString, now.secondsSinceReferenceDate, size.width, size.height, hasGeneratedResolutions});
    if (result != faviconDatabaseDone) {
        faviconDatabaseLog().error("Failed to set icon UUID: {} for icon url, error code: {}", {Priv(UUIDString), Pub(result)});
        faviconDatabaseLog().debug("Failed to set icon UUID: {} for icon url: {}. Error code: {}",
                                   {Priv(UUIDString), Priv(iconURLString), Pub(result)});
    }
    return now;
}

// Restarts the age of a stored icon and changes nothing else in its row. A UUID without an entry
// counts as success, since an UPDATE of no rows finishes normally.
outside::Date KRTFaviconProviderDatabaseController::setTimestampToNowForIconUUID(const std::string& UUIDString) {
    const auto now = outside::dispatch::wallNow();
    const int result = _KRTSQLiteDatabaseExecuteAndReturnError(
        database(), nullptr, "UPDATE icon_info SET timestamp=? WHERE uuid=?", {now.secondsSinceReferenceDate, UUIDString});
    if (result != faviconDatabaseDone)
        faviconDatabaseLog().error("Failed to update timestamp for icon UUID: {}. Error code: {}",
                                   {Priv(UUIDString), Pub(result)});
    return now;
}

// Refusing the same pair again replaces its row, so the pair keeps one entry with the newest date.
// Answers whether the write succeeded.
bool KRTFaviconProviderDatabaseController::setRejectedResourceForPageURL(const std::string& pageURLString,
                                                                        const std::string& iconURLString) {
    const int result = _KRTSQLiteDatabaseExecuteAndReturnError(
        database(), nullptr, "REPLACE INTO rejected_resources (page_url, icon_url, timestamp) VALUES (?, ?, ?)",
        {pageURLString, iconURLString, outside::dispatch::wallNow().secondsSinceReferenceDate});
    if (result == faviconDatabaseDone) return true;
    faviconDatabaseLog().error("Failed to set rejected resource for page and icon url. Error code: {}", {Pub(result)});
    faviconDatabaseLog().debug("Failed to set rejected resource for page url {} and icon url {}. Error code: {}",
                               {Priv(pageURLString), Priv(iconURLString), Pub(result)});
    return false;
}

void KRTFaviconProviderDatabaseController::deletePageURL(const std::string& pageURLString) {
    const int result =
        _KRTSQLiteDatabaseExecuteAndReturnError(database(), nullptr, "DELETE FROM page_url WHERE url = ?", {pageURLString});
    if (result == faviconDatabaseDone) return;
    faviconDatabaseLog().error("Failed to delete page url. Error code: {}", {Pub(result)});
    faviconDatabaseLog().debug("Failed to delete page url: {}. Error code: {}", {Priv(pageURLString), Pub(result)});
}

// Answers true when the statement ran, even if the pair had never been refused. Callers can lift a
// refusal without asking first whether there is one.
bool KRTFaviconProviderDatabaseController::deleteRejectedResourceForPageURLStringIconURLString(
    const std::string& pageURLString, const std::string& iconURLString) {
    const int result = _KRTSQLiteDatabaseExecuteAndReturnError(
        database(), nullptr, "DELETE FROM rejected_resources WHERE page_url = ? AND icon_url = ?",
        {pageURLString, iconURLString});
    if (result == faviconDatabaseDone) return true;
    faviconDatabaseLog().error("Failed to reset rejected resource for page and icon urls. Error code: {}", {Pub(result)});
    faviconDatabaseLog().debug("Failed to reset rejected resource for page url {}, icon url {}. Error code: {}",
                               {Priv(pageURLString), Priv(iconURLString), Pub(result)});
    return false;
}

// Forgets the page's refusals for whichever icon. Refusals of the same icons by other pages stay.
void KRTFaviconProviderDatabaseController::deleteRejectedResourceForPageURLString(const std::string& pageURLString) {
    const int result = _KRTSQLiteDatabaseExecuteAndReturnError(
        database(), nullptr, "DELETE FROM rejected_resources WHERE page_url = ?", {pageURLString});
    if (result == faviconDatabaseDone) return;
    faviconDatabaseLog().error("Failed to delete page url from rejected resources. Error code: {}", {Pub(result)});
    faviconDatabaseLog().debug("Failed to delete page url: {} from rejected resources. Error code: {}",
                               {Priv(pageURLString), Pub(result)});
}

// Removes only the links; the icon's own entry is left to deleteIconWithUUIDFromIconInfo, and
// nothing in the schema ties the two deletions together.
void KRTFaviconProviderDatabaseController::deletePageURLsWithUUIDFromPageInfo(const std::string& UUIDString) {
    const int result =
        _KRTSQLiteDatabaseExecuteAndReturnError(database(), nullptr, "DELETE FROM page_url WHERE uuid = ?", {UUIDString});
    if (result != faviconDatabaseDone)
        faviconDatabaseLog().error("Failed to delete page urls with with uuid: {}. Error code: {}",
                                   {Priv(UUIDString), Pub(result)});
}

// Removes only the icon's entry. Pages still linked to the UUID would then point to nothing and be
// answered as having no icon, so callers remove or check the links first.
void KRTFaviconProviderDatabaseController::deleteIconWithUUIDFromIconInfo(const std::string& UUIDString) {
    const int result =
        _KRTSQLiteDatabaseExecuteAndReturnError(database(), nullptr, "DELETE FROM icon_info WHERE uuid = ?", {UUIDString});
    if (result != faviconDatabaseDone)
        faviconDatabaseLog().error("Failed to delete icon with uuid: {}. Error code: {}", {Priv(UUIDString), Pub(result)});
}

void KRTFaviconProviderDatabaseController::deleteAllPageAndIconEntries() {
    static constexpr std::pair<const char*, const char*> steps[] = {
        {"DELETE FROM page_url", "Failed to delete all from page_url table. Error code: {}"},
        {"DELETE FROM icon_info", "Failed to delete all from icon_info table. Error code: {}"},
        {"DELETE FROM rejected_resources", "Failed to delete all from rejected_resources table. Error code: {}"},
    };
    // A table that cannot be emptied is logged, and the remaining ones are still tried.
    for (const auto& [query, message] : steps) {
        const int result = _KRTSQLiteDatabaseExecuteAndReturnError(database(), nullptr, query);
        if (result != faviconDatabaseDone) faviconDatabaseLog().error(message, {Pub(result)});
    }
}

// MARK: - Batched statements

void KRTFaviconProviderDatabaseController::generateStatementsForQuery(
    const std::string& baseQuery, const std::vector<std::string>& arguments,
    const std::function<void(const std::shared_ptr<KRTSQLiteStatement>&)>& statementCallback) {
    // SQLite limits how many values one statement can bind, so long lists are cut into batches. An
    // empty list never enters the loop: no statement is built and the callback is not called.
    // Within the loop the count is at least 1, which the replacement of the last comma below
    // relies on.
    for (std::size_t start = 0; start < arguments.size(); start += statementBatchSize) {
        const std::size_t count = std::min(statementBatchSize, arguments.size() - start);
        std::string query = baseQuery + " (";
        // Three arguments give "(?1,?2,?3,", and the trailing comma then becomes the closing
        // bracket: "(?1,?2,?3)". Numbering starts again at ?1 in the next batch.
        for (std::size_t k = 1; k <= count; ++k) query += "?" + std::to_string(k) + ",";
        query.back() = ')';
        auto statement = KRTSQLiteStatement::initWithDatabase(database(), query);
        // A batch whose statement cannot be prepared is passed over without a call to the
        // callback, and the following batches still run.
        if (!statement) continue;
        // SQLite counts parameters from 1 while the vector counts from 0, hence k + 1. The offset
        // start moves through the arguments but not through the parameters.
        for (std::size_t k = 0; k < count; ++k) (*statement)->bindString(arguments[start + k], int(k + 1));
        // The callback runs the statement and is also the one to invalidate it when done; the
        // callbacks in this code do so.
        statementCallback(*statement);
    }
}

// Collects the icons that the given pages point to. The set merges pages that share an icon,
// across batches too, and pages without a link add nothing.
std::set<std::string>
KRTFaviconProviderDatabaseController::fetchIconUUIDsForPageURLStrings(const std::vector<std::string>& pageURLStrings) {
    std::set<std::string> result;
    generateStatementsForQuery("SELECT uuid FROM page_url WHERE url IN", pageURLStrings, [&](const auto& statement) {
        auto rows = statement->fetch();
        while (auto row = rows.nextObject()) {
            if (auto uuid = row->stringAtIndex(0)) result.insert(std::move(*uuid));
        }
        statement->invalidate();
    });
    return result;
}

// Answers those of the given UUIDs that no page uses any more. It looks at the links as they are
// now, so it has to run after the page rows have been deleted. With {A, B} given and one page
// still linked to B, stillUsed becomes {B} and the answer is {A}.
std::vector<std::string>
KRTFaviconProviderDatabaseController::findOrphansFromIconUUIDs(const std::set<std::string>& UUIDStrings) {
    std::set<std::string> stillUsed;
    generateStatementsForQuery("SELECT uuid FROM page_url WHERE uuid IN",
                               std::vector<std::string>(UUIDStrings.begin(), UUIDStrings.end()), [&](const auto& statement) {
                                   auto rows = statement->fetch();
                                   while (auto row = rows.nextObject()) {
                                       if (auto uuid = row->stringAtIndex(0)) stillUsed.insert(std::move(*uuid));
                                   }
                                   statement->invalidate();
                               });
    std::vector<std::string> orphans;
    for (const auto& uuid : UUIDStrings) {
        if (!stillUsed.count(uuid)) orphans.push_back(uuid);
    }
    return orphans;
}

void KRTFaviconProviderDatabaseController::executeBatched(const std::string& baseQuery,
                                                          const std::vector<std::string>& arguments,
                                                          const std::function<void(int, const std::string&)>& reportFailure) {
    generateStatementsForQuery(baseQuery, arguments, [&](const auto& statement) {
        // The result is taken before the statement is invalidated, as the check and the report
        // below need it.
        const int result = statement->execute();
        statement->invalidate();
        if (result == faviconDatabaseDone) return;
        // Called once for a batch that failed, but with the whole argument list joined, not only
        // the values of that batch.
        reportFailure(result, joinedForFaviconLog(arguments));
    });
}

// Removes the page's link and, if that was the icon's last one, the icon's entry too. The link has
// to go first, so that the check sees only other pages. If P alone used icon A, A is deleted and
// answered; if Q uses it as well, the entry stays and nothing is answered. Without a previous UUID
// only the page row is deleted.
KRTFaviconProviderDatabaseController::OptionalString
KRTFaviconProviderDatabaseController::unlinkPageFromIcon(const std::string& pageURLString,
                                                         const OptionalString& previousUUID) {
    deletePageURL(pageURLString);
    if (!previousUUID || hasPageURLsForIconUUID(*previousUUID)) return std::nullopt;
    deleteIconWithUUIDFromIconInfo(*previousUUID);
    return previousUUID;
}

// MARK: - Operations

void KRTFaviconProviderDatabaseController::linkAndUpdateTimestampForIconWithPageURLString(
    std::string pageURLString, std::string iconURLString, outside::imaging::Size iconSize, bool iconHasGeneratedResolutions,
    std::function<void(KRTFaviconProviderIconInfo, OptionalString)> completionHandler) {
    // Links the page to the icon, storing the icon first if its URL is unknown. Say P is the only
    // page of icon A and now gets an unknown icon: a new UUID B is stored, P's old link goes, A's
    // entry goes with it, P is linked to B, and the handler receives B's info with A as the
    // orphan.
    performOnDatabaseQueue([=](KRTFaviconProviderDatabaseController& store) {
        // Read before anything is written, since the link is overwritten further down and with it
        // the only trace of the icon the page had.
        const auto previous = store.fetchIconUUIDForPageURLString(pageURLString);
        const auto existing = store.fetchIconInfoForIconURLString(iconURLString);
        OptionalString uuid = existing ? existing->UUIDString() : std::nullopt;
        bool generated = existing ? existing->hasGeneratedResolutions() : false;
        outside::Date dateAdded;
        OptionalString orphan;
        store.database()->tryToPerformTransactionInBlock([&] {
            if (uuid) {
                dateAdded = store.setTimestampToNowForIconUUID(*uuid);
                // The page already has this icon, so refreshing the timestamp was the whole job.
                // Going on would delete the link and, if no other page used the icon, its entry as
                // well. Answering true commits the new timestamp.
                if (previous == uuid) return true;
            } else {
                uuid = outside::UUID::random().uuidString();
                dateAdded = store.setIconUUIDForIconURLString(*uuid, iconURLString, iconSize, iconHasGeneratedResolutions);
                // The flag is taken from the argument for a new icon only; for a known icon the
                // answer keeps what is stored.
                generated = iconHasGeneratedResolutions;
            }
            // Must come before the new link is written: the deletion goes by page URL and would
            // otherwise remove the fresh link. At this point the previous UUID differs from the
            // new one, so the icon being linked is not the one deleted.
            orphan = store.unlinkPageFromIcon(pageURLString, previous);
            store.setPageURLToIconUUID(pageURLString, *uuid);
            // An icon now accepted for this page must not remain listed as refused by it.
            store.deleteRejectedResourceForPageURLStringIconURLString(pageURLString, iconURLString);
            return true;
        });
        completionHandler(KRTFaviconProviderIconInfo(pageURLString, iconURLString, uuid, dateAdded, iconSize, generated, false),
                          orphan);
    });
}

void KRTFaviconProviderDatabaseController::linkPageURLString(std::string pageURLString, std::string toExistingIconURLString,
                                                             std::function<void(bool, OptionalString)> completionHandler) {
    // Links the page to an icon that is already stored and never creates one. Unlike
    // linkAndUpdateTimestampForIconWithPageURLString, it leaves the icon's timestamp alone.
    performOnDatabaseQueue([=](KRTFaviconProviderDatabaseController& store) {
        const auto previous = store.fetchIconUUIDForPageURLString(pageURLString);
        const auto existing = store.fetchIconInfoForIconURLString(toExistingIconURLString);
        if (!existing) {
            faviconDatabaseLog().error("Failed to link page url icon url; no icon uuid could be found.");
            faviconDatabaseLog().debug("Failed to link page url: {} to icon url: {}, no icon uuid could be found.",
                                       {Priv(pageURLString), Priv(toExistingIconURLString)});
            completionHandler(false, std::nullopt);
            return;
        }
        // The UUID can be taken without a check, because fetchIconInfoForIconURLString answers an
        // info only for a row that has one.
        const auto& uuid = *existing->UUIDString();
        // With no earlier icon there is none to orphan, and the link is a single INSERT that needs
        // no transaction around it.
        if (!previous) {
            store.setPageURLToIconUUID(pageURLString, uuid);
            completionHandler(true, std::nullopt);
            return;
        }
        // The link is there already, so this counts as success without a write.
        if (*previous == uuid) {
            completionHandler(true, std::nullopt);
            return;
        }
        OptionalString orphan;
        store.database()->tryToPerformTransactionInBlock([&] {
            // Same order as in the method above: the old link goes before the new one is written,
            // because both are found by the same page URL.
            orphan = store.unlinkPageFromIcon(pageURLString, previous);
            store.setPageURLToIconUUID(pageURLString, uuid);
            store.deleteRejectedResourceForPageURLStringIconURLString(pageURLString, toExistingIconURLString);
            return true;
        });
        completionHandler(true, orphan);
    });
}

void KRTFaviconProviderDatabaseController::removePageURLString(std::string pageURLString,
                                                               std::function<void(OptionalString)> completionHandler) {
    performOnDatabaseQueue([=](KRTFaviconProviderDatabaseController& store) {
        OptionalString orphan;
        store.database()->tryToPerformTransactionInBlock([&] {
            // Done before the page's link is looked up, since a page can have refusals without
            // ever having had an icon.
            store.deleteRejectedResourceForPageURLString(pageURLString);
            const auto uuid = store.fetchIconUUIDForPageURLString(pageURLString);
            if (uuid) orphan = store.unlinkPageFromIcon(pageURLString, uuid);
            return true;
        });
        completionHandler(orphan);
    });
}

void KRTFaviconProviderDatabaseController::removePageURLStrings(std::set<std::string> pageURLStrings,
                                                                std::function<void(std::set<std::string>)> completionHandler) {
    // The set and the handler are moved into the queued work instead of copied, as the set may
    // hold many pages.
    performOnDatabaseQueue([pageURLStrings = std::move(pageURLStrings),
                            completionHandler = std::move(completionHandler)](KRTFaviconProviderDatabaseController& store) {
        const auto start = outside::dispatch::now();
        std::set<std::string> result;
        // The batching takes its arguments by position, which a set does not offer.
        const std::vector<std::string> pages(pageURLStrings.begin(), pageURLStrings.end());
        store.database()->tryToPerformTransactionInBlock([&] {
            // Comes before the early return below, so refusals are also removed for pages that
            // have no icon.
            store.executeBatched("DELETE FROM rejected_resources WHERE page_url IN", pages,
                                 [](int result, const std::string& urls) {
                                     faviconDatabaseLog().error(
                                         "Failed to delete page urls from rejected resources. Error code: {}", {Pub(result)});
                                     faviconDatabaseLog().debug(
                                         "Failed to delete page urls: {} from rejected resources. Error code: {}",
                                         {Priv(urls), Pub(result)});
                                 });
            // The UUIDs must be read before the page rows are deleted, as afterwards nothing tells
            // which icons those pages used. With P1 on A and P2 and P3 on B, removing P1 and P2
            // gives {A, B} here; after the deletion P3 still holds B, so only A turns out to be an
            // orphan and is deleted.
            const auto uuids = store.fetchIconUUIDsForPageURLStrings(pages);
            // No icon is involved, yet the answer has to be true: false would roll back the
            // refusals deleted just above.
            if (uuids.empty()) return true;
            store.executeBatched("DELETE FROM page_url WHERE url IN", pages, [](int result, const std::string& urls) {
                faviconDatabaseLog().error("Failed to delete page urls. Error code: {}", {Pub(result)});
                faviconDatabaseLog().debug("Failed to delete page urls: {}. Error code: {}", {Priv(urls), Pub(result)});
            });
            const auto orphans = store.findOrphansFromIconUUIDs(uuids);
            if (orphans.empty()) return true;
            store.executeBatched("DELETE FROM icon_info WHERE uuid IN", orphans, [](int result, const std::string& uuids) {
                faviconDatabaseLog().error("Failed to delete icons with uuids: {}. Error code: {}", {Priv(uuids), Pub(result)});
            });
            // Only the orphans go to the handler. Icons that other pages still use are left out,
            // which is why the set can be empty although pages were removed.
            result.insert(orphans.begin(), orphans.end());
            return true;
        });
        const std::chrono::duration<double> elapsed = outside::dispatch::now() - start;
        faviconDatabaseLog().debug("#perf - {}: {}", {Pub("remove_pageurls"), Pub(elapsed.count())});
        faviconDatabaseLog().debug("Removed {} orphaned uuids for {} url strings", {Pub(result.size()), Pub(pages.size())});
        completionHandler(std::move(result));
    });
}

void KRTFaviconProviderDatabaseController::removeAllDataForIconUUID(std::string UUIDString,
                                                                    std::function<void()> completionHandler) {
    performOnDatabaseQueue([=](KRTFaviconProviderDatabaseController& store) {
        // The opposite direction to removing a page: the icon is given, and every page linked to
        // it loses its link, so no check for other users is needed before its entry is deleted.
        store.deletePageURLsWithUUIDFromPageInfo(UUIDString);
        store.deleteIconWithUUIDFromIconInfo(UUIDString);
        completionHandler();
    });
}

void KRTFaviconProviderDatabaseController::removeAllPageURLStringsWithCompletionHandler(std::function<void()> completionHandler) {
    performOnDatabaseQueue([=](KRTFaviconProviderDatabaseController& store) {
        store.deleteAllPageAndIconEntries();
        completionHandler();
    });
}

void KRTFaviconProviderDatabaseController::fetchAllKnownPageURLStringsWithCompletionHandler(
    std::function<void(std::set<std::string>)> completionHandler) {
    performOnDatabaseQueue([=](KRTFaviconProviderDatabaseController& store) { completionHandler(store.fetchAllPageURLStrings()); });
}

void KRTFaviconProviderDatabaseController::iconInfoForPageURLString(std::string pageURLString,
                                                                    std::function<void(IconInfo)> completionHandler) {
    performOnDatabaseQueue([=](KRTFaviconProviderDatabaseController& store) {
        completionHandler(store.fetchIconInfoForPageURLString(pageURLString));
    });
}

void KRTFaviconProviderDatabaseController::iconInfoForIconURLString(std::string iconURLString,
                                                                    std::function<void(IconInfo)> completionHandler) {
    performOnDatabaseQueue([=](KRTFaviconProviderDatabaseController& store) {
        completionHandler(store.fetchIconInfoForIconURLString(iconURLString));
    });
}

void KRTFaviconProviderDatabaseController::markRejectedIconAtPageURLString(std::string pageURLString,
                                                                           std::string iconURLString,
                                                                           std::function<void(bool)> completionHandler) {
    performOnDatabaseQueue([=](KRTFaviconProviderDatabaseController& store) {
        store.deleteRejectedResourceForPageURLStringIconURLString(pageURLString, iconURLString);
        // The answer comes from this write alone. The deletion before it succeeds for a pair that
        // was never refused, too.
        completionHandler(store.setRejectedResourceForPageURL(pageURLString, iconURLString));
    });
}

void KRTFaviconProviderDatabaseController::markValidIconAtPageURLString(std::string pageURLString, std::string iconURLString,
                                                                        std::function<void(bool)> completionHandler) {
    performOnDatabaseQueue([=](KRTFaviconProviderDatabaseController& store) {
        // Valid simply means not listed as refused: no row is added, and the answer is true for a
        // pair that had no refusal.
        completionHandler(store.deleteRejectedResourceForPageURLStringIconURLString(pageURLString, iconURLString));
    });
}

void KRTFaviconProviderDatabaseController::rejectedResourceIconInfosForPageURLString(
    std::string pageURLString, std::string iconURLString,
    std::function<void(std::vector<KRTFaviconProviderIconInfo>)> completionHandler) {
    performOnDatabaseQueue([=](KRTFaviconProviderDatabaseController& store) {
        completionHandler(store.fetchIconInfosForRejectedResources(pageURLString, iconURLString));
    });
}

void KRTFaviconProviderDatabaseController::firstIconUUIDMatchingPageURLStringIn(
    std::vector<std::string> pageURLStrings, std::function<void(OptionalString, OptionalString)> completionHandler) {
    performOnDatabaseQueue([=](KRTFaviconProviderDatabaseController& store) {
        // The order of the list is the order of preference. The search ends at the first page with
        // a link, and the handler receives that page together with its UUID, or neither of them.
        for (const auto& page : pageURLStrings) {
            if (auto uuid = store.fetchIconUUIDForPageURLString(page)) {
                completionHandler(page, std::move(uuid));
                return;
            }
        }
        completionHandler(std::nullopt, std::nullopt);
    });
}

void KRTFaviconProviderDatabaseController::firstIconInfoMatchingPageURLStringIn(
    std::vector<std::string> pageURLStrings, std::function<void(IconInfo)> completionHandler) {
    performOnDatabaseQueue([=](KRTFaviconProviderDatabaseController& store) {
        for (const auto& page : pageURLStrings) {
            if (auto uuid = store.fetchIconUUIDForPageURLString(page)) {
                // The first linked page decides. If its UUID has no icon_info row, the answer is
                // nothing and the later pages are not tried.
                auto info = store.fetchIconInfoForIconUUID(*uuid);
                // The lookup by UUID knows no page, so the page that matched is added here to tell
                // the handler which of the URLs it was.
                completionHandler(info ? IconInfo(info->withPageURLString(page)) : std::nullopt);
                return;
            }
        }
        completionHandler(std::nullopt);
    });
}

void KRTFaviconProviderDatabaseController::firstIconInfoMatchingIconURLStringIn(
    std::vector<std::string> iconURLStrings, std::function<void(IconInfo)> completionHandler) {
    performOnDatabaseQueue([=](KRTFaviconProviderDatabaseController& store) {
        // Takes the first URL in list order that has a stored icon. The info carries no page URL,
        // as the search goes by icon.
        for (const auto& icon : iconURLStrings) {
            if (auto info = store.fetchIconInfoForIconURLString(icon)) {
                completionHandler(std::move(info));
                return;
            }
        }
        completionHandler(std::nullopt);
    });
}

void KRTFaviconProviderDatabaseController::fetchAllIconUUIDsWithCompletionHandler(
    std::function<void(std::set<std::string>)> completionHandler) {
    performOnDatabaseQueue([=](KRTFaviconProviderDatabaseController& store) {
        // Reads the links and not icon_info, so the answer holds the icons that pages point to; an
        // icon entry without a page would not appear. The set merges the pages that share one.
        auto rows = KRTSQLiteDatabaseFetch(store.database(), "SELECT uuid FROM page_url");
        std::set<std::string> result;
        while (auto row = rows.nextObject()) {
            auto uuid = row->stringAtIndex(0);
            // NOT NULL in the schema still admits an empty string. Such a row is logged and left
            // out, so the handler receives only usable UUIDs.
            if (!uuid || uuid->empty()) {
                faviconDatabaseLog().error("Empty UUID found in page_url table");
                continue;
            }
            result.insert(std::move(*uuid));
        }
        if (rows.statement()) rows.statement()->invalidate();
        completionHandler(std::move(result));
    });
}

void KRTFaviconProviderDatabaseController::fetchPageURLStringsWithPrefixesIn(
    std::vector<std::string> prefixes, std::function<void(std::vector<std::string>)> completionHandler) {
    performOnDatabaseQueue([=](KRTFaviconProviderDatabaseController& store) {
        std::vector<std::string> result;
        // Without a prefix the query would end in a bare WHERE, which SQLite cannot parse, so the
        // empty answer is given straight away.
        if (prefixes.empty()) {
            completionHandler(std::move(result));
            return;
        }
        std::string query = "SELECT url FROM page_url WHERE ";
        std::vector<outside::Value> patterns;
        for (const auto& prefix : prefixes) {
            // The number of patterns so far tells whether an OR is needed, so the text must be
            // extended before the pattern is added. The prefixes "a" and "b" give "url LIKE ? OR
            // url LIKE ?" with the values "a%" and "b%".
            query += patterns.empty() ? "url LIKE ?" : " OR url LIKE ?";
            patterns.emplace_back(prefix + "%");
        }
        // One query serves all the prefixes, so a page that matches several of them is still
        // answered once.
        auto rows = KRTSQLiteDatabaseFetch(store.database(), query, patterns);
        while (auto row = rows.nextObject()) {
            if (auto url = row->stringAtIndex(0)) result.push_back(std::move(*url));
        }
        if (rows.statement()) rows.statement()->invalidate();
        completionHandler(std::move(result));
    });
}
