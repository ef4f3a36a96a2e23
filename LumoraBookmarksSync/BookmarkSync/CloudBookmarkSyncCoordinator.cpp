#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkSyncCoordinator.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkChangeProcessor.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkDatabaseHandler.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkDebugHierarchyChecker.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkExpiredChangeTokenHandler.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkPendingReferenceManager.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkRecordExtras.h"
#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "LumoraBookmarksSync/Support/FileReplacement.h"
#include "LumoraBookmarksSync/Support/SyncLogs.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Folioset/BookmarkDatabase/QNBookmarkDatabaseSyncData.h"
#include "Outside/Marrowin/Support/KRTCloudBookmarkListRecordNames.h"
#include "Outside/Nimbra/QSError.h"

using outside::Error;
using outside::dispatch::Queue;
using outside::log::Pub;
using Result = KRTCloudBookmarksSyncResult;

namespace {

const outside::log::Handle& coordinatorLog() { return lumora_cloudBookmarksLog(); }
constexpr const char* kLockClient = "Sync coordinator";
const std::chrono::seconds kRetryDelays[] = {std::chrono::seconds(1), std::chrono::seconds(30), std::chrono::seconds(60)};

std::optional<QSServerChangeToken> tokenFromData(const std::optional<outside::Data>& data) {
    if (!data) return std::nullopt;
    return QSServerChangeToken{std::string(data->begin(), data->end())};
}

// The neighbours and stored positions the position generator asks for.
class CoordinatorPositionNeighbours : public KRTCRDTPositionGeneratorDelegate {
public:
    CoordinatorPositionNeighbours(QNBookmarkDatabaseRef database, const KRTBookmarkDBAccess& accessor) : database_(std::move(database)), accessor_(accessor) {}
    std::optional<KRTCRDTPosition> positionGenerator(KRTCRDTPositionGenerator&, const std::string& recordName) override {
        return CloudBookmark::positionForItemWithRecordName(recordName, database_, accessor_);
    }
    std::optional<std::string> recordNameOfBookmarksBeforeRecordWithName(KRTCRDTPositionGenerator&, const std::string& recordName) override {
        return accessor_.copyServerIdInFolderBeforeServerId(recordName, database_);
    }
    std::optional<std::string> recordNameOfBookmarksAfterRecordWithName(KRTCRDTPositionGenerator&, const std::string& recordName) override {
        return accessor_.copyServerIdInFolderAfterServerId(recordName, database_);
    }

private:
    QNBookmarkDatabaseRef database_;
    const KRTBookmarkDBAccess& accessor_;
};

}  // namespace

// A batch of records being made, by record name, in the order they go up.
struct CloudBookmarkSyncCoordinator::Batch {
    std::map<std::string, CloudBookmark::Ptr> bookmarks;
    std::vector<QSRecord> records;
    std::size_t size = 0;
    // At a limit: the next record is held over.
    bool full = false;
};

// Everything one sync run keeps; made at its start, dropped at its end.
struct CloudBookmarkSyncCoordinator::Sync {
    QSOperationGroup groupForFetching, groupForSaving;
    std::vector<SyncCompletion> handlers;
    std::unique_ptr<CloudBookmarkAccountPropertiesStore> accountProperties;
    QNBookmarkDatabaseRef database;
    bool databaseOpen = false;
    std::int64_t changeToken = 0;
    std::set<std::string> movedRecordNames;
    std::deque<QNBookmarkChange> unsavedChanges;
    CloudBookmark::Ptr unsavedBookmarkFromLastBatch;
    std::deque<std::string> unsavedReparentedRecordNames;
    std::optional<KRTCRDTPosition> lastKnownPositionOfLastItemInRootFolder;
    std::set<std::string> namesOfRecordsSavedToTheServer;
    // Saved in this sync and still to come back with the next sync down; and those an earlier
    // sync down of this sync did not bring back.
    std::set<std::string> namesOfRecordsExpectedOnSyncDown;
    std::set<std::string> namesOfRecordsMissingFromPreviousSyncDown;
    std::shared_ptr<CloudBookmarkMovedBookmarkManager> movedBookmarkManager;
    std::shared_ptr<CloudBookmarkPendingReferenceManager> pendingReferenceManager;
    std::shared_ptr<CoordinatorPositionNeighbours> positionNeighbours;
    std::unique_ptr<KRTCRDTPositionGenerator> positionGenerator;
    // The batch being saved, by record name (the merge handler finds its items here).
    std::map<std::string, CloudBookmark::Ptr> batch;
    // The batch being made, once `batch` has its answer.
    std::optional<Batch> nextBatch;
    // Items whose merge with a fetched record left the server's copy behind.
    std::deque<CloudBookmark::Ptr> unsavedMergedBookmarks;
    int followUpPasses = 0;
    std::string deviceIdentifier;
    // After an expired token, for the fetch of everything that follows: the record names of
    // the local items, each struck out as the fetch brings it.
    std::unique_ptr<CloudBookmarkExpiredChangeTokenHandler> expiredChangeTokenHandler;
    std::set<std::string> namesFetched;
    // The database's "records not saved after the migration" flag was cleared by a fetched record.
    bool didNotSaveRecordsAfterMigrationCleared = false;
};

namespace {

std::string imageSavingQueueLabel(const void* coordinator) {
    char address[32];
    std::snprintf(address, sizeof address, "%p", coordinator);
    return std::string("com.zantic.Lumora.CloudBookmarks.CloudBookmarkSyncCoordinator.CloudBookmarkSyncCoordinator.") + address + ".imageSavingQueue";
}

}  // namespace

std::shared_ptr<CloudBookmarkSyncCoordinator> CloudBookmarkSyncCoordinator::make(std::shared_ptr<CloudBookmarkStore> bookmarkStore,
                                                                                 std::shared_ptr<CloudBookmarkDatabaseCoordinating> databaseCoordinator,
                                                                                 std::shared_ptr<LumoraAccountStore> accountStore) {
    auto coordinator = std::shared_ptr<CloudBookmarkSyncCoordinator>(
        new CloudBookmarkSyncCoordinator(std::move(bookmarkStore), std::move(databaseCoordinator), std::move(accountStore)));
    // One sync migration coordinator, made at start-up with the engine it runs through, and the
    // migration coordinator it is handed to.
    coordinator->syncMigrationCoordinator_ =
        CloudBookmarkSyncMigrationCoordinator::make(coordinator->bookmarkStore_, coordinator->databaseCoordinator_, coordinator->accountStore_);
    coordinator->migrationCoordinator_ = CloudBookmarksMigrationCoordinator::make(
        coordinator->bookmarkStore_, coordinator->databaseCoordinator_->databaseAccessor(), coordinator->syncMigrationCoordinator_);
    return coordinator;
}

CloudBookmarkSyncCoordinator::CloudBookmarkSyncCoordinator(std::shared_ptr<CloudBookmarkStore> store,
                                                           std::shared_ptr<CloudBookmarkDatabaseCoordinating> database,
                                                           std::shared_ptr<LumoraAccountStore> accounts)
    : bookmarkStore_(std::move(store)),
      databaseCoordinator_(std::move(database)),
      accountStore_(std::move(accounts)),
      imageSavingQueue_(Queue::makeSerial(imageSavingQueueLabel(this), outside::dispatch::QoS::Background)) {}

CloudBookmarkSyncCoordinator::~CloudBookmarkSyncCoordinator() = default;

