#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkSyncMigrationConverter.h"

#include <cstdint>
#include <utility>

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
      rounds_(std::move(rounds)),
      syncDownHandler_(std::make_shared<CloudBookmarkSyncMigrationSyncDownHandler>(this->bookmarkStore(), databaseRef(), this->databaseAccessor(),
                                                                                   this->accountPropertiesStore())) {}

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
        self->rounds_(group, self->syncDownHandler_, [weak](std::optional<outside::Error> error) {
            if (auto self = weak.lock()) self->migrationDidCompleteWithError(std::move(error));
        });
    });
}

void CloudBookmarkSyncMigrationConverter::prepareRecordsForMigration() {
    // What the older sync left in the change log names items by their old identifiers, and the
    // run's uploads are read from the change log: those entries go before the conversion rather
    // than up to a token kept for the end of the run. Kept, they are sent as changes of this
    // run's: every item goes up twice, out of the breadth-first order, and a run that was cut off
    // and resumed sends again what the zone already has
    // (ARunsNewRecordsGoInBatchesBoundedByCountAndSize, ARunSavesItsNewRecordsBreadthFirst,
    // CloudBookmarksMigrationInterruptionTest).
    const std::int64_t changeToken = databaseAccessor().copyChangeTokenWithDatabase(databaseRef());
    databaseAccessor().clearChangesWithChangeToken(changeToken, databaseRef());
    if (CloudBookmarkSyncMigrationHierarchyConverter(databaseRef(), databaseAccessor()).convertRecordsForMigration()) didSaveLocalRecords();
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
    isMigrating_ = false;
    if (!completion) return;
    outside::dispatch::Queue::main()->async([completion = std::move(completion), error = std::move(error)] { completion(error); });
}
