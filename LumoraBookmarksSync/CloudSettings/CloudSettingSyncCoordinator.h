// Syncs the browser's settings, per-site settings and start page background image with the
// "CloudSettings" zone: decides whether a sync may run (account signed in with the bookmarks
// data class, the feature on, the account unchanged since the last sync), fetches the zone's
// changes since the stored token and hands each record to its delegate, recovers from a missing
// zone, an expired token and identities not yet on this device, and saves and deletes records
// with a merge rule per kind. One sync at a time: requests during a sync lead to one more.
//
// Public calls may come from any queue; all state lives on the main queue, where the delegate
// and every completion are called.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "LumoraBookmarksSync/CloudSettings/CloudSettingStore.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Velloway/SyncSupport/KRTCloudSettingKeys.h"
#include "Outside/Velloway/SyncSupport/KRTPerSitePreferencesSQLiteStore.h"

// Browser defaults and system-wide notifications touched by settings syncs (the cloud tabs
// consent notification is in KRTCloudSettingKeys.h).
inline constexpr const char* KRTLumoraBookmarksSyncAgentCloudPerSiteSettingsWereUpdatedOnServerNotificationName =
    "com.zantic.LumoraBookmarksSyncAgent.CloudPerSiteSettingsWereUpdatedOnServer";

enum class CloudSettingSyncResult : std::int64_t { Success = 0, Error = 1, MissingZone = 2, Aborted = 3, ResetSyncData = 4 };
// "Success", "Error", "Missing Zone", "Aborted", "Reset Sync Data".
const char* descriptionForCloudSettingSyncResult(CloudSettingSyncResult result);

// The signed-in account as the sync engines see it: keyed hashes only, never the identifier.
struct LumoraZanticAccount {
    std::optional<outside::Data> accountHash;
    std::optional<outside::Data> deprecatedUsernameAccountHash;
    bool isBookmarksDataclassEnabled = false;
};

class LumoraAccountStore {
public:
    virtual ~LumoraAccountStore() = default;
    // Nothing when no account is signed in.
    virtual std::optional<LumoraZanticAccount> lumora_primaryZanticAccount() = 0;
};

class CloudSettingSyncCoordinator;

class CloudSettingSyncCoordinatorDelegate {
public:
    virtual ~CloudSettingSyncCoordinatorDelegate() = default;
    virtual void didReceiveRemoteCloudSettingsUpdateWithRecord(CloudSettingSyncCoordinator& coordinator, const QSRecord& record) = 0;
    // A record of a full fetch that the delegate merges with local data afterwards.
    virtual void storeRemoteCloudSettingsUpdateWithRecord(CloudSettingSyncCoordinator& coordinator, const QSRecord& record) = 0;
    virtual void didDeleteRemoteRecordWithID(CloudSettingSyncCoordinator& coordinator, const QSRecordID& recordID) = 0;
    virtual void performInitialSyncDownInOperationGroup(CloudSettingSyncCoordinator& coordinator, const QSOperationGroup& group) = 0;
    virtual void cloudSettingSyncCoordinatorDidReceiveUnsyncedVaultringError(CloudSettingSyncCoordinator& coordinator) = 0;
    virtual void setPageZoomSyncData(CloudSettingSyncCoordinator&, const outside::Data&, const std::string& /*recordName*/,
                                     std::function<void(bool)> completion) {
        completion(false);
    }
    // Whether the record of this name was last saved as a page zoom setting.
    virtual bool holdsPageZoomSyncDataForRecordName(CloudSettingSyncCoordinator&, const std::string& /*recordName*/) { return false; }
    virtual void clearAllPageZoomSyncDataForCloudSettingSyncCoordinator(CloudSettingSyncCoordinator&) {}
};

class CloudSettingSyncCoordinator : public std::enable_shared_from_this<CloudSettingSyncCoordinator> {
public:
    using Err = std::optional<outside::Error>;
    using Completion = std::function<void(CloudSettingSyncResult, Err)>;

    // On the browser's defaults (lumora_browserDefaults) and its own per-site preferences
    // store, opened at its default place on first use; it posts system-wide.
    static std::shared_ptr<CloudSettingSyncCoordinator> initWithSettingStore(std::shared_ptr<CloudSettingStore> settingStore,
                                                                             std::shared_ptr<LumoraAccountStore> accountStore);

    const std::shared_ptr<CloudSettingStore>& settingStore() const { return settingStore_; }
    void setDelegate(std::weak_ptr<CloudSettingSyncCoordinatorDelegate> delegate);

    void userAccountChanged();
    void setNeedsAccountHashCheck();
    void beginInitialSyncUpInOperationGroup(QSOperationGroup group, Completion completion);
    void beginSyncingInOperationGroup(QSOperationGroup group, Completion completion);

