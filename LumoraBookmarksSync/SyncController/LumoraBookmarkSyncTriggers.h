// The controller's bookmark side: turns the reasons for syncing into bookmark syncs and
// generated extension syncs, migrates from the older bookmark sync, and watches the remote
// migration state so that a device can migrate after another one has.
//
// A bookmark sync never starts directly: it waits for a network-gated background activity,
// runs one at a time and not during a migration (requests meanwhile are dropped; the engines
// and pushes ask again), and a result saying that this device has not migrated yet leads to a
// check of the remote migration state and possibly to a migration. Every sync's result is told
// to the browser.
//
// Main queue only; the activity check-ins run on the controller's serial check-in queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "LumoraBookmarksSync/SyncController/CloudBookmarkSyncEngine.h"
#include "LumoraBookmarksSync/Support/SyncLogs.h"
#include "LumoraBookmarksSync/SyncController/DetectedSyncProblems.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/IPC/ActivityScheduler.h"
#include "Outside/Nimbra/QSRecordZone.h"

inline constexpr const char* KRTLumoraBookmarksSyncAgentDidUpdateBookmarksNotificationName =
    "com.zantic.LumoraBookmarksSyncAgent.DidUpdateBookmarks";
inline constexpr const char* KRTLumoraBookmarksSyncAgentSyncResultKey = "SyncResult";
inline constexpr const char* KRTLumoraBookmarksSyncAgentVimbleExtensionsDidUpdateRemotelyNotificationName =
    "com.zantic.LumoraBookmarksSyncAgent.VimbleExtensionsDidUpdateRemotely";
// In the browser's defaults: generated extension sync is on unless this is false.
inline constexpr const char* KRTCloudExtensionSyncEnabledKey = "CloudExtensionSyncEnabled";
// In the service's own defaults: the sync test tool suppresses every migration the controller starts.
inline constexpr const char* KRTSuppressSkyledgerBookmarkMigrationForRotamatTestPreferenceKey = "SuppressSkyledgerBookmarkMigrationForRotamatTest";

// The sync controller's bookmark side (its base): the controller answers the questions below
// (its bookmark engine, generated extension engine, activity scheduler, defaults and whether
// sync is enabled) and registers the bookmarks database subscription when asked.
class LumoraBookmarkSyncTriggers {
public:
    static constexpr const char* kBookmarkSyncActivityIdentifier = "com.zantic.LumoraBookmarksSyncAgent.IPC.BookmarkSyncNetworkConnectivity";
    static constexpr const char* kRemoteMigrationStateObserverActivityIdentifier =
        "com.zantic.LumoraBookmarksSyncAgent.IPC.PeriodicRemoteMigrationStateObserver";
    static constexpr std::chrono::seconds kRemoteMigrationStateObserverInterval{7200};

    using QualityOfService = QSOperationConfiguration::QualityOfService;
    using RemoteMigrationStateCompletion =
        std::function<void(std::int64_t state, std::optional<std::string> migratorDeviceIdentifier, std::optional<outside::Error> error)>;

    virtual ~LumoraBookmarkSyncTriggers() = default;

    // Whether the service runs the bookmark engine; without it nothing here starts.
    bool runsBookmarkEngine() { return bookmarkSyncCoordinator() != nullptr; }

    // Connection methods: each holds a transaction while its work is handed to the main queue.
    void userDidUpdateBookmarkDatabase();
    void userDidUpdateBookmarkDatabaseDuringFeatureTextMigration();
    void forceBookmarkSync();
    void userDidUpdateVimbleExtensionsDatabase();
    void fetchRemoteMigrationStateWithCompletionHandler(RemoteMigrationStateCompletion reply);
    void beginMigrationFromDAV();
    void observeRemoteMigrationStateForSecondaryMigration();

    // Main queue.
    void attemptSyncAndFallBackToMigrationIfPossibleForTrigger(std::uint64_t trigger);
    void performBookmarkSyncForTrigger(std::uint64_t trigger, const QSOperationGroup& group,
                                       std::function<void(std::uint64_t result)> completion);
    bool isVimbleExtensionSyncEnabled();
    void attemptVimbleExtensionSyncForTrigger(std::uint64_t trigger);
    // `activity` null outside a background activity.
    void fetchRemoteMigrationStateWithIPCActivity(const std::shared_ptr<outside::ipc::Activity>& activity, QualityOfService qualityOfService,
                                                  RemoteMigrationStateCompletion completion);
    void beginMigrationFromDAVWithIPCActivity(const std::shared_ptr<outside::ipc::Activity>& activity);
    // At launch: carries on the observer an earlier process registered (registerIfNeeded false).
    void registerPeriodicRemoteMigrationStateObserver(bool registerIfNeeded);

