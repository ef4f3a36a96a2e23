/*
 * Runs one migration download at a time as a chain of main-queue blocks. A begin call claims the
 * handler, performSyncDownInOperationGroup starts a fetch from the stored change token, and
 * didFetch then ends the run, schedules another attempt or stores the new token. The flag
 * isSyncing_, the completion and the names to delete belong to the current run and last across its
 * retries; didFinishSyncingReceivingRecordNames clears them together. The token is written only
 * after the fetched records have been applied, so a run that fails leaves the old token in place
 * and its changes are fetched again.
 */
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkSyncMigrationSyncDownHandler.h"

#include <utility>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkRecordExtras.h"
#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "LumoraBookmarksSync/Support/SyncLogs.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Folioset/BookmarkDatabase/QNBookmarkDatabaseSyncData.h"
#include "Outside/Marrowin/Support/KRTCloudBookmarkListRecordNames.h"

using outside::Error;
using outside::dispatch::Queue;
using outside::log::Pub;

namespace {

const outside::log::Handle& handlerLog() { return lumora_cloudBookmarksLog(); }

// For log lines only: a missing token reads "(null)", while the fetch itself is given the empty
// optional.
std::string tokenText(const std::optional<QSServerChangeToken>& token) { return token ? token->opaque : std::string("(null)"); }

}  // namespace

CloudBookmarkSyncMigrationSyncDownHandler::CloudBookmarkSyncMigrationSyncDownHandler(
    std::shared_ptr<CloudBookmarkStore> bookmarkStore, QNBookmarkDatabaseRef database, const KRTBookmarkDBAccess& databaseAccessor,
    std::shared_ptr<CloudBookmarkAccountPropertiesStore> accountPropertiesStore)
    : CloudBookmarkDatabaseHandler(std::move(bookmarkStore), std::move(database), databaseAccessor, std::move(accountPropertiesStore),
                                   "CloudBookmarkSyncMigrationSyncDownHandler") {}

bool CloudBookmarkSyncMigrationSyncDownHandler::isFinalSyncDownError(const Error& error) {
    using namespace lumora_errors;
    return isUnrecoverableSkyledgerError(error) || isSkyledgerPartialFailureError(error) || isSkyledgerNonExistentRecordError(error) ||
           isSkyledgerBatchTooLargeError(error) || isSkyledgerWriteConflictError(error) || isAtomicWriteError(error) ||
           isOrContainsSkyledgerMissingZoneError(error);
}

void CloudBookmarkSyncMigrationSyncDownHandler::beginSyncDownInOperationGroup(const std::optional<QSOperationGroup>& group, bool keep, Completion completion) {
    handlerLog().info("Sync down handler starting sync, keep records marked as deleted locally = {}", {Pub(keep ? 1 : 0)});
    // The blocks of a run hold the handler weakly, so queued work does not keep it alive. Whoever
    // starts a download has to hold on to the handler until the completion has been called.
    std::weak_ptr<CloudBookmarkSyncMigrationSyncDownHandler> weak = shared_from_this();
    Queue::main()->async([weak, group, keep, completion = std::move(completion)]() mutable {
        auto self = weak.lock();
        // Tested inside the block, not in the caller, because isSyncing_ changes on the main
        // queue. Of two begin calls made in a row, the first block sets the flag and the second
        // finds it set and returns.
        if (!self || self->isSyncing_) return;
        self->isSyncing_ = true;
        // The optional doubles as the mode switch. An empty set means "keep remotely deleted
        // records and note their names", no set means "skip them", and cloudBookmarkForRecord
        // tells the two apart by whether the optional holds a value.
        self->recordNamesToDelete_ = keep ? std::optional<std::set<std::string>>(std::set<std::string>{}) : std::nullopt;
        self->completionHandler_ = std::move(completion);
        // One retry manager is made per run and handed on from attempt to attempt, so its limit
        // covers the whole run and a later run starts with a new one.
        self->performSyncDownInOperationGroup(group, std::make_shared<KRTSkyledgerOperationRetryManager>(handlerLog()));
    });
}

void CloudBookmarkSyncMigrationSyncDownHandler::beginSyncDownInOperationGroup(
    const std::optional<QSOperationGroup>& group, std::function<void(std::optional<std::set<std::string>>, std::optional<Error>)> completion) {
    // With keep false there is no set of names to delete, so the middle argument is empty on
    // success as well as on failure and can be dropped.
    beginSyncDownInOperationGroup(group, false,
                                  [completion = std::move(completion)](std::optional<std::set<std::string>> received,
                                                                       std::optional<std::set<std::string>>, std::optional<Error> error) {
                                      completion(std::move(received), std::move(error));
                                  });
}