    void saveImageRecord(QSRecord record, QSOperationGroup group, std::function<void()> successCompletionHandler);
    void saveRecords(std::vector<QSRecord> records, QSOperationGroup group, std::function<void()> successCompletionHandler);
    void savePerSiteRecords(std::vector<QSRecord> records, QSOperationGroup group, std::function<void(Err)> completion);
    void deleteRecords(std::vector<QSRecordID> recordIDs, QSOperationGroup group, std::function<void(Err)> completion);
    void clearServerChangeToken();

private:
    // Tests make several devices in one process, each with defaults, a per-site store and
    // notices of its own; they reach this through CloudSettingSyncCoordinatorTestAccess.
    friend struct CloudSettingSyncCoordinatorTestAccess;
    struct Environment {
        // The browser's defaults domain (token, account hashes, the cloud tabs consent).
        std::shared_ptr<outside::Defaults> browserDefaults;
        // Posts a system-wide notification; by default through the system notification centre.
        std::function<void(const std::string&)> postSystemNotification;
        // Opened at its default place on first use when not given.
        std::shared_ptr<KRTPerSitePreferencesSQLiteStore> perSitePreferencesStore;
    };

    static std::shared_ptr<CloudSettingSyncCoordinator> make(std::shared_ptr<CloudSettingStore> settingStore,
                                                             std::shared_ptr<LumoraAccountStore> accountStore, Environment environment);
    CloudSettingSyncCoordinator(std::shared_ptr<CloudSettingStore> settingStore, std::shared_ptr<LumoraAccountStore> accountStore,
                                Environment environment);

    // On the main queue.
    bool isDataclassEnabled(const QSOperationGroup& group);
    bool updateAccountHashIfNeeded(const QSOperationGroup& group);
    void beginSyncing(QSOperationGroup group, std::vector<Completion> completions);
    void continueSyncingAfterSyncingDown(bool didSyncDown, const QSOperationGroup& group);
    void performSyncDown(QSOperationGroup group);
    std::optional<QSServerChangeToken> readServerChangeToken(const QSOperationGroup& group);
    // Kept as a keyed archive of the token (securely coded); no token removes it.
    void saveServerChangeToken(const std::optional<QSServerChangeToken>& token, const QSOperationGroup& group);
    void continueFetchingSettings(QSOperationGroup group, std::function<void(Err)> completion);
    void didFailToSync(const outside::Error& error, const QSOperationGroup& group);
    void cleanUpAndCallCompletionHandlers(Err error, const QSOperationGroup& group);
    void saveWithMerge(std::vector<QSRecord> records, QSOperationGroup group, CloudSettingStore::MergeHandler merge,
                       const char* failureMessage, std::function<void(std::vector<QSRecord>, Err)> completion);
    std::optional<QSRecord> mergePerSiteRecord(const QSRecord& local, const std::optional<QSRecord>& server, const outside::Error& error,
                                               const QSOperationGroup& group);
    void savePerSiteRecordsToDisk(const std::vector<QSRecord>& saved, const QSOperationGroup& group);
    void clearPerSiteSettingsSyncData(const QSOperationGroup& group);
    void clearCachedZoneIfNecessaryForError(const outside::Error& error);
    std::shared_ptr<KRTPerSitePreferencesSQLiteStore> perSitePreferencesStore();
    std::shared_ptr<CloudSettingSyncCoordinatorDelegate> delegate() const { return delegate_.lock(); }
    // Runs `work` on the main queue with this coordinator, if it still exists then.
    void onMain(std::function<void(CloudSettingSyncCoordinator&)> work);

    std::shared_ptr<CloudSettingStore> settingStore_;
    std::shared_ptr<LumoraAccountStore> accountStore_;
    Environment environment_;

    // Main queue only.
    std::vector<Completion> syncingCompletionHandlers_;
    bool dataclassEnabled_ = false;
    bool needsDataclassEnabledCheck_ = true;
    bool needsAccountHashCheck_ = true;
    std::optional<QSServerChangeToken> serverChangeToken_;
    bool isSynchronizing_ = false;
    bool didReceiveSyncRequestWhileSyncing_ = false;
    bool isPerformingInitialSyncUp_ = false;
    bool shouldPerformInitialSyncDown_ = false;
    std::weak_ptr<CloudSettingSyncCoordinatorDelegate> delegate_;
    // Made on first use, possibly from the setting store's queue (per-site merges).
    std::mutex perSitePreferencesStoreMutex_;
    std::shared_ptr<KRTPerSitePreferencesSQLiteStore> perSitePreferencesStore_;
};