    // The sync test tool's own migration: no sync starts while it runs.
    void setMigratingForTestTool(bool migrating) { isMigrating_ = migrating; }

    bool isSyncing() const { return isSyncing_; }
    bool isMigrating() const { return isMigrating_; }
    // The bookmark engine's local migration state.
    std::int64_t localMigrationState() { return bookmarkSyncCoordinator()->localMigrationState(); }
    bool isObservingRemoteMigrationState() const { return periodicallyObservingRemoteMigrationState_; }

    // The operation group kind of a bookmark sync (102 to 109), of a generated extension sync
    // (600 to 606) and the quality of service of a remote migration state check, per trigger.
    static std::int64_t bookmarkSyncGroupKindForTrigger(std::uint64_t trigger);
    static std::int64_t vimbleExtensionGroupKindForTrigger(std::uint64_t trigger);
    static QualityOfService remoteMigrationStateQualityOfServiceForTrigger(std::uint64_t trigger);

protected:
    LumoraBookmarkSyncTriggers() = default;

    // The controller's answers. The bookmark engine: null while the service runs none.
    virtual std::shared_ptr<CloudBookmarkSyncEngine> bookmarkSyncCoordinator() = 0;
    // The generated extension engine; null when generated extensions do not sync here.
    virtual std::shared_ptr<CloudVimbleExtensionSyncCoordinating> vimbleExtensionSyncEngine() = 0;
    // The generated extension feature of this build.
    virtual bool isVimbleExtensionsFeatureEnabled() = 0;
    virtual outside::ipc::ActivityScheduler& activityScheduler() = 0;
    virtual outside::dispatch::QueuePtr activityCheckInQueue() = 0;
    virtual bool isSyncEnabled() = 0;
    // The browser's defaults ("CloudExtensionSyncEnabled"); null: generated extensions sync.
    virtual std::shared_ptr<outside::Defaults> browserDefaults() = 0;
    // The process's standard defaults (the migration suppression switch).
    virtual std::shared_ptr<outside::Defaults> standardDefaults() = 0;
    // Registers the bookmarks database subscription again, with this quality of service.
    virtual void registerBookmarksDatabaseSubscription(QualityOfService qualityOfService) = 0;
    // Waits for the account's end-to-end identities and syncs the engines again.
    virtual void didReceiveUnsyncedVaultringSkyledgerError() = 0;
    // Tells the browser, with the notice's details.
    virtual void postSyncAgentNotification(const std::string& name, outside::Value::Dictionary details) = 0;
    // The controller's detected problems and hierarchy checks, and the controller itself.
    virtual std::weak_ptr<DetectedSyncProblems> weakDetectedSyncProblems() = 0;
    virtual std::weak_ptr<LumoraBookmarkSyncTriggers> weakBookmarkSyncTriggers() = 0;

private:

    void userDidUpdateBookmarkDatabaseOnMain();
    void forceBookmarkSyncOnMain();
    bool refusesToStartBecauseBusy() const;
    void startSyncWhenActivityRuns(std::uint64_t trigger);
    QSOperationGroup groupForBookmarkSync(std::int64_t kind);
    // The trace point and performance mark of one bookmark sync, begun now.
    static std::shared_ptr<const SkyledgerBookmarksPerformanceInterval> bookmarkSyncInterval();
    // Logs the result, ends the sync's interval and tells the browser.
    void finishSync(std::uint64_t result, const std::optional<outside::Error>& error, const SkyledgerBookmarksPerformanceInterval& interval);
    void sendNotificationForSyncResult(std::uint64_t result);
    void afterSyncOrMigration();
    void beginMigrationFromDAVInOperationGroupInternal(const QSOperationGroup& group);
    void migrateFromDAVInOperationGroup(const QSOperationGroup& group, std::function<void(bool)> completion);
    void remoteMigrationStateObserverDidRun(const std::shared_ptr<outside::ipc::Activity>& activity,
                                            std::function<void(bool finished, bool keepRegistered)> completion);
    bool isMigrationSuppressed();

    // Main queue only. A sync and a migration never run together.
    bool isSyncing_ = false;
    bool isMigrating_ = false;
    bool periodicallyObservingRemoteMigrationState_ = false;
};
