/*
 * Runs an upload as a chain of rounds: each round pulls bookmarks from the subclass's source,
 * fills one batch and hands it to the store, and the store's completion starts the next round. A
 * bookmark that did not fit is held over and opens the next batch. While a batch is out, the store
 * may call back with a conflict, which is merged into the bookmark and can answer a record in its
 * place. The set of saved names spans all rounds; it is given to the finish hook when the source
 * is spent and dropped on an error.
 */
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkSyncMigrationSaveHandler.h"

#include <utility>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkRecordExtras.h"
#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "LumoraBookmarksSync/Support/SyncLogs.h"
#include "Outside/Dispatch/Queue.h"

using outside::Error;
using outside::dispatch::Queue;
using outside::log::Pub;

namespace {

const outside::log::Handle& saveHandlerLog() { return lumora_cloudBookmarksLog(); }

// The handler as its debug texts name it: its own class (a subclass's) and its address.
std::string saveHandlerText(const std::string& className, const void* handler) {
    // snprintf cuts the text at the buffer's size instead of writing past it.
    char address[32];
    std::snprintf(address, sizeof address, "%p", handler);
    return "<" + className + ": " + address + ">";
}

}  // namespace

CloudBookmarkSyncMigrationSaveHandler::CloudBookmarkSyncMigrationSaveHandler(std::shared_ptr<CloudBookmarkStore> bookmarkStore,
                                                                             QNBookmarkDatabaseRef database,
                                                                             const KRTBookmarkDBAccess& databaseAccessor,
                                                                             std::shared_ptr<CloudBookmarkAccountPropertiesStore> accountPropertiesStore)
    : CloudBookmarkSyncMigrationSaveHandler(std::move(bookmarkStore), std::move(database), databaseAccessor, std::move(accountPropertiesStore),
                                            "CloudBookmarkSyncMigrationSaveHandler") {}

// The name is passed in as text and also given to the base class, so a subclass has to hand over
// its own name to be told apart in the logs.
CloudBookmarkSyncMigrationSaveHandler::CloudBookmarkSyncMigrationSaveHandler(std::shared_ptr<CloudBookmarkStore> bookmarkStore,
                                                                             QNBookmarkDatabaseRef database,
                                                                             const KRTBookmarkDBAccess& databaseAccessor,
                                                                             std::shared_ptr<CloudBookmarkAccountPropertiesStore> accountPropertiesStore,
                                                                             const std::string& className)
    : CloudBookmarkDatabaseHandler(std::move(bookmarkStore), std::move(database), databaseAccessor, std::move(accountPropertiesStore), className),
      className_(className) {}

// None when the store has no hash generator, so callers have to go on without a hash.
std::optional<outside::Data> CloudBookmarkSyncMigrationSaveHandler::generateIdentityHashWithComponents(const std::vector<std::string>& components) {
    auto generator = bookmarkStore()->bookmarkHashGenerator();
    if (!generator) return std::nullopt;
    return generator->generateHashWithComponents(components);
}

bool CloudBookmarkSyncMigrationSaveHandler::shouldApplyReference(const QSReference& reference, const KRTCRDTGeneration& generation,
                                                                 const std::string& attribute, const std::string& recordName) {
    // The delegate is held weakly; once it is gone the answer is yes, the same as the default of
    // the delegate class.
    auto delegate = delegate_.lock();
    return !delegate || delegate->cloudBookmarkSyncMigrationSaveHandlerShouldApplyReference(*this, reference, generation, attribute, recordName);
}

CloudBookmark::Ptr CloudBookmarkSyncMigrationSaveHandler::dequeueNextCloudBookmarkToSave() {
    // The held bookmark goes before the source so that the source's order is kept, and the
    // exchange empties the slot so that it is handed out once.
    if (unsavedProcessedBookmark_) return std::exchange(unsavedProcessedBookmark_, nullptr);
    return nextCloudBookmarkToSave();
}

