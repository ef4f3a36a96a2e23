// The conversion and upload of one migration run, over the database the run holds locked and
// open, in a fixed order of phases: the database sync data marked as holding none of this
// device's records; every local identifier rewritten as a record name; the run's objects made
// (the moved-bookmark and pending-reference managers, the folder content converter, the
// sync-down handler and the reparented-bookmarks saver, the three handlers with this converter as
// their delegate); the zone's changes merged in; what lies under the top bookmark list uploaded;
// after each upload a download checked against what it sent, then the moved bookmarks verified
// and those put in the root uploaded, until none is left to verify; the finish. A primary and a
// secondary migrator run the same phases. The database is the run's owner's to close.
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

    CloudBookmarkSyncMigrationConverter(std::shared_ptr<CloudBookmarkStore> bookmarkStore, QNBookmarkDatabaseRef database,
                                        const KRTBookmarkDBAccess& databaseAccessor,
                                        std::shared_ptr<CloudBookmarkAccountPropertiesStore> accountPropertiesStore);

    // Starts the run on the main queue. Ignored while a run is in progress: its completion
    // never runs.
    void beginMigrationInOperationGroup(const std::optional<QSOperationGroup>& group, Completion completion);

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

private:
    // The run's tests look at its objects and phases from inside.
    friend struct CloudBookmarkSyncMigrationConverterTestAccess;

    // Reparent rounds (a download, the verification, an upload) after the first download of a
    // run; whatever moves are still unverified then are placed by the finish.
    static constexpr int kMaximumReparentRounds = 8;

    // The phases, in their order.
    void prepareRecordsForMigration();
    void createRunObjects();
    void setUpBookmarksRecordZoneInOperationGroup(const std::optional<QSOperationGroup>& group);
    void performMergingSyncDownInOperationGroup(const std::optional<QSOperationGroup>& group);
    void didFinishMergingSyncDown(const std::set<std::string>& recordNamesToDelete);
    void generateAndSaveRecordsInOperationGroup(const std::optional<QSOperationGroup>& group);
    void performSyncDownInOperationGroup(const std::optional<QSOperationGroup>& group);
    void attemptSyncDown(const std::optional<QSOperationGroup>& group, std::shared_ptr<KRTSkyledgerOperationRetryManager> retryManager);
    void didFailSyncDown(const std::optional<QSOperationGroup>& group, const std::shared_ptr<KRTSkyledgerOperationRetryManager>& retryManager,
                         const outside::Error& error);
    void checkRecordsReceivedOnSyncDown(const std::set<std::string>& received);
    void didFinishSyncDownInOperationGroup(const std::optional<QSOperationGroup>& group);
    void reparentAndSaveUnrootedBookmarksInOperationGroup(const std::optional<QSOperationGroup>& group);
    void finishSyncing();
    // A phase's error: logged with the phase's text, then the run completes with it.
    void didFailPhase(const char* text, const outside::Error& error);
    void migrationDidCompleteWithError(std::optional<outside::Error> error);

    // What an upload round answers: its names expected back by the download that follows, which
    // comes next; or its failure text and the error, which ends the run.
    CloudBookmarkSyncMigrationSaveHandler::Completion uploadRoundCompletion(const std::optional<QSOperationGroup>& group, const char* failure, const char* finished);
    void didSaveRecordsWithNames(const std::set<std::string>& recordNames);
    // The database sync data no longer says that this device saved none of its records: once
    // per run, when the conversion rewrote items or the run placed a bookmark.
    void didSaveLocalRecords();
    void didMoveBookmark(CloudBookmark& bookmark);
    void didDeleteBookmarkWithRecordName(const std::string& recordName);
    bool pendingReferenceManagerShouldApplyReference(const QSReference& reference, const KRTCRDTGeneration& generation, const std::string& attribute,
                                                     const std::string& recordName);

    Completion completionHandler_;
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
    std::optional<std::int64_t> changeToken_;
    int reparentRounds_ = 0;
    bool hasSavedBookmarksLocally_ = false;
    bool isMigrating_ = false;
};
