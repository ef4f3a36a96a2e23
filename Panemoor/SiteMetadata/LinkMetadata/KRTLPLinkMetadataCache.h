// The link metadata cache: archived metadata blobs (one file per UUID, in an on-disk data
// cache) and the SQLite rows that say which URL uses which blob and how it was fetched, with an
// in-memory map of the rows once prewarmed. Entries older than the expiration interval (or
// dated in the future) count as absent and are purged when met. With a maximum, the least
// recently written blobs beyond it are evicted after every write, before the writer hears back.
//
// Layout inside the given directory: "LPLinkMetadata.db" (the rows) and "LPLinkMetadata/" (the
// blobs). URL strings are keyed without trailing slashes; the caller's string is not stored.
//
// Every operation is asynchronous unless marked; completion handlers may run on any of the
// cache's queues (or the main queue, for close), or at once on the calling thread for refused
// arguments. Close lets the archive save on the main queue. Thread-safe. Create with
// std::make_shared.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Outside/Dispatch/Queue.h"
#include "Outside/SQLite/KRTSQLiteStoreDelegate.h"
#include "Panemoor/SiteMetadata/KRTDataCache.h"
#include "Panemoor/SiteMetadata/LinkMetadata/KRTLPLinkMetadataInfo.h"

class KRTOnDiskDataCache;
class KRTLPLinkMetadataSQLiteStore;

class KRTLPLinkMetadataCache : public KRTDataCacheDelegate,
                               public KRTSQLiteStoreDelegate,
                               public std::enable_shared_from_this<KRTLPLinkMetadataCache> {
public:
    using Info = std::optional<KRTLPLinkMetadataInfo>;

    KRTLPLinkMetadataCache(std::filesystem::path cacheDirectoryURL, double expirationInterval);
    KRTLPLinkMetadataCache(std::filesystem::path cacheDirectoryURL, double expirationInterval,
                           std::uint64_t maximumNumberOfEntries);
    ~KRTLPLinkMetadataCache() override;

    // 0 open; 1 to 3 the row store's failure (see KRTSQLiteStore).
    void openWithCompletionHandler(std::function<void(std::int64_t status)> completionHandler);
    void closeAfterPendingChangesWithCompletionHandler(std::function<void(bool closed)> completionHandler);
    // Synchronous.
    void savePendingChangesBeforeTermination();

    // Stores the blob for `urlString` (unless the fetch failed, or it would replace a blob with
    // an image by one without). Completes with the URL's record, or nothing when it could not
    // be written.
    void setMetadata(outside::Data metadata, std::string urlString, outside::Date lastFetchDate, bool lastFetchDidSucceed,
                     bool metadataHasImage, bool lastFetchUsedWebView, std::function<void(Info)> completionHandler);
    void reuseMetadataOfURLString(std::string sourceURLString, std::string forURLString,
                                  std::function<void(bool)> completionHandler);
    // The unexpired record, or nothing, answered from the internal queue: from the in-memory
    // index when it holds the URL or is prewarmed, else from the database.
    void getMetadataInfoForURLString(std::string urlString, std::function<void(Info)> completionHandler);
    void removeMetadataWithURLString(std::string urlString, std::function<void(bool)> completionHandler);
    void removeAllMetadataWithCompletionHandler(std::function<void(bool)> completionHandler);
    // The blob of a record, or nothing.
    void getMetadataWithInfo(KRTLPLinkMetadataInfo info, std::function<void(std::optional<outside::Data>)> completionHandler);
    void prewarmInMemoryStoreWithCompletionHandler(std::function<void()> completionHandler);
    // Synchronous: whether a blob may be on disk for the record (the file is not looked for).
    bool isMetadataCachedWithInfo(const KRTLPLinkMetadataInfo& info) const;

    bool storesMetadataOnDisk() const { return storesMetadataOnDisk_.load(); }
    bool evictionEnabled() const { return evictionEnabled_; }
    const std::filesystem::path& databaseURL() const { return databaseURL_; }
    const std::filesystem::path& diskCacheURL() const { return diskCacheURL_; }
    std::uint64_t maximumNumberOfEntries() const { return maximumNumberOfEntries_; }
    double expirationInterval() const { return expirationInterval_; }

    // KRTDataCacheDelegate
    void dataCacheDidSetUp(KRTDataCache& cache) override;
    // KRTSQLiteStoreDelegate
    void sqliteStoreDidFailDatabaseIntegrityCheck(KRTSQLiteStore& store, std::function<void()> completionHandler) override;
    void sqliteStoreDidFallBackToInMemoryStore(KRTSQLiteStore& store) override;

private:
    enum class CacheState : std::int64_t { Closed = 0, Opening = 1, Open = 2, Closing = 3 };

    bool isExpired(const Info& info) const;
    // On the internal queue unless said otherwise.
    void finishSetUp(std::int64_t status);
    // Opens the row store; when its rows cannot be upgraded and `mayRecoverFromFailedUpgrade`,
    // sets its file aside and opens a fresh one.
    void openMetadataDatabase(bool mayRecoverFromFailedUpgrade);
    void setAsideFileThatCouldNotBeUpgraded();
    void purgeURLKeys(std::vector<std::string> keys, std::function<void(bool)> completionHandler);
    void endOfWrite(KRTLPLinkMetadataInfo info, std::function<void(Info)> completionHandler);
    void evictOnce(std::function<void(bool)> completionHandler);
    void failedArchiveWrite(const KRTLPLinkMetadataInfo& info, std::function<void()> completionHandler);
    void getInfoForKey(const std::string& key, std::function<void(Info)> completionHandler);
    // The end of a close: both stores and the rows read go.
    void finishClosing(const std::function<void(bool)>& completionHandler);
    // Takes indexMutex_.
    void indexRecord(const std::string& key, const KRTLPLinkMetadataInfo& info);
    void forgetIndexedKeys(const std::vector<std::string>& keys);
    void writeRecord(outside::Data metadata, std::string key, outside::Date lastFetchDate, bool lastFetchDidSucceed,
                     bool metadataHasImage, bool lastFetchUsedWebView, Info previous,
                     std::function<void(Info)> completionHandler);

    const std::filesystem::path databaseURL_;
    const std::filesystem::path diskCacheURL_;
    const double expirationInterval_;
    const bool evictionEnabled_;
    const std::uint64_t maximumNumberOfEntries_;
    const outside::dispatch::QueuePtr internalQueue_;
    std::atomic<bool> storesMetadataOnDisk_{false};

    // Touched on the internal queue only.
    std::shared_ptr<KRTOnDiskDataCache> metadataDiskCache_;
    std::shared_ptr<KRTLPLinkMetadataSQLiteStore> metadataDatabase_;
    std::function<void(std::int64_t)> setUpCompletionHandler_;
    CacheState cacheState_ = CacheState::Closed;
    // The in-memory index: read and changed on the internal queue, under indexMutex_.
    mutable std::mutex indexMutex_;
    // Looked up by a view of the caller's string: a hit makes no key.
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
    };
    using Index = std::unordered_map<std::string, KRTLPLinkMetadataInfo, KeyHash, std::equal_to<>>;
    // Absent until the first prewarm; once prewarmed it holds every unexpired row.
    std::optional<Index> urlStringsToMetadataInfo_;
    bool isInMemoryStorePrewarmed_ = false;
    // Set when the row store started afresh: the archive's old blobs go at set-up.
    bool clearArchiveAtSetUp_ = false;
};
