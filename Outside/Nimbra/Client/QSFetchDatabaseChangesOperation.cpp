#include "Outside/Nimbra/Client/QSFetchDatabaseChangesOperation.h"

#include "Outside/Nimbra/Client/_NimbraCall.h"

using namespace outside::nimbra;

void QSFetchDatabaseChangesOperation::failWithoutDatabase() {
    if (fetchDatabaseChangesCompletionBlock) {
        fetchDatabaseChangesCompletionBlock(std::nullopt, false, QSMakeError(QSErrorCode::BadDatabase, "The operation has no database"));
    }
}

void QSFetchDatabaseChangesOperation::main(QSDatabase& database) {
    wire::json body = wire::json::object();
    if (previousServerChangeToken) body["token"] = previousServerChangeToken->opaque;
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
    if (fetchDatabaseChangesCompletionBlock) {
        fetchDatabaseChangesCompletionBlock(QSServerChangeToken{reply->ok.value("token", std::string())}, reply->ok.value("moreComing", false),
                                            reply->error);
    }
}
