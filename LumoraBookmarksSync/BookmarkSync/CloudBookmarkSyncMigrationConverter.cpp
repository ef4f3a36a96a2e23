/*
 * Drives a migration run as a chain of asynchronous steps, where a handler's answer is brought to
 * the main queue, checked against isMigrating_ and then either starts the next phase or ends the
 * run. Uploads and downloads form a loop: uploadRoundCompletion() leads to a download, and
 * didFinishSyncDownInOperationGroup() chooses between another upload and finishSyncing(). Between
 * those steps the handlers call back as delegates, and what they report gathers in the
 * moved-bookmark and pending-reference managers, which the reparenting and the finish then draw
 * on. Success and failure both end in migrationDidCompleteWithError(), which drops the managers
 * and allows a new run.
 */
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkSyncMigrationConverter.h"

#include <cstdint>
#include <utility>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarksMigrationCoordinator.h"
#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "LumoraBookmarksSync/Support/SyncLogs.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Folioset/BookmarkDatabase/QNBookmarkDatabaseSyncData.h"

// Makes no run objects: those belong to a run and come from createRunObjects(). The instance must
// be owned by a std::shared_ptr before a run is begun, because shared_from_this() throws
// std::bad_weak_ptr otherwise.
CloudBookmarkSyncMigrationConverter::CloudBookmarkSyncMigrationConverter(std::shared_ptr<CloudBookmarkStore> bookmarkStore,
                                                                         QNBookmarkDatabaseRef database,
                                                                         const KRTBookmarkDBAccess& databaseAccessor,
                                                                         std::shared_ptr<CloudBookmarkAccountPropertiesStore> accountPropertiesStore)
    : CloudBookmarkDatabaseHandler(std::move(bookmarkStore), std::move(database), databaseAccessor, std::move(accountPropertiesStore),
                                   "CloudBookmarkSyncMigrationConverter") {}

// The run's state is first touched inside the queued block, so testing isMigrating_ and setting it
// happen in one main-queue step. Of two calls made in a row, the first block starts the run and
// the second finds it in progress.
void CloudBookmarkSyncMigrationConverter::beginMigrationInOperationGroup(const std::optional<QSOperationGroup>& group, Completion completion) {
    std::weak_ptr<CloudBookmarkSyncMigrationConverter> weak = shared_from_this();
    outside::dispatch::Queue::main()->async([weak, group, completion = std::move(completion)]() mutable {
        auto self = weak.lock();
        // The completion is also dropped uncalled when the converter was released before this
        // block ran, so a caller has to keep the converter alive to hear an answer.
        if (!self || self->isMigrating_) return;
        lumora_cloudBookmarksLog().notice("Sync migration converter beginning migration");
        self->isMigrating_ = true;
        self->completionHandler_ = std::move(completion);
        // Reset before prepareRecordsForMigration(), which may already call didSaveLocalRecords();
        // a true left from an earlier run would make that call return without updating the sync
        // data.
        self->hasSavedBookmarksLocally_ = false;
        self->reparentRounds_ = 0;
        // The mark has to be written before the records are prepared. Preparation can set it back
        // to false through didSaveLocalRecords(), and writing true afterwards would undo that.
        auto syncData = QNBookmarkDatabaseSyncData::databaseSyncDataInDatabase(self->databaseRef(), self->databaseAccessor());
        syncData.setDidNotSaveRecordsAfterMigration(true);
        syncData.writeToDatabase(self->databaseRef(), self->databaseAccessor());
        self->prepareRecordsForMigration();
        self->createRunObjects();
        // What the run writes from here (the zone's records, the places it gives, what the
        // deduplication removes) is the zone's state, not a change of this device's: left in the
        // change log, the next sync would send every record the run fetched back to the zone
        // (ItsFirstSyncSendsBackNothingItFetched). The run writes as every sync does, without
        // recording.
        self->databaseRef()->setRecordsLocalChanges(false);
        self->setUpBookmarksRecordZoneInOperationGroup(group);
    });
}

