/*
 * Keeps password, passkey and one-time code identities as rows of one SQLite table and finds them
 * by domain through a match key stored in the row. Public calls wrap their work in a closure,
 * which enqueue holds until the open has finished and then passes to the database queue; a domain
 * lookup may instead run at once on the caller's thread. Saves go through findRow to an insert or
 * an update, and reads turn rows back into objects in identityFromRow. The open registers the
 * matching function, builds the statement cache and refreshes the match keys before it releases
 * held work.
 */
#include "Plinthor/IdentityStore/XJExternalCredentialIdentityStore.h"

#include <sqlite3.h>

#include <unordered_set>

#include "Outside/Base/HighLevelDomain.h"
#include "Outside/SQLite/KRTSQLiteDatabase.h"
#include "Outside/SQLite/KRTSQLiteExecute.h"
#include "Outside/SQLite/KRTSQLiteRow.h"
#include "Outside/SQLite/KRTSQLiteRowEnumerator.h"
#include "Outside/SQLite/KRTSQLiteStatement.h"
#include "Outside/SQLite/KRTSQLiteStatementCache.h"
#include "Plinthor/IdentityStore/IdentityDomainMatching.h"
#include "Plinthor/IdentityStore/IdentityDomains.h"
#include "Plinthor/IdentityStore/PlinthorLog.h"
#include "Plinthor/IdentityStore/XJOneTimeCodeCredentialIdentity.h"
#include "Plinthor/IdentityStore/XJPasskeyCredentialIdentity.h"
#include "Plinthor/IdentityStore/XJPasswordCredentialIdentity.h"

using outside::log::Pub;
using outside::plinthor::credentialsLog;

