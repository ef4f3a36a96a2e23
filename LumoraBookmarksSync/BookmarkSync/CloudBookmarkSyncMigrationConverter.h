// The conversion and upload of one migration run, over the database the run holds locked and
// open: marks the database sync data as holding none of this device's records, rewrites every
// local identifier as a record name, creates the run's objects (the moved-bookmark and
// pending-reference managers, the folder content converter, the sync-down handler and the
// reparented-bookmarks saver, the three handlers with this converter as their delegate), then
// hands the rest of the run to its rounds (the bookmark sync coordinator's migration sync, which
// sets the zone up, applies what the downloads bring and saves the merged items again) and
// completes once. The phases within them are this converter's: what follows the merging sync
// down, the upload of the folder contents, the download after each upload round with its retries
// and the check of what came back, the verification of the moved bookmarks and the upload of
// those it put in the root, and the finish. A primary and a secondary migrator run the same
// phases.
//
// Main queue only; the completion comes there, asynchronously.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkDatabaseHandler.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkMovedBookmarkManager.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkPendingReferenceManager.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkSyncMigrationFolderContentConverter.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkSyncMigrationSaveReparentedBookmarksHandler.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkSyncMigrationSyncDownHandler.h"

class CloudBookmarkSyncMigrationConverter : public CloudBookmarkDatabaseHandler,
                                            public CloudBookmarkSyncMigrationSaveHandlerDelegate,
                                            public CloudBookmarkSyncMigrationSyncDownHandlerDelegate,
                                            public std::enable_shared_from_this<CloudBookmarkSyncMigrationConverter> {
public:
    using Completion = std::function<void(std::optional<outside::Error>)>;
    // The merging sync down, the uploads of the folder contents and of the reparented bookmarks
    // and the downloads after each, done with this converter's objects (its managers, its
    // sync-down handler, its folder content converter and its reparented-bookmarks saver), up to
    // the finish; its completion ends the run.
    using Rounds = std::function<void(const QSOperationGroup& group, std::shared_ptr<CloudBookmarkSyncMigrationConverter> converter,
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

    // The run's objects, present from the conversion to the completion (the reparented-bookmarks
    // saver until this converter goes away).
    const std::shared_ptr<CloudBookmarkMovedBookmarkManager>& movedBookmarkManager() const { return movedBookmarkManager_; }
    const std::shared_ptr<CloudBookmarkPendingReferenceManager>& pendingReferenceManager() const { return pendingReferenceManager_; }
    // Uploads what lies under the top bookmark list.
    const std::shared_ptr<CloudBookmarkSyncMigrationFolderContentConverter>& converter() const { return converter_; }
    // Does the run's downloads: the merging sync down and the one after each upload.
    const std::shared_ptr<CloudBookmarkSyncMigrationSyncDownHandler>& syncDownHandler() const { return syncDownHandler_; }
    const std::shared_ptr<CloudBookmarkSyncMigrationSaveReparentedBookmarksHandler>& saveReparentedBookmarksHandler() const {
        return saveReparentedBookmarksHandler_;
    }

    // CloudBookmarkSyncMigrationSaveHandlerDelegate and CloudBookmarkSyncMigrationSyncDownHandlerDelegate.
    bool cloudBookmarkSyncMigrationSaveHandlerShouldSaveBookmark(CloudBookmarkSyncMigrationSaveHandler& handler, CloudBookmark& bookmark) override;
    void cloudBookmarkSyncMigrationSaveHandlerDidMoveBookmark(CloudBookmarkSyncMigrationSaveHandler& handler, CloudBookmark& bookmark) override;
    void cloudBookmarkSyncMigrationSaveHandlerDidDeleteBookmarkWithRecordName(CloudBookmarkSyncMigrationSaveHandler& handler,
                                                                           const std::string& recordName) override;
    bool cloudBookmarkSyncMigrationSaveHandlerShouldApplyReference(CloudBookmarkSyncMigrationSaveHandler& handler, const QSReference& reference,
                                                                    const KRTCRDTGeneration& generation, const std::string& attribute,
                                                                    const std::string& recordName) override;
    void cloudBookmarkSyncMigrationSyncDownHandlerDidMoveBookmark(CloudBookmarkSyncMigrationSyncDownHandler& handler, CloudBookmark& bookmark) override;
    void cloudBookmarkSyncMigrationSyncDownHandlerDidDeleteBookmarkWithRecordName(CloudBookmarkSyncMigrationSyncDownHandler& handler,
                                                                                  const std::string& recordName) override;
    bool cloudBookmarkSyncMigrationSyncDownHandlerShouldApplyReference(CloudBookmarkSyncMigrationSyncDownHandler& handler, const QSReference& reference,
                                                                        const KRTCRDTGeneration& generation, const std::string& attribute,
                                                                        const std::string& recordName) override;

    // The merging sync down: the zone's changes before anything is uploaded, keeping locally the
    // records the zone holds deleted that are still needed here for the merge. The completion has
    // the names received and the names of those kept records, or the error that ended it.
    using MergingSyncDownCompletion =
        std::function<void(std::set<std::string> received, std::set<std::string> recordNamesToDelete, std::optional<outside::Error> error)>;
    void performMergingSyncDownInOperationGroup(const QSOperationGroup& group, MergingSyncDownCompletion completion);

    // After the merging sync down: each name the download kept deleted is reported to the
    // moved-bookmark manager, unrooted bookmarks and cycles are reparented for now and every
    // folder put in order, then the database is deduplicated keeping the records with sync data.
    void didFinishMergingSyncDown(const std::set<std::string>& recordNamesToDelete);

    // An upload round's answer: the names of the records sent, or the error that ended it; none
    // of either for a reparent round that found nothing to put in the root.
    using UploadCompletion = std::function<void(std::optional<std::set<std::string>> saved, std::optional<outside::Error> error)>;
    // The folder content converter's upload of what lies under the top bookmark list.
    void generateAndSaveRecordsInOperationGroup(const QSOperationGroup& group, UploadCompletion completion);
    // After a download: the moved bookmarks verified when some are not yet (below), else nothing
    // to do (the completion has neither names nor an error, and the run finishes).
    void didFinishSyncDownInOperationGroup(const QSOperationGroup& group, UploadCompletion completion);
    // The verification pass over the moved bookmarks; those it put in the root are saved there by
    // the reparented-bookmarks saver (in ascending order of their names), after the last valid
    // position in the root.
    void reparentAndSaveUnrootedBookmarksInOperationGroup(const QSOperationGroup& group, UploadCompletion completion);

    // What an upload round sent (the folder contents or the reparented bookmarks): the download
    // that follows must bring each name back.
    void didSaveRecordsWithNames(const std::set<std::string>& recordNames);

    // The download after an upload round, through the sync-down handler, begun afresh after an
    // error in passing while the phase's retry manager allows; once it succeeded, what came back
    // is checked against what the round sent (the names missing are logged, remembered across
    // the rounds and reported by the "cloudBookmarkDidDetectBug" notification, which is no
    // failure). The completion has the names received, or the error that ended the download.
    using SyncDownCompletion = std::function<void(std::set<std::string> received, std::optional<outside::Error> error)>;
    void performSyncDownInOperationGroup(const QSOperationGroup& group, SyncDownCompletion completion);

    // The run's finish, once its last download found no moved bookmark left to verify: the moved
    // bookmarks placed, what the zone deleted removed, the pending references applied, and the
    // change log cleared up to the token taken before the conversion (what the older sync left
    // there names items by identifiers the conversion replaced).
    void finishSyncing();

    bool isMigrating() const { return isMigrating_; }
    bool hasSavedBookmarksLocally() const { return hasSavedBookmarksLocally_; }

private:
    void prepareRecordsForMigration();
    void createRunObjects();
    void didMoveBookmark(CloudBookmark& bookmark);
    void didDeleteBookmarkWithRecordName(const std::string& recordName);
    bool pendingReferenceManagerShouldApplyReference(const QSReference& reference, const KRTCRDTGeneration& generation, const std::string& attribute,
                                                     const std::string& recordName);
    void migrationDidCompleteWithError(std::optional<outside::Error> error);
    void attemptSyncDown(const QSOperationGroup& group, std::shared_ptr<KRTSkyledgerOperationRetryManager> retryManager);
    void didFailSyncDown(const QSOperationGroup& group, const std::shared_ptr<KRTSkyledgerOperationRetryManager>& retryManager,
                         const outside::Error& error);
    void checkRecordsReceivedOnSyncDown(const std::set<std::string>& received);

    const Rounds rounds_;
    Completion completionHandler_;
    std::optional<std::int64_t> changeToken_;
    std::shared_ptr<CloudBookmarkMovedBookmarkManager> movedBookmarkManager_;
    std::shared_ptr<CloudBookmarkPendingReferenceManager> pendingReferenceManager_;
    std::shared_ptr<CloudBookmarkSyncMigrationFolderContentConverter> converter_;
    std::shared_ptr<CloudBookmarkSyncMigrationSyncDownHandler> syncDownHandler_;
    std::shared_ptr<CloudBookmarkSyncMigrationSaveReparentedBookmarksHandler> saveReparentedBookmarksHandler_;
    // What the last upload round sent, what of it the next download must still bring back, and
    // what earlier downloads of this run did not bring back.
    std::set<std::string> namesOfRecordsSavedToTheServer_;
    std::set<std::string> namesOfRecordsMissingFromPreviousSyncDown_;
    std::set<std::string> namesOfRecordsExpectedOnSyncDown_;
    SyncDownCompletion syncDownCompletion_;
    bool hasSavedBookmarksLocally_ = false;
    bool isMigrating_ = false;
};