const std::vector<CloudBookmarkItemConfiguration::Ref>& CloudBookmarkSyncCoordinator::itemConfigurations() {
    return CloudBookmarkItemConfiguration::cloudBookmarkConfigurations();
}

std::string CloudBookmarkSyncCoordinator::cloudBookmarkDeviceIdentifier() {
    return CloudBookmarkDeviceIdentifier(databaseCoordinator_->databaseAccessor());
}

std::int64_t CloudBookmarkSyncCoordinator::localMigrationState() { return syncMigrationCoordinator()->localMigrationState(); }

void CloudBookmarkSyncCoordinator::setLocalMigrationState(std::int64_t state) { syncMigrationCoordinator()->setLocalMigrationState(state); }

std::string CloudBookmarkSyncCoordinator::deviceIdentifier() {
    if (!sync_) return cloudBookmarkDeviceIdentifier();
    if (sync_->deviceIdentifier.empty()) sync_->deviceIdentifier = cloudBookmarkDeviceIdentifier();
    return sync_->deviceIdentifier;
}

std::optional<outside::Data> CloudBookmarkSyncCoordinator::generateIdentityHashWithComponents(const std::vector<std::string>& components) {
    auto generator = bookmarkStore_->bookmarkHashGenerator();
    if (!generator) return std::nullopt;
    return generator->generateHashWithComponents(components);
}

bool CloudBookmarkSyncCoordinator::shouldApplyReference(const QSReference& reference, const KRTCRDTGeneration& generation,
                                                        const std::string& attribute, const std::string& recordName) {
    // Outside a sync (a migration's own writes) there is no end of a sync down to wait for.
    if (!sync_ || !sync_->pendingReferenceManager) return true;
    return sync_->pendingReferenceManager->shouldApplyReference(reference, generation, attribute, recordName);
}

std::optional<KRTCRDTPosition> CloudBookmarkSyncCoordinator::positionForCloudBookmarkWithRecordName(const std::string& recordName) {
    if (lumora_folderTypeForRecordName(recordName) != 0 || !sync_) return std::nullopt;
    if (positionForTesting_) return positionForTesting_(recordName);
    auto& names = sync_->unsavedReparentedRecordNames;
    if (!names.empty() && names.front() == recordName) {
        auto position = KRTCRDTPosition::positionBetweenPosition(sync_->lastKnownPositionOfLastItemInRootFolder, std::nullopt, deviceIdentifier());
        sync_->lastKnownPositionOfLastItemInRootFolder = position;
        return position;
    }
    if (!sync_->positionGenerator) return std::nullopt;
    return sync_->positionGenerator->positionForBookmarkWithRecordName(recordName);
}

void CloudBookmarkSyncCoordinator::saveAssetAtURL(const outside::Value& source, const std::optional<std::string>& destination,
                                                  std::function<void(std::optional<Error>)> completion) {
    // Into its folder (made when missing) and whole, or not at all; on the image saving queue.
    CloudBookmarkDatabaseHandler::saveAssetOnQueue(imageSavingQueue_, "Asset temporary url or destination URL was not available.", source,
                                                   destination, std::move(completion));
}

void CloudBookmarkSyncCoordinator::beginSyncing(const QSOperationGroup& groupForFetching, const QSOperationGroup& groupForSaving,
                                                SyncCompletion completion) {
    coordinatorLog().notice("Sync coordinator will begin syncing");
    std::weak_ptr<CloudBookmarkSyncCoordinator> weak = shared_from_this();
    Queue::main()->async([weak, groupForFetching, groupForSaving, completion] {
        auto self = weak.lock();
        if (!self) return;
        // A migration run holds the database open: the request waits for it too.
        if (self->isSyncingOrMigrating()) {
            coordinatorLog().notice("Already synchronizing; ignoring request to sync");
            self->didReceiveSyncRequestWhileSyncing_ = true;
            if (completion) self->queuedHandlers_.push_back(completion);
            return;
        }
        self->groupForFetching_ = groupForFetching;
        self->groupForSaving_ = groupForSaving;
        std::vector<SyncCompletion> handlers;
        if (completion) handlers.push_back(completion);
        self->start(std::move(handlers));
    });
}

namespace {

// Every answer to a sync request comes in a later turn of the main queue, never from inside the
// call that asked.
void answerOnMainQueue(std::vector<CloudBookmarkSyncCoordinator::SyncCompletion> handlers, KRTCloudBookmarksSyncResult result,
                       std::optional<outside::Error> error) {
    if (handlers.empty()) return;
    Queue::main()->async([handlers = std::move(handlers), result, error] {
        for (const auto& handler : handlers) handler(static_cast<std::uint64_t>(result), error);
    });
}

}  // namespace

void CloudBookmarkSyncCoordinator::endEarly(std::vector<SyncCompletion>& handlers, Result result, bool save) {
    if (databaseCoordinator_->isDatabaseOpen()) databaseCoordinator_->closeDatabaseAndSave(save);
    databaseCoordinator_->unlockForClient(kLockClient);
    answerOnMainQueue(std::move(handlers), result, std::nullopt);
}

void CloudBookmarkSyncCoordinator::scheduleRetry(std::vector<SyncCompletion> handlers) {
    if (numberOfRetries_ >= static_cast<std::int64_t>(std::size(kRetryDelays))) {
        coordinatorLog().info("Discontinuing sync after attempting maximum number of retries");
        numberOfRetries_ = 0;
        answerOnMainQueue(std::move(handlers), Result::NotSynced, std::nullopt);
        return;
    }
    const auto delay = kRetryDelays[numberOfRetries_++];
    coordinatorLog().info("Scheduling retry #{} in {}s.", {Pub(numberOfRetries_), Pub(std::to_string(delay.count()) + ".0")});
    retryScheduled_ = true;
    std::weak_ptr<CloudBookmarkSyncCoordinator> weak = shared_from_this();
    Queue::main()->after(delay, [weak, handlers = std::move(handlers)]() mutable {
        auto self = weak.lock();
        if (!self) return;
        self->retryScheduled_ = false;
        if (!self->isSyncingOrMigrating()) return self->start(std::move(handlers));
        // A sync or a migration run went ahead meanwhile: its askers hear from the sync after it.
        self->didReceiveSyncRequestWhileSyncing_ = true;
        for (auto& handler : handlers) self->queuedHandlers_.push_back(std::move(handler));
    });
}

void CloudBookmarkSyncCoordinator::ensureBuiltInRecordNames(const QNBookmarkDatabaseRef& database) {
    const auto& accessor = databaseCoordinator_->databaseAccessor();
    for (std::int64_t id : {BookmarksBarID, BookmarksMenuID, BookmarksReadingListID}) {
        auto item = accessor.copyItemWithLocalID(id, database);
        if (!item) continue;
        auto name = accessor.copyServerIdWithItem(item);
        if (!name || name->empty()) accessor.setServerId(lumora_recordNameForFolderType(accessor.folderTypeWithFolder(item)), item);
    }
}

void CloudBookmarkSyncCoordinator::resetSyncData(const QNBookmarkDatabaseRef& database) {
    coordinatorLog().notice("*** Resetting sync data");
    const auto& accessor = databaseCoordinator_->databaseAccessor();
    accessor.clearAllSyncDataWithDatabase(database);
    // State 0 also forgets the device identifier: another account's records named this device by
    // its old one.
    CloudBookmarkSetLocalMigrationState(database, 0, accessor);
}