namespace {

// The uniqueness rule covers service, service type, record, user and kind, but not rank or the
// columns added later. With ON CONFLICT REPLACE, a write that lands on the key of another row
// deletes that other row instead of failing. AUTOINCREMENT keeps SQLite from giving the id of a
// deleted row to a new one, so a row identifier kept in an identity object does not come to mean a
// different record.
constexpr const char* kCreateTable =
    "CREATE TABLE credential_identities (id INTEGER PRIMARY KEY AUTOINCREMENT,identity_type INTEGER DEFAULT 0,"
    "service_id TEXT NOT NULL,service_id_type INTEGER NOT NULL DEFAULT 0,external_record_id TEXT DEFAULT NULL,"
    "user TEXT DEFAULT NULL,rank INTEGER NOT NULL DEFAULT 0,"
    "UNIQUE(service_id, service_id_type, external_record_id, user, identity_type) ON CONFLICT REPLACE)";
constexpr const char* kCreateIndex = "CREATE INDEX credential_identities__service_id ON credential_identities (service_id)";
// ADD COLUMN appends at the end of the table, so the order of the migrations fixes the positions
// that SELECT * yields: 0 to 6 come from the first table, 7 is credential_id, 8 user_handle, 9
// service_display_name and 10 match_domain. recoverIdentityTypes and identityFromRow read by these
// numbers, so a new column has to come after them.
constexpr const char* kAddCredentialID = "ALTER TABLE credential_identities ADD COLUMN credential_id TEXT DEFAULT NULL";
constexpr const char* kAddUserHandle = "ALTER TABLE credential_identities ADD COLUMN user_handle TEXT DEFAULT NULL";
constexpr const char* kAddDisplayName =
    "ALTER TABLE credential_identities ADD COLUMN service_display_name TEXT DEFAULT NULL";
// The domain (or app identifier) a lookup finds the row by; see identityMatchKey.
constexpr const char* kAddMatchDomain = "ALTER TABLE credential_identities ADD COLUMN match_domain TEXT DEFAULT NULL";
// Serves the IN lists of byDomainsQuery; without it a domain lookup would have to scan the table.
constexpr const char* kCreateMatchDomainIndex =
    "CREATE INDEX credential_identities__match_domain ON credential_identities (match_domain)";
// Read by position in recomputeMatchKeys: 0 is the id, 1 and 2 are what the key is computed from,
// and 3 is the stored key that the new one is compared with.
constexpr const char* kRowKeys = "SELECT id, service_id, service_id_type, match_domain FROM credential_identities";
// The public suffix list the match keys were computed with: one row.
constexpr const char* kCreateMatchKeySource = "CREATE TABLE match_key_source (suffix_list TEXT NOT NULL)";
constexpr const char* kReadMatchKeySource = "SELECT suffix_list FROM match_key_source";
// Run before the insert in the same transaction, which is what keeps the table at one row.
constexpr const char* kClearMatchKeySource = "DELETE FROM match_key_source";
constexpr const char* kWriteMatchKeySource = "INSERT INTO match_key_source (suffix_list) VALUES (?)";
constexpr const char* kSetMatchDomain = "UPDATE credential_identities SET match_domain = ? WHERE id = ?";
constexpr const char* kAllRows = "SELECT * FROM credential_identities";
// Used by the migration to version 3, when match_domain and service_display_name do not exist yet.
// Naming either column here would make that migration fail on an old database.
constexpr const char* kUpdateAsPassword =
    "UPDATE credential_identities SET identity_type = ?, service_id = ?, service_id_type = ?, external_record_id = ?, "
    "user = ?, rank = ? WHERE id = ?";
constexpr const char* kUpdateAsPasskey =
    "UPDATE credential_identities SET identity_type = ?, service_id = ?, service_id_type = ?, external_record_id = ?, "
    "user = ?, rank = ?, credential_id = ?, user_handle = ? WHERE id = ?";
// Writes of the current version bind the match key last, before the row of an update.
constexpr const char* kInsertPassword =
    "INSERT INTO credential_identities (identity_type, service_id, service_id_type, service_display_name, "
    "external_record_id, user, rank, match_domain) VALUES (?, ?, ?, ?, ?, ?, ?, ?)";
// The placeholders are filled by a running index in insertIdentity, so the column order here and
// the order of the binds there have to change together. A password binds 8 values, a passkey 9 and
// a one-time code 7.
constexpr const char* kInsertPasskey =
    "INSERT INTO credential_identities (identity_type, service_id, service_id_type, external_record_id, user, rank, "
    "credential_id, user_handle, match_domain) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr const char* kInsertOneTimeCode =
    "INSERT INTO credential_identities (identity_type, service_id, service_id_type, external_record_id, user, rank, "
    "match_domain) VALUES (?, ?, ?, ?, ?, ?, ?)";
// An update sets the same columns as the insert of its kind and adds the row id at the end, so it
// binds one value more: 9 for a password, 10 for a passkey and 8 for a one-time code.
constexpr const char* kUpdatePassword =
    "UPDATE credential_identities SET identity_type = ?, service_id = ?, service_id_type = ?, service_display_name = ?, "
    "external_record_id = ?, user = ?, rank = ?, match_domain = ? WHERE id = ?";
constexpr const char* kUpdatePasskey =
    "UPDATE credential_identities SET identity_type = ?, service_id = ?, service_id_type = ?, external_record_id = ?, "
    "user = ?, rank = ?, credential_id = ?, user_handle = ?, match_domain = ? WHERE id = ?";
constexpr const char* kUpdateOneTimeCode =
    "UPDATE credential_identities SET identity_type = ?, service_id = ?, service_id_type = ?, external_record_id = ?, "
    "user = ?, rank = ?, match_domain = ? WHERE id = ?";
// Rows written by older versions may hold NULL where an identity has an empty string; both
// mean "none", so lookups compare them alike. The record identifier is part of the lookup:
// two credentials of one user that differ only in it are two identities.
constexpr const char* kFindRow =
    "SELECT * FROM credential_identities WHERE service_id = ? AND service_id_type = ? AND "
    "IFNULL(external_record_id, '') = ? AND IFNULL(user, '') = ? AND identity_type = ?";
// The condition is the same as in kFindRow, with the same order of parameters. The two have to
// stay alike, or an identity that a save recognises as stored could not be removed.
constexpr const char* kDeleteOne =
    "DELETE FROM credential_identities WHERE service_id = ? AND service_id_type = ? AND "
    "IFNULL(external_record_id, '') = ? AND IFNULL(user, '') = ? AND identity_type = ?";
constexpr const char* kDeleteAll = "DELETE FROM credential_identities";
// A record without the provider's identifier is kept under "": the table's uniqueness rule and
// the row lookups compare the column, and NULLs would never compare equal.
std::string_view storedRecordIdentifier(const XJCredentialIdentity& identity) {
    // An absent record and an empty one both give "", so they name the same row. The view points
    // into the identity, which must outlive the use of it.
    const auto& record = identity.externalRecordIdentifier();
    // Not a default view: its null pointer would be bound as NULL.
    return record ? std::string_view(*record) : std::string_view("");
}
constexpr const char* kVacuum = "VACUUM";
constexpr const char* kByKind = "SELECT * FROM credential_identities WHERE identity_type = ?";
// Matching a row costs a Public Suffix List lookup, so the index on the rows' match keys finds
// the rows instead: a domain or URL row matches when its key is one of the requested high-level
// domains, an app row when its key is one of the requested application identifiers. That is the
// matching function's own test of the same key, so it is not run again on the rows found. The
// keys are bound; only their numbers shape the statement. Results keep table order.
std::string byDomainsQuery(std::size_t domainKeyCount, std::size_t appKeyCount) {
    // For 2 domain keys and 1 app key the lists become "?, ?" and "?", which makes 4 parameters
    // with the identity type in front. A count of 0 leaves "IN ()", which SQLite accepts as a list
    // that nothing is in, so that half of the condition matches no row.
    auto list = [](std::string& sql, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) sql += i == 0 ? "?" : ", ?";
    };
    std::string sql = "SELECT * FROM credential_identities WHERE identity_type = ? AND ((match_domain IN (";
    list(sql, domainKeyCount);
    sql += ") AND service_id_type <> 2) OR (match_domain IN (";
    list(sql, appKeyCount);
    sql += ") AND service_id_type = 2)) ORDER BY id";
    return sql;
}
// Beyond SQLite's parameter limit the function alone decides, over every row of the kind.
constexpr const char* kByDomainsWithoutIndex =
    "SELECT * FROM credential_identities WHERE identity_type = ? AND xj_identity_matches_domains(service_id, "
    "service_id_type, ?) == 1";
// EXISTS stops at the first row it meets, so the cost does not grow with the table.
constexpr const char* kEmptyTest = "SELECT EXISTS(SELECT 1 FROM credential_identities)";

// Success is SQLITE_DONE, not SQLITE_OK, and callers compare with that. A null database gives
// SQLITE_MISUSE, so callers may pass the result of database() without testing it first.
int execute(const std::shared_ptr<KRTSQLiteDatabase>& db, const char* sql) {
    if (!db) return SQLITE_MISUSE;
    return _KRTSQLiteDatabaseExecuteAndReturnError(db, nullptr, sql);
}

std::string lastError(const std::shared_ptr<KRTSQLiteDatabase>& db) { return db ? db->lastErrorMessage() : std::string(); }

std::optional<std::string> stringColumn(const KRTSQLiteRow& row, int index) { return row.stringAtIndex(index); }

}  // namespace

// Nothing is opened here. Operations asked for before openAndCheckIntegrity has finished are kept
// in pending_.
XJExternalCredentialIdentityStore::XJExternalCredentialIdentityStore(std::filesystem::path url,
                                                                     std::int64_t protectionType)
    : KRTSQLiteStore(std::move(url), credentialsLog()), protectionType_(protectionType) {}

XJExternalCredentialIdentityStore::~XJExternalCredentialIdentityStore() = default;

