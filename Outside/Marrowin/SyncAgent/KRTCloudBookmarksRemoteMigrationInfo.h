// What the account's cloud bookmarks "MigrationState" record says: the migration state (0 not
// migrated, 1 in progress, 2 finished, -1 unknown), the device that migrates or migrated, and
// when the server last changed the record. A plain value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Outside/Dispatch/Date.h"

struct KRTCloudBookmarksRemoteMigrationInfo {
    std::int64_t migrationState = 0;
    std::optional<std::string> migratorDeviceIdentifier;
    std::optional<outside::Date> serverModificationDate;
};
