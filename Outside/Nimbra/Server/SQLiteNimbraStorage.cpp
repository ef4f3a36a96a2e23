// The embedded storage engine: one SQLite file in WAL mode, one connection, one transaction at
// a time (SQLite has one writer anyway; readers queue behind it here, which keeps the engine
// simple and its sequences trivially ordered).
#include <sqlite3.h>

#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "Outside/Nimbra/QSError.h"
#include "Outside/Nimbra/Server/NimbraStorage.h"

namespace outside::nimbra {
namespace {

// 2: accounts have an e-mail address; invitations name the account they were made for.
// 3: records may carry the time they expire at.
constexpr int kSchemaVersion = 3;

// Brings a version 1 store to version 2; the tables of version 1 exist.
constexpr const char* kMigrationTo2 = R"sql(
ALTER TABLE accounts ADD COLUMN email TEXT;
ALTER TABLE shares ADD COLUMN invitee_id INTEGER NOT NULL DEFAULT 0;
)sql";

// Brings a version 1 or 2 store's records to version 3 (none of them expires), after the
// schema below made the tables it lacked.
constexpr const char* kMigrationTo3 = "ALTER TABLE records ADD COLUMN expires_at REAL";
// This stands apart from the schema because a store of version 1 or 2 has no expires_at until the
// last migration has run, and creating the index before that would fail. Being partial, it holds
// no entry for records that never expire.
constexpr const char* kExpiryIndex =
    "CREATE INDEX IF NOT EXISTS records_by_expiry ON records(container, owner_id, expires_at) WHERE expires_at IS NOT NULL";

// Every statement has IF NOT EXISTS, so the whole text runs at each open and changes nothing in a
// current store. It does not add columns to a table that already exists; a new column needs its
// own migration as well. The indexes on email and invitee_id also mean that a version 1 store must
// have those columns before this text runs.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS accounts(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE,
  identity_generation INTEGER NOT NULL DEFAULT 0, sequence INTEGER NOT NULL DEFAULT 0, email TEXT);
CREATE TABLE IF NOT EXISTS devices(token_hash TEXT PRIMARY KEY, account_id INTEGER NOT NULL REFERENCES accounts(id),
  device_name TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS zones(container TEXT NOT NULL, owner_id INTEGER NOT NULL, zone_name TEXT NOT NULL,
  epoch INTEGER NOT NULL, changed_sequence INTEGER NOT NULL, purged_sequence INTEGER NOT NULL, deleted INTEGER NOT NULL,
  PRIMARY KEY(container, owner_id, zone_name));
CREATE INDEX IF NOT EXISTS zones_by_change ON zones(container, owner_id, changed_sequence);
CREATE TABLE IF NOT EXISTS records(container TEXT NOT NULL, owner_id INTEGER NOT NULL, zone_name TEXT NOT NULL,
  record_name TEXT NOT NULL, record_type TEXT NOT NULL, change_tag TEXT NOT NULL, sequence INTEGER NOT NULL,
  deleted INTEGER NOT NULL, body TEXT NOT NULL, expires_at REAL, PRIMARY KEY(container, owner_id, zone_name, record_name));
CREATE INDEX IF NOT EXISTS records_by_change ON records(container, owner_id, zone_name, sequence);
CREATE TABLE IF NOT EXISTS zone_devices(container TEXT NOT NULL, owner_id INTEGER NOT NULL, zone_name TEXT NOT NULL,
  device TEXT NOT NULL, PRIMARY KEY(container, owner_id, zone_name, device));
CREATE TABLE IF NOT EXISTS assets(signature TEXT PRIMARY KEY, bytes BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS subscriptions(container TEXT NOT NULL, account_id INTEGER NOT NULL, db TEXT NOT NULL,
  subscription_id TEXT NOT NULL, body TEXT NOT NULL, PRIMARY KEY(container, account_id, db, subscription_id));
CREATE TABLE IF NOT EXISTS shares(token_hash TEXT PRIMARY KEY, container TEXT NOT NULL, owner_id INTEGER NOT NULL,
  zone_name TEXT NOT NULL, share_record_name TEXT NOT NULL, invitee_id INTEGER NOT NULL DEFAULT 0);
CREATE UNIQUE INDEX IF NOT EXISTS accounts_by_email ON accounts(email);
CREATE INDEX IF NOT EXISTS shares_by_invitee ON shares(container, owner_id, zone_name, invitee_id);
CREATE TABLE IF NOT EXISTS participants(container TEXT NOT NULL, owner_id INTEGER NOT NULL, zone_name TEXT NOT NULL,
  participant_id INTEGER NOT NULL, PRIMARY KEY(container, owner_id, zone_name, participant_id));
)sql";

// Whether `table` has `column` (the table's name is the caller's constant).
bool hasColumn(sqlite3* db, const std::string& table, const std::string& column) {
    sqlite3_stmt* info = nullptr;
    // A failed prepare counts as a missing column. If the column is there after all, the ALTER
    // TABLE that follows fails on the duplicate name and open() rolls everything back.
    if (sqlite3_prepare_v2(db, ("PRAGMA table_info(" + table + ")").c_str(), -1, &info, nullptr) != SQLITE_OK) return false;
    bool found = false;
    while (!found && sqlite3_step(info) == SQLITE_ROW) {
        // table_info gives one row for each column of the table, with the column's name at index
        // 1. The comparison is case sensitive.
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(info, 1));
        found = name && column == name;
    }
    // This statement bypasses the cache, so it has to be finalized here; nothing else would free
    // it.
    sqlite3_finalize(info);
    return found;
}

