// Fetches zones by ID (missing ones fail with ZoneNotFound inside a PartialFailure), or every
// zone of the database when no IDs are given.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Nimbra/Client/QSDatabaseOperation.h"

class QSFetchRecordZonesOperation final : public QSDatabaseOperation {
public:
    using Err = std::optional<outside::Error>;

    explicit QSFetchRecordZonesOperation(std::vector<QSRecordZoneID> ids = {}) : recordZoneIDs(std::move(ids)) {}

    std::vector<QSRecordZoneID> recordZoneIDs;
    // Each zone fetched, in the order the server answered them, before the completion block
    // (a zone that failed is reported only in the completion's partial failure).
    std::function<void(const QSRecordZoneID&, const QSRecordZone&)> perRecordZoneResultBlock;
    std::function<void(std::map<QSRecordZoneID, QSRecordZone>, Err)> fetchRecordZonesCompletionBlock;

protected:
    void main(QSDatabase& database) override;
    void failWithoutDatabase() override;
};
