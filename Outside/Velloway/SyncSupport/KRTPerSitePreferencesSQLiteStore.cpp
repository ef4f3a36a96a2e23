/*
 * Keeps per-site values as SQLite rows keyed by preference and domain, each with the name and
 * archive of its cloud record when it has one. The instance calls copy their arguments into a
 * block on the serial queue; the block holds the store alive, runs its SQL through Impl's helpers
 * and then calls the completion. Changes made of several statements run in one transaction, so a
 * failed step undoes the earlier ones. A local write keeps the row's record, a local removal moves
 * it to the tombstones, and a fetched record replaces value and record together.
 */
#include "Outside/Velloway/SyncSupport/KRTPerSitePreferencesSQLiteStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>

#include "Outside/Base/Coding.h"
#include "Outside/Log/Log.h"
#include "Outside/Nimbra/QSError.h"
#include "Outside/Nimbra/QSRecordArchive.h"

namespace {

constexpr int kSchemaVersion = 1;
// The default value of a preference is kept under this domain; real domains are never empty.
const std::string kNoDomain;

// IF NOT EXISTS lets open() run this on a file that already has the tables. Domain is NOT NULL
// because SQLite treats NULLs in such a key as distinct, so ON CONFLICT would never match a
// default row stored with NULL. The index on record_name is not unique; one row per record is kept
// by the save code.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS preference_values(preference TEXT NOT NULL, domain TEXT NOT NULL, value BLOB NOT NULL,
  record_name TEXT, sync_data BLOB, PRIMARY KEY(preference, domain));
CREATE INDEX IF NOT EXISTS preference_values_by_record ON preference_values(record_name);
CREATE TABLE IF NOT EXISTS tombstones(record_name TEXT PRIMARY KEY, sync_data BLOB NOT NULL);
)sql";

// The message is read from the connection, so this must run before the Impl holding it is
// destroyed. A null db means SQLite could not even allocate a handle.
outside::Error storeError(sqlite3* db, const std::string& what) {
    return outside::Error::withDescription("KRTPerSitePreferencesSQLiteStore", 1, what + ": " + (db ? sqlite3_errmsg(db) : "no database"));
}

// Turns a record field into a storable value, or nothing for the other field types, which makes
// the save refuse the record. Bytes count as an archive only if they decode to a dictionary: the
// single byte 0x05 is valid CBOR for the number 5, yet it stays a one-byte data value.
std::optional<outside::Value> valueOf(const QSRecordValue& v) {
    if (auto* s = v.asString()) return outside::Value(*s);
    if (auto i = std::get_if<std::int64_t>(&v.storage())) return outside::Value(*i);
    if (auto d = std::get_if<double>(&v.storage())) return outside::Value(*d);
    if (auto* data = v.asData()) {
        // Dictionaries travel archived; anything else that is bytes stays bytes.
        if (auto decoded = outside::cbor::decode(*data); decoded && decoded->isDictionary()) return *decoded;
        return outside::Value(*data);
    }
    return std::nullopt;
}

// The encrypted field wins. If it exists but is not text, the plain field of the same name is not
// tried. The result points into the record, so the record must outlive it.
const std::string* stringField(const QSRecord& r, const char* key) {
    auto it = r.encryptedValues().find(key);
    if (it != r.encryptedValues().end()) return it->second.asString();
    const auto* plain = r.objectForKey(key);
    return plain ? plain->asString() : nullptr;
}

}  // namespace

// Once open() has returned, the connection is used only from blocks on the queue, which is why the
// helpers take no lock.
struct KRTPerSitePreferencesSQLiteStore::Impl {
    sqlite3* db = nullptr;
    outside::dispatch::QueuePtr queue;

    // Closing a null handle does nothing, so this also suits an open that failed early.
    ~Impl() { sqlite3_close_v2(db); }

