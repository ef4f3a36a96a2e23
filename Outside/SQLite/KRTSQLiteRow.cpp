/*
 * Reads columns of the statement's current row directly from SQLite; the row object caches
 * nothing. Every read is first checked against the live column count, so a finalised statement or
 * a bad index gets an empty answer without a column call. The string and data readers copy, while
 * the view readers point into SQLite's memory.
 */
#include "Outside/SQLite/KRTSQLiteRow.h"

#include <sqlite3.h>

#include "Outside/SQLite/KRTSQLiteStatement.h"

// sqlite3_data_count is 0 when no row is current: a two-column SELECT gives 2 on a row and 0 once
// stepping reached the end.
int KRTSQLiteRow::columnCount() const { return statement_->isValid() ? sqlite3_data_count(statement_->handle()) : 0; }

// Column reads on a finalised statement or an index out of range read as NULL.
bool KRTSQLiteRow::hasColumn(int index) const { return index >= 0 && index < columnCount(); }

bool KRTSQLiteRow::isNullAtIndex(int index) const {
    if (!hasColumn(index)) return true;
    // Ask this before reading the column in another type: SQLite leaves the type undefined after a
    // conversion.
    return sqlite3_column_type(statement_->handle(), index) == SQLITE_NULL;
}

std::optional<std::string> KRTSQLiteRow::stringAtIndex(int index) const {
    if (!hasColumn(index)) return std::nullopt;
    auto text = sqlite3_column_text(statement_->handle(), index);
    if (!text) return std::nullopt;
    // The size is asked after the text, since that call may convert the value: integer 1234
    // becomes 4 bytes. Using it keeps embedded zero bytes.
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(statement_->handle(), index)));
}

double KRTSQLiteRow::doubleAtIndex(int index) const {
    if (!hasColumn(index)) return 0.0;
    return sqlite3_column_double(statement_->handle(), index);
}

int KRTSQLiteRow::intAtIndex(int index) const {
    if (!hasColumn(index)) return 0;
    // SQLite keeps the lower 32 bits of a larger integer: 4294967297 reads as 1.
    return sqlite3_column_int(statement_->handle(), index);
}

std::int64_t KRTSQLiteRow::int64AtIndex(int index) const {
    if (!hasColumn(index)) return 0;
    return sqlite3_column_int64(statement_->handle(), index);
}

bool KRTSQLiteRow::boolAtIndex(int index) const { return int64AtIndex(index) != 0; }

std::optional<outside::Data> KRTSQLiteRow::dataAtIndex(int index) const {
    if (!hasColumn(index)) return std::nullopt;
    if (sqlite3_column_type(statement_->handle(), index) == SQLITE_NULL) return std::nullopt;
    auto bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_->handle(), index));
    auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement_->handle(), index));
    // SQLite gives a null pointer for a zero-length blob too; NULL was ruled out above, so this
    // answers empty data, not nothing.
    return bytes ? outside::Data(bytes, bytes + size) : outside::Data{};
}

std::string_view KRTSQLiteRow::textViewAtIndex(int index) const {
    if (!hasColumn(index)) return {};
    auto text = sqlite3_column_text(statement_->handle(), index);
    if (!text) return {};
    return {reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(statement_->handle(), index))};
}

std::span<const std::uint8_t> KRTSQLiteRow::bytesViewAtIndex(int index) const {
    if (!hasColumn(index)) return {};
    auto bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_->handle(), index));
    if (!bytes) return {};
    return {bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement_->handle(), index))};
}
