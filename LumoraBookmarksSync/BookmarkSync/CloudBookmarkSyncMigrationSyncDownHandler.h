// One download of a migration run: the bookmarks zone's changes since the server change token
// kept in the database sync data, each changed record applied to the local database and each
// deletion told to the delegate, then the new token stored and the names received answered. It
// never saves anything to the server. A download that keeps records deleted remotely writes
// those unknown here locally (for the deduplication that follows the merging sync down) and
// answers their names.
//
// Main queue only: the store's callbacks are moved there in the order they arrive, and the
// completion is called there, asynchronously.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmark.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkDatabaseHandler.h"
#include "Outside/Velloway/SyncSupport/KRTSkyledgerOperationRetryManager.h"

class CloudBookmarkSyncMigrationSyncDownHandler;

// The converter: it places moved items and removes deleted ones once the download is over.
class CloudBookmarkSyncMigrationSyncDownHandlerDelegate {
public:
    virtual ~CloudBookmarkSyncMigrationSyncDownHandlerDelegate() = default;
    virtual void cloudBookmarkSyncMigrationSyncDownHandlerDidMoveBookmark(CloudBookmarkSyncMigrationSyncDownHandler& handler,
                                                                           CloudBookmark& bookmark) = 0;
    virtual void cloudBookmarkSyncMigrationSyncDownHandlerDidDeleteBookmarkWithRecordName(CloudBookmarkSyncMigrationSyncDownHandler& handler,
                                                                                          const std::string& recordName) = 0;
    virtual bool cloudBookmarkSyncMigrationSyncDownHandlerShouldApplyReference(CloudBookmarkSyncMigrationSyncDownHandler& handler,
                                                                                const QSReference& reference, const KRTCRDTGeneration& generation,
                                                                                const std::string& attribute, const std::string& recordName) = 0;
};

class CloudBookmarkSyncMigrationSyncDownHandler : public CloudBookmarkDatabaseHandler,
                                                  public std::enable_shared_from_this<CloudBookmarkSyncMigrationSyncDownHandler> {
public:
    // Received record names or none, record names to delete or none, error or none.
    using Completion = std::function<void(std::optional<std::set<std::string>>, std::optional<std::set<std::string>>, std::optional<outside::Error>)>;

    CloudBookmarkSyncMigrationSyncDownHandler(std::shared_ptr<CloudBookmarkStore> bookmarkStore, QNBookmarkDatabaseRef database,
                                              const KRTBookmarkDBAccess& databaseAccessor,
                                              std::shared_ptr<CloudBookmarkAccountPropertiesStore> accountPropertiesStore);

    // Ignored while a download is in progress: its completion never runs.
    void beginSyncDownInOperationGroup(const std::optional<QSOperationGroup>& group, bool keepRecordsMarkedAsDeletedLocally, Completion completion);
    void beginSyncDownInOperationGroup(const std::optional<QSOperationGroup>& group,
                                       std::function<void(std::optional<std::set<std::string>>, std::optional<outside::Error>)> completion);

    // CloudBookmarkUpdater: the delegate's answer (none: not now).
    bool shouldApplyReference(const QSReference& reference, const KRTCRDTGeneration& generation, const std::string& attribute,
                              const std::string& recordName) override;

    std::weak_ptr<CloudBookmarkSyncMigrationSyncDownHandlerDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<CloudBookmarkSyncMigrationSyncDownHandlerDelegate> delegate) { delegate_ = std::move(delegate); }

    bool isSyncing() const { return isSyncing_; }

    // A fetch error no retry can mend: unrecoverable, a partial failure, a missing record, a
    // batch too large, a write conflict, a batch failure, or one that is or holds zone-not-found.
    static bool isFinalSyncDownError(const outside::Error& error);

private:
    void performSyncDownInOperationGroup(const std::optional<QSOperationGroup>& group, std::shared_ptr<KRTSkyledgerOperationRetryManager> retryManager);
    void didFetch(const std::optional<QSOperationGroup>& group, const std::shared_ptr<KRTSkyledgerOperationRetryManager>& retryManager,
                  std::set<std::string> received, const std::string& oldToken, std::optional<QSServerChangeToken> newToken,
                  std::optional<outside::Error> error);
    void didFinishSyncingReceivingRecordNames(std::optional<std::set<std::string>> recordNames, std::optional<outside::Error> error);
    void updateLocalBookmarkWithQSRecord(const QSRecord& record);
    CloudBookmark::Ptr cloudBookmarkForRecord(const QSRecord& record, bool& isNewBookmark);

    Completion completionHandler_;
    std::optional<std::set<std::string>> recordNamesToDelete_;
    bool isSyncing_ = false;
    std::weak_ptr<CloudBookmarkSyncMigrationSyncDownHandlerDelegate> delegate_;
};