// Testing the flag and adding to the list happen under one lock. If they were separate, the open
// could empty the list in between and the work would stay in it without being run. Once the open
// has finished, the work goes straight to the database queue, with the lock already released.
void XJExternalCredentialIdentityStore::enqueue(std::function<void()> work) {
    {
        std::lock_guard lock(pendingMutex_);
        if (!openFinished_) {
            pending_.push_back(std::move(work));
            return;
        }
    }
    databaseQueue()->async(std::move(work));
}

void XJExternalCredentialIdentityStore::openAndCheckIntegrity(bool checkIntegrity, bool createIfNeeded,
                                                              bool fallBackToMemoryStoreIfError,
                                                              std::int64_t lockingPolicy,
                                                              std::function<void(std::int64_t)> completionHandler) {
    // The completion below holds this pointer, so the store stays alive until the open has ended
    // even if the caller lets go of it. shared_from_this requires the store to be owned by a
    // shared_ptr; this holds for the other operations too.
    auto self = std::static_pointer_cast<XJExternalCredentialIdentityStore>(shared_from_this());
    KRTSQLiteStore::openAndCheckIntegrity(
        checkIntegrity, createIfNeeded, fallBackToMemoryStoreIfError, lockingPolicy,
        [self, completionHandler = std::move(completionHandler)](std::int64_t status) {
            // A failed open is logged, and the code below still runs. The held operations must be
            // released in this case too, otherwise their completions would not be called.
            if (status != statusOpened) {
                credentialsLog().error("Failed to open credential identities database with error {}", {Pub(status)});
            } else if (const auto& db = self->database()) {
                // SQLite refuses to prepare a statement that names an unknown function, so this
                // has to be done before kByDomainsWithoutIndex is first used.
                outside::plinthor::registerIdentityDomainMatching(*db);
                self->statements_ = std::make_unique<KRTSQLiteStatementCache>(db);
                // Done before the held work is released, so that the first lookups already compare
                // with keys of the current suffix list if the refresh succeeds.
                self->refreshMatchKeysIfTheListChanged();
            }
            std::vector<std::function<void()>> pending;
            {
                std::lock_guard lock(self->pendingMutex_);
                // Set whatever the status was. With no database, later saves then complete with
                // false and fetches with an empty list instead of waiting. Swapping the list out
                // under the same lock means that work arriving afterwards sees the flag and goes
                // to the queue itself.
                self->openFinished_ = true;
                pending.swap(self->pending_);
            }
            // Queued behind this completion, in the order they were asked for.
            for (auto& work : pending) self->databaseQueue()->async(std::move(work));
            if (completionHandler) completionHandler(status);
        });
}

// Creates the table in its first form, without the columns for passkeys, display names and match
// keys. Those come from _migrateToSchemaVersion, so the current insert statements work only after
// the migrations have run as well. A failed index is reported through the returned code just like
// a failed table.
int XJExternalCredentialIdentityStore::_createFreshDatabaseSchema() {
    const auto& db = database();
    int result = execute(db, kCreateTable);
    if (result != SQLITE_DONE) {
        credentialsLog().error("Failed to create identities table with error {}", {Pub(lastError(db))});
        return result;
    }
    result = execute(db, kCreateIndex);
    if (result != SQLITE_DONE) {
        credentialsLog().error("Failed to create index on identities table with error {}", {Pub(lastError(db))});
    }
    return result;
}

int XJExternalCredentialIdentityStore::_migrateToSchemaVersion(std::int32_t version) {
    // The base runs each migration in a transaction together with recording the version.
    const auto& db = database();
    // The steps build on each other and assume ascending order: version 3 reads the two columns
    // that version 2 adds, and version 5 fills the column it has just added. SQLITE_DONE means
    // success, also for a version with nothing to do. A later change needs a new case, since
    // databases that are past a version do not run its step again.
    switch (version) {
    case 2: {
        int result = execute(db, kAddCredentialID);
        if (result != SQLITE_DONE) {
            credentialsLog().error("Failed to add credential_id column to credential_identities table: {} ({})",
                                   {Pub(lastError(db)), Pub(result)});
            return result;
        }
        result = execute(db, kAddUserHandle);
        if (result != SQLITE_DONE) {
            credentialsLog().error("Failed to add user_handle column to credential_identities table: {} ({})",
                                   {Pub(lastError(db)), Pub(result)});
        }
        return result;
    }
    case 3:
        return recoverIdentityTypes();
    case 4: {
        int result = execute(db, kAddDisplayName);
        if (result != SQLITE_DONE) {
            credentialsLog().error("Failed to add service_display_name column to credential_identities table: {} ({})",
                                   {Pub(lastError(db)), Pub(result)});
        }
        return result;
    }
    case 5:
        return addMatchDomains();
    case 6: {
        // Empty: the keys' list is unknown, so the first open computes them again.
        int result = execute(db, kCreateMatchKeySource);
        if (result != SQLITE_DONE) {
            credentialsLog().error("Failed to create the match_key_source table: {} ({})", {Pub(lastError(db)), Pub(result)});
        }
        return result;
    }
    default:
        return SQLITE_DONE;
    }
}

