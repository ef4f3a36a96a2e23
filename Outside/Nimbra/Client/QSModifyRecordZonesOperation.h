// Creates (or confirms) and deletes record zones. Deleting a zone deletes its records; a zone
// created again later starts a new history, so change tokens of the old one expire.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Nimbra/Client/QSDatabaseOperation.h"

class QSModifyRecordZonesOperation final : public QSDatabaseOperation {
public:
    using Err = std::optional<outside::Error>;

    QSModifyRecordZonesOperation(std::vector<QSRecordZone> save = {}, std::vector<QSRecordZoneID> remove = {})
        : recordZonesToSave(std::move(save)), recordZoneIDsToDelete(std::move(remove)) {}

    std::vector<QSRecordZone> recordZonesToSave;
    std::vector<QSRecordZoneID> recordZoneIDsToDelete;

    std::function<void(std::vector<QSRecordZone> saved, std::vector<QSRecordZoneID> deleted, Err)> modifyRecordZonesCompletionBlock;

protected:
    void main(QSDatabase& database) override;
    void failWithoutDatabase() override;
};
