// Fetches the changes of one or more zones since each zone's previous server change token
// (none: from the start). Records and deletions arrive through the blocks in change order;
// each zone ends with its new token, or its error (ChangeTokenExpired: fetch again without a
// token; ZoneNotFound: the zone is gone). With `fetchAllChanges` the operation keeps asking
// while the server says more is coming.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/Value.h"
#include "Outside/Nimbra/Client/QSDatabaseOperation.h"
#include "Outside/Nimbra/QSRecord.h"

struct QSFetchRecordZoneChangesConfiguration {
    std::optional<QSServerChangeToken> previousServerChangeToken;
    // At most this many changes per request; 0: the server's default.
    std::size_t resultsLimit = 0;
};

class QSFetchRecordZoneChangesOperation final : public QSDatabaseOperation {
public:
    using Err = std::optional<outside::Error>;

    QSFetchRecordZoneChangesOperation(std::vector<QSRecordZoneID> recordZoneIDs = {},
                                      std::map<QSRecordZoneID, QSFetchRecordZoneChangesConfiguration> configurations = {})
        : recordZoneIDs(std::move(recordZoneIDs)), configurationsByRecordZoneID(std::move(configurations)) {}

    std::vector<QSRecordZoneID> recordZoneIDs;
    std::map<QSRecordZoneID, QSFetchRecordZoneChangesConfiguration> configurationsByRecordZoneID;
    bool fetchAllChanges = true;

    std::function<void(const QSRecord&)> recordChangedBlock;
    // A changed record whose asset content could not be fetched.
    std::function<void(const QSRecordID&, const outside::Error&)> recordFetchFailedBlock;
    std::function<void(const QSRecordID&, const std::string& recordType)> recordWithIDWasDeletedBlock;
    std::function<void(const QSRecordZoneID&, const QSServerChangeToken&, std::optional<outside::Data>)> recordZoneChangeTokensUpdatedBlock;
    std::function<void(const QSRecordZoneID&, std::optional<QSServerChangeToken>, std::optional<outside::Data>, bool moreComing, Err)>
        recordZoneFetchCompletionBlock;
    std::function<void(Err)> fetchRecordZoneChangesCompletionBlock;

protected:
    void main(QSDatabase& database) override;
    void failWithoutDatabase() override;
};