    // Runs one statement that returns no rows; a row would count as failure, since only
    // SQLITE_DONE gives true. Texts fill the parameters from ?1 on and the blob goes to blobIndex,
    // which must be given with it: two texts take ?1 and ?2, so the blob is 3. Changing no rows is
    // still success.
    bool exec(const char* sql, const std::vector<std::optional<std::string>>& text, const std::optional<outside::Data>& blob = std::nullopt,
              int blobIndex = 0) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) return false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            // A missing text is left unbound, which SQLite reads as NULL.
            if (text[i]) {
                // SQLITE_TRANSIENT makes SQLite take its own copy of the bytes.
                sqlite3_bind_text(stmt, static_cast<int>(i + 1), text[i]->data(), static_cast<int>(text[i]->size()), SQLITE_TRANSIENT);
            }
        }
        if (blob) sqlite3_bind_blob(stmt, blobIndex, blob->data(), static_cast<int>(blob->size()), SQLITE_TRANSIENT);
        int rc = sqlite3_step(stmt);
        sqlite3_finalize(stmt);
        return rc == SQLITE_DONE;
    }

    // Runs a query; `row` is called for each row.
    bool query(const char* sql, const std::vector<std::string>& text, const std::function<void(sqlite3_stmt*)>& row) {
        // The row callback must copy what it needs, because column pointers die at the next step.
        // It must not step or finalize the statement itself. On false, rows read before the error
        // have already been handed over.
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) return false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            sqlite3_bind_text(stmt, static_cast<int>(i + 1), text[i].data(), static_cast<int>(text[i].size()), SQLITE_TRANSIENT);
        }
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) row(stmt);
        sqlite3_finalize(stmt);
        return rc == SQLITE_DONE;
    }

    static outside::Data blob(sqlite3_stmt* s, int c) {
        // SQLite returns null for a zero-length blob as well as for NULL, and both become empty
        // data here.
        auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(s, c));
        return p ? outside::Data(p, p + sqlite3_column_bytes(s, c)) : outside::Data();
    }
    static std::string text(sqlite3_stmt* s, int c) {
        auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
        return p ? std::string(p) : std::string();
    }

    // Commits when work returns true and rolls back when it returns false. Calls cannot be nested,
    // since SQLite refuses BEGIN inside a transaction.
    bool transaction(const std::function<bool()>& work) {
        // IMMEDIATE takes the write lock at once, so waiting for another process happens here and
        // not halfway through the work.
        if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
        if (!work()) {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            return false;
        }
        return sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
};

std::filesystem::path KRTPerSitePreferencesSQLiteStore::defaultDatabaseURL() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    // An empty XDG_DATA_HOME counts as unset. With it set to /data the file is
    // /data/lumora/PerSitePreferences.db; without it and with HOME=/home/u it is
    // /home/u/.local/share/lumora/PerSitePreferences.db.
    std::filesystem::path base = xdg && *xdg ? std::filesystem::path(xdg) : std::filesystem::path(home ? home : "/tmp") / ".local" / "share";
    return base / "lumora" / "PerSitePreferences.db";
}

const std::vector<std::string>& KRTPerSitePreferencesSQLiteStore::staticSyncablePerSiteSettings() {
    static const std::vector<std::string> names{KRTPerSitePreferenceNamePageZoomHalvoOS};
    return names;
}

bool KRTPerSitePreferencesSQLiteStore::isPreferenceSyncable(const std::string& preference) {
    const auto& names = staticSyncablePerSiteSettings();
    return std::find(names.begin(), names.end(), preference) != names.end();
}

