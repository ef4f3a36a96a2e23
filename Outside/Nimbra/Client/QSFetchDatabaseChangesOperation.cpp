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
            if (fetchDatabaseChangesCompletionBlock) fetchDatabaseChangesCompletionBlock(std::nullopt, false, reply.error());
            return;
        }
        for (const auto& j : reply->ok.value("changed", wire::json::array())) {
            if (auto id = wire::decodeZoneID(j); id && recordZoneWithIDChangedBlock) recordZoneWithIDChangedBlock(*id);
        }
        for (const auto& j : reply->ok.value("deleted", wire::json::array())) {
            if (auto id = wire::decodeZoneID(j); id && recordZoneWithIDWasDeletedBlock) recordZoneWithIDWasDeletedBlock(*id);
        }
        token = QSServerChangeToken{reply->ok.value("token", std::string())};
        const bool moreComing = reply->ok.value("moreComing", false);
        if (fetchAllChanges && moreComing && !reply->error) continue;
        if (fetchDatabaseChangesCompletionBlock) fetchDatabaseChangesCompletionBlock(token, moreComing, reply->error);
        return;
    }
}