// Turns the connection's last failure into an Error. It has to run before any other call on the
// connection, since that call would replace the code and message read here. The handle may be
// null, as when sqlite3_open_v2 could not allocate one.
Error storageError(sqlite3* db, const std::string& what) {
    int code = db ? sqlite3_errcode(db) : SQLITE_ERROR;
    // Only lock contention is reported as temporary. For example, SQLITE_BUSY becomes
    // ServiceUnavailable with a retry hint of 1.0, while SQLITE_CONSTRAINT becomes InternalError
    // without one.
    auto qsCode = (code == SQLITE_BUSY || code == SQLITE_LOCKED) ? QSErrorCode::ServiceUnavailable : QSErrorCode::InternalError;
    auto error = QSMakeError(qsCode, "Storage failure: " + what + ": " + (db ? sqlite3_errmsg(db) : "no database"));
    if (qsCode == QSErrorCode::ServiceUnavailable) error.set(QSErrorRetryAfterKey, 1.0);
    return error;
}

// Prepared statements by their SQL text (string literals, so the pointer is the key); only the
// transaction holding the connection uses them.
using StatementCache = std::unordered_map<const char*, sqlite3_stmt*>;

// One use of a cached statement; reset for the next use when it goes out of scope.
class Stmt {
public:
    // The cache keeps the pointer, not the text, so the SQL must live as long as the storage; a
    // c_str() of a temporary would leave a dangling key. The same text at two addresses merely
    // gets prepared twice. Two live Stmt objects must not use the same SQL, because they would
    // step and bind one shared handle.
    Stmt(sqlite3* db, StatementCache& cache, const char* sql) {
        auto it = cache.find(sql);
        if (it != cache.end()) {
            stmt_ = it->second;
        } else if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) == SQLITE_OK) {
            cache.emplace(sql, stmt_);
        } else {
            // A failure is not cached, so the next use of this SQL tries to prepare it again.
            stmt_ = nullptr;
        }
    }
    ~Stmt() {
        if (stmt_) {
            // SQLite rejects new bindings on a statement that was stepped and not reset, so the
            // next use depends on this. The reset also ends a read that stopped at its first row.
            // The handle itself stays in the cache until the storage is destroyed.
            sqlite3_reset(stmt_);
            // A reset keeps the bound values. Clearing them frees SQLite's copies of the text and
            // blobs and stops one call's parameters from showing up in the next.
            sqlite3_clear_bindings(stmt_);
        }
    }
    // A copy would reset the shared handle when destroyed, while the original might still be
    // reading from it.
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    // Callers check this before stepping. Binding to a null statement does nothing but return an
    // error code, which the bind methods ignore; that is why some callers can bind and step in one
    // expression after the check.
    bool ok() const { return stmt_ != nullptr; }
    // Parameter numbers start at 1, column numbers at 0. SQLITE_TRANSIENT makes SQLite copy the
    // bytes, so the string need not outlive the call.
    Stmt& bind(int i, const std::string& s) { sqlite3_bind_text(stmt_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT); return *this; }
    Stmt& bind(int i, std::int64_t v) { sqlite3_bind_int64(stmt_, i, v); return *this; }
    // A plain double argument would not choose this overload: its built-in conversion to int64
    // wins over the conversion to optional, and 12.75 would be bound as 12. Wrap the value in
    // std::optional first.
    Stmt& bind(int i, std::optional<double> v) {
        v ? sqlite3_bind_double(stmt_, i, *v) : sqlite3_bind_null(stmt_, i);
        return *this;
    }
    Stmt& bindBlob(int i, const Data& d) { sqlite3_bind_blob(stmt_, i, d.data(), static_cast<int>(d.size()), SQLITE_TRANSIENT); return *this; }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return sqlite3_step(stmt_); }
    std::int64_t i64(int c) { return sqlite3_column_int64(stmt_, c); }
    std::optional<double> optionalReal(int c) {
        // The type is tested first because sqlite3_column_double gives 0.0 for NULL, which would
        // make a record without an expiry look like one that expired at time 0.
        if (sqlite3_column_type(stmt_, c) == SQLITE_NULL) return std::nullopt;
        return sqlite3_column_double(stmt_, c);
    }
    std::string text(int c) {
        auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, c));
        // The length is asked for after the text, so it counts the bytes of the UTF-8 form just
        // produced. Passing it on keeps any zero bytes inside the value. NULL becomes an empty
        // string.
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, c))) : std::string();
    }
    Data blob(int c) {
        auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, c));
        // The bytes are copied out because SQLite's pointer is valid only until the statement is
        // stepped or reset.
        return p ? Data(p, p + sqlite3_column_bytes(stmt_, c)) : Data();
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// Declared ahead because the transaction keeps a reference to it. The members that look inside the
// storage are defined after both classes.
class SQLiteStorage;

// One open BEGIN IMMEDIATE together with the lock on its connection. Only a successful commit()
// keeps the writes; destroying the object in any other state rolls them back. After a successful
// commit it must not run further queries, as the connection may already serve another transaction.
// The storage must outlive it.
class SQLiteTransaction final : public StorageTransaction {
public:
    SQLiteTransaction(SQLiteStorage& storage, std::unique_lock<std::mutex> lock);
    ~SQLiteTransaction() override;