// Corrects the kind of rows from what they contain. A row of kind 0 whose service reads as a typed
// web address and that has a user becomes a password. A password row with both a credential ID and
// a user handle becomes a passkey. Other rows are left alone, and a row changes at most once per
// run because the kinds are read before the first update.
int XJExternalCredentialIdentityStore::recoverIdentityTypes() {
    const auto& db = database();
    struct Row {
        std::int64_t id, type, serviceType, rank;
        std::string service;
        std::optional<std::string> record, user, credentialID, userHandle;
    };
    std::vector<Row> rows;
    {
        auto enumerator = KRTSQLiteDatabaseFetch(db, kAllRows);
        // No statement means that the query could not be prepared. If the database reports code 0
        // all the same, SQLITE_ERROR stands in, so the migration does not see a zero code for a
        // read that never took place.
        if (!enumerator.statement()) return db->lastErrorCode() ? db->lastErrorCode() : SQLITE_ERROR;
        while (auto row = enumerator.nextObject()) {
            rows.push_back(Row{row->int64AtIndex(0), row->int64AtIndex(1), row->int64AtIndex(3), row->int64AtIndex(6),
                               row->stringAtIndex(2).value_or(""), row->stringAtIndex(4), row->stringAtIndex(5),
                               row->stringAtIndex(7), row->stringAtIndex(8)});
        }
        // The loop ends in the same way after the last row and after an error, so only this code
        // tells them apart. The statement is finished before the updates start, which keeps the
        // table from being changed under a running read.
        int last = enumerator.lastResultCode();
        enumerator.statement()->invalidate();
        if (last != SQLITE_DONE && last != SQLITE_ROW && last != SQLITE_OK) return last;
    }
    auto bindOptional = [](KRTSQLiteStatement& s, const std::optional<std::string>& v, int i) { s.bindString(v, i); };
    for (const auto& r : rows) {
        const char* sql = nullptr;
        std::int64_t newType = 0;
        // Kind 0 is the column's default. The user must be there and not empty, while the passkey
        // test below asks only that its two columns are not NULL.
        if (r.type == 0 && outside::plinthor::readsAsTypedWebAddress(r.service) && r.user && !r.user->empty()) {
            sql = kUpdateAsPassword;
            newType = XJCredentialIdentityTypePassword;
        } else if (r.type == XJCredentialIdentityTypePassword && r.credentialID && r.userHandle) {
            sql = kUpdateAsPasskey;
            newType = XJCredentialIdentityTypePasskey;
        } else {
            continue;
        }
        auto statement = KRTSQLiteStatement::initWithDatabase(db, sql);
        if (!statement) return static_cast<int>(statement.error().code);
        auto& s = **statement;
        // The running index lets the passkey's two extra values move the row id along: the id is
        // parameter 7 for a password and parameter 9 for a passkey.
        int i = 1;
        s.bindInt64(newType, i++);
        s.bindString(r.service, i++);
        s.bindInt64(r.serviceType, i++);
        bindOptional(s, r.record, i++);
        bindOptional(s, r.user, i++);
        s.bindInt64(r.rank, i++);
        if (newType == XJCredentialIdentityTypePasskey) {
            bindOptional(s, r.credentialID, i++);
            bindOptional(s, r.userHandle, i++);
        }
        s.bindInt64(r.id, i++);
        int result = s.execute();
        s.invalidate();
        if (result != SQLITE_DONE) {
            credentialsLog().error(newType == XJCredentialIdentityTypePassword
                                       ? "Failed to recover a password identity with error: {}"
                                       : "Failed to recover a passkey identity with error: {}",
                                   {Pub(lastError(db))});
            return result;
        }
    }
    return SQLITE_DONE;
}

// Adds the column and its index, then fills the column for the rows already there. The column
// starts as NULL, so a row is written here when its computed key differs from NULL. The count of
// changed rows is needed only by refreshMatchKeysIfTheListChanged and is dropped here.
int XJExternalCredentialIdentityStore::addMatchDomains() {
    const auto& db = database();
    for (const char* sql : {kAddMatchDomain, kCreateMatchDomainIndex}) {
        int result = execute(db, sql);
        if (result != SQLITE_DONE) {
            credentialsLog().error("Failed to add the match_domain column to credential_identities table: {} ({})",
                                   {Pub(lastError(db)), Pub(result)});
            return result;
        }
    }
    std::size_t changed = 0;
    int result = recomputeMatchKeys(changed);
    if (result != SQLITE_DONE) {
        credentialsLog().error("Failed to add the match_domain column to credential_identities table: {} ({})",
                               {Pub(lastError(db)), Pub(result)});
    }
    return result;
}

// Computes the key of each row again and writes only those that differ. If 3 keys out of 1000 rows
// have changed, 3 updates run and changed becomes 3. The caller has to supply the transaction,
// because a failure midway returns with the earlier updates already made. changed is set only on
// full success, so the caller starts it at 0.
int XJExternalCredentialIdentityStore::recomputeMatchKeys(std::size_t& changed) {
    const auto& db = database();
    struct Row {
        std::int64_t id;
        std::optional<std::string> key;
    };
    std::vector<Row> rows;
    {
        auto enumerator = KRTSQLiteDatabaseFetch(db, kRowKeys);
        if (!enumerator.statement()) return db->lastErrorCode() ? db->lastErrorCode() : SQLITE_ERROR;
        while (auto row = enumerator.nextObject()) {
            // The stored key is compared as an optional, so NULL and an empty string count as
            // different. The new keys are collected first and written after the read has ended.
            auto key = outside::plinthor::identityMatchKey(row->stringAtIndex(1).value_or(""), row->int64AtIndex(2));
            if (key != row->stringAtIndex(3)) rows.push_back(Row{row->int64AtIndex(0), std::move(key)});
        }
        int last = enumerator.lastResultCode();
        enumerator.statement()->invalidate();
        if (last != SQLITE_DONE && last != SQLITE_ROW && last != SQLITE_OK) return last;
    }
    if (rows.empty()) return SQLITE_DONE;
    auto statement = KRTSQLiteStatement::initWithDatabase(db, kSetMatchDomain);
    if (!statement) return static_cast<int>(statement.error().code);
    auto& s = **statement;
    for (const auto& r : rows) {
        s.bindString(r.key, 1);
        s.bindInt64(r.id, 2);
        int result = s.execute();
        // One prepared statement serves all the updates. It is reset after each run, because
        // SQLite does not take new bindings on a statement that is still in progress.
        s.reset();
        if (result != SQLITE_DONE) {
            s.invalidate();
            return result;
        }
    }
    s.invalidate();
    changed = rows.size();
    return SQLITE_DONE;
}