void CloudBookmarkSyncMigrationSyncDownHandler::performSyncDownInOperationGroup(const std::optional<QSOperationGroup>& group,
                                                                                std::shared_ptr<KRTSkyledgerOperationRetryManager> retryManager) {
    const auto zone = bookmarksRecordZoneID();
    // Read again at the start of each attempt. No stored token leaves the optional empty, and the
    // fetch then has no starting point to count changes from.
    const auto stored = QNBookmarkDatabaseSyncData::databaseSyncDataInDatabase(databaseRef(), databaseAccessor()).lastServerChangeTokenForRecordZoneID(zone);
    std::optional<QSServerChangeToken> token;
    if (stored) token = QSServerChangeToken{std::string(stored->begin(), stored->end())};
    const std::string oldToken = tokenText(token);
    handlerLog().info("Sync down handler fetching record changes from server change token: {}", {Pub(oldToken)});
    // Main queue only: the names this fetch brought, changed and deleted.
    auto received = std::make_shared<std::set<std::string>>();
    std::weak_ptr<CloudBookmarkSyncMigrationSyncDownHandler> weak = shared_from_this();
    bookmarkStore()->fetchBookmarksRecordChangesSinceServerChangeToken(
        token, group,
        [weak, received](QSRecord&& record) {
            Queue::main()->async([weak, received, record = std::move(record)] {
                auto self = weak.lock();
                // A block that comes up after the run has ended must not touch the database, so
                // the flag is tested as well as the handler's life.
                if (!self || !self->isSyncing_) return;
                // The name is noted whatever becomes of the record: one that
                // cloudBookmarkForRecord passes over, such as the top bookmark, still counts as
                // received.
                self->updateLocalBookmarkWithQSRecord(record);
                received->insert(lumora_recordName(record));
            });
        },
        [weak, received](const QSRecordID& id) {
            Queue::main()->async([weak, received, name = id.recordName] {
                auto self = weak.lock();
                if (!self || !self->isSyncing_) return;
                // Nothing is deleted from the database here. The delegate is told the name, and
                // the name counts as received even when no delegate is left.
                if (auto delegate = self->delegate_.lock()) delegate->cloudBookmarkSyncMigrationSyncDownHandlerDidDeleteBookmarkWithRecordName(*self, name);
                received->insert(name);
            });
        },
        [weak, group, retryManager, received, oldToken](std::optional<QSServerChangeToken> newToken, std::optional<outside::Data>,
                                                        std::optional<Error> error) {
            // Queued on the main queue like the record blocks. Those queued earlier run first, so
            // the set is complete when its contents are moved out for didFetch.
            Queue::main()->async([weak, group, retryManager, received, oldToken, newToken, error] {
                auto self = weak.lock();
                if (!self || !self->isSyncing_) return;
                self->didFetch(group, retryManager, std::move(*received), oldToken, newToken, error);
            });
        });
}