    Result<std::optional<AccountRow>> accountByName(const std::string& name) override {
        // The selected columns follow the order in which oneAccount() fills AccountRow. A change
        // to one of these SELECT lists has to be made in the helper and its other callers too.
        return oneAccount("SELECT id, name, identity_generation, COALESCE(email, '') FROM accounts WHERE name = ?1", [&](Stmt& s) { s.bind(1, name); });
    }
    Result<std::optional<AccountRow>> accountByID(std::int64_t id) override {
        return oneAccount("SELECT id, name, identity_generation, COALESCE(email, '') FROM accounts WHERE id = ?1", [&](Stmt& s) { s.bind(1, id); });
    }
    Result<std::int64_t> createAccount(const std::string& name) override {
        Stmt s(db_, cache_, "INSERT INTO accounts(name) VALUES(?1)");
        // A name already in use breaks the UNIQUE constraint and comes back as an InternalError,
        // so callers wanting a milder answer look the name up first.
        if (!s.ok() || s.bind(1, name).step() != SQLITE_DONE) return storageError(db_, "create account");
        // The rowid is that of the INSERT just made: the connection is held by this transaction,
        // so no other insert can come between. As id is the INTEGER PRIMARY KEY, the rowid is the
        // account's id.
        return sqlite3_last_insert_rowid(db_);
    }
    Status setIdentityGeneration(std::int64_t accountID, std::int64_t generation) override {
        return exec("UPDATE accounts SET identity_generation = ?2 WHERE id = ?1", [&](Stmt& s) { s.bind(1, accountID).bind(2, generation); });
    }
    Status setAccountEmail(std::int64_t accountID, const std::string& email) override {
        // An account without an address holds NULL. The unique index on email accepts any number
        // of NULLs but only one account for each real address, so a second account taking the same
        // address fails here.
        return exec("UPDATE accounts SET email = NULLIF(?2, '') WHERE id = ?1", [&](Stmt& s) { s.bind(1, accountID).bind(2, email); });
    }
    Result<std::optional<AccountRow>> accountByEmail(const std::string& email) override {
        return oneAccount("SELECT id, name, identity_generation, COALESCE(email, '') FROM accounts WHERE email = ?1", [&](Stmt& s) { s.bind(1, email); });
    }
    Status addDevice(std::int64_t accountID, const std::string& deviceName, const std::string& tokenHash) override {
        // Adding a token hash that is already stored moves it to the given account and device
        // name. With foreign keys on, an account id that does not exist makes the insert fail.
        return exec("INSERT OR REPLACE INTO devices(token_hash, account_id, device_name) VALUES(?1, ?2, ?3)",
                    [&](Stmt& s) { s.bind(1, tokenHash).bind(2, accountID).bind(3, deviceName); });
    }
    Result<std::optional<std::pair<AccountRow, std::string>>> deviceByTokenHash(const std::string& tokenHash) override {
        Stmt s(db_, cache_, "SELECT a.id, a.name, a.identity_generation, d.device_name FROM devices d JOIN accounts a ON a.id = d.account_id "
                    "WHERE d.token_hash = ?1");
        if (!s.ok()) return storageError(db_, "find device");
        s.bind(1, tokenHash);
        int rc = s.step();
        if (rc == SQLITE_DONE) return std::optional<std::pair<AccountRow, std::string>>();
        if (rc != SQLITE_ROW) return storageError(db_, "find device");
        return std::optional<std::pair<AccountRow, std::string>>({AccountRow{s.i64(0), s.text(1), s.i64(2), s.text(3)}, s.text(3)});
    }

    // Every transaction is BEGIN IMMEDIATE on the one connection: writes never overlap.
    Status lockOwner(std::int64_t) override { return {}; }
    // An owner's sequence is read once a transaction and counted here; commit() writes it back
    // before committing (a batch of saves takes one number each without a statement each).
    Result<std::int64_t> nextSequence(std::int64_t ownerID) override {
        // The first call for an owner reads the stored number and later ones count in memory: a
        // stored 41 gives 42, then 43. After a rollback the numbers are handed out again, which
        // does no harm because no row saved with them survived.
        auto current = currentSequence(ownerID);
        if (!current) return current.error();
        const auto next = *current + 1;
        sequences_[ownerID] = next;
        return next;
    }
    Result<std::int64_t> currentSequence(std::int64_t ownerID) override {
        if (auto it = sequences_.find(ownerID); it != sequences_.end()) return it->second;
        Stmt s(db_, cache_, "SELECT sequence FROM accounts WHERE id = ?1");
        // An owner without an account row is an error here, not sequence 0. A new account's stored
        // value is 0, so its first nextSequence() gives 1.
        if (!s.ok() || s.bind(1, ownerID).step() != SQLITE_ROW) return storageError(db_, "read sequence");
        const auto sequence = s.i64(0);
        // Both maps are filled together. commit() compares them to find the owners whose number
        // moved, so a value put in one alone would mislead it.
        readSequences_[ownerID] = sequence;
        sequences_[ownerID] = sequence;
        return sequence;
    }

