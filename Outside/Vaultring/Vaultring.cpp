#include "Outside/Vaultring/Vaultring.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "Outside/Base/FileSystem.h"
#include "Outside/Base/UUID.h"
#include "Outside/Crypto/AesGcm.h"
#include "Outside/Crypto/HmacSha256.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Log/Log.h"
#include "Outside/Vaultring/MasterKey.h"
#include "Outside/Vaultring/VaultringError.h"

namespace outside::vaultring {
namespace {

using log::Pub;

// "LVRT": marks the file as ours, so that a foreign database is never mistaken for a store.
constexpr std::int32_t kApplicationID = 0x4C565254;
constexpr std::int32_t kSchemaVersion = 1;
constexpr std::string_view kKeyCheckPlaintext = "vaultring key check";
constexpr std::size_t kTagSize = 16;

const log::Handle& vaultLog() {
    static const log::Handle handle("com.zantic.Vaultring", "Store");
    return handle;
}

bool isBusy(int code) { return (code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED; }

Error storageError(sqlite3* db, int code, std::string_view what) {
    std::string message(what);
    message += ": ";
    message += db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    if (isBusy(code)) message += " (another program holds the password store locked; try again later)";
    auto error = makeError(isBusy(code) ? ErrorCode::StoreBusy : ErrorCode::StorageFailed, message);
    error.set("sqliteCode", Value(static_cast<std::int64_t>(code)));
    return error;
}

void appendField(crypto::SecureBytes& out, crypto::ByteView field) {
    auto n = static_cast<std::uint32_t>(field.size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    out.insert(out.end(), field.begin(), field.end());
}

bool readField(crypto::ByteView& in, crypto::ByteView& field) {
    if (in.size() < 4) return false;
    std::uint32_t n = 0;
    for (int i = 0; i < 4; ++i) n |= static_cast<std::uint32_t>(in[static_cast<std::size_t>(i)]) << (8 * i);
    if (in.size() - 4 < n) return false;
    field = in.subspan(4, n);
    in = in.subspan(4 + n);
    return true;
}

std::string additionalData(std::string_view id, std::string_view group) {
    std::string aad = "vaultring.item.v1";
    aad.push_back('\0');
    aad += id;
    aad.push_back('\0');
    aad += group;
    return aad;
}

// A prepared statement, reset and cleared when the holder goes away.
class Stmt {
public:
    explicit Stmt(sqlite3_stmt* s) : s_(s) {}
    ~Stmt() {
        if (s_) {
            sqlite3_reset(s_);
            sqlite3_clear_bindings(s_);
        }
    }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    sqlite3_stmt* get() const { return s_; }
    void text(int i, std::string_view v) { sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT); }
    void blob(int i, crypto::ByteView v) {
        sqlite3_bind_blob(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    }
    void integer(int i, std::int64_t v) { sqlite3_bind_int64(s_, i, v); }
    void real(int i, double v) { sqlite3_bind_double(s_, i, v); }
    std::string columnText(int c) const {
        auto p = sqlite3_column_text(s_, c);
        return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(s_, c))) : std::string();
    }
    crypto::ByteView columnBlob(int c) const {
        auto p = static_cast<const std::uint8_t*>(sqlite3_column_blob(s_, c));
        return {p, static_cast<std::size_t>(sqlite3_column_bytes(s_, c))};
    }

private:
    sqlite3_stmt* s_;
};

struct Row {
    std::string id;
    std::string group;
};

}  // namespace

struct Vaultring::Impl {
    std::recursive_mutex mutex;
    sqlite3* db = nullptr;
    std::filesystem::path path;
    std::optional<Error> setAside;
    std::optional<MasterKey> key;
    int transactionDepth = 0;
    std::map<std::string, sqlite3_stmt*, std::less<>> statements;

    ~Impl() {
        for (auto& [sql, s] : statements) sqlite3_finalize(s);
        if (db) sqlite3_close_v2(db);
    }

    Result<sqlite3_stmt*> prepare(std::string_view sql) {
        if (auto it = statements.find(sql); it != statements.end()) return it->second;
        sqlite3_stmt* s = nullptr;
        int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &s, nullptr);
        if (rc != SQLITE_OK) return storageError(db, rc, "Could not prepare a statement");
        statements.emplace(std::string(sql), s);
        return s;
    }