void CloudBookmarkSyncCoordinator::start(std::vector<SyncCompletion> handlers) {
    auto& log = coordinatorLog();
    log.info("Attempting to start synchronization");
    if (retryScheduled_) {
        log.info("Discontinuing sync because a retry has already been scheduled");
        answerOnMainQueue(std::move(handlers), Result::NotSynced, std::nullopt);
        return;
    }
    auto accountProperties = std::make_unique<CloudBookmarkAccountPropertiesStore>(accountStore_, databaseCoordinator_);
    if (!accountProperties->account()) {
        log.info("Discontinuing sync because user is not signed in");
        answerOnMainQueue(std::move(handlers), Result::NotSynced, std::nullopt);
        return;
    }
    if (!databaseCoordinator_->lockForClient(kLockClient)) {
        log.error("Could not create BADatabase to synchronize");
        return scheduleRetry(std::move(handlers));
    }
    if (deviceIdentifier().empty()) {
        log.error("Device identifier is empty");
        databaseCoordinator_->unlockForClient(kLockClient);
        return scheduleRetry(std::move(handlers));
    }
    numberOfRetries_ = 0;
    if (!databaseCoordinator_->openDatabase()) {
        log.error("Trying to open database after another client already did");
        databaseCoordinator_->unlockForClient(kLockClient);
        answerOnMainQueue(std::move(handlers), Result::NotSynced, std::nullopt);
        return;
    }
    const auto database = databaseCoordinator_->databaseRef();
    const auto& accessor = databaseCoordinator_->databaseAccessor();
    database->setRecordsLocalChanges(false);
    const std::int64_t migrationState = accessor.localSkyledgerMigrationState(database);
    log.debug("Reading migration state {}", {Pub(migrationState)});
    if (migrationState == 0 || migrationState == 1 || migrationState == 2) {
        log.notice("Discontinuing sync since local migration has not yet completed, migration state: {}", {Pub(migrationState)});
        return endEarly(handlers, Result::MigrationRequired, false);
    }
    if (migrationState != 3) {
        log.notice("Discontinuing sync since local migration state cannot be read");
        return endEarly(handlers, Result::NotSynced, false);
    }
    // A migrated database always holds its sync data (the migration run writes it): without it
    // this device knows neither the zone's token nor what it saved, so it migrates again.
    if (!QNBookmarkDatabaseSyncData::readableDatabaseSyncDataInDatabase(database, accessor)) {
        log.error("Database sync data is unreadable, reset all sync data and attempt a migration again");
        resetSyncData(database);
        return endEarly(handlers, Result::SyncDataReset, true);
    }
    if (accountProperties->updateAccountHashIfNeeded()) {
        log.notice("Discontinuing sync because account hash differed");
        resetSyncData(database);
        return endEarly(handlers, Result::SyncDataReset, true);
    }
    if (!accountProperties->isDataclassEnabled()) {
        log.notice("Discontinuing sync because bookmarks Lumora sync is disabled");
        return endEarly(handlers, Result::NotSynced, false);
    }
    // The account hash may just have been stored; keep it.
    databaseCoordinator_->closeDatabaseAndSave(true);
    log.notice("Beginning synchronization");
    sync_ = std::make_unique<Sync>();
    sync_->handlers = std::move(handlers);
    sync_->accountProperties = std::move(accountProperties);
    sync_->groupForFetching = groupForFetching_;
    sync_->groupForSaving = groupForSaving_;

    std::weak_ptr<CloudBookmarkSyncCoordinator> weak = shared_from_this();
    bookmarkStore_->fetchCachedRemoteMigrationInfoWithCompletionHandler([weak](std::optional<KRTCloudBookmarksRemoteMigrationInfo> cached) {
        Queue::main()->async([weak, cached] {
            auto self = weak.lock();
            if (!self || !self->sync_) return;
            self->bookmarkStore_->setUpBookmarksRecordZoneCreatingIfNeeded(false, self->sync_->groupForFetching, [weak, cached](Err error) {
                Queue::main()->async([weak, cached, error] {
                    auto self = weak.lock();
                    if (!self || !self->sync_) return;
                    if (error) {
                        coordinatorLog().error("Failed to set up Bookmarks Record Zone with error: {}",
                                               {Pub(lumora_errors::privacyPreservingDescription(*error))});
                        return self->fail(*error, false);
                    }
                    self->checkRemoteMigrationInfo(cached);
                });
            });
        });
    });
}

// The zone's migration record must still name the migrator this device synced with: another
// name means the account migrated again (or was reset) meanwhile, so this device migrates again.
void CloudBookmarkSyncCoordinator::checkRemoteMigrationInfo(const std::optional<KRTCloudBookmarksRemoteMigrationInfo>& cached) {
    std::weak_ptr<CloudBookmarkSyncCoordinator> weak = shared_from_this();
    bookmarkStore_->fetchRemoteMigrationInfoInOperationGroup(
        sync_->groupForFetching, [weak, cached](std::optional<KRTCloudBookmarksRemoteMigrationInfo> fetched, Err error) {
            Queue::main()->async([weak, cached, fetched, error]() mutable {
                auto self = weak.lock();
                if (!self || !self->sync_) return;
                if (!error && cached && fetched && cached->migratorDeviceIdentifier != fetched->migratorDeviceIdentifier) {
                    error = lumora_errors::errorWithCloudBookmarksCode(3);
                }
                if (error) {
                    coordinatorLog().error("Failed to fetch (or received invalid) remote migration state record with error: {}",
                                           {Pub(lumora_errors::privacyPreservingDescription(*error))});
                    return self->fail(*error, false);
                }
                self->storeSetUpDone();
            });
        });
}

void CloudBookmarkSyncCoordinator::storeSetUpDone() {
    coordinatorLog().info("Bookmark Store setup done, opening database and processing changes");
    if (!databaseCoordinator_->openDatabase()) {
        coordinatorLog().error("Failed to open database after finishing sync coordinator setup");
        return fail(lumora_errors::errorWithCloudBookmarksCode(2), false);
    }
    auto& s = *sync_;
    s.database = databaseCoordinator_->databaseRef();
    s.databaseOpen = true;
    const auto& accessor = databaseCoordinator_->databaseAccessor();
    ensureBuiltInRecordNames(s.database);
    s.movedBookmarkManager = std::make_shared<CloudBookmarkMovedBookmarkManager>(s.database, accessor);
    s.pendingReferenceManager = std::make_shared<CloudBookmarkPendingReferenceManager>(s.database, accessor);
    s.positionNeighbours = std::make_shared<CoordinatorPositionNeighbours>(s.database, accessor);
    s.positionGenerator = std::make_unique<KRTCRDTPositionGenerator>(deviceIdentifier(), s.positionNeighbours);
    auto databaseSyncData = QNBookmarkDatabaseSyncData::databaseSyncDataInDatabase(s.database, accessor);
    if (databaseSyncData.didNotSaveRecordsAfterMigration()) {
        coordinatorLog().info("Records were not saved locally, attempt merging to generate Add changes");
    }
    processLocalChangesAndSave(databaseSyncData.didNotSaveRecordsAfterMigration());
}