    Result<std::optional<ZoneRow>> zone(const std::string& container, std::int64_t ownerID, const std::string& zoneName) override {
        auto zones = zoneQuery("SELECT container, owner_id, zone_name, epoch, changed_sequence, purged_sequence, deleted FROM zones "
                               "WHERE container = ?1 AND owner_id = ?2 AND zone_name = ?3",
                               [&](Stmt& s) { s.bind(1, container).bind(2, ownerID).bind(3, zoneName); });
        if (!zones) return zones.error();
        // No row is a successful, empty answer. A zone marked deleted is still returned, so the
        // caller has to look at its deleted flag.
        if (zones->empty()) return std::optional<ZoneRow>();
        return std::optional<ZoneRow>(zones->front());
    }
    Status putZone(const ZoneRow& z) override {
        // The whole row is replaced, so the caller must supply every field, including those it did
        // not mean to change; usually that means reading the zone first.
        return exec("INSERT OR REPLACE INTO zones(container, owner_id, zone_name, epoch, changed_sequence, purged_sequence, deleted) "
                    "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                    [&](Stmt& s) {
                        s.bind(1, z.container).bind(2, z.ownerID).bind(3, z.zoneName).bind(4, z.epoch).bind(5, z.changedSequence);
                        s.bind(6, z.purgedSequence).bind(7, std::int64_t{z.deleted});
                    });
    }
    Result<std::vector<ZoneRow>> zonesChangedSince(const std::string& container, std::int64_t ownerID, std::int64_t sequence) override {
        // The bound is exclusive and deleted zones are included, which is how a reader learns of a
        // deletion. A zone has one row, so several changes to it appear once, at the latest
        // changed_sequence.
        return zoneQuery("SELECT container, owner_id, zone_name, epoch, changed_sequence, purged_sequence, deleted FROM zones "
                         "WHERE container = ?1 AND owner_id = ?2 AND changed_sequence > ?3 ORDER BY changed_sequence",
                         [&](Stmt& s) { s.bind(1, container).bind(2, ownerID).bind(3, sequence); });
    }

    Result<std::optional<RecordRow>> record(const std::string& container, std::int64_t ownerID, const std::string& zoneName,
                                            const std::string& recordName) override {
        // The ten columns are in the order recordQuery() reads them. Tombstones are returned like
        // live records, with deleted set.
        auto rows = recordQuery("SELECT container, owner_id, zone_name, record_name, record_type, change_tag, sequence, deleted, body, expires_at "
                                "FROM records WHERE container = ?1 AND owner_id = ?2 AND zone_name = ?3 AND record_name = ?4",
                                [&](Stmt& s) { s.bind(1, container).bind(2, ownerID).bind(3, zoneName).bind(4, recordName); });
        if (!rows) return rows.error();
        if (rows->empty()) return std::optional<RecordRow>();
        return std::optional<RecordRow>(rows->front());
    }
    Status putRecord(const RecordRow& r) override {
        // A record keeps one row, its latest state. If it was saved with sequence 5 and is saved
        // again with 8, the row at 5 is gone, and a reader that had got as far as 6 finds it at 8.
        return exec("INSERT OR REPLACE INTO records(container, owner_id, zone_name, record_name, record_type, change_tag, sequence, "
                    "deleted, body, expires_at) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                    [&](Stmt& s) {
                        s.bind(1, r.container).bind(2, r.ownerID).bind(3, r.zoneName).bind(4, r.recordName).bind(5, r.recordType);
                        s.bind(6, r.changeTag).bind(7, r.sequence).bind(8, std::int64_t{r.deleted}).bind(9, r.body).bind(10, r.expiresAt);
                    });
    }
    Result<std::vector<RecordRow>> recordsChangedSince(const std::string& container, std::int64_t ownerID, const std::string& zoneName,
                                                       std::int64_t sequence, std::size_t limit) override {
        // Ordering by sequence lets a caller page by passing the last row's sequence back in. With
        // rows at 5, 7 and 9, a start of 4 and a limit of 2 give 5 and 7; a start of 7 then gives
        // 9. Tombstones count towards the limit.
        return recordQuery("SELECT container, owner_id, zone_name, record_name, record_type, change_tag, sequence, deleted, body, expires_at "
                           "FROM records WHERE container = ?1 AND owner_id = ?2 AND zone_name = ?3 AND sequence > ?4 "
                           "ORDER BY sequence LIMIT ?5",
                           [&](Stmt& s) {
                               s.bind(1, container).bind(2, ownerID).bind(3, zoneName).bind(4, sequence);
                               // SQLite reads a negative LIMIT as no limit, so the largest size_t,
                               // which becomes -1 here, returns all the rows.
                               s.bind(5, static_cast<std::int64_t>(limit));
                           });
    }
    Result<std::vector<RecordRow>> recordsExpiredBy(const std::string& container, std::int64_t ownerID, double now) override {
        // Searches all of the owner's zones in the container, earliest expiry first. A record
        // expiring exactly at now is included. The NOT NULL test matches the partial index's
        // condition, and deleted = 0 leaves out tombstones that still carry an expiry time.
        return recordQuery("SELECT container, owner_id, zone_name, record_name, record_type, change_tag, sequence, deleted, body, expires_at "
                           "FROM records WHERE container = ?1 AND owner_id = ?2 AND expires_at IS NOT NULL AND expires_at <= ?3 "
                           "AND deleted = 0 ORDER BY expires_at",
                           [&](Stmt& s) { s.bind(1, container).bind(2, ownerID).bind(3, std::optional(now)); });
    }
    Status removeZoneRecords(const std::string& container, std::int64_t ownerID, const std::string& zoneName) override {
        auto bindZone = [&](Stmt& s) { s.bind(1, container).bind(2, ownerID).bind(3, zoneName); };
        // Tombstones go along with the live records, and the zone's device list follows. The rows
        // in zones, participants and shares stay. If the second delete fails the first is still
        // pending, so the caller must abandon the transaction instead of committing it.
        if (auto st = exec("DELETE FROM records WHERE container = ?1 AND owner_id = ?2 AND zone_name = ?3", bindZone); !st) return st;
        return exec("DELETE FROM zone_devices WHERE container = ?1 AND owner_id = ?2 AND zone_name = ?3", bindZone);
    }
    Status purgeTombstones(const std::string& container, std::int64_t ownerID, const std::string& zoneName,
                           std::int64_t throughSequence) override {
        // Removes only deleted rows, up to and including throughSequence; live records of the same
        // age stay. The zone's purged_sequence is not touched here and has to be stored through
        // putZone() in the same transaction if it is to match.
        return exec("DELETE FROM records WHERE container = ?1 AND owner_id = ?2 AND zone_name = ?3 AND deleted = 1 AND sequence <= ?4",
                    [&](Stmt& s) { s.bind(1, container).bind(2, ownerID).bind(3, zoneName).bind(4, throughSequence); });
    }

    Status noteZoneDevice(const std::string& container, std::int64_t ownerID, const std::string& zoneName,
                          const std::string& device) override {
        // A device already noted is ignored, so this can be called on each visit and
        // zoneDeviceCount() still counts every device once.
        return exec("INSERT OR IGNORE INTO zone_devices(container, owner_id, zone_name, device) VALUES(?1, ?2, ?3, ?4)",
                    [&](Stmt& s) { s.bind(1, container).bind(2, ownerID).bind(3, zoneName).bind(4, device); });
    }
    Result<std::int64_t> zoneDeviceCount(const std::string& container, std::int64_t ownerID, const std::string& zoneName) override {
        Stmt s(db_, cache_, "SELECT COUNT(*) FROM zone_devices WHERE container = ?1 AND owner_id = ?2 AND zone_name = ?3");
        if (!s.ok() || s.bind(1, container).bind(2, ownerID).bind(3, zoneName).step() != SQLITE_ROW) return storageError(db_, "count devices");
        return s.i64(0);
    }

    Status putAsset(const std::string& signature, const Data& bytes) override {
        // The first bytes stored under a signature stay; a later put with the same signature
        // succeeds without changing them.
        return exec("INSERT OR IGNORE INTO assets(signature, bytes) VALUES(?1, ?2)", [&](Stmt& s) { s.bind(1, signature).bindBlob(2, bytes); });
    }
    Result<std::optional<Data>> asset(const std::string& signature) override {
        Stmt s(db_, cache_, "SELECT bytes FROM assets WHERE signature = ?1");
        if (!s.ok()) return storageError(db_, "read asset");
        int rc = s.bind(1, signature).step();
        // An unknown signature is an empty optional, not an error.
        if (rc == SQLITE_DONE) return std::optional<Data>();
        if (rc != SQLITE_ROW) return storageError(db_, "read asset");
        return std::optional<Data>(s.blob(0));
    }

    Status putSubscription(const SubscriptionRow& r) override {
        return exec("INSERT OR REPLACE INTO subscriptions(container, account_id, db, subscription_id, body) VALUES(?1, ?2, ?3, ?4, ?5)",
                    [&](Stmt& s) { s.bind(1, r.container).bind(2, r.accountID).bind(3, r.database).bind(4, r.subscriptionID).bind(5, r.body); });
    }
    Status deleteSubscription(const std::string& container, std::int64_t accountID, const std::string& database,
                              const std::string& subscriptionID) override {
        // Deleting a subscription that does not exist succeeds too, since the statement finishes
        // normally whether or not a row matched.
        return exec("DELETE FROM subscriptions WHERE container = ?1 AND account_id = ?2 AND db = ?3 AND subscription_id = ?4",
                    [&](Stmt& s) { s.bind(1, container).bind(2, accountID).bind(3, database).bind(4, subscriptionID); });
    }
    Result<std::vector<SubscriptionRow>> subscriptions(const std::string& container, std::int64_t accountID) override {
        // Returns the account's subscriptions for every db value in the container; each row names
        // its own.
        Stmt s(db_, cache_, "SELECT container, account_id, db, subscription_id, body FROM subscriptions WHERE container = ?1 AND account_id = ?2 "
                    "ORDER BY db, subscription_id");
        if (!s.ok()) return storageError(db_, "read subscriptions");
        s.bind(1, container).bind(2, accountID);
        std::vector<SubscriptionRow> out;
        int rc;
        while ((rc = s.step()) == SQLITE_ROW) out.push_back({s.text(0), s.i64(1), s.text(2), s.text(3), s.text(4)});
        if (rc != SQLITE_DONE) return storageError(db_, "read subscriptions");
        return out;
    }

    Status putShare(const ShareRow& r) override {
        // The token hash is the key, so one zone can have many shares, while storing a known hash
        // again overwrites its zone and invitee.
        return exec("INSERT OR REPLACE INTO shares(token_hash, container, owner_id, zone_name, share_record_name, invitee_id) "
                    "VALUES(?1, ?2, ?3, ?4, ?5, ?6)",
                    [&](Stmt& s) {
                        s.bind(1, r.tokenHash).bind(2, r.container).bind(3, r.ownerID).bind(4, r.zoneName).bind(5, r.shareRecordName).bind(6, r.inviteeID);
                    });
    }
    Result<std::optional<ShareRow>> shareByTokenHash(const std::string& tokenHash) override {
        // The columns are selected in ShareRow's field order, which has token_hash fifth, unlike
        // the table, where it comes first. The two invitation queries use the same order.
        Stmt s(db_, cache_, "SELECT container, owner_id, zone_name, share_record_name, token_hash, invitee_id FROM shares WHERE token_hash = ?1");
        if (!s.ok()) return storageError(db_, "read share");
        int rc = s.bind(1, tokenHash).step();
        if (rc == SQLITE_DONE) return std::optional<ShareRow>();
        if (rc != SQLITE_ROW) return storageError(db_, "read share");
        return std::optional<ShareRow>(ShareRow{s.text(0), s.i64(1), s.text(2), s.text(3), s.text(4), s.i64(5)});
    }
    Result<std::vector<ShareRow>> invitations(const std::string& container, std::int64_t ownerID, const std::string& zoneName,
                                              std::int64_t inviteeID) override {
        // Rows carried over from a version 1 store have invitee_id 0, the column's default, so
        // they match an inviteeID of 0 and no account's id.
        Stmt s(db_, cache_, "SELECT container, owner_id, zone_name, share_record_name, token_hash, invitee_id FROM shares "
                            "WHERE container = ?1 AND owner_id = ?2 AND zone_name = ?3 AND invitee_id = ?4");
        if (!s.ok()) return storageError(db_, "read invitations");
        s.bind(1, container).bind(2, ownerID).bind(3, zoneName).bind(4, inviteeID);
        return invitationRows(s);
    }
    Result<std::vector<ShareRow>> invitationsFor(const std::string& container, std::int64_t inviteeID) override {
        Stmt s(db_, cache_, "SELECT container, owner_id, zone_name, share_record_name, token_hash, invitee_id FROM shares "
                            "WHERE container = ?1 AND invitee_id = ?2 ORDER BY owner_id, zone_name");
        if (!s.ok()) return storageError(db_, "read invitations");
        s.bind(1, container).bind(2, inviteeID);
        return invitationRows(s);
    }
    // The rows of a bound statement selecting the six columns of shares, in their order.
    Result<std::vector<ShareRow>> invitationRows(Stmt& s) {
        // The statement belongs to the caller and is reset when the caller's Stmt goes out of
        // scope, so the rows are copied out here.
        std::vector<ShareRow> out;
        int rc;
        while ((rc = s.step()) == SQLITE_ROW) out.push_back(ShareRow{s.text(0), s.i64(1), s.text(2), s.text(3), s.text(4), s.i64(5)});
        if (rc != SQLITE_DONE) return storageError(db_, "read invitations");
        return out;
    }
    Status deleteInvitations(const std::string& container, std::int64_t ownerID, const std::string& zoneName, std::int64_t inviteeID) override {
        // Removes the invitations only. Someone who has already joined stays in participants until
        // removeParticipant() is called.
        return exec("DELETE FROM shares WHERE container = ?1 AND owner_id = ?2 AND zone_name = ?3 AND invitee_id = ?4",
                    [&](Stmt& s) { s.bind(1, container).bind(2, ownerID).bind(3, zoneName).bind(4, inviteeID); });
    }
    Status removeParticipant(const std::string& container, std::int64_t ownerID, const std::string& zoneName, std::int64_t participantID) override {
        return exec("DELETE FROM participants WHERE container = ?1 AND owner_id = ?2 AND zone_name = ?3 AND participant_id = ?4",
                    [&](Stmt& s) { s.bind(1, container).bind(2, ownerID).bind(3, zoneName).bind(4, participantID); });
    }
    Status addParticipant(const std::string& container, std::int64_t ownerID, const std::string& zoneName, std::int64_t participantID) override {
        return exec("INSERT OR IGNORE INTO participants(container, owner_id, zone_name, participant_id) VALUES(?1, ?2, ?3, ?4)",
                    [&](Stmt& s) { s.bind(1, container).bind(2, ownerID).bind(3, zoneName).bind(4, participantID); });
    }
    Result<std::vector<ZoneRow>> sharedZones(const std::string& container, std::int64_t participantID) override {
        // The inner join drops participations whose zone has no row. Zones marked deleted are
        // returned with their flag set, so participants can learn of the deletion.
        return zoneQuery("SELECT z.container, z.owner_id, z.zone_name, z.epoch, z.changed_sequence, z.purged_sequence, z.deleted "
                         "FROM participants p JOIN zones z ON z.container = p.container AND z.owner_id = p.owner_id AND "
                         "z.zone_name = p.zone_name WHERE p.container = ?1 AND p.participant_id = ?2 ORDER BY z.owner_id, z.zone_name",
                         [&](Stmt& s) { s.bind(1, container).bind(2, participantID); });
    }
    Result<bool> isParticipant(const std::string& container, std::int64_t ownerID, const std::string& zoneName,
                               std::int64_t participantID) override {
        Stmt s(db_, cache_, "SELECT 1 FROM participants WHERE container = ?1 AND owner_id = ?2 AND zone_name = ?3 AND participant_id = ?4");
        if (!s.ok()) return storageError(db_, "read participants");
        int rc = s.bind(1, container).bind(2, ownerID).bind(3, zoneName).bind(4, participantID).step();
        // Both outcomes of the step are valid answers: a row means yes, the end of the rows means
        // no. Only the table is asked, so the owner counts as a participant only if a row was
        // added for them.
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) return storageError(db_, "read participants");
        return rc == SQLITE_ROW;
    }
    Result<std::vector<std::int64_t>> zoneAudience(const std::string& container, std::int64_t ownerID, const std::string& zoneName) override {
        Stmt s(db_, cache_, "SELECT participant_id FROM participants WHERE container = ?1 AND owner_id = ?2 AND zone_name = ?3");
        if (!s.ok()) return storageError(db_, "read participants");
        s.bind(1, container).bind(2, ownerID).bind(3, zoneName);
        // The owner is put in front because ownership is recorded in the zone's key, not in
        // participants. The list is therefore never empty on success.
        std::vector<std::int64_t> out{ownerID};
        int rc;
        while ((rc = s.step()) == SQLITE_ROW) out.push_back(s.i64(0));
        if (rc != SQLITE_DONE) return storageError(db_, "read participants");
        return out;
    }

    Status notify(const std::string& payload) override {
        // The payload only waits in memory. It is delivered after a successful commit, in the
        // order queued, and is dropped with the transaction on a rollback.
        pending_.push_back(payload);
        return {};
    }

    Status commit() override;

