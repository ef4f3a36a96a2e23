#include "Outside/SQLite/KRTSQLiteStatement.h"

#include <sqlite3.h>

#include <limits>

#include "Outside/SQLite/KRTSQLiteDatabase.h"
#include "Outside/SQLite/KRTSQLiteRowEnumerator.h"

using outside::Result;

Result<std::shared_ptr<KRTSQLiteStatement>> KRTSQLiteStatement::initWithDatabase(std::shared_ptr<KRTSQLiteDatabase> database,
                                                                                std::string_view query) {
    if (!database || !database->isOpen()) {
        if (database) database->reportErrorWithCode(SQLITE_MISUSE);
        return outside::Error::withDescription(std::string(outside::sqlite::errorDomain), SQLITE_MISUSE, "database is closed");
    }
    if (query.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return outside::Error::withDescription(std::string(outside::sqlite::errorDomain), SQLITE_TOOBIG, "query too long");
    sqlite3_stmt* handle = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v3(database->handle(), query.data(), static_cast<int>(query.size()), 0, &handle, &tail);
    if (rc == SQLITE_OK && !handle) rc = SQLITE_MISUSE;  // empty text or only a comment
    if (rc == SQLITE_OK) {
        // A second statement after the first would silently never run; refuse it.
        std::string_view rest(tail, static_cast<std::size_t>(query.data() + query.size() - tail));
        if (rest.find_first_not_of(" \t\r\n;") != std::string_view::npos) {
            sqlite3_finalize(handle);
            database->reportErrorWithCode(SQLITE_MISUSE);
            return outside::Error::withDescription(std::string(outside::sqlite::errorDomain), SQLITE_MISUSE,
                                                   "query holds more than one statement");
        }
    }
    if (rc != SQLITE_OK) {
        auto error = database->errorForCode(rc);
        sqlite3_finalize(handle);
        database->reportErrorWithCode(rc);
        return error;
    }
    return std::shared_ptr<KRTSQLiteStatement>(new KRTSQLiteStatement(std::move(database), std::string(query), handle));
}

KRTSQLiteStatement::KRTSQLiteStatement(std::shared_ptr<KRTSQLiteDatabase> database, std::string query, sqlite3_stmt* handle)
    : database_(std::move(database)), query_(std::move(query)), handle_(handle) {}

KRTSQLiteStatement::~KRTSQLiteStatement() { invalidate(); }

void KRTSQLiteStatement::invalidate() {
    if (!handle_) return;
    sqlite3_finalize(handle_);
    handle_ = nullptr;
}

bool KRTSQLiteStatement::usable() const { return handle_ && database_->isOpen(); }

int KRTSQLiteStatement::checked(int code) {
    if (code != SQLITE_OK && code != SQLITE_ROW && code != SQLITE_DONE) database_->reportErrorWithCode(code, this);
    return code;
}

int KRTSQLiteStatement::parameterCount() const { return handle_ ? sqlite3_bind_parameter_count(handle_) : 0; }

int KRTSQLiteStatement::bindString(std::string_view value, int index) {
    if (!usable()) return checked(SQLITE_MISUSE);
    return checked(sqlite3_bind_text64(handle_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

int KRTSQLiteStatement::bindString(const std::optional<std::string>& value, int index) {
    return value ? bindString(std::string_view(*value), index) : bindNull(index);
}

int KRTSQLiteStatement::bindString(const char* value, int index) {
    return value ? bindString(std::string_view(value), index) : bindNull(index);
}

int KRTSQLiteStatement::bindDouble(double value, int index) {
    if (!usable()) return checked(SQLITE_MISUSE);
    return checked(sqlite3_bind_double(handle_, index, value));
}

int KRTSQLiteStatement::bindInt(int value, int index) {
    if (!usable()) return checked(SQLITE_MISUSE);
    return checked(sqlite3_bind_int(handle_, index, value));
}

int KRTSQLiteStatement::bindInt64(std::int64_t value, int index) {
    if (!usable()) return checked(SQLITE_MISUSE);
    return checked(sqlite3_bind_int64(handle_, index, value));
}

int KRTSQLiteStatement::bindBool(bool value, int index) { return bindInt(value ? 1 : 0, index); }

int KRTSQLiteStatement::bindData(std::span<const std::uint8_t> value, int index) {
    if (!usable()) return checked(SQLITE_MISUSE);
    // A zero-length blob (not NULL) for empty data; SQLite needs a non-null pointer for that.
    static const std::uint8_t empty = 0;
    return checked(sqlite3_bind_blob64(handle_, index, value.empty() ? &empty : value.data(), value.size(), SQLITE_TRANSIENT));
}

int KRTSQLiteStatement::bindNull(int index) {
    if (!usable()) return checked(SQLITE_MISUSE);
    return checked(sqlite3_bind_null(handle_, index));
}

int KRTSQLiteStatement::bindValue(const outside::Value& value, int index) {
    using Type = outside::Value::Type;
    switch (value.type()) {
    case Type::Null: return bindNull(index);
    case Type::Bool: return bindBool(*value.asBool(), index);
    case Type::Integer:
    case Type::Unsigned:
        if (auto i = value.asInt64()) return bindInt64(*i, index);
        break;
    case Type::Real: return bindDouble(*value.asDouble(), index);
    case Type::String: return bindString(std::string_view(*value.asString()), index);
    case Type::Data: return bindData(*value.asData(), index);
    default: break;
    }
    return checked(SQLITE_MISMATCH);
}

int KRTSQLiteStatement::bindValues(std::span<const outside::Value> values, int firstIndex) {
    int index = firstIndex;
    for (const auto& value : values) {
        int rc = bindValue(value, index++);
        if (rc != SQLITE_OK) return rc;
    }
    return SQLITE_OK;
}

int KRTSQLiteStatement::bindPointer(void* pointer, const char* typeName, int index) {
    if (!usable()) return checked(SQLITE_MISUSE);
    return checked(sqlite3_bind_pointer(handle_, index, pointer, typeName, nullptr));
}

int KRTSQLiteStatement::clearBindings() {
    if (!usable()) return checked(SQLITE_MISUSE);
    return checked(sqlite3_clear_bindings(handle_));
}

int KRTSQLiteStatement::step() {
    if (!usable()) return checked(SQLITE_MISUSE);
    return checked(sqlite3_step(handle_));
}

int KRTSQLiteStatement::reset() {
    if (!usable()) return SQLITE_MISUSE;
    // reset repeats the last step's error, which step() has already reported.
    return sqlite3_reset(handle_);
}

int KRTSQLiteStatement::execute() {
    int rc = step();
    reset();
    return rc;
}

KRTSQLiteRowEnumerator KRTSQLiteStatement::fetch() {
    reset();
    return KRTSQLiteRowEnumerator(shared_from_this());
}
