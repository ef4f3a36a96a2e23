// The sync bookkeeping of a whole bookmark database: the last server change token of each
// record zone and whether records still wait to be saved after a migration. Read from and
// written to an open database; stored data that does not decode reads as an empty object, so
// the next sync fetches everything again instead of failing forever (a caller that must tell
// the two apart reads it with `readableDatabaseSyncDataInDatabase`).
//
// A plain value.
#pragma once

#include <map>
#include <optional>

#include "Outside/Base/Value.h"
#include "Outside/Folioset/BookmarkDatabase/QNBookmarkDBAccess.h"
#include "Outside/Nimbra/QSRecordZoneID.h"

class QNBookmarkDatabaseSyncData {
public:
    QNBookmarkDatabaseSyncData() = default;

    static QNBookmarkDatabaseSyncData databaseSyncDataInDatabase(const QNBookmarkDatabaseRef& database,
                                                                 const QNBookmarkDBAccess& databaseAccessor);
    // The same, but nothing when the database holds none or what it holds does not decode.
    static std::optional<QNBookmarkDatabaseSyncData> readableDatabaseSyncDataInDatabase(const QNBookmarkDatabaseRef& database,
                                                                                        const QNBookmarkDBAccess& databaseAccessor);
    bool writeToDatabase(const QNBookmarkDatabaseRef& database, const QNBookmarkDBAccess& databaseAccessor) const;

    std::optional<outside::Data> lastServerChangeTokenForRecordZoneID(const QSRecordZoneID& zoneID) const;
    // Nothing forgets the zone's token.
    void setLastServerChangeToken(const std::optional<outside::Data>& token, const QSRecordZoneID& forRecordZoneID);
    bool didNotSaveRecordsAfterMigration() const { return didNotSaveRecordsAfterMigration_; }
    void setDidNotSaveRecordsAfterMigration(bool value) { didNotSaveRecordsAfterMigration_ = value; }

    friend bool operator==(const QNBookmarkDatabaseSyncData&, const QNBookmarkDatabaseSyncData&) = default;

private:
    std::map<QSRecordZoneID, outside::Data> tokens_;
    bool didNotSaveRecordsAfterMigration_ = false;
};
