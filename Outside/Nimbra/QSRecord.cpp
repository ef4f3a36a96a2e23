/*
 * Looks up, stores and removes a record's plain fields by name; only allKeys also reaches the
 * encrypted ones.
 */
#include "Outside/Nimbra/QSRecord.h"

const QSRecordValue* QSRecord::objectForKey(std::string_view key) const {
    auto it = values_.find(key);
    return it == values_.end() ? nullptr : &it->second;
}

void QSRecord::setObject(std::string key, std::optional<QSRecordValue> value) {
    if (value) {
        values_.insert_or_assign(std::move(key), std::move(*value));
    } else {
        values_.erase(key);
    }
}

// Plain names come first, then encrypted ones, each group in its map's sorted order.
std::vector<std::string> QSRecord::allKeys() const {
    std::vector<std::string> keys;
    for (const auto& [k, _] : values_) keys.push_back(k);
    for (const auto& [k, _] : encryptedValues_) keys.push_back(k);
    return keys;
}
