/*
 * Asks for all the IDs in one request, downloads the assets of the records that come back, then
 * reports once per ID and once overall. main first sorts the reply into `found` and `failures`, so
 * no block runs until the last asset download has ended. A request that fails as a whole gives its
 * error to each ID and to the completion.
 */
#include "Outside/Nimbra/Client/QSFetchRecordsOperation.h"

#include "Outside/Nimbra/Client/_NimbraCall.h"

using namespace outside::nimbra;

void QSFetchRecordsOperation::failWithoutDatabase() {
    auto e = QSMakeError(QSErrorCode::BadDatabase, "The operation has no database");
    for (const auto& id : recordIDs) {
        if (perRecordCompletionBlock) perRecordCompletionBlock(id, std::nullopt, e);
    }
    if (fetchRecordsCompletionBlock) fetchRecordsCompletionBlock({}, e);
}

void QSFetchRecordsOperation::main(QSDatabase& database) {
    wire::json ids = wire::json::array();
    for (const auto& id : recordIDs) ids.push_back(wire::encodeRecordID(id));
    auto reply = callServer(database, "records/fetch", {{"recordIDs", ids}}, {}, "records");
    if (!reply) {
        for (const auto& id : recordIDs) {
            if (perRecordCompletionBlock) perRecordCompletionBlock(id, std::nullopt, reply.error());
        }
        if (fetchRecordsCompletionBlock) fetchRecordsCompletionBlock({}, reply.error());
        return;
    }
    auto container = database.container();
    std::map<QSRecordID, QSRecord> found;
    outside::Value::Dictionary failures;
    // The server's own per-record errors go in first, so that the asset errors below join them in
    // one partial failure.
    for (const auto& [key, e] : QSPartialErrors(reply->error.value_or(outside::Error()))) failures.emplace(key, outside::Value(e));
    static const wire::json none = wire::json::array();
    const auto listed = reply->ok.find("records");
    // Both branches are lvalues, so the list is read in place, and a reply without `records` reads
    // as empty.
    for (const auto& j : listed != reply->ok.end() ? *listed : none) {
        auto record = reply->records.take(j);
        if (!record) continue;
        if (container) {
            if (auto s = downloadAssets(*container, *record); !s) {
                // A record whose assets did not download stays out of `found`: its ID is reported
                // with this error and no record.
                failures.insert_or_assign(record->recordID().description(), outside::Value(s.error()));
                continue;
            }
        }
        found.emplace(record->recordID(), std::move(*record));
    }
    std::optional<outside::Error> overall;
    if (!failures.empty()) {
        overall = QSMakeError(QSErrorCode::PartialFailure, "Some records failed");
        overall->set(QSPartialErrorsByItemIDKey, outside::Value(failures));
    }
    // Goes by the IDs asked for, so a repeated ID is reported again, and one with neither a record
    // nor an error gets UnknownItem.
    for (const auto& id : recordIDs) {
        if (!perRecordCompletionBlock) break;
        if (auto it = found.find(id); it != found.end()) {
            perRecordCompletionBlock(id, it->second, std::nullopt);
        } else {
            auto e = itemError(overall, id.description());
            perRecordCompletionBlock(id, std::nullopt, e ? e : QSMakeError(QSErrorCode::UnknownItem, "Record not found"));
        }
    }
    if (fetchRecordsCompletionBlock) fetchRecordsCompletionBlock(std::move(found), overall);
}
