/*
 * Builds errors in the record database's domain and moves the details clients act on in and out of
 * their userInfo: a wait, per-item errors, the server's record and the sent record. The readers
 * look only at userInfo, not at domain or code, and give nullopt or an empty map when a detail is
 * missing or has the wrong type. Each record setter must keep the key and layout its reader
 * expects.
 */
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
    // Fractions survive down to the millisecond: 1.5 gives 1500, while 0.0004 is cut to 0, which
    // is still a value and not nullopt.
    return std::chrono::milliseconds(static_cast<std::int64_t>(*seconds * 1000));
}

std::map<std::string, outside::Error> QSPartialErrors(const outside::Error& error) {
    std::map<std::string, outside::Error> out;
    auto it = error.userInfo.find(QSPartialErrorsByItemIDKey);
    if (it == error.userInfo.end() || !it->second.asDictionary()) return out;
    for (const auto& [k, v] : *it->second.asDictionary()) {
        // Entries that aren't errors are dropped, so the result can hold fewer items than the
        // dictionary.
        if (auto e = v.asError()) out.emplace(k, *e);
    }
    return out;
}

namespace {

// Text that doesn't decode gives nullopt just as a missing key does; callers can't tell the two
// apart.
std::optional<QSRecord> recordUnder(const outside::Error& error, const char* key) {
    auto it = error.userInfo.find(key);
    if (it == error.userInfo.end() || !it->second.asString()) return std::nullopt;
    auto record = outside::nimbra::wire::decodeRecordText(*it->second.asString());
    if (!record) return std::nullopt;
    return std::move(*record);
}

}  // namespace

std::optional<QSRecord> QSErrorServerRecord(const outside::Error& error) { return recordUnder(error, QSRecordChangedErrorServerRecordKey); }

void QSErrorSetServerRecord(outside::Error& error, const QSRecord& record) {
    // Dumped to text because recordUnder accepts only a string under this key.
    error.set(QSRecordChangedErrorServerRecordKey, outside::nimbra::wire::encodeRecord(record).dump());
}

// The sent record travels with the files of its assets, which its wire form leaves out (the
// server knows an asset by its content): the record handed back can be sent again as it is.
std::optional<QSRecord> QSErrorClientRecord(const outside::Error& error) {
    auto it = error.userInfo.find(QSRecordChangedErrorClientRecordKey);
    if (it == error.userInfo.end() || !it->second.asDictionary()) return std::nullopt;
    const auto& kept = *it->second.asDictionary();
    auto text = kept.find("record");
    if (text == kept.end() || !text->second.asString()) return std::nullopt;
    auto record = outside::nimbra::wire::decodeRecordText(*text->second.asString());
    if (!record) return std::nullopt;
    // Puts paths back by field name, and only where the decoded field is an asset; other names are
    // skipped and the record is still returned.
    auto restore = [&kept](const char* fieldsKey, QSRecord::Fields& fields) {
        auto files = kept.find(fieldsKey);
        if (files == kept.end() || !files->second.asDictionary()) return;
        for (const auto& [name, path] : *files->second.asDictionary()) {
            auto field = fields.find(name);
            if (field == fields.end() || !path.asString()) continue;
            if (auto* asset = field->second.asAsset()) asset->fileURL = *path.asString();
        }
    };
    restore("values", record->values());
    restore("encryptedValues", record->encryptedValues());
    return std::move(*record);
}

void QSErrorSetClientRecord(outside::Error& error, const QSRecord& record) {
    auto files = [](const QSRecord::Fields& fields) {
        outside::Value::Dictionary out;
        for (const auto& [name, value] : fields) {
            // A "photo" asset at /tmp/a.jpg beside a text "title" gives just {"photo":
            // "/tmp/a.jpg"}.
            if (const auto* asset = value.asAsset(); asset && asset->fileURL) out.emplace(name, asset->fileURL->string());
        }
        return out;
    };
    outside::Value::Dictionary kept;
    kept.emplace("record", outside::nimbra::wire::encodeRecord(record).dump());
    // Plain and encrypted paths stay apart so that each goes back to its own field map.
    kept.emplace("values", files(record.values()));
    kept.emplace("encryptedValues", files(record.encryptedValues()));
    error.set(QSRecordChangedErrorClientRecordKey, std::move(kept));
}
