#include "Outside/SQLite/KRTSQLiteRowEnumerator.h"

#include <sqlite3.h>

#include "Outside/SQLite/KRTSQLiteStatement.h"

std::optional<KRTSQLiteRow> KRTSQLiteRowEnumerator::nextObject() {
    if (!statement_ || finished_) return std::nullopt;
    lastResultCode_ = statement_->step();
    if (lastResultCode_ == SQLITE_ROW) return KRTSQLiteRow(statement_);
    // Done or failed (the failure is already reported): later calls answer nothing instead of
    // starting the statement over.
    finished_ = true;
    // Reset so that the statement can be bound and run again.
    statement_->reset();
    return std::nullopt;
}
