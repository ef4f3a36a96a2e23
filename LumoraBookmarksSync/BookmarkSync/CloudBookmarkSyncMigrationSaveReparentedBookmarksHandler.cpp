/*
 * Feeds the base class's upload rounds from a queue of record names, making each bookmark only
 * when a batch has room to ask for it. Beginning stores the names, the completion and the last
 * root position, then starts the first round. The handler passes itself to the bookmarks it makes,
 * and each position asked of it moves the stored one forward. Finishing and failing both clear
 * this state before calling the completion, so the handler can be begun again.
 */
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkSyncMigrationSaveReparentedBookmarksHandler.h"

#include <utility>

#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "LumoraBookmarksSync/Support/SyncLogs.h"
#include "Outside/Dispatch/Queue.h"

using outside::log::Pub;

CloudBookmarkSyncMigrationSaveReparentedBookmarksHandler::CloudBookmarkSyncMigrationSaveReparentedBookmarksHandler(
    std::shared_ptr<CloudBookmarkStore> bookmarkStore, QNBookmarkDatabaseRef database, const KRTBookmarkDBAccess& databaseAccessor,
    std::shared_ptr<CloudBookmarkAccountPropertiesStore> accountPropertiesStore)
    : CloudBookmarkSyncMigrationSaveHandler(std::move(bookmarkStore), std::move(database), databaseAccessor, std::move(accountPropertiesStore),
                                            "CloudBookmarkSyncMigrationSaveReparentedBookmarksHandler") {}

void CloudBookmarkSyncMigrationSaveReparentedBookmarksHandler::beginSavingReparentedBookmarksInOperationGroup(
    const std::optional<QSOperationGroup>& group, std::vector<std::string> recordNames, std::optional<KRTCRDTPosition> lastKnownPositionInRoot,
    Completion completionHandler) {
    // The base class supplies shared_from_this, hence the cast. The handler must already be owned
    // by a shared_ptr, or this throws.
    std::weak_ptr<CloudBookmarkSyncMigrationSaveReparentedBookmarksHandler> weak =
        std::static_pointer_cast<CloudBookmarkSyncMigrationSaveReparentedBookmarksHandler>(shared_from_this());
    // Being queued, an upload begun from the completion starts only after the base class has
    // finished clearing up the one before.
    outside::dispatch::Queue::main()->async([weak, group, recordNames = std::move(recordNames), lastKnownPositionInRoot,
                                             completionHandler = std::move(completionHandler)]() mutable {
        auto self = weak.lock();
        // The completion of an ignored call is dropped without being called.
        if (!self || self->isSavingReparentedRecords_) return;
        std::string names;
        for (const auto& name : recordNames) names += (names.empty() ? "" : ", ") + name;
        lumora_cloudBookmarksLog().info("Saving reparented records");
        lumora_cloudBookmarksLog().debug("Saving reparented records with record names: {}", {Pub("(" + names + ")")});
        self->completionHandler_ = std::move(completionHandler);
        // Has to be set before the first round: with no names, that round finishes at once and
        // clears the flag, and setting it afterwards would leave it on and block every later
        // upload.
        self->isSavingReparentedRecords_ = true;
        self->namesOfRemainingRecordsToSave_.assign(recordNames.begin(), recordNames.end());
        // Set before the first round too, since positions may be asked for as soon as bookmarks
        // are made.
        self->lastKnownPositionInRoot_ = lastKnownPositionInRoot;
        self->generateAndSaveRemainingRecordsInOperationGroup(group);
    });
}

std::optional<KRTCRDTPosition> CloudBookmarkSyncMigrationSaveReparentedBookmarksHandler::positionForCloudBookmarkWithRecordName(const std::string&) {
    // Each result becomes the lower bound of the next, with no upper bound: starting from P, three
    // calls give A after P, B after A and C after B. Asking twice for one name therefore gives two
    // positions. With no last position, the first is made with no bound on either side.
    lastKnownPositionInRoot_ = KRTCRDTPosition::positionBetweenPosition(lastKnownPositionInRoot_, std::nullopt, deviceIdentifier());
    return lastKnownPositionInRoot_;
}

// A name for which no item is made ends this round's source (the batch so far is saved; the
// next round goes on with the following names).
CloudBookmark::Ptr CloudBookmarkSyncMigrationSaveReparentedBookmarksHandler::nextCloudBookmarkToSave() {
    if (namesOfRemainingRecordsToSave_.empty()) return nullptr;
    // The name leaves the queue here even if its bookmark does not fit the batch; the base class
    // then holds the bookmark itself.
    const std::string name = std::move(namesOfRemainingRecordsToSave_.front());
    namesOfRemainingRecordsToSave_.pop_front();
    return CloudBookmark::cloudBookmarkForReparentedItemWithRecordName(name, databaseRef(), databaseAccessor(), *this);
}

void CloudBookmarkSyncMigrationSaveReparentedBookmarksHandler::didFinishSavingRecordsWithNames(std::set<std::string> recordNames) {
    lumora_cloudBookmarksLog().info("Did finish saving reparented records");
    // Taken out of the member first, so the completion runs once and with the handler already
    // idle.
    auto completion = std::exchange(completionHandler_, nullptr);
    isSavingReparentedRecords_ = false;
    namesOfRemainingRecordsToSave_.clear();
    if (completion) completion(std::move(recordNames), std::nullopt);
}

void CloudBookmarkSyncMigrationSaveReparentedBookmarksHandler::didFailSavingWithError(const outside::Error& error) {
    lumora_cloudBookmarksLog().error("Did fail to save reparented records with error: {}", {Pub(lumora_errors::privacyPreservingDescription(error))});
    auto completion = std::exchange(completionHandler_, nullptr);
    isSavingReparentedRecords_ = false;
    // The names not yet sent are dropped, so a retry has to pass them again. The completion gets
    // the error alone, even when earlier batches were saved.
    namesOfRemainingRecordsToSave_.clear();
    if (completion) completion(std::nullopt, error);
}