// Processes the change log and starts saving; first, when asked, an addition for every item.
void CloudBookmarkSyncCoordinator::processLocalChangesAndSave(bool generateAdditions) {
    auto& s = *sync_;
    if (generateAdditions) {
        s.database->setRecordsLocalChanges(true);
        databaseCoordinator_->databaseAccessor().generateChangesForAllRecordsWithDatabase(s.database, false);
        s.database->setRecordsLocalChanges(false);
    }
    processLocalChanges();
    continueSyncing(false);
}

void CloudBookmarkSyncCoordinator::processLocalChanges() {
    auto& s = *sync_;
    const auto& accessor = databaseCoordinator_->databaseAccessor();
    CloudBookmarkChangeProcessor processor(s.database, accessor, *this);
    processor.processChanges();
    s.unsavedChanges.assign(processor.changes().begin(), processor.changes().end());
    s.changeToken = processor.changeToken();
    s.movedRecordNames = processor.movedRecordNames();
    s.positionGenerator->generatePositionsForChildRecordNamesGroupedByParentFolders(processor.parentRecordNamesToMovedChildRecordNames());
    // Neighbours whose positions differ only by device leave no room between them, and an item
    // placed there is given a position after both: its folder is sorted by position at the end
    // of the sync, so this device keeps the order every other device reads from the positions.
    for (const auto& [parent, _] : processor.parentRecordNamesToMovedChildRecordNames()) s.movedBookmarkManager->setFolderRequiresReordering(parent);
    if (!s.unsavedChanges.empty()) {
        auto databaseSyncData = QNBookmarkDatabaseSyncData::databaseSyncDataInDatabase(s.database, accessor);
        if (databaseSyncData.didNotSaveRecordsAfterMigration()) {
            databaseSyncData.setDidNotSaveRecordsAfterMigration(false);
            databaseSyncData.writeToDatabase(s.database, accessor);
        }
    }
    coordinatorLog().info("Number of processed changes {}, locally moved records: {}, change token: {}",
                          {Pub(s.unsavedChanges.size()), Pub(s.movedRecordNames.size()), Pub(s.changeToken)});
}

void CloudBookmarkSyncCoordinator::continueSyncing(bool didSyncDown) {
    auto& s = *sync_;
    if (!s.unsavedChanges.empty() || s.unsavedBookmarkFromLastBatch) {
        coordinatorLog().info("Has unsaved changes; saving next batch.");
        return saveNextBatch(BatchKind::Changes);
    }
    if (!didSyncDown) {
        coordinatorLog().info("Have not performed a sync down yet; doing so now");
        return syncDown();
    }
    if (!s.unsavedMergedBookmarks.empty() || s.movedBookmarkManager->hasUnverifiedMovedBookmarks()) {
        if (!mayFollowUp()) return finish();
        if (!s.unsavedMergedBookmarks.empty()) return saveNextBatch(BatchKind::Resave);
        coordinatorLog().info("Unrooted moved bookmarks are present; will reparent");
        return reparent();
    }
    finish();
}

bool CloudBookmarkSyncCoordinator::mayFollowUp() {
    if (++sync_->followUpPasses <= kMaximumFollowUpPasses) return true;
    // Whatever is left is settled by the next sync; this one ends with what it has.
    coordinatorLog().error("Stopping follow-up passes after {} rounds", {Pub(kMaximumFollowUpPasses)});
    return false;
}

void CloudBookmarkSyncCoordinator::saveNextBatch(BatchKind kind) {
    auto& s = *sync_;
    if (!s.accountProperties->isDataclassEnabled()) {
        coordinatorLog().notice("Discontinuing sync because bookmarks dataclass was disabled during sync");
        return fail(lumora_errors::errorWithCloudBookmarksCode(5), true);
    }
    // Made once the batch before has its answer, written into its items.
    if (!s.nextBatch) s.nextBatch.emplace();
    fillNextBatch(kind);
    Batch batch = std::move(*s.nextBatch);
    s.nextBatch.reset();
    if (batch.records.empty()) {
        coordinatorLog().debug("No more records to save.");
        coordinatorLog().info("Done saving all record changes");
        return continueSyncing(false);
    }
    sendBatch(kind, std::move(batch));
}

void CloudBookmarkSyncCoordinator::sendBatch(BatchKind kind, Batch batch) {
    auto& s = *sync_;
    s.batch = std::move(batch.bookmarks);
    coordinatorLog().debug("Saving record batch of size: {}", {Pub(batch.records.size())});
    std::weak_ptr<CloudBookmarkSyncCoordinator> weak = shared_from_this();
    auto merge = [weak](const QSRecord& client, const std::optional<QSRecord>& server, CloudBookmarkStoreMergeKind mergeKind) {
        std::optional<QSRecord> answer;
        Queue::main()->sync([&] {
            if (auto self = weak.lock(); self && self->sync_) answer = self->mergeRefusedRecord(client, server, mergeKind);
        });
        return answer;
    };
    bookmarkStore_->saveBookmarksRecordBatch(std::move(batch.records), s.groupForSaving, std::nullopt, merge,
                                             [weak, kind](std::vector<QSRecord> saved, std::vector<QSRecordID>, Err error) {
                                                 Queue::main()->async([weak, kind, saved = std::move(saved), error]() mutable {
                                                     auto self = weak.lock();
                                                     if (!self || !self->sync_) return;
                                                     self->didSaveBatch(kind, std::move(saved), error);
                                                 });
                                             });
}

void CloudBookmarkSyncCoordinator::didSaveBatch(BatchKind kind, std::vector<QSRecord> saved, const Err& error) {
    auto& s = *sync_;
    auto answered = std::exchange(s.batch, {});
    // The changes of each record the server took are validated: their items' masks start over
    // (see didSaveRecord). The items keep their records; each comes back with the next fetch.
    for (const auto& record : saved) {
        auto it = answered.find(lumora_recordName(record));
        if (it == answered.end() || !it->second->syncData().modifiedAttributes()) continue;
        it->second->didSaveRecord();
        it->second->updateLocalItemWithUpdater(*this);
    }
    if (error) {
        coordinatorLog().error("Did fail to save record batch with error: {}", {Pub(lumora_errors::privacyPreservingDescription(*error))});
        return fail(*error, true);
    }
    saveNextBatch(kind);
}

