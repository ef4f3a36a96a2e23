// The key/value table "metadata" of an open connection: a text key and one value, a 64-bit
// integer or data. Every write answers its SQLite result code (SQLITE_DONE, 101, on success).
// Values are always bound. Call on the database's queue.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Outside/Base/Error.h"
#include "Outside/Base/Value.h"

class KRTSQLiteDatabase;

class KRTSQLiteMetadataTableHandler {
public:
    explicit KRTSQLiteMetadataTableHandler(std::shared_ptr<KRTSQLiteDatabase> database);

    // Creates the table when it is missing; false when that failed (`error` and `status`, when
    // given, receive the error and the result code).
    bool createTableIfNeeded(outside::Error* error = nullptr, int* status = nullptr);

    // 0 when the key is absent.
    std::int64_t int64ValueForKey(const std::string& key);
    int setInt64Value(std::int64_t value, const std::string& key);
    // None when the key is absent; `status`, when given, receives the result code of the read
    // (SQLITE_ROW when a value was found).
    std::optional<outside::Data> dataValueForKey(const std::string& key, int* status = nullptr);
    // No data deletes the key.
    int setDataValue(const std::optional<outside::Data>& value, const std::string& key);

private:
    std::shared_ptr<KRTSQLiteDatabase> database_;
};
