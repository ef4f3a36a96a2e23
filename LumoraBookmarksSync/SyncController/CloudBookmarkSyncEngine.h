// What the controller asks of the bookmark engine that sits above the bookmark store: a sync
// run, a migration from the older bookmark sync, the remote migration state, the device's
// bookmark sync identifier, the debug hierarchy check and the reordering of bookmarks by sync
// position. The engine (its sync coordinator, migration coordinator, database lock arbiter and
// hierarchy checker) implements it; the controller holds one.
//
// The completions of beginSyncing and startCoordinatingMigration come on the main queue; the
// remote migration fetch may answer on any queue.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "LumoraBookmarksSync/Support/CloudRemoteStore.h"
#include "Outside/Base/Error.h"
#include "Outside/Nimbra/QSRecordZone.h"

// The result of a bookmark sync run.
enum class KRTCloudBookmarksSyncResult : std::uint64_t {
    Success = 0,
    MigrationRequired = 1,
    ZoneMissing = 2,
    Failed = 3,
    NotSynced = 4,
    SyncDataReset = 5,
};
// "Success", "Migration Required", "Zone Missing", "Failed", "Not Synced", "Sync Data Reset";
// "Unknown" for any other value.
const char* KRTStringFromCloudBookmarksSyncResult(std::uint64_t result);
// The local migration state's name: "Unreadable" (-1), "Not Migrated" (0), "Migrating As
// Primary" (1), "Migrating As Secondary" (2), "Migrated" (3); "Unknown" for any other value.
const char* KRTStringFromCloudBookmarksLocalMigrationState(std::int64_t state);

// The migration state the cloud holds for the account's bookmarks.
enum class CloudBookmarkRemoteMigrationState : std::int64_t { Unknown = -1, AwaitingMigration = 0, InProgress = 1, Finished = 2 };

struct CloudBookmarkRemoteMigrationInfo {
    std::int64_t migrationState = 0;
    // The device that migrated, when one did.
    std::optional<std::string> migratorDeviceIdentifier;
};

class CloudBookmarkSyncEngine {
public:
    virtual ~CloudBookmarkSyncEngine() = default;

    using SyncCompletion = std::function<void(std::uint64_t result, std::optional<outside::Error> error)>;
    virtual void beginSyncing(const QSOperationGroup& groupForFetching, const QSOperationGroup& groupForSaving, SyncCompletion completion) = 0;
    virtual void startCoordinatingMigration(const QSOperationGroup& group, std::function<void(bool success)> completion) = 0;
    // Has the migration ask again whether bookmark syncing is enabled for the account.
    virtual void invalidateCachedDataclassEnabledness() {}
    // Puts the device back before its migration: the bookmarks zone deleted, the local sync
    // data cleared, the local migration state 0. Refused (code 6 of the cloud bookmarks domain)
    // while a sync or migration runs. The completion (no error on success) comes on the main
    // queue.
    virtual void resetToNonMigratedState(const QSOperationGroup& group, std::function<void(std::optional<outside::Error>)> completion) = 0;
    // No information with an error when the state could not be read.
    virtual void fetchRemoteMigrationInfo(const QSOperationGroup& group,
                                          std::function<void(std::optional<CloudBookmarkRemoteMigrationInfo>, std::optional<outside::Error>)> completion) = 0;
    virtual std::string cloudBookmarkDeviceIdentifier() = 0;
    // The local database's feature text migration runs (its syncs use their own group kind).
    virtual bool isInFeatureTextMigration() = 0;
    // False when the local bookmark hierarchy is inconsistent.
    virtual bool performHierarchyCheck() = 0;
    virtual void reorderAllBookmarksUsingSyncPosition() = 0;

    // The local database's migration state (0: not migrated) as its lock arbiter keeps it.
    virtual std::int64_t localMigrationState() = 0;
    virtual void setLocalMigrationState(std::int64_t state) = 0;
    // A new bookmark sync device identifier, so that this device migrates as a new one.
    virtual void resetDeviceIdentifier() = 0;
    // Opens the database, runs the maintenance due after an upgrade from `previousVersion`
    // and closes it, saving only when the maintenance changed something.
    virtual void performMaintenanceAfterVersion(const std::string& previousVersion) = 0;
};

// The generated extension sync coordinator: one full sync per call, its completion called once
// (no error on success), on a queue of its own.
class CloudVimbleExtensionSyncCoordinating {
public:
    virtual ~CloudVimbleExtensionSyncCoordinating() = default;
    virtual void synchronizeVimbleExtensions(const QSOperationGroup& group, std::function<void(std::optional<outside::Error>)> completion) = 0;
};

