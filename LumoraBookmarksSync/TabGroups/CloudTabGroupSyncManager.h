// The front of the tab group engine for one browser store: it makes the tab groups store and
// the sync coordinator (and, where enabled, the sync debugger) for the store's tab collection,
// decides whether a sync may run (store owners 1 to 3 sync; not during a migration; only with
// end-to-end encryption available and the account's terms accepted), folds bursts of sync
// requests into one request to its owner a second after the last, runs syncs and migrations
// through the coordinator in operation groups, and posts the result of each. It watches the
// browser's running instances: syncs at a time of the system's choosing are for while the
// browser does not run (shouldScheduleDiscretionarySync).
//
// It answers the browser's tab group calls (QNTabGroupSyncAgentProtocol), which its owner, the
// sync controller, forwards: sharing a tab group, accepting a share by its link or its
// metadata, moving the user's presence in shared tabs, and the remote sync observers, to which
// it passes on what the coordinator tells of shared tab groups.
//
// Main queue, apart from the connection methods, which check the caller where they are called.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkDatabaseLockArbiter.h"
#include "LumoraBookmarksSync/CloudTabs/TabGroupSyncRuns.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupMaintenanceActivity.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupPresenceUpdater.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupSyncCoordinator.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupSyncDebugger.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupSyncEvent.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Folioset/TabCollection/QNTabCollection.h"
#include "Outside/Folioset/TabCollection/QNTabGroupSyncAgent.h"
#include "Outside/Folioset/TabCollection/QNTabGroupSyncAgentProtocol.h"
#include "Outside/IPC/ProcessMonitor.h"
#include "Outside/Nimbra/Client/QSSharingInterfaceObserver.h"

class CloudTabGroupSyncManager;

// Every operation has the default the manager takes when its owner says nothing.
class CloudTabGroupSyncManagerDelegate {
public:
    virtual ~CloudTabGroupSyncManagerDelegate() = default;
    // Whether the calling connection may ask for sensitive operations.
    virtual bool hasEntitlementForSensitiveOperationInCloudTabGroupSyncManager(CloudTabGroupSyncManager&) { return false; }
    virtual bool isDeviceToDeviceEncryptionEnabledForCloudTabGroupSyncManager(CloudTabGroupSyncManager&) { return true; }
    virtual bool areAccountTermsVerifiedForCloudTabGroupSyncManager(CloudTabGroupSyncManager&) { return true; }
    // Whether the owner takes sync requests at all; without it no request is made.
    virtual bool answersUserDidUpdateCloudTabGroupSyncManagerDatabase() const { return false; }
    virtual void userDidUpdateCloudTabGroupSyncManagerDatabase(CloudTabGroupSyncManager&) {}
    virtual void cloudTabGroupSyncManagerDidFindChangesToRecordZonesWithIDs(CloudTabGroupSyncManager&, const std::set<QSRecordZoneID>&) {}
    virtual void cloudTabGroupSyncManagerDidReceiveUnsyncedVaultringError(CloudTabGroupSyncManager&) {}
    // The manager's container took on the account's new identities (main queue).
    virtual void cloudTabGroupSyncManagerPCSIdentitiesDidChange(CloudTabGroupSyncManager&) {}
};

