#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkSyncMigrationConverter.h"

#include <cstdint>
#include <utility>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkItemConfiguration.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarksMigrationCoordinator.h"
#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "LumoraBookmarksSync/Support/SyncLogs.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Folioset/BookmarkDatabase/QNBookmarkDatabaseSyncData.h"

CloudBookmarkSyncMigrationConverter::CloudBookmarkSyncMigrationConverter(std::shared_ptr<CloudBookmarkStore> bookmarkStore,
                                                                         QNBookmarkDatabaseRef database,
                                                                         const KRTBookmarkDBAccess& databaseAccessor,
                                                                         std::shared_ptr<CloudBookmarkAccountPropertiesStore> accountPropertiesStore,
                                                                         Rounds rounds)
    : CloudBookmarkDatabaseHandler(std::move(bookmarkStore), std::move(database), databaseAccessor, std::move(accountPropertiesStore),
                                   "CloudBookmarkSyncMigrationConverter"),
      rounds_(std::move(rounds)) {}

void CloudBookmarkSyncMigrationConverter::beginMigrationInOperationGroup(const QSOperationGroup& group, Completion completion) {
    std::weak_ptr<CloudBookmarkSyncMigrationConverter> weak = shared_from_this();
    outside::dispatch::Queue::main()->async([weak, group, completion = std::move(completion)]() mutable {
        auto self = weak.lock();
        if (!self || self->isMigrating_) return;
        lumora_cloudBookmarksLog().notice("Sync migration converter beginning migration");
        self->isMigrating_ = true;
        self->completionHandler_ = std::move(completion);
        self->hasSavedBookmarksLocally_ = false;
        auto syncData = QNBookmarkDatabaseSyncData::databaseSyncDataInDatabase(self->databaseRef(), self->databaseAccessor());
        syncData.setDidNotSaveRecordsAfterMigration(true);
        syncData.writeToDatabase(self->databaseRef(), self->databaseAccessor());
        self->prepareRecordsForMigration();
        self->createRunObjects();
        self->rounds_(group, self, [weak](std::optional<outside::Error> error) {
            if (auto self = weak.lock()) self->migrationDidCompleteWithError(std::move(error));
        });
    });
}

void CloudBookmarkSyncMigrationConverter::prepareRecordsForMigration() {
    changeToken_ = databaseAccessor().copyChangeTokenWithDatabase(databaseRef());
    if (CloudBookmarkSyncMigrationHierarchyConverter(databaseRef(), databaseAccessor()).convertRecordsForMigration()) didSaveLocalRecords();
}

void CloudBookmarkSyncMigrationConverter::createRunObjects() {
    movedBookmarkManager_ = std::make_shared<CloudBookmarkMovedBookmarkManager>(databaseRef(), databaseAccessor());
    pendingReferenceManager_ = std::make_shared<CloudBookmarkPendingReferenceManager>(databaseRef(), databaseAccessor());
    const std::weak_ptr<CloudBookmarkSyncMigrationConverter> self = shared_from_this();
    converter_ = std::make_shared<CloudBookmarkSyncMigrationFolderContentConverter>(bookmarkStore(), databaseRef(), databaseAccessor(),
                                                                                    accountPropertiesStore());
    converter_->setDelegate(std::weak_ptr<CloudBookmarkSyncMigrationSaveHandlerDelegate>(self));
    syncDownHandler_ = std::make_shared<CloudBookmarkSyncMigrationSyncDownHandler>(bookmarkStore(), databaseRef(), databaseAccessor(),
                                                                                   accountPropertiesStore());
    syncDownHandler_->setDelegate(std::weak_ptr<CloudBookmarkSyncMigrationSyncDownHandlerDelegate>(self));
    saveReparentedBookmarksHandler_ = std::make_shared<CloudBookmarkSyncMigrationSaveReparentedBookmarksHandler>(
        bookmarkStore(), databaseRef(), databaseAccessor(), accountPropertiesStore());
    saveReparentedBookmarksHandler_->setDelegate(std::weak_ptr<CloudBookmarkSyncMigrationSaveHandlerDelegate>(self));
}

