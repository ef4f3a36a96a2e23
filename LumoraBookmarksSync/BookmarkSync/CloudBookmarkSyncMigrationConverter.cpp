#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkSyncMigrationConverter.h"

#include <cstdint>
#include <utility>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkItemConfiguration.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarksMigrationCoordinator.h"
#include "LumoraBookmarksSync/Support/SyncLogs.h"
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
