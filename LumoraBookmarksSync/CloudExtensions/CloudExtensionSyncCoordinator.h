// The extension state engine of the sync service. The browser publishes, for this device,
// which web extensions are installed, in which profile each is enabled and which one provides
// the new tab page; the engine keeps these as records of the "CloudExtensions" zone, caches the
// zone in "CloudExtensions.db", and answers the browser's request for every device's states.
//
// Three long operations, each a step counter whose steps run one after another on the main
// queue: the fetch (and the cache refresh that the saves reuse), the saves of this device, and
// the deletion of devices. A save or deletion, and a fetch, are admitted one at a time through
// two admission queues that stay suspended while the admitted operation runs. Before every
// step a gate asks whether an account with the bookmarks data class is signed in and whether
// the local database is being deleted. Handlers that arrive after the coordinator is gone do
// nothing.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "LumoraBookmarksSync/CloudExtensions/CloudExtensionSQLiteStore.h"
#include "LumoraBookmarksSync/CloudExtensions/CloudExtensionStore.h"
#include "LumoraBookmarksSync/CloudSettings/CloudSettingSyncCoordinator.h"
#include "LumoraBookmarksSync/CloudTabs/CloudTabAndExtensionOperations.h"

// The error domain of the cloud tab and extension engines' own errors: 1 the gate stopped a
// device deletion, 2 the stored server change token could not be read even after a rebuild.
inline constexpr const char* KRTCloudTabsErrorDomain = "KRTCloudTabsErrorDomain";

// A serial queue of work items that can be held: an item that suspends the queue keeps every
// later item waiting until it is resumed. Suspensions do not nest, and a resume without a
// suspension does nothing.
class CloudExtensionAdmissionQueue : public std::enable_shared_from_this<CloudExtensionAdmissionQueue> {
public:
    explicit CloudExtensionAdmissionQueue(std::string label);
    void async(std::function<void()> work);
    void suspend();
    void resume();

private:
    void drain();
    outside::dispatch::QueuePtr queue_;
    std::mutex mutex_;
    std::deque<std::function<void()>> waiting_;
    bool suspended_ = false;
    bool draining_ = false;
};