bool CloudBookmarkSyncMigrationConverter::cloudBookmarkSyncMigrationSaveHandlerShouldSaveBookmark(CloudBookmarkSyncMigrationSaveHandler& handler,
                                                                                                  CloudBookmark& bookmark) {
    // The built-in folders are every device's and have no record of their own in the zone: one
    // sent would carry no identity hash, and every other device would reject it as invalid. The
    // folder content converter's walk reaches them, so they are declined here.
    if (lumora_folderTypeForRecordName(bookmark.recordName()) != 0) return false;
    if (&handler != converter_.get() || !movedBookmarkManager_ || !movedBookmarkManager_->isDeletedRecordName(bookmark.recordName())) return true;
    lumora_cloudBookmarksLog().info("Not saving migrated record {} that was deleted remotely", {outside::log::Pub(bookmark.recordName())});
    return false;
}

// Both handlers' moves, deletions and references are answered alike.
void CloudBookmarkSyncMigrationConverter::didMoveBookmark(CloudBookmark& bookmark) {
    didSaveLocalRecords();
    if (movedBookmarkManager_) movedBookmarkManager_->addMovedBookmark(bookmark);
}

void CloudBookmarkSyncMigrationConverter::didDeleteBookmarkWithRecordName(const std::string& recordName) {
    if (movedBookmarkManager_) movedBookmarkManager_->didDeleteBookmarkWithRecordName(recordName);
}

bool CloudBookmarkSyncMigrationConverter::pendingReferenceManagerShouldApplyReference(const QSReference& reference, const KRTCRDTGeneration& generation,
                                                                                      const std::string& attribute, const std::string& recordName) {
    return !pendingReferenceManager_ || pendingReferenceManager_->shouldApplyReference(reference, generation, attribute, recordName);
}

void CloudBookmarkSyncMigrationConverter::cloudBookmarkSyncMigrationSaveHandlerDidMoveBookmark(CloudBookmarkSyncMigrationSaveHandler&,
                                                                                               CloudBookmark& bookmark) {
    didMoveBookmark(bookmark);
}

void CloudBookmarkSyncMigrationConverter::cloudBookmarkSyncMigrationSaveHandlerDidDeleteBookmarkWithRecordName(CloudBookmarkSyncMigrationSaveHandler&,
                                                                                                              const std::string& recordName) {
    didDeleteBookmarkWithRecordName(recordName);
}

bool CloudBookmarkSyncMigrationConverter::cloudBookmarkSyncMigrationSaveHandlerShouldApplyReference(
    CloudBookmarkSyncMigrationSaveHandler&, const QSReference& reference, const KRTCRDTGeneration& generation, const std::string& attribute,
    const std::string& recordName) {
    return pendingReferenceManagerShouldApplyReference(reference, generation, attribute, recordName);
}

void CloudBookmarkSyncMigrationConverter::cloudBookmarkSyncMigrationSyncDownHandlerDidMoveBookmark(CloudBookmarkSyncMigrationSyncDownHandler&,
                                                                                                   CloudBookmark& bookmark) {
    didMoveBookmark(bookmark);
}

void CloudBookmarkSyncMigrationConverter::cloudBookmarkSyncMigrationSyncDownHandlerDidDeleteBookmarkWithRecordName(
    CloudBookmarkSyncMigrationSyncDownHandler&, const std::string& recordName) {
    didDeleteBookmarkWithRecordName(recordName);
}

bool CloudBookmarkSyncMigrationConverter::cloudBookmarkSyncMigrationSyncDownHandlerShouldApplyReference(
    CloudBookmarkSyncMigrationSyncDownHandler&, const QSReference& reference, const KRTCRDTGeneration& generation, const std::string& attribute,
    const std::string& recordName) {
    return pendingReferenceManagerShouldApplyReference(reference, generation, attribute, recordName);
}