void CloudBookmarkSyncMigrationConverter::prepareRecordsForMigration() {
    // Taken before the conversion writes anything and kept until finishSyncing() clears changes
    // with it. A run that ends with an error clears no changes, and the next run replaces the
    // token here.
    changeToken_ = databaseAccessor().copyChangeTokenWithDatabase(databaseRef());
    // A conversion that reports no change leaves the sync data mark as it is, so a later move in
    // the run can still be the first local save.
    if (CloudBookmarkSyncMigrationHierarchyConverter(databaseRef(), databaseAccessor()).convertRecordsForMigration()) didSaveLocalRecords();
}

void CloudBookmarkSyncMigrationConverter::createRunObjects() {
    movedBookmarkManager_ = std::make_shared<CloudBookmarkMovedBookmarkManager>(databaseRef(), databaseAccessor());
    pendingReferenceManager_ = std::make_shared<CloudBookmarkPendingReferenceManager>(databaseRef(), databaseAccessor());
    // The handlers are owned by this converter, so they are given weak pointers back to it. A
    // strong one would form an ownership cycle, and as the reparented-bookmarks saver is not
    // released at the end of a run, that cycle would keep the converter alive.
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
    // Two savers share this delegate method, but the check for remote deletions applies to the
    // folder content converter alone; the other saver is told to go on. If the merging download
    // reported record A as deleted, the folder upload that follows gets false for A and does not
    // send it back to the zone.
    if (&handler != converter_.get() || !movedBookmarkManager_ || !movedBookmarkManager_->isDeletedRecordName(bookmark.recordName())) return true;
    lumora_cloudBookmarksLog().info("Not saving migrated record {} that was deleted remotely", {outside::log::Pub(bookmark.recordName())});
    return false;
}

// Both handlers' moves, deletions and references are answered alike.
void CloudBookmarkSyncMigrationConverter::didMoveBookmark(CloudBookmark& bookmark) {
    // A move counts as a local save, so the first one in a run can be what clears the sync data
    // mark.
    didSaveLocalRecords();
    // The manager exists only while a run is in progress; a move reported after the run ended is
    // not remembered.
    if (movedBookmarkManager_) movedBookmarkManager_->addMovedBookmark(bookmark);
}

void CloudBookmarkSyncMigrationConverter::didDeleteBookmarkWithRecordName(const std::string& recordName) {
    // The name is just recorded here, and the local items go later, in finishSyncing(). Unlike a
    // move, a deletion does not count as a local save.
    if (movedBookmarkManager_) movedBookmarkManager_->didDeleteBookmarkWithRecordName(recordName);
}

