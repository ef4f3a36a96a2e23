#include "Outside/Nimbra/QSError.h"

#include "Outside/Nimbra/_NimbraWire.h"

outside::Error QSMakeError(QSErrorCode code, std::string description) {
    return outside::Error::withDescription(QSErrorDomain, static_cast<std::int64_t>(code), std::move(description));
}

bool QSErrorIs(const outside::Error& error, QSErrorCode code) {
    return error.is(QSErrorDomain, static_cast<std::int64_t>(code));
}

std::optional<std::chrono::milliseconds> QSErrorRetryAfter(const outside::Error& error) {
    auto it = error.userInfo.find(QSErrorRetryAfterKey);
    if (it == error.userInfo.end()) return std::nullopt;
    auto seconds = it->second.asDouble();
    if (!seconds || *seconds < 0) return std::nullopt;
    return std::chrono::milliseconds(static_cast<std::int64_t>(*seconds * 1000));
}

std::map<std::string, outside::Error> QSPartialErrors(const outside::Error& error) {
    std::map<std::string, outside::Error> out;
    auto it = error.userInfo.find(QSPartialErrorsByItemIDKey);
    if (it == error.userInfo.end() || !it->second.asDictionary()) return out;
    for (const auto& [k, v] : *it->second.asDictionary()) {
        if (auto e = v.asError()) out.emplace(k, *e);
    }
    return out;
}

std::optional<QSRecord> QSErrorServerRecord(const outside::Error& error) {
    auto it = error.userInfo.find(QSRecordChangedErrorServerRecordKey);
    if (it == error.userInfo.end() || !it->second.asString()) return std::nullopt;
    auto record = outside::nimbra::wire::decodeRecordText(*it->second.asString());
    if (!record) return std::nullopt;
    return std::move(*record);
}

void QSErrorSetServerRecord(outside::Error& error, const QSRecord& record) {
    error.set(QSRecordChangedErrorServerRecordKey, outside::nimbra::wire::encodeRecord(record).dump());
}