void CloudBookmarkSyncMigrationConverter::performMergingSyncDownInOperationGroup(const QSOperationGroup& group, MergingSyncDownCompletion completion) {
    lumora_cloudBookmarksLog().notice("Begin performing sync down while merging records");
    // Only between the creation of the run's objects and its completion.
    if (!syncDownHandler_) return completion({}, {}, lumora_errors::errorWithCloudBookmarksCode(3));
    std::weak_ptr<CloudBookmarkSyncMigrationConverter> weak = shared_from_this();
    syncDownHandler_->beginSyncDownInOperationGroup(group, true,
                                                    [weak, completion = std::move(completion)](std::optional<std::set<std::string>> received,
                                                                                               std::optional<std::set<std::string>> namesToDelete,
                                                                                               std::optional<outside::Error> error) {
                                                        if (!weak.lock()) return;
                                                        if (error) {
                                                            lumora_cloudBookmarksLog().error(
                                                                "Did fail to perform merging sync down with error: {}",
                                                                {outside::log::Pub(lumora_errors::privacyPreservingDescription(*error))});
                                                            return completion({}, {}, std::move(error));
                                                        }
                                                        completion(received.value_or(std::set<std::string>{}),
                                                                   namesToDelete.value_or(std::set<std::string>{}), std::nullopt);
                                                    });
}

void CloudBookmarkSyncMigrationConverter::didFinishMergingSyncDown(const std::set<std::string>& recordNamesToDelete) {
    if (!movedBookmarkManager_) return;
    for (const auto& name : recordNamesToDelete) movedBookmarkManager_->didDeleteBookmarkWithRecordName(name);
    const auto& log = lumora_cloudBookmarksLog();
    log.notice("Did finish merging sync down, temporarily reparent and sort records in case we have cycles or unrooted records in the hierarchy");
    movedBookmarkManager_->verifyAndReparentUnrootedBookmarksRememberingOriginalParents();
    movedBookmarkManager_->moveBookmarksIntoPlace();
    log.notice("Did finish reparenting, perform deduplication keeping records with sync data");
    databaseAccessor().performDeduplicationWithDatabase(databaseRef(), QNBookmarkDeduplicationModeKeepingRecordsWithSyncData);
    log.notice("Did finish deduplication keeping records with sync data, begin converting and saving remaining records");
}

namespace {

// What an upload round of the run answers: the phase's text and the names it sent expected back,
// or its failure text and the error.
CloudBookmarkSyncMigrationSaveHandler::Completion uploadRoundCompletion(std::weak_ptr<CloudBookmarkSyncMigrationConverter> weak, const char* failure,
                                                                        const char* finished,
                                                                        CloudBookmarkSyncMigrationConverter::UploadCompletion completion) {
    return [weak, failure, finished, completion = std::move(completion)](std::optional<std::set<std::string>> saved, std::optional<outside::Error> error) {
        auto self = weak.lock();
        if (!self) return;
        if (error) {
            lumora_cloudBookmarksLog().error(failure, {outside::log::Pub(lumora_errors::privacyPreservingDescription(*error))});
            return completion(std::nullopt, std::move(error));
        }
        auto names = saved.value_or(std::set<std::string>{});
        self->didSaveRecordsWithNames(names);
        lumora_cloudBookmarksLog().notice(finished);
        completion(std::move(names), std::nullopt);
    };
}

}  // namespace

void CloudBookmarkSyncMigrationConverter::generateAndSaveRecordsInOperationGroup(const QSOperationGroup& group, UploadCompletion completion) {
    // Only between the creation of the run's objects and its completion.
    if (!converter_) return completion(std::nullopt, lumora_errors::errorWithCloudBookmarksCode(3));
    converter_->beginFolderMigrationInOperationGroup(group, uploadRoundCompletion(shared_from_this(), "Failed to convert local records with error: {}",
                                                                                  "Did finish converting and saving remaining records",
                                                                                  std::move(completion)));
}

void CloudBookmarkSyncMigrationConverter::didFinishSyncDownInOperationGroup(const QSOperationGroup& group, UploadCompletion completion) {
    if (movedBookmarkManager_ && movedBookmarkManager_->hasUnverifiedMovedBookmarks()) {
        return reparentAndSaveUnrootedBookmarksInOperationGroup(group, std::move(completion));
    }
    completion(std::nullopt, std::nullopt);
}

