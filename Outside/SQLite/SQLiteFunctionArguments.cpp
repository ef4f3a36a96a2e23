/*
 * Typed readers over the argument array SQLite hands to a custom function; they share one
 * bounds-checked lookup, so an index out of range acts like an absent argument rather than a read
 * past the array.
 */
#include "Outside/SQLite/SQLiteFunctionArguments.h"

#include <sqlite3.h>

namespace outside::sqlite {

sqlite3_value* FunctionArguments::at(int index) const {
    return index >= 0 && index < count_ ? values_[index] : nullptr;
}

bool FunctionArguments::isNull(int index) const {
    auto value = at(index);
    return !value || sqlite3_value_type(value) == SQLITE_NULL;
}

std::optional<std::string_view> FunctionArguments::text(int index) const {
    auto value = at(index);
    if (!value || sqlite3_value_type(value) == SQLITE_NULL) return std::nullopt;
    auto text = sqlite3_value_text(value);
    if (!text) return std::nullopt;
    // The text call must come before the byte count, because it may convert the value to UTF-8 and
    // the count then measures the converted form. For the integer 42 that gives a view of 2 bytes.
    return std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_value_bytes(value)));
}

std::int64_t FunctionArguments::int64(int index) const {
    auto value = at(index);
    return value ? sqlite3_value_int64(value) : 0;
}

double FunctionArguments::real(int index) const {
    auto value = at(index);
    return value ? sqlite3_value_double(value) : 0.0;
}

std::optional<outside::Data> FunctionArguments::data(int index) const {
    auto value = at(index);
    if (!value || sqlite3_value_type(value) == SQLITE_NULL) return std::nullopt;
    auto bytes = static_cast<const std::uint8_t*>(sqlite3_value_blob(value));
    auto size = static_cast<std::size_t>(sqlite3_value_bytes(value));
    // SQLite gives a null pointer for a zero-length blob, so this returns empty data and keeps
    // nullopt for NULL.
    return bytes ? outside::Data(bytes, bytes + size) : outside::Data{};
}

void* FunctionArguments::pointer(int index, const char* typeName) const {
    auto value = at(index);
    return value ? sqlite3_value_pointer(value, typeName) : nullptr;
}

}  // namespace outside::sqlite
