// Fetches records by ID, with their asset contents. A missing record fails with UnknownItem.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Nimbra/Client/QSDatabaseOperation.h"
#include "Outside/Nimbra/QSRecord.h"

class QSFetchRecordsOperation final : public QSDatabaseOperation {
public:
    using Err = std::optional<outside::Error>;

    explicit QSFetchRecordsOperation(std::vector<QSRecordID> ids = {}) : recordIDs(std::move(ids)) {}

    // Read when the operation runs; its order is the order of the per-record calls.
    std::vector<QSRecordID> recordIDs;
    // Called for each entry of recordIDs with either a record or an error, before the completion
    // block.
    std::function<void(const QSRecordID&, std::optional<QSRecord>, Err)> perRecordCompletionBlock;
    // The map leaves out records whose assets could not be downloaded.
    std::function<void(std::map<QSRecordID, QSRecord>, Err)> fetchRecordsCompletionBlock;

protected:
    void main(QSDatabase& database) override;
    void failWithoutDatabase() override;
};
