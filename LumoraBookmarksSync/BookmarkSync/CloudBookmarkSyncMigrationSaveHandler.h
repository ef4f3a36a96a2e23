// The uploads of a migration run: items pulled one at a time from a source a subclass provides,
// their records packed into batches of at most 100 records whose sizes add up to less than 2 MiB
// (a single larger record goes alone), each batch saved through the bookmark store, a record the
// server holds changed merged with the server's version, and the names of the records sent
// answered at the end.
//
// Main queue only: the store's merge handler waits while the merge runs there, and its
// completion is moved there before the next batch is filled.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "LumoraBookmarksSync/BookmarkStore/CloudBookmarkStore.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmark.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkDatabaseHandler.h"

class CloudBookmarkSyncMigrationSaveHandler;

// The converter. Each question has the answer the handler goes on with when the delegate does
// not override it: nothing to hear, every bookmark saved, every reference applied.
class CloudBookmarkSyncMigrationSaveHandlerDelegate {
public:
    virtual ~CloudBookmarkSyncMigrationSaveHandlerDelegate() = default;
    virtual void cloudBookmarkSyncMigrationSaveHandlerDidMoveBookmark(CloudBookmarkSyncMigrationSaveHandler&, CloudBookmark&) {}
    virtual void cloudBookmarkSyncMigrationSaveHandlerDidDeleteBookmarkWithRecordName(CloudBookmarkSyncMigrationSaveHandler&, const std::string&) {}
    virtual bool cloudBookmarkSyncMigrationSaveHandlerShouldSaveBookmark(CloudBookmarkSyncMigrationSaveHandler&, CloudBookmark&) { return true; }
    virtual bool cloudBookmarkSyncMigrationSaveHandlerShouldApplyReference(CloudBookmarkSyncMigrationSaveHandler&, const QSReference&,
                                                                            const KRTCRDTGeneration&, const std::string&, const std::string&) {
        return true;
    }
};

class CloudBookmarkSyncMigrationSaveHandler : public CloudBookmarkDatabaseHandler,
                                              public std::enable_shared_from_this<CloudBookmarkSyncMigrationSaveHandler> {
public:
    // The names of the records saved, or none, and an error, or none.
    using Completion = std::function<void(std::optional<std::set<std::string>>, std::optional<outside::Error>)>;

    static constexpr std::size_t kMaximumRecordsPerBatch = 100;
    static constexpr std::size_t kMaximumBatchBytes = 2097152;

    CloudBookmarkSyncMigrationSaveHandler(std::shared_ptr<CloudBookmarkStore> bookmarkStore, QNBookmarkDatabaseRef database,
                                          const KRTBookmarkDBAccess& databaseAccessor,
                                          std::shared_ptr<CloudBookmarkAccountPropertiesStore> accountPropertiesStore);

    // CloudBookmarkUpdater: the store's identity hash generator; the delegate's answer.
    std::optional<outside::Data> generateIdentityHashWithComponents(const std::vector<std::string>& components) override;
    bool shouldApplyReference(const QSReference& reference, const KRTCRDTGeneration& generation, const std::string& attribute,
                              const std::string& recordName) override;

    std::weak_ptr<CloudBookmarkSyncMigrationSaveHandlerDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<CloudBookmarkSyncMigrationSaveHandlerDelegate> delegate) { delegate_ = std::move(delegate); }

protected:
    CloudBookmarkSyncMigrationSaveHandler(std::shared_ptr<CloudBookmarkStore> bookmarkStore, QNBookmarkDatabaseRef database,
                                          const KRTBookmarkDBAccess& databaseAccessor,
                                          std::shared_ptr<CloudBookmarkAccountPropertiesStore> accountPropertiesStore, const std::string& className);

    // The source: none when it is spent.
    virtual CloudBookmark::Ptr nextCloudBookmarkToSave() { return nullptr; }
    // Fills and saves the next batch, or, with nothing left, finishes.
    void generateAndSaveRemainingRecordsInOperationGroup(const std::optional<QSOperationGroup>& group);
    virtual void didFinishSavingRecordsWithNames(std::set<std::string> /*recordNames*/) {}
    virtual void didFailSavingWithError(const outside::Error& /*error*/) {}

private:
    using Batch = std::map<std::string, CloudBookmark::Ptr>;
    CloudBookmark::Ptr dequeueNextCloudBookmarkToSave();
    void saveRecordBatch(std::vector<QSRecord> records, const std::optional<QSOperationGroup>& group, std::shared_ptr<Batch> recordNamesToCloudBookmarks);
    QSRecord recordWithIdentityHash(const CloudBookmark& bookmark);
    std::optional<QSRecord> mergeRecord(const QSRecord& sent, const std::optional<QSRecord>& server, CloudBookmarkStoreMergeKind kind, Batch& batch);
    std::optional<QSRecord> recordByMergingRemoteRecord(const QSRecord& remote, CloudBookmark& bookmark);

    // The concrete class, as the debug texts name this handler.
    const std::string className_;
    CloudBookmark::Ptr unsavedProcessedBookmark_;
    std::optional<std::set<std::string>> namesOfRecordsSavedToTheServer_;
    std::weak_ptr<CloudBookmarkSyncMigrationSaveHandlerDelegate> delegate_;
};
