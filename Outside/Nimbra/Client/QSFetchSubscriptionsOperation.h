// Fetches subscriptions of a database by identifier. An identifier the server does not know
// fails on its own: the operation's error is then a partial failure holding UnknownItem under
// that identifier, and the found ones are still answered.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Nimbra/Client/QSDatabaseOperation.h"

class QSFetchSubscriptionsOperation final : public QSDatabaseOperation {
public:
    using Err = std::optional<outside::Error>;

    explicit QSFetchSubscriptionsOperation(std::vector<std::string> ids) : subscriptionIDs(std::move(ids)) {}

    std::vector<std::string> subscriptionIDs;
    std::function<void(std::map<std::string, QSSubscription> found, Err)> fetchSubscriptionCompletionBlock;

protected:
    void main(QSDatabase& database) override;
    void failWithoutDatabase() override;
};