// Match keys depend on the public suffix list, so keys computed with an older list could miss rows
// that match under the current one. The version in match_key_source tells which list the stored
// keys belong to.
void XJExternalCredentialIdentityStore::refreshMatchKeysIfTheListChanged() {
    const auto& db = database();
    const std::string& current = outside::publicSuffixListVersion();
    std::optional<std::string> recorded;
    {
        auto enumerator = KRTSQLiteDatabaseFetch(db, kReadMatchKeySource);
        if (auto row = enumerator.nextObject()) recorded = row->stringAtIndex(0);
        if (enumerator.statement()) enumerator.statement()->invalidate();
    }
    // An empty table leaves recorded without a value, which is unequal to any version string, so
    // the keys are computed after the migration to version 6 and on a newly created database.
    if (recorded == current) return;
    std::size_t changed = 0;
    // The keys and the version they belong to commit together. If the version were recorded
    // without the keys, the next open would take the old keys for current ones and skip the work.
    const bool done = db->tryToPerformTransactionInBlock([&] {
        if (recomputeMatchKeys(changed) != SQLITE_DONE || execute(db, kClearMatchKeySource) != SQLITE_DONE) return false;
        auto statement = KRTSQLiteStatement::initWithDatabase(db, kWriteMatchKeySource);
        if (!statement) return false;
        (*statement)->bindString(current, 1);
        const int result = (*statement)->execute();
        (*statement)->invalidate();
        return result == SQLITE_DONE;
    }, credentialsLog());
    if (!done) {
        // The keys stay as they were until an open manages it.
        credentialsLog().error("Failed to compute the match keys of credential identities again: {}", {Pub(lastError(db))});
        return;
    }
    if (changed) credentialsLog().info("The public suffix list changed; {} match keys were computed again", {Pub(changed)});
}

// Prepared statements have to be finalized before SQLite can close the connection. Afterwards
// statements_ is null, which findRow, insertIdentity, updateIdentity and
// removeCredentialIdentities test before using it.
void XJExternalCredentialIdentityStore::_databaseWillClose() {
    if (statements_) statements_->invalidate();
    statements_.reset();
}

// MARK: - Writing

std::int64_t XJExternalCredentialIdentityStore::findRow(const XJCredentialIdentity& identity) {
    // Having no cache or no statement looks the same as finding no row. saveIdentities then goes
    // on to insertIdentity, which fails for want of the cache or, if it can run, replaces an equal
    // row through the table's uniqueness rule.
    if (!statements_) return XJCredentialIdentity::notStoredRowIdentifier;
    auto statement = statements_->statementForQuery(kFindRow);
    if (!statement) return XJCredentialIdentity::notStoredRowIdentifier;
    auto& s = **statement;
    s.bindString(identity.serviceIdentifier(), 1);
    s.bindInt64(identity.serviceIdentifierType(), 2);
    s.bindString(storedRecordIdentifier(identity), 3);
    s.bindString(identity.user(), 4);
    s.bindInt64(identity.type(), 5);
    std::int64_t row = XJCredentialIdentity::notStoredRowIdentifier;
    // One row is enough: the statement compares the columns of the uniqueness rule, and id is the
    // first column of SELECT *.
    auto enumerator = s.fetch();
    if (auto first = enumerator.nextObject()) row = first->int64AtIndex(0);
    // The read was left after its first row. Without the reset the cached statement would stay
    // active, hold its read open and refuse the bindings of the next lookup.
    s.reset();
    return row;
}

// Writes a new row and stores its id in the caller's object, so that a later save of the same
// object can go straight to an update. The statement comes from the cache, which makes long lists
// cheaper because each kind is prepared once.
int XJExternalCredentialIdentityStore::insertIdentity(XJCredentialIdentity& identity) {
    const auto type = identity.type();
    // Kind 0 cannot be written. The error stops saveIdentities and fails the transaction around
    // it, so one such identity makes the whole save fail.
    if (type == 0) return SQLITE_ERROR;
    const char* sql = type == XJCredentialIdentityTypePassword      ? kInsertPassword
                      : type == XJCredentialIdentityTypePasskey     ? kInsertPasskey
                      : type == XJCredentialIdentityTypeOneTimeCode ? kInsertOneTimeCode
                                                                    : nullptr;
    if (!sql || !statements_) return SQLITE_MISUSE;
    auto statement = statements_->statementForQuery(sql);
    if (!statement) return static_cast<int>(statement.error().code);
    auto& s = **statement;
    int i = 1;
    s.bindInt64(type, i++);
    s.bindString(identity.serviceIdentifier(), i++);
    s.bindInt64(identity.serviceIdentifierType(), i++);
    if (type == XJCredentialIdentityTypePassword) s.bindString(identity.serviceDisplayName(), i++);
    s.bindString(storedRecordIdentifier(identity), i++);
    s.bindString(identity.user(), i++);
    s.bindInt64(identity.rank(), i++);
    if (type == XJCredentialIdentityTypePasskey) {
        // The cast relies on the type value alone: an object that reports the passkey type has to
        // be an XJPasskeyCredentialIdentity.
        const auto& passkey = static_cast<const XJPasskeyCredentialIdentity&>(identity);
        s.bindString(passkey.credentialID(), i++);
        s.bindString(passkey.userHandle(), i++);
    }
    // The key is computed at each write from the service and its type. byDomainsQuery looks only
    // at this column and not at service_id, so a row written without the right key would not be
    // found by domain.
    s.bindString(outside::plinthor::identityMatchKey(identity.serviceIdentifier(), identity.serviceIdentifierType()), i++);
    int result = s.execute();
    if (result == SQLITE_DONE) {
        // Has to be read before another insert on this connection, since SQLite remembers only the
        // latest id.
        identity.setRowIdentifier(database()->lastInsertRowID());
    } else {
        credentialsLog().error("Failed to insert an item into identities table with error {}", {Pub(lastError(database()))});
    }
    return result;
}

