// Runs one bookmark sync at a time between the local bookmark database and the bookmarks zone
// of the cloud record database: start checks (account, lock, migration state, account hash,
// data class), zone set-up, the local changes saved in batches, the zone's changes since the
// stored token fetched and applied, moved items placed (each reparenting pass followed by
// another fetch), the database saved once at the end. Conflicts are merged per field group.
//
// Every loop is bounded: a server that keeps refusing a batch as changed ends the store's
// batch save with an error (reported as a failed sync), and at most a fixed number of
// reparenting or resaving passes follow the first fetch.
//
// Also the bookmark engine the sync controller holds, and the updater of every item it makes.
// Main queue: every entry point hops there, and completions are called there.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "LumoraBookmarksSync/BookmarkStore/CloudBookmarkStore.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmark.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkAccountPropertiesStore.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkDatabaseLockArbiter.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkMovedBookmarkManager.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarksMigrationCoordinator.h"
#include "LumoraBookmarksSync/SyncController/CloudBookmarkSyncEngine.h"
#include "Outside/Velloway/SyncSupport/KRTCRDTPositionGenerator.h"

class CloudBookmarkSyncCoordinator : public CloudBookmarkSyncEngine,
                                     public CloudBookmarkUpdater,
                                     public std::enable_shared_from_this<CloudBookmarkSyncCoordinator> {
public:
    static std::shared_ptr<CloudBookmarkSyncCoordinator> make(std::shared_ptr<CloudBookmarkStore> bookmarkStore,
                                                              std::shared_ptr<CloudBookmarkDatabaseCoordinating> databaseCoordinator,
                                                              std::shared_ptr<LumoraAccountStore> accountStore);

    ~CloudBookmarkSyncCoordinator() override;

    // Batches: at most this many records and under this many bytes of record size.
    static constexpr std::size_t kMaximumRecordsPerBatch = 100;
    static constexpr std::size_t kMaximumBatchBytes = 2097152;
    // Tests that kill a sync at each of its requests make a first sync of several batches out
    // of a few records.
    void setMaximumRecordsPerBatchForTesting(std::size_t records) { maximumRecordsPerBatch_ = records; }
    // Tests that play an older client give every item it places the position this answers.
    void setPositionForTesting(std::function<std::optional<KRTCRDTPosition>(const std::string& recordName)> position) {
        positionForTesting_ = std::move(position);
    }
    // Reparenting and resaving passes after the first fetch of one sync. Bounded, as unbounded
    // passes are a loop: each pass ends with a fetch, and while another device keeps moving or
    // changing items every fetch brings more to verify or save again, so a sync (and the
    // database it holds open) could go on without end. What is left is rooted locally and saved
    // by the next sync.
    static constexpr int kMaximumFollowUpPasses = 4;

    // CloudBookmarkSyncEngine
    void beginSyncing(const QSOperationGroup& groupForFetching, const QSOperationGroup& groupForSaving, SyncCompletion completion) override;
    // Runs the migration coordinator (made with this coordinator).
    void startCoordinatingMigration(const QSOperationGroup& group, std::function<void(bool success)> completion) override;
    void invalidateCachedDataclassEnabledness() override { migrationCoordinator()->invalidateCachedDataclassEnabledness(); }
    void resetToNonMigratedState(const QSOperationGroup& group, std::function<void(std::optional<outside::Error>)> completion) override;
    void fetchRemoteMigrationInfo(const QSOperationGroup& group,
                                  std::function<void(std::optional<CloudBookmarkRemoteMigrationInfo>, std::optional<outside::Error>)> completion) override;
    std::string cloudBookmarkDeviceIdentifier() override;
    bool isInFeatureTextMigration() override { return false; }
    bool performHierarchyCheck() override;
    void reorderAllBookmarksUsingSyncPosition() override;
    // Not cached: the lock arbiter keeps it in the bookmark database (main queue only); read and
    // written through the sync migration coordinator, which logs each access.
    std::int64_t localMigrationState() override;
    void setLocalMigrationState(std::int64_t state) override;
    void resetDeviceIdentifier() override { databaseCoordinator_->databaseAccessor().resetDeviceIdentifier(); }
    void performMaintenanceAfterVersion(const std::string& previousVersion) override;

    const std::shared_ptr<CloudBookmarksMigrationCoordinator>& migrationCoordinator();
    // The local side of the migration (made with this coordinator).
    const std::shared_ptr<CloudBookmarkSyncMigrationCoordinator>& syncMigrationCoordinator();

    // CloudBookmarkUpdater
    std::optional<outside::Data> generateIdentityHashWithComponents(const std::vector<std::string>& components) override;
    std::optional<KRTCRDTPosition> positionForCloudBookmarkWithRecordName(const std::string& recordName) override;
    // Held back by the sync's pending reference manager while the target is not there yet.
    bool shouldApplyReference(const QSReference& reference, const KRTCRDTGeneration& generation, const std::string& attribute,
                              const std::string& recordName) override;
    void saveAssetAtURL(const outside::Value& source, const std::optional<std::string>& destination,
                        std::function<void(std::optional<outside::Error>)> completion) override;
    // Read once per sync (it is asked for every change and merge).
    std::string deviceIdentifier() override;
    QSRecordZoneID bookmarksRecordZoneID() override { return bookmarkStore_->bookmarksRecordZoneID(); }
    const std::vector<CloudBookmarkItemConfiguration::Ref>& itemConfigurations() override;

    const std::shared_ptr<CloudBookmarkStore>& bookmarkStore() const { return bookmarkStore_; }
    const std::shared_ptr<CloudBookmarkDatabaseCoordinating>& databaseCoordinator() const { return databaseCoordinator_; }

private:
    CloudBookmarkSyncCoordinator(std::shared_ptr<CloudBookmarkStore> store, std::shared_ptr<CloudBookmarkDatabaseCoordinating> database,
                                 std::shared_ptr<LumoraAccountStore> accounts);

    using Err = std::optional<outside::Error>;
    struct Sync;
    void start(std::vector<SyncCompletion> handlers);
    void endEarly(std::vector<SyncCompletion>& handlers, KRTCloudBookmarksSyncResult result, bool save);
    void scheduleRetry(std::vector<SyncCompletion> handlers);
    void checkRemoteMigrationInfo(const std::optional<KRTCloudBookmarksRemoteMigrationInfo>& cached);
    void storeSetUpDone();
    void processLocalChanges();
    void processLocalChangesAndSave(bool generateAdditions);
    void continueSyncing(bool didSyncDown);
    // Counts one more reparenting or resaving pass; false once they ran out.
    bool mayFollowUp();
    enum class BatchKind { Changes, Reparented, Resave };
    struct Batch;
    // Makes the next batch and sends it; one batch is made and out at a time, the next made
    // only once the answer of the one before is written into its items.
    void saveNextBatch(BatchKind kind);
    // Hands `batch` to the store as the batch out; its answer comes to didSaveBatch.
    void sendBatch(BatchKind kind, Batch batch);
    // Writes the answer of the batch out into its items and goes on with the next batch.
    void didSaveBatch(BatchKind kind, std::vector<QSRecord> saved, const Err& error);
    // Fills the batch being made up to the limits.
    void fillNextBatch(BatchKind kind);
    // A batch's merge with the server's copy of a record it sends (an item this device deleted
    // that the merge brings back is made again).
    std::optional<QSRecord> mergeRefusedRecord(const QSRecord& client, const std::optional<QSRecord>& server, CloudBookmarkStoreMergeKind kind);
    // Answers the item made again when the merge undeleted it.
    CloudBookmark::Ptr handleMergeResult(CloudBookmark& bookmark, std::uint64_t result, const QSRecord& remote);
    // A fetched record applied; what moved or went is told to the sync's moved bookmark manager.
    void applyFetchedRecord(const QSRecord& record);
    void syncDown();
    // After `error`: whether the download starts again and fetches the whole zone.
    bool fetchesWholeZoneAfterError(const outside::Error& error);
    // What follows a download that succeeded, with the names it received.
    void didSyncDown(const std::set<std::string>& received);
    void checkRecordsReceivedOnSyncDown(const std::set<std::string>& received);
    void reparent();
    void finish();
    void finishAfterAssetCopies();
    void fail(const outside::Error& error, bool databaseOpen);
    void complete(KRTCloudBookmarksSyncResult result, Err error);
    // Whether a sync holds the local database now, or a migration this engine coordinates may.
    bool isSyncingOrMigrating() const;
    void resetSyncData(const QNBookmarkDatabaseRef& database);
    void ensureBuiltInRecordNames(const QNBookmarkDatabaseRef& database);

    const std::shared_ptr<CloudBookmarkStore> bookmarkStore_;
    const std::shared_ptr<CloudBookmarkDatabaseCoordinating> databaseCoordinator_;
    const std::shared_ptr<LumoraAccountStore> accountStore_;
    // Serial, background: the asset file copies, and their completions.
    const outside::dispatch::QueuePtr imageSavingQueue_;
    std::size_t maximumRecordsPerBatch_ = kMaximumRecordsPerBatch;
    std::function<std::optional<KRTCRDTPosition>(const std::string&)> positionForTesting_;

    // The running sync; null between syncs.
    std::unique_ptr<Sync> sync_;
    // The groups of the latest request, used again by retries and follow-up syncs.
    QSOperationGroup groupForFetching_, groupForSaving_;
    bool didReceiveSyncRequestWhileSyncing_ = false;
    // Completions of requests that came while a sync ran; they wait for the sync that follows it.
    std::vector<SyncCompletion> queuedHandlers_;
    bool retryScheduled_ = false;
    // From the start of coordinating a migration to its answer (the engine's own).
    bool coordinatingMigration_ = false;
    // The version upgraded from, when the database's maintenance was asked for meanwhile.
    std::optional<std::string> maintenanceAfterSync_;
    std::shared_ptr<CloudBookmarkSyncMigrationCoordinator> syncMigrationCoordinator_;
    std::shared_ptr<CloudBookmarksMigrationCoordinator> migrationCoordinator_;
    std::int64_t numberOfRetries_ = 0;
};