void CloudBookmarkSyncCoordinator::fillNextBatch(BatchKind kind) {
    auto& s = *sync_;
    auto& b = *s.nextBatch;
    if (b.full) return;
    const auto& accessor = databaseCoordinator_->databaseAccessor();
    struct Next {
        bool more = false;
        CloudBookmark::Ptr bookmark;
    };
    auto next = [&]() -> Next {
        switch (kind) {
            case BatchKind::Changes: {
                if (s.unsavedChanges.empty()) return {};
                QNBookmarkChange change = s.unsavedChanges.front();
                s.unsavedChanges.pop_front();
                auto bookmark = CloudBookmark::cloudBookmarkWithChange(change, s.database, accessor, *this);
                if (bookmark) {
                    const auto& name = bookmark->recordName();
                    if (change.changeType == 2) {
                        s.movedBookmarkManager->didDeleteBookmarkWithRecordName(name);
                    } else if (change.changeType == 0) {
                        s.movedBookmarkManager->didLocallyMoveBookmarkWithRecordName(name);
                    } else if (change.isMove) {
                        s.movedRecordNames.erase(name);
                        s.movedBookmarkManager->didLocallyMoveBookmarkWithRecordName(name);
                    }
                }
                return {true, std::move(bookmark)};
            }
            case BatchKind::Reparented: {
                if (s.unsavedReparentedRecordNames.empty()) return {};
                auto bookmark = CloudBookmark::cloudBookmarkForReparentedItemWithRecordName(s.unsavedReparentedRecordNames.front(), s.database,
                                                                                            accessor, *this);
                s.unsavedReparentedRecordNames.pop_front();
                return {true, std::move(bookmark)};
            }
            case BatchKind::Resave: {
                if (s.unsavedMergedBookmarks.empty()) return {};
                auto bookmark = std::move(s.unsavedMergedBookmarks.front());
                s.unsavedMergedBookmarks.pop_front();
                return {true, std::move(bookmark)};
            }
        }
        return {};
    };

    auto add = [&](CloudBookmark::Ptr bookmark) {
        b.size += lumora_recordSize(bookmark->record());
        s.namesOfRecordsSavedToTheServer.insert(bookmark->recordName());
        s.namesOfRecordsExpectedOnSyncDown.insert(bookmark->recordName());
        b.records.push_back(bookmark->record());
        b.bookmarks[bookmark->recordName()] = std::move(bookmark);
    };
    if (s.unsavedBookmarkFromLastBatch) {
        coordinatorLog().info("Using unsaved bookmark from last batch with record name: {}", {Pub(s.unsavedBookmarkFromLastBatch->recordName())});
        add(std::move(s.unsavedBookmarkFromLastBatch));
    }
    while (b.size < kMaximumBatchBytes) {
        auto [more, bookmark] = next();
        if (!more) return;
        if (!bookmark) continue;
        bookmark->updateLocalItemWithUpdater(*this);
        const std::size_t recordSize = lumora_recordSize(bookmark->record());
        if (!b.records.empty() && (b.size + recordSize >= kMaximumBatchBytes || b.records.size() >= maximumRecordsPerBatch_)) {
            const char* saver = kind == BatchKind::Changes ? "changes" : kind == BatchKind::Reparented ? "reparented records" : "records to save again";
            coordinatorLog().debug("Batch of size {} with {} records is full for {}", {Pub(b.size), Pub(b.records.size()), Pub(saver)});
            coordinatorLog().info("Setting unsaved bookmark with name {} because the batch is full", {Pub(bookmark->recordName())});
            s.unsavedBookmarkFromLastBatch = std::move(bookmark);
            b.full = true;
            return;
        }
        if (b.bookmarks.contains(bookmark->recordName())) {
            // A later change of an item already in the batch: its record, made over the earlier
            // one, carries both changes and supersedes it. Skipping it with an error log would
            // lose data: the earlier record would go alone while the change log is cleared past
            // both, so the later change's values would never reach the server.
            const auto id = bookmark->record().recordID();
            std::erase_if(b.records, [&](const QSRecord& r) {
                if (r.recordID() != id) return false;
                b.size -= std::min(b.size, lumora_recordSize(r));
                return true;
            });
        }
        add(std::move(bookmark));
    }
    b.full = true;
}

std::optional<QSRecord> CloudBookmarkSyncCoordinator::mergeRefusedRecord(const QSRecord& client, const std::optional<QSRecord>& server,
                                                                         CloudBookmarkStoreMergeKind kind) {
    const std::string& name = lumora_recordName(client);
    if (kind == CloudBookmarkStoreMergeKind::CloudBookmarkStoreMergeKindServerRecordMissing) {
        // The record is gone from the server: the item goes here too, and nothing of it is
        // saved again or expected back.
        coordinatorLog().debug("Record {} was deleted remotely", {Pub(name)});
        sync_->movedBookmarkManager->didDeleteBookmarkWithRecordName(name);
        sync_->batch.erase(name);
        sync_->namesOfRecordsSavedToTheServer.erase(name);
        sync_->namesOfRecordsExpectedOnSyncDown.erase(name);
        return std::nullopt;
    }
    auto it = sync_->batch.find(name);
    if (it == sync_->batch.end()) return std::nullopt;
    CloudBookmark& bookmark = *it->second;
    if (!server) return client;
    // A hash that does not match is only logged, as for a fetched record.
    if (auto generator = bookmarkStore_->bookmarkHashGenerator(); generator) {
        lumora_verifyIdentityHashInBookmarkRecord(*generator, *server, *bookmark.configuration());
    }
    const std::uint64_t result = bookmark.resultFromMergingRecord(*server, *this);
    // An item made again takes the old one's place in the batch, so the saved record is written
    // into the item that now exists (the old one lives on here until this call ends).
    auto revived = handleMergeResult(bookmark, result, *server);
    if (revived) std::swap(it->second, revived);
    if (result & CloudBookmarkMergeResultUpdateRemote) return bookmark.record();
    // The server keeps its copy: nothing of this device's to see come back.
    sync_->namesOfRecordsSavedToTheServer.erase(bookmark.recordName());
    sync_->namesOfRecordsExpectedOnSyncDown.erase(bookmark.recordName());
    return std::nullopt;
}

CloudBookmark::Ptr CloudBookmarkSyncCoordinator::handleMergeResult(CloudBookmark& bookmark, std::uint64_t result, const QSRecord& remote) {
    if (result & CloudBookmarkMergeResultDeleteLocal) {
        sync_->movedBookmarkManager->didDeleteBookmarkWithRecordName(bookmark.recordName());
        return nullptr;
    }
    if (result & CloudBookmarkMergeResultUndeleteLocal) {
        auto revived = CloudBookmark::cloudBookmarkWithAddedRecord(remote, bookmark.configuration(), sync_->database,
                                                                   databaseCoordinator_->databaseAccessor(), *this);
        if (revived) sync_->movedBookmarkManager->addMovedBookmark(*revived);
        return revived;
    }
    if (result & CloudBookmarkMergeResultUpdateLocal) bookmark.updateLocalItemWithUpdater(*this);
    if (result & CloudBookmarkMergeResultUpdateLocalParentOrPosition) sync_->movedBookmarkManager->addMovedBookmark(bookmark);
    return nullptr;
}