void CloudBookmarkSyncMigrationConverter::reparentAndSaveUnrootedBookmarksInOperationGroup(const QSOperationGroup& group,
                                                                                           UploadCompletion completion) {
    const auto& log = lumora_cloudBookmarksLog();
    log.notice("Performing post-migration moved records verification");
    if (!movedBookmarkManager_ || !saveReparentedBookmarksHandler_) return completion(std::nullopt, lumora_errors::errorWithCloudBookmarksCode(3));
    std::optional<KRTCRDTPosition> lastValidPosition;
    // A set: its names come in ascending order.
    const auto reparented = movedBookmarkManager_->bookmarksByVerifyingAndReparentingUnrootedBookmarks(&lastValidPosition);
    if (reparented.empty()) {
        log.notice("No records need to be reparented");
        return completion(std::nullopt, std::nullopt);
    }
    saveReparentedBookmarksHandler_->beginSavingReparentedBookmarksInOperationGroup(
        group, std::vector<std::string>(reparented.begin(), reparented.end()), lastValidPosition,
        uploadRoundCompletion(shared_from_this(), "Did fail to reparent unrooted bookmarks after migration with error: {}",
                              "Did finish reparenting unrooted records", std::move(completion)));
}

void CloudBookmarkSyncMigrationConverter::didSaveRecordsWithNames(const std::set<std::string>& recordNames) {
    namesOfRecordsSavedToTheServer_ = recordNames;
    namesOfRecordsExpectedOnSyncDown_ = recordNames;
}

void CloudBookmarkSyncMigrationConverter::performSyncDownInOperationGroup(const QSOperationGroup& group, SyncDownCompletion completion) {
    syncDownCompletion_ = std::move(completion);
    attemptSyncDown(group, std::make_shared<KRTSkyledgerOperationRetryManager>(lumora_cloudBookmarksLog()));
}

void CloudBookmarkSyncMigrationConverter::attemptSyncDown(const QSOperationGroup& group,
                                                          std::shared_ptr<KRTSkyledgerOperationRetryManager> retryManager) {
    lumora_cloudBookmarksLog().notice("Perform post-migration sync down");
    if (!syncDownHandler_) {
        // Only between the creation of the run's objects and its completion.
        return std::exchange(syncDownCompletion_, nullptr)({}, lumora_errors::errorWithCloudBookmarksCode(3));
    }
    std::weak_ptr<CloudBookmarkSyncMigrationConverter> weak = shared_from_this();
    syncDownHandler_->beginSyncDownInOperationGroup(
        group, [weak, group, retryManager](std::optional<std::set<std::string>> received, std::optional<outside::Error> error) {
            auto self = weak.lock();
            if (!self || !self->syncDownCompletion_) return;
            if (error) return self->didFailSyncDown(group, retryManager, *error);
            auto names = received.value_or(std::set<std::string>{});
            self->checkRecordsReceivedOnSyncDown(names);
            lumora_cloudBookmarksLog().notice("Did finish post-migration sync down");
            std::exchange(self->syncDownCompletion_, nullptr)(std::move(names), std::nullopt);
        });
}

void CloudBookmarkSyncMigrationConverter::didFailSyncDown(const QSOperationGroup& group,
                                                          const std::shared_ptr<KRTSkyledgerOperationRetryManager>& retryManager,
                                                          const outside::Error& error) {
    const auto& log = lumora_cloudBookmarksLog();
    log.error("Failed to sync down after migration: {}", {outside::log::Pub(lumora_errors::privacyPreservingDescription(error))});
    auto complete = [this, &error] { std::exchange(syncDownCompletion_, nullptr)({}, error); };
    if (CloudBookmarkSyncMigrationSyncDownHandler::isFinalSyncDownError(error)) {
        if (lumora_errors::isOrContainsSkyledgerMissingZoneError(error)) log.error("Zone deleted during migration conversion; bailing");
        return complete();
    }
    std::weak_ptr<CloudBookmarkSyncMigrationConverter> weak = shared_from_this();
    const auto decision = retryManager->scheduleRetryIfNeededForError(error, [weak, group, retryManager, error] {
        outside::dispatch::Queue::main()->async([weak, group, retryManager, error] {
            auto self = weak.lock();
            if (!self) {
                lumora_cloudBookmarksLog().error("Bailing from sync down due to deallocation with error {}",
                                                 {outside::log::Pub(lumora_errors::privacyPreservingDescription(error))});
                return;
            }
            if (self->syncDownCompletion_) self->attemptSyncDown(group, retryManager);
        });
    });
    if (decision == KRTSkyledgerOperationRetryManager::Decision::RetryScheduled) return;
    if (decision == KRTSkyledgerOperationRetryManager::Decision::RetryLimitExceeded) log.error("Sync migration converter retry limit exceeded");
    complete();
}