KRTPerSitePreferencesSQLiteStore::KRTPerSitePreferencesSQLiteStore(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
KRTPerSitePreferencesSQLiteStore::~KRTPerSitePreferencesSQLiteStore() = default;

outside::Result<std::shared_ptr<KRTPerSitePreferencesSQLiteStore>> KRTPerSitePreferencesSQLiteStore::open(const std::filesystem::path& path) {
    std::error_code ec;
    // The error code keeps this from throwing; a directory that could not be made shows up as a
    // failed open just below.
    std::filesystem::create_directories(path.parent_path(), ec);
    auto impl = std::make_unique<Impl>();
    // SQLite usually hands back a handle even on failure; it supplies the message and is closed
    // when impl goes out of scope.
    if (sqlite3_open_v2(path.c_str(), &impl->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        return storeError(impl->db, "open");
    }
    // Waits up to 5000 ms for a lock held by another connection. It is set before the first
    // statement so that the setup below waits too.
    sqlite3_busy_timeout(impl->db, 5000);
    sqlite3_stmt* version = nullptr;
    int current = 0;
    if (sqlite3_prepare_v2(impl->db, "PRAGMA user_version", -1, &version, nullptr) == SQLITE_OK && sqlite3_step(version) == SQLITE_ROW) {
        current = sqlite3_column_int(version, 0);
    }
    sqlite3_finalize(version);
    // A new file reports 0 and a current one 1, and both go on; a file at 2 is refused before
    // anything in it is changed.
    if (current > kSchemaVersion) return storeError(impl->db, "written by a newer version");
    // The switch to WAL has to come before the transaction, as SQLite cannot make it inside one.
    // Tables and version number are then committed together, so a file never carries the number
    // without the tables.
    if (sqlite3_exec(impl->db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) != SQLITE_OK ||
        !impl->transaction([&] {
            return sqlite3_exec(impl->db, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK &&
                   sqlite3_exec(impl->db, "PRAGMA user_version=1", nullptr, nullptr, nullptr) == SQLITE_OK;
        })) {
        return storeError(impl->db, "create schema");
    }
    impl->queue = outside::dispatch::Queue::makeSerial("com.zantic.Velloway.PerSitePreferencesStore");
    // The constructor is private, so make_shared cannot reach it. A shared_ptr must own the store,
    // because its calls use shared_from_this().
    return std::shared_ptr<KRTPerSitePreferencesSQLiteStore>(new KRTPerSitePreferencesSQLiteStore(std::move(impl)));
}

std::shared_ptr<KRTPerSitePreferencesSQLiteStore> KRTPerSitePreferencesSQLiteStore::sharedStore() {
    // The static is initialised once, even with several threads calling. A failed open is kept as
    // well: later calls get the same null and do not try again.
    static const std::shared_ptr<KRTPerSitePreferencesSQLiteStore> shared = [] {
        auto opened = open(defaultDatabaseURL());
        if (!opened) {
            static const outside::log::Handle log("com.zantic.Velloway", "PerSitePreferences");
            log.error("Could not open the per-site preferences: {}", {outside::log::Pub(opened.error().debugDescription())});
            return std::shared_ptr<KRTPerSitePreferencesSQLiteStore>();
        }
        return *opened;
    }();
    return shared;
}

void KRTPerSitePreferencesSQLiteStore::setPreferenceValue(std::string preference, std::optional<std::string> domain, outside::Value value,
                                                          std::function<void(bool)> completion) {
    impl_->queue->async([self = shared_from_this(), preference, domain, value, completion] {
        auto bytes = outside::cbor::encode(value);
        // The upsert touches only the value, so record_name and sync_data survive a local edit and
        // getSyncDataForPreference still finds the matched record. INSERT OR REPLACE would drop
        // both. A value that cannot be encoded reports false and writes nothing.
        bool ok = bytes && self->impl_->exec(
                               "INSERT INTO preference_values(preference, domain, value) VALUES(?1, ?2, ?3) "
                               "ON CONFLICT(preference, domain) DO UPDATE SET value = excluded.value",
                               {preference, domain.value_or(kNoDomain)}, *bytes, 3);
        if (completion) completion(ok);
    });
}

void KRTPerSitePreferencesSQLiteStore::removePreferenceValue(std::string preference, std::optional<std::string> domain,
                                                             std::function<void(bool)> completion) {
    impl_->queue->async([self = shared_from_this(), preference, domain, completion] {
        auto& impl = *self->impl_;
        const std::string d = domain.value_or(kNoDomain);
        // Reading the record, writing its tombstone and deleting the row succeed or fail as one;
        // otherwise a failure in between could lose the record's data. Removing a value that does
        // not exist reports true.
        bool ok = impl.transaction([&] {
            std::optional<std::pair<std::string, outside::Data>> synced;
            if (!impl.query("SELECT record_name, sync_data FROM preference_values WHERE preference = ?1 AND domain = ?2 AND record_name IS NOT NULL",
                            {preference, d}, [&](sqlite3_stmt* s) { synced.emplace(Impl::text(s, 0), Impl::blob(s, 1)); })) {
                return false;
            }
            // An older tombstone for the same record name is replaced by the row's current sync
            // data.
            if (synced && !impl.exec("INSERT OR REPLACE INTO tombstones(record_name, sync_data) VALUES(?1, ?2)", {synced->first},
                                     synced->second, 2)) {
                return false;
            }
            return impl.exec("DELETE FROM preference_values WHERE preference = ?1 AND domain = ?2", {preference, d});
        });
        if (completion) completion(ok);
    });
}

void KRTPerSitePreferencesSQLiteStore::getPreferenceValue(std::string preference, std::optional<std::string> domain,
                                                          std::function<void(std::optional<outside::Value>)> completion) {
    impl_->queue->async([self = shared_from_this(), preference, domain, completion] {
        // Stays empty when there is no row, when the bytes do not decode and when the query fails.
        // There is no fallback to the preference's default; a caller that wants it asks again
        // without a domain.
        std::optional<outside::Value> out;
        self->impl_->query("SELECT value FROM preference_values WHERE preference = ?1 AND domain = ?2", {preference, domain.value_or(kNoDomain)},
                           [&](sqlite3_stmt* s) {
                               if (auto v = outside::cbor::decode(Impl::blob(s, 0))) out = *v;
                           });
        // The getters call their completion without testing it, so it must not be empty, unlike in
        // the calls that change data.
        completion(out);
    });
}

void KRTPerSitePreferencesSQLiteStore::getSyncDataForPreference(std::string preference, std::optional<std::string> domain,
                                                                std::function<void(std::optional<outside::Data>, bool)> completion) {
    impl_->queue->async([self = shared_from_this(), preference, domain, completion] {
        std::optional<outside::Data> out;
        // No data with true means the value has no record; no data with false means the read
        // failed.
        bool ok = self->impl_->query("SELECT sync_data FROM preference_values WHERE preference = ?1 AND domain = ?2 AND sync_data IS NOT NULL",
                                     {preference, domain.value_or(kNoDomain)}, [&](sqlite3_stmt* s) { out = Impl::blob(s, 0); });
        completion(out, ok);
    });
}

void KRTPerSitePreferencesSQLiteStore::getDeletedSkyledgerSyncDataForRecordName(std::string recordName,
                                                                                std::function<void(std::optional<outside::Data>, bool)> completion) {
    impl_->queue->async([self = shared_from_this(), recordName, completion] {
        std::optional<outside::Data> out;
        // Reading leaves the tombstone in place; removeTombstoneWithRecordName deletes it.
        bool ok = self->impl_->query("SELECT sync_data FROM tombstones WHERE record_name = ?1", {recordName},
                                     [&](sqlite3_stmt* s) { out = Impl::blob(s, 0); });
        completion(out, ok);
    });
}

void KRTPerSitePreferencesSQLiteStore::getAllPreferenceInformationForPreference(
    std::string preference, std::function<void(std::vector<PreferenceInformation>, bool)> completion) {
    impl_->queue->async([self = shared_from_this(), preference, completion] {
        std::vector<PreferenceInformation> out;
        bool ok = self->impl_->query("SELECT domain, value FROM preference_values WHERE preference = ?1 ORDER BY domain", {preference},
                                     [&](sqlite3_stmt* s) {
                                         auto d = Impl::text(s, 0);
                                         auto v = outside::cbor::decode(Impl::blob(s, 1));
                                         // A value that does not decode is left out, while the
                                         // result still reports true.
                                         if (v) out.push_back({d.empty() ? std::nullopt : std::optional(d), *v});
                                     });
        completion(std::move(out), ok);
    });
}

void KRTPerSitePreferencesSQLiteStore::getAllDomainsConfiguredForPreference(std::string preference,
                                                                            std::function<void(std::set<std::string>, bool)> completion) {
    impl_->queue->async([self = shared_from_this(), preference, completion] {
        std::set<std::string> domains;
        // Values are not decoded here, so a domain whose value cannot be decoded is still listed.
        bool ok = self->impl_->query("SELECT domain FROM preference_values WHERE preference = ?1 AND domain != ''", {preference},
                                     [&](sqlite3_stmt* s) { domains.insert(Impl::text(s, 0)); });
        completion(std::move(domains), ok);
    });
}

void KRTPerSitePreferencesSQLiteStore::savePerSiteSettingSkyledgerRecordToDisk(QSRecord record, std::function<void(bool)> completion) {
    impl_->queue->async([self = shared_from_this(), record = std::move(record), completion] {
        // Both pointers refer into the record captured by this block, which keeps them valid until
        // it ends.
        const auto* preference = stringField(record, KRTCloudPerSiteSettingName);
        const auto* domain = stringField(record, KRTCloudPerSiteSettingDomain);
        // The value is looked up among the encrypted fields only, whereas name and domain may also
        // be plain.
        auto valueField = record.encryptedValues().find(KRTCloudPerSiteSettingValue);
        std::optional<outside::Value> value;
        if (valueField != record.encryptedValues().end()) value = valueOf(valueField->second);
        // A record this store cannot read is refused rather than half applied.
        if (record.recordType() != KRTCloudPerSiteSettingRecordType || !preference || preference->empty() || !value) {
            if (completion) completion(false);
            return;
        }
        auto bytes = outside::cbor::encode(*value);
        auto& impl = *self->impl_;
        bool ok = bytes && impl.transaction([&] {
            // If record R moves from a.com to b.com, the a.com row is deleted here and the b.com
            // row written below; without this step both would carry R. A failure further down
            // brings the old row back.
            const auto name = record.recordID().recordName;
            // The record may have moved to another domain key: one row per record name.
            if (!impl.exec("DELETE FROM preference_values WHERE record_name = ?1", {name})) return false;
            // The record is live again, so an earlier local removal of it no longer counts.
            if (!impl.exec("DELETE FROM tombstones WHERE record_name = ?1", {name})) return false;
            sqlite3_stmt* stmt = nullptr;
            // Prepared by hand because exec() binds one blob and this row has two, the value and
            // the archived record. On conflict the fetched value and record replace whatever the
            // row held, including a value set locally.
            if (sqlite3_prepare_v2(impl.db,
                                   "INSERT INTO preference_values(preference, domain, value, record_name, sync_data) VALUES(?1, ?2, ?3, ?4, ?5) "
                                   "ON CONFLICT(preference, domain) DO UPDATE SET value = excluded.value, record_name = excluded.record_name, "
                                   "sync_data = excluded.sync_data",
                                   -1, &stmt, nullptr) != SQLITE_OK) {
                return false;
            }
            // A record without a domain sets the preference's default.
            const std::string d = domain ? *domain : kNoDomain;
            const auto archive = QSArchiveRecord(record);
            sqlite3_bind_text(stmt, 1, preference->c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(stmt, 2, d.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_blob(stmt, 3, bytes->data(), static_cast<int>(bytes->size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(stmt, 4, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_blob(stmt, 5, archive.data(), static_cast<int>(archive.size()), SQLITE_TRANSIENT);
            int rc = sqlite3_step(stmt);
            sqlite3_finalize(stmt);
            return rc == SQLITE_DONE;
        });
        if (completion) completion(ok);
    });
}

void KRTPerSitePreferencesSQLiteStore::removePreferenceValueWithRecordName(std::string recordName, std::function<void(bool)> completion) {
    impl_->queue->async([self = shared_from_this(), recordName, completion] {
        // Leaves no tombstone, unlike removePreferenceValue.
        bool ok = self->impl_->exec("DELETE FROM preference_values WHERE record_name = ?1", {recordName});
        // The change count belongs to the last statement that completed, so it is read right after
        // the delete and only if that succeeded.
        bool removed = ok && sqlite3_changes(self->impl_->db) > 0;
        if (completion) completion(removed);
    });
}

void KRTPerSitePreferencesSQLiteStore::removeTombstoneWithRecordName(std::string recordName, std::function<void(bool)> completion) {
    impl_->queue->async([self = shared_from_this(), recordName, completion] {
        // Also true when there was no such tombstone.
        bool ok = self->impl_->exec("DELETE FROM tombstones WHERE record_name = ?1", {recordName});
        if (completion) completion(ok);
    });
}

void KRTPerSitePreferencesSQLiteStore::removeAllSyncData(std::function<void(bool)> completion) {
    impl_->queue->async([self = shared_from_this(), completion] {
        auto& impl = *self->impl_;
        bool ok = impl.transaction([&] {
            // With record_name cleared, a later removePreferenceValue on these rows leaves no
            // tombstone.
            return impl.exec("UPDATE preference_values SET record_name = NULL, sync_data = NULL", {}) && impl.exec("DELETE FROM tombstones", {});
        });
        if (completion) completion(ok);
    });
}

void KRTPerSitePreferencesSQLiteStore::removeAllSkyledgerRecordsWithCompletionHandler(std::function<void(bool)> completion) {
    impl_->queue->async([self = shared_from_this(), completion] {
        auto& impl = *self->impl_;
        bool ok = impl.transaction([&] {
            // Values that never had a record stay. One edited locally after syncing goes too,
            // since the edit kept its record_name. After removeAllSyncData no row matches, so that
            // call must not come first if the values are to go.
            return impl.exec("DELETE FROM preference_values WHERE record_name IS NOT NULL", {}) && impl.exec("DELETE FROM tombstones", {});
        });
        if (completion) completion(ok);
    });
}