private:
    template <typename Bind>
    Status exec(const char* sql, Bind bind) {
        // Runs one statement that yields no rows. Success means that it finished, not that it
        // changed something: an UPDATE or DELETE matching no row also succeeds. After a failure
        // the transaction stays open, and leaving it uncommitted undoes the earlier writes.
        Stmt s(db_, cache_, sql);
        if (!s.ok()) return storageError(db_, "prepare");
        bind(s);
        if (s.step() != SQLITE_DONE) return storageError(db_, "write");
        return {};
    }
    template <typename Bind>
    Result<std::optional<AccountRow>> oneAccount(const char* sql, Bind bind) {
        Stmt s(db_, cache_, sql);
        if (!s.ok()) return storageError(db_, "read account");
        bind(s);
        int rc = s.step();
        // Finishing without a row means that there is no such account, which callers must be able
        // to tell from a failed read. One step is enough, because id, name and email are each
        // unique.
        if (rc == SQLITE_DONE) return std::optional<AccountRow>();
        if (rc != SQLITE_ROW) return storageError(db_, "read account");
        return std::optional<AccountRow>(AccountRow{s.i64(0), s.text(1), s.i64(2), s.text(3)});
    }
    template <typename Bind>
    Result<std::vector<ZoneRow>> zoneQuery(const char* sql, Bind bind) {
        Stmt s(db_, cache_, sql);
        if (!s.ok()) return storageError(db_, "read zones");
        bind(s);
        std::vector<ZoneRow> out;
        int rc;
        while ((rc = s.step()) == SQLITE_ROW) {
            out.push_back(ZoneRow{s.text(0), s.i64(1), s.text(2), s.i64(3), s.i64(4), s.i64(5), s.i64(6) != 0});
        }
        // The loop also ends on an error, so the final code is checked; otherwise a read cut short
        // would pass for a complete list.
        if (rc != SQLITE_DONE) return storageError(db_, "read zones");
        return out;
    }
    template <typename Bind>
    Result<std::vector<RecordRow>> recordQuery(const char* sql, Bind bind) {
        Stmt s(db_, cache_, sql);
        if (!s.ok()) return storageError(db_, "read records");
        bind(s);
        std::vector<RecordRow> out;
        int rc;
        while ((rc = s.step()) == SQLITE_ROW) {
            // The fields are filled by position, so the SELECT lists of all the callers and this
            // initializer have to change together.
            out.push_back(RecordRow{s.text(0), s.i64(1), s.text(2), s.text(3), s.text(4), s.text(5), s.i64(6), s.i64(7) != 0, s.text(8),
                                    s.optionalReal(9)});
        }
        if (rc != SQLITE_DONE) return storageError(db_, "read records");
        return out;
    }

    SQLiteStorage& storage_;
    // The connection and the statement cache are the storage's; the transaction only borrows them
    // while it holds the lock.
    sqlite3* db_;
    StatementCache& cache_;
    // Held for the whole transaction: the connection serves one transaction at a time.
    std::unique_lock<std::mutex> lock_;
    // Set once COMMIT has succeeded. It keeps the destructor from sending a ROLLBACK to a
    // connection this transaction no longer holds.
    bool finished_ = false;
    std::map<std::int64_t, std::int64_t> sequences_;      // owner -> its sequence as this transaction has it
    std::map<std::int64_t, std::int64_t> readSequences_;  // owner -> as it was read
    std::vector<std::string> pending_;
};