    Status exec(const char* sql) {
        char* message = nullptr;
        int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
        if (rc == SQLITE_OK) return {};
        std::string text = message ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        if (isBusy(rc)) text += " (another program holds the password store locked; try again later)";
        auto error = makeError(isBusy(rc) ? ErrorCode::StoreBusy : ErrorCode::StorageFailed, text);
        error.set("sqliteCode", Value(static_cast<std::int64_t>(rc)));
        return error;
    }

    Status transaction(const std::function<Status()>& work) {
        std::lock_guard lock(mutex);
        const int depth = transactionDepth;
        const std::string savepoint = "vaultring_" + std::to_string(depth);
        if (auto s = exec(depth == 0 ? "BEGIN IMMEDIATE" : ("SAVEPOINT " + savepoint).c_str()); !s) return s;
        ++transactionDepth;
        Status result;
        try {
            result = work();
        } catch (...) {
            --transactionDepth;
            rollback(depth, savepoint);
            throw;
        }
        --transactionDepth;
        if (result) {
            auto committed = exec(depth == 0 ? "COMMIT" : ("RELEASE " + savepoint).c_str());
            if (committed) return result;
            result = committed;
        }
        rollback(depth, savepoint);
        return result;
    }

    void rollback(int depth, const std::string& savepoint) {
        if (depth == 0) {
            if (!sqlite3_get_autocommit(db)) (void)exec("ROLLBACK");
        } else {
            (void)exec(("ROLLBACK TO " + savepoint).c_str());
            (void)exec(("RELEASE " + savepoint).c_str());
        }
    }

    std::vector<std::uint8_t> tag(char kind, std::string_view group, std::string_view value) const {
        crypto::HmacSha256 mac(key->indexKey());
        const char prefix[2] = {kind, '\0'};
        mac.update(crypto::ByteView(reinterpret_cast<const std::uint8_t*>(prefix), 2));
        mac.update(crypto::asBytes(group));
        mac.update(crypto::ByteView(reinterpret_cast<const std::uint8_t*>(prefix + 1), 1));
        mac.update(crypto::asBytes(value));
        auto full = mac.finish();
        return {full.begin(), full.begin() + kTagSize};
    }

    Result<Data> seal(const VaultringItem& item) const {
        crypto::SecureBytes plain;
        plain.reserve(16 + item.service.size() + item.account.size() + item.label.size() + item.data.size());
        appendField(plain, crypto::asBytes(item.service));
        appendField(plain, crypto::asBytes(item.account));
        appendField(plain, crypto::asBytes(item.label));
        appendField(plain, item.data);
        auto aad = additionalData(item.persistentID, item.accessGroup);
        return crypto::AesGcm::seal(key->sealingKey(), plain, crypto::asBytes(aad));
    }

    // Fills service, account, label and data of `item` (whose id and group are set) from its box.
    Status unseal(crypto::ByteView box, VaultringItem& item) const {
        auto aad = additionalData(item.persistentID, item.accessGroup);
        auto plain = crypto::AesGcm::open(key->sealingKey(), box, crypto::asBytes(aad));
        if (!plain) return makeError(ErrorCode::DecodeFailed, "An item could not be opened with the master key.");
        crypto::ByteView in(*plain);
        crypto::ByteView service, account, label, data;
        if (!readField(in, service) || !readField(in, account) || !readField(in, label) || !readField(in, data) ||
            !in.empty()) {
            return makeError(ErrorCode::DecodeFailed, "An item's sealed contents are malformed.");
        }
        item.service.assign(service.begin(), service.end());
        item.account.assign(account.begin(), account.end());
        item.label.assign(label.begin(), label.end());
        item.data.assign(data.begin(), data.end());
        return {};
    }

    // The SQL condition and bindings of a query, limited to the caller's groups.
    struct Where {
        std::string sql;
        std::vector<std::string> texts;  // bound in order before the blobs
        std::vector<std::vector<std::uint8_t>> blobs;
        std::optional<std::int64_t> synchronizable;
    };

