#include "Outside/SQLite/KRTSQLiteDatabase.h"

#include <sqlite3.h>

#include <exception>
#include <string>

#include "Outside/SQLite/KRTSQLiteStatement.h"
#include "Outside/SQLite/SQLiteFunctionArguments.h"
#include "Outside/SQLite/SQLiteLog.h"

using outside::Error;
using outside::Result;
using outside::Status;
using outside::log::Pub;
using outside::log::Priv;

namespace outside::sqlite {

const outside::log::Handle& sqliteLog() {
    static const outside::log::Handle handle("com.zantic.Marrowin", "SQLite");
    return handle;
}

}  // namespace outside::sqlite

namespace {

Error makeError(int code, std::string message) {
    return Error::withDescription(std::string(outside::sqlite::errorDomain), code, std::move(message));
}

void setFunctionResult(sqlite3_context* context, const outside::Value& value) {
    using Type = outside::Value::Type;
    switch (value.type()) {
    case Type::Null: sqlite3_result_null(context); return;
    case Type::Bool: sqlite3_result_int(context, *value.asBool() ? 1 : 0); return;
    case Type::Integer:
    case Type::Unsigned:
        if (auto i = value.asInt64()) {
            sqlite3_result_int64(context, *i);
            return;
        }
        break;
    case Type::Real: sqlite3_result_double(context, *value.asDouble()); return;
    case Type::String: {
        const std::string& s = *value.asString();
        sqlite3_result_text64(context, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        return;
    }
    case Type::Data: {
        const outside::Data& d = *value.asData();
        sqlite3_result_blob64(context, d.data(), d.size(), SQLITE_TRANSIENT);
        return;
    }
    default: break;
    }
    sqlite3_result_error(context, "function answered a value SQL cannot hold", -1);
}

void callScalarFunction(sqlite3_context* context, int count, sqlite3_value** values) {
    auto* function = static_cast<outside::sqlite::ScalarFunction*>(sqlite3_user_data(context));
    // No exception may unwind through SQLite's C frames.
    try {
        setFunctionResult(context, (*function)(outside::sqlite::FunctionArguments(count, values)));
    } catch (const std::exception& e) {
        sqlite3_result_error(context, e.what(), -1);
    } catch (...) {
        sqlite3_result_error(context, "function failed", -1);
    }
}

void destroyScalarFunction(void* function) { delete static_cast<outside::sqlite::ScalarFunction*>(function); }

}  // namespace

const std::filesystem::path& KRTSQLiteDatabase::inMemoryDatabaseURL() {
    static const std::filesystem::path url(":memory:");
    return url;
}

bool KRTSQLiteDatabase::isInMemoryDatabaseURL(const std::filesystem::path& url) { return url == inMemoryDatabaseURL(); }

KRTSQLiteDatabase::KRTSQLiteDatabase(std::filesystem::path url, sqlite3* handle) : url_(std::move(url)), handle_(handle) {}

KRTSQLiteDatabase::~KRTSQLiteDatabase() { close(); }

Result<std::shared_ptr<KRTSQLiteDatabase>> KRTSQLiteDatabase::open(const std::filesystem::path& url,
                                                                  const OpenOptions& options) {
    auto database = databaseWithURL(url);
    if (auto opened = database->openWithOptions(options); !opened) return opened.error();
    return database;
}

std::shared_ptr<KRTSQLiteDatabase> KRTSQLiteDatabase::databaseWithURL(const std::filesystem::path& url, outside::dispatch::QueuePtr queue) {
    auto database = std::shared_ptr<KRTSQLiteDatabase>(new KRTSQLiteDatabase(url, nullptr));
    database->queue_ = std::move(queue);
    return database;
}

Status KRTSQLiteDatabase::openWithOptions(const OpenOptions& options) {
    if (handle_) return {};
    int flags = options.readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    if (options.createIfNeeded && !options.readOnly) flags |= SQLITE_OPEN_CREATE;
    if (isInMemoryDatabaseURL(url_)) flags |= SQLITE_OPEN_MEMORY | SQLITE_OPEN_CREATE;
    if (!options.connectionLock) flags |= SQLITE_OPEN_NOMUTEX;
    sqlite3* handle = nullptr;
    int rc = sqlite3_open_v2(url_.c_str(), &handle, flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
        sqlite3_close_v2(handle);
        outside::sqlite::sqliteLog().error("Could not open database {}: {} ({})", {Priv(url_.string()), Pub(message), Pub(rc)});
        return makeError(rc, std::move(message));
    }
    handle_ = handle;
    sqlite3_busy_timeout(handle, static_cast<int>(options.busyTimeout.count()));
    // A connection whose set-up fails is closed again, so that the handle stays unopened.
    auto failed = [this](int code) {
        Error error = errorForCode(code);
        close();
        return error;
    };

    // The locking mode must be chosen before the journal mode so that the write-ahead log of an
    // exclusive connection keeps its index in memory instead of a shared file.
    if (options.exclusiveLock && (rc = executeSimple("PRAGMA locking_mode=EXCLUSIVE")) != SQLITE_OK) return failed(rc);
    // The first statement that reads the file: this is where a file that is not a database shows.
    if (options.writeAheadLog && !options.readOnly && (rc = executeSimple("PRAGMA journal_mode=WAL")) != SQLITE_OK)
        return failed(rc);
    if ((rc = executeSimple("PRAGMA foreign_keys=ON")) != SQLITE_OK) return failed(rc);
    // Take the exclusive lock now rather than at the first write, so that a second opener
    // learns at once that the file is in use.
    if (options.exclusiveLock) {
        if ((rc = executeSimple("BEGIN EXCLUSIVE")) != SQLITE_OK) return failed(rc);
        if ((rc = executeSimple("COMMIT")) != SQLITE_OK) return failed(rc);
    }
    return {};
}

void KRTSQLiteDatabase::close() {
    if (!handle_) return;
    // close_v2 defers the real close until statements still alive are finalised.
    sqlite3_close_v2(handle_);
    handle_ = nullptr;
    transactionDepth_ = 0;
}

int KRTSQLiteDatabase::executeSimple(const char* sql) {
    if (!handle_) return SQLITE_MISUSE;
    int rc = sqlite3_exec(handle_, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        lastErrorCode_ = rc;
        lastErrorMessage_ = sqlite3_errmsg(handle_);
        outside::sqlite::sqliteLog().error("SQLite error {} ({}) running \"{}\"", {Pub(rc), Pub(lastErrorMessage_), Pub(sql)});
    }
    return rc;
}

Error KRTSQLiteDatabase::errorForCode(int code) const {
    return makeError(code, handle_ ? sqlite3_errmsg(handle_) : sqlite3_errstr(code));
}

void KRTSQLiteDatabase::reportErrorWithCode(int code, const KRTSQLiteStatement* statement) {
    lastErrorCode_ = code;
    // The connection's message belongs to its last call; when that call succeeded (or the
    // connection is closed) the code's generic text is all there is.
    if (handle_ && sqlite3_errcode(handle_) != SQLITE_OK)
        lastErrorMessage_ = sqlite3_errmsg(handle_);
    else
        lastErrorMessage_ = sqlite3_errstr(code);
    if (statement)
        outside::sqlite::sqliteLog().error("SQLite error {} ({}) in \"{}\"",
                                           {Pub(code), Pub(lastErrorMessage_), Pub(statement->query())});
    else
        outside::sqlite::sqliteLog().error("SQLite error {} ({})", {Pub(code), Pub(lastErrorMessage_)});
}

bool KRTSQLiteDatabase::isInTransaction() const { return handle_ && !sqlite3_get_autocommit(handle_); }

bool KRTSQLiteDatabase::tryToPerformTransactionInBlock(const std::function<bool()>& block) {
    return tryToPerformTransactionInBlock(block, outside::sqlite::sqliteLog());
}

bool KRTSQLiteDatabase::tryToPerformTransactionInBlock(const std::function<bool()>& block, const outside::log::Handle& log) {
    if (!handle_) {
        reportErrorWithCode(SQLITE_MISUSE);
        return false;
    }
    // Inside another transaction (ours, or one begun by hand with BEGIN) a savepoint nests
    // correctly; the commit belongs to whoever began the outer one.
    const bool useSavepoint = transactionDepth_ > 0 || isInTransaction();
    const std::string savepoint = "krt_savepoint_" + std::to_string(transactionDepth_ + 1);
    // BEGIN IMMEDIATE takes the write lock up front: a deferred transaction that upgrades later
    // can fail with SQLITE_BUSY without the busy timeout helping.
    int rc = executeSimple(useSavepoint ? ("SAVEPOINT " + savepoint).c_str() : "BEGIN IMMEDIATE");
    if (rc != SQLITE_OK) return false;
    ++transactionDepth_;

    auto rollBack = [&] {
        --transactionDepth_;
        if (!handle_) return;
        if (useSavepoint) {
            // ROLLBACK TO keeps the savepoint open; RELEASE ends it.
            if (executeSimple(("ROLLBACK TO " + savepoint).c_str()) == SQLITE_OK) executeSimple(("RELEASE " + savepoint).c_str());
        } else if (isInTransaction()) {
            if (executeSimple("ROLLBACK") != SQLITE_OK) log.error("Failed to roll back transaction");
        }
    };

    bool commit = false;
    try {
        commit = block();
    } catch (...) {
        rollBack();
        throw;
    }
    // SQLite rolls a transaction back by itself on some errors (a full disk, an I/O error, an
    // ON CONFLICT ROLLBACK constraint); committing then would be a lie.
    if (commit && !isInTransaction()) {
        --transactionDepth_;
        log.error("Transaction was rolled back by SQLite");
        return false;
    }
    if (!commit) {
        rollBack();
        return false;
    }
    rc = executeSimple(useSavepoint ? ("RELEASE " + savepoint).c_str() : "COMMIT");
    if (rc != SQLITE_OK) {
        rollBack();
        return false;
    }
    --transactionDepth_;
    return true;
}

int KRTSQLiteDatabase::maximumParameterCount() const {
    return handle_ ? sqlite3_limit(handle_, SQLITE_LIMIT_VARIABLE_NUMBER, -1) : 0;
}

std::int64_t KRTSQLiteDatabase::lastInsertRowID() const { return handle_ ? sqlite3_last_insert_rowid(handle_) : 0; }

int KRTSQLiteDatabase::changes() const { return handle_ ? sqlite3_changes(handle_) : 0; }

Result<std::int32_t> KRTSQLiteDatabase::userVersion() {
    auto statement = KRTSQLiteStatement::initWithDatabase(shared_from_this(), "PRAGMA user_version");
    if (!statement) return statement.error();
    int rc = (*statement)->step();
    if (rc != SQLITE_ROW) return errorForCode(rc);
    auto version = static_cast<std::int32_t>(sqlite3_column_int((*statement)->handle(), 0));
    (*statement)->invalidate();
    return version;
}

Status KRTSQLiteDatabase::setUserVersion(std::int32_t version) {
    // The pragma takes no parameters; the text holds only a formatted integer.
    const std::string sql = "PRAGMA user_version = " + std::to_string(version);
    int rc = executeSimple(sql.c_str());
    if (rc != SQLITE_OK) return errorForCode(rc);
    return {};
}

Status KRTSQLiteDatabase::checkIntegrity() {
    auto statement = KRTSQLiteStatement::initWithDatabase(shared_from_this(), "PRAGMA quick_check");
    if (!statement) return statement.error();
    std::string problems;
    int rc;
    while ((rc = (*statement)->step()) == SQLITE_ROW) {
        auto text = reinterpret_cast<const char*>(sqlite3_column_text((*statement)->handle(), 0));
        std::string line = text ? text : "";
        if (line == "ok") continue;
        if (!problems.empty()) problems += "\n";
        problems += line;
    }
    (*statement)->invalidate();
    if (rc != SQLITE_DONE) return errorForCode(rc);
    if (!problems.empty()) return makeError(SQLITE_CORRUPT, problems);
    return {};
}

Status KRTSQLiteDatabase::registerFunction(const std::string& name, int argumentCount,
                                           outside::sqlite::ScalarFunction function) {
    if (!handle_) return makeError(SQLITE_MISUSE, "database is closed");
    auto* userData = new outside::sqlite::ScalarFunction(std::move(function));
    // SQLite calls the destructor on failure too, so the function is never leaked.
    int rc = sqlite3_create_function_v2(handle_, name.c_str(), argumentCount, SQLITE_UTF8 | SQLITE_DETERMINISTIC, userData,
                                        callScalarFunction, nullptr, nullptr, destroyScalarFunction);
    if (rc != SQLITE_OK) {
        reportErrorWithCode(rc);
        return errorForCode(rc);
    }
    return {};
}