void CloudBookmarkSyncCoordinator::syncDown() {
    auto& s = *sync_;
    const auto& accessor = databaseCoordinator_->databaseAccessor();
    const auto zone = bookmarkStore_->bookmarksRecordZoneID();
    auto token = s.expiredChangeTokenHandler
                     ? std::nullopt
                     : tokenFromData(QNBookmarkDatabaseSyncData::databaseSyncDataInDatabase(s.database, accessor).lastServerChangeTokenForRecordZoneID(zone));
    const std::string tokenText = token ? token->opaque : std::string("(null)");
    coordinatorLog().info("Performing sync down with last server change token: {}", {Pub(tokenText)});
    // Each changed or deleted record is applied on the main queue as it arrives (the store
    // calls these blocks before its completion, so the completion comes after them there). A
    // failed fetch ends the sync with the database closed unsaved, so what it applied goes too.
    // Main queue only: the names this fetch brought.
    auto received = std::make_shared<std::set<std::string>>();
    std::weak_ptr<CloudBookmarkSyncCoordinator> weak = shared_from_this();
    const Sync* const fetchingSync = sync_.get();
    auto didReceive = [weak, fetchingSync, received](std::function<std::string(CloudBookmarkSyncCoordinator&)> apply) {
        Queue::main()->async([weak, fetchingSync, received, apply = std::move(apply)] {
            auto self = weak.lock();
            if (!self || self->sync_.get() != fetchingSync) return;
            received->insert(apply(*self));
        });
    };
    bookmarkStore_->fetchBookmarksRecordChangesSinceServerChangeToken(
        token, s.groupForFetching,
        [didReceive](QSRecord&& record) {
            didReceive([record = std::move(record)](CloudBookmarkSyncCoordinator& self) {
                self.applyFetchedRecord(record);
                return lumora_recordName(record);
            });
        },
        [didReceive](const QSRecordID& id) {
            didReceive([name = id.recordName](CloudBookmarkSyncCoordinator& self) {
                self.sync_->movedBookmarkManager->didDeleteBookmarkWithRecordName(name);
                return name;
            });
        },
        [weak, fetchingSync, received, zone, tokenText](std::optional<QSServerChangeToken> newToken, std::optional<outside::Data>, Err error) {
            Queue::main()->async([weak, fetchingSync, received, zone, tokenText, newToken, error] {
                auto self = weak.lock();
                if (!self || self->sync_.get() != fetchingSync) return;
                auto& s = *self->sync_;
                if (error && self->fetchesWholeZoneAfterError(*error)) return self->syncDown();
                if (error) {
                    coordinatorLog().error("Error received while syncing down: {}", {Pub(lumora_errors::privacyPreservingDescription(*error))});
                    return self->fail(*error, true);
                }
                coordinatorLog().info("Did finish fetching records between server change token: {} and server change token: {}",
                                      {Pub(tokenText), Pub(newToken ? newToken->opaque : std::string("(null)"))});
                if (newToken) {
                    const auto& accessor = self->databaseCoordinator_->databaseAccessor();
                    auto databaseSyncData = QNBookmarkDatabaseSyncData::databaseSyncDataInDatabase(s.database, accessor);
                    databaseSyncData.setLastServerChangeToken(outside::Data(newToken->opaque.begin(), newToken->opaque.end()), zone);
                    databaseSyncData.writeToDatabase(s.database, accessor);
                }
                self->didSyncDown(*received);
            });
        });
}

void CloudBookmarkSyncCoordinator::didSyncDown(const std::set<std::string>& received) {
    auto& s = *sync_;
    const auto& accessor = databaseCoordinator_->databaseAccessor();
    for (const auto& name : received) {
        if (s.expiredChangeTokenHandler) s.expiredChangeTokenHandler->didReceiveRecordWithNameFromServer(name);
        s.namesOfRecordsExpectedOnSyncDown.erase(name);
    }
    if (auto handler = std::exchange(s.expiredChangeTokenHandler, nullptr)) {
        // Records the server no longer has, while its token had expired, are gone here too.
        // Spared: an item the server never had (no record in its sync data: new here, or its
        // save still to come), a built-in list, and what this sync saved or fetched: deleting
        // those would lose what the server never told this device to delete.
        coordinatorLog().notice("Successfully completed full sync down after expired change token error");
        for (const auto& name : handler->namesOfLocalRecordsToDelete()) {
            if (lumora_folderTypeForRecordName(name) != 0 || s.namesFetched.contains(name) || s.namesOfRecordsSavedToTheServer.contains(name)) {
                continue;
            }
            auto item = accessor.copyItemWithServerId(name, s.database);
            auto data = item ? accessor.copySyncDataWithItem(item) : std::nullopt;
            auto syncData = data ? QNBookmarkSyncData::syncDataWithContentsOfData(*data) : std::nullopt;
            if (!syncData || !syncData->record()) continue;
            coordinatorLog().debug("Record {} was not seen during sync down after expired change token error; marking it for deletion", {Pub(name)});
            s.movedBookmarkManager->didDeleteBookmarkWithRecordName(name);
        }
    }
    checkRecordsReceivedOnSyncDown(received);
    coordinatorLog().info("Sync coordinator finished sync down");
    // A folder this fetch deleted may hold what this device added into it: that goes to the
    // root with the next pass, never away with the folder.
    s.movedBookmarkManager->rescueLiveChildrenOfDeletedFolders();
    continueSyncing(true);
}

// When the fetch of everything expired too, its handler goes and the error is handed on.
bool CloudBookmarkSyncCoordinator::fetchesWholeZoneAfterError(const Error& error) {
    if (!sync_ || !lumora_errors::isSkyledgerExpiredChangeTokenError(error)) return false;
    auto& s = *sync_;
    if (std::exchange(s.expiredChangeTokenHandler, nullptr)) return false;
    coordinatorLog().notice("Change token is expired; trying a full sync down.");
    s.expiredChangeTokenHandler = std::make_unique<CloudBookmarkExpiredChangeTokenHandler>(databaseCoordinator_->databaseAccessor(), s.database);
    s.expiredChangeTokenHandler->collectAllRecordNames();
    return true;
}


// Every record this sync saved comes back with the next sync down; what does not is a fault
// of the server's change tracking, reported (the sync still succeeds).
void CloudBookmarkSyncCoordinator::checkRecordsReceivedOnSyncDown(const std::set<std::string>& received) {
    auto& s = *sync_;
    auto joined = [](const std::set<std::string>& names) {
        std::string text;
        for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
        return "{(" + text + ")}";
    };
    auto& expected = s.namesOfRecordsExpectedOnSyncDown;
    if (!expected.empty()) {
        if (expected.size() != s.namesOfRecordsSavedToTheServer.size()) {
            coordinatorLog().error("Did not receive {} records on sync down out of the {} records sent to be saved. Missing records: {}",
                                   {Pub(expected.size()), Pub(s.namesOfRecordsSavedToTheServer.size()), Pub(joined(expected))});
        } else {
            coordinatorLog().error("None of the {} records sent to be saved to the server were received on sync down. Missing records: {}",
                                   {Pub(expected.size()), Pub(joined(expected))});
        }
        outside::Value::Array bugIDs{outside::Value("32548082")};
        outside::NotificationCenter::defaultCenter().post("cloudBookmarkDidDetectBug", this, {{"bugIDs", outside::Value(std::move(bugIDs))}});
    }
    std::set<std::string> late;
    for (const auto& name : received) {
        if (s.namesOfRecordsMissingFromPreviousSyncDown.erase(name)) late.insert(name);
    }
    if (!late.empty()) {
        coordinatorLog().error("Did receive {} records in current sync down that were supposed to be retrieved in the previous one. Received records: {}",
                               {Pub(late.size()), Pub(joined(late))});
    }
    s.namesOfRecordsMissingFromPreviousSyncDown.insert(expected.begin(), expected.end());
    expected.clear();
    s.namesOfRecordsSavedToTheServer.clear();
}