void CloudBookmarkSyncMigrationSyncDownHandler::didFetch(const std::optional<QSOperationGroup>& group,
                                                         const std::shared_ptr<KRTSkyledgerOperationRetryManager>& retryManager,
                                                         std::set<std::string> received, const std::string& oldToken,
                                                         std::optional<QSServerChangeToken> newToken, std::optional<Error> error) {
    // Tested before the error, so a sync switched off during the fetch ends the run with this
    // error whether the fetch succeeded or failed, and no token is stored. Without a properties
    // store the check is passed over.
    if (const auto& properties = accountPropertiesStore(); properties && !properties->isDataclassEnabled()) {
        handlerLog().notice("Canceling migration sync-down because Lumora sync is disabled");
        return didFinishSyncingReceivingRecordNames(std::nullopt, lumora_errors::errorWithCloudBookmarksCode(5));
    }
    if (error) {
        // An expired change token is no error a retry mends: the download fails with it, and the
        // run with it. Nothing is lost: the next run begins with empty sync data, whose first
        // download fetches the whole zone.
        if (isFinalSyncDownError(*error)) {
            // Only the log line is special to a missing zone; the run ends the same way for each
            // final error, without asking the retry manager.
            if (lumora_errors::isOrContainsSkyledgerMissingZoneError(*error)) handlerLog().error("Zone deleted during migration sync-down; bailing");
            return didFinishSyncingReceivingRecordNames(std::nullopt, error);
        }
        std::weak_ptr<CloudBookmarkSyncMigrationSyncDownHandler> weak = shared_from_this();
        const auto decision = retryManager->scheduleRetryIfNeededForError(*error, [weak, group, retryManager, error = *error] {
            Queue::main()->async([weak, group, retryManager, error] {
                auto self = weak.lock();
                if (!self) {
                    handlerLog().error("Bailing out from sync down due to deallocation with error {}",
                                       {Pub(lumora_errors::privacyPreservingDescription(error))});
                    return;
                }
                // The attempt starts over from the stored token with a new set of received names.
                // recordNamesToDelete_ is kept on purpose: a deleted record written locally by the
                // earlier attempt is now found as an existing item, so its name would not be added
                // a second time.
                self->performSyncDownInOperationGroup(group, retryManager);
            });
        });
        // The run stays open while the retry waits: isSyncing_ remains true, new begin calls are
        // ignored and the completion is still held.
        if (decision == KRTSkyledgerOperationRetryManager::Decision::RetryScheduled) return;
        if (decision == KRTSkyledgerOperationRetryManager::Decision::RetryLimitExceeded) handlerLog().error("Sync down handler retry limit exceeded");
        // Reached for any decision other than a scheduled retry, so the caller gets the fetch's
        // own error, not one about the limit.
        return didFinishSyncingReceivingRecordNames(std::nullopt, error);
    }
    handlerLog().info("Did finish fetching records between server change token: {} and server change token: {}", {Pub(oldToken), Pub(tokenText(newToken))});
    // Comes after the records were applied; storing the token earlier could make the next fetch
    // skip changes that never reached the database. If the server sent no token, the stored one
    // stays and the run still succeeds.
    if (newToken) {
        auto syncData = QNBookmarkDatabaseSyncData::databaseSyncDataInDatabase(databaseRef(), databaseAccessor());
        syncData.setLastServerChangeToken(outside::Data(newToken->opaque.begin(), newToken->opaque.end()), bookmarksRecordZoneID());
        syncData.writeToDatabase(databaseRef(), databaseAccessor());
    }
    didFinishSyncingReceivingRecordNames(std::move(received), std::nullopt);
}

void CloudBookmarkSyncMigrationSyncDownHandler::didFinishSyncingReceivingRecordNames(std::optional<std::set<std::string>> recordNames,
                                                                                    std::optional<Error> error) {
    std::optional<std::set<std::string>> namesToDelete;
    if (error) {
        handlerLog().error("Sync down handler did fail sync down with with error: {}", {Pub(lumora_errors::privacyPreservingDescription(*error))});
    } else {
        handlerLog().info("Sync down handler did succcessfully sync down");
        // Names to delete are handed out only on success. After a failure the caller gets none,
        // even if some were collected.
        namesToDelete = recordNamesToDelete_;
    }
    recordNamesToDelete_.reset();
    // The state is cleared before the completion is queued, so the completion can begin the next
    // download at once and finds isSyncing_ false. The exchange also leaves no old completion
    // behind in the handler.
    auto completion = std::exchange(completionHandler_, nullptr);
    isSyncing_ = false;
    if (!completion) return;
    Queue::main()->async([completion = std::move(completion), recordNames = std::move(recordNames), namesToDelete = std::move(namesToDelete),
                          error = std::move(error)] { completion(recordNames, namesToDelete, error); });
}

