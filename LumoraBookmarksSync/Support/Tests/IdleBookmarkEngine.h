// For tests of the controller's bookmark side: a bookmark engine that does nothing and answers
// every question plainly (not migrated, consistent). Tests override what they watch.
#pragma once

#include "LumoraBookmarksSync/SyncController/CloudBookmarkSyncEngine.h"

struct IdleBookmarkEngine : CloudBookmarkSyncEngine {
    void beginSyncing(const QSOperationGroup&, const QSOperationGroup&, SyncCompletion) override {}
    void startCoordinatingMigration(const QSOperationGroup&, std::function<void(bool)>) override {}
    void resetToNonMigratedState(const QSOperationGroup&, std::function<void(std::optional<outside::Error>)>) override {}
    void fetchRemoteMigrationInfo(const QSOperationGroup&,
                                  std::function<void(std::optional<CloudBookmarkRemoteMigrationInfo>, std::optional<outside::Error>)>) override {}
    std::string cloudBookmarkDeviceIdentifier() override { return {}; }
    bool isInFeatureTextMigration() override { return false; }
    bool performHierarchyCheck() override { return true; }
    void reorderAllBookmarksUsingSyncPosition() override {}
    std::int64_t localMigrationState() override { return 0; }
    void setLocalMigrationState(std::int64_t) override {}
    void resetDeviceIdentifier() override {}
    void performMaintenanceAfterVersion(const std::string&) override {}
};
