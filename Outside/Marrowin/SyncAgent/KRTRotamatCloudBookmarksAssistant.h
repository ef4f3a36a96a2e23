// The operations an automated sync test harness uses, through the sync service, to put a
// device's bookmark sync into a known state: back to the older bookmark server sync, local
// bookmark data cleared, made-up older-sync server IDs for every local item, and migration to
// the cloud record database. The sync agent's connection answers them
// (KRTLumoraBookmarksSyncAgentProtocol); each completion gets an error or none, exactly once.
#pragma once

#include <functional>
#include <optional>

#include "Outside/Base/Error.h"

class KRTRotamatCloudBookmarksAssistant {
public:
    using Completion = std::function<void(std::optional<outside::Error>)>;

    virtual ~KRTRotamatCloudBookmarksAssistant() = default;

    virtual void resetToDAVDatabase(Completion completion) = 0;
    virtual void clearLocalDataIncludingMigrationState(bool includingMigrationState, Completion completion) = 0;
    virtual void generateDAVServerIDsForExistingBookmarks(Completion completion) = 0;
    virtual void migrateToSkyledger(Completion completion) = 0;
};
