// The two statement idioms of the wrapper: execute (prepare, bind, step once, finalise) and
// fetch (prepare, bind, enumerate rows). Values are bound to parameters 1..n in order (strings
// as text, doubles as reals, booleans and integers as integers, data as blobs, null as NULL);
// they never become part of the SQL text. Results other than SQLITE_OK, SQLITE_ROW and
// SQLITE_DONE go to the database's error reporting. Call on the database's queue.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/Value.h"
#include "Outside/SQLite/KRTSQLiteRowEnumerator.h"

class KRTSQLiteDatabase;

// Answers the SQLite result code of the step, or of the preparation when it failed (then
// `error`, when given, receives the preparation error).
int _KRTSQLiteDatabaseExecuteAndReturnError(const std::shared_ptr<KRTSQLiteDatabase>& database, outside::Error* error,
                                            std::string_view query, const std::vector<outside::Value>& values = {});

// The same with strings bound at parameters 1..n.
int KRTSQLiteDatabaseExecuteWithParameterArray(const std::shared_ptr<KRTSQLiteDatabase>& database,
                                               std::string_view query, const std::vector<std::string>& parameters);

// An enumerator over the rows of `query`; an empty one (no statement) when preparing or
// binding failed. The caller invalidates enumerator.statement() when done.
KRTSQLiteRowEnumerator KRTSQLiteDatabaseFetch(const std::shared_ptr<KRTSQLiteDatabase>& database, std::string_view query,
                                              const std::vector<outside::Value>& values = {});