// Every record the round sent comes back with the download that follows; what does not is a
// fault of the server's change tracking, reported (the run goes on).
void CloudBookmarkSyncMigrationConverter::checkRecordsReceivedOnSyncDown(const std::set<std::string>& received) {
    const auto& log = lumora_cloudBookmarksLog();
    auto joined = [](const std::set<std::string>& names) {
        std::string text;
        for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
        return "{(" + text + ")}";
    };
    auto& expected = namesOfRecordsExpectedOnSyncDown_;
    for (const auto& name : received) expected.erase(name);
    if (!expected.empty()) {
        using outside::log::Pub;
        if (expected.size() == namesOfRecordsSavedToTheServer_.size()) {
            log.error("None of the {} records saved to the server were retrieved on sync down. Missing records: {}", {Pub(expected.size()), Pub(joined(expected))});
        } else {
            log.error("Did not receive {} records on sync down out of the {} records sent to be saved. Missing records: {}",
                      {Pub(expected.size()), Pub(namesOfRecordsSavedToTheServer_.size()), Pub(joined(expected))});
        }
        outside::Value::Array bugIDs{outside::Value("32548082")};
        outside::NotificationCenter::defaultCenter().post("cloudBookmarkDidDetectBug", this, {{"bugIDs", outside::Value(std::move(bugIDs))}});
    }
    std::set<std::string> late;
    for (const auto& name : received) {
        if (namesOfRecordsMissingFromPreviousSyncDown_.erase(name)) late.insert(name);
    }
    if (!late.empty()) {
        log.error("Did receive {} records in current sync down that were supposed to be retrieved in the previous one. Received records: {}",
                  {outside::log::Pub(late.size()), outside::log::Pub(joined(late))});
    }
    namesOfRecordsMissingFromPreviousSyncDown_.insert(expected.begin(), expected.end());
    expected.clear();
    namesOfRecordsSavedToTheServer_.clear();
}

void CloudBookmarkSyncMigrationConverter::finishSyncing() {
    lumora_cloudBookmarksLog().notice("Sync migration converter finished migration and sync down");
    if (movedBookmarkManager_) {
        movedBookmarkManager_->moveBookmarksIntoPlace();
        movedBookmarkManager_->removeLocalItemsForDeletedRecordNames();
    }
    if (pendingReferenceManager_) pendingReferenceManager_->applyAllPendingReferencesWithUpdater(*this);
    if (auto token = std::exchange(changeToken_, std::nullopt)) databaseAccessor().clearChangesWithChangeToken(*token, databaseRef());
}

void CloudBookmarkSyncMigrationConverter::didSaveLocalRecords() {
    if (std::exchange(hasSavedBookmarksLocally_, true)) return;
    lumora_cloudBookmarksLog().info("Saving bookmarks");
    auto syncData = QNBookmarkDatabaseSyncData::databaseSyncDataInDatabase(databaseRef(), databaseAccessor());
    syncData.setDidNotSaveRecordsAfterMigration(false);
    syncData.writeToDatabase(databaseRef(), databaseAccessor());
}

void CloudBookmarkSyncMigrationConverter::migrationDidCompleteWithError(std::optional<outside::Error> error) {
    auto completion = std::exchange(completionHandler_, nullptr);
    // The reparented-bookmarks saver stays until this converter goes away.
    movedBookmarkManager_.reset();
    pendingReferenceManager_.reset();
    syncDownHandler_.reset();
    converter_.reset();
    isMigrating_ = false;
    if (!completion) return;
    outside::dispatch::Queue::main()->async([completion = std::move(completion), error = std::move(error)] { completion(error); });
}
