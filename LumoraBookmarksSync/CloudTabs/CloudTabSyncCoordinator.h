// The cloud tab engine for one cloud container. It publishes this device's open tabs and the
// close requests this device sends to others into the "CloudTabs" zone, keeps the local cache
// in step with the zone, and answers requests for every device's tabs.
//
// Long operations are step counters whose steps run one after another on the main queue: the
// fetch (and the cache refresh the saves and deletions reuse), the tab save, the close request
// save, and the deletions of devices and close requests. Saving-type operations and fetch-type
// operations are each admitted one at a time through an admission queue that stays suspended
// while the admitted operation runs. Before every step a gate asks whether an account with the
// bookmarks data class is signed in, whether the local database is being deleted, and whether
// the engine is being torn down. Handlers that arrive after the coordinator is gone do nothing.
//
// The arbiter lets go of an engine as soon as it has replaced it. An admitted operation therefore
// holds its engine until it has answered, so that it still meets its next gate question and
// answers its caller; a request still queued when the engine is gone answers code 1 (stopped).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "LumoraBookmarksSync/CloudExtensions/CloudExtensionSyncCoordinator.h"
#include "LumoraBookmarksSync/CloudTabs/CloudTabRemoteStore.h"
#include "LumoraBookmarksSync/CloudTabs/CloudTabSQLiteStore.h"
#include "Outside/Log/Log.h"

// What the arbiter and the engine both answer.
class CloudTabSyncProtocol {
public:
    using DevicesCompletion = std::function<void(std::optional<std::vector<CloudTabDevice>>, std::optional<std::vector<CloudTabCloseRequest>>,
                                                 std::optional<outside::Error>)>;
    virtual ~CloudTabSyncProtocol() = default;
    virtual void deleteDatabase(std::function<void()> completion) = 0;
    virtual void saveTabsForCurrentDevice(outside::Value::Dictionary device, std::string deviceUUIDString, CloudErrorCompletion completion) = 0;
    virtual void saveCloudTabCloseRequest(outside::Value::Dictionary request, std::string closeRequestUUIDString, CloudErrorCompletion completion) = 0;
    virtual void deleteDevices(std::vector<std::string> uuidStrings, CloudErrorCompletion completion) = 0;
    virtual void deleteCloudTabCloseRequests(std::vector<std::string> uuidStrings, CloudErrorCompletion completion) = 0;
    virtual void fetchDevices(DevicesCompletion completion) = 0;
    virtual void deleteCloudTabsZone(CloudErrorCompletion completion) = 0;
    virtual void userAccountChanged() = 0;
};