    Result<Where> where(const CallerIdentity& caller, const VaultringQuery& query) const {
        Where w;
        std::vector<std::string> groups;
        if (query.accessGroup) {
            if (!caller.mayUseAccessGroup(*query.accessGroup)) {
                return makeError(ErrorCode::MissingEntitlement, "The caller is not entitled to this access group.");
            }
            groups.push_back(*query.accessGroup);
        } else {
            groups = caller.accessGroups;
        }
        if (groups.empty()) return makeError(ErrorCode::MissingEntitlement, "The caller has no access group.");
        // Tags are keyed per group, so each group gets its own condition with its own tags.
        w.sql = "(";
        for (std::size_t i = 0; i < groups.size(); ++i) {
            if (i) w.sql += " OR ";
            w.sql += "(access_group = ?";
            w.texts.push_back(groups[i]);
            if (query.service) {
                w.sql += " AND service_tag = ?";
                w.blobs.push_back(tag('s', groups[i], *query.service));
            }
            if (query.account) {
                w.sql += " AND account_tag = ?";
                w.blobs.push_back(tag('a', groups[i], *query.account));
            }
            w.sql += ")";
        }
        w.sql += ")";
        if (query.persistentID) {
            w.sql += " AND id = ?";
        }
        if (query.synchronizable) {
            w.sql += " AND synchronizable = ?";
            w.synchronizable = *query.synchronizable ? 1 : 0;
        }
        return w;
    }

    // Binds in the order where() wrote the placeholders.
    void bind(Stmt& st, const Where& w, const VaultringQuery& query, int& index) const {
        std::size_t blob = 0;
        for (const auto& group : w.texts) {
            st.text(index++, group);
            if (query.service) st.blob(index++, w.blobs[blob++]);
            if (query.account) st.blob(index++, w.blobs[blob++]);
        }
        if (query.persistentID) st.text(index++, *query.persistentID);
        if (w.synchronizable) st.integer(index++, *w.synchronizable);
    }

    Result<std::vector<Row>> matchingRows(const CallerIdentity& caller, const VaultringQuery& query) {
        auto w = where(caller, query);
        if (!w) return w.error();
        auto s = prepare("SELECT id, access_group FROM items WHERE " + w->sql + " ORDER BY rowid");
        if (!s) return s.error();
        Stmt st(*s);
        int index = 1;
        bind(st, *w, query, index);
        std::vector<Row> rows;
        int rc;
        while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) rows.push_back({st.columnText(0), st.columnText(1)});
        if (rc != SQLITE_DONE) return storageError(db, rc, "Could not read items");
        return rows;
    }
};

std::filesystem::path Vaultring::defaultDirectory() { return xdg::dataHome() / "lumora" / "vaultring"; }

