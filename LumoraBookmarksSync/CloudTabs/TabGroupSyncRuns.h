// The controller's side of tab group sync: the profiles and named tab groups the system's
// focus filters may list (read from the local tab collection), the runs of a tab group sync
// (at once, or through a background activity that waits for the network), what follows a run
// (telling other devices, re-registering subscriptions, the tab group migration once per
// account), and the decisions the tab group sync manager asks of the controller.
//
// Main queue only, apart from the activity check-ins on the controller's check-in queue.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "Outside/Base/Value.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Folioset/TabCollection/QNCollectionConfiguration.h"
#include "Outside/IPC/ActivityScheduler.h"
#include "Outside/Nimbra/QSRecordZoneID.h"

inline constexpr const char* KRTLumoraBookmarksSyncAgentProfileIdentifierKey = "ProfileIdentifier";
inline constexpr const char* KRTLumoraBookmarksSyncAgentProfileTitleKey = "ProfileTitle";
inline constexpr const char* KRTLumoraBookmarksSyncAgentTabGroupUUIDKey = "TabGroupUUID";
inline constexpr const char* KRTLumoraBookmarksSyncAgentTabGroupTitleKey = "TabGroupTitle";

// The tab group sync engine as the controller drives it.
class CloudTabGroupSyncManaging {
public:
    virtual ~CloudTabGroupSyncManaging() = default;
    // A push may wait for a time that suits the system.
    virtual bool shouldScheduleDiscretionarySync() = 0;
    virtual std::filesystem::path databasePath() = 0;
    virtual std::int64_t storeOwner() = 0;
    // The result codes are the manager's (0 and 6 fine, 3 worth a retry with the network).
    virtual void beginSyncing(std::int64_t operationGroupKind, bool isLocalChange, std::function<void(std::uint64_t result)> completion) = 0;
    // The service's own call after the account changed: no connection asks, so no caller's
    // entitlement is checked.
    virtual void clearCachedRecordZoneAfterAccountChange() = 0;
    virtual void startMigrationIfNeeded() = 0;
};

// Per manager store owner name: the account hash the tab group migration was last started for.
using TabGroupMigrationAccountHashes = std::map<std::string, std::optional<outside::Data>>;

class TabGroupSyncRuns : public std::enable_shared_from_this<TabGroupSyncRuns> {
public:
    static constexpr const char* kTabGroupSyncActivityIdentifier = "com.zantic.LumoraBookmarksSyncAgent.IPC.TabGroupSyncNetworkConnectivity";

    struct Environment {
        // Null while the service has no tab group engine: the focus entities are still listed.
        std::shared_ptr<CloudTabGroupSyncManaging> manager;
        std::int64_t tabCollectionStoreOwner = 1;
        // Where the tab collection is (tests); empty for the browser's own.
        std::filesystem::path tabCollectionPathOverride;
        outside::ipc::ActivityScheduler* scheduler = nullptr;
        // Null: the process's shared check-in queue.
        outside::dispatch::QueuePtr activityCheckInQueue;
        std::function<bool()> isSyncEnabled;
        std::function<bool()> isDeviceToDeviceEncryptionEnabled;
        std::function<bool()> areAccountTermsVerified;
        // The primary account's keyed hash, when there is an account.
        std::function<std::optional<outside::Data>()> accountHash;
        // Registers again, after `delaySeconds`, the subscriptions of the databases that hold the
        // tab groups zones.
        std::function<void(std::int64_t delaySeconds)> registerTabGroupSubscriptions;
        // Tells the browser that cloud tabs changed (the cloud tabs zone shares the tab group database).
        std::function<void()> attemptCloudTabsSyncForPushNotification;
        std::function<void()> didReceiveUnsyncedVaultringError;
        // Tells the other local clients that the tab groups changed (after a local change synced).
        std::function<void()> syncOtherClients;
        // The controller's record of the migrations started, which its account changes empty;
        // null: the runs keep one of their own.
        std::shared_ptr<TabGroupMigrationAccountHashes> managerMigrationAccountHashes;
    };
    static std::shared_ptr<TabGroupSyncRuns> make(Environment environment);

    // Connection methods; `entitled` is the check of the calling connection.
    void fetchProfileEntities(bool entitled, std::function<void(outside::Value::Array)> reply);
    void fetchTabGroupEntities(bool entitled, std::function<void(outside::Value::Array)> reply);
    void triggerLumoraTabGroupSync(bool entitled);

    // Main queue.
    void attemptTabGroupsSyncForTrigger(std::uint64_t trigger);
    // A sync of the manager at once (no database file: 6 unless the trigger is a local change);
    // `completion` (may be null) gets the manager's result.
    void performTabGroupSyncForTrigger(std::uint64_t trigger, std::function<void(std::uint64_t result)> completion) {
        perform(trigger, completion ? std::move(completion) : [](std::uint64_t) {});
    }
    // The tab group engine the runs drive; null while the service has none.
    const std::shared_ptr<CloudTabGroupSyncManaging>& manager() const { return environment_.manager; }
    static std::int64_t operationGroupKindForTrigger(std::uint64_t trigger);

    // Manager delegate.
    void pcsIdentitiesDidChange();
    void userDidUpdateDatabase();
    bool isDeviceToDeviceEncryptionEnabled() const;
    bool areAccountTermsVerified() const;
    void didFindChangesToRecordZonesWithIDs(const std::set<QSRecordZoneID>& zoneIDs);
    void didReceiveUnsyncedVaultringError();

private:
    explicit TabGroupSyncRuns(Environment environment) : environment_(std::move(environment)) {}
    QNCollectionConfiguration tabCollectionConfiguration() const;
    void runUsingIPCActivity(std::uint64_t trigger);
    void run(std::uint64_t trigger, std::function<void(bool retry)> completion);
    void perform(std::uint64_t trigger, std::function<void(std::uint64_t result)> completion);
    void afterResultNeedingSubscriptions();

    Environment environment_;
};