void CloudBookmarkSyncCoordinator::applyFetchedRecord(const QSRecord& record) {
    if (!sync_) return;
    auto& s = *sync_;
    const auto& accessor = databaseCoordinator_->databaseAccessor();
    const auto& name = lumora_recordName(record);
    if (lumora_isEncryptionInfoRecord(record) || lumora_isSyncRequirementsRecord(record) || lumora_isMigrationStateRecord(record) ||
        lumora_isMetadataDevice(record)) {
        return;
    }
    // The top bookmark list stands for the root, which every device has and no record describes.
    if (name == KRTCloudBookmarkListRecordNameTopBookmark) {
        coordinatorLog().debug("Ignoring fetched record of the top bookmark list");
        return;
    }
    s.namesFetched.insert(name);
    if (lumora_minimumAPIVersion(record) > CloudBookmarkCurrentAPIVersion) {
        coordinatorLog().debug("Record {} has MinimumAPIVersion {} and will be deleted locally", {Pub(name), Pub(lumora_minimumAPIVersion(record))});
        s.movedBookmarkManager->didDeleteBookmarkWithRecordName(name);
        return;
    }
    auto configuration = CloudBookmarkItemConfiguration::configurationForRecord(itemConfigurations(), record);
    if (!configuration) {
        coordinatorLog().info("Ignoring record {} of type {} that no configuration understands", {Pub(name), Pub(record.recordType())});
        return;
    }
    // Once the record meets or makes an item: its identity hash is checked with the item's
    // configuration, and what the migration left unsaved locally is here now.
    const auto applyingToItem = [&](const CloudBookmarkItemConfiguration& itemConfiguration) {
        // A hash that does not match is logged by the check and the record is applied all the
        // same: dropping it would leave this device with its old copy while the change token
        // moves on.
        if (auto generator = bookmarkStore_->bookmarkHashGenerator(); generator) {
            lumora_verifyIdentityHashInBookmarkRecord(*generator, record, itemConfiguration);
        }
        if (!s.didNotSaveRecordsAfterMigrationCleared) {
            auto databaseSyncData = QNBookmarkDatabaseSyncData::databaseSyncDataInDatabase(s.database, accessor);
            if (databaseSyncData.didNotSaveRecordsAfterMigration()) {
                databaseSyncData.setDidNotSaveRecordsAfterMigration(false);
                databaseSyncData.writeToDatabase(s.database, accessor);
            }
            s.didNotSaveRecordsAfterMigrationCleared = true;
        }
    };
    // A name an earlier fetch of this sync deleted still has its item here until the sync ends,
    // with the sync data it had before: a record that comes back live is added anew (which
    // takes the name off the deleted ones), not merged into that stale copy.
    const bool deletedInThisSync = s.movedBookmarkManager->isDeletedRecordName(name);
    std::optional<QNBookmarkItemRef> item;  // the item of that name, once looked up: a record added is made onto it
    if (auto bookmark = deletedInThisSync ? nullptr : CloudBookmark::cloudBookmarkWithRecordName(name, s.database, accessor, *this, &item)) {
        applyingToItem(*bookmark->configuration());
        const std::uint64_t result = bookmark->resultFromMergingRecord(record, *this);
        handleMergeResult(*bookmark, result, record);
        if ((result & CloudBookmarkMergeResultUpdateLocal) && !(result & (CloudBookmarkMergeResultDeleteLocal | CloudBookmarkMergeResultUndeleteLocal))) {
            bookmark->saveAssetsIfNeededWithUpdater(*this);
        }
        // The merged item holds values the zone's record lacks. Logged as the fault it is, and
        // saved again with the resaves: only logging it would lose those values, which would
        // never reach the zone (nothing in the change log names them any more).
        if ((result & CloudBookmarkMergeResultUpdateRemote) && !(result & CloudBookmarkMergeResultDeleteLocal)) {
            coordinatorLog().error("Merging record {} with result {} indicates that the remote record needs update despite being in sync down phase. "
                                   "The record should have been saved to the server before.",
                                   {Pub(name), Pub(CloudBookmarkMergeResultDescription(result))});
            s.unsavedMergedBookmarks.push_back(std::move(bookmark));
        }
        return;
    }
    if (lumora_state(record) == 1) {
        // Nothing to make here, and an item of that name that has no sync data of the record is
        // left as it is.
        coordinatorLog().debug("Record {} does not exist locally and is deleted remotely", {Pub(name)});
        return;
    }
    if (auto added = CloudBookmark::cloudBookmarkWithAddedRecord(record, configuration, s.database, accessor, *this, item)) {
        applyingToItem(*added->configuration());
        s.movedBookmarkManager->addMovedBookmark(*added);
        added->saveAssetsIfNeededWithUpdater(*this);
    }
}

void CloudBookmarkSyncCoordinator::reparent() {
    auto& s = *sync_;
    coordinatorLog().info("Performing hierarchy check for moved records, number of moved records: {}, number of deleted records: {}",
                          {Pub(s.movedBookmarkManager->numberOfMovedBookmarks()), Pub(s.movedBookmarkManager->numberOfDeletedBookmarks())});
    std::optional<KRTCRDTPosition> lastPosition;
    auto reparented = s.movedBookmarkManager->bookmarksByVerifyingAndReparentingUnrootedBookmarks(&lastPosition);
    s.unsavedReparentedRecordNames.assign(reparented.begin(), reparented.end());
    s.lastKnownPositionOfLastItemInRootFolder = lastPosition;
    // Nothing moved to the top level: the records applied since the last fetch may have brought
    // more, so another fetch follows before the sync can finish.
    if (s.unsavedReparentedRecordNames.empty()) return continueSyncing(false);
    saveNextBatch(BatchKind::Reparented);
}

void CloudBookmarkSyncCoordinator::finish() {
    // An asset copy's completion names the file in its item on the main queue, after the copy
    // ran on the image saving queue: the sync ends once every copy queued so far has been
    // written back, while the database is still open.
    imageSavingQueue_->async([self = shared_from_this()] { Queue::main()->async([self] { self->finishAfterAssetCopies(); }); });
}

void CloudBookmarkSyncCoordinator::finishAfterAssetCopies() {
    if (!sync_) return;
    coordinatorLog().info("Finish syncing");
    auto& s = *sync_;
    const auto& accessor = databaseCoordinator_->databaseAccessor();
    s.movedBookmarkManager->rescueLiveChildrenOfDeletedFolders();
    if (s.movedBookmarkManager->hasUnverifiedMovedBookmarks()) {
        // Passes ran out: what still needs a new place gets it now, and its move enters the
        // change log so that the next sync saves it.
        for (const auto& name : s.movedBookmarkManager->bookmarksByVerifyingAndReparentingUnrootedBookmarks(nullptr)) {
            auto item = accessor.copyItemWithServerId(name, s.database);
            if (!item) continue;
            s.database->setRecordsLocalChanges(true);
            accessor.moveItem(item, BookmarksRootID, -1);
            s.database->setRecordsLocalChanges(false);
        }
    }
    s.movedBookmarkManager->moveBookmarksIntoPlace();
    s.movedBookmarkManager->removeLocalItemsForDeletedRecordNames();
    s.pendingReferenceManager->applyAllPendingReferencesWithUpdater(*this);
    accessor.clearChangesWithChangeToken(s.changeToken, s.database);
    databaseCoordinator_->closeDatabaseAndSave(true);
    s.databaseOpen = false;
    coordinatorLog().notice("Did finish synchronization");
    complete(Result::Success, std::nullopt);
}

void CloudBookmarkSyncCoordinator::fail(const Error& error, bool databaseOpen) {
    coordinatorLog().error("Sync coordinator failed to sync bookmarks with error: {}", {Pub(lumora_errors::privacyPreservingDescription(error))});
    if (databaseOpen && databaseCoordinator_->isDatabaseOpen()) databaseCoordinator_->closeDatabaseAndSave(false);
    // Open here means a step that opened it did not say so; the lock's release closes it.
    if (databaseCoordinator_->isDatabaseOpen()) coordinatorLog().error("Database is unlocked despite having unlocked it before entering this method");
    Result result = Result::Failed;
    const bool recordChanged = lumora_errors::isMigrationStateRecordChangedError(error);
    const bool zoneMissing = !recordChanged && lumora_errors::isOrContainsSkyledgerMissingZoneError(error);
    if (recordChanged) {
        result = Result::MigrationRequired;
    } else if (zoneMissing) {
        result = Result::ZoneMissing;
    }
    // The zone is gone, or the migration record changed under this device: what it synced with
    // no longer exists, so it migrates again.
    if ((recordChanged || zoneMissing) && !databaseCoordinator_->isDatabaseOpen()) databaseCoordinator_->setLocalMigrationState(0);
    complete(result, error);
}

