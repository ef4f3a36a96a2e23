// The arguments of one call of a custom SQL function (KRTSQLiteDatabase::registerFunction),
// read by 0-based index. Valid only during the call.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "Outside/Base/Value.h"

struct sqlite3_value;

namespace outside::sqlite {

class FunctionArguments {
public:
    FunctionArguments(int count, sqlite3_value** values) : count_(count), values_(values) {}

    int count() const { return count_; }
    bool isNull(int index) const;
    // UTF-8 text; nothing for NULL or an index out of range. The view lives until the call ends.
    std::optional<std::string_view> text(int index) const;
    std::int64_t int64(int index) const;
    double real(int index) const;
    std::optional<outside::Data> data(int index) const;
    // The object bound with KRTSQLiteStatement::bindPointer under the same type name; null when
    // the argument is not such a pointer.
    void* pointer(int index, const char* typeName) const;

private:
    sqlite3_value* at(int index) const;

    int count_;
    sqlite3_value** values_;
};

}  // namespace outside::sqlite