// Called once to begin an upload and again after each batch saved without error. A round ends
// either in a save, whose completion calls back here, or in the finish hook, which then runs
// inside this call.
void CloudBookmarkSyncMigrationSaveHandler::generateAndSaveRemainingRecordsInOperationGroup(const std::optional<QSOperationGroup>& group) {
    // Made in the first round only; later rounds add to the same set, so the finish hook gets the
    // names of every batch.
    if (!namesOfRecordsSavedToTheServer_) namesOfRecordsSavedToTheServer_.emplace();
    std::vector<QSRecord> records;
    auto batch = std::make_shared<Batch>();
    std::size_t size = 0;
    while (auto bookmark = dequeueNextCloudBookmarkToSave()) {
        // A refused bookmark is left out for good and takes no room in the batch. One held over
        // from the round before is asked about a second time.
        if (auto delegate = delegate_.lock(); delegate && !delegate->cloudBookmarkSyncMigrationSaveHandlerShouldSaveBookmark(*this, *bookmark)) continue;
        // Measured as it is sent, with any identity hash it is given.
        QSRecord record = recordWithIdentityHash(*bookmark);
        const std::size_t newSize = size + lumora_recordSize(record);
        // The byte limit is tested first and gives way only to an empty batch, which is how an
        // oversized record gets through alone. With 2,000,000 bytes packed, a record of 97,151
        // still fits, while one of 97,152 reaches 2,097,152 and waits for the next batch. Below
        // the byte limit, the 101st record waits.
        const bool full = newSize >= kMaximumBatchBytes ? !records.empty() : records.size() >= kMaximumRecordsPerBatch;
        if (full) {
            saveHandlerLog().debug("Batch of size {} with {} records is full for {}", {Pub(size), Pub(records.size()), Pub(saveHandlerText(className_, this))});
            // Already taken from the source, so it would be lost if it were not kept here. Its
            // record is made anew in the next round.
            unsavedProcessedBookmark_ = std::move(bookmark);
            break;
        }
        records.push_back(std::move(record));
        // The name is entered before the save, and mergeRecord takes it out again if the record
        // gets no answer there. It has to be read before the bookmark is moved into the batch
        // below.
        namesOfRecordsSavedToTheServer_->insert(bookmark->recordName());
        (*batch)[bookmark->recordName()] = std::move(bookmark);
        size = newSize;
    }
    if (!records.empty()) return saveRecordBatch(std::move(records), group, std::move(batch));
    saveHandlerLog().debug("No more records to save.");
    // Moving the set out leaves the optional engaged, so it is reset as well, and before the hook
    // runs, so that a following upload starts with an empty set.
    auto names = std::move(*namesOfRecordsSavedToTheServer_);
    namesOfRecordsSavedToTheServer_.reset();
    didFinishSavingRecordsWithNames(std::move(names));
}

// A record made for an item none of whose identity attributes was written (a built-in folder,
// whose title is empty) would go without its "IdentityHash", and every device that fetches it
// would report it invalid: it gets the hash of its identity components, as every device checks
// it.
QSRecord CloudBookmarkSyncMigrationSaveHandler::recordWithIdentityHash(const CloudBookmark& bookmark) {
    QSRecord record = bookmark.record();
    // A hash already there is kept, and without a configuration there are no components to make
    // one from.
    if (record.objectForKey("IdentityHash") || !bookmark.configuration()) return record;
    if (auto hash = generateIdentityHashWithComponents(bookmark.configuration()->identityHashComponentsForRecord(record))) {
        record.setObject("IdentityHash", QSRecordValue(*hash));
    }
    return record;
}

void CloudBookmarkSyncMigrationSaveHandler::saveRecordBatch(std::vector<QSRecord> records, const std::optional<QSOperationGroup>& group,
                                                            std::shared_ptr<Batch> recordNamesToCloudBookmarks) {
    // Both callbacks hold the handler weakly, so a running save does not keep it alive; if it is
    // gone, a merge answers none and the chain of rounds stops without calling a hook.
    std::weak_ptr<CloudBookmarkSyncMigrationSaveHandler> weak = shared_from_this();
    auto merge = [weak, recordNamesToCloudBookmarks](const QSRecord& sent, const std::optional<QSRecord>& server, CloudBookmarkStoreMergeKind kind) {
        std::optional<QSRecord> answer;
        // Waits for the main queue because the store needs the answer as a return value, and the
        // references captured here last only as long as this call. The store must therefore not
        // call this from the main queue, where the wait would never end.
        Queue::main()->sync([&] {
            if (auto self = weak.lock()) answer = self->mergeRecord(sent, server, kind, *recordNamesToCloudBookmarks);
        });
        return answer;
    };
    bookmarkStore()->saveBookmarksRecordBatch(std::move(records), group, std::nullopt, merge,
                                              [weak, group, recordNamesToCloudBookmarks](std::vector<QSRecord>, std::vector<QSRecordID>,
                                                                                          std::optional<Error> error) {
                                                  Queue::main()->async([weak, group, error] {
                                                      auto self = weak.lock();
                                                      if (!self) return;
                                                      if (!error) return self->generateAndSaveRemainingRecordsInOperationGroup(group);
                                                      // The upload ends here: the bookmark held back for the next batch
                                                      // goes too, or an upload begun again later would open with it.
                                                      self->unsavedProcessedBookmark_.reset();
                                                      // The names are dropped only after the hook returns,
                                                      // so a hook must not start a new round directly: the
                                                      // reset would discard the new round's set.
                                                      self->didFailSavingWithError(*error);
                                                      self->namesOfRecordsSavedToTheServer_.reset();
                                                  });
                                              });
}