bool CloudBookmarkSyncMigrationConverter::pendingReferenceManagerShouldApplyReference(const QSReference& reference, const KRTCRDTGeneration& generation,
                                                                                      const std::string& attribute, const std::string& recordName) {
    // Without a manager the answer is true, so the handler applies the reference itself. With one,
    // the manager decides, and the references still pending are applied in finishSyncing().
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

// The store knows the zone's hash generator only once it has set the zone up in this process:
// before that, every record the run saved would go without its identity hash, and every other
// device would report it invalid (a secondary migrator's store reads the zone's migration record
// only: ItsUploadsHoldNoRecordAnotherDeviceFindsInvalid). So the run sets the zone up (without
// creating it: the primary migrator's claim made it) before its first download, as a sync does.
void CloudBookmarkSyncMigrationConverter::setUpBookmarksRecordZoneInOperationGroup(const std::optional<QSOperationGroup>& group) {
    std::weak_ptr<CloudBookmarkSyncMigrationConverter> weak = shared_from_this();
    bookmarkStore()->setUpBookmarksRecordZoneCreatingIfNeeded(false, group, [weak, group](std::optional<outside::Error> error) {
        outside::dispatch::Queue::main()->async([weak, group, error] {
            auto self = weak.lock();
            // The check must come before anything else: once a run has ended, syncDownHandler_ is
            // null and the next phase would dereference it.
            if (!self || !self->isMigrating_) return;
            if (error) return self->didFailPhase("Failed to set up Bookmarks Record Zone with error: {}", *error);
            self->performMergingSyncDownInOperationGroup(group);
        });
    });
}

void CloudBookmarkSyncMigrationConverter::performMergingSyncDownInOperationGroup(const std::optional<QSOperationGroup>& group) {
    lumora_cloudBookmarksLog().notice("Begin performing sync down while merging records");
    std::weak_ptr<CloudBookmarkSyncMigrationConverter> weak = shared_from_this();
    // This download passes true for merging and hands back names to delete, which the later
    // downloads in attemptSyncDown() do not. An error here ends the run at once, with no retry.
    // Nothing has been uploaded yet, so there are no sent names to check against.
    syncDownHandler_->beginSyncDownInOperationGroup(
        group, true,
        [weak, group](std::optional<std::set<std::string>>, std::optional<std::set<std::string>> namesToDelete, std::optional<outside::Error> error) {
            outside::dispatch::Queue::main()->async([weak, group, namesToDelete = std::move(namesToDelete), error = std::move(error)] {
                auto self = weak.lock();
                if (!self || !self->isMigrating_) return;
                if (error) return self->didFailPhase("Did fail to perform merging sync down with error: {}", *error);
                // The merge must be finished locally before the upload starts, since the upload
                // works on the hierarchy and the deduplicated records this leaves. A missing set
                // of names counts as no deletions.
                self->didFinishMergingSyncDown(namesToDelete.value_or(std::set<std::string>{}));
                self->generateAndSaveRecordsInOperationGroup(group);
            });
        });
}

void CloudBookmarkSyncMigrationConverter::didFinishMergingSyncDown(const std::set<std::string>& recordNamesToDelete) {
    // Deletions are recorded first, so that the hierarchy pass below and the upload's should-save
    // question already know of them.
    for (const auto& name : recordNamesToDelete) movedBookmarkManager_->didDeleteBookmarkWithRecordName(name);
    const auto& log = lumora_cloudBookmarksLog();
    log.notice("Did finish merging sync down, temporarily reparent and sort records in case we have cycles or unrooted records in the hierarchy");
    // This pass remembers the original parents because its reparenting is temporary. The pass
    // after an upload differs: the bookmarks it reparents are sent to the zone.
    movedBookmarkManager_->verifyAndReparentUnrootedBookmarksRememberingOriginalParents();
    movedBookmarkManager_->moveBookmarksIntoPlace();
    log.notice("Did finish reparenting, perform deduplication keeping records with sync data");
    // Runs before the upload so that removed duplicates are not sent. Of two duplicates where one
    // has sync data and the other has none, the mode keeps the one with sync data.
    databaseAccessor().performDeduplicationWithDatabase(databaseRef(), QNBookmarkDeduplicationModeKeepingRecordsWithSyncData);
    log.notice("Did finish deduplication keeping records with sync data, begin converting and saving remaining records");
}

// Shared by the folder upload and the reparent rounds. The two texts are captured as bare pointers
// and read later on the main queue, so they must outlive the round; the callers pass string
// literals. The failure text needs one {} for the error's description.
CloudBookmarkSyncMigrationSaveHandler::Completion CloudBookmarkSyncMigrationConverter::uploadRoundCompletion(const std::optional<QSOperationGroup>& group,
                                                                                                             const char* failure,
                                                                                                             const char* finished) {
    std::weak_ptr<CloudBookmarkSyncMigrationConverter> weak = shared_from_this();
    return [weak, group, failure, finished](std::optional<std::set<std::string>> saved, std::optional<outside::Error> error) {
        outside::dispatch::Queue::main()->async([weak, group, failure, finished, saved = std::move(saved), error = std::move(error)] {
            auto self = weak.lock();
            if (!self || !self->isMigrating_) return;
            if (error) return self->didFailPhase(failure, *error);
            // The names must be stored before the download starts, because
            // checkRecordsReceivedOnSyncDown() compares its answer with them.
            self->didSaveRecordsWithNames(saved.value_or(std::set<std::string>{}));
            lumora_cloudBookmarksLog().notice(finished);
            self->performSyncDownInOperationGroup(group);
        });
    };
}

void CloudBookmarkSyncMigrationConverter::generateAndSaveRecordsInOperationGroup(const std::optional<QSOperationGroup>& group) {
    // The first upload round. Control comes back in didFinishSyncDownInOperationGroup(), after the
    // download that its completion starts.
    converter_->beginFolderMigrationInOperationGroup(
        group, uploadRoundCompletion(group, "Failed to convert local records with error: {}", "Did finish converting and saving remaining records"));
}

void CloudBookmarkSyncMigrationConverter::didFinishSyncDownInOperationGroup(const std::optional<QSOperationGroup>& group) {
    // The way out of the loop in the normal case: the last download left no move to verify.
    if (!movedBookmarkManager_->hasUnverifiedMovedBookmarks()) return finishSyncing();
    // A limit of this system's (the rounds have none of their own): a zone that keeps bringing
    // moves ends the run with what it has; the finish places what is left.
    if (++reparentRounds_ > kMaximumReparentRounds) {
        lumora_cloudBookmarksLog().error("Stopping post-migration moved records verification after {} rounds", {outside::log::Pub(kMaximumReparentRounds)});
        return finishSyncing();
    }
    reparentAndSaveUnrootedBookmarksInOperationGroup(group);
}

void CloudBookmarkSyncMigrationConverter::reparentAndSaveUnrootedBookmarksInOperationGroup(const std::optional<QSOperationGroup>& group) {
    const auto& log = lumora_cloudBookmarksLog();
    log.notice("Performing post-migration moved records verification");
    // Filled in by the verification and passed on to the saver; it may stay empty.
    std::optional<KRTCRDTPosition> lastValidPosition;
    // A set: its names come in ascending order.
    const auto reparented = movedBookmarkManager_->bookmarksByVerifyingAndReparentingUnrootedBookmarks(&lastValidPosition);
    // Unverified moves may all turn out to be rooted. With nothing to upload there is no need for
    // another download, so the run finishes directly.
    if (reparented.empty()) {
        log.notice("No records need to be reparented");
        return finishSyncing();
    }
    saveReparentedBookmarksHandler_->beginSavingReparentedBookmarksInOperationGroup(
        group, std::vector<std::string>(reparented.begin(), reparented.end()), lastValidPosition,
        uploadRoundCompletion(group, "Did fail to reparent unrooted bookmarks after migration with error: {}", "Did finish reparenting unrooted records"));
}

void CloudBookmarkSyncMigrationConverter::didSaveRecordsWithNames(const std::set<std::string>& recordNames) {
    // Two copies with different uses: the expected set shrinks as names arrive, while this one
    // stays whole so that the check can tell how many were sent.
    namesOfRecordsSavedToTheServer_ = recordNames;
    namesOfRecordsExpectedOnSyncDown_ = recordNames;
}

void CloudBookmarkSyncMigrationConverter::performSyncDownInOperationGroup(const std::optional<QSOperationGroup>& group) {
    // A new retry manager for each round's download, so retries used in one round do not count
    // against the next. This is why the attempt is a separate method: a retry has to come back
    // with the same manager.
    attemptSyncDown(group, std::make_shared<KRTSkyledgerOperationRetryManager>(lumora_cloudBookmarksLog()));
}

void CloudBookmarkSyncMigrationConverter::attemptSyncDown(const std::optional<QSOperationGroup>& group,
                                                          std::shared_ptr<KRTSkyledgerOperationRetryManager> retryManager) {
    lumora_cloudBookmarksLog().notice("Perform post-migration sync down");
    std::weak_ptr<CloudBookmarkSyncMigrationConverter> weak = shared_from_this();
    syncDownHandler_->beginSyncDownInOperationGroup(
        group, [weak, group, retryManager](std::optional<std::set<std::string>> received, std::optional<outside::Error> error) {
            outside::dispatch::Queue::main()->async([weak, group, retryManager, received = std::move(received), error = std::move(error)] {
                auto self = weak.lock();
                if (!self || !self->isMigrating_) return;
                if (error) return self->didFailSyncDown(group, retryManager, *error);
                // Checked before going on, because the next step may start an upload whose names
                // replace the ones compared here.
                self->checkRecordsReceivedOnSyncDown(received.value_or(std::set<std::string>{}));
                lumora_cloudBookmarksLog().notice("Did finish post-migration sync down");
                self->didFinishSyncDownInOperationGroup(group);
            });
        });
}

void CloudBookmarkSyncMigrationConverter::didFailSyncDown(const std::optional<QSOperationGroup>& group,
                                                          const std::shared_ptr<KRTSkyledgerOperationRetryManager>& retryManager,
                                                          const outside::Error& error) {
    const auto& log = lumora_cloudBookmarksLog();
    log.error("Failed to sync down after migration: {}", {outside::log::Pub(lumora_errors::privacyPreservingDescription(error))});
    // Asked before the retry manager, so a final error ends the run without scheduling a retry.
    // The missing-zone test below only adds a log line; it does not change the outcome.
    if (CloudBookmarkSyncMigrationSyncDownHandler::isFinalSyncDownError(error)) {
        if (lumora_errors::isOrContainsSkyledgerMissingZoneError(error)) log.error("Zone deleted during migration conversion; bailing");
        return migrationDidCompleteWithError(error);
    }
    std::weak_ptr<CloudBookmarkSyncMigrationConverter> weak = shared_from_this();
    // The closure holds the manager strongly, which keeps its retry count through the wait, but
    // holds the converter weakly, so a waiting retry does not keep a released converter alive.
    const auto decision = retryManager->scheduleRetryIfNeededForError(error, [weak, group, retryManager, error] {
        outside::dispatch::Queue::main()->async([weak, group, retryManager, error] {
            auto self = weak.lock();
            if (!self) {
                lumora_cloudBookmarksLog().error("Bailing from sync down due to deallocation with error {}",
                                                 {outside::log::Pub(lumora_errors::privacyPreservingDescription(error))});
                return;
            }
            if (self->isMigrating_) self->attemptSyncDown(group, retryManager);
        });
    });
    // The run stays open while the retry waits: isMigrating_ remains true, the completion is not
    // called, and a new call to begin is ignored.
    if (decision == KRTSkyledgerOperationRetryManager::Decision::RetryScheduled) return;
    // The limit gets its own log line, but a decision not to retry for another reason ends the run
    // in the same way, with the original error.
    if (decision == KRTSkyledgerOperationRetryManager::Decision::RetryLimitExceeded) log.error("Sync migration converter retry limit exceeded");
    migrationDidCompleteWithError(error);
}

// Every record the round sent comes back with the download that follows; what does not is a
// fault of the server's change tracking, reported (the run goes on).
void CloudBookmarkSyncMigrationConverter::checkRecordsReceivedOnSyncDown(const std::set<std::string>& received) {
    const auto& log = lumora_cloudBookmarksLog();
    // Names a and b become "{(a, b)}"; an empty set becomes "{()}".
    auto joined = [](const std::set<std::string>& names) {
        std::string text;
        for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
        return "{(" + text + ")}";
    };
    // A reference to the member, so the erasing and clearing below change the converter's state.
    // For example, with a, b and c sent and a and x received, b and c remain: 2 of 3 are reported
    // missing and remembered. If a later download brings b, it is reported as late and c is still
    // awaited.
    auto& expected = namesOfRecordsExpectedOnSyncDown_;
    for (const auto& name : received) expected.erase(name);
    if (!expected.empty()) {
        using outside::log::Pub;
        // The expected names began as a copy of the saved ones, so equal sizes mean that not one
        // came back.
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
        // erase() returns 1 only for a name that was being awaited, and removes it, so one absence
        // is reported as late once.
        if (namesOfRecordsMissingFromPreviousSyncDown_.erase(name)) late.insert(name);
    }
    if (!late.empty()) {
        log.error("Did receive {} records in current sync down that were supposed to be retrieved in the previous one. Received records: {}",
                  {outside::log::Pub(late.size()), outside::log::Pub(joined(late))});
    }
    // Added to the names still awaited from earlier rounds, not replacing them, so a record
    // missing after the first upload can still be recognised several downloads later.
    namesOfRecordsMissingFromPreviousSyncDown_.insert(expected.begin(), expected.end());
    expected.clear();
    namesOfRecordsSavedToTheServer_.clear();
}

// Reached when no moves are left to verify, when verification reparents nothing, or when the round
// limit is passed. The local work must come before the completion call at the end, which releases
// both managers.
void CloudBookmarkSyncMigrationConverter::finishSyncing() {
    lumora_cloudBookmarksLog().notice("Sync migration converter finished migration and sync down");
    if (movedBookmarkManager_) {
        // Places the moves that are still waiting, including those left over when the round limit
        // stopped the loop.
        movedBookmarkManager_->moveBookmarksIntoPlace();
        movedBookmarkManager_->removeLocalItemsForDeletedRecordNames();
    }
    if (pendingReferenceManager_) pendingReferenceManager_->applyAllPendingReferencesWithUpdater(*this);
    // Taking the token out of the member ensures it is used once. Changes are cleared on this
    // successful path, after the finish has done its local work; without a token the step is
    // skipped.
    if (auto token = std::exchange(changeToken_, std::nullopt)) databaseAccessor().clearChangesWithChangeToken(*token, databaseRef());
    migrationDidCompleteWithError(std::nullopt);
}

void CloudBookmarkSyncMigrationConverter::didSaveLocalRecords() {
    // The exchange sets the flag and returns its old value, so the first call in a run goes on to
    // write and later ones return here, however many bookmarks move.
    if (std::exchange(hasSavedBookmarksLocally_, true)) return;
    lumora_cloudBookmarksLog().info("Saving bookmarks");
    // Read afresh from the database and not kept from the start of the run, so that writing it
    // back changes this one mark without restoring older values of the rest.
    auto syncData = QNBookmarkDatabaseSyncData::databaseSyncDataInDatabase(databaseRef(), databaseAccessor());
    syncData.setDidNotSaveRecordsAfterMigration(false);
    syncData.writeToDatabase(databaseRef(), databaseAccessor());
}

void CloudBookmarkSyncMigrationConverter::didFailPhase(const char* text, const outside::Error& error) {
    // The text serves as the log format, and its one {} takes the description. The description is
    // logged as public, which is why it comes from the privacy-preserving form and not from the
    // error itself.
    lumora_cloudBookmarksLog().error(text, {outside::log::Pub(lumora_errors::privacyPreservingDescription(error))});
    migrationDidCompleteWithError(error);
}

void CloudBookmarkSyncMigrationConverter::migrationDidCompleteWithError(std::optional<outside::Error> error) {
    // Taken out first, leaving the member empty, so that the completion runs at most once and the
    // next run can store its own.
    auto completion = std::exchange(completionHandler_, nullptr);
    // The reparented-bookmarks saver stays until this converter goes away.
    movedBookmarkManager_.reset();
    pendingReferenceManager_.reset();
    // Handler answers reach this point through a block queued on the main queue, so releasing a
    // handler here does not destroy it in the middle of its own callback.
    syncDownHandler_.reset();
    converter_.reset();
    // Cleared before the completion is queued, so a caller may begin a new run from inside it.
    isMigrating_ = false;
    if (!completion) return;
    // The block holds the completion and the error but not the converter, so the caller gets its
    // answer even if the converter is released first. An empty error means success.
    outside::dispatch::Queue::main()->async([completion = std::move(completion), error = std::move(error)] { completion(error); });
}
