// One prepared statement on a KRTSQLiteDatabase. Parameters are bound by 1-based index, never
// spliced into the query text. Failures other than SQLITE_OK, SQLITE_ROW and SQLITE_DONE go to
// the database's error reporting.
//
// Used on the queue of its database only. Keeps its database alive; invalidate() (or the last
// reference going away) finalises it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"

struct sqlite3_stmt;
class KRTSQLiteDatabase;
class KRTSQLiteRowEnumerator;

class KRTSQLiteStatement : public std::enable_shared_from_this<KRTSQLiteStatement> {
public:
    // Prepares `query` (one statement; trailing text is refused). A failure is reported to the
    // database and answered as an Error whose code is the SQLite result code.
    static outside::Result<std::shared_ptr<KRTSQLiteStatement>> initWithDatabase(
        std::shared_ptr<KRTSQLiteDatabase> database, std::string_view query);

    ~KRTSQLiteStatement();
    KRTSQLiteStatement(const KRTSQLiteStatement&) = delete;
    KRTSQLiteStatement& operator=(const KRTSQLiteStatement&) = delete;

    const std::shared_ptr<KRTSQLiteDatabase>& database() const { return database_; }
    const std::string& query() const { return query_; }
    sqlite3_stmt* handle() const { return handle_; }
    bool isValid() const { return handle_ != nullptr; }
    int parameterCount() const;

    // Binding, each answering the SQLite result code (SQLITE_RANGE for a bad index).
    int bindString(std::string_view value, int atParameterIndex);
    int bindString(const std::string& value, int atParameterIndex) { return bindString(std::string_view(value), atParameterIndex); }
    // An absent string (nothing, or a null pointer) is bound as NULL.
    int bindString(const std::optional<std::string>& value, int atParameterIndex);
    int bindString(const char* value, int atParameterIndex);
    int bindDouble(double value, int atParameterIndex);
    int bindInt(int value, int atParameterIndex);
    int bindInt64(std::int64_t value, int atParameterIndex);
    int bindBool(bool value, int atParameterIndex);
    int bindData(std::span<const std::uint8_t> value, int atParameterIndex);
    int bindNull(int atParameterIndex);
    // Null, bool, integer, double, string or data; other types (and unsigned values above the
    // signed 64-bit range) answer SQLITE_MISMATCH.
    int bindValue(const outside::Value& value, int atParameterIndex);
    // Binds `values` to consecutive parameters from `firstIndex`; stops at the first failure.
    int bindValues(std::span<const outside::Value> values, int firstIndex = 1);
    // Passes a native object to SQL functions of this connection, which read it back with
    // FunctionArguments::pointer(index, typeName). The object stays owned by the caller and must
    // outlive the statement's use; `typeName` must be a string literal (SQLite keeps the pointer).
    int bindPointer(void* pointer, const char* typeName, int atParameterIndex);
    int clearBindings();

    // Runs the statement one step and resets it so it can run again; answers the step's code
    // (SQLITE_DONE for a finished write, SQLITE_ROW when the statement produced a row).
    int execute();
    // Resets the statement and answers an enumerator over its rows.
    KRTSQLiteRowEnumerator fetch();
    // Runs one step without resetting (used by the row enumerator).
    int step();
    int reset();
    // Finalises the statement; afterwards every call answers SQLITE_MISUSE.
    void invalidate();

private:
    KRTSQLiteStatement(std::shared_ptr<KRTSQLiteDatabase> database, std::string query, sqlite3_stmt* handle);
    int checked(int code);
    // Valid and on an open connection.
    bool usable() const;

    std::shared_ptr<KRTSQLiteDatabase> database_;
    std::string query_;
    // Null once invalidated.
    sqlite3_stmt* handle_ = nullptr;
};
