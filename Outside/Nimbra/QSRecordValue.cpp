/*
 * Reads numbers and dates out of a field by value, giving none for another type.
 */
#include "Outside/Nimbra/QSRecordValue.h"

std::optional<std::int64_t> QSRecordValue::asInt64() const {
    if (auto* i = std::get_if<std::int64_t>(&storage_)) return *i;
    return std::nullopt;
}

std::optional<double> QSRecordValue::asDouble() const {
    if (auto* d = std::get_if<double>(&storage_)) return *d;
    // Integers widen, so 3 reads as 3.0; asInt64 does not convert back.
    if (auto* i = std::get_if<std::int64_t>(&storage_)) return static_cast<double>(*i);
    return std::nullopt;
}

std::optional<outside::Date> QSRecordValue::asDate() const {
    if (auto* d = std::get_if<outside::Date>(&storage_)) return *d;
    return std::nullopt;
}
