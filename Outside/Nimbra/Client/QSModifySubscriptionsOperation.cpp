/*
 * Encodes the subscriptions to save, sends them with the identifiers to delete in one request, and
 * answers through the single completion block.
 */
#include "Outside/Nimbra/Client/QSModifySubscriptionsOperation.h"

#include "Outside/Nimbra/Client/_NimbraCall.h"

using namespace outside::nimbra;

void QSModifySubscriptionsOperation::failWithoutDatabase() {
    if (modifySubscriptionsCompletionBlock) {
        modifySubscriptionsCompletionBlock({}, {}, QSMakeError(QSErrorCode::BadDatabase, "The operation has no database"));
    }
}

void QSModifySubscriptionsOperation::main(QSDatabase& database) {
    auto container = database.container();
    // The container supplies the push topic of each saved subscription, so without it nothing is
    // sent and the answer is BadDatabase.
    if (!container) return failWithoutDatabase();
    wire::json saves = wire::json::array();
    for (const auto& s : subscriptionsToSave) {
        wire::json j = {{"subscriptionID", s.subscriptionID},
                        {"kind", s.kind == QSSubscription::Kind::Database ? "database" : "zone"},
                        {"topic", container->pushTopic()}};
        // The zone and the notification settings are left out of the request when unset, rather
        // than sent as null.
        if (s.zoneID) j["zoneID"] = wire::encodeZoneID(*s.zoneID);
        if (s.notificationInfo) j["notificationInfo"] = {{"shouldSendContentAvailable", s.notificationInfo->shouldSendContentAvailable}};
        saves.push_back(j);
    }
    auto reply = callServer(database, "subscriptions/modify", {{"save", saves}, {"delete", subscriptionIDsToDelete}});
    if (!reply) {
        if (modifySubscriptionsCompletionBlock) modifySubscriptionsCompletionBlock({}, {}, reply.error());
        return;
    }
    // Both lists are the ones given to the operation, not read from the reply; what the server
    // refused shows only in the error.
    if (modifySubscriptionsCompletionBlock) modifySubscriptionsCompletionBlock(subscriptionsToSave, subscriptionIDsToDelete, reply->error);
}