class CloudTabSyncCoordinator final : public CloudTabSyncProtocol,
                                      public CloudTabLocalStoreDelegate,
                                      public std::enable_shared_from_this<CloudTabSyncCoordinator> {
public:
    static constexpr std::size_t kMaximumRecordsPerBatch = 100;
    static constexpr std::size_t kMaximumBatchBytes = 2097152;
    // Code in KRTCloudTabsErrorDomain of a tab save that left out a record too large to send.
    static constexpr std::int64_t kRecordTooLargeErrorCode = 4;

    static std::shared_ptr<CloudTabSyncCoordinator> initWithCloudRemoteStore(std::shared_ptr<CloudTabRemoteStore> remoteStore,
                                                                             std::shared_ptr<CloudTabLocalStore> localStore,
                                                                             std::shared_ptr<LumoraAccountStore> accountStore);
    const std::shared_ptr<CloudTabRemoteStore>& cloudRemoteStore() const { return cloudRemoteStore_; }
    // Queued and later requests answer at once; a running operation stops at its next step.
    void tearDown();

    void deleteDatabase(std::function<void()> completion) override;
    void saveTabsForCurrentDevice(outside::Value::Dictionary device, std::string deviceUUIDString, CloudErrorCompletion completion) override;
    void saveCloudTabCloseRequest(outside::Value::Dictionary request, std::string closeRequestUUIDString, CloudErrorCompletion completion) override;
    void deleteDevices(std::vector<std::string> uuidStrings, CloudErrorCompletion completion) override;
    void deleteCloudTabCloseRequests(std::vector<std::string> uuidStrings, CloudErrorCompletion completion) override;
    void fetchDevices(DevicesCompletion completion) override;
    void deleteCloudTabsZone(CloudErrorCompletion completion) override;
    // Main queue, like deleteDatabase.
    void userAccountChanged() override;

    void cloudTabLocalStoreDidOpen(CloudTabLocalStore& store) override;
    void cloudTabLocalStoreHadSevereError(CloudTabLocalStore& store, const outside::Error& error) override;

    // The last severe error of the local store. A step clears it before each call into the store
    // whose outcome it checks and reads it in that call's completion; the store's delegate call
    // writes it on the store's queue, so both accessors are atomic.
    std::optional<outside::Error> _cloudTabStoreError() const;
    void set_cloudTabStoreError(std::optional<outside::Error> error);
    // Set by tearDown for the rest of the engine's life; read on the admission queues too.
    bool _isBeingTornDown() const { return isBeingTornDown_.load(); }
    void set_isBeingTornDown(bool isBeingTornDown) { isBeingTornDown_.store(isBeingTornDown); }

private:
    friend class CloudTabSyncCoordinatorTestAccess;
    // The records a tab save sends: the device's when it changed, then every tab's when the
    // device changed, else only the changed tabs'.
    static std::deque<QSRecord> changedRecordsForCloudTabDevice(const CloudTabDevice& device);
    // Takes the next batch off the front of the records to save: fewer than 100 records and
    // 2 MiB in total.
    std::vector<QSRecord> nextRecordBatchToSave();

    CloudTabSyncCoordinator(std::shared_ptr<CloudTabRemoteStore> remoteStore, std::shared_ptr<CloudTabLocalStore> localStore,
                            std::shared_ptr<LumoraAccountStore> accountStore);
    std::weak_ptr<CloudTabSyncCoordinator> weakSelf() { return weak_from_this(); }
    static void mainHop(std::weak_ptr<CloudTabSyncCoordinator> weak, std::function<void(CloudTabSyncCoordinator&)> work);
    // Runs `work` on the saving queue; torn down, answers `completion` with no error instead, and
    // with the stopped error when the engine is already gone.
    void admitOnSavingQueue(std::function<void(CloudTabSyncCoordinator&)> work, CloudErrorCompletion completion);
    // Code 1 of KRTCloudTabsErrorDomain: what a request answers that finds its engine gone.
    static outside::Error engineGoneError();
    // From an admission queue to the main queue holding the engine, where the admitted operation
    // starts and holds it until it answers (`endOperation`).
    static void startAdmittedOperation(std::shared_ptr<CloudTabSyncCoordinator> self, std::function<void(CloudTabSyncCoordinator&)> work);
    void endOperation();

    // The admission queues; a delivery that may outlive the engine resumes its queue directly.
    void suspendSavingQueue() { savingQueue_->suspend(); }
    void resumeSavingQueue() { savingQueue_->resume(); }
    void suspendFetchingQueue() { fetchingQueue_->suspend(); }
    void resumeFetchingQueue() { fetchingQueue_->resume(); }
    bool isDataclassEnabled(const QSOperationGroup& group);
    bool isDeletingDatabase() const { return deletingDatabaseCount_ != 0; }
    bool shouldContinueSyncOperation(const QSOperationGroup& group);
    bool canCloseCloudTabStoreDatabase() const {
        return tabSaveState_ == 0 && closeRequestSaveState_ == 0 && deleteDeviceState_ == 0 && deleteCloseRequestState_ == 0 && fetchState_ == 0 &&
               !isDeletingDatabase();
    }
    static bool shouldDeleteDatabaseForError(const outside::Error& error);
    void deliverClosingStoreIfPossible(std::function<void()> delivery);
    static std::vector<QSRecordID> recordIDsFromUUIDStrings(const std::vector<std::string>& uuidStrings);

    // Fetch machine.
    void updateSQLiteStoreFromSkyledger(QSOperationGroup group, CloudErrorCompletion completion);
    void beginFetching(const QSOperationGroup& group);
    void continueFetching(const QSOperationGroup& group);
    void getServerChangeTokenFromSQLiteStore(const QSOperationGroup& group);
    void fetchChangesFromSkyledger(bool createZoneIfMissing, const QSOperationGroup& group);
    void retryFetchAfterCreatingZone(std::optional<outside::Error> error, const QSOperationGroup& group);
    void didFetchModifiedRecord(const QSRecord& record, const QSOperationGroup& group);
    void removeDeletedRecordsFromSQLiteStore(const QSOperationGroup& group);
    void saveModifiedRecordsToSQLiteStore(const QSOperationGroup& group);
    void setServerChangeTokenInSQLiteStore(const QSOperationGroup& group);
    void loadDevicesAndTabsFromSQLiteStore(const QSOperationGroup& group);
    void finishedFetching(const QSOperationGroup& group);
    void handleSevereSQLiteErrorWhileFetching(const outside::Error& error, const QSOperationGroup& group);
    void deleteDatabaseAndRestartFetch(const QSOperationGroup& group);

    // Tab save.
    void continueSavingTabsForCurrentDevice(const QSOperationGroup& group);
    void mergeDeviceIntoDeviceFromSQLiteStoreIfNecessary(const QSOperationGroup& group);
    void saveDeviceToSkyledger(const QSOperationGroup& group);
    void saveNextRecordBatchCreatingCloudTabsZoneIfMissing(bool createZoneIfMissing, const QSOperationGroup& group);
    void deleteObsoleteTabRecordsFromSkyledger(const QSOperationGroup& group);
    void updateSQLiteStoreFromSkyledgerAfterSavingTabs(const QSOperationGroup& group);
    void finishedSavingDevice(const QSOperationGroup& group);
    // Close request save.
    void continueSavingCloseRequest(const QSOperationGroup& group);
    void saveCloseRequestToSkyledger(const QSOperationGroup& group);
    void updateSQLiteStoreFromSkyledgerAfterSavingCloseRequest(const QSOperationGroup& group);
    void finishedSavingCloseRequest(const QSOperationGroup& group);
    // The cache refresh that ends a save: its error is logged with `failureFormat` (the error,
    // the group) and not reported; the save goes on with `next`.
    void updateSQLiteStoreFromSkyledgerThen(const QSOperationGroup& group, outside::log::Level failureLevel, std::string_view failureFormat,
                                            void (CloudTabSyncCoordinator::*next)(const QSOperationGroup&));
    // Deletions.
    void continueDeletingDevices(const QSOperationGroup& group);
    void deleteNextDeviceRecord(const QSOperationGroup& group);
    void deleteTabsForDevice(const std::string& uuid, const QSOperationGroup& group);
    void finishedDeletingDevices(const QSOperationGroup& group);
    void continueDeletingCloseRequests(const QSOperationGroup& group);
    void finishedDeletingCloseRequests(const QSOperationGroup& group);
    // Delivers `error` to `completion`, then resumes the saving queue.
    void finishSavingOperation(CloudErrorCompletion completion, std::optional<outside::Error> error);

    // Fields below are touched on the main queue only, except where noted.
    std::shared_ptr<CloudTabLocalStore> cloudTabStore_;
    std::shared_ptr<LumoraAccountStore> accountStore_;
    std::uint64_t deletingDatabaseCount_ = 0;
    bool dataclassEnabled_ = false;
    bool needsDataclassEnabledCheck_ = true;
    std::shared_ptr<CloudExtensionAdmissionQueue> savingQueue_;
    std::int64_t tabSaveState_ = 0;
    CloudErrorCompletion saveTabsCompletion_;
    std::optional<CloudTabDevice> deviceToSave_;
    std::deque<QSRecord> recordsToSave_;
    std::vector<std::string> uuidStringsOfTabsToDelete_;
    std::optional<outside::Error> saveTabsError_;
    std::int64_t closeRequestSaveState_ = 0;
    CloudErrorCompletion saveCloseRequestCompletion_;
    std::optional<CloudTabCloseRequest> closeRequestToSave_;
    std::optional<outside::Error> saveCloseRequestError_;
    std::int64_t deleteDeviceState_ = 0;
    CloudErrorCompletion deleteDeviceCompletion_;
    std::size_t indexOfDeviceBeingDeleted_ = 0;
    std::vector<std::string> deviceUUIDStringsToDelete_;
    std::optional<outside::Error> deleteDeviceError_;
    // Index of the device record sent again after its tabs were deleted.
    std::optional<std::size_t> deviceRetriedWithoutTabs_;
    std::int64_t deleteCloseRequestState_ = 0;
    CloudErrorCompletion deleteCloseRequestCompletion_;
    std::vector<QSRecordID> recordIDsOfCloseRequestsToDelete_;
    std::optional<outside::Error> deleteCloseRequestError_;
    std::shared_ptr<CloudExtensionAdmissionQueue> fetchingQueue_;
    std::int64_t fetchState_ = 0;
    std::optional<outside::Error> fetchError_;
    bool isRefetchingAfterDeletingDatabase_ = false;
    std::int64_t fetchOperationType_ = 0;
    DevicesCompletion fetchDevicesCompletion_;
    CloudErrorCompletion updateSQLiteStoreFromSkyledgerCompletion_;
    std::optional<QSServerChangeToken> serverChangeToken_;
    std::vector<CloudTabDevice> modifiedDevices_;
    std::vector<CloudTab> modifiedTabs_;
    std::vector<CloudTabCloseRequest> modifiedCloseRequests_;
    std::vector<std::string> namesOfDeletedRecords_;
    std::optional<std::vector<CloudTabDevice>> fetchedDevices_;
    std::optional<std::vector<CloudTabCloseRequest>> fetchedCloseRequests_;
    // Admitted operations that have not answered yet, and the hold they keep on this engine.
    std::size_t operationsInFlight_ = 0;
    std::shared_ptr<CloudTabSyncCoordinator> heldWhileRunning_;
    // Read on the admission queues too.
    std::atomic<bool> isBeingTornDown_{false};
    std::shared_ptr<CloudTabRemoteStore> cloudRemoteStore_;
    // Written on the local store's queue, read on the main queue.
    mutable std::mutex cloudTabStoreErrorMutex_;
    std::optional<outside::Error> cloudTabStoreError_;
};
