/*
 * Runs one pass over the items below the top bookmark list and hands them over for saving one at a
 * time. The start builds a position generator, which walks the database at once, then an
 * enumerator over its result, and leaves the saving to the base class. While
 * nextCloudBookmarkToSave writes an item locally, this same object answers as its updater with the
 * generator's positions. Both endings drop the generator and the enumerator before the completion
 * runs.
 */
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkSyncMigrationFolderContentConverter.h"

#include <utility>

#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "LumoraBookmarksSync/Support/SyncLogs.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTCloudBookmarkListRecordNames.h"

using outside::log::Pub;

CloudBookmarkSyncMigrationFolderContentConverter::CloudBookmarkSyncMigrationFolderContentConverter(
    std::shared_ptr<CloudBookmarkStore> bookmarkStore, QNBookmarkDatabaseRef database, const KRTBookmarkDBAccess& databaseAccessor,
    std::shared_ptr<CloudBookmarkAccountPropertiesStore> accountPropertiesStore)
    : CloudBookmarkSyncMigrationSaveHandler(std::move(bookmarkStore), std::move(database), databaseAccessor, std::move(accountPropertiesStore),
                                            "CloudBookmarkSyncMigrationFolderContentConverter") {}

void CloudBookmarkSyncMigrationFolderContentConverter::beginFolderMigrationInOperationGroup(const std::optional<QSOperationGroup>& group, Completion completionHandler) {
    std::weak_ptr<CloudBookmarkSyncMigrationFolderContentConverter> weak =
        std::static_pointer_cast<CloudBookmarkSyncMigrationFolderContentConverter>(shared_from_this());
    outside::dispatch::Queue::main()->async([weak, group, completionHandler = std::move(completionHandler)]() mutable {
        auto self = weak.lock();
        if (!self || self->isMigrating_) return;
        lumora_cloudBookmarksLog().info("Beginning conversion of folder contents");
        self->completionHandler_ = std::move(completionHandler);
        self->isMigrating_ = true;
        self->positionGenerator_ = std::make_shared<CloudBookmarkSyncMigrationPositionGenerator>(self->databaseRef(), self->databaseAccessor());
        // Setting the root does the whole walk before it returns. It has to come before the
        // enumerator is made: an enumerator made while the generator has no root name yields
        // nothing.
        self->positionGenerator_->setRootRecordName(KRTCloudBookmarkListRecordNameTopBookmark);
        self->recordNameEnumerator_.emplace(self->positionGenerator_->recordNameEnumerator());
        self->generateAndSaveRemainingRecordsInOperationGroup(group);
    });
}

std::optional<KRTCRDTPosition> CloudBookmarkSyncMigrationFolderContentConverter::positionForCloudBookmarkWithRecordName(const std::string& recordName) {
    // There is no generator outside a run. During one, no value also comes back for a record that
    // already had a valid stored position, since the generator keeps only the positions it made
    // itself.
    if (!positionGenerator_) return std::nullopt;
    return positionGenerator_->positionForRecordName(recordName);
}

// Each item is made and dropped in its turn (nothing of one outlives the next but what the batch
// keeps).
CloudBookmark::Ptr CloudBookmarkSyncMigrationFolderContentConverter::nextCloudBookmarkToSave() {
    if (!recordNameEnumerator_) return nullptr;
    // A name that gives no bookmark is passed over, so a null result means that the walk is used
    // up, not that one item was missing.
    while (auto name = recordNameEnumerator_->nextObject()) {
        if (auto bookmark = CloudBookmark::cloudBookmarkToMigrateItemWithRecordName(*name, databaseRef(), databaseAccessor(), *this)) {
            bookmark->updateLocalItemWithUpdater(*this);
            return bookmark;
        }
    }
    return nullptr;
}

void CloudBookmarkSyncMigrationFolderContentConverter::didFinishSavingRecordsWithNames(std::set<std::string> recordNames) {
    lumora_cloudBookmarksLog().info("Did finish migrating folder contents");
    positionGenerator_.reset();
    recordNameEnumerator_.reset();
    // The handler is taken out and the flag cleared first, so a completion that looks at this
    // object finds it idle, and the handler cannot be called a second time.
    auto completion = std::exchange(completionHandler_, nullptr);
    isMigrating_ = false;
    if (completion) completion(std::move(recordNames), std::nullopt);
}

// Local items already updated by this run are not put back here; the coordinator closes the
// database unsaved when its run ends in an error.
void CloudBookmarkSyncMigrationFolderContentConverter::didFailSavingWithError(const outside::Error& error) {
    lumora_cloudBookmarksLog().error("Did fail to migrate record hierarchy with error: {}", {Pub(lumora_errors::privacyPreservingDescription(error))});
    positionGenerator_.reset();
    recordNameEnumerator_.reset();
    auto completion = std::exchange(completionHandler_, nullptr);
    isMigrating_ = false;
    if (completion) completion(std::nullopt, error);
}