class CloudExtensionSyncCoordinator final : public CloudExtensionSyncCoordinating,
                                            public CloudExtensionSQLiteStoreDelegate,
                                            public std::enable_shared_from_this<CloudExtensionSyncCoordinator> {
public:
    using StatesCompletion = std::function<void(std::optional<outside::Value::Dictionary>, std::optional<outside::Value::Array>, std::optional<outside::Error>)>;
    // Code in KRTCloudTabsErrorDomain of a save that left out a record too large to send (the
    // tab saves' code for the same).
    static constexpr std::int64_t kRecordTooLargeErrorCode = 4;

    // Without a SQLite store the coordinator opens "CloudExtensions.db" in the service's data
    // folder (in memory when that folder cannot be had).
    static std::shared_ptr<CloudExtensionSyncCoordinator> initWithAccountStore(std::shared_ptr<LumoraAccountStore> accountStore,
                                                                               std::shared_ptr<CloudExtensionStore> cloudExtensionStore,
                                                                               std::shared_ptr<CloudExtensionSQLiteStore> cloudExtensionSQLiteStore);

    const std::shared_ptr<LumoraAccountStore>& accountStore() const { return accountStore_; }
    const std::shared_ptr<CloudExtensionSQLiteStore>& localStore() const { return cloudExtensionLocalStore_; }

    // CloudExtensionSyncCoordinating.
    void saveExtensionStates(outside::Value::Dictionary states, outside::Value::Dictionary device, CloudErrorCompletion completion) override;
    void saveExtensionDevice(outside::Value::Dictionary device, CloudErrorCompletion completion) override;
    void getCloudExtensionStates(StatesCompletion completion) override;
    void deleteCloudExtensionDevices(std::vector<std::string> uuidStrings, CloudErrorCompletion completion) override;
    // Main queue; the completion comes on the main queue.
    void deleteDatabase(std::function<void()> completion) override;
    void userAccountChanged() override;

    void cloudExtensionSQLiteStoreStoreHadSevereError(CloudExtensionSQLiteStore& store, const outside::Error& error) override;

    // The last severe error of the local store. A step clears it before each call into the store
    // whose outcome it checks and reads it in that call's completion; the store's delegate call
    // writes it on the store's queue, so both accessors are atomic.
    std::optional<outside::Error> _cloudExtensionStoreError() const;
    void set_cloudExtensionStoreError(std::optional<outside::Error> error);

private:
    friend class CloudExtensionSyncCoordinatorTestAccess;
    // The browser's forms of loaded devices.
    static std::optional<outside::Value::Dictionary> cloudExtensionStatesDictionaryFromCloudExtensionDevices(
        const std::optional<std::vector<CloudExtensionDevice>>& devices, const QSOperationGroup& group);
    // An array of the devices' dictionaries, in load order.
    static std::optional<outside::Value::Array> cloudExtensionDevicesDictionaryFromCloudExtensionDevices(
        const std::optional<std::vector<CloudExtensionDevice>>& devices);

    CloudExtensionSyncCoordinator(std::shared_ptr<LumoraAccountStore> accountStore, std::shared_ptr<CloudExtensionStore> store,
                                  std::shared_ptr<CloudExtensionSQLiteStore> localStore);
    std::weak_ptr<CloudExtensionSyncCoordinator> weakSelf() { return weak_from_this(); }
    // Runs `work` on the main queue while the coordinator is alive.
    static void mainHop(std::weak_ptr<CloudExtensionSyncCoordinator> weak, std::function<void(CloudExtensionSyncCoordinator&)> work);

    // The admission queues; a delivery that may outlive the coordinator resumes its queue directly.
    void suspendSavingQueue() { savingQueue_->suspend(); }
    void resumeSavingQueue() { savingQueue_->resume(); }
    void suspendFetchingQueue() { fetchingQueue_->suspend(); }
    void resumeFetchingQueue() { fetchingQueue_->resume(); }
    bool isDataclassEnabled(const QSOperationGroup& group);
    bool isDeletingDatabase() const { return deletingDatabaseCount_ != 0; }
    bool shouldContinueSyncOperation(const QSOperationGroup& group);
    bool canCloseCloudExtensionStoreDatabase() const { return saveState_ == 0 && fetchState_ == 0 && !isDeletingDatabase(); }
    static bool shouldDeleteDatabaseForError(const outside::Error& error);
    // Runs `delivery` once the local store has closed, when nothing else needs it, else at once.
    void deliverClosingStoreIfPossible(std::function<void()> delivery);

    // Fetch machine.
    void updateSQLiteStoreFromSkyledger(QSOperationGroup group, CloudErrorCompletion completion);
    void beginFetchingExtensionStates(const QSOperationGroup& group);
    void continueFetchingExtensionStates(const QSOperationGroup& group);
    void getServerChangeTokenFromSQLiteStore(const QSOperationGroup& group);
    void fetchChangesFromSkyledgerCreatingCloudExtensionsZoneIfMissing(bool createZoneIfMissing, const QSOperationGroup& group);
    void retryFetchChangesFromSkyledgerIfPossibleAfterCreatingCloudExtensionsZoneCompletedWithError(std::optional<outside::Error> error, const QSOperationGroup& group);
    void didFetchModifiedRecord(const QSRecord& record, const QSOperationGroup& group);
    void removeDeletedRecordsFromSQLiteStore(const QSOperationGroup& group);
    void saveModifiedRecordsToSQLiteStore(const QSOperationGroup& group);
    void setServerChangeTokenInSQLiteStore(const QSOperationGroup& group);
    void loadDevicesAndStatesFromSQLiteStore(const QSOperationGroup& group);
    void finishedFetching(const QSOperationGroup& group);
    void handleSevereSQLiteErrorWhileFetching(const outside::Error& error, const QSOperationGroup& group);
    void deleteDatabaseAndRestartFetch(const QSOperationGroup& group);

    // Saving and deleting devices.
    void saveCloudExtensionDevice(CloudExtensionDevice device, bool updateStates, QSOperationGroup group, CloudErrorCompletion completion);
    void continueSaving(const QSOperationGroup& group);
    void mergeDeviceIntoDeviceFromSQLiteStore(const QSOperationGroup& group);
    void handleSevereSQLiteErrorWhileMergingExistingDevice(const outside::Error& error, const QSOperationGroup& group);
    void saveDeviceToSkyledger(const QSOperationGroup& group);
    // The device record when it changed, then every changed state record, in the device's order.
    static std::deque<QSRecord> changedRecordsForCloudExtensionDevice(const CloudExtensionDevice& device);
    std::vector<QSRecord> nextRecordBatchToSave();
    void saveNextRecordBatch(bool createZoneIfMissing, const QSOperationGroup& group);
    void deleteObsoleteExtensionStateRecords(const QSOperationGroup& group);
    void updateSQLiteStoreFromSkyledgerAfterSavingExtensionState(const QSOperationGroup& group);
    void finishedSaving(const QSOperationGroup& group);
    void continueDeleting(const QSOperationGroup& group);
    void deleteRecordsFromSkyledger(const QSOperationGroup& group);
    void updateSQLiteStoreFromSkyledgerAfterDeletingRecords(const QSOperationGroup& group);
    void finishedDeleting(const QSOperationGroup& group);
    // The cache refresh that ends a save or a deletion: its error is logged with `failureFormat`
    // (the error, the group) and not reported, its success with `doneFormat` (the group); the
    // work goes on with `next`.
    void updateSQLiteStoreFromSkyledgerThen(const QSOperationGroup& group, std::string_view failureFormat, std::string_view doneFormat,
                                            void (CloudExtensionSyncCoordinator::*next)(const QSOperationGroup&));
    static std::vector<QSRecordID> recordIDsFromRecordNames(const std::vector<std::string>& names);

    // Fields below are touched on the main queue only, except where noted.
    std::shared_ptr<CloudExtensionStore> cloudExtensionStore_;
    std::shared_ptr<CloudExtensionSQLiteStore> cloudExtensionLocalStore_;
    std::uint64_t deletingDatabaseCount_ = 0;
    bool dataclassEnabled_ = false;
    bool needsDataclassEnabledCheck_ = true;
    std::shared_ptr<CloudExtensionAdmissionQueue> savingQueue_;
    std::int64_t saveState_ = 0;
    CloudErrorCompletion saveExtensionStatesCompletion_;
    std::optional<CloudExtensionDevice> deviceToSave_;
    bool shouldUpdateExtensionStatesWhenSavingDevice_ = false;
    std::deque<QSRecord> recordsToSave_;
    std::vector<std::string> recordNamesOfStatesToDelete_;
    std::optional<outside::Error> saveExtensionStatesError_;
    std::int64_t deleteState_ = 0;
    CloudErrorCompletion deleteCompletion_;
    std::vector<QSRecordID> recordIDsToDelete_;
    std::optional<outside::Error> deleteExtensionDevicesError_;
    std::shared_ptr<CloudExtensionAdmissionQueue> fetchingQueue_;
    std::int64_t fetchState_ = 0;
    std::optional<outside::Error> fetchError_;
    bool isRefetchingAfterDeletingDatabase_ = false;
    std::int64_t fetchOperationType_ = 0;
    StatesCompletion fetchExtensionStatesCompletion_;
    CloudErrorCompletion updateSQLiteStoreFromSkyledgerCompletion_;
    std::optional<QSServerChangeToken> serverChangeToken_;
    std::vector<CloudExtensionDevice> modifiedDevices_;
    std::vector<CloudExtensionState> modifiedStates_;
    std::vector<std::string> namesOfDeletedRecords_;
    std::optional<std::vector<CloudExtensionDevice>> fetchedDevices_;
    std::shared_ptr<LumoraAccountStore> accountStore_;
    // Written on the local store's queue, read on the main queue.
    mutable std::mutex cloudExtensionStoreErrorMutex_;
    std::optional<outside::Error> cloudExtensionStoreError_;
};
