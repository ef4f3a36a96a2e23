// The current row of a statement being enumerated, read by 0-based column index. A row is a
// view: it reads the statement's current row and is valid only until the enumerator moves on.
// A NULL column reads as nothing, 0, 0.0 or false. Used on the database's queue only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Outside/Base/Value.h"

class KRTSQLiteStatement;

class KRTSQLiteRow {
public:
    explicit KRTSQLiteRow(std::shared_ptr<KRTSQLiteStatement> statement) : statement_(std::move(statement)) {}

    int columnCount() const;
    bool isNullAtIndex(int index) const;
    std::optional<std::string> stringAtIndex(int index) const;
    double doubleAtIndex(int index) const;
    int intAtIndex(int index) const;
    std::int64_t int64AtIndex(int index) const;
    bool boolAtIndex(int index) const;
    std::optional<outside::Data> dataAtIndex(int index) const;
    // The column's text or bytes where SQLite holds them, without a copy: valid until the
    // statement moves on. Empty for NULL.
    std::string_view textViewAtIndex(int index) const;
    std::span<const std::uint8_t> bytesViewAtIndex(int index) const;

    const std::shared_ptr<KRTSQLiteStatement>& statement() const { return statement_; }

private:
    bool hasColumn(int index) const;

    std::shared_ptr<KRTSQLiteStatement> statement_;
};
