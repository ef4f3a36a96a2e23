/*
 * Fetches zones one after another, with an inner loop that pages through each zone by its token.
 * Records, deletions and tokens go to the blocks as each reply is read, so a later failure does
 * not take back what was delivered. A failed zone does not stop the ones after it; its error is
 * kept and summed up for the final completion.
 */
#include "Outside/Nimbra/Client/QSFetchRecordZoneChangesOperation.h"

#include "Outside/Nimbra/Client/_NimbraCall.h"

using namespace outside::nimbra;

void QSFetchRecordZoneChangesOperation::failWithoutDatabase() {
    // Each zone gets this error, and so does the final completion, which here is never a
    // PartialFailure.
    auto e = QSMakeError(QSErrorCode::BadDatabase, "The operation has no database");
    for (const auto& zone : recordZoneIDs) {
        if (recordZoneFetchCompletionBlock) recordZoneFetchCompletionBlock(zone, std::nullopt, std::nullopt, false, e);
    }
    if (fetchRecordZoneChangesCompletionBlock) fetchRecordZoneChangesCompletionBlock(e);
}

void QSFetchRecordZoneChangesOperation::main(QSDatabase& database) {
    auto container = database.container();
    outside::Value::Dictionary failures;
    std::optional<outside::Error> wholeFailure;
    for (const auto& zone : recordZoneIDs) {
        // The count check keeps operator[] from adding an empty entry to the caller's map for a
        // zone without a configuration.
        auto configuration = configurationsByRecordZoneID.count(zone) ? configurationsByRecordZoneID[zone]
                                                                      : QSFetchRecordZoneChangesConfiguration{};
        std::optional<QSServerChangeToken> token = configuration.previousServerChangeToken;
        bool more = true;
        std::optional<outside::Error> zoneError;
        while (more) {
            wire::json body = {{"zoneID", wire::encodeZoneID(zone)}};
            if (token) body["token"] = token->opaque;
            if (configuration.resultsLimit) body["limit"] = configuration.resultsLimit;
            auto reply = callServer(database, "changes/zone", body, {}, "records");
            if (!reply) {
                zoneError = reply.error();
                break;
            }
            // A named empty array lets the loop below bind to the reply's own list by reference
            // instead of copying it.
            static const wire::json none = wire::json::array();
            const auto listed = reply->ok.find("records");
            for (const auto& j : listed != reply->ok.end() ? *listed : none) {
                auto record = reply->records.take(j);
                if (!record) continue;
                if (container) {
                    // Assets are fetched before the record is handed over. A failure here drops
                    // only this record: the zone is not counted as failed and its token still
                    // moves on, so recordFetchFailedBlock is the only notice.
                    if (auto s = downloadAssets(*container, *record); !s) {
                        if (recordFetchFailedBlock) recordFetchFailedBlock(record->recordID(), s.error());
                        continue;
                    }
                }
                if (recordChangedBlock) recordChangedBlock(*record);
            }
            for (const auto& j : reply->ok.value("deleted", wire::json::array())) {
                auto id = wire::decodeRecordID(j.value("recordID", wire::json()));
                if (id && recordWithIDWasDeletedBlock) recordWithIDWasDeletedBlock(*id, j.value("type", std::string()));
            }
            token = QSServerChangeToken{reply->ok.value("token", std::string())};
            more = reply->ok.value("moreComing", false);
            // Reported after the reply's records and deletions, so a caller that stores this token
            // has already been given what it covers. The last token goes to the zone's completion
            // instead.
            if (more && recordZoneChangeTokensUpdatedBlock) recordZoneChangeTokensUpdatedBlock(zone, *token, std::nullopt);
            // Leaves `more` as the server set it, so the zone's completion can say that changes
            // remain.
            if (!fetchAllChanges) break;
        }
        if (zoneError) {
            failures.emplace(zone.description(), outside::Value(*zoneError));
            if (!wholeFailure) wholeFailure = zoneError;
            if (recordZoneFetchCompletionBlock) recordZoneFetchCompletionBlock(zone, std::nullopt, std::nullopt, false, zoneError);
        } else if (recordZoneFetchCompletionBlock) {
            recordZoneFetchCompletionBlock(zone, token, std::nullopt, more, std::nullopt);
        }
    }
    if (!fetchRecordZoneChangesCompletionBlock) return;
    if (failures.empty()) return fetchRecordZoneChangesCompletionBlock(std::nullopt);
    // With one zone requested its own error is passed on bare. With three requested and one
    // failed, the completion gets PartialFailure holding one entry, keyed by that zone's
    // description.
    if (recordZoneIDs.size() == 1) return fetchRecordZoneChangesCompletionBlock(wholeFailure);
    auto e = QSMakeError(QSErrorCode::PartialFailure, "Some zones failed");
    e.set(QSPartialErrorsByItemIDKey, outside::Value(std::move(failures)));
    fetchRecordZoneChangesCompletionBlock(e);
}