// Overwrites the row with the identity's current values, including the match key, because the
// service may have changed since the row was written. The binds follow those of insertIdentity,
// with the row id added at the end. The object takes on the row id, so one that was found through
// findRow carries it from then on.
int XJExternalCredentialIdentityStore::updateIdentity(XJCredentialIdentity& identity, std::int64_t row) {
    const auto type = identity.type();
    if (type == 0) return SQLITE_ERROR;
    const char* sql = type == XJCredentialIdentityTypePassword      ? kUpdatePassword
                      : type == XJCredentialIdentityTypePasskey     ? kUpdatePasskey
                      : type == XJCredentialIdentityTypeOneTimeCode ? kUpdateOneTimeCode
                                                                    : nullptr;
    if (!sql || !statements_) return SQLITE_MISUSE;
    identity.setRowIdentifier(row);
    auto statement = statements_->statementForQuery(sql);
    if (!statement) return static_cast<int>(statement.error().code);
    auto& s = **statement;
    int i = 1;
    s.bindInt64(type, i++);
    s.bindString(identity.serviceIdentifier(), i++);
    s.bindInt64(identity.serviceIdentifierType(), i++);
    if (type == XJCredentialIdentityTypePassword) s.bindString(identity.serviceDisplayName(), i++);
    s.bindString(storedRecordIdentifier(identity), i++);
    s.bindString(identity.user(), i++);
    s.bindInt64(identity.rank(), i++);
    if (type == XJCredentialIdentityTypePasskey) {
        const auto& passkey = static_cast<const XJPasskeyCredentialIdentity&>(identity);
        s.bindString(passkey.credentialID(), i++);
        s.bindString(passkey.userHandle(), i++);
    }
    s.bindString(outside::plinthor::identityMatchKey(identity.serviceIdentifier(), identity.serviceIdentifierType()), i++);
    s.bindInt64(row, i++);
    int result = s.execute();
    if (result != SQLITE_DONE) {
        credentialsLog().error("Failed to update an item of identities table with error {}", {Pub(lastError(database()))});
    }
    return result;
}

// An identity that already knows its row is updated there; otherwise findRow looks for an equal
// one first. If a list holds two new, equal objects, the first is inserted, the second finds that
// row and updates it, and one row remains with the values of the second. Null entries are skipped.
// The first failure ends the loop, so callers wrap this in a transaction.
int XJExternalCredentialIdentityStore::saveIdentities(const IdentityList& identities) {
    for (const auto& identity : identities) {
        if (!identity) continue;
        std::int64_t row = identity->rowIdentifier();
        if (row == XJCredentialIdentity::notStoredRowIdentifier) row = findRow(*identity);
        int result = row == XJCredentialIdentity::notStoredRowIdentifier ? insertIdentity(*identity)
                                                                          : updateIdentity(*identity, row);
        if (result != SQLITE_DONE) return result;
    }
    return SQLITE_DONE;
}

bool XJExternalCredentialIdentityStore::saveInTransaction(const IdentityList& identities) {
    const auto& db = database();
    if (!db) return false;
    // Returning false from the block is how a failed save is reported to the transaction. An empty
    // list returns true.
    return db->tryToPerformTransactionInBlock([&] { return saveIdentities(identities) == SQLITE_DONE; }, credentialsLog());
}

int XJExternalCredentialIdentityStore::deleteAllRows() {
    int result = execute(database(), kDeleteAll);
    if (result != SQLITE_DONE) {
        credentialsLog().error("Failed to delete entries from identities table with error {}", {Pub(lastError(database()))});
    }
    return result;
}

// Gives the space of deleted rows back to the file system. A failure is only logged, since the
// deletion itself has already succeeded.
void XJExternalCredentialIdentityStore::vacuum() {
    if (execute(database(), kVacuum) != SQLITE_DONE) {
        credentialsLog().error("Failed to vacuum identities table with error {}", {Pub(lastError(database()))});
    }
}

void XJExternalCredentialIdentityStore::saveCredentialIdentities(IdentityList identities, SuccessCompletion completion) {
    auto self = std::static_pointer_cast<XJExternalCredentialIdentityStore>(shared_from_this());
    enqueue([self, identities = std::move(identities), completion = std::move(completion)] {
        bool success = self->saveInTransaction(identities);
        if (completion) completion(success);
    });
}

void XJExternalCredentialIdentityStore::replaceCredentialIdentitiesWithIdentities(IdentityList identities,
                                                                                  SuccessCompletion completion) {
    auto self = std::static_pointer_cast<XJExternalCredentialIdentityStore>(shared_from_this());
    enqueue([self, identities = std::move(identities), completion = std::move(completion)] {
        const auto& db = self->database();
        // Deleting and saving commit together: a failed save leaves the old identities.
        bool success = db && db->tryToPerformTransactionInBlock(
                                 [&] { return self->deleteAllRows() == SQLITE_DONE && self->saveIdentities(identities) == SQLITE_DONE; },
                                 credentialsLog());
        // SQLite does not allow VACUUM inside a transaction, so it has to wait until the block
        // above has committed.
        if (success) self->vacuum();
        if (completion) completion(success);
    });
}

void XJExternalCredentialIdentityStore::removeAllCredentialIdentitiesWithCompletion(SuccessCompletion completion) {
    auto self = std::static_pointer_cast<XJExternalCredentialIdentityStore>(shared_from_this());
    enqueue([self, completion = std::move(completion)] {
        // A single DELETE is its own transaction in SQLite, so none is opened here and the vacuum
        // may follow directly.
        bool success = self->database() && self->deleteAllRows() == SQLITE_DONE;
        if (success) self->vacuum();
        if (completion) completion(success);
    });
}

