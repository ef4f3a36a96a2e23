// The later uploads of a migration run: the bookmarks it had to move to the root folder, each
// placed after the one before at the end of the root. Can be begun again once it finished (once
// per reparent round).
#pragma once

#include <deque>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkSyncMigrationSaveHandler.h"

class CloudBookmarkSyncMigrationSaveReparentedBookmarksHandler : public CloudBookmarkSyncMigrationSaveHandler {
public:
    CloudBookmarkSyncMigrationSaveReparentedBookmarksHandler(std::shared_ptr<CloudBookmarkStore> bookmarkStore, QNBookmarkDatabaseRef database,
                                                             const KRTBookmarkDBAccess& databaseAccessor,
                                                             std::shared_ptr<CloudBookmarkAccountPropertiesStore> accountPropertiesStore);

    // Returns at once; the work runs on the main queue. Ignored while an upload runs.
    // `lastKnownPositionInRoot` is the last valid position in the root folder, or none.
    void beginSavingReparentedBookmarksInOperationGroup(const std::optional<QSOperationGroup>& group, std::vector<std::string> recordNames,
                                                        std::optional<KRTCRDTPosition> lastKnownPositionInRoot, Completion completionHandler);

    // CloudBookmarkUpdater: a new position after the last one given (the name is not used).
    std::optional<KRTCRDTPosition> positionForCloudBookmarkWithRecordName(const std::string& recordName) override;

    bool isSavingReparentedRecords() const { return isSavingReparentedRecords_; }

protected:
    CloudBookmark::Ptr nextCloudBookmarkToSave() override;
    void didFinishSavingRecordsWithNames(std::set<std::string> recordNames) override;
    void didFailSavingWithError(const outside::Error& error) override;

private:
    Completion completionHandler_;
    std::deque<std::string> namesOfRemainingRecordsToSave_;
    std::optional<KRTCRDTPosition> lastKnownPositionInRoot_;
    bool isSavingReparentedRecords_ = false;
};
