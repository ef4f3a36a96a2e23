/*
 * Fetches the database's whole subscription list and picks the wanted identifiers out of it on the
 * client. main decodes the reply into `all`, then splits subscriptionIDs into `found` and
 * `missing`, and answers both through the single completion block.
 */
#include "Outside/Nimbra/Client/QSFetchSubscriptionsOperation.h"

#include "Outside/Nimbra/Client/_NimbraCall.h"
#include "Outside/Nimbra/QSError.h"

using namespace outside::nimbra;

void QSFetchSubscriptionsOperation::failWithoutDatabase() {
    if (fetchSubscriptionCompletionBlock) {
        fetchSubscriptionCompletionBlock({}, QSMakeError(QSErrorCode::BadDatabase, "The operation has no database"));
    }
}

void QSFetchSubscriptionsOperation::main(QSDatabase& database) {
    auto reply = callServer(database, "subscriptions/fetch", wire::json::object());
    if (!reply) {
        if (fetchSubscriptionCompletionBlock) fetchSubscriptionCompletionBlock({}, reply.error());
        return;
    }
    // The server answers every subscription of the database; only the asked ones are kept.
    std::map<std::string, QSSubscription> all;
    for (const auto& item : reply->ok.value("subscriptions", wire::json::array())) {
        auto id = wire::stringMember(item, "subscriptionID");
        // An entry without an identifier could not be matched to a request, so it is dropped.
        if (!id) continue;
        QSSubscription subscription;
        subscription.subscriptionID = *id;
        if (item.value("kind", "") == "zone") {
            subscription.kind = QSSubscription::Kind::RecordZone;
            if (item.contains("zoneID")) {
                if (auto zone = wire::decodeZoneID(item["zoneID"])) subscription.zoneID = *zone;
            }
        }
        if (auto info = item.find("notificationInfo"); info != item.end() && info->is_object()) {
            const auto silent = info->find("shouldSendContentAvailable");
            // The type is checked before get<bool>, which throws on a value that is not a boolean;
            // an absent or odd value reads as false.
            subscription.notificationInfo = QSNotificationInfo{silent != info->end() && silent->is_boolean() && silent->get<bool>()};
        }
        all.emplace(*id, std::move(subscription));
    }
    std::map<std::string, QSSubscription> found;
    outside::Value::Dictionary missing;
    for (const auto& id : subscriptionIDs) {
        // With "a" and "b" asked and only "a" listed, `found` holds "a" and `missing` holds
        // UnknownItem under "b". A repeated identifier changes nothing, as emplace keeps the first
        // entry.
        if (auto it = all.find(id); it != all.end()) {
            found.emplace(id, it->second);
        } else {
            missing.emplace(id, outside::Value(QSMakeError(QSErrorCode::UnknownItem, "No subscription " + id)));
        }
    }
    std::optional<outside::Error> error = reply->error;
    // An error of the reply itself takes precedence, and the missing identifiers are then not
    // reported.
    if (!error && !missing.empty()) {
        error = QSMakeError(QSErrorCode::PartialFailure, "Some subscriptions were not found");
        error->set(QSPartialErrorsByItemIDKey, outside::Value(std::move(missing)));
    }
    if (fetchSubscriptionCompletionBlock) fetchSubscriptionCompletionBlock(std::move(found), std::move(error));
}