void XJExternalCredentialIdentityStore::removeCredentialIdentities(IdentityList identities, SuccessCompletion completion) {
    auto self = std::static_pointer_cast<XJExternalCredentialIdentityStore>(shared_from_this());
    enqueue([self, identities = std::move(identities), completion = std::move(completion)] {
        // An empty list, or one of null entries only, counts as success. So does an identity that
        // is not stored, because a DELETE that matches no row still ends with SQLITE_DONE.
        bool success = true;
        // Rows are found by their contents and not by the row identifier, so an identity built
        // anew by the caller removes the stored one too. No transaction is opened here: rows
        // deleted before a failure stay deleted, and the rest of the list is not tried.
        for (const auto& identity : identities) {
            if (!identity) continue;
            if (!self->statements_) {
                success = false;
                break;
            }
            auto statement = self->statements_->statementForQuery(kDeleteOne);
            // The error is read only when there is no statement. SQLITE_OK is a placeholder until
            // execute gives the real result, and it would not pass as success below.
            int result = statement ? SQLITE_OK : static_cast<int>(statement.error().code);
            if (statement) {
                auto& s = **statement;
                s.bindString(identity->serviceIdentifier(), 1);
                s.bindInt64(identity->serviceIdentifierType(), 2);
                s.bindString(storedRecordIdentifier(*identity), 3);
                s.bindString(identity->user(), 4);
                s.bindInt64(identity->type(), 5);
                result = s.execute();
            }
            if (result != SQLITE_DONE) {
                const auto message = lastError(self->database());
                credentialsLog().error("Failed to delete an item from identities table with error {}", {Pub(message)});
                credentialsLog().error("Failed to delete an entry from identities table with error {}", {Pub(message)});
                success = false;
                break;
            }
        }
        if (completion) completion(success);
    });
}

// MARK: - Reading

XJCredentialIdentityPtr XJExternalCredentialIdentityStore::identityFromRow(const KRTSQLiteRow& row) {
    // The positions are those of SELECT *, so this works only for queries that return the whole
    // row in table order.
    const auto type = row.int64AtIndex(1);
    const auto id = row.int64AtIndex(0);
    auto service = stringColumn(row, 2).value_or("");
    const auto serviceType = row.int64AtIndex(3);
    // Kept as "" when the provider gave none, and read back as "" (a NULL of an older writer too).
    std::optional<std::string> record = stringColumn(row, 4).value_or("");
    auto user = stringColumn(row, 5).value_or("");
    const auto rank = row.int64AtIndex(6);
    switch (type) {
    case XJCredentialIdentityTypePassword:
        return std::make_shared<XJPasswordCredentialIdentity>(id, std::move(service), serviceType, stringColumn(row, 9),
                                                              std::move(record), std::move(user), rank);
    case XJCredentialIdentityTypePasskey:
        return std::make_shared<XJPasskeyCredentialIdentity>(id, std::move(service), serviceType, std::move(record),
                                                             std::move(user), rank, stringColumn(row, 7),
                                                             stringColumn(row, 8));
    case XJCredentialIdentityTypeOneTimeCode:
        // One-time codes have no stored display name: their insert leaves the column out, so none
        // is read back.
        return std::make_shared<XJOneTimeCodeCredentialIdentity>(id, std::move(service), serviceType, std::nullopt,
                                                                 std::move(record), std::move(user), rank);
    // A row of kind 0 or of an unknown kind gives null, and collect leaves it out of the results.
    default:
        return nullptr;
    }
}

namespace {
// Reads the enumerator to its end and then finishes its statement, so the returned list no longer
// depends on the database. cached must be true only for a statement that the cache owns:
// invalidating such a one would spoil it for the next request, while one made for a single use has
// to be invalidated here.
XJExternalCredentialIdentityStore::IdentityList collect(KRTSQLiteRowEnumerator enumerator,
                                                         const std::function<bool(const XJCredentialIdentity&)>& keep,
                                                         XJCredentialIdentityPtr (*make)(const KRTSQLiteRow&),
                                                         bool cached = false) {
    XJExternalCredentialIdentityStore::IdentityList out;
    while (auto row = enumerator.nextObject()) {
        auto identity = make(*row);
        if (identity && keep(*identity)) out.push_back(std::move(identity));
    }
    if (const auto& statement = enumerator.statement()) {
        if (cached) {
            // Kept for the next request; it must not hold the caller's domain set meanwhile.
            statement->reset();
            statement->clearBindings();
        } else {
            statement->invalidate();
        }
    }
    return out;
}
}  // namespace

XJExternalCredentialIdentityStore::IdentityList XJExternalCredentialIdentityStore::fetchMatchingDomains(
    const std::vector<std::string>& domains, std::int64_t type) {
    if (domains.empty() || !database()) return {};
    // The shared pointer has to live until the function returns. When the index is not used, the
    // statement holds only a bare pointer into this set while collect runs.
    const auto shared = outside::plinthor::identityDomainSetForRequest(domains);
    const auto& set = *shared;
    const auto& domainKeys = set.highLevelDomains;
    const auto& appKeys = set.applicationIdentifiers;
    // One parameter for the identity type and one for each key: 3 domain keys and 1 app key give
    // 5.
    const std::size_t parameters = 1 + domainKeys.size() + appKeys.size();
    const bool byIndex = parameters <= static_cast<std::size_t>(database()->maximumParameterCount());
    // Requests of few domains repeat their statement; the cache keeps those prepared.
    const bool cached = statements_ && parameters <= 9;
    // Caching covers up to 8 keys. The text depends only on the two counts, so at most 45
    // different statements can enter the cache this way (1 for no keys, 2 for one key, up to 9 for
    // eight). Larger requests are prepared for one use, which keeps rare shapes from filling the
    // cache.
    outside::Result<std::shared_ptr<KRTSQLiteStatement>> statement = [&]() {
        if (!byIndex) return KRTSQLiteStatement::initWithDatabase(database(), kByDomainsWithoutIndex);
        const std::string sql = byDomainsQuery(domainKeys.size(), appKeys.size());
        return cached ? statements_->statementForQuery(sql) : KRTSQLiteStatement::initWithDatabase(database(), sql);
    }();
    if (!statement) return {};
    auto& s = **statement;
    int index = 1;
    s.bindInt64(type, index++);
    if (byIndex) {
        // Domain keys come first because their list stands first in the query. Swapping the two
        // loops would bind app identifiers to the domain half whenever the counts differ or both
        // are present.
        for (const auto& key : domainKeys) s.bindString(key, index++);
        for (const auto& key : appKeys) s.bindString(key, index++);
    } else {
        // The whole set travels as one pointer, so the number of keys no longer matters. SQLite
        // hands the pointer to the function only if both sides name the same pointer type.
        s.bindPointer(const_cast<outside::plinthor::IdentityDomainSet*>(&set), outside::plinthor::kIdentityDomainSetPointerType,
                      index);
    }
    // Both conditions are needed: a request can be small enough for caching and still exceed the
    // parameter limit, and its statement then did not come from the cache.
    return collect(
        s.fetch(), [&](const XJCredentialIdentity& i) { return i.type() == type; }, &identityFromRow, cached && byIndex);
}