void CloudBookmarkSyncMigrationSyncDownHandler::updateLocalBookmarkWithQSRecord(const QSRecord& record) {
    bool isNewBookmark = false;
    auto bookmark = cloudBookmarkForRecord(record, isNewBookmark);
    if (!bookmark) return;
    if (auto generator = bookmarkStore()->bookmarkHashGenerator()) lumora_verifyIdentityHashInBookmarkRecord(*generator, record, *bookmark->configuration());
    auto delegate = delegate_.lock();
    // A new item was just built from this very record, so there is nothing to merge. It is
    // reported as moved so that the delegate learns of it, and its assets are saved.
    if (isNewBookmark) {
        if (delegate) delegate->cloudBookmarkSyncMigrationSyncDownHandlerDidMoveBookmark(*this, *bookmark);
        bookmark->saveAssetsIfNeededWithUpdater(*this);
        return;
    }
    // The result is a bit mask and several bits can be set together. With the local update and the
    // parent-or-position bits both set, the item is updated first and then reported as moved.
    const std::uint64_t result = bookmark->resultFromMergingRecord(record, *this);
    const auto& name = bookmark->recordName();
    // Logged only, since this phase sends nothing to the server; the remaining bits are still
    // handled below.
    if (result & CloudBookmarkMergeResultUpdateRemote) {
        handlerLog().error("Merging record {} with result {} indicates that the remote record needs update despite being in sync down phase. "
                           "The record should have been saved to the server during migration.",
                           {Pub(name), Pub(CloudBookmarkMergeResultDescription(result))});
    }
    if (result & CloudBookmarkMergeResultUndeleteLocal) {
        handlerLog().error("Merging record {} with result {} indicates that the local record needs to be undeleted during migration. "
                           "Migration never attempts to delete remote records before the last de-duplication phase.",
                           {Pub(name), Pub(CloudBookmarkMergeResultDescription(result))});
        // Logged, and not left at that: the zone holds the item live, and the local copy marked
        // deleted would go at the end of the run with the person's bookmark. It is made again
        // from the zone's record and told moved, which takes its name off the deleted ones.
        if (auto revived = CloudBookmark::cloudBookmarkWithAddedRecord(record, bookmark->configuration(), databaseRef(), databaseAccessor(), *this)) {
            if (delegate) delegate->cloudBookmarkSyncMigrationSyncDownHandlerDidMoveBookmark(*this, *revived);
            revived->saveAssetsIfNeededWithUpdater(*this);
        }
        // Leaves before the bits below are looked at, so a result that also carries the delete bit
        // cannot report the name as deleted after it was revived.
        return;
    }
    if (result & CloudBookmarkMergeResultUpdateLocal) {
        bookmark->updateLocalItemWithUpdater(*this);
        bookmark->saveAssetsIfNeededWithUpdater(*this);
    }
    if (delegate && (result & CloudBookmarkMergeResultUpdateLocalParentOrPosition)) {
        delegate->cloudBookmarkSyncMigrationSyncDownHandlerDidMoveBookmark(*this, *bookmark);
    }
    if (delegate && (result & CloudBookmarkMergeResultDeleteLocal)) {
        delegate->cloudBookmarkSyncMigrationSyncDownHandlerDidDeleteBookmarkWithRecordName(*this, name);
    }
}

CloudBookmark::Ptr CloudBookmarkSyncMigrationSyncDownHandler::cloudBookmarkForRecord(const QSRecord& record, bool& isNewBookmark) {
    isNewBookmark = false;
    const auto& name = lumora_recordName(record);
    // The top bookmark's record stands for no item to merge, so it is passed over before any
    // lookup.
    if (name == KRTCloudBookmarkListRecordNameTopBookmark) return nullptr;
    auto configuration = bookmarkStore()->cloudBookmarkItemConfigurationForRecord(record);
    if (!configuration) return nullptr;
    // The item of that name, looked up once: the record is added onto it when it is not usable.
    std::optional<QNBookmarkItemRef> item;
    // An existing item is returned before the version and state checks, which therefore hold back
    // only records that have no usable local item.
    if (auto existing = CloudBookmark::cloudBookmarkWithRecordName(name, databaseRef(), databaseAccessor(), *this, &item)) return existing;
    // A record whose minimum equals the current version is accepted; only a higher one is refused.
    if (lumora_minimumAPIVersion(record) > CloudBookmarkCurrentAPIVersion) {
        handlerLog().info("Record {} does not locally exist and cannot be saved locally because of its minimum API version", {Pub(name)});
        return nullptr;
    }
    // State 1 marks a record deleted remotely. Without a set to note it in, it is skipped; with
    // one, it is written locally like a live record and its name is what later tells the two
    // apart.
    if (lumora_state(record) == 1) {
        if (!recordNamesToDelete_) {
            handlerLog().info("Record {} does not exist locally and is deleted remotely", {Pub(name)});
            return nullptr;
        }
        handlerLog().info("Writing locally record {} despite the record not existing locally and being deleted remotely for merging", {Pub(name)});
        recordNamesToDelete_->insert(name);
    }
    isNewBookmark = true;
    return CloudBookmark::cloudBookmarkWithAddedRecord(record, configuration, databaseRef(), databaseAccessor(), *this, item);
}

bool CloudBookmarkSyncMigrationSyncDownHandler::shouldApplyReference(const QSReference& reference, const KRTCRDTGeneration& generation,
                                                                     const std::string& attribute, const std::string& recordName) {
    auto delegate = delegate_.lock();
    return delegate && delegate->cloudBookmarkSyncMigrationSyncDownHandlerShouldApplyReference(*this, reference, generation, attribute, recordName);
}