namespace {

enum class FileState { Good, Fresh, Damaged, Foreign, Unreadable };

// Only SQLite's own verdict of damage lets a file be set aside; busy, locked, out of memory or
// an I/O error say nothing about the file's contents.
bool meansDamage(int code) { return (code & 0xff) == SQLITE_CORRUPT || (code & 0xff) == SQLITE_NOTADB; }

// Looks at an open connection: ours, empty, damaged or someone else's database. Unreadable
// (with `failure` set) when the file could not be examined at all.
FileState inspect(sqlite3* db, std::string& reason, int& failure) {
    auto classify = [&](int rc) {
        reason = sqlite3_errmsg(db);
        failure = rc;
        return meansDamage(rc) ? FileState::Damaged : FileState::Unreadable;
    };
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA application_id", -1, &s, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(s);
    if (rc != SQLITE_ROW) {
        sqlite3_finalize(s);
        return classify(rc);
    }
    const auto appID = sqlite3_column_int(s, 0);
    sqlite3_finalize(s);
    rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &s, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(s);
    if (rc != SQLITE_ROW) {
        sqlite3_finalize(s);
        return classify(rc);
    }
    auto p = sqlite3_column_text(s, 0);
    std::string check = p ? reinterpret_cast<const char*>(p) : "";
    sqlite3_finalize(s);
    if (check != "ok") {
        reason = "integrity check failed: " + check;
        return FileState::Damaged;
    }
    if (appID == kApplicationID) return FileState::Good;
    rc = sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_schema", -1, &s, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(s);
    if (rc != SQLITE_ROW) {
        sqlite3_finalize(s);
        return classify(rc);
    }
    const std::int64_t objects = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    if (objects == 0 && appID == 0) return FileState::Fresh;
    reason = "the file is a database of another program";
    return FileState::Foreign;
}

constexpr std::string_view kSetAsideMarker = ".corrupt-";

// Files set aside earlier that still sit beside the store, oldest first. They stay reported
// until the person moves or deletes them.
std::vector<std::filesystem::path> earlierSetAsideFiles(const std::filesystem::path& database) {
    std::vector<std::filesystem::path> found;
    const std::string prefix = database.filename().string() + std::string(kSetAsideMarker);
    std::error_code ec;
    for (std::filesystem::directory_iterator it(database.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const auto name = it->path().filename().string();
        if (name.rfind(prefix, 0) != 0) continue;
        if (name.ends_with("-wal") || name.ends_with("-shm")) continue;
        found.push_back(it->path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

Error setAsideError(const std::filesystem::path& moved, const std::string& reason, bool now) {
    std::string text = now ? "The password store file was damaged or foreign (" + reason + ") and has been set aside as "
                           : "A damaged password store file was set aside earlier as ";
    text += moved.string();
    text += "; a new, empty store is in use. Recover what you can from it, then move or delete it to dismiss this message.";
    auto report = makeError(ErrorCode::DamagedStore, text);
    report.set("setAsidePath", Value(moved.string()));
    report.set("setAsideDuringThisOpen", Value(now));
    return report;
}

// Creates the database file owner-only before SQLite does, so that it and the journal files
// SQLite derives from its mode are never readable by others; an existing file is tightened.
Status restrictStoreFiles(const std::filesystem::path& database, bool create) {
    int fd = ::open(database.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0600);
    if (fd < 0) {
        if (errno == ENOENT && !create) return {};
        return makeError(ErrorCode::StorageFailed, "Could not open the store: " + std::string(std::strerror(errno)));
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && (st.st_mode & 077) != 0) ::fchmod(fd, 0600);
    ::close(fd);
    for (const char* suffix : {"-wal", "-shm"}) {
        auto journal = database;
        journal += suffix;
        if (::stat(journal.c_str(), &st) == 0 && (st.st_mode & 077) != 0) ::chmod(journal.c_str(), 0600);
    }
    return {};
}

Result<std::filesystem::path> setAsideFiles(const std::filesystem::path& database) {
    const auto stamp = std::to_string(static_cast<long long>(dispatch::wallNow().unixSeconds()));
    std::filesystem::path target;
    for (int n = 1;; ++n) {
        target = database;
        target += std::string(kSetAsideMarker) + stamp + (n > 1 ? "-" + std::to_string(n) : "");
        std::error_code ec;
        if (!std::filesystem::exists(target, ec)) break;
    }
    std::error_code ec;
    std::filesystem::rename(database, target, ec);
    if (ec) return makeError(ErrorCode::StorageFailed, "Could not set the damaged store aside: " + ec.message());
    for (const char* suffix : {"-wal", "-shm"}) {
        auto journal = database;
        journal += suffix;
        auto journalTarget = target;
        journalTarget += suffix;
        if (std::filesystem::exists(journal, ec)) std::filesystem::rename(journal, journalTarget, ec);
    }
    return target;
}

Result<sqlite3*> openConnection(const std::filesystem::path& path, bool create, int busyTimeoutMilliseconds) {
    sqlite3* db = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        auto error = storageError(db, rc, "Could not open the store");
        sqlite3_close_v2(db);
        if (rc == SQLITE_CANTOPEN) error.code = static_cast<std::int64_t>(ErrorCode::ItemNotFound);
        return error;
    }
    sqlite3_busy_timeout(db, busyTimeoutMilliseconds);
    sqlite3_extended_result_codes(db, 1);
    return db;
}

}  // namespace

Result<std::shared_ptr<Vaultring>> Vaultring::open(const Options& options) {
    if (options.directory.empty()) return makeError(ErrorCode::InvalidArgument, "No store directory was given.");
    if (options.createIfNeeded) {
        if (auto s = createDirectories(options.directory); !s) return s.error();
    }
    auto impl = std::make_unique<Impl>();
    impl->path = options.directory / kDatabaseFileName;
    const int busyTimeout = static_cast<int>(options.busyTimeout.count());

    if (auto s = restrictStoreFiles(impl->path, options.createIfNeeded); !s) return s.error();
    auto connection = openConnection(impl->path, options.createIfNeeded, busyTimeout);
    if (!connection) return connection.error();
    impl->db = *connection;

    std::string reason;
    int failure = SQLITE_OK;
    auto state = inspect(impl->db, reason, failure);
    if (state == FileState::Unreadable) return storageError(impl->db, failure, "Could not read the store");
    if (state == FileState::Damaged || state == FileState::Foreign) {
        sqlite3_close_v2(impl->db);
        impl->db = nullptr;
        auto moved = setAsideFiles(impl->path);
        if (!moved) return moved.error();
        vaultLog().error("Store file was damaged or foreign ({}); set aside as {}", {Pub(reason), Pub(moved->string())});
        impl->setAside = setAsideError(*moved, reason, true);
        if (!options.createIfNeeded) return *impl->setAside;
        if (auto s = restrictStoreFiles(impl->path, true); !s) return s.error();
        connection = openConnection(impl->path, true, busyTimeout);
        if (!connection) return connection.error();
        impl->db = *connection;
        state = FileState::Fresh;
    } else if (auto earlier = earlierSetAsideFiles(impl->path); !earlier.empty()) {
        impl->setAside = setAsideError(earlier.back(), {}, false);
    }

    // WAL with full syncs: a commit is on disk when it returns, and a killed writer leaves the
    // last committed state.
    if (auto s = impl->exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA secure_delete=ON"); !s) {
        return s.error();
    }
    auto schema = impl->transaction([&]() -> Status {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(impl->db, "PRAGMA user_version", -1, &s, nullptr);
        int version = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : -1;
        sqlite3_finalize(s);
        if (version == kSchemaVersion) return {};
        if (version > kSchemaVersion) {
            return makeError(ErrorCode::StorageFailed, "The store was written by a newer version of this program.");
        }
        return impl->exec(
            "PRAGMA application_id = 1280725588;"
            "CREATE TABLE meta(key TEXT PRIMARY KEY, value BLOB NOT NULL);"
            "CREATE TABLE items(rowid INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE, access_group TEXT NOT NULL,"
            " service_tag BLOB NOT NULL, account_tag BLOB NOT NULL, synchronizable INTEGER NOT NULL,"
            " created REAL NOT NULL, modified REAL NOT NULL, sealed BLOB NOT NULL);"
            "CREATE UNIQUE INDEX items_identity ON items(access_group, service_tag, account_tag);"
            "PRAGMA user_version = 1;");
    });
    if (!schema) return schema.error();
    static_assert(kApplicationID == 1280725588);

    // The key check tells "wrong key" apart from "damaged item".
    auto keyStatus = impl->transaction([&]() -> Status {
        auto read = impl->prepare("SELECT value FROM meta WHERE key = 'keycheck'");
        if (!read) return read.error();
        std::optional<Data> check;
        {
            Stmt st(*read);
            if (sqlite3_step(st.get()) == SQLITE_ROW) {
                auto b = st.columnBlob(0);
                check = Data(b.begin(), b.end());
            }
        }
        std::optional<Row> sealedRow;
        Data sealedBox;
        if (!check) {
            auto any = impl->prepare("SELECT id, access_group, sealed FROM items ORDER BY rowid LIMIT 1");
            if (!any) return any.error();
            Stmt st(*any);
            int rc = sqlite3_step(st.get());
            if (rc == SQLITE_ROW) {
                sealedRow = Row{st.columnText(0), st.columnText(1)};
                auto b = st.columnBlob(2);
                sealedBox.assign(b.begin(), b.end());
            } else if (rc != SQLITE_DONE) {
                return storageError(impl->db, rc, "Could not read items");
            }
        }
        // A new key may only be made for a store with nothing sealed in it: under any other
        // key the items already there could never be opened again.
        const bool mayCreate = !check && !sealedRow && options.createIfNeeded;
        auto key = MasterKey::loadOrCreate(options.directory / kKeyFileName, mayCreate);
        if (!key) {
            if (sealedRow || check) {
                auto error = makeError(ErrorCode::KeyUnavailable,
                                       "The password store holds items sealed under a master key that is not available (" +
                                           key.error().localizedDescription() +
                                           "). No new key was made; restore the key file " +
                                           (options.directory / kKeyFileName).string() + " to read them.");
                return error;
            }
            return key.error();
        }
        impl->key = std::move(*key);
        if (check) {
            auto opened = crypto::AesGcm::open(impl->key->sealingKey(), *check, crypto::asBytes("keycheck"));
            if (!opened || !std::equal(opened->begin(), opened->end(), kKeyCheckPlaintext.begin(), kKeyCheckPlaintext.end())) {
                return makeError(ErrorCode::KeyUnavailable, "The master key file does not hold the key of this store.");
            }
            return {};
        }
        if (sealedRow) {
            // The key check is gone but items remain: record a new check only when the key
            // opens them.
            VaultringItem probe;
            probe.persistentID = sealedRow->id;
            probe.accessGroup = sealedRow->group;
            if (!impl->unseal(sealedBox, probe)) {
                return makeError(ErrorCode::KeyUnavailable, "The master key file does not hold the key of this store's items.");
            }
        }
        auto box = crypto::AesGcm::seal(impl->key->sealingKey(), crypto::asBytes(kKeyCheckPlaintext), crypto::asBytes("keycheck"));
        if (!box) return box.error();
        auto write = impl->prepare("INSERT INTO meta(key, value) VALUES('keycheck', ?)");
        if (!write) return write.error();
        Stmt st(*write);
        st.blob(1, *box);
        int rc = sqlite3_step(st.get());
        return rc == SQLITE_DONE ? Status{} : Status{storageError(impl->db, rc, "Could not record the key check")};
    });
    if (!keyStatus) return keyStatus.error();
    (void)state;
    return std::shared_ptr<Vaultring>(new Vaultring(std::move(impl)));
}

Vaultring::Vaultring(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Vaultring::~Vaultring() = default;

const std::filesystem::path& Vaultring::databasePath() const { return impl_->path; }
const std::optional<Error>& Vaultring::setAsideReport() const { return impl_->setAside; }

Result<VaultringItem> Vaultring::add(const CallerIdentity& caller, VaultringItem item) {
    if (item.accessGroup.empty()) {
        if (caller.accessGroups.empty()) return makeError(ErrorCode::MissingEntitlement, "The caller has no access group.");
        item.accessGroup = caller.accessGroups.front();
    } else if (!caller.mayUseAccessGroup(item.accessGroup)) {
        return makeError(ErrorCode::MissingEntitlement, "The caller is not entitled to this access group.");
    }
    std::lock_guard lock(impl_->mutex);
    item.persistentID = UUID::random().uuidString();
    item.creationDate = item.modificationDate = dispatch::wallNow();
    auto box = impl_->seal(item);
    if (!box) return box.error();
    auto s = impl_->prepare(
        "INSERT INTO items(id, access_group, service_tag, account_tag, synchronizable, created, modified, sealed)"
        " VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
    if (!s) return s.error();
    auto status = impl_->transaction([&]() -> Status {
        Stmt st(*s);
        st.text(1, item.persistentID);
        st.text(2, item.accessGroup);
        st.blob(3, impl_->tag('s', item.accessGroup, item.service));
        st.blob(4, impl_->tag('a', item.accessGroup, item.account));
        st.integer(5, item.synchronizable ? 1 : 0);
        st.real(6, item.creationDate.secondsSinceReferenceDate);
        st.real(7, item.modificationDate.secondsSinceReferenceDate);
        st.blob(8, *box);
        int rc = sqlite3_step(st.get());
        if (rc == SQLITE_DONE) return {};
        if ((rc & 0xff) == SQLITE_CONSTRAINT) return makeError(ErrorCode::DuplicateItem, "An item with this service and account exists.");
        return storageError(impl_->db, rc, "Could not add the item");
    });
    if (!status) return status.error();
    return item;
}

Result<std::vector<VaultringItem>> Vaultring::find(const CallerIdentity& caller, const VaultringQuery& query) {
    std::lock_guard lock(impl_->mutex);
    auto w = impl_->where(caller, query);
    if (!w) return w.error();
    // A query for one item uses the indexes; one that reads a whole group or service is
    // faster as a scan in row order than as index lookups followed by a sort.
    const bool scan = !query.account && !query.persistentID;
    auto s = impl_->prepare(std::string("SELECT id, access_group, synchronizable, created, modified, sealed FROM items") +
                            (scan ? " NOT INDEXED" : "") + " WHERE " + w->sql + " ORDER BY rowid");
    if (!s) return s.error();
    Stmt st(*s);
    int index = 1;
    impl_->bind(st, *w, query, index);
    std::vector<VaultringItem> items;
    int rc;
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
        VaultringItem item;
        item.persistentID = st.columnText(0);
        item.accessGroup = st.columnText(1);
        item.synchronizable = sqlite3_column_int(st.get(), 2) != 0;
        item.creationDate = Date{sqlite3_column_double(st.get(), 3)};
        item.modificationDate = Date{sqlite3_column_double(st.get(), 4)};
        if (auto opened = impl_->unseal(st.columnBlob(5), item); !opened) {
            // One damaged row must not hide the others; it stays in the file for recovery.
            vaultLog().error("Item {} could not be opened and is skipped: {}",
                             {Pub(item.persistentID), Pub(opened.error().localizedDescription())});
            continue;
        }
        items.push_back(std::move(item));
    }
    if (rc != SQLITE_DONE) return storageError(impl_->db, rc, "Could not read items");
    return items;
}

Result<std::size_t> Vaultring::update(const CallerIdentity& caller, const VaultringQuery& query,
                                      const VaultringItemChanges& changes) {
    std::lock_guard lock(impl_->mutex);
    std::size_t changed = 0;
    auto status = impl_->transaction([&]() -> Status {
        auto items = find(caller, query);
        if (!items) return items.error();
        if (items->empty()) return makeError(ErrorCode::ItemNotFound, "No item matches.");
        auto s = impl_->prepare(
            "UPDATE items SET service_tag = ?, account_tag = ?, synchronizable = ?, modified = ?, sealed = ? WHERE id = ?");
        if (!s) return s.error();
        for (auto& item : *items) {
            if (changes.service) item.service = *changes.service;
            if (changes.account) item.account = *changes.account;
            if (changes.label) item.label = *changes.label;
            if (changes.synchronizable) item.synchronizable = *changes.synchronizable;
            if (changes.data) item.data = *changes.data;
            item.modificationDate = dispatch::wallNow();
            auto box = impl_->seal(item);
            if (!box) return box.error();
            Stmt st(*s);
            st.blob(1, impl_->tag('s', item.accessGroup, item.service));
            st.blob(2, impl_->tag('a', item.accessGroup, item.account));
            st.integer(3, item.synchronizable ? 1 : 0);
            st.real(4, item.modificationDate.secondsSinceReferenceDate);
            st.blob(5, *box);
            st.text(6, item.persistentID);
            int rc = sqlite3_step(st.get());
            if ((rc & 0xff) == SQLITE_CONSTRAINT) return makeError(ErrorCode::DuplicateItem, "An item with this service and account exists.");
            if (rc != SQLITE_DONE) return storageError(impl_->db, rc, "Could not update the item");
            ++changed;
        }
        return {};
    });
    if (!status) return status.error();
    return changed;
}

Result<std::size_t> Vaultring::remove(const CallerIdentity& caller, const VaultringQuery& query) {
    std::lock_guard lock(impl_->mutex);
    std::size_t removed = 0;
    auto status = impl_->transaction([&]() -> Status {
        auto rows = impl_->matchingRows(caller, query);
        if (!rows) return rows.error();
        auto s = impl_->prepare("DELETE FROM items WHERE id = ?");
        if (!s) return s.error();
        for (const auto& row : *rows) {
            Stmt st(*s);
            st.text(1, row.id);
            int rc = sqlite3_step(st.get());
            if (rc != SQLITE_DONE) return storageError(impl_->db, rc, "Could not remove the item");
            ++removed;
        }
        return {};
    });
    if (!status) return status.error();
    return removed;
}

Status Vaultring::performTransaction(const std::function<Status()>& work) { return impl_->transaction(work); }

Result<std::int64_t> Vaultring::externalChangeCount() {
    std::lock_guard lock(impl_->mutex);
    auto s = impl_->prepare("PRAGMA data_version");
    if (!s) return s.error();
    Stmt st(*s);
    int rc = sqlite3_step(st.get());
    if (rc != SQLITE_ROW) return storageError(impl_->db, rc, "Could not read the data version");
    return static_cast<std::int64_t>(sqlite3_column_int64(st.get(), 0));
}

void Vaultring::checkpoint() {
    std::lock_guard lock(impl_->mutex);
    sqlite3_wal_checkpoint_v2(impl_->db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
}

}  // namespace outside::vaultring
