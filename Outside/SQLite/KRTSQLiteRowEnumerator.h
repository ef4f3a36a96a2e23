// Steps a statement row by row. An enumerator over a statement that could not be prepared is
// empty and has no statement. A step failure ends the enumeration and is reported to the
// database; lastResultCode() tells it apart from the end of the rows.
// Used on the database's queue only.
#pragma once

#include <memory>
#include <optional>

#include "Outside/SQLite/KRTSQLiteRow.h"

class KRTSQLiteStatement;

class KRTSQLiteRowEnumerator {
public:
    KRTSQLiteRowEnumerator() = default;
    explicit KRTSQLiteRowEnumerator(std::shared_ptr<KRTSQLiteStatement> statement) : statement_(std::move(statement)) {}

    // The next row, or nothing at the end (or after a failure).
    std::optional<KRTSQLiteRow> nextObject();
    // The statement, which the caller invalidates when done; null when preparing failed.
    const std::shared_ptr<KRTSQLiteStatement>& statement() const { return statement_; }
    // SQLITE_ROW while rows come, SQLITE_DONE at the end, else the failure's code.
    int lastResultCode() const { return lastResultCode_; }

private:
    std::shared_ptr<KRTSQLiteStatement> statement_;
    int lastResultCode_ = 0;
    bool finished_ = false;
};
