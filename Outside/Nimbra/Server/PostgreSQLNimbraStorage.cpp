// The PostgreSQL engine, for a deployment where several server processes share one database.
// Each transaction takes a connection from a small pool; writers of one owner serialise on the
// owner's account row (nextSequence() updates it and holds its lock until commit). Push hints
// travel by NOTIFY, sent with the transaction and delivered to every listening process
// (this one included) only once it commits.
#include <fcntl.h>
#include <libpq-fe.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "Outside/Nimbra/QSError.h"
#include "Outside/Nimbra/Server/NimbraStorageEngines.h"

namespace outside::nimbra {
namespace {

// Must stay a plain lower-case identifier: LISTEN gets it unquoted, which PostgreSQL folds to
// lower case, while pg_notify() gets it as a string that is not folded. With capitals the two
// would name different channels.
constexpr const char* kChannel = "nimbra_changes";
// 2: accounts have an e-mail address; invitations name the account they were made for.
// 3: records may carry the time they expire at.
constexpr std::int64_t kSchemaVersion = 3;

// Runs at every start, on empty and existing databases alike, so each statement must be harmless
// when repeated. Columns added later stand in ALTER statements after the tables, because CREATE
// TABLE IF NOT EXISTS leaves an existing table as it is; an index on such a column has to follow
// its ALTER. The unique index on email still admits many accounts without one, since NULLs do not
// collide.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS nimbra_meta(version BIGINT NOT NULL);
CREATE TABLE IF NOT EXISTS accounts(id BIGSERIAL PRIMARY KEY, name TEXT NOT NULL UNIQUE,
  identity_generation BIGINT NOT NULL DEFAULT 0, sequence BIGINT NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS devices(token_hash TEXT PRIMARY KEY, account_id BIGINT NOT NULL REFERENCES accounts(id),
  device_name TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS zones(container TEXT NOT NULL, owner_id BIGINT NOT NULL, zone_name TEXT NOT NULL,
  epoch BIGINT NOT NULL, changed_sequence BIGINT NOT NULL, purged_sequence BIGINT NOT NULL, deleted BOOLEAN NOT NULL,
  PRIMARY KEY(container, owner_id, zone_name));
CREATE INDEX IF NOT EXISTS zones_by_change ON zones(container, owner_id, changed_sequence);
CREATE TABLE IF NOT EXISTS records(container TEXT NOT NULL, owner_id BIGINT NOT NULL, zone_name TEXT NOT NULL,
  record_name TEXT NOT NULL, record_type TEXT NOT NULL, change_tag TEXT NOT NULL, sequence BIGINT NOT NULL,
  deleted BOOLEAN NOT NULL, body TEXT NOT NULL, PRIMARY KEY(container, owner_id, zone_name, record_name));
CREATE INDEX IF NOT EXISTS records_by_change ON records(container, owner_id, zone_name, sequence);
CREATE TABLE IF NOT EXISTS zone_devices(container TEXT NOT NULL, owner_id BIGINT NOT NULL, zone_name TEXT NOT NULL,
  device TEXT NOT NULL, PRIMARY KEY(container, owner_id, zone_name, device));
CREATE TABLE IF NOT EXISTS assets(signature TEXT PRIMARY KEY, bytes BYTEA NOT NULL);
CREATE TABLE IF NOT EXISTS subscriptions(container TEXT NOT NULL, account_id BIGINT NOT NULL, db TEXT NOT NULL,
  subscription_id TEXT NOT NULL, body TEXT NOT NULL, PRIMARY KEY(container, account_id, db, subscription_id));
CREATE TABLE IF NOT EXISTS shares(token_hash TEXT PRIMARY KEY, container TEXT NOT NULL, owner_id BIGINT NOT NULL,
  zone_name TEXT NOT NULL, share_record_name TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS participants(container TEXT NOT NULL, owner_id BIGINT NOT NULL, zone_name TEXT NOT NULL,
  participant_id BIGINT NOT NULL, PRIMARY KEY(container, owner_id, zone_name, participant_id));
ALTER TABLE accounts ADD COLUMN IF NOT EXISTS email TEXT;
ALTER TABLE shares ADD COLUMN IF NOT EXISTS invitee_id BIGINT NOT NULL DEFAULT 0;
CREATE UNIQUE INDEX IF NOT EXISTS accounts_by_email ON accounts(email);
CREATE INDEX IF NOT EXISTS shares_by_invitee ON shares(container, owner_id, zone_name, invitee_id);
ALTER TABLE records ADD COLUMN IF NOT EXISTS expires_at DOUBLE PRECISION;
CREATE INDEX IF NOT EXISTS records_by_expiry ON records(container, owner_id, expires_at) WHERE expires_at IS NOT NULL;
)sql";

using ResultPtr = std::unique_ptr<PGresult, void (*)(PGresult*)>;
using ConnPtr = std::unique_ptr<PGconn, void (*)(PGconn*)>;

// Reads the connection's last error message, so it must be called before another command runs on
// `conn` or the handle is closed. The error carries a retry hint, which presents every storage
// failure as temporary.
Error pgError(PGconn* conn, const std::string& what) {
    auto error = QSMakeError(QSErrorCode::ServiceUnavailable,
                             "Storage failure: " + what + ": " + (conn ? PQerrorMessage(conn) : "no connection"));
    error.set(QSErrorRetryAfterKey, 1.0);
    return error;
}

// One statement's parameters: text values, and at most one binary value.
struct Params {
    // Position i here is the statement's $i+1. Binary and NULL parameters also occupy an empty
    // string in this list, so the numbering holds for all kinds.
    std::vector<std::string> text;
    // Position and address of the binary value. The bytes are not copied, so the Data must outlive
    // the run() call that sends them.
    std::optional<std::pair<std::size_t, const Data*>> binary;
    std::vector<std::size_t> nulls;
    Params& operator<<(std::string s) { text.push_back(std::move(s)); return *this; }
    Params& operator<<(std::int64_t v) { text.push_back(std::to_string(v)); return *this; }
    // None is SQL NULL; a number is written so that it reads back exactly.
    Params& operator<<(std::optional<double> v) {
        // The position is noted before the placeholder is appended below, so text.size() is the
        // index the placeholder is about to get.
        if (!v) nulls.push_back(text.size());
        char digits[32] = {};
        // 17 significant digits are enough to restore any double exactly, and the longest such
        // text, sign and exponent included, fits the 32 bytes.
        if (v) std::snprintf(digits, sizeof digits, "%.17g", *v);
        text.emplace_back(digits);
        return *this;
    }
    // Keeps only one binary value: a second call would replace the first one's position and leave
    // its placeholder to be sent as empty text.
    Params& bytes(const Data& d) {
        binary = std::make_pair(text.size(), &d);
        text.emplace_back();
        return *this;
    }
};

// Sends one statement with its parameters apart from the SQL text, so values need no quoting. The
// pointer arrays refer into `p`, which has to live until PQexecParams returns. A failed statement
// inside a transaction aborts it on the server: later statements fail too, until it is rolled
// back.
Result<ResultPtr> run(PGconn* conn, const char* sql, const Params& p, bool binaryResult = false) {
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    std::vector<bool> null(p.text.size());
    for (auto i : p.nulls) null[i] = true;
    for (std::size_t i = 0; i < p.text.size(); ++i) {
        // A null pointer is how libpq is told SQL NULL; the empty placeholder text would otherwise
        // be sent as an empty string.
        if (null[i]) {
            values.push_back(nullptr);
            lengths.push_back(0);
            formats.push_back(0);
        } else if (p.binary && p.binary->first == i) {
            values.push_back(reinterpret_cast<const char*>(p.binary->second->data()));
            // Only binary parameters need a length; libpq ignores it for text values, which end at
            // their terminating zero, and for NULLs.
            lengths.push_back(static_cast<int>(p.binary->second->size()));
            formats.push_back(1);
        } else {
            values.push_back(p.text[i].c_str());
            lengths.push_back(0);
            formats.push_back(0);
        }
    }
    // No parameter types are given, so the server infers each from where the parameter stands,
    // such as the column it is compared with. PQexecParams accepts a single statement only, which
    // is why the schema script goes through PQexec instead.
    ResultPtr r(PQexecParams(conn, sql, static_cast<int>(values.size()), nullptr, values.data(), lengths.data(), formats.data(),
                             binaryResult ? 1 : 0),
                PQclear);
    // A null result, which libpq returns when it runs out of memory or cannot send, reads as a
    // fatal error here and so takes the failure path as well.
    auto status = PQresultStatus(r.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) return pgError(conn, "statement");
    return r;
}

// A text[] parameter of `values`: each element quoted, its quotes and backslashes escaped.
std::string textArray(const std::vector<std::string>& values) {
    std::string out = "{";
    for (const auto& v : values) {
        // A length above 1 means that something follows the opening brace, so a comma is due.
        if (out.size() > 1) out += ',';
        out += '"';
        for (char ch : v) {
            if (ch == '"' || ch == '\\') out += '\\';
            out += ch;
        }
        out += '"';
    }
    out += '}';
    return out;
}

// Expects a text-format result. A NULL column reads as an empty string and so becomes 0.
std::int64_t i64(PGresult* r, int row, int col) { return std::atoll(PQgetvalue(r, row, col)); }
std::string str(PGresult* r, int row, int col) { return std::string(PQgetvalue(r, row, col), static_cast<std::size_t>(PQgetlength(r, row, col))); }
std::optional<double> optionalReal(PGresult* r, int row, int col) {
    if (PQgetisnull(r, row, col)) return std::nullopt;
    return std::strtod(PQgetvalue(r, row, col), nullptr);
}
// In text format PostgreSQL writes a boolean as t or f.
bool boolean(PGresult* r, int row, int col) { return PQgetvalue(r, row, col)[0] == 't'; }

class PostgreSQLStorage;

// One open transaction on a connection of its own, which begin() has already sent BEGIN on. Reads
// and most writes go straight to the server through query(); record writes wait in `pending_` and
// sequence numbers are counted in memory, and both are brought to the database before COMMIT.
// Keeps a reference to the storage, which must therefore outlive it.
class PostgreSQLTransaction final : public StorageTransaction {
public:
    PostgreSQLTransaction(PostgreSQLStorage& storage, ConnPtr conn) : storage_(storage), conn_(std::move(conn)) {}
    ~PostgreSQLTransaction() override;

    Result<std::optional<AccountRow>> accountByName(const std::string& name) override {
        return oneAccount("SELECT id, name, identity_generation, COALESCE(email, '') FROM accounts WHERE name = $1", Params() << name);
    }
    Result<std::optional<AccountRow>> accountByID(std::int64_t id) override {
        return oneAccount("SELECT id, name, identity_generation, COALESCE(email, '') FROM accounts WHERE id = $1", Params() << id);
    }
    // An empty address is stored as NULL, because the unique index would let only one account hold
    // an empty string. The account lookups turn NULL back into an empty string.
    Status setAccountEmail(std::int64_t accountID, const std::string& email) override {
        return exec("UPDATE accounts SET email = NULLIF($2, '') WHERE id = $1", Params() << accountID << email);
    }
    Result<std::optional<AccountRow>> accountByEmail(const std::string& email) override {
        return oneAccount("SELECT id, name, identity_generation, COALESCE(email, '') FROM accounts WHERE email = $1", Params() << email);
    }
    // A name already taken breaks the UNIQUE constraint and aborts the whole transaction, so a
    // caller that wants to find or create must look the name up first.
    Result<std::int64_t> createAccount(const std::string& name) override {
        auto r = query("INSERT INTO accounts(name) VALUES($1) RETURNING id", Params() << name);
        if (!r) return r.error();
        return i64(r->get(), 0, 0);
    }
    Status setIdentityGeneration(std::int64_t accountID, std::int64_t generation) override {
        return exec("UPDATE accounts SET identity_generation = $2 WHERE id = $1", Params() << accountID << generation);
    }
    // Adding a token hash that is already there moves it to the given account and device name
    // instead of failing.
    Status addDevice(std::int64_t accountID, const std::string& deviceName, const std::string& tokenHash) override {
        return exec("INSERT INTO devices(token_hash, account_id, device_name) VALUES($1, $2, $3) "
                    "ON CONFLICT(token_hash) DO UPDATE SET account_id = EXCLUDED.account_id, device_name = EXCLUDED.device_name",
                    Params() << tokenHash << accountID << deviceName);
    }
    Result<std::optional<std::pair<AccountRow, std::string>>> deviceByTokenHash(const std::string& tokenHash) override {
        auto r = query("SELECT a.id, a.name, a.identity_generation, d.device_name FROM devices d JOIN accounts a ON a.id = d.account_id "
                          "WHERE d.token_hash = $1", Params() << tokenHash);
        if (!r) return r.error();
        if (PQntuples(r->get()) == 0) return std::optional<std::pair<AccountRow, std::string>>();
        return std::optional<std::pair<AccountRow, std::string>>(
            {AccountRow{i64(r->get(), 0, 0), str(r->get(), 0, 1), i64(r->get(), 0, 2), str(r->get(), 0, 3)}, str(r->get(), 0, 3)});
    }

    // FOR UPDATE makes a second transaction that locks or updates the same owner row wait until
    // this one ends. An owner that does not exist is an error, since there would be no row to
    // hold.
    Status lockOwner(std::int64_t ownerID) override {
        auto r = query("SELECT id FROM accounts WHERE id = $1 FOR UPDATE", Params() << ownerID);
        if (!r) return r.error();
        if (PQntuples(r->get()) != 1) return QSMakeError(QSErrorCode::InternalError, "No such owner");
        return {};
    }
    // The first number a transaction takes of an owner's sequence comes from its row, whose
    // lock the UPDATE holds until commit: no other writer counts it meanwhile, so the numbers
    // after are counted here, and commit() writes the last back just before committing.
    Result<std::int64_t> nextSequence(std::int64_t ownerID) override {
        // Later numbers cost no statement. If the row stood at 7, the first call updates it to 8
        // and returns 8; the next two return 9 and 10 while the row still says 8, and commit()
        // then writes 10.
        if (auto it = sequences_.find(ownerID); it != sequences_.end()) return ++it->second;
        auto r = query("UPDATE accounts SET sequence = sequence + 1 WHERE id = $1 RETURNING sequence", Params() << ownerID);
        if (!r) return r.error();
        if (PQntuples(r->get()) != 1) return QSMakeError(QSErrorCode::InternalError, "No such owner");
        const auto next = i64(r->get(), 0, 0);
        sequences_[ownerID] = next;
        // Remembers what the row holds, so that commit() can skip owners who took just one number.
        writtenSequences_[ownerID] = next;
        return next;
    }
    Result<std::int64_t> currentSequence(std::int64_t ownerID) override {
        // Once this transaction has taken a number, its own count is ahead of the row, so the row
        // must not be asked. Without one, the plain SELECT takes no lock and another writer may
        // move on right after.
        if (auto it = sequences_.find(ownerID); it != sequences_.end()) return it->second;
        auto r = query("SELECT sequence FROM accounts WHERE id = $1", Params() << ownerID);
        if (!r) return r.error();
        if (PQntuples(r->get()) != 1) return QSMakeError(QSErrorCode::InternalError, "No such owner");
        return i64(r->get(), 0, 0);
    }

    // A deleted zone still has its row and is returned with `deleted` set; none means that the
    // zone has no row at all.
    Result<std::optional<ZoneRow>> zone(const std::string& container, std::int64_t ownerID, const std::string& zoneName) override {
        auto zones = zoneQuery("SELECT container, owner_id, zone_name, epoch, changed_sequence, purged_sequence, deleted FROM zones "
                               "WHERE container = $1 AND owner_id = $2 AND zone_name = $3",
                               Params() << container << ownerID << zoneName);
        if (!zones) return zones.error();
        if (zones->empty()) return std::optional<ZoneRow>();
        return std::optional<ZoneRow>(zones->front());
    }
    // Inserts the zone or overwrites every field outside its key, so the caller must pass a
    // complete row, also when only one field changes.
    Status putZone(const ZoneRow& z) override {
        return exec("INSERT INTO zones(container, owner_id, zone_name, epoch, changed_sequence, purged_sequence, deleted) "
                    "VALUES($1, $2, $3, $4, $5, $6, $7) ON CONFLICT(container, owner_id, zone_name) DO UPDATE SET "
                    "epoch = EXCLUDED.epoch, changed_sequence = EXCLUDED.changed_sequence, purged_sequence = EXCLUDED.purged_sequence, "
                    "deleted = EXCLUDED.deleted",
                    Params() << z.container << z.ownerID << z.zoneName << z.epoch << z.changedSequence << z.purgedSequence
                             << std::string(z.deleted ? "true" : "false"));
    }
    // The comparison is strict: a caller who passes the last sequence it has seen does not get
    // that zone again.
    Result<std::vector<ZoneRow>> zonesChangedSince(const std::string& container, std::int64_t ownerID, std::int64_t sequence) override {
        return zoneQuery("SELECT container, owner_id, zone_name, epoch, changed_sequence, purged_sequence, deleted FROM zones "
                         "WHERE container = $1 AND owner_id = $2 AND changed_sequence > $3 ORDER BY changed_sequence",
                         Params() << container << ownerID << sequence);
    }

    // Tombstones are returned too, so a caller has to look at `deleted`. A record saved earlier in
    // this transaction is found as well, because query() writes the held-back rows first.
    Result<std::optional<RecordRow>> record(const std::string& container, std::int64_t ownerID, const std::string& zoneName,
                                            const std::string& recordName) override {
        auto rows = recordQuery("SELECT container, owner_id, zone_name, record_name, record_type, change_tag, sequence, deleted, body, expires_at "
                                "FROM records WHERE container = $1 AND owner_id = $2 AND zone_name = $3 AND record_name = $4",
                                Params() << container << ownerID << zoneName << recordName);
        if (!rows) return rows.error();
        if (rows->empty()) return std::optional<RecordRow>();
        return std::optional<RecordRow>(rows->front());
    }
    // Reads all names with one array parameter, then puts the rows back into the order asked for,
    // since the server returns them in no particular order. Names without a row stay none.
    Result<std::vector<std::optional<RecordRow>>> records(const std::string& container, std::int64_t ownerID, const std::string& zoneName,
                                                          const std::vector<std::string>& recordNames) override {
        std::vector<std::optional<RecordRow>> out(recordNames.size());
        if (recordNames.empty()) return out;
        auto rows = recordQuery("SELECT container, owner_id, zone_name, record_name, record_type, change_tag, sequence, deleted, body, expires_at "
                                "FROM records WHERE container = $1 AND owner_id = $2 AND zone_name = $3 AND record_name = ANY($4::text[])",
                                Params() << container << ownerID << zoneName << textArray(recordNames));
        if (!rows) return rows.error();
        std::map<std::string, RecordRow, std::less<>> found;
        for (auto& row : *rows) {
            // Copied before the row is moved into the map, which takes the name as key and the row
            // as value.
            std::string name = row.recordName;
            found.emplace(std::move(name), std::move(row));
        }
        for (std::size_t i = 0; i < recordNames.size(); ++i) {
            // Copies rather than moves, so a name listed twice gets its row in both places.
            if (auto it = found.find(recordNames[i]); it != found.end()) out[i] = it->second;
        }
        return out;
    }
    // Held back and written with the transaction's next statement, the rows of many saves in
    // one (the later of two writes of one record replacing the earlier).
    Status putRecord(const RecordRow& r) override {
        // Counts every save, including one that replaces a row still waiting; the total only helps
        // decide when to analyse the table.
        ++recordsWritten_;
        auto key = std::make_tuple(r.container, r.ownerID, r.zoneName, r.recordName);
        // Each key may stand in `pending_` once only: PostgreSQL refuses an INSERT ... ON CONFLICT
        // DO UPDATE that would touch the same row twice. The replacement keeps the place of the
        // first write.
        if (auto it = pendingIndex_.find(key); it != pendingIndex_.end()) {
            pending_[it->second] = r;
        } else {
            // The current size is the index that the push_back on the next line will fill.
            pendingIndex_.emplace(std::move(key), pending_.size());
            pending_.push_back(r);
        }
        // Success here means only that the row was accepted into memory; a database error shows at
        // the next statement or at commit.
        return {};
    }
    // Ordering by sequence makes the limit cut off the newest changes, so a caller can go on from
    // the last sequence it received. Tombstones are included.
    Result<std::vector<RecordRow>> recordsChangedSince(const std::string& container, std::int64_t ownerID, const std::string& zoneName,
                                                       std::int64_t sequence, std::size_t limit) override {
        return recordQuery("SELECT container, owner_id, zone_name, record_name, record_type, change_tag, sequence, deleted, body, expires_at "
                           "FROM records WHERE container = $1 AND owner_id = $2 AND zone_name = $3 AND sequence > $4 "
                           "ORDER BY sequence LIMIT $5",
                           Params() << container << ownerID << zoneName << sequence << static_cast<std::int64_t>(limit));
    }
    // The time is wrapped in std::optional to reach the right Params overload: a bare double would
    // convert to std::int64_t and lose its fraction, so 10.9 would be sent as 10. Rows come in
    // order of expiry, the earliest first.
    Result<std::vector<RecordRow>> recordsExpiredBy(const std::string& container, std::int64_t ownerID, double now) override {
        return recordQuery("SELECT container, owner_id, zone_name, record_name, record_type, change_tag, sequence, deleted, body, expires_at "
                           "FROM records WHERE container = $1 AND owner_id = $2 AND expires_at IS NOT NULL AND expires_at <= $3 "
                           "AND NOT deleted ORDER BY expires_at",
                           Params() << container << ownerID << std::optional(now));
    }
    // Removes live records and tombstones alike, and the zone's device list with them; the zone
    // row stays. Records still held back are written first by query() and then deleted, so none
    // can reappear later in the transaction.
    Status removeZoneRecords(const std::string& container, std::int64_t ownerID, const std::string& zoneName) override {
        if (auto s = exec("DELETE FROM records WHERE container = $1 AND owner_id = $2 AND zone_name = $3",
                          Params() << container << ownerID << zoneName); !s) {
            return s;
        }
        return exec("DELETE FROM zone_devices WHERE container = $1 AND owner_id = $2 AND zone_name = $3", Params() << container << ownerID << zoneName);
    }
    // Deletes rows already marked deleted, up to and including `through`. The zone's
    // purged_sequence is not changed here; that goes through putZone().
    Status purgeTombstones(const std::string& container, std::int64_t ownerID, const std::string& zoneName, std::int64_t through) override {
        return exec("DELETE FROM records WHERE container = $1 AND owner_id = $2 AND zone_name = $3 AND deleted AND sequence <= $4",
                    Params() << container << ownerID << zoneName << through);
    }

    // Noting the same device again changes nothing, so zoneDeviceCount() counts distinct devices.
    Status noteZoneDevice(const std::string& container, std::int64_t ownerID, const std::string& zoneName, const std::string& device) override {
        return exec("INSERT INTO zone_devices(container, owner_id, zone_name, device) VALUES($1, $2, $3, $4) ON CONFLICT DO NOTHING",
                    Params() << container << ownerID << zoneName << device);
    }
    Result<std::int64_t> zoneDeviceCount(const std::string& container, std::int64_t ownerID, const std::string& zoneName) override {
        auto r = query("SELECT COUNT(*) FROM zone_devices WHERE container = $1 AND owner_id = $2 AND zone_name = $3",
                     Params() << container << ownerID << zoneName);
        if (!r) return r.error();
        return i64(r->get(), 0, 0);
    }

    // If the signature is already stored, the existing bytes are kept and the call still succeeds.
    // The order of the two parameters matters: the signature is $1 and the bytes are $2.
    Status putAsset(const std::string& signature, const Data& bytes) override {
        Params p;
        p << signature;
        p.bytes(bytes);
        return exec("INSERT INTO assets(signature, bytes) VALUES($1, $2) ON CONFLICT DO NOTHING", p);
    }
    // Asks for a binary result, so the column arrives as raw bytes; in text format it would be an
    // escaped form that needs decoding.
    Result<std::optional<Data>> asset(const std::string& signature) override {
        auto r = query("SELECT bytes FROM assets WHERE signature = $1", Params() << signature, true);
        if (!r) return r.error();
        if (PQntuples(r->get()) == 0) return std::optional<Data>();
        auto* p = reinterpret_cast<const std::uint8_t*>(PQgetvalue(r->get(), 0, 0));
        // The bytes belong to the result, which is freed on return, so they are copied into the
        // Data.
        return std::optional<Data>(Data(p, p + PQgetlength(r->get(), 0, 0)));
    }

    // Saving under an existing key replaces the body only.
    Status putSubscription(const SubscriptionRow& s) override {
        return exec("INSERT INTO subscriptions(container, account_id, db, subscription_id, body) VALUES($1, $2, $3, $4, $5) "
                    "ON CONFLICT(container, account_id, db, subscription_id) DO UPDATE SET body = EXCLUDED.body",
                    Params() << s.container << s.accountID << s.database << s.subscriptionID << s.body);
    }
    Status deleteSubscription(const std::string& container, std::int64_t accountID, const std::string& database,
                              const std::string& subscriptionID) override {
        return exec("DELETE FROM subscriptions WHERE container = $1 AND account_id = $2 AND db = $3 AND subscription_id = $4",
                    Params() << container << accountID << database << subscriptionID);
    }
    Result<std::vector<SubscriptionRow>> subscriptions(const std::string& container, std::int64_t accountID) override {
        auto r = query("SELECT container, account_id, db, subscription_id, body FROM subscriptions WHERE container = $1 AND account_id = $2 "
                          "ORDER BY db, subscription_id", Params() << container << accountID);
        if (!r) return r.error();
        std::vector<SubscriptionRow> out;
        for (int i = 0; i < PQntuples(r->get()); ++i) {
            out.push_back({str(r->get(), i, 0), i64(r->get(), i, 1), str(r->get(), i, 2), str(r->get(), i, 3), str(r->get(), i, 4)});
        }
        return out;
    }

    // A token hash that is already stored keeps its first invitation, and the call reports success
    // all the same.
    Status putShare(const ShareRow& s) override {
        return exec("INSERT INTO shares(token_hash, container, owner_id, zone_name, share_record_name, invitee_id) VALUES($1, $2, $3, $4, $5, $6) "
                    "ON CONFLICT(token_hash) DO NOTHING",
                    Params() << s.tokenHash << s.container << s.ownerID << s.zoneName << s.shareRecordName << s.inviteeID);
    }
    Result<std::optional<ShareRow>> shareByTokenHash(const std::string& tokenHash) override {
        auto rows = shareQuery("SELECT container, owner_id, zone_name, share_record_name, token_hash, invitee_id FROM shares WHERE token_hash = $1",
                               Params() << tokenHash);
        if (!rows) return rows.error();
        if (rows->empty()) return std::optional<ShareRow>();
        return std::optional<ShareRow>(rows->front());
    }
    // With `inviteeID` 0 this selects the invitations made for no particular account.
    Result<std::vector<ShareRow>> invitations(const std::string& container, std::int64_t ownerID, const std::string& zoneName,
                                              std::int64_t inviteeID) override {
        return shareQuery("SELECT container, owner_id, zone_name, share_record_name, token_hash, invitee_id FROM shares "
                          "WHERE container = $1 AND owner_id = $2 AND zone_name = $3 AND invitee_id = $4",
                          Params() << container << ownerID << zoneName << inviteeID);
    }
    Result<std::vector<ShareRow>> invitationsFor(const std::string& container, std::int64_t inviteeID) override {
        return shareQuery("SELECT container, owner_id, zone_name, share_record_name, token_hash, invitee_id FROM shares "
                          "WHERE container = $1 AND invitee_id = $2 ORDER BY owner_id, zone_name",
                          Params() << container << inviteeID);
    }
    // Removes the invitations only; an account that has already accepted keeps its access until
    // removeParticipant(). An `inviteeID` of 0 removes all of the zone's open invitations and
    // leaves the personal ones.
    Status deleteInvitations(const std::string& container, std::int64_t ownerID, const std::string& zoneName, std::int64_t inviteeID) override {
        return exec("DELETE FROM shares WHERE container = $1 AND owner_id = $2 AND zone_name = $3 AND invitee_id = $4",
                    Params() << container << ownerID << zoneName << inviteeID);
    }
    Status removeParticipant(const std::string& container, std::int64_t ownerID, const std::string& zoneName, std::int64_t participantID) override {
        return exec("DELETE FROM participants WHERE container = $1 AND owner_id = $2 AND zone_name = $3 AND participant_id = $4",
                    Params() << container << ownerID << zoneName << participantID);
    }
    Status addParticipant(const std::string& container, std::int64_t ownerID, const std::string& zoneName, std::int64_t participantID) override {
        return exec("INSERT INTO participants(container, owner_id, zone_name, participant_id) VALUES($1, $2, $3, $4) ON CONFLICT DO NOTHING",
                    Params() << container << ownerID << zoneName << participantID);
    }
    // The join leaves out participations whose zone has no row. A zone marked deleted is still
    // returned, with its flag set.
    Result<std::vector<ZoneRow>> sharedZones(const std::string& container, std::int64_t participantID) override {
        return zoneQuery("SELECT z.container, z.owner_id, z.zone_name, z.epoch, z.changed_sequence, z.purged_sequence, z.deleted "
                         "FROM participants p JOIN zones z ON z.container = p.container AND z.owner_id = p.owner_id AND "
                         "z.zone_name = p.zone_name WHERE p.container = $1 AND p.participant_id = $2 ORDER BY z.owner_id, z.zone_name",
                         Params() << container << participantID);
    }
    // Looks at the participants table alone, so an owner is not reported as a participant just for
    // owning the zone.
    Result<bool> isParticipant(const std::string& container, std::int64_t ownerID, const std::string& zoneName, std::int64_t participantID) override {
        auto r = query("SELECT 1 FROM participants WHERE container = $1 AND owner_id = $2 AND zone_name = $3 AND participant_id = $4",
                     Params() << container << ownerID << zoneName << participantID);
        if (!r) return r.error();
        return PQntuples(r->get()) > 0;
    }
    // The owner comes first and is added without a lookup, so the answer is never empty, even for
    // a zone that does not exist.
    Result<std::vector<std::int64_t>> zoneAudience(const std::string& container, std::int64_t ownerID, const std::string& zoneName) override {
        auto r = query("SELECT participant_id FROM participants WHERE container = $1 AND owner_id = $2 AND zone_name = $3",
                     Params() << container << ownerID << zoneName);
        if (!r) return r.error();
        std::vector<std::int64_t> out{ownerID};
        for (int i = 0; i < PQntuples(r->get()); ++i) out.push_back(i64(r->get(), i, 0));
        return out;
    }

    // PostgreSQL keeps the payload until commit and drops it on rollback. It must be shorter than
    // 8000 bytes with the server's default settings, and equal payloads sent in one transaction
    // may arrive as one.
    Status notify(const std::string& payload) override {
        return exec("SELECT pg_notify($1, $2)", Params() << std::string(kChannel) << payload);
    }

    Status commit() override;

private:
    PGconn* c() { return conn_.get(); }
    // Every statement of the transaction: the records held back are written first.
    Result<ResultPtr> query(const char* sql, const Params& p, bool binaryResult = false) {
        // Writing first is what lets a read see earlier saves of this transaction and a delete
        // reach them. If the write fails, the caller's own statement is not sent and the caller
        // gets the write's error.
        if (auto s = writePendingRecords(); !s) return s.error();
        return run(c(), sql, p, binaryResult);
    }
    // Sends the waiting rows as multi-row upserts. It calls run() directly, because query() would
    // call back into this method. With nothing waiting it sends nothing.
    Status writePendingRecords() {
        // At most this many rows a statement (ten parameters each, far under the protocol's limit).
        constexpr std::size_t kRowsPerStatement = 500;
        // With 1200 rows waiting the ranges are 0 to 500, 500 to 1000 and 1000 to 1200, which
        // makes three statements.
        for (std::size_t from = 0; from < pending_.size(); from += kRowsPerStatement) {
            const std::size_t to = std::min(pending_.size(), from + kRowsPerStatement);
            std::string sql = "INSERT INTO records(container, owner_id, zone_name, record_name, record_type, change_tag, sequence, deleted, body, expires_at) VALUES";
            Params p;
            for (std::size_t i = from; i < to; ++i) {
                const auto& r = pending_[i];
                // The number of parameters used by the rows before this one: the first row of a
                // statement gets $1 to $10, the second, with n = 10, gets $11 to $20.
                const std::size_t n = (i - from) * 10;
                sql += i == from ? "(" : ",(";
                for (std::size_t k = 1; k <= 10; ++k) {
                    if (k > 1) sql += ',';
                    sql += '$';
                    sql += std::to_string(n + k);
                }
                sql += ')';
                // The order must match the column list above, ten values for each row, or every
                // later placeholder would shift.
                p << r.container << r.ownerID << r.zoneName << r.recordName << r.recordType << r.changeTag << r.sequence
                  << std::string(r.deleted ? "true" : "false") << r.body << r.expiresAt;
            }
            sql += " ON CONFLICT(container, owner_id, zone_name, record_name) DO UPDATE SET "
                   "record_type = EXCLUDED.record_type, change_tag = EXCLUDED.change_tag, sequence = EXCLUDED.sequence, "
                   "deleted = EXCLUDED.deleted, body = EXCLUDED.body, expires_at = EXCLUDED.expires_at";
            if (auto r = run(c(), sql.c_str(), p); !r) {
                // The server has aborted the transaction by now, so sending these rows again could
                // not succeed. Later statements fail on their own, and a COMMIT ends as a
                // rollback, which commit() reports.
                pending_.clear();
                pendingIndex_.clear();
                return r.error();
            }
        }
        pending_.clear();
        pendingIndex_.clear();
        return {};
    }
    // Records written by putRecord() and not yet sent, in the order first written.
    std::vector<RecordRow> pending_;
    // From a record's key (container, owner, zone, record name) to its index in `pending_`. The
    // two are filled and cleared together; a stale index would overwrite the wrong row.
    std::map<std::tuple<std::string, std::int64_t, std::string, std::string>, std::size_t> pendingIndex_;
    std::map<std::int64_t, std::int64_t> sequences_;         // owner -> its sequence as this transaction counts it
    std::map<std::int64_t, std::int64_t> writtenSequences_;  // owner -> as its row has it in this transaction
    // Handed to the storage after a successful commit only, so rolled-back saves do not count.
    std::int64_t recordsWritten_ = 0;
    // For statements whose rows nobody reads; keeps just success or the error.
    Status exec(const char* sql, const Params& p) {
        auto r = query(sql, p);
        if (!r) return r.error();
        return {};
    }
    // Reads columns by position, so each SELECT passed in must list id, name, identity generation
    // and email in this order. Only the first row is used, as every caller selects by a unique
    // column.
    Result<std::optional<AccountRow>> oneAccount(const char* sql, const Params& p) {
        auto r = query(sql, p);
        if (!r) return r.error();
        if (PQntuples(r->get()) == 0) return std::optional<AccountRow>();
        return std::optional<AccountRow>(AccountRow{i64(r->get(), 0, 0), str(r->get(), 0, 1), i64(r->get(), 0, 2), str(r->get(), 0, 3)});
    }
    // Columns are taken in the order of ShareRow's fields, which differs from the column order in
    // the table, so the SELECT lists have to keep it.
    Result<std::vector<ShareRow>> shareQuery(const char* sql, const Params& p) {
        auto r = query(sql, p);
        if (!r) return r.error();
        std::vector<ShareRow> out;
        auto* q = r->get();
        for (int i = 0; i < PQntuples(q); ++i) {
            out.push_back(ShareRow{str(q, i, 0), i64(q, i, 1), str(q, i, 2), str(q, i, 3), str(q, i, 4), i64(q, i, 5)});
        }
        return out;
    }
    // Relies on the seven columns standing in the order of ZoneRow's fields; a changed SELECT list
    // must be matched here.
    Result<std::vector<ZoneRow>> zoneQuery(const char* sql, const Params& p) {
        auto r = query(sql, p);
        if (!r) return r.error();
        std::vector<ZoneRow> out;
        auto* q = r->get();
        for (int i = 0; i < PQntuples(q); ++i) {
            out.push_back(ZoneRow{str(q, i, 0), i64(q, i, 1), str(q, i, 2), i64(q, i, 3), i64(q, i, 4), i64(q, i, 5), boolean(q, i, 6)});
        }
        return out;
    }
    // Shared by all reads of records. The ten columns follow RecordRow's fields, and a NULL expiry
    // becomes none rather than 0, which would mean already expired.
    Result<std::vector<RecordRow>> recordQuery(const char* sql, const Params& p) {
        auto r = query(sql, p);
        if (!r) return r.error();
        std::vector<RecordRow> out;
        auto* q = r->get();
        for (int i = 0; i < PQntuples(q); ++i) {
            out.push_back(RecordRow{str(q, i, 0), i64(q, i, 1), str(q, i, 2), str(q, i, 3), str(q, i, 4), str(q, i, 5), i64(q, i, 6),
                                    boolean(q, i, 7), str(q, i, 8), optionalReal(q, i, 9)});
        }
        return out;
    }

    PostgreSQLStorage& storage_;
    ConnPtr conn_;
    // Set once COMMIT has been tried; until then the destructor rolls back.
    bool finished_ = false;
};

// Hands out connections to transactions, takes them back, and runs one listener thread with its
// own connection for notifications. setUp() must succeed before begin() is used. The pool and the
// handler have a mutex each, and the analysis counters are atomics, so threads that commit do not
// wait for one another there.
class PostgreSQLStorage final : public NimbraStorage, public std::enable_shared_from_this<PostgreSQLStorage> {
public:
    explicit PostgreSQLStorage(std::string conninfo) : conninfo_(std::move(conninfo)) {}
    ~PostgreSQLStorage() override {
        // The order matters: the flag is set before the byte is written, so the woken thread sees
        // it; the join comes before the pipe is closed, as the thread still polls it. After a
        // setUp() that failed early, the descriptors are -1 and there is no thread to join.
        stopping_ = true;
        if (wake_[1] >= 0) (void)!write(wake_[1], "x", 1);
        if (listener_.joinable()) listener_.join();
        for (int fd : wake_) {
            if (fd >= 0) close(fd);
        }
    }

    // PQconnectdb gives a handle even when connecting fails, and the error message lives in it, so
    // pgError() reads it before the handle is closed on return.
    Result<ConnPtr> connect() {
        ConnPtr conn(PQconnectdb(conninfo_.c_str()), PQfinish);
        if (PQstatus(conn.get()) != CONNECTION_OK) return pgError(conn.get(), "connect");
        // Notices ("relation already exists, skipping") are not errors and not for stderr.
        PQsetNoticeProcessor(conn.get(), [](void*, const char*) {}, nullptr);
        return conn;
    }

    // Creates or upgrades the schema in one transaction, then starts the listener. An early return
    // drops the connection, which makes the server roll back and release the lock, so no half-made
    // schema stays.
    Status setUp() {
        auto conn = connect();
        if (!conn) return conn.error();
        PGconn* c = conn->get();
        // Several servers may start at once on a new database: one creates the schema.
        auto begin = run(c, "BEGIN", Params());
        if (!begin) return begin.error();
        // Every server process must use this same key, or they would not exclude one another. The
        // lock comes before the schema script because IF NOT EXISTS alone can still fail when two
        // sessions create the same table at once. It is released when the transaction ends.
        if (auto r = run(c, "SELECT pg_advisory_xact_lock(7261)", Params()); !r) return r.error();
        // PQexec runs the whole script and stops at the first failing statement; the result
        // returned is that of the last one run, so checking it covers them all.
        ResultPtr schema(PQexec(c, kSchema), PQclear);
        if (PQresultStatus(schema.get()) != PGRES_COMMAND_OK) return pgError(c, "create schema");
        auto version = run(c, "SELECT version FROM nimbra_meta", Params());
        if (!version) return version.error();
        if (PQntuples(version->get()) == 0) {
            if (auto r = run(c, "INSERT INTO nimbra_meta(version) VALUES($1)", Params() << kSchemaVersion); !r) return r.error();
        } else if (i64(version->get(), 0, 0) > kSchemaVersion) {
            return QSMakeError(QSErrorCode::InternalError, "The record store was written by a newer server");
        } else if (i64(version->get(), 0, 0) < kSchemaVersion) {
            // The schema script above added what the older version lacked.
            if (auto r = run(c, "UPDATE nimbra_meta SET version = $1", Params() << kSchemaVersion); !r) return r.error();
        }
        if (auto r = run(c, "COMMIT", Params()); !r) return r.error();
        // A table never analysed counts as 0 rows, so the first analysis is due after
        // kFirstAnalysis writes.
        rowsAtAnalysis_ = tableRows(c).value_or(0);
        giveBack(std::move(*conn));

        // Listening needs a connection that stays open and is not lent to transactions. LISTEN is
        // sent before the thread starts, so a failure can still be returned to the caller.
        auto listening = connect();
        if (!listening) return listening.error();
        if (auto r = run(listening->get(), (std::string("LISTEN ") + kChannel).c_str(), Params()); !r) return r.error();
        // Needed before the thread starts, because its poll() has no timeout and this pipe is how
        // the destructor wakes it.
        if (pipe2(wake_, O_CLOEXEC) != 0) return QSMakeError(QSErrorCode::InternalError, "Cannot make a wake-up pipe");
        listener_ = std::thread([this, conn = std::move(*listening)]() mutable { listen(conn.get()); });
        return {};
    }

    // Reuses the connection returned last, or opens a new one. Connecting happens outside the
    // lock, so a slow connect does not hold up other threads. The pool sets no limit on how many
    // transactions are open at once.
    Result<std::unique_ptr<StorageTransaction>> begin() override {
        ConnPtr conn(nullptr, PQfinish);
        {
            std::lock_guard lock(poolMutex_);
            if (!pool_.empty()) {
                conn = std::move(pool_.back());
                pool_.pop_back();
            }
        }
        if (!conn || PQstatus(conn.get()) != CONNECTION_OK) {
            auto fresh = connect();
            if (!fresh) return fresh.error();
            conn = std::move(*fresh);
        }
        if (auto r = run(conn.get(), "BEGIN", Params()); !r) return r.error();
        return std::unique_ptr<StorageTransaction>(new PostgreSQLTransaction(*this, std::move(conn)));
    }

    // Only a healthy connection outside any transaction goes back to the pool; one left in a
    // failed transaction would break its next user. Whatever is not kept is closed when `conn`
    // goes out of scope, and an open transaction on it is then rolled back by the server.
    void giveBack(ConnPtr conn) {
        if (!conn || PQstatus(conn.get()) != CONNECTION_OK || PQtransactionStatus(conn.get()) != PQTRANS_IDLE) return;
        std::lock_guard lock(poolMutex_);
        // Limits idle connections to 16; the surplus is closed.
        if (pool_.size() < 16) pool_.push_back(std::move(conn));
    }

    // The planner reads a table's statistics, and a records table never analysed has none: it
    // then takes the change index (container, owner, zone, sequence) for a single-record lookup as
    // readily as the primary key, and reads the whole zone for each record a save looks up, so a
    // first sync's batches grow dearer with every batch. Autovacuum analyses a table only a
    // minute or more after it grew; so the store analyses its records table itself each time it
    // has written as many records as the table held at the last analysis (and at least
    // kFirstAnalysis), after the commit, on the committing connection with no lock held. Another
    // process analysing meanwhile is skipped, not waited for; an analysis that fails (a role
    // that does not own the table) is left to autovacuum.
    void noteRecordsWritten(PGconn* conn, std::int64_t written) {
        if (written <= 0) return;
        // fetch_add returns the value before the addition, so `written` is added again to get the
        // new total.
        const auto total = writtenSinceAnalysis_.fetch_add(written) + written;
        // With 1000 rows at the last analysis the next is due at 1000 further writes; with 50 rows
        // the minimum of 200 applies.
        if (total < std::max<std::int64_t>(kFirstAnalysis, rowsAtAnalysis_.load())) return;
        // Lets one thread of this process analyse at a time; the others return at once and leave
        // their counts in the total.
        if (analysing_.exchange(true)) return;
        writtenSinceAnalysis_ = 0;
        ResultPtr analysed(PQexec(conn, "ANALYZE (SKIP_LOCKED) records"), PQclear);
        // After a failure the old row count stays, while the counter has already been reset, so
        // the next attempt waits for another full round of writes instead of following every
        // commit.
        if (PQresultStatus(analysed.get()) == PGRES_COMMAND_OK) {
            if (auto rows = tableRows(conn)) rowsAtAnalysis_ = *rows;
        }
        analysing_ = false;
    }

    // May be called while the listener runs; a call already under way finishes with the old
    // handler.
    void setNotificationHandler(std::function<void(const std::string&)> handler) override {
        std::lock_guard lock(handlerMutex_);
        handler_ = std::move(handler);
    }
    std::string engineName() const override { return "postgresql"; }

private:
    void listen(PGconn* conn) {
        const int socket = PQsocket(conn);
        while (!stopping_) {
            // Waits without a timeout for either the server's socket or the wake-up pipe. A
            // negative answer, such as an interrupting signal, goes back to the loop condition and
            // polls again.
            pollfd fds[2] = {{socket, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) continue;
            if (stopping_ || (fds[1].revents & POLLIN)) break;
            // Reads what has arrived into libpq's buffer; PQnotifies below only takes
            // notifications out of that buffer and does not read the socket.
            if (!PQconsumeInput(conn)) break;
            // One read may bring several notifications, so the buffer is emptied before polling
            // again; those left in it would not make the socket readable.
            while (PGnotify* n = PQnotifies(conn)) {
                // Copied because PQfreemem releases the notification, and its payload with it,
                // before the handler runs.
                std::string payload = n->extra;
                PQfreemem(n);
                std::function<void(const std::string&)> handler;
                {
                    std::lock_guard lock(handlerMutex_);
                    // The handler is called on a copy with the lock released, so it may itself
                    // call setNotificationHandler() without a deadlock.
                    handler = handler_;
                }
                if (handler) handler(payload);
            }
        }
    }

    // The rows the planner believes the records table holds; none if it was never analysed.
    static std::optional<std::int64_t> tableRows(PGconn* conn) {
        ResultPtr r(PQexec(conn, "SELECT reltuples::BIGINT FROM pg_class WHERE oid = 'records'::regclass"), PQclear);
        if (PQresultStatus(r.get()) != PGRES_TUPLES_OK || PQntuples(r.get()) != 1) return std::nullopt;
        const auto rows = i64(r.get(), 0, 0);
        // PostgreSQL marks a table that was never analysed with a negative count, which is
        // answered as none.
        return rows < 0 ? std::nullopt : std::optional(rows);
    }
    static constexpr std::int64_t kFirstAnalysis = 200;

    // Members are destroyed in reverse order, but the listener thread has already been joined in
    // the destructor body, so it never sees them go.
    std::string conninfo_;
    std::atomic<std::int64_t> writtenSinceAnalysis_{0};
    std::atomic<std::int64_t> rowsAtAnalysis_{0};
    std::atomic<bool> analysing_{false};
    std::mutex poolMutex_;
    std::vector<ConnPtr> pool_;
    std::mutex handlerMutex_;
    std::function<void(const std::string&)> handler_;
    std::thread listener_;
    std::atomic<bool> stopping_{false};
    int wake_[2] = {-1, -1};
};

// Defined here, after PostgreSQLStorage, because it needs that class's full definition.
PostgreSQLTransaction::~PostgreSQLTransaction() {
    if (!finished_) {
        // Sent directly, not through query(), which would first write the records still held back.
        ResultPtr r(PQexec(conn_.get(), "ROLLBACK"), PQclear);
    }
    // Runs after commit and rollback alike; giveBack() decides by the connection's state whether
    // it can be reused.
    storage_.giveBack(std::move(conn_));
}

Status PostgreSQLTransaction::commit() {
    for (const auto& [owner, sequence] : sequences_) {
        // Equal when the transaction took a single number, which the UPDATE in nextSequence() has
        // already stored. The owner's row is still locked, so no other writer can have moved it.
        if (sequence == writtenSequences_[owner]) continue;
        if (auto s = exec("UPDATE accounts SET sequence = $2 WHERE id = $1", Params() << owner << sequence); !s) return s;
    }
    // Going through query() writes the remaining records first, also in a transaction that only
    // saved records and ran no other statement.
    auto r = query("COMMIT", Params());
    // Set before the result is checked, as a COMMIT that fails ends the transaction too. If
    // writing the held-back records failed, COMMIT was not sent; the connection is then not idle,
    // and giveBack() drops it, which rolls the transaction back.
    finished_ = true;
    if (!r) return r.error();
    // COMMIT of a transaction that already failed answers ROLLBACK, and nothing was kept.
    if (std::string_view(PQcmdStatus(r->get())) != "COMMIT") return pgError(c(), "commit rolled back");
    // Only after a confirmed commit and before the destructor returns the connection. The changes
    // are already durable, so a failed analysis does not alter the answer, though the caller waits
    // for it.
    storage_.noteRecordsWritten(c(), recordsWritten_);
    return {};
}

}  // namespace

// Returns a storage only when the schema is ready and the listener runs. If setUp() fails, the
// half-prepared object is destroyed here and the error passed on.
Result<std::shared_ptr<NimbraStorage>> openPostgreSQLStorage(const std::string& conninfo) {
    auto storage = std::make_shared<PostgreSQLStorage>(conninfo);
    if (auto s = storage->setUp(); !s) return s.error();
    return std::shared_ptr<NimbraStorage>(storage);
}

}  // namespace outside::nimbra
