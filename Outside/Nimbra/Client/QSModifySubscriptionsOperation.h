// Saves and deletes the subscriptions that make the server send push hints to this account's
// devices when a database (or one zone) changes.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Nimbra/Client/QSDatabaseOperation.h"

class QSModifySubscriptionsOperation final : public QSDatabaseOperation {
public:
    using Err = std::optional<outside::Error>;

    QSModifySubscriptionsOperation(std::vector<QSSubscription> save = {}, std::vector<std::string> remove = {})
        : subscriptionsToSave(std::move(save)), subscriptionIDsToDelete(std::move(remove)) {}

    std::vector<QSSubscription> subscriptionsToSave;
    std::vector<std::string> subscriptionIDsToDelete;
    std::function<void(std::vector<QSSubscription> saved, std::vector<std::string> deleted, Err)> modifySubscriptionsCompletionBlock;

protected:
    void main(QSDatabase& database) override;
    void failWithoutDatabase() override;
};