XJExternalCredentialIdentityStore::IdentityList XJExternalCredentialIdentityStore::fetchWithType(std::int64_t type) {
    if (!database()) return {};
    auto statement = KRTSQLiteStatement::initWithDatabase(database(), kByKind);
    if (!statement) return {};
    (*statement)->bindInt64(type, 1);
    return collect((*statement)->fetch(), [&](const XJCredentialIdentity& i) { return i.type() == type; },
                   &identityFromRow);
}

void XJExternalCredentialIdentityStore::fetchCredentialIdentitiesWithCompletion(FetchCompletion completion) {
    if (!completion) return;
    auto self = std::static_pointer_cast<XJExternalCredentialIdentityStore>(shared_from_this());
    // Passes on the rows of every kind that identityFromRow can build, in whatever order SQLite
    // returns them, since kAllRows has no ORDER BY.
    enqueue([self, completion = std::move(completion)] {
        IdentityList out;
        if (self->database()) {
            out = collect(KRTSQLiteDatabaseFetch(self->database(), kAllRows), [](const XJCredentialIdentity&) { return true; },
                          &identityFromRow);
        }
        completion(std::move(out));
    });
}

// The flag is read under the lock that guards its change. Seeing it set also means that the open's
// setup, including the statement cache, is visible to the calling thread.
bool XJExternalCredentialIdentityStore::openFinished() {
    std::lock_guard lock(pendingMutex_);
    return openFinished_;
}

void XJExternalCredentialIdentityStore::fetchByDomains(std::vector<std::string> domains, std::int64_t type,
                                                       FetchCompletion completion) {
    if (!completion) return;
    // A lookup by domains reads a few indexed rows: asked for while the queue is idle, it runs at
    // once as the queue's item on the caller's thread, which a hop to a woken thread would cost
    // several times over. Otherwise it waits its turn like any operation.
    if (openFinished() &&
        databaseQueue()->runNowIfIdle([&] { completion(fetchMatchingDomains(domains, type)); })) {
        // The completion has already run by now, on the caller's thread and before this function
        // returns. Callers therefore must not hold a lock that their completion takes as well.
        return;
    }
    // The block above only refers to domains and completion, so both are still intact when it was
    // not run. Moving them into it would leave nothing for this path.
    auto self = std::static_pointer_cast<XJExternalCredentialIdentityStore>(shared_from_this());
    enqueue([self, domains = std::move(domains), type, completion = std::move(completion)] {
        completion(self->fetchMatchingDomains(domains, type));
    });
}

void XJExternalCredentialIdentityStore::fetchPasswordCredentialIdentitiesMatchingDomains(std::vector<std::string> domains,
                                                                                         FetchCompletion completion) {
    fetchByDomains(std::move(domains), XJCredentialIdentityTypePassword, std::move(completion));
}

void XJExternalCredentialIdentityStore::fetchPasskeyCredentialIdentitiesMatchingDomains(std::vector<std::string> domains,
                                                                                        FetchCompletion completion) {
    fetchByDomains(std::move(domains), XJCredentialIdentityTypePasskey, std::move(completion));
}

void XJExternalCredentialIdentityStore::fetchOneTimeCodeCredentialIdentitiesMatchingDomains(
    std::vector<std::string> domains, FetchCompletion completion) {
    fetchByDomains(std::move(domains), XJCredentialIdentityTypeOneTimeCode, std::move(completion));
}

void XJExternalCredentialIdentityStore::fetchAllPasskeyCredentialIdentitiesWithCompletion(FetchCompletion completion) {
    if (!completion) return;
    auto self = std::static_pointer_cast<XJExternalCredentialIdentityStore>(shared_from_this());
    enqueue([self, completion = std::move(completion)] { completion(self->fetchWithType(XJCredentialIdentityTypePasskey)); });
}

void XJExternalCredentialIdentityStore::fetchStoreEmptyStateWithCompletion(std::function<void(bool)> completion) {
    if (!completion) return;
    auto self = std::static_pointer_cast<XJExternalCredentialIdentityStore>(shared_from_this());
    enqueue([self, completion = std::move(completion)] {
        // With no database or no result row the store counts as empty. Otherwise the query gives 1
        // when there is a row and 0 when there is none. Rows of a kind that identityFromRow
        // rejects count too, so a store can be reported as not empty while the fetches return
        // nothing.
        bool isEmpty = true;
        if (self->database()) {
            auto enumerator = KRTSQLiteDatabaseFetch(self->database(), kEmptyTest);
            if (auto row = enumerator.nextObject()) isEmpty = row->int64AtIndex(0) < 1;
            if (enumerator.statement()) enumerator.statement()->invalidate();
        }
        completion(isEmpty);
    });
}