void CloudBookmarkSyncCoordinator::complete(Result result, Err error) {
    auto handlers = std::move(sync_->handlers);
    sync_.reset();
    databaseCoordinator_->unlockForClient(kLockClient);
    if (auto version = std::exchange(maintenanceAfterSync_, std::nullopt)) performMaintenanceAfterVersion(*version);
    if (std::exchange(didReceiveSyncRequestWhileSyncing_, false)) {
        auto queued = std::exchange(queuedHandlers_, {});
        if (!error) {
            // What was asked for during this sync may have come after its changes were read: the
            // asker hears when a sync that began after its request ends, and so does everyone else.
            coordinatorLog().info("Retrying sync after receiving synchronization request during synchronization");
            handlers.insert(handlers.end(), std::make_move_iterator(queued.begin()), std::make_move_iterator(queued.end()));
            return start(std::move(handlers));
        }
        coordinatorLog().info("Not retrying sync after receiving synchronization request during sync since previous sync failed");
        handlers.insert(handlers.end(), std::make_move_iterator(queued.begin()), std::make_move_iterator(queued.end()));
    } else {
        coordinatorLog().info("Syncing done, calling completion handler");
    }
    answerOnMainQueue(std::move(handlers), result, error);
}

const std::shared_ptr<CloudBookmarksMigrationCoordinator>& CloudBookmarkSyncCoordinator::migrationCoordinator() { return migrationCoordinator_; }

const std::shared_ptr<CloudBookmarkSyncMigrationCoordinator>& CloudBookmarkSyncCoordinator::syncMigrationCoordinator() { return syncMigrationCoordinator_; }

void CloudBookmarkSyncCoordinator::startCoordinatingMigration(const QSOperationGroup& group, std::function<void(bool)> completion) {
    // Its runs hold the database open from their lock to their end: a sync asked for meanwhile
    // would find it taken.
    coordinatingMigration_ = true;
    std::weak_ptr<CloudBookmarkSyncCoordinator> weak = shared_from_this();
    migrationCoordinator()->startCoordinatingMigrationInOperationGroup(group, [weak, completion = std::move(completion)](bool success) {
        if (auto self = weak.lock()) self->coordinatingMigration_ = false;
        if (completion) completion(success);
        // Requests made during a migration run get a sync of their own once the migration is over.
        Queue::main()->async([weak] {
            auto self = weak.lock();
            if (!self || self->isSyncingOrMigrating() || !std::exchange(self->didReceiveSyncRequestWhileSyncing_, false)) return;
            self->start(std::exchange(self->queuedHandlers_, {}));
        });
    });
}

void CloudBookmarkSyncCoordinator::resetToNonMigratedState(const QSOperationGroup& group, std::function<void(Err)> completion) {
    std::weak_ptr<CloudBookmarkSyncCoordinator> weak = shared_from_this();
    Queue::main()->async([weak, group, completion = std::move(completion)]() mutable {
        auto self = weak.lock();
        if (!self) return completion(lumora_errors::errorWithCloudBookmarksCode(1));
        // A sync holds the database (open or not, during its zone set-up): the reset's changes
        // would land in its transaction, or under its feet, while the reset reported success.
        if (self->sync_) {
            coordinatorLog().error("Not resetting the migration state while a sync or migration is in progress");
            return completion(lumora_errors::errorWithCloudBookmarksCode(6));
        }
        // Refused there while a migration run holds the database. Its failed zone deletion
        // answers on the store's queue; this engine's callers hear on main.
        self->migrationCoordinator()->resetToNonMigratedStateInOperationGroup(group, [completion = std::move(completion)](Err error) {
            Queue::main()->async([completion, error] { completion(error); });
        });
    });
}

bool CloudBookmarkSyncCoordinator::isSyncingOrMigrating() const { return sync_ || coordinatingMigration_; }

void CloudBookmarkSyncCoordinator::fetchRemoteMigrationInfo(
    const QSOperationGroup& group, std::function<void(std::optional<CloudBookmarkRemoteMigrationInfo>, std::optional<Error>)> completion) {
    // The store keeps what it read as its copy of the record, the version its next write goes over.
    bookmarkStore_->fetchRemoteMigrationInfoInOperationGroup(group, [completion](std::optional<KRTCloudBookmarksRemoteMigrationInfo> info, Err error) {
        if (error) return completion(std::nullopt, error);
        if (!info) return completion(CloudBookmarkRemoteMigrationInfo{0, std::nullopt}, std::nullopt);
        completion(CloudBookmarkRemoteMigrationInfo{info->migrationState, info->migratorDeviceIdentifier}, std::nullopt);
    });
}

bool CloudBookmarkSyncCoordinator::performHierarchyCheck() {
    return CloudBookmarkDebugHierarchyChecker(databaseCoordinator_->databaseAccessor()).performHierarchyCheck();
}

void CloudBookmarkSyncCoordinator::reorderAllBookmarksUsingSyncPosition() {
    // Run when the lock arbiter has just handed out the database lock after an upgrade: its
    // holder has not opened the database yet, so neither the lock nor a sync is looked at here.
    coordinatorLog().notice("Opening database to reorder of all bookmarks in local storage based on Skyledger sync data");
    if (!databaseCoordinator_->openDatabase()) {
        coordinatorLog().error("Failed to open database to reorder bookmarks in local storage");
        return;
    }
    const auto database = databaseCoordinator_->databaseRef();
    // The order comes from the sync positions the server already holds: entered in the change
    // log, every folder's children would go back up as moves of this device, with new position
    // generations that win over moves other devices made meanwhile.
    database->setRecordsLocalChanges(false);
    {
        CloudBookmarkMovedBookmarkManager manager(database, databaseCoordinator_->databaseAccessor());
        manager.reorderAllBookmarksUsingSyncPosition();
    }
    databaseCoordinator_->closeDatabaseAndSave(true);
    coordinatorLog().notice("Finished reordering bookmarks in local storage");
}

void CloudBookmarkSyncCoordinator::performMaintenanceAfterVersion(const std::string& previousVersion) {
    // As the reorder: under the lock and never inside a sync's transaction; one asked for
    // meanwhile runs when that sync ends.
    if (isSyncingOrMigrating()) {
        maintenanceAfterSync_ = previousVersion;
        return;
    }
    if (!databaseCoordinator_->lockForClient(kLockClient)) {
        coordinatorLog().error("Could not lock the database for its maintenance after an upgrade");
        return;
    }
    if (databaseCoordinator_->openDatabase()) {
        const bool changed = databaseCoordinator_->databaseAccessor().performMaintenanceOnDatabase(databaseCoordinator_->databaseRef(),
                                                                                                   previousVersion);
        databaseCoordinator_->closeDatabaseAndSave(changed);
    } else {
        coordinatorLog().error("Failed to open database for its maintenance after an upgrade");
    }
    databaseCoordinator_->unlockForClient(kLockClient);
}