// Owns the connection, its prepared statements and the mutex that hands the connection to one
// transaction at a time. The notification handler has a mutex of its own, so replacing it does not
// wait for a running transaction.
class SQLiteStorage final : public NimbraStorage {
public:
    ~SQLiteStorage() override {
        // Statements are finalized before the close; with any left over, sqlite3_close_v2 would
        // keep the connection alive until they were gone.
        for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
        sqlite3_close_v2(db_);
    }

    static Result<std::shared_ptr<NimbraStorage>> open(const std::string& path) {
        auto storage = std::make_shared<SQLiteStorage>();
        // NOMUTEX turns off SQLite's own locking of the connection, so mutex_ is what keeps
        // threads apart. If the open fails, a handle may still exist to carry the message, and the
        // storage's destructor closes it.
        if (sqlite3_open_v2(path.c_str(), &storage->db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
            SQLITE_OK) {
            return storageError(storage->db_, "open " + path);
        }
        // Waits up to 5000 milliseconds for a lock held by another connection, such as a second
        // server process, before giving SQLITE_BUSY. Threads of this process queue on mutex_
        // instead, without a time limit.
        sqlite3_busy_timeout(storage->db_, 5000);
        // FULL synchronisation: a record the server acknowledged survives a crash of the
        // server process and of the machine.
        for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL", "PRAGMA foreign_keys=ON"}) {
            // These run before any transaction because SQLite ignores a change of foreign_keys
            // inside one. That setting and synchronous belong to the connection, so they are set
            // again at every open.
            if (sqlite3_exec(storage->db_, pragma, nullptr, nullptr, nullptr) != SQLITE_OK) return storageError(storage->db_, pragma);
        }
        // The statement goes before the schema's write transaction: left stepped, it would hold a
        // read transaction that the write could only upgrade, and SQLite refuses such an upgrade
        // at once, without waiting, once another server process has written since.
        std::int64_t current = 0;
        {
            Stmt version(storage->db_, storage->cache_, "PRAGMA user_version");
            if (!version.ok() || version.step() != SQLITE_ROW) return storageError(storage->db_, "read schema version");
            // A new file reports 0, which runs no version 1 migration and lets the schema create
            // all the tables in their current form.
            current = version.i64(0);
        }
        // Refused before anything is written, so a store with a later layout is not stamped back
        // to this version.
        if (current > kSchemaVersion) {
            return QSMakeError(QSErrorCode::InternalError, "The record store was written by a newer server (schema " +
                                                               std::to_string(current) + ")");
        }
        // The order matters. Version 1 gets its new columns before the schema indexes them, the
        // schema makes missing tables, then records gets expires_at if it lacks it, and last comes
        // the index on that column. A version 2 store skips the first step; a new file also skips
        // the ALTER on records. The version number is set in the same transaction, so a failure
        // anywhere leaves the store at its old version.
        if (sqlite3_exec(storage->db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK ||
            (current == 1 && sqlite3_exec(storage->db_, kMigrationTo2, nullptr, nullptr, nullptr) != SQLITE_OK) ||
            sqlite3_exec(storage->db_, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK ||
            (!hasColumn(storage->db_, "records", "expires_at") && sqlite3_exec(storage->db_, kMigrationTo3, nullptr, nullptr, nullptr) != SQLITE_OK) ||
            sqlite3_exec(storage->db_, kExpiryIndex, nullptr, nullptr, nullptr) != SQLITE_OK ||
            sqlite3_exec(storage->db_, ("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str(), nullptr, nullptr, nullptr) != SQLITE_OK ||
            sqlite3_exec(storage->db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
            // The error is built before the ROLLBACK, which would overwrite the connection's code
            // and message. If BEGIN itself failed there is nothing to roll back, and the result of
            // the ROLLBACK is ignored.
            auto error = storageError(storage->db_, "create schema");
            sqlite3_exec(storage->db_, "ROLLBACK", nullptr, nullptr, nullptr);
            return error;
        }
        return std::shared_ptr<NimbraStorage>(storage);
    }

    Result<std::unique_ptr<StorageTransaction>> begin() override {
        // Waits here until the running transaction commits or is destroyed. A thread must
        // therefore finish its transaction before it begins another, or it waits for itself.
        std::unique_lock lock(mutex_);
        // Every request runs one transaction: its BEGIN and COMMIT stay prepared like the rest.
        if (Stmt s(db_, cache_, "BEGIN IMMEDIATE"); !s.ok() || s.step() != SQLITE_DONE) return storageError(db_, "begin");
        // The lock moves into the transaction, which must be committed or destroyed on this same
        // thread, since a std::mutex is unlocked by the thread that locked it. When BEGIN fails,
        // the lock is released on return.
        return std::unique_ptr<StorageTransaction>(new SQLiteTransaction(*this, std::move(lock)));
    }

    void setNotificationHandler(std::function<void(const std::string&)> handler) override {
        std::lock_guard lock(handlerMutex_);
        handler_ = std::move(handler);
    }
    std::string engineName() const override { return "sqlite"; }

    void deliver(const std::vector<std::string>& payloads) {
        std::function<void(const std::string&)> handler;
        {
            std::lock_guard lock(handlerMutex_);
            // The handler is copied under the lock and called without it, so it may itself call
            // setNotificationHandler(). A delivery already under way can still call the old
            // handler after it was replaced.
            handler = handler_;
        }
        if (!handler) return;
        // The calls run one after another on the committing thread, so commit() does not return
        // until the handler has taken the last payload.
        for (const auto& p : payloads) handler(p);
    }

    // The connection, its mutex and the cache are public because the transaction's constructor
    // takes references to them and begin() locks them on its behalf.
    sqlite3* db_ = nullptr;
    std::mutex mutex_;
    StatementCache cache_;

private:
    std::mutex handlerMutex_;
    std::function<void(const std::string&)> handler_;
};

SQLiteTransaction::SQLiteTransaction(SQLiteStorage& storage, std::unique_lock<std::mutex> lock)
    : storage_(storage), db_(storage.db_), cache_(storage.cache_), lock_(std::move(lock)) {}

SQLiteTransaction::~SQLiteTransaction() {
    // This runs before the members are destroyed, so lock_ is still held and the next transaction
    // cannot start until the ROLLBACK is done. It also covers a commit() that failed.
    if (!finished_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

Status SQLiteTransaction::commit() {
    for (const auto& entry : sequences_) {
        const auto& owner = entry.first;
        const auto& sequence = entry.second;
        // Owners whose sequence was only read need no write. One read as 41 and advanced twice
        // gets a single UPDATE to 43.
        if (sequence == readSequences_[owner]) continue;
        auto written = exec("UPDATE accounts SET sequence = ?2 WHERE id = ?1",
                            [ownerID = owner, value = sequence](Stmt& s) { s.bind(1, ownerID).bind(2, value); });
        // Nothing is committed if a sequence cannot be stored; otherwise records could be kept
        // with numbers that the next transaction would hand out again.
        if (!written) return written;
    }
    if (Stmt s(db_, cache_, "COMMIT"); !s.ok() || s.step() != SQLITE_DONE) return storageError(db_, "commit");
    // Set before the unlock, while the connection is still this transaction's.
    finished_ = true;
    // Unlocking before delivery lets a handler begin a transaction of its own, which would
    // otherwise wait forever on this one, and the handler then sees the committed data. In return,
    // payloads of two transactions committed close together may reach the handler interleaved.
    lock_.unlock();
    storage_.deliver(pending_);
    return {};
}

}  // namespace

// The only name here visible outside the unnamed namespace; callers work through the NimbraStorage
// interface.
Result<std::shared_ptr<NimbraStorage>> openSQLiteStorage(const std::string& path) { return SQLiteStorage::open(path); }

}  // namespace outside::nimbra
