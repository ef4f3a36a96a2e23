#include "Outside/Vaultring/Vaultring.h"

#include <fcntl.h>
#include <sqlite3.h>  // result codes only; every call goes through the SQLite wrapper
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <span>
#include <map>
#include <mutex>
#include <string>

#include "Outside/Base/AsciiCase.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/UUID.h"
#include "Outside/Crypto/AesGcm.h"
#include "Outside/Crypto/HmacSha256.h"
#include "Outside/Dispatch/Parallel.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Outside/SQLite/KRTSQLiteDatabase.h"
#include "Outside/SQLite/KRTSQLiteRow.h"
#include "Outside/SQLite/KRTSQLiteStatement.h"
#include "Outside/SQLite/KRTSQLiteStatementCache.h"
#include "Outside/Vaultring/MasterKey.h"
#include "Outside/Vaultring/VaultringError.h"

namespace outside::vaultring {
namespace {

using log::Pub;

// "LVRT": marks the file as ours, so that a foreign database is never mistaken for a store.
constexpr std::int32_t kApplicationID = 0x4C565254;
// 1: items with service and account tags. 2: adds the account prefix tag and its index.
constexpr std::int32_t kSchemaVersion = 2;
constexpr std::string_view kKeyCheckPlaintext = "vaultring key check";
constexpr std::size_t kTagSize = 16;

const log::Handle& vaultLog() {
    static const log::Handle handle("com.zantic.Vaultring", "Store");
    return handle;
}

bool isBusy(int code) { return (code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED; }

Error storageError(int code, std::string_view what, std::string_view detail) {
    std::string message(what);
    if (!detail.empty()) {
        message += ": ";
        message += detail;
    }
    if (isBusy(code)) message += " (another program holds the password store locked; try again later)";
    auto error = makeError(isBusy(code) ? ErrorCode::StoreBusy : ErrorCode::StorageFailed, message);
    error.set("sqliteCode", Value(static_cast<std::int64_t>(code)));
    return error;
}

// The connection's own message for a failure it just reported.
Error storageError(const KRTSQLiteDatabase& db, int code, std::string_view what) {
    return storageError(code, what, db.errorForCode(code).localizedDescription());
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

// Into `aad`, whose room a reader of many items keeps from one item to the next.
void writeAdditionalData(std::string& aad, std::string_view id, std::string_view group) {
    constexpr std::string_view kContext = "vaultring.item.v1";
    aad.clear();
    aad.reserve(kContext.size() + 1 + id.size() + 1 + group.size());
    aad += kContext;
    aad.push_back('\0');
    aad += id;
    aad.push_back('\0');
    aad += group;
}

std::string additionalData(std::string_view id, std::string_view group) {
    std::string aad;
    writeAdditionalData(aad, id, group);
    return aad;
}

// A cached statement in use: reset and cleared when the holder goes away, so that no read
// stays open past its use.
class Stmt {
public:
    explicit Stmt(std::shared_ptr<KRTSQLiteStatement> s) : s_(std::move(s)) {}
    ~Stmt() {
        s_->reset();
        s_->clearBindings();
    }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    KRTSQLiteStatement* operator->() const { return s_.get(); }
    // The current row, after step() answered SQLITE_ROW.
    KRTSQLiteRow row() const { return KRTSQLiteRow(s_); }

private:
    std::shared_ptr<KRTSQLiteStatement> s_;
};

struct Row {
    std::string id;
    std::string group;
};

}  // namespace

namespace {

enum class FileState { Good, Fresh, Damaged, Foreign, Unreadable };

// Only SQLite's own verdict of damage lets a file be set aside; busy, locked, out of memory or
// an I/O error say nothing about the file's contents.
bool meansDamage(int code) { return (code & 0xff) == SQLITE_CORRUPT || (code & 0xff) == SQLITE_NOTADB; }

// What the whole-file check found: Good, Damaged (with the reason) or Unreadable (with the
// reason and the code that stopped it).
struct CheckVerdict {
    FileState state = FileState::Good;
    std::string reason;
    int failure = SQLITE_OK;
};

CheckVerdict verdictOf(const Status& integrity) {
    if (integrity) return {};
    const int code = static_cast<int>(integrity.error().code);
    if ((code & 0xff) == SQLITE_CORRUPT) return {FileState::Damaged, "integrity check failed: " + integrity.error().localizedDescription(), code};
    return {meansDamage(code) ? FileState::Damaged : FileState::Unreadable, integrity.error().localizedDescription(), code};
}

// One integer a statement answers (a pragma, a count).
Result<std::int64_t> readInteger(const std::shared_ptr<KRTSQLiteDatabase>& db, std::string_view sql) {
    auto statement = KRTSQLiteStatement::initWithDatabase(db, sql);
    if (!statement) return statement.error();
    int rc = (*statement)->step();
    if (rc != SQLITE_ROW) return db->errorForCode(rc);
    return KRTSQLiteRow(*statement).int64AtIndex(0);
}

// Looks at an open connection: ours, empty, damaged or someone else's database. Unreadable
// (with `failure` set) when the file could not be examined at all.
FileState inspect(const std::shared_ptr<KRTSQLiteDatabase>& db, bool checkIntegrity, std::string& reason, int& failure) {
    auto classify = [&](const Error& error) {
        reason = error.localizedDescription();
        failure = static_cast<int>(error.code);
        return meansDamage(failure) ? FileState::Damaged : FileState::Unreadable;
    };
    auto appID = readInteger(db, "PRAGMA application_id");
    if (!appID) return classify(appID.error());
    if (checkIntegrity) {
        if (auto verdict = verdictOf(db->checkIntegrity()); verdict.state != FileState::Good) {
            reason = std::move(verdict.reason);
            failure = verdict.failure;
            return verdict.state;
        }
    }
    if (*appID == kApplicationID) return FileState::Good;
    auto objects = readInteger(db, "SELECT count(*) FROM sqlite_schema");
    if (!objects) return classify(objects.error());
    if (*objects == 0 && *appID == 0) return FileState::Fresh;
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
// An existing file is never opened here: closing a descriptor of a file drops every lock the
// process holds on it, the locks of this process's open connections among them, and another
// process that then saw no other connection would delete the journal they write into.
Status restrictStoreFiles(const std::filesystem::path& database, bool create) {
    struct stat st {};
    if (::lstat(database.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return makeError(ErrorCode::StorageFailed, "Could not open the store: it is not a regular file");
        if ((st.st_mode & 077) != 0) ::chmod(database.c_str(), 0600);
    } else if (errno != ENOENT) {
        return makeError(ErrorCode::StorageFailed, "Could not open the store: " + std::string(std::strerror(errno)));
    } else {
        if (!create) return {};
        const int fd = ::open(database.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno != EEXIST) return makeError(ErrorCode::StorageFailed, "Could not open the store: " + std::string(std::strerror(errno)));
        if (fd >= 0) ::close(fd);  // a file of its own making: no connection has it open
    }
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

// The journal mode is switched only after the file has been looked at, so that a foreign
// file is set aside exactly as it was found.
Result<std::shared_ptr<KRTSQLiteDatabase>> openConnection(const std::filesystem::path& path, bool create,
                                                          std::chrono::milliseconds busyTimeout) {
    KRTSQLiteDatabase::OpenOptions options;
    options.createIfNeeded = create;
    options.busyTimeout = busyTimeout;
    options.writeAheadLog = false;
    // The store serialises every use of its connection under its own lock.
    options.connectionLock = false;
    auto db = KRTSQLiteDatabase::open(path, options);
    if (!db) {
        const int rc = static_cast<int>(db.error().code);
        auto error = storageError(rc, "Could not open the store", db.error().localizedDescription());
        if ((rc & 0xff) == SQLITE_CANTOPEN) error.code = static_cast<std::int64_t>(ErrorCode::ItemNotFound);
        return error;
    }
    return db;
}

// The whole-file check of an open that lets its caller read meanwhile, on a read-only
// connection of its own (the write-ahead log lets it read beside the store's connection). It
// runs once: on a worker of the global queue, or on the first thread that needs its verdict
// before a worker has begun it (always so under a TestScheduler, whose queues run nothing on
// their own), so waiting for it never takes longer than checking first would.
class IntegrityCheck {
public:
    IntegrityCheck(std::filesystem::path database, std::chrono::milliseconds busyTimeout)
        : database_(std::move(database)), busyTimeout_(busyTimeout) {}

    static std::shared_ptr<IntegrityCheck> start(const std::filesystem::path& database, std::chrono::milliseconds busyTimeout) {
        auto check = std::make_shared<IntegrityCheck>(database, busyTimeout);
        if (!dispatch::TestScheduler::installed()) {
            dispatch::Queue::global(dispatch::QoS::UserInitiated)->async([check] { check->runUnlessTaken(); });
        }
        return check;
    }

    // Runs the check here unless a worker has begun it, and waits for its verdict.
    CheckVerdict verdict() {
        runUnlessTaken();
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return state_ == State::Done; });
        return verdict_;
    }

    // Nobody will ask for the verdict: a worker that has not begun leaves it undone.
    void abandon() {
        std::lock_guard lock(mutex_);
        if (state_ == State::Waiting) state_ = State::Done;
    }

private:
    enum class State { Waiting, Running, Done };

    void runUnlessTaken() {
        {
            std::lock_guard lock(mutex_);
            if (state_ != State::Waiting) return;
            state_ = State::Running;
        }
        auto verdict = run();
        {
            std::lock_guard lock(mutex_);
            verdict_ = std::move(verdict);
            state_ = State::Done;
        }
        done_.notify_all();
    }

    // The connection is closed before the verdict is given, so that a damaged file can be
    // set aside at once.
    CheckVerdict run() const {
        KRTSQLiteDatabase::OpenOptions options;
        options.readOnly = true;
        options.writeAheadLog = false;
        options.busyTimeout = busyTimeout_;
        auto db = KRTSQLiteDatabase::open(database_, options);
        if (!db) return verdictOf(db.error());
        auto verdict = verdictOf((*db)->checkIntegrity());
        (*db)->close();
        return verdict;
    }

    const std::filesystem::path database_;
    const std::chrono::milliseconds busyTimeout_;
    std::mutex mutex_;
    std::condition_variable done_;
    State state_ = State::Waiting;
    CheckVerdict verdict_;
};

}  // namespace

struct Vaultring::Impl {
    // Serialises every use of the connection, its statements and its rows.
    std::recursive_mutex mutex;
    Options options;
    std::shared_ptr<KRTSQLiteDatabase> db;
    // Finalised before the connection closes (members go in reverse order).
    std::unique_ptr<KRTSQLiteStatementCache> statements;
    std::filesystem::path path;
    std::optional<Error> setAside;
    // The page cache's size limit before the open raised it for the whole-file check, so that
    // the first read of the items finds the pages the check read rather than reading the file
    // again; put back when that read ends.
    std::optional<std::int64_t> cacheSizeBeforeCheck;

    void restoreCacheSize() {
        if (!cacheSizeBeforeCheck) return;
        (void)exec("PRAGMA cache_size = " + std::to_string(*cacheSizeBeforeCheck));
        (void)exec("PRAGMA shrink_memory");
        cacheSizeBeforeCheck.reset();
    }
    std::optional<MasterKey> key;
    // The whole-file check begun by an open that lets its caller read meanwhile, until its
    // verdict is taken.
    std::shared_ptr<IntegrityCheck> pendingCheck;
    // Set when that verdict, or replacing the damaged file, failed the store: every call
    // answers it from then on, as the open would have answered it.
    std::optional<Error> failed;
    // Whether that verdict found the file damaged and a fresh store took its place.
    bool replacedAfterCheck = false;

    ~Impl() {
        if (pendingCheck) pendingCheck->abandon();
    }

    void attach(std::shared_ptr<KRTSQLiteDatabase> database) {
        db = std::move(database);
        statements = std::make_unique<KRTSQLiteStatementCache>(db);
    }

    Result<std::shared_ptr<KRTSQLiteStatement>> prepare(std::string_view sql) {
        auto statement = statements->statementForQuery(sql);
        if (!statement) return storageError(static_cast<int>(statement.error().code), "Could not prepare a statement",
                                            statement.error().localizedDescription());
        return statement;
    }

    // Runs one statement that is not kept (set-up and maintenance).
    Status exec(std::string_view sql) {
        auto statement = KRTSQLiteStatement::initWithDatabase(db, sql);
        if (!statement) return storageError(static_cast<int>(statement.error().code), "", statement.error().localizedDescription());
        int rc = (*statement)->execute();
        if (rc == SQLITE_DONE || rc == SQLITE_ROW) return {};
        return storageError(*db, rc, "");
    }

    Status transaction(const std::function<Status()>& work) {
        std::lock_guard lock(mutex);
        if (auto settled = settle(); !settled) return settled.error();
        Status result;
        const bool committed = db->tryToPerformTransactionInBlock([&] {
            result = work();
            return result.ok();
        });
        if (!result) return result;
        if (committed) return {};
        // The transaction could not begin or commit, or SQLite rolled it back by itself.
        const int code = db->lastErrorCode() ? db->lastErrorCode() : SQLITE_ERROR;
        return storageError(code, "Could not write to the store", db->lastErrorMessage());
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

    // Keyed by service too, so that it tells nothing across services.
    std::vector<std::uint8_t> prefixTag(std::string_view group, std::string_view service, std::string_view account) const {
        std::string value(service);
        value.push_back('\0');
        value += asciiLowercase(account.substr(0, std::min(account.size(), kAccountPrefixIndexLength)));
        return tag('p', group, value);
    }

    // Whether a query's account prefix can be looked up through the prefix tags.
    static bool prefixIndexed(const VaultringQuery& query) {
        return query.accountPrefix && query.service && query.accountPrefix->size() >= kAccountPrefixIndexLength;
    }

    static bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
        return text.size() >= prefix.size() && asciiLowercase(text.substr(0, prefix.size())) == asciiLowercase(prefix);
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

    // The sealed fields of an item, as views into its opened box.
    struct Opened {
        crypto::SecureBytes plain;
        crypto::ByteView service, account, label, data;
    };

    // For forEach() and forEachInRuns() (defined with them).
    template <typename OnRow>
    Status scan(const CallerIdentity& caller, const VaultringQuery& query, bool withAttributes, OnRow onRow);
    bool openForVisit(crypto::ByteView box, const VaultringQuery& query, VaultringItemView& item, Opened& opened,
                      std::string& aad) const;
    class RunHandover;

    // Opens the box of the item with this id and group; `aad` is room for its additional data.
    Status open(crypto::ByteView box, std::string_view id, std::string_view group, Opened& out, std::string& aad) const {
        writeAdditionalData(aad, id, group);
        auto plain = crypto::AesGcm::open(key->sealingKey(), box, crypto::asBytes(aad));
        if (!plain) return makeError(ErrorCode::DecodeFailed, "An item could not be opened with the master key.");
        out.plain = std::move(*plain);
        crypto::ByteView in(out.plain);
        if (!readField(in, out.service) || !readField(in, out.account) || !readField(in, out.label) ||
            !readField(in, out.data) || !in.empty()) {
            return makeError(ErrorCode::DecodeFailed, "An item's sealed contents are malformed.");
        }
        return {};
    }

    // Fills service, account, label and data of `item` (whose id and group are set) from its box.
    Status unseal(crypto::ByteView box, VaultringItem& item) const {
        Opened opened;
        std::string aad;
        if (auto status = open(box, item.persistentID, item.accessGroup, opened, aad); !status) return status;
        item.service.assign(opened.service.begin(), opened.service.end());
        item.account.assign(opened.account.begin(), opened.account.end());
        item.label.assign(opened.label.begin(), opened.label.end());
        item.data.assign(opened.data.begin(), opened.data.end());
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
            if (prefixIndexed(query)) {
                w.sql += " AND account_prefix_tag = ?";
                w.blobs.push_back(prefixTag(groups[i], *query.service, *query.accountPrefix));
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
            st->bindString(std::string_view(group), index++);
            if (query.service) st->bindData(w.blobs[blob++], index++);
            if (query.account) st->bindData(w.blobs[blob++], index++);
            if (prefixIndexed(query)) st->bindData(w.blobs[blob++], index++);
        }
        if (query.persistentID) st->bindString(std::string_view(*query.persistentID), index++);
        if (w.synchronizable) st->bindInt64(*w.synchronizable, index++);
    }

    Status recordSchemaVersion(std::int32_t version) {
        if (auto s = db->setUserVersion(version); !s) {
            return storageError(static_cast<int>(s.error().code), "Could not write the store", s.error().localizedDescription());
        }
        return {};
    }

    // Brings a version 1 file to the current schema: every item gets its prefix tag. One
    // transaction, so a crash leaves the file at version 1 with every item, and the next open
    // starts again. An item the key cannot open keeps no prefix tag but stays in the file.
    Status upgradeSchema(const std::function<void(std::size_t)>& afterEachItem) {
        return transaction([&]() -> Status {
            auto version = db->userVersion();
            if (!version) return storageError(static_cast<int>(version.error().code), "Could not read the store",
                                              version.error().localizedDescription());
            if (*version >= 2) return {};
            for (const char* sql : {"ALTER TABLE items ADD COLUMN account_prefix_tag BLOB",
                                    "CREATE INDEX items_account_prefix ON items(access_group, account_prefix_tag)"}) {
                if (auto s = exec(sql); !s) return s;
            }
            struct Sealed {
                std::int64_t rowid;
                VaultringItem item;
                Data box;
            };
            std::vector<Sealed> rows;
            {
                auto read = prepare("SELECT rowid, id, access_group, sealed FROM items ORDER BY rowid");
                if (!read) return read.error();
                Stmt st(*read);
                int rc;
                while ((rc = st->step()) == SQLITE_ROW) {
                    auto row = st.row();
                    Sealed sealed{row.int64AtIndex(0), {}, row.dataAtIndex(3).value_or(Data())};
                    sealed.item.persistentID = row.stringAtIndex(1).value_or("");
                    sealed.item.accessGroup = row.stringAtIndex(2).value_or("");
                    rows.push_back(std::move(sealed));
                }
                if (rc != SQLITE_DONE) return storageError(*db, rc, "Could not read items");
            }
            auto write = prepare("UPDATE items SET account_prefix_tag = ? WHERE rowid = ?");
            if (!write) return write.error();
            std::size_t done = 0;
            for (auto& row : rows) {
                if (auto opened = unseal(row.box, row.item); !opened) {
                    vaultLog().error("Item {} could not be opened; it is kept without a prefix tag",
                                     {Pub(row.item.persistentID)});
                } else {
                    Stmt st(*write);
                    st->bindData(prefixTag(row.item.accessGroup, row.item.service, row.item.account), 1);
                    st->bindInt64(row.rowid, 2);
                    if (int rc = st->step(); rc != SQLITE_DONE) return storageError(*db, rc, "Could not upgrade the store");
                }
                ++done;
                if (afterEachItem) afterEachItem(done);
            }
            vaultLog().info("Store upgraded to schema version {} ({} items)", {Pub(kSchemaVersion), Pub(done)});
            return recordSchemaVersion(2);
        });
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
        while ((rc = st->step()) == SQLITE_ROW) {
            auto row = st.row();
            rows.push_back({row.stringAtIndex(0).value_or(""), row.stringAtIndex(1).value_or("")});
        }
        if (rc != SQLITE_DONE) return storageError(*db, rc, "Could not read items");
        return rows;
    }

    // Takes the verdict of the pending whole-file check, waiting for it: nothing changes for a
    // sound file; a damaged one is set aside and a fresh store made in its place, as an open
    // that checks first does. Answers whether the store was replaced. Called under the mutex
    // before anything but forEach() and externalChangeCount() uses the connection.
    Result<bool> settle() {
        if (failed) return *failed;
        if (!pendingCheck) return false;
        const auto verdict = pendingCheck->verdict();
        pendingCheck.reset();
        if (verdict.state == FileState::Good) return false;
        Status replaced = verdict.state == FileState::Damaged
                              ? replaceDamaged(verdict.reason)
                              : Status{storageError(verdict.failure, "Could not read the store", verdict.reason)};
        if (replaced) replaced = setUp();
        if (!replaced) {
            failed = replaced.error();
            return *failed;
        }
        replacedAfterCheck = true;
        return true;
    }

    // Sets a damaged or foreign file aside (with its journal files, byte for byte) and opens a
    // fresh store in its place; when the open may not create one, the report is the error.
    Status replaceDamaged(const std::string& reason) {
        statements->invalidate();
        db->close();
        cacheSizeBeforeCheck.reset();
        auto moved = setAsideFiles(path);
        if (!moved) return moved.error();
        vaultLog().error("Store file was damaged or foreign ({}); set aside as {}", {Pub(reason), Pub(moved->string())});
        setAside = setAsideError(*moved, reason, true);
        if (!options.createIfNeeded) return *setAside;
        if (auto s = restrictStoreFiles(path, true); !s) return s.error();
        auto connection = openConnection(path, true, options.busyTimeout);
        if (!connection) return connection.error();
        attach(std::move(*connection));
        return {};
    }

    // Makes the store ready for use: the connection's settings, then what the file needs
    // written first (the write-ahead log, the schema, the key check, the schema upgrade). A
    // store made by this version needs none of it and is only read; anything that writes
    // waits for a pending check's verdict first.
    Status setUp() {
        // Full syncs: a commit is on disk when it returns. Settings of this connection only.
        for (const char* pragma : {"PRAGMA synchronous=FULL", "PRAGMA secure_delete=ON"}) {
            if (auto s = exec(pragma); !s) return s.error();
        }
        auto mode = readJournalMode();
        if (!mode) return mode.error();
        auto version = db->userVersion();
        if (!version) return storageError(static_cast<int>(version.error().code), "Could not read the store",
                                          version.error().localizedDescription());
        bool hasKeyCheck = false;
        if (*version >= 1) {
            auto check = readKeyCheck();
            if (!check) return check.error();
            hasKeyCheck = check->has_value();
        }
        const bool writes = *mode != "wal" || *version != kSchemaVersion || !hasKeyCheck;
        if (writes) {
            auto replaced = settle();
            if (!replaced) return replaced.error();
            if (*replaced) return {};
        }
        // The write-ahead log: a killed writer leaves the last committed state.
        if (*mode != "wal") {
            if (auto s = exec("PRAGMA journal_mode=WAL"); !s) return s.error();
        }
        if (writes) {
            if (auto s = transaction([&] { return makeSchema(); }); !s) return s;
        }
        // The key check tells "wrong key" apart from "damaged item".
        if (auto s = writes ? transaction([&] { return checkKey(); }) : checkKey(); !s) return s;
        if (writes) return upgradeSchema(options.afterEachMigratedItemForTesting);
        return {};
    }

    Result<std::string> readJournalMode() {
        auto statement = KRTSQLiteStatement::initWithDatabase(db, "PRAGMA journal_mode");
        if (!statement) return storageError(static_cast<int>(statement.error().code), "Could not read the store",
                                            statement.error().localizedDescription());
        const int rc = (*statement)->step();
        if (rc != SQLITE_ROW) return storageError(*db, rc, "Could not read the store");
        return asciiLowercase(KRTSQLiteRow(*statement).stringAtIndex(0).value_or(""));
    }

    Result<std::optional<Data>> readKeyCheck() {
        auto read = prepare("SELECT value FROM meta WHERE key = 'keycheck'");
        if (!read) return read.error();
        Stmt st(*read);
        const int rc = st->step();
        if (rc == SQLITE_ROW) return std::optional<Data>(st.row().dataAtIndex(0).value_or(Data()));
        if (rc != SQLITE_DONE) return storageError(*db, rc, "Could not read the store");
        return std::optional<Data>();
    }

    // The tables of a new file; a file of version 1 or later keeps its own (later versions are
    // reached by upgradeSchema() once the key is known).
    Status makeSchema() {
        auto version = db->userVersion();
        if (!version) return storageError(static_cast<int>(version.error().code), "Could not read the store",
                                          version.error().localizedDescription());
        if (*version > kSchemaVersion) {
            return makeError(ErrorCode::StorageFailed, "The store was written by a newer version of this program.");
        }
        if (*version >= 1) return {};
        for (const char* sql : {
                 "PRAGMA application_id = 1280725588",
                 "CREATE TABLE meta(key TEXT PRIMARY KEY, value BLOB NOT NULL)",
                 "CREATE TABLE items(rowid INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE, access_group TEXT NOT NULL,"
                 " service_tag BLOB NOT NULL, account_tag BLOB NOT NULL, synchronizable INTEGER NOT NULL,"
                 " created REAL NOT NULL, modified REAL NOT NULL, sealed BLOB NOT NULL)",
                 "CREATE UNIQUE INDEX items_identity ON items(access_group, service_tag, account_tag)",
             }) {
            if (auto s = exec(sql); !s) return s;
        }
        static_assert(kApplicationID == 1280725588);
        return recordSchemaVersion(1);
    }

    // Loads the master key and checks it against the store; records the check where it is
    // missing (the only write, so a store that has one is only read).
    Status checkKey() {
        auto check = readKeyCheck();
        if (!check) return check.error();
        std::optional<Row> sealedRow;
        Data sealedBox;
        if (!*check) {
            auto any = prepare("SELECT id, access_group, sealed FROM items ORDER BY rowid LIMIT 1");
            if (!any) return any.error();
            Stmt st(*any);
            int rc = st->step();
            if (rc == SQLITE_ROW) {
                auto row = st.row();
                sealedRow = Row{row.stringAtIndex(0).value_or(""), row.stringAtIndex(1).value_or("")};
                sealedBox = row.dataAtIndex(2).value_or(Data());
            } else if (rc != SQLITE_DONE) {
                return storageError(*db, rc, "Could not read items");
            }
        }
        // A new key may only be made for a store with nothing sealed in it: under any other
        // key the items already there could never be opened again.
        const bool mayCreate = !*check && !sealedRow && options.createIfNeeded;
        auto loaded = MasterKey::loadOrCreate(options.directory / kKeyFileName, mayCreate);
        if (!loaded) {
            if (sealedRow || *check) {
                auto error = makeError(ErrorCode::KeyUnavailable,
                                       "The password store holds items sealed under a master key that is not available (" +
                                           loaded.error().localizedDescription() +
                                           "). No new key was made; restore the key file " +
                                           (options.directory / kKeyFileName).string() + " to read them.");
                return error;
            }
            return loaded.error();
        }
        key = std::move(*loaded);
        if (*check) {
            auto opened = crypto::AesGcm::open(key->sealingKey(), **check, crypto::asBytes("keycheck"));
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
            if (!unseal(sealedBox, probe)) {
                return makeError(ErrorCode::KeyUnavailable, "The master key file does not hold the key of this store's items.");
            }
        }
        auto box = crypto::AesGcm::seal(key->sealingKey(), crypto::asBytes(kKeyCheckPlaintext), crypto::asBytes("keycheck"));
        if (!box) return box.error();
        auto write = prepare("INSERT INTO meta(key, value) VALUES('keycheck', ?)");
        if (!write) return write.error();
        Stmt st(*write);
        st->bindData(*box, 1);
        int rc = st->step();
        return rc == SQLITE_DONE ? Status{} : Status{storageError(*db, rc, "Could not record the key check")};
    }
};

// The page cache of a run that reads each item once: room for a table's path from its root to
// a leaf and the pages of one row, with some to spare.
constexpr int kReadOncePageCacheKiB = 128;

std::filesystem::path Vaultring::defaultDirectory() { return xdg::dataHome() / "lumora" / "vaultring"; }


Result<std::shared_ptr<Vaultring>> Vaultring::open(const Options& options) {
    if (options.directory.empty()) return makeError(ErrorCode::InvalidArgument, "No store directory was given.");
    if (options.createIfNeeded) {
        if (auto s = createDirectories(options.directory); !s) return s.error();
    }
    auto impl = std::make_unique<Impl>();
    impl->options = options;
    impl->path = options.directory / kDatabaseFileName;

    if (auto s = restrictStoreFiles(impl->path, options.createIfNeeded); !s) return s.error();
    auto connection = openConnection(impl->path, options.createIfNeeded, options.busyTimeout);
    if (!connection) return connection.error();
    impl->attach(std::move(*connection));

    const bool checkNow = options.checkIntegrity && !options.checkIntegrityWhileReading;
    if (checkNow) {
        // Room for the whole file (pages are taken only as they are read), up to 64 MiB.
        if (auto size = readInteger(impl->db, "PRAGMA cache_size"); size && impl->exec("PRAGMA cache_size = -65536")) {
            impl->cacheSizeBeforeCheck = *size;
        }
    }
    std::string reason;
    int failure = SQLITE_OK;
    auto state = inspect(impl->db, checkNow, reason, failure);
    if (state == FileState::Unreadable) return storageError(failure, "Could not read the store", reason);
    if (state == FileState::Damaged || state == FileState::Foreign) {
        if (auto replaced = impl->replaceDamaged(reason); !replaced) return replaced.error();
    } else {
        if (auto earlier = earlierSetAsideFiles(impl->path); !earlier.empty()) impl->setAside = setAsideError(earlier.back(), {}, false);
        if (options.checkIntegrity && !checkNow) impl->pendingCheck = IntegrityCheck::start(impl->path, options.busyTimeout);
    }

    if (auto ready = impl->setUp(); !ready) {
        // Damage may be what stopped it: the check's verdict comes first, as when it runs first.
        auto replaced = impl->settle();
        if (!replaced) return replaced.error();
        if (!*replaced) return ready.error();
    }
    // The whole-file check made first wants its pages kept for the read that follows.
    if (options.readsEachItemOnce && !checkNow) (void)impl->exec("PRAGMA cache_size = -" + std::to_string(kReadOncePageCacheKiB));
    return std::shared_ptr<Vaultring>(new Vaultring(std::move(impl)));
}

Vaultring::Vaultring(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Vaultring::~Vaultring() = default;

const std::filesystem::path& Vaultring::databasePath() const { return impl_->path; }
const std::optional<Error>& Vaultring::setAsideReport() const {
    std::lock_guard lock(impl_->mutex);
    (void)impl_->settle();
    return impl_->setAside;
}

Result<bool> Vaultring::awaitIntegrityCheck() {
    std::lock_guard lock(impl_->mutex);
    if (auto settled = impl_->settle(); !settled) return settled.error();
    return impl_->replacedAfterCheck;
}

Result<VaultringItem> Vaultring::add(const CallerIdentity& caller, VaultringItem item) {
    if (item.accessGroup.empty()) {
        if (caller.accessGroups.empty()) return makeError(ErrorCode::MissingEntitlement, "The caller has no access group.");
        item.accessGroup = caller.accessGroups.front();
    } else if (!caller.mayUseAccessGroup(item.accessGroup)) {
        return makeError(ErrorCode::MissingEntitlement, "The caller is not entitled to this access group.");
    }
    std::lock_guard lock(impl_->mutex);
    if (auto settled = impl_->settle(); !settled) return settled.error();
    item.persistentID = UUID::random().uuidString();
    item.creationDate = item.modificationDate = dispatch::wallNow();
    auto box = impl_->seal(item);
    if (!box) return box.error();
    auto s = impl_->prepare(
        "INSERT INTO items(id, access_group, service_tag, account_tag, synchronizable, created, modified, sealed,"
        " account_prefix_tag) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (!s) return s.error();
    const auto insert = [&]() -> Status {
        Stmt st(*s);
        st->bindString(std::string_view(item.persistentID), 1);
        st->bindString(std::string_view(item.accessGroup), 2);
        st->bindData(impl_->tag('s', item.accessGroup, item.service), 3);
        st->bindData(impl_->tag('a', item.accessGroup, item.account), 4);
        st->bindInt64(item.synchronizable ? 1 : 0, 5);
        st->bindDouble(item.creationDate.secondsSinceReferenceDate, 6);
        st->bindDouble(item.modificationDate.secondsSinceReferenceDate, 7);
        st->bindData(*box, 8);
        st->bindData(impl_->prefixTag(item.accessGroup, item.service, item.account), 9);
        int rc = st->step();
        if (rc == SQLITE_DONE) return {};
        if ((rc & 0xff) == SQLITE_CONSTRAINT) return makeError(ErrorCode::DuplicateItem, "An item with this service and account exists.");
        return storageError(*impl_->db, rc, "Could not add the item");
    };
    // One statement is all or nothing by itself: in a transaction the caller holds open (its lock
    // is ours too), an insert needs no savepoint of its own, and a refused one leaves the
    // transaction as it was.
    auto status = impl_->db->isInTransaction() ? insert() : impl_->transaction(insert);
    if (!status) return status.error();
    return item;
}

// Steps through the rows a forEach() of `query` reads, calling `onRow` with each; the caller
// holds the store's lock.
template <typename OnRow>
Status Vaultring::Impl::scan(const CallerIdentity& caller, const VaultringQuery& query, bool withAttributes, OnRow onRow) {
    // Reads beside a pending check (its caller waits for the verdict before using them).
    if (failed) return *failed;
    auto w = where(caller, query);
    if (!w) return w.error();
    // A query for one item uses the indexes; one that reads a whole group or service is
    // faster as a scan in row order than as index lookups followed by a sort.
    const bool tableScan = !query.account && !query.persistentID && !prefixIndexed(query);
    auto s = prepare(std::string(withAttributes ? "SELECT id, access_group, sealed, synchronizable, created, modified FROM items"
                                                : "SELECT id, access_group, sealed FROM items") +
                     (tableScan ? " NOT INDEXED" : "") + " WHERE " + w->sql + " ORDER BY rowid");
    if (!s) return s.error();
    int rc;
    {
        Stmt st(*s);
        int index = 1;
        bind(st, *w, query, index);
        const auto row = st.row();
        while ((rc = st->step()) == SQLITE_ROW) onRow(row);
    }
    restoreCacheSize();
    if (rc != SQLITE_DONE) return storageError(*db, rc, "Could not read items");
    return {};
}

// Opens one row's box into `item` (whose identifier, group and attributes are set). False,
// logged, when it cannot be opened or its account is not of the query's prefix.
bool Vaultring::Impl::openForVisit(crypto::ByteView box, const VaultringQuery& query, VaultringItemView& item, Opened& opened,
                                   std::string& aad) const {
    if (auto status = open(box, item.persistentID, item.accessGroup, opened, aad); !status) {
        // One damaged row must not hide the others; it stays in the file for recovery.
        vaultLog().error("Item {} could not be opened and is skipped: {}",
                         {Pub(std::string(item.persistentID)), Pub(status.error().localizedDescription())});
        return false;
    }
    item.service = {reinterpret_cast<const char*>(opened.service.data()), opened.service.size()};
    item.account = {reinterpret_cast<const char*>(opened.account.data()), opened.account.size()};
    item.label = {reinterpret_cast<const char*>(opened.label.data()), opened.label.size()};
    item.data = opened.data;
    item.opened = &opened.plain;
    if (query.label && item.label != *query.label) return false;
    // A prefix tag stands for the first characters only, and a short prefix has none.
    return !query.accountPrefix || Impl::startsWithIgnoringCase(item.account, *query.accountPrefix);
}

Status Vaultring::forEach(const CallerIdentity& caller, const VaultringQuery& query,
                         const std::function<void(const VaultringItemView&)>& visit, bool withAttributes) {
    std::lock_guard lock(impl_->mutex);
    std::string aad;
    Impl::Opened opened;
    return impl_->scan(caller, query, withAttributes, [&](const KRTSQLiteRow& row) {
        VaultringItemView item;
        item.persistentID = row.textViewAtIndex(0);
        item.accessGroup = row.textViewAtIndex(1);
        if (withAttributes) {
            item.synchronizable = row.intAtIndex(3) != 0;
            item.creationDate = Date{row.doubleAtIndex(4)};
            item.modificationDate = Date{row.doubleAtIndex(5)};
        }
        if (impl_->openForVisit(row.bytesViewAtIndex(2), query, item, opened, aad)) visit(item);
    });
}

namespace {

// Consecutive rows read for forEachInRuns(): each row's identifier, group and sealed box
// copied out of SQLite into one buffer, with its attributes.
struct ReadRun {
    // Rows a run holds: small enough that the threads share the last runs evenly, large
    // enough that handing one over costs little beside opening its boxes.
    static constexpr std::size_t kRows = 128;

    struct Row {
        std::uint32_t id, idSize, group, groupSize, box, boxSize;
        bool synchronizable;
        double created, modified;
    };
    std::size_t number = 0;
    std::vector<std::uint8_t> bytes;
    std::vector<Row> rows;

    std::uint32_t append(std::span<const std::uint8_t> b) {
        const auto at = static_cast<std::uint32_t>(bytes.size());
        bytes.insert(bytes.end(), b.begin(), b.end());
        return at;
    }
    std::string_view text(std::uint32_t at, std::uint32_t size) const {
        return {reinterpret_cast<const char*>(bytes.data()) + at, size};
    }
};

}  // namespace

// The runs of one forEachInRuns() between the thread reading them and the threads visiting
// them. Helper threads hold it, so one that starts only after the read has answered finds
// nothing to do and touches nothing else.
class Vaultring::Impl::RunHandover {
public:
    RunHandover(const Impl& impl, const VaultringQuery& query, const std::function<RunVisitor(std::size_t)>& startRun,
                bool withAttributes)
        : impl_(impl), query_(query), startRun_(startRun), withAttributes_(withAttributes) {}

    void publish(std::unique_ptr<ReadRun> run) {
        {
            std::lock_guard lock(mutex_);
            pending_.push_back(std::move(run));
        }
        more_.notify_one();
    }
    std::size_t pendingCount() {
        std::lock_guard lock(mutex_);
        return pending_.size();
    }
    // No more runs come; with `drop`, those not yet taken are not visited.
    void finish(bool drop) {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
            if (drop) pending_.clear();
        }
        more_.notify_all();
    }

    // The reading thread: visits a waiting run, if there is one.
    bool visitOne() {
        std::unique_lock lock(mutex_);
        return takeAndVisit(lock);
    }
    // The reading thread, after finish(): visits what is left, then waits for the helpers.
    void visitRest() {
        std::unique_lock lock(mutex_);
        while (takeAndVisit(lock)) {}
        idle_.wait(lock, [&] { return active_ == 0; });
    }
    // A helper thread: visits runs until none is left and none will come.
    void help() {
        std::unique_lock lock(mutex_);
        for (;;) {
            more_.wait(lock, [&] { return !pending_.empty() || finished_; });
            if (!takeAndVisit(lock)) return;
        }
    }

private:
    // With the lock held; visits the first waiting run without it.
    bool takeAndVisit(std::unique_lock<std::mutex>& lock) {
        if (pending_.empty()) return false;
        auto run = std::move(pending_.front());
        pending_.pop_front();
        ++active_;
        lock.unlock();
        visit(*run);
        run.reset();
        lock.lock();
        if (--active_ == 0) idle_.notify_all();
        return true;
    }

    void visit(const ReadRun& run) const {
        const auto visitor = startRun_(run.number);
        std::string aad;
        Opened opened;
        for (const auto& r : run.rows) {
            VaultringItemView item;
            item.persistentID = run.text(r.id, r.idSize);
            item.accessGroup = run.text(r.group, r.groupSize);
            if (withAttributes_) {
                item.synchronizable = r.synchronizable;
                item.creationDate = Date{r.created};
                item.modificationDate = Date{r.modified};
            }
            if (impl_.openForVisit({run.bytes.data() + r.box, r.boxSize}, query_, item, opened, aad)) visitor(item);
        }
    }

    const Impl& impl_;
    const VaultringQuery& query_;
    const std::function<RunVisitor(std::size_t)>& startRun_;
    const bool withAttributes_;
    std::mutex mutex_;
    std::condition_variable more_, idle_;
    std::deque<std::unique_ptr<ReadRun>> pending_;
    std::size_t active_ = 0;
    bool finished_ = false;
};

Status Vaultring::forEachInRuns(const CallerIdentity& caller, const VaultringQuery& query,
                                const std::function<RunVisitor(std::size_t)>& startRun, std::size_t threads,
                                bool withAttributes) {
    std::lock_guard lock(impl_->mutex);
    auto handover = std::make_shared<Impl::RunHandover>(*impl_, query, startRun, withAttributes);
    // Under a TestScheduler no queue runs on its own: the caller then visits every run.
    const std::size_t helpers = dispatch::usableConcurrency(threads) - 1;
    for (std::size_t i = 0; i < helpers; ++i) {
        dispatch::Queue::global(dispatch::QoS::UserInitiated)->async([handover] { handover->help(); });
    }
    auto run = std::make_unique<ReadRun>();
    std::size_t runs = 0;
    auto publish = [&] {
        run->number = runs++;
        handover->publish(std::move(run));
        // The helpers are behind (or there are none): this thread visits a run too.
        if (handover->pendingCount() > helpers) handover->visitOne();
        run = std::make_unique<ReadRun>();
    };
    auto status = impl_->scan(caller, query, withAttributes, [&](const KRTSQLiteRow& row) {
        if (run->rows.empty()) {
            run->rows.reserve(ReadRun::kRows);
            run->bytes.reserve(ReadRun::kRows * 320);
        }
        ReadRun::Row r{};
        const auto id = row.textViewAtIndex(0), group = row.textViewAtIndex(1);
        const auto box = row.bytesViewAtIndex(2);
        r.id = run->append({reinterpret_cast<const std::uint8_t*>(id.data()), id.size()});
        r.idSize = static_cast<std::uint32_t>(id.size());
        r.group = run->append({reinterpret_cast<const std::uint8_t*>(group.data()), group.size()});
        r.groupSize = static_cast<std::uint32_t>(group.size());
        r.box = run->append(box);
        r.boxSize = static_cast<std::uint32_t>(box.size());
        if (withAttributes) {
            r.synchronizable = row.intAtIndex(3) != 0;
            r.created = row.doubleAtIndex(4);
            r.modified = row.doubleAtIndex(5);
        }
        run->rows.push_back(r);
        if (run->rows.size() == ReadRun::kRows) publish();
    });
    if (status && !run->rows.empty()) publish();
    handover->finish(/*drop=*/!status);
    handover->visitRest();
    return status;
}

Result<std::vector<VaultringItem>> Vaultring::find(const CallerIdentity& caller, const VaultringQuery& query) {
    std::lock_guard lock(impl_->mutex);
    if (auto settled = impl_->settle(); !settled) return settled.error();
    std::vector<VaultringItem> items;
    auto status = forEach(caller, query, [&](const VaultringItemView& view) {
        if (query.matchLimit && items.size() >= *query.matchLimit) return;
        VaultringItem& item = items.emplace_back();
        item.persistentID = view.persistentID;
        item.accessGroup = view.accessGroup;
        item.synchronizable = view.synchronizable;
        item.creationDate = view.creationDate;
        item.modificationDate = view.modificationDate;
        item.service = view.service;
        item.account = view.account;
        item.label = view.label;
        item.data.assign(view.data.begin(), view.data.end());
    });
    if (!status) return status.error();
    return items;
}

Vaultring::CopyMatchingResult Vaultring::copyMatching(const CallerIdentity& caller, const VaultringQuery& query) {
    auto items = find(caller, query);
    if (!items) return {items.error().code, std::nullopt};
    if (items->empty()) return {static_cast<std::int64_t>(ErrorCode::ItemNotFound), std::nullopt};
    return {0, std::move(*items)};
}

Result<std::size_t> Vaultring::update(const CallerIdentity& caller, const VaultringQuery& query,
                                      const VaultringItemChanges& changes) {
    std::lock_guard lock(impl_->mutex);
    if (auto settled = impl_->settle(); !settled) return settled.error();
    std::size_t changed = 0;
    auto status = impl_->transaction([&]() -> Status {
        auto items = find(caller, query);
        if (!items) return items.error();
        if (items->empty()) return makeError(ErrorCode::ItemNotFound, "No item matches.");
        auto s = impl_->prepare(
            "UPDATE items SET service_tag = ?, account_tag = ?, synchronizable = ?, modified = ?, sealed = ?,"
            " account_prefix_tag = ? WHERE id = ?");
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
            st->bindData(impl_->tag('s', item.accessGroup, item.service), 1);
            st->bindData(impl_->tag('a', item.accessGroup, item.account), 2);
            st->bindInt64(item.synchronizable ? 1 : 0, 3);
            st->bindDouble(item.modificationDate.secondsSinceReferenceDate, 4);
            st->bindData(*box, 5);
            st->bindData(impl_->prefixTag(item.accessGroup, item.service, item.account), 6);
            st->bindString(std::string_view(item.persistentID), 7);
            int rc = st->step();
            if ((rc & 0xff) == SQLITE_CONSTRAINT) return makeError(ErrorCode::DuplicateItem, "An item with this service and account exists.");
            if (rc != SQLITE_DONE) return storageError(*impl_->db, rc, "Could not update the item");
            ++changed;
        }
        return {};
    });
    if (!status) return status.error();
    return changed;
}

Result<std::size_t> Vaultring::remove(const CallerIdentity& caller, const VaultringQuery& query) {
    std::lock_guard lock(impl_->mutex);
    if (auto settled = impl_->settle(); !settled) return settled.error();
    std::size_t removed = 0;
    auto status = impl_->transaction([&]() -> Status {
        Result<std::vector<Row>> rows = std::vector<Row>{};
        if (query.accountPrefix || query.label || query.matchLimit) {
            // Only the opened item tells whether its account really starts so, or its label
            // matches; and the limit counts the items find() answers.
            auto items = find(caller, query);
            if (!items) return items.error();
            for (const auto& item : *items) rows->push_back({item.persistentID, item.accessGroup});
        } else {
            rows = impl_->matchingRows(caller, query);
        }
        if (!rows) return rows.error();
        auto s = impl_->prepare("DELETE FROM items WHERE id = ?");
        if (!s) return s.error();
        for (const auto& row : *rows) {
            Stmt st(*s);
            st->bindString(std::string_view(row.id), 1);
            int rc = st->step();
            if (rc != SQLITE_DONE) return storageError(*impl_->db, rc, "Could not remove the item");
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
    // Read beside a pending check, like forEach().
    if (impl_->failed) return *impl_->failed;
    auto s = impl_->prepare("PRAGMA data_version");
    if (!s) return s.error();
    Stmt st(*s);
    int rc = st->step();
    if (rc != SQLITE_ROW) return storageError(*impl_->db, rc, "Could not read the data version");
    return st.row().int64AtIndex(0);
}

void Vaultring::checkpoint() {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->settle()) return;
    (void)impl_->exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

Status storeProgramSecret(const std::string& service, const std::string& label, std::string_view secret) {
    auto vault = Vaultring::open({Vaultring::defaultDirectory(), true});
    if (!vault.ok()) return vault.error();
    const auto caller = CallerIdentity::currentProcess();
    return (*vault)->performTransaction([&]() -> Status {
        VaultringQuery query;
        query.service = service;
        if (auto removed = (*vault)->remove(caller, query); !removed) return removed.error();
        VaultringItem item;
        item.service = service;
        item.account = "device";
        item.label = label;
        item.data.assign(secret.begin(), secret.end());
        if (auto added = (*vault)->add(caller, std::move(item)); !added) return added.error();
        return {};
    });
}

Result<std::optional<std::string>> loadProgramSecret(const std::string& service) {
    auto vault = Vaultring::open({Vaultring::defaultDirectory(), true});
    if (!vault.ok()) return vault.error();
    VaultringQuery query;
    query.service = service;
    auto found = (*vault)->find(CallerIdentity::currentProcess(), query);
    if (!found) return found.error();
    if (found->empty()) return std::optional<std::string>();
    return std::optional<std::string>(std::string(found->front().data.begin(), found->front().data.end()));
}

}  // namespace outside::vaultring
