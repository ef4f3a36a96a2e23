/*
 * Prepares a statement and binds its values, then either runs it once and finalises it, or hands
 * it over live in an enumerator whose caller must finalise it.
 */
#include "Outside/SQLite/KRTSQLiteExecute.h"

#include <sqlite3.h>

#include "Outside/SQLite/KRTSQLiteDatabase.h"
#include "Outside/SQLite/KRTSQLiteStatement.h"

int _KRTSQLiteDatabaseExecuteAndReturnError(const std::shared_ptr<KRTSQLiteDatabase>& database, outside::Error* error,
                                            std::string_view query, const std::vector<outside::Value>& values) {
    auto statement = KRTSQLiteStatement::initWithDatabase(database, query);
    if (!statement) {
        if (error) *error = statement.error();
        return static_cast<int>(statement.error().code);
    }
    int rc = (*statement)->bindValues(values);
    // Parameters left unbound would run as NULL, so a failed bind skips the step and its code
    // becomes the answer.
    if (rc == SQLITE_OK) rc = (*statement)->execute();
    (*statement)->invalidate();
    // A write that succeeded answers SQLITE_DONE (101), not SQLITE_OK (0).
    return rc;
}

int KRTSQLiteDatabaseExecuteWithParameterArray(const std::shared_ptr<KRTSQLiteDatabase>& database, std::string_view query,
                                               const std::vector<std::string>& parameters) {
    std::vector<outside::Value> values(parameters.begin(), parameters.end());
    return _KRTSQLiteDatabaseExecuteAndReturnError(database, nullptr, query, values);
}

KRTSQLiteRowEnumerator KRTSQLiteDatabaseFetch(const std::shared_ptr<KRTSQLiteDatabase>& database, std::string_view query,
                                              const std::vector<outside::Value>& values) {
    auto statement = KRTSQLiteStatement::initWithDatabase(database, query);
    if (!statement) return {};
    if ((*statement)->bindValues(values) != SQLITE_OK) {
        (*statement)->invalidate();
        // The empty enumerator has no pointer to the statement, so it is finalised first;
        // lastResultCode() of the answer stays 0.
        return {};
    }
    return (*statement)->fetch();
}
