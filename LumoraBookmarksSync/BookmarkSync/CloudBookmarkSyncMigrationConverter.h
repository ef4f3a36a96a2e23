// The conversion and upload of one migration run, over the database the run holds locked and
// open: marks the database sync data as holding none of this device's records, rewrites every
// local identifier as a record name, then hands the merging sync down, the uploads and the
// downloads that check them (the bookmark sync coordinator's migration sync, whose downloads are
// this converter's sync-down handler's) the rest of the run, and completes once. A primary and a
// secondary migrator run the same phases.
//
// Main queue only; the completion comes there, asynchronously.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkDatabaseHandler.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkSyncMigrationSyncDownHandler.h"

class CloudBookmarkSyncMigrationConverter : public CloudBookmarkDatabaseHandler,
                                            public std::enable_shared_from_this<CloudBookmarkSyncMigrationConverter> {
public:
    using Completion = std::function<void(std::optional<outside::Error>)>;
    // The merging sync down, the uploads of the folder contents and of the reparented bookmarks
    // and the downloads after each (done with this converter's sync-down handler), up to the
    // finish; its completion ends the run.
    using Rounds = std::function<void(const QSOperationGroup& group, std::shared_ptr<CloudBookmarkSyncMigrationSyncDownHandler> syncDownHandler,
                                      Completion completion)>;

    CloudBookmarkSyncMigrationConverter(std::shared_ptr<CloudBookmarkStore> bookmarkStore, QNBookmarkDatabaseRef database,
                                        const KRTBookmarkDBAccess& databaseAccessor,
                                        std::shared_ptr<CloudBookmarkAccountPropertiesStore> accountPropertiesStore, Rounds rounds);

    // Starts the run on the main queue. Ignored while a run is in progress: its completion
    // never runs.
    void beginMigrationInOperationGroup(const QSOperationGroup& group, Completion completion);

    // The database sync data no longer says that this device saved none of its records: once
    // per run, when the conversion rewrote items or the run placed a bookmark.
    void didSaveLocalRecords();

    // Does the run's downloads: the merging sync down and the one after each upload.
    const std::shared_ptr<CloudBookmarkSyncMigrationSyncDownHandler>& syncDownHandler() const { return syncDownHandler_; }

    bool isMigrating() const { return isMigrating_; }
    bool hasSavedBookmarksLocally() const { return hasSavedBookmarksLocally_; }

private:
    void prepareRecordsForMigration();
    void migrationDidCompleteWithError(std::optional<outside::Error> error);

    const Rounds rounds_;
    const std::shared_ptr<CloudBookmarkSyncMigrationSyncDownHandler> syncDownHandler_;
    Completion completionHandler_;
    bool hasSavedBookmarksLocally_ = false;
    bool isMigrating_ = false;
};
