// One SQLite connection: opening (write-ahead journal, busy timeout, foreign keys, optional
// exclusive lock), transactions (nested calls become savepoints), error reporting, custom SQL
// functions, the schema version and the integrity check.
//
// Not synchronised: a connection is used from one queue at a time (a store's database queue).
// Statements, enumerators and rows made from it keep it alive; closing it early is safe (its
// statements then answer SQLITE_MISUSE).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Log/Log.h"

struct sqlite3;
class KRTSQLiteStatement;

namespace outside::sqlite {

// Errors made by this library: the code is the SQLite result code, the localized description
// SQLite's message.
inline constexpr std::string_view errorDomain = "com.zantic.Marrowin.SQLite";

class FunctionArguments;
// A scalar SQL function. Its answer must be null, a boolean (stored as 0 or 1), an integer that
// fits 64 signed bits, a double, a string or data; anything else makes the SQL call fail.
using ScalarFunction = std::function<outside::Value(const FunctionArguments&)>;

}  // namespace outside::sqlite

class KRTSQLiteDatabase : public std::enable_shared_from_this<KRTSQLiteDatabase> {
public:
    struct OpenOptions {
        // Create the file when it does not exist (never its directory).
        bool createIfNeeded = true;
        // Hold an exclusive lock on the file for as long as the connection is open, so that no
        // other connection (in this or another process) can read or write it meanwhile.
        bool exclusiveLock = false;
        // How long a statement waits for another connection's lock before SQLITE_BUSY.
        std::chrono::milliseconds busyTimeout{5000};
        // Switch the file to the write-ahead log while opening. Off for a caller that looks at
        // a file before anything writes to it (to set a foreign one aside byte for byte) and
        // switches afterwards; opening then reads nothing of the file.
        bool writeAheadLog = true;
        // Open the file for reading only: nothing can be written through the connection, and
        // opening creates nothing (createIfNeeded and writeAheadLog are not used).
        bool readOnly = false;
        // SQLite's own lock of the connection, taken by every call on it (each column read of a
        // row among them). Off (SQLITE_OPEN_NOMUTEX) only for a caller that serialises every use
        // of the connection, and of its statements and rows, itself: two threads using it at
        // once would then corrupt its state.
        bool connectionLock = true;
    };

    // Opens `url` (a file path, or inMemoryDatabaseURL() for a private database in memory).
    // Fails with the SQLite code: SQLITE_CANTOPEN for a missing file or directory, SQLITE_NOTADB
    // when the file is not a database, SQLITE_BUSY when another connection holds the lock.
    static outside::Result<std::shared_ptr<KRTSQLiteDatabase>> open(const std::filesystem::path& url,
                                                                    const OpenOptions& options);
    static outside::Result<std::shared_ptr<KRTSQLiteDatabase>> open(const std::filesystem::path& url) {
        return open(url, OpenOptions{});
    }

    // A handle for `url` that is not open yet: made where it is cheap, opened by
    // openWithOptions where it is first needed. Until then it answers like a closed one.
    // `queue`: the serial queue its owner uses it on, kept for the owner (none: the caller's).
    static std::shared_ptr<KRTSQLiteDatabase> databaseWithURL(const std::filesystem::path& url,
                                                              outside::dispatch::QueuePtr queue = nullptr);
    const outside::dispatch::QueuePtr& queue() const { return queue_; }
    // Opens the handle's file, with the failures of open(); nothing to do when it is open. A
    // failed open leaves it unopened, so that it can be tried again.
    outside::Status openWithOptions(const OpenOptions& options);

    // The URL that stands for a fresh, private database in memory.
    static const std::filesystem::path& inMemoryDatabaseURL();
    static bool isInMemoryDatabaseURL(const std::filesystem::path& url);

    ~KRTSQLiteDatabase();
    KRTSQLiteDatabase(const KRTSQLiteDatabase&) = delete;
    KRTSQLiteDatabase& operator=(const KRTSQLiteDatabase&) = delete;

    const std::filesystem::path& url() const { return url_; }
    // The raw connection for direct SQLite calls; null once closed.
    sqlite3* handle() const { return handle_; }
    bool isOpen() const { return handle_ != nullptr; }
    // Closes the connection. Statements still alive are finalised when they go away.
    void close();

    // Runs `block` inside a transaction and commits when it answers true; rolls back when it
    // answers false, when it throws (the exception is passed on), when SQLite ended the
    // transaction itself, or when the commit fails. The block is not run when the transaction
    // cannot begin. A call inside another one uses a savepoint, so only the outermost commit
    // writes. Answers whether the work was committed. A failed rollback, and a transaction
    // SQLite ended by itself, are logged to `log` (the wrapper's own channel when not given).
    bool tryToPerformTransactionInBlock(const std::function<bool()>& block);
    bool tryToPerformTransactionInBlock(const std::function<bool()>& block, const outside::log::Handle& log);
    bool isInTransaction() const;

    // The message of the last error reported on this connection ("" when none was).
    const std::string& lastErrorMessage() const { return lastErrorMessage_; }
    int lastErrorCode() const { return lastErrorCode_; }
    // The error reporting of the connection: records SQLite's message for `code` and logs it
    // with the statement's query text (values are bound, never part of the text).
    void reportErrorWithCode(int code, const KRTSQLiteStatement* statement = nullptr);

    int maximumParameterCount() const;
    std::int64_t lastInsertRowID() const;
    // Rows changed by the last INSERT, UPDATE or DELETE.
    int changes() const;

    // The schema version kept in the file header (PRAGMA user_version).
    outside::Result<std::int32_t> userVersion();
    outside::Status setUserVersion(std::int32_t version);

    // A quick structural check of the whole file; fails with SQLITE_CORRUPT and the problems
    // found in the description, or with the code that stopped the check.
    outside::Status checkIntegrity();

    // Registers a deterministic scalar SQL function taking `argumentCount` arguments (-1: any
    // number). Registering the same name and count again replaces it.
    outside::Status registerFunction(const std::string& name, int argumentCount,
                                     outside::sqlite::ScalarFunction function);

    // An Error for `code` with the connection's current SQLite message.
    outside::Error errorForCode(int code) const;

private:
    KRTSQLiteDatabase(std::filesystem::path url, sqlite3* handle);
    int executeSimple(const char* sql);

    std::filesystem::path url_;
    outside::dispatch::QueuePtr queue_;
    sqlite3* handle_ = nullptr;
    // Number of transactions currently open through tryToPerformTransactionInBlock; 0 means
    // none, 1 the outer BEGIN, more are savepoints named after their depth.
    int transactionDepth_ = 0;
    std::string lastErrorMessage_;
    int lastErrorCode_ = 0;
};
