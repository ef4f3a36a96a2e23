// The first upload of a migration run: every item under the top bookmark list, in the order the
// position generator walks them (breadth first), written locally as it is made, items without a
// position placed after what their folder holds.
#pragma once

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkSyncMigrationPositionGenerator.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkSyncMigrationSaveHandler.h"

class CloudBookmarkSyncMigrationFolderContentConverter : public CloudBookmarkSyncMigrationSaveHandler {
public:
    CloudBookmarkSyncMigrationFolderContentConverter(std::shared_ptr<CloudBookmarkStore> bookmarkStore, QNBookmarkDatabaseRef database,
                                                     const KRTBookmarkDBAccess& databaseAccessor,
                                                     std::shared_ptr<CloudBookmarkAccountPropertiesStore> accountPropertiesStore);

    // Returns at once; the work runs on the main queue. Ignored while an upload runs (its
    // completion never runs); otherwise the completion is called once, from the last step.
    void beginFolderMigrationInOperationGroup(const std::optional<QSOperationGroup>& group, Completion completionHandler);

    // CloudBookmarkUpdater: the position generator's.
    std::optional<KRTCRDTPosition> positionForCloudBookmarkWithRecordName(const std::string& recordName) override;

    bool isMigrating() const { return isMigrating_; }

protected:
    CloudBookmark::Ptr nextCloudBookmarkToSave() override;
    void didFinishSavingRecordsWithNames(std::set<std::string> recordNames) override;
    void didFailSavingWithError(const outside::Error& error) override;

private:
    Completion completionHandler_;
    std::shared_ptr<CloudBookmarkSyncMigrationPositionGenerator> positionGenerator_;
    std::optional<CloudBookmarkSyncMigrationPositionGenerator::Enumerator> recordNameEnumerator_;
    bool isMigrating_ = false;
};