// Runs on the main queue while the batch is being saved. The bookmark is looked up by the sent
// record's name; an unknown name, or a change reported without a server record, gets no answer.
std::optional<QSRecord> CloudBookmarkSyncMigrationSaveHandler::mergeRecord(const QSRecord& sent, const std::optional<QSRecord>& server,
                                                                           CloudBookmarkStoreMergeKind kind, Batch& batch) {
    const auto& name = lumora_recordName(sent);
    std::optional<QSRecord> answer;
    const auto found = batch.find(name);
    if (found != batch.end()) {
        if (kind == CloudBookmarkStoreMergeKind::CloudBookmarkStoreMergeKindServerRecordMissing) {
            // The delegate is told before the erase because the name comes from the entry being
            // erased.
            if (auto delegate = delegate_.lock()) delegate->cloudBookmarkSyncMigrationSaveHandlerDidDeleteBookmarkWithRecordName(*this, found->second->recordName());
            batch.erase(found);
        } else if (kind == CloudBookmarkStoreMergeKind::CloudBookmarkStoreMergeKindServerRecordChanged && server) {
            answer = recordByMergingRemoteRecord(*server, *found->second);
        }
    }
    // Without an answer the record does not count as saved: if A, B and C are sent and B is
    // missing on the server, the finish hook gets A and C.
    if (!answer && namesOfRecordsSavedToTheServer_) namesOfRecordsSavedToTheServer_->erase(name);
    return answer;
}

std::optional<QSRecord> CloudBookmarkSyncMigrationSaveHandler::recordByMergingRemoteRecord(const QSRecord& remote, CloudBookmark& bookmark) {
    if (auto generator = bookmarkStore()->bookmarkHashGenerator()) lumora_verifyIdentityHashInBookmarkRecord(*generator, remote, *bookmark.configuration());
    // The result is a set of flags, of which several can be set at once, so each is tested on its
    // own below. The handler passes itself as the updater, which brings the delegate's say on
    // references into the merge.
    const std::uint64_t result = bookmark.resultFromMergingRecord(remote, *this);
    // This case is only logged; the other flags are still acted on.
    if (result & CloudBookmarkMergeResultUndeleteLocal) {
        saveHandlerLog().error("Merging record {} with result {} indicates that the local record needs to be undeleted during migration. "
                           "Migration never attempts to delete remote records before the last de-duplication phase.",
                           {Pub(bookmark.recordName()), Pub(CloudBookmarkMergeResultDescription(result))});
    }
    // The local item is updated before the delegate hears that it moved.
    if (result & CloudBookmarkMergeResultUpdateLocal) bookmark.updateLocalItemWithUpdater(*this);
    auto delegate = delegate_.lock();
    if (delegate && (result & CloudBookmarkMergeResultUpdateLocalParentOrPosition)) {
        delegate->cloudBookmarkSyncMigrationSaveHandlerDidMoveBookmark(*this, bookmark);
    }
    // Nothing is deleted here; the delegate is only told the name.
    if (delegate && (result & CloudBookmarkMergeResultDeleteLocal)) {
        delegate->cloudBookmarkSyncMigrationSaveHandlerDidDeleteBookmarkWithRecordName(*this, bookmark.recordName());
    }
    // Read after the merge, so it is the bookmark's record as the merge left it. Without this flag
    // the answer is none, and mergeRecord then removes the name from the saved set.
    if (result & CloudBookmarkMergeResultUpdateRemote) return bookmark.record();
    return std::nullopt;
}