class CloudTabGroupSyncManager : public QNTabGroupSyncAgent,
                                 public CloudTabGroupSyncManaging,
                                 public CloudTabGroupSyncCoordinatorDelegate,
                                 public CloudTabGroupSyncCoordinatorDataSource,
                                 public CloudTabGroupMaintenanceActivityDelegate,
                                 public std::enable_shared_from_this<CloudTabGroupSyncManager> {
public:
    // What the program that runs the manager hands it from its own set-up: the bookmark sync
    // defaults domain (`UserDefaults.lumora_cloudBookmarksDefaults`, opened by the program, where
    // the tab groups store keeps its migration record) and the system's background activity
    // scheduler, where the daily maintenance of the tab collection is registered (none: not at all).
    struct Options {
        std::shared_ptr<outside::Defaults> cloudBookmarksDefaults;
        outside::ipc::ActivityScheduler* scheduler = nullptr;
    };

    // With the collection's maintenance activity made for the configuration.
    static std::shared_ptr<CloudTabGroupSyncManager> make(QNCollectionConfiguration configuration, std::shared_ptr<QSContainer> container,
                                                          std::shared_ptr<LumoraAccountStore> accountStore, Options options);
    static std::shared_ptr<CloudTabGroupSyncManager> make(QNCollectionConfiguration configuration, std::shared_ptr<QSContainer> container,
                                                          std::shared_ptr<LumoraAccountStore> accountStore, Options options,
                                                          std::shared_ptr<CloudTabGroupMaintenanceActivity> maintenanceActivity);

    static constexpr std::chrono::milliseconds kScheduledSyncDelay{1000};
    // How late the folded request may go out.
    static constexpr std::chrono::milliseconds kScheduledSyncLeeway{500};
    static constexpr std::chrono::seconds kDiscretionarySyncPeriod{600};
    // Refusals of the connection methods (KRTCloudBookmarksErrorDomain).
    static constexpr std::int64_t kErrorNotReady = 0;
    static constexpr std::int64_t kErrorMissingEntitlement = 1;
    static constexpr std::int64_t kErrorMorwenUnavailable = 2;
    static constexpr std::int64_t kErrorWrongContainer = 3;
    // The calls that need the sync objects, for a store owner that does not sync.
    static constexpr std::int64_t kErrorSharingUnavailable = 4;

    void setDelegate(std::weak_ptr<CloudTabGroupSyncManagerDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::shared_ptr<QSContainer>& container() const { return container_; }
    // Null for store owners that do not sync.
    const std::shared_ptr<CloudBookmarkStore>& cloudBookmarkStore() const { return cloudBookmarkStore_; }
    const std::shared_ptr<CloudTabGroupSyncCoordinator>& syncCoordinator() const { return syncCoordinator_; }
    const std::shared_ptr<CloudTabGroupSyncDebugger>& syncDebugger() const { return syncDebugger_; }
    const std::shared_ptr<CloudTabGroupMaintenanceActivity>& maintenanceActivity() const { return maintenanceActivity_; }
    // The counted lock on the local tab collection, and the accessor under it (null for store
    // owners that do not sync).
    const std::shared_ptr<CloudBookmarkDatabaseLockArbiter>& databaseLockArbiter() const { return databaseLockArbiter_; }
    const KRTBookmarkDBAccess* databaseAccessor() const { return databaseAccessor_ ? &*databaseAccessor_ : nullptr; }
    std::optional<QSRecordZoneID> recordZoneID() const;
    bool handlesRecordChangesToRecordZoneWithID(const QSRecordZoneID& zoneID) const;
    bool isSyncing() const { return syncing_; }
    void setSyncing(bool syncing) { syncing_ = syncing; }
    bool isMigrating() const { return isMigrating_; }

    // Runs a sync in an operation group of `kind`; completes with 4 (not run) when not ready.
    void beginSyncingWithOperationGroupKind(std::int64_t kind, bool isLocalChange,
                                            std::function<void(std::uint64_t, std::optional<outside::Error>)> completion);
    void sendSyncDidFinishNotificationWithResult(std::uint64_t result);

    // CloudTabGroupSyncManaging
    bool shouldScheduleDiscretionarySync() override;
    std::filesystem::path databasePath() override;
    std::int64_t storeOwner() override { return configuration().storeOwner(); }
    void beginSyncing(std::int64_t operationGroupKind, bool isLocalChange, std::function<void(std::uint64_t result)> completion) override;
    // Only for a caller with the entitlement.
    void clearCachedRecordZone();
    // The service's own, after an account change (no calling connection to check).
    void clearCachedRecordZoneAfterAccountChange() override;
    void startMigrationIfNeeded() override;

    // Connection methods (QNTabGroupSyncAgentProtocol); the entitlement is the calling
    // connection's, asked of the delegate where they are called.
    void scheduleSyncIfNeeded();
    // (the share or none, the error or none).
    using ShareReply = std::function<void(std::optional<QSRecord>, std::optional<outside::Error>)>;
    void beginSharingTabGroupWithUUID(const std::string& uuid, ShareReply reply);
    void acceptShareForURL(const std::string& url, std::optional<outside::Data> invitationTokenData, ShareReply reply);
    // `containerIdentifier` is the container the metadata was read from.
    void userDidAcceptTabGroupShareWithMetadata(QSShareMetadata metadata, const std::string& containerIdentifier,
                                                std::optional<std::string> profileIdentifier, ShareReply reply);
    void movePresenceForParticipantToTabWithUUID(const std::string& uuid);
    // Runs `operation` on the local tab collection under the database lock ("Sync Manager"),
    // opening the database for it when nobody had it open (and then closing it, saved, after);
    // completes with what the operation answered and, when false, the collection's error; the
    // library's lock or database-open error when it could not run. Main queue only: elsewhere it
    // completes with the lock error.
    using LocalTabOperation = std::function<bool(QNTabCollection&)>;
    void processLocalTabOperation(const LocalTabOperation& operation, const std::function<void(bool, std::optional<outside::Error>)>& completion);
    // Invites people to the share of the share record's zone; no gate is tested.
    void addParticipants(std::vector<std::string> emailAddresses, const QSRecord& share, CloudBookmarkStore::AddParticipantsCompletion completion);
    // Remote observers, told of shared tab group events; the same observer twice is kept once.
    // An observer leaves when removed or when its proxy reports that its connection failed.
    void addSyncObserver(const std::shared_ptr<QNTabGroupSyncAgentSyncObserver>& observer);
    void removeSyncObserver(const std::shared_ptr<QNTabGroupSyncAgentSyncObserver>& observer);
    std::size_t syncObserverCount() const { return syncObservers_.size(); }
    const std::shared_ptr<CloudTabGroupPresenceUpdater>& tabGroupPresenceUpdater() const { return tabGroupPresenceUpdater_; }

    // CloudTabGroupSyncCoordinatorDelegate and data source.
    void cloudTabGroupSyncCoordinatorDidReceiveUnsyncedVaultringError(CloudTabGroupSyncCoordinator&) override;
    void cloudTabGroupSyncCoordinatorDidReceiveChangesForUnhandledRecordZoneIDs(CloudTabGroupSyncCoordinator&,
                                                                               const std::set<QSRecordZoneID>& zoneIDs) override;
    std::shared_ptr<CloudTabGroupAccountPropertiesStore> accountPropertiesStoreForCollection(CloudTabGroupSyncCoordinator&,
                                                                                             std::shared_ptr<FoliosetCollection> collection) override;
    void cloudTabGroupSyncCoordinatorDidUpdateShareForTabGroupWithUUID(CloudTabGroupSyncCoordinator&, const std::string& uuid) override;
    void cloudTabGroupSyncCoordinatorParticipantsDidJoinSharedTabGroupWithUUID(CloudTabGroupSyncCoordinator&, const std::set<std::string>& participants,
                                                                              const std::string& uuid) override;
    void cloudTabGroupSyncCoordinatorParticipantsDidLeaveSharedTabGroupWithUUID(CloudTabGroupSyncCoordinator&, const std::set<std::string>& participants,
                                                                               const std::string& uuid) override;
    void cloudTabGroupSyncCoordinatorActiveParticipantsDidUpdateInTabGroupWithUUID(CloudTabGroupSyncCoordinator&, const std::string& uuid) override;
    void cloudTabGroupSyncCoordinatorActiveParticipantsDidUpdateInTabWithUUID(CloudTabGroupSyncCoordinator&, const std::string& uuid) override;
    void cloudTabGroupSyncCoordinatorDidFetchRecentlyAcceptedSharedTabGroupWithUUID(CloudTabGroupSyncCoordinator&, const std::string& uuid,
                                                                                   outside::Date acceptedShareDate) override;
    void cloudTabGroupSyncCoordinatorDidAddTabWithUUID(CloudTabGroupSyncCoordinator&, const std::string& tabUUID, const std::string& title,
                                                      const std::string& tabGroupUUID, const std::string& participant) override;
    void cloudTabGroupSyncCoordinatorDidNavigateInTabWithUUID(CloudTabGroupSyncCoordinator&, const std::string& tabUUID, const std::string& title,
                                                             const std::string& tabGroupUUID, const std::string& participant) override;
    void cloudTabGroupSyncCoordinatorDidRemoveTabWithUUID(CloudTabGroupSyncCoordinator&, const std::string& tabUUID, const std::string& title,
                                                         const std::string& tabGroupUUID, const std::string& participant) override;
    void cloudTabGroupSyncCoordinatorDidChangeScopedFavoritesInSharedTabGroupWithUUID(CloudTabGroupSyncCoordinator&, const std::string& tabGroupUUID,
                                                                                     const std::string& participant) override;
    void cloudTabGroupSyncCoordinatorDidChangeBackgroundImageInTabGroupWithUUID(CloudTabGroupSyncCoordinator&, const std::string& uuid,
                                                                               const std::string& participant) override;

    // After the collection's maintenance: a sync request as for a local change.
    void tabGroupMaintenanceActivityDidFinish(CloudTabGroupMaintenanceActivity&) override;

    // The watcher of the browser's running instances (null for store owners that do not sync,
    // and when it could not be started: the browser then counts as running).
    const std::shared_ptr<outside::ipc::ProcessMonitor>& processMonitor() const { return processMonitor_; }
    ~CloudTabGroupSyncManager() override;

    // The operation group of `kind` that the manager's syncs, migrations and sharing requests run
    // in: each request in it that has no configuration of its own runs at utility priority with a
    // 30 s time-out.
    static QSOperationGroup _createOperationGroupWithKind(std::int64_t kind);

private:
    friend class _CloudTabGroupSyncManagerTesting;
    // What tests put in place of what the manager otherwise takes from the system. Set only
    // through _CloudTabGroupSyncManagerTesting; a manager takes those in place when it is made.
    struct TestingOptions {
        // Whether to make the sync debugger (nothing: CloudTabGroupSyncDebugger::isEnabled()),
        // and the folder of its file (empty: the debugger's own).
        std::optional<bool> makesSyncDebugger;
        std::filesystem::path syncDebuggerDirectory;
        // Posts the result of each sync in place of the system-wide post, so that each of the
        // managers of one process is heard on its own (none: system-wide).
        std::function<void(std::uint64_t result)> postSyncResult;
        // Told whether each presence move took effect (none: nobody is).
        std::function<void(bool)> presenceMoveDidFinish;
        // The application whose running keeps discretionary syncs off (empty: the browser).
        std::string browserBundleIdentifier;
        // The profile services told of profiles fetched or removed elsewhere: the browser's
        // per-profile preferences (none: those of the shared per-site preferences store) and the
        // root of the profiles' data directories (empty: "Profiles" in the browser's container
        // folder).
        std::shared_ptr<KRTProfilePreferenceManager> profilePreferenceManager;
        std::filesystem::path profileDataDirectory;
    };
    static TestingOptions testingOptionsInPlace();
    static TestingOptions exchangeTestingOptions(TestingOptions options);
    static TestingOptions& testingOptionsStorage();

    CloudTabGroupSyncManager(QNCollectionConfiguration configuration, std::shared_ptr<QSContainer> container,
                             std::shared_ptr<LumoraAccountStore> accountStore, Options options);
    void setUp(std::shared_ptr<CloudTabGroupMaintenanceActivity> maintenanceActivity);
    // The database accessor and lock arbiter, the store, the coordinator and its observers, the
    // presence updater and the process monitor of a store owner that syncs.
    void _setUpSyncObjects();
    void _startProcessMonitor();
    bool _shouldSync() const;
    bool _readyToScheduleSync();
    void _scheduleSyncIfNeeded();
    void _cancelSyncTimer();
    bool _hasEntitlementForSensitiveOperation();
    bool _deviceToDeviceEncryptionEnabled();
    bool _accountTermsVerified();
    // The entitlement and end-to-end gates of the sharing calls: the error to answer, if any.
    std::optional<outside::Error> _sharingGateError();
    std::optional<QSRecordID> _tabRecordIDFromTabUUID(const std::string& uuid, QNTabCollection& collection);
    void _forEachSyncObserver(const std::function<void(QNTabGroupSyncAgentSyncObserver&)>& tell);

    // The profile sync observer, registered on the coordinator for the manager's whole life.
    void _registerTabGroupSyncObserver();

    std::shared_ptr<outside::dispatch::Timer> scheduledSyncTimer_;
    std::shared_ptr<CloudTabGroupMaintenanceActivity> maintenanceActivity_;
    // The local tab collection's accessor, and the counted lock made on it (both unset for store
    // owners that do not sync).
    std::optional<KRTBookmarkDBAccess> databaseAccessor_;
    std::shared_ptr<CloudBookmarkDatabaseLockArbiter> databaseLockArbiter_;
    std::shared_ptr<CloudBookmarkStore> cloudBookmarkStore_;
    std::shared_ptr<CloudTabGroupSyncCoordinator> syncCoordinator_;
    std::shared_ptr<CloudTabGroupPresenceUpdater> tabGroupPresenceUpdater_;
    // The proxies, and each observer as received to its proxy.
    std::set<std::shared_ptr<QNTabGroupSyncAgentSyncObserver>> syncObservers_;
    std::map<std::shared_ptr<QNTabGroupSyncAgentSyncObserver>, std::shared_ptr<QNTabGroupSyncAgentSyncObserver>> syncObserversToProxyObservers_;
    // Hears the system sharing interface save or stop a share of the container's records.
    std::shared_ptr<QSSharingInterfaceObserver> sharedTabGroupsObserver_;
    std::shared_ptr<CloudTabGroupSyncObserver> tabGroupSyncObserver_;
    std::shared_ptr<CloudTabGroupSyncDebugger> syncDebugger_;
    bool isMigrating_ = false;
    // A sync asked for (or a push's sync refused) while a migration ran: the migration may have
    // read the collection before the change, or fetched before the push, so one sync is asked
    // for once it finishes. Main queue.
    bool syncRefusedDuringMigration_ = false;
    bool canUseDiscretionarySync_ = false;
    std::shared_ptr<outside::ipc::ProcessMonitor> processMonitor_;
    std::optional<outside::dispatch::TimePoint> dateToUseDiscrectionarySync_;
    bool syncing_ = false;
    const std::shared_ptr<QSContainer> container_;
    const std::shared_ptr<LumoraAccountStore> accountStore_;
    std::weak_ptr<CloudTabGroupSyncManagerDelegate> delegate_;
    // What the program and the tests handed in, and the account identities' observation.
    const Options options_;
    const TestingOptions testing_;
    std::optional<outside::Subscription> identitiesObservation_;
};
