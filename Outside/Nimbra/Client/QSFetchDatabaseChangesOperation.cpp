/*
 * Pages through a database's zone changes, passing each reply's zones to the blocks and its token
 * into the next request. All of it happens in one loop on the calling thread, and each way out of
 * the loop calls the completion, if set, once.
 */
#include "Outside/Nimbra/Client/QSFetchDatabaseChangesOperation.h"

#include "Outside/Nimbra/Client/_NimbraCall.h"

using namespace outside::nimbra;

void QSFetchDatabaseChangesOperation::failWithoutDatabase() {
    if (fetchDatabaseChangesCompletionBlock) {
        fetchDatabaseChangesCompletionBlock(std::nullopt, false, QSMakeError(QSErrorCode::BadDatabase, "The operation has no database"));
    }
}

void QSFetchDatabaseChangesOperation::main(QSDatabase& database) {
    std::optional<QSServerChangeToken> token = previousServerChangeToken;
    while (true) {
        wire::json body = wire::json::object();
        if (token) body["token"] = token->opaque;
        auto reply = callServer(database, "changes/database", body);
        if (!reply) {
            // Zones from earlier replies have already been reported, yet no token is handed back,
            // so a retry from the caller's old token can report them again.
            if (fetchDatabaseChangesCompletionBlock) fetchDatabaseChangesCompletionBlock(std::nullopt, false, reply.error());
            return;
        }
        const std::pair<const char*, const std::function<void(const QSRecordZoneID&)>*> lists[] = {
            {"changed", &recordZoneWithIDChangedBlock},
            {"deleted", &recordZoneWithIDWasDeletedBlock},
            {"purged", &recordZoneWithIDWasPurgedBlock},
            {"encryptedDataReset", &recordZoneWithIDWasDeletedDueToUserEncryptedDataResetBlock},
        };
        for (const auto& [key, block] : lists) {
            for (const auto& j : reply->ok.value(key, wire::json::array())) {
                // An entry that does not decode is skipped without an error.
                if (auto id = wire::decodeZoneID(j); id && *block) (*block)(*id);
            }
        }
        token = QSServerChangeToken{reply->ok.value("token", std::string())};
        const bool moreComing = reply->ok.value("moreComing", false);
        // Replies with moreComing true, true, false make three requests and one completion. A
        // reply that carries an error ends the loop even when more is coming, and the completion
        // then gets its token and that error together.
        if (fetchAllChanges && moreComing && !reply->error) continue;
        if (fetchDatabaseChangesCompletionBlock) fetchDatabaseChangesCompletionBlock(token, moreComing, reply->error);
        return;
    }
}
