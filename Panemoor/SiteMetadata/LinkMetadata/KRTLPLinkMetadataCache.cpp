/*
 * Stores link metadata in two layers: rows in a SQLite store, found by formatted URL string, and
 * blobs in an on-disk archive, keyed by a row's UUID. An index in memory can answer for the rows
 * once it is prewarmed. Work on the stores starts on the serial internal queue, and store
 * callbacks hop back to it before they touch the cache's state; the index has a mutex of its own.
 * Opening brings up the rows, then the archive. A write stores the row before its blob, removes
 * the row again if the blob fails, and ends with eviction.
 */
#include "Panemoor/SiteMetadata/LinkMetadata/KRTLPLinkMetadataCache.h"

#include <cstdio>
#include <system_error>

#include "Outside/Base/FileSystem.h"
#include "Outside/Base/POSIXError.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTStringRoutines.h"
#include "Outside/SQLite/KRTSQLiteDatabase.h"
#include "Panemoor/SiteMetadata/KRTOnDiskDataCache.h"
#include "Panemoor/SiteMetadata/LinkMetadata/KRTLPLinkMetadataSQLiteStore.h"
#include "Panemoor/SiteMetadata/_KRTSiteMetadataLog.h"

namespace fs = std::filesystem;
using outside::log::Pub;

namespace {

const outside::log::Handle& linkMetadataCacheLog() {
    static const outside::log::Handle handle("com.zantic.Marrowin", "SiteMetadata");
    return handle;
}

// Only the address is used, nothing behind it is read, so the constructors may pass `this` while
// the object is still being built. It also tells the queues of two caches apart.
std::string linkMetadataCacheQueueLabel(const void* cache) {
    char address[32];
    std::snprintf(address, sizeof address, "%p", cache);
    return std::string("com.zantic.Velloway.KRTLPLinkMetadataCache.KRTLPLinkMetadataCache.") + address + "._internalQueue";
}

// A file of the cache directory; none without a directory, which the open then refuses.
fs::path linkMetadataCacheFileURL(const fs::path& cacheDirectoryURL, const char* name) {
    return cacheDirectoryURL.empty() ? fs::path() : cacheDirectoryURL / name;
}

}  // namespace

// Without a limit evictionEnabled_ is false and endOfWrite() answers without an eviction pass, so
// the zero maximum here does not mean "keep no entries".
KRTLPLinkMetadataCache::KRTLPLinkMetadataCache(fs::path cacheDirectoryURL, double expirationInterval)
    : databaseURL_(linkMetadataCacheFileURL(cacheDirectoryURL, "LPLinkMetadata.db")),
      diskCacheURL_(linkMetadataCacheFileURL(cacheDirectoryURL, "LPLinkMetadata")),
      expirationInterval_(expirationInterval),
      evictionEnabled_(false),
      maximumNumberOfEntries_(0),
      internalQueue_(outside::dispatch::Queue::makeSerial(linkMetadataCacheQueueLabel(this), outside::dispatch::QoS::Utility)) {}

// With a limit, a successful write ends in eviction passes. A maximum of 0 is handed to the store
// like any other number; it does not turn eviction off.
KRTLPLinkMetadataCache::KRTLPLinkMetadataCache(fs::path cacheDirectoryURL, double expirationInterval,
                                               std::uint64_t maximumNumberOfEntries)
    : databaseURL_(linkMetadataCacheFileURL(cacheDirectoryURL, "LPLinkMetadata.db")),
      diskCacheURL_(linkMetadataCacheFileURL(cacheDirectoryURL, "LPLinkMetadata")),
      expirationInterval_(expirationInterval),
      evictionEnabled_(true),
      maximumNumberOfEntries_(maximumNumberOfEntries),
      internalQueue_(outside::dispatch::Queue::makeSerial(linkMetadataCacheQueueLabel(this), outside::dispatch::QoS::Utility)) {}

KRTLPLinkMetadataCache::~KRTLPLinkMetadataCache() = default;

// `t` is negative for a fetch in the past. With an interval of 3600, a fetch 4000 seconds ago
// gives t = -4000 and is expired, while one exactly 3600 seconds old is still good. A date in the
// future (t above 0, as after the clock was set back) counts as expired too, or it could stay
// valid far too long. No info is not expired, which lets getInfoForKey() pass a miss straight
// through.
bool KRTLPLinkMetadataCache::isExpired(const Info& info) const {
    if (!info) return false;
    const double t = info->lastFetchDate().secondsSince(outside::dispatch::wallNow());
    return -t > expirationInterval_ || t > 0;
}

// MARK: - Opening and closing

void KRTLPLinkMetadataCache::openWithCompletionHandler(std::function<void(std::int64_t)> completionHandler) {
    // `self` keeps the cache alive until the block has run. The handler is parked in a member
    // because the open goes on through a store callback and a delegate call, and finishSetUp()
    // answers it at the end.
    internalQueue_->async([this, self = shared_from_this(), completionHandler = std::move(completionHandler)]() mutable {
        cacheState_ = CacheState::Opening;
        setUpCompletionHandler_ = std::move(completionHandler);
        if (databaseURL_.empty() || diskCacheURL_.empty()) {
            linkMetadataCacheLog().error("Cannot open, required database urls are nil");
            finishSetUp(3);
            return;
        }
        // A failure to make the directory is not acted on here; the status that the database open
        // reports decides how the set-up ends.
        std::error_code ignored;
        fs::create_directories(databaseURL_.parent_path(), ignored);
        openMetadataDatabase(true);
    });
}

// Called with true for the first attempt and with false after a file was set aside, so one open
// sets aside at most one file and cannot loop.
void KRTLPLinkMetadataCache::openMetadataDatabase(bool mayRecoverFromFailedUpgrade) {
    metadataDatabase_ = std::make_shared<KRTLPLinkMetadataSQLiteStore>(databaseURL_);
    // The delegate is in place before the open, because the integrity check that the open asks for
    // may report its failure through it.
    metadataDatabase_->setDelegate(weak_from_this());
    // The cache owns the store, so the callback holds the cache weakly; a strong pointer kept by
    // the store would make the two keep each other alive.
    std::weak_ptr<KRTLPLinkMetadataCache> weakSelf = weak_from_this();
    metadataDatabase_->openAndCheckIntegrity(true, true, true, KRTSQLiteStore::lockingPolicyExclusive,
                                             [weakSelf, mayRecoverFromFailedUpgrade](std::int64_t status) {
        auto cache = weakSelf.lock();
        if (!cache) return;
        cache->internalQueue_->async([cache, status, mayRecoverFromFailedUpgrade] {
            // A status of 0 alone does not prove that rows reach the disk, since the store may
            // have fallen back to memory. The URL it ended up with settles that.
            const bool fileBacked = cache->metadataDatabase_ &&
                                    !KRTSQLiteDatabase::isInMemoryDatabaseURL(cache->metadataDatabase_->databaseURL());
            // Rows that cannot be upgraded would fail every open and leave the cache in memory for
            // good: the file is set aside as it is and the cache starts empty on a fresh one.
            if (!fileBacked && mayRecoverFromFailedUpgrade && cache->metadataDatabase_ &&
                cache->metadataDatabase_->rowsCouldNotBeUpgraded() && cache->cacheState_ == CacheState::Opening) {
                // The move leaves metadataDatabase_ null, so operations that arrive in the
                // meantime find no store. The old store has to finish closing before its file is
                // renamed under it.
                auto unusable = std::move(cache->metadataDatabase_);
                unusable->closeWithCompletionHandler([cache] {
                    cache->internalQueue_->async([cache] {
                        // savePendingChangesBeforeTermination() can end the cache while the old
                        // store closes. The file is then left where it is, and the waiting handler
                        // still gets its answer, status 3.
                        if (cache->cacheState_ != CacheState::Opening) return cache->finishSetUp(3);
                        cache->setAsideFileThatCouldNotBeUpgraded();
                        cache->openMetadataDatabase(false);
                    });
                });
                return;
            }
            cache->storesMetadataOnDisk_.store(status == 0 && fileBacked);
            // The set-up is not finished yet on this path: the archive reports back through
            // dataCacheDidSetUp(), which calls finishSetUp().
            if (status == 0 && fileBacked) {
                cache->metadataDiskCache_ = std::make_shared<KRTOnDiskDataCache>(cache->diskCacheURL_);
                cache->metadataDiskCache_->setDataCacheDelegate(cache);
                cache->metadataDiskCache_->setIsInMemoryCacheEnabled(false);
                cache->metadataDiskCache_->setUp();
                return;
            }
            // Statuses 1 to 3 are passed on as a failed open. An in-memory store with status 0
            // finishes as open, but with no archive, so it keeps rows without blobs.
            cache->finishSetUp(status >= 1 && status <= 3 ? status : 0);
        });
    });
}

void KRTLPLinkMetadataCache::setAsideFileThatCouldNotBeUpgraded() {
    fs::path aside;
    std::error_code error;
    // Looks for a free name so that an earlier file set aside is kept: first
    // "LPLinkMetadata.db.old", then "LPLinkMetadata.db.old-2", "LPLinkMetadata.db.old-3" and so on
    // up to 100.
    for (int n = 1; n <= 100; ++n) {
        aside = databaseURL_;
        aside += n == 1 ? ".old" : ".old-" + std::to_string(n);
        if (!fs::exists(aside, error)) break;
    }
    fs::rename(databaseURL_, aside, error);
    // SQLite finds its write-ahead log and shared-memory file by the database's name. They move
    // along so that the old file keeps the changes still in its log and the fresh one does not
    // start beside a foreign log.
    for (const char* suffix : {"-wal", "-shm"}) {
        fs::path from = databaseURL_, to = aside;
        from += suffix;
        to += suffix;
        // A separate error code, because `error` still holds the outcome of the main rename, which
        // is tested after the loop.
        std::error_code ignored;
        if (fs::exists(from, ignored)) fs::rename(from, to, ignored);
    }
    if (error) {
        linkMetadataCacheLog().error("Could not set aside the link metadata store that could not be upgraded: {}", {Pub(siteMetadataErrorDescription(error))});
        return;
    }
    // Its blobs belong to rows the fresh store does not have.
    clearArchiveAtSetUp_ = true;
    linkMetadataCacheLog().error("The link metadata store could not be upgraded: it was set aside and the cache starts empty");
}

void KRTLPLinkMetadataCache::dataCacheDidSetUp(KRTDataCache&) {
    // Sent on the archive's queue.
    internalQueue_->async([this, self = shared_from_this()] {
        // A close or a termination that came first has already moved the state on; finishing now
        // would mark the cache open again.
        if (cacheState_ != CacheState::Opening) return;
        // After a file was set aside, the archive is emptied before the open is answered. The list
        // of keys to keep is empty, so no entry survives. The state is tested again afterwards
        // because it may change while the removal runs.
        if (clearArchiveAtSetUp_ && metadataDiskCache_) {
            clearArchiveAtSetUp_ = false;
            metadataDiskCache_->removeEntriesForKeyStringsNotIncludedIn({}, [this, self] {
                internalQueue_->async([this, self] {
                    if (cacheState_ == CacheState::Opening) finishSetUp(0);
                });
            });
            return;
        }
        finishSetUp(0);
    });
}

// The one place that ends a set-up. Any status but 0 drops both stores, so that later operations
// find none, and closes the cache; 0 opens it.
void KRTLPLinkMetadataCache::finishSetUp(std::int64_t status) {
    internalQueue_->async([this, self = shared_from_this(), status] {
        if (status != 0) {
            metadataDatabase_.reset();
            metadataDiskCache_.reset();
            storesMetadataOnDisk_.store(false);
            cacheState_ = CacheState::Closed;
        } else {
            cacheState_ = CacheState::Open;
        }
        // A moved-from std::function may still hold a target, so the member is cleared explicitly,
        // and before the call. The handler thus runs once even if another finishSetUp() is queued
        // behind this one.
        if (auto handler = std::move(setUpCompletionHandler_)) {
            setUpCompletionHandler_ = nullptr;
            handler(status);
        }
    });
}

void KRTLPLinkMetadataCache::closeAfterPendingChangesWithCompletionHandler(std::function<void(bool)> completionHandler) {
    internalQueue_->async([this, self = shared_from_this(), completionHandler = std::move(completionHandler)] {
        // With no store there is nothing to save, so the close counts as done. This also covers a
        // second close after the first has finished.
        if (!metadataDatabase_) {
            if (completionHandler) completionHandler(true);
            return;
        }
        cacheState_ = CacheState::Closing;
        // The rows close first: a write whose row was still queued then reaches the archive
        // while it takes entries, so its blob is stored and its handler answered. The archive
        // saves once that is over, on the main queue, and both are then dropped here.
        std::weak_ptr<KRTLPLinkMetadataCache> weakSelf = weak_from_this();
        // The members stay set until finishClosing(), so writes already under way still find the
        // archive. The callback takes its own pointer to the archive because it may not read the
        // member away from the internal queue.
        metadataDatabase_->closeWithCompletionHandler([weakSelf, archive = metadataDiskCache_, completionHandler] {
            outside::dispatch::Queue::main()->async([weakSelf, archive, completionHandler] {
                auto cache = weakSelf.lock();
                if (!cache) {
                    if (completionHandler) completionHandler(false);
                    return;
                }
                if (archive) archive->savePendingChangesBeforeTearDown();
                // Back from the main queue to the internal one, since the store members and the
                // state are changed there.
                cache->internalQueue_->async([cache, completionHandler] { cache->finishClosing(completionHandler); });
            });
        });
    });
}

void KRTLPLinkMetadataCache::finishClosing(const std::function<void(bool)>& completionHandler) {
    metadataDiskCache_.reset();
    metadataDatabase_.reset();
    storesMetadataOnDisk_.store(false);
    cacheState_ = CacheState::Closed;
    if (completionHandler) completionHandler(true);
}

// Blocks the caller until both stores have saved. It must not be called from the internal queue,
// whose sync would then wait for itself.
void KRTLPLinkMetadataCache::savePendingChangesBeforeTermination() {
    // Both stores are dropped, so every later operation finds none and answers at once.
    std::shared_ptr<KRTOnDiskDataCache> archive;
    bool saved = false;
    internalQueue_->sync([&] {
        // A close under way does its own saving on its own path, so this call leaves it alone, as
        // it does a cache that is closed already.
        if (cacheState_ == CacheState::Closed || cacheState_ == CacheState::Closing) return;
        cacheState_ = CacheState::Closing;
        if (metadataDatabase_) metadataDatabase_->savePendingChangesBeforeTermination();
        metadataDatabase_.reset();
        archive = std::move(metadataDiskCache_);
        metadataDiskCache_.reset();
        storesMetadataOnDisk_.store(false);
        saved = true;
    });
    // Without this return the last step would mark a cache as Closed whose asynchronous close is
    // still at work.
    if (!saved) return;
    // Saved outside the sync block, so the internal queue can go on running other blocks
    // meanwhile. Those see the state Closing and no stores.
    if (archive) archive->savePendingChangesBeforeTearDown();
    internalQueue_->sync([&] { cacheState_ = CacheState::Closed; });
}

void KRTLPLinkMetadataCache::sqliteStoreDidFailDatabaseIntegrityCheck(KRTSQLiteStore&, std::function<void()> completionHandler) {
    // Removing a file that does not exist is no error for std::filesystem, so the log entry stands
    // for a real failure. The handler is called in both cases.
    std::error_code error;
    fs::remove(databaseURL_, error);
    if (error)
        linkMetadataCacheLog().error(
            "Failed to remove corrupted database at {}, error: {}",
            {Pub(databaseURL_.string()),
             Pub(siteMetadataErrorDescription(error))});
    completionHandler();
}

// Nothing to do here: openMetadataDatabase() recognises the in-memory store by its URL when the
// open reports its status.
void KRTLPLinkMetadataCache::sqliteStoreDidFallBackToInMemoryStore(KRTSQLiteStore&) {}

// MARK: - Reading

void KRTLPLinkMetadataCache::getMetadataInfoForURLString(std::string urlString, std::function<void(Info)> completionHandler) {
    // An empty string is answered on the caller's thread, before the call returns. Other strings
    // are formatted into the key form that writing, reusing and removing use too, so that all of
    // them meet on the same row.
    if (urlString.empty()) {
        linkMetadataCacheLog().error("Failed to get LP metadata info. Specified URL string is empty.");
        completionHandler(std::nullopt);
        return;
    }
    internalQueue_->async([this, self = shared_from_this(), key = lumora_stringByFormattingForFaviconDatabase(urlString),
                           completionHandler = std::move(completionHandler)]() mutable {
        getInfoForKey(key, std::move(completionHandler));
    });
}

// Without an index this does nothing, and the record is read from the database next time. A record
// already there for the key is replaced.
void KRTLPLinkMetadataCache::indexRecord(const std::string& key, const KRTLPLinkMetadataInfo& info) {
    std::lock_guard lock(indexMutex_);
    if (urlStringsToMetadataInfo_) urlStringsToMetadataInfo_->insert_or_assign(key, info);
}

// Keys that are not in the index are passed over, so callers need not check first.
void KRTLPLinkMetadataCache::forgetIndexedKeys(const std::vector<std::string>& keys) {
    std::lock_guard lock(indexMutex_);
    if (urlStringsToMetadataInfo_)
        for (const auto& key : keys) urlStringsToMetadataInfo_->erase(key);
}

// Must run on the internal queue, as it reads metadataDatabase_. The index is asked first. Once it
// is prewarmed a miss is final, because the index then stands for all rows; before that, a miss
// goes on to the database.
void KRTLPLinkMetadataCache::getInfoForKey(const std::string& key, std::function<void(Info)> completionHandler) {
    Info mapped;
    bool prewarmed = false;
    {
        // The lock covers only the copying. The purge below takes indexMutex_ again through
        // forgetIndexedKeys(), and the handler is foreign code that should not run under it.
        std::lock_guard lock(indexMutex_);
        if (urlStringsToMetadataInfo_) {
            if (auto found = urlStringsToMetadataInfo_->find(key); found != urlStringsToMetadataInfo_->end()) mapped = found->second;
        }
        prewarmed = isInMemoryStorePrewarmed_;
    }
    if (mapped || prewarmed) {
        // For a prewarmed miss `mapped` is empty, which isExpired() calls not expired, so the
        // handler gets an empty answer and nothing is purged.
        if (isExpired(mapped)) {
            purgeURLKeys({key}, [completionHandler](bool) { completionHandler(std::nullopt); });
        } else {
            completionHandler(mapped);
        }
        return;
    }
    if (!metadataDatabase_) {
        completionHandler(std::nullopt);
        return;
    }
    std::weak_ptr<KRTLPLinkMetadataCache> weakSelf = weak_from_this();
    metadataDatabase_->getMetadataInfoForURLString(key, [weakSelf, key, completionHandler](Info info) {
        if (!info) return completionHandler(std::nullopt);
        auto cache = weakSelf.lock();
        if (!cache) return completionHandler(info);
        // The store's callback goes back to the internal queue because purgeURLKeys() reads the
        // store members. An expired row is removed by the very lookup that finds it, and the
        // caller sees a miss.
        cache->internalQueue_->async([cache, key, info, completionHandler] {
            if (cache->isExpired(info)) {
                cache->purgeURLKeys({key}, [completionHandler](bool) { completionHandler(std::nullopt); });
                return;
            }
            cache->indexRecord(key, *info);
            completionHandler(info);
        });
    });
}

// True means that a blob is expected, not that its file was seen. getMetadataWithInfo() can still
// answer nothing if the archive has no entry or the file cannot be read.
bool KRTLPLinkMetadataCache::isMetadataCachedWithInfo(const KRTLPLinkMetadataInfo& info) const {
    return storesMetadataOnDisk() && info.uuidString() && !info.uuidString()->empty();
}

void KRTLPLinkMetadataCache::getMetadataWithInfo(KRTLPLinkMetadataInfo info,
                                                 std::function<void(std::optional<outside::Data>)> completionHandler) {
    if (!isMetadataCachedWithInfo(info)) {
        completionHandler(std::nullopt);
        return;
    }
    internalQueue_->async([this, self = shared_from_this(), uuid = *info.uuidString(), completionHandler] {
        // Tested again because a close may have dropped the archive between the check above and
        // this block.
        if (!metadataDiskCache_) return completionHandler(std::nullopt);
        metadataDiskCache_->getEntryURLForKeyString(uuid, [completionHandler](std::optional<fs::path> url) {
            if (!url) return completionHandler(std::nullopt);
            auto bytes = outside::readFile(*url, KRTOnDiskDataCache::maximumEntrySize);
            completionHandler(bytes ? std::optional<outside::Data>(std::move(*bytes)) : std::nullopt);
        });
    });
}

// MARK: - Writing

void KRTLPLinkMetadataCache::setMetadata(outside::Data metadata, std::string urlString, outside::Date lastFetchDate,
                                         bool lastFetchDidSucceed, bool metadataHasImage, bool lastFetchUsedWebView,
                                         std::function<void(Info)> completionHandler) {
    if (urlString.empty()) {
        linkMetadataCacheLog().error("Failed to set LP metadata. Specified URL string is empty.");
        completionHandler(std::nullopt);
        return;
    }
    const auto key = lumora_stringByFormattingForFaviconDatabase(urlString);
    std::weak_ptr<KRTLPLinkMetadataCache> weakSelf = weak_from_this();
    // The previous record is read first because writeRecord() needs to know whether it had an
    // image. If it has expired, this lookup purges it and yields none, so an old image has no say
    // in the new write.
    getMetadataInfoForURLString(key, [=, metadata = std::move(metadata)](Info previous) mutable {
        auto cache = weakSelf.lock();
        if (!cache) return completionHandler(previous);
        cache->internalQueue_->async([=, metadata = std::move(metadata)]() mutable {
            cache->writeRecord(std::move(metadata), key, lastFetchDate, lastFetchDidSucceed, metadataHasImage,
                               lastFetchUsedWebView, previous, completionHandler);
        });
    });
}

void KRTLPLinkMetadataCache::writeRecord(outside::Data metadata, std::string key, outside::Date lastFetchDate,
                                         bool lastFetchDidSucceed, bool metadataHasImage, bool lastFetchUsedWebView,
                                         Info previous, std::function<void(Info)> completionHandler) {
    if (!metadataDatabase_) return completionHandler(std::nullopt);
    // The image flag sticks. If the previous record had an image and the new metadata has none,
    // hasImage is still true: the row gets the new fetch date, and the blob with the image is
    // kept, as the test further down skips the archive.
    const bool previousHadImage = previous && previous->metadataHasImage();
    const bool hasImage = metadataHasImage || previousHadImage;
    std::weak_ptr<KRTLPLinkMetadataCache> weakSelf = weak_from_this();
    metadataDatabase_->linkAndUpdateMetadataInfoForURLString(
        key, lastFetchDate, lastFetchDidSucceed, hasImage, lastFetchUsedWebView,
        [=, metadata = std::move(metadata)](Info record) mutable {
            auto cache = weakSelf.lock();
            // With the cache gone the blob will not be stored, so the record is handed back
            // without the UUID that would promise one.
            if (!cache) return completionHandler(record ? Info(record->copyWithoutUUID()) : std::nullopt);
            cache->internalQueue_->async([=, metadata = std::move(metadata)]() mutable {
                if (!record) {
                    // The row's state is unknown after a failed write, so the index must not go on
                    // answering with the old record.
                    cache->forgetIndexedKeys({key});
                    linkMetadataCacheLog().error("Skipping LP metadata disk cache write due to failed database write at {}",
                                                 {Pub(cache->databaseURL_.string())});
                    return completionHandler(std::nullopt);
                }
                cache->indexRecord(key, *record);
                // Three cases update the row and leave the archive alone: a failed fetch, metadata
                // without an image over one that had it, and a cache without an archive. They
                // count as complete writes and go on to eviction.
                if (!lastFetchDidSucceed || (!metadataHasImage && previousHadImage) || !cache->metadataDiskCache_)
                    return cache->endOfWrite(*record, completionHandler);
                // An archive that is saving for the end takes no entry and would never answer:
                // the blob counts as a failed write.
                if (cache->metadataDiskCache_->isTerminating())
                    return cache->failedArchiveWrite(*record, [completionHandler] { completionHandler(std::nullopt); });
                // Without a UUID there is no key to store the blob under. The row stands, and the
                // caller gets the record as it is.
                if (!record->uuidString()) {
                    linkMetadataCacheLog().error(
                        "Skipping LP metadata disk cache write despite successful fetch due to failed UUID write to database at {}",
                        {Pub(cache->databaseURL_.string())});
                    return completionHandler(record);
                }
                cache->metadataDiskCache_->setEntry(
                    std::make_shared<const outside::Data>(std::move(metadata)), *record->uuidString(),
                    [weakSelf, record = *record, completionHandler](bool success, std::optional<outside::Error>) {
                        // If the cache is gone, the UUID stays in the answer only when the blob
                        // was really stored. Otherwise a failed blob takes its row with it and the
                        // caller gets nothing.
                        auto cache = weakSelf.lock();
                        if (!cache) return completionHandler(success ? Info(record) : Info(record.copyWithoutUUID()));
                        if (success) return cache->endOfWrite(record, completionHandler);
                        cache->failedArchiveWrite(record, [completionHandler] { completionHandler(std::nullopt); });
                    });
            });
        });
}

// Repeats eviction passes until one reports that it evicted nothing, then answers with the record
// written. Two evictions therefore take three passes: true, true, false. The stack does not grow
// with them, since evictOnce() starts each pass in a new block on the queue.
void KRTLPLinkMetadataCache::endOfWrite(KRTLPLinkMetadataInfo info, std::function<void(Info)> completionHandler) {
    if (!evictionEnabled_) return completionHandler(info);
    std::weak_ptr<KRTLPLinkMetadataCache> weakSelf = weak_from_this();
    evictOnce([weakSelf, info, completionHandler](bool evicted) {
        auto cache = weakSelf.lock();
        if (evicted && cache) return cache->endOfWrite(info, completionHandler);
        completionHandler(info);
    });
}

void KRTLPLinkMetadataCache::evictOnce(std::function<void(bool)> completionHandler) {
    internalQueue_->async([this, self = shared_from_this(), completionHandler] {
        if (!metadataDatabase_) return completionHandler(false);
        std::weak_ptr<KRTLPLinkMetadataCache> weakSelf = weak_from_this();
        metadataDatabase_->performLRUEvictionIfNecessaryWithMaximumNumberOfEntries(
            maximumNumberOfEntries_, [weakSelf, completionHandler](std::optional<KRTLPLinkMetadataSQLiteStore::Infos> evicted) {
                // No rows, or a first row without a UUID, ends the passes in endOfWrite().
                if (!evicted || evicted->empty() || !evicted->front().uuidString()) return completionHandler(false);
                auto cache = weakSelf.lock();
                if (!cache) return completionHandler(true);
                cache->internalQueue_->async([cache, evicted = std::move(*evicted), completionHandler] {
                    // The rows of one pass are treated as sharing one blob: each of their URL
                    // strings leaves the index, while the archive is asked to remove just the
                    // first row's UUID.
                    std::vector<std::string> keys;
                    for (const auto& info : evicted) keys.push_back(info.urlString());
                    cache->forgetIndexedKeys(keys);
                    if (!cache->metadataDiskCache_) return completionHandler(true);
                    cache->metadataDiskCache_->removeEntriesForKeyStrings({*evicted.front().uuidString()},
                                                                          [completionHandler] { completionHandler(true); });
                });
            });
    });
}

// Undoes the row of a blob that could not be stored. All rows with that UUID go, not just the one
// written, and their URL strings leave the index; otherwise a lookup would hand out a UUID with no
// blob behind it.
void KRTLPLinkMetadataCache::failedArchiveWrite(const KRTLPLinkMetadataInfo& info, std::function<void()> completionHandler) {
    if (!info.uuidString() || !metadataDatabase_) return completionHandler();
    std::weak_ptr<KRTLPLinkMetadataCache> weakSelf = weak_from_this();
    metadataDatabase_->removeAllMetadataInfoWithUUID(*info.uuidString(), [weakSelf, completionHandler](auto removed) {
        auto cache = weakSelf.lock();
        if (!cache) return completionHandler();
        cache->internalQueue_->async([cache, removed, completionHandler] {
            std::vector<std::string> keys;
            for (const auto& record : removed) keys.push_back(record.urlString());
            cache->forgetIndexedKeys(keys);
            completionHandler();
        });
    });
}

void KRTLPLinkMetadataCache::reuseMetadataOfURLString(std::string sourceURLString, std::string forURLString,
                                                      std::function<void(bool)> completionHandler) {
    if (sourceURLString.empty() || forURLString.empty()) {
        linkMetadataCacheLog().error("Failed to reuse LP metadata. Source or target URL string is empty.");
        completionHandler(false);
        return;
    }
    // No blob is read or written here: the store links the target to the source's record, and the
    // result is indexed under the target. The answer is false when the store gives no record or
    // there is no store.
    internalQueue_->async([this, self = shared_from_this(), source = lumora_stringByFormattingForFaviconDatabase(sourceURLString),
                           target = lumora_stringByFormattingForFaviconDatabase(forURLString), completionHandler] {
        if (!metadataDatabase_) return completionHandler(false);
        std::weak_ptr<KRTLPLinkMetadataCache> weakSelf = weak_from_this();
        metadataDatabase_->linkURLString(target, source, [weakSelf, target, completionHandler](Info record) {
            if (!record) return completionHandler(false);
            auto cache = weakSelf.lock();
            if (!cache) return completionHandler(true);
            cache->internalQueue_->async([cache, target, record, completionHandler] {
                cache->indexRecord(target, *record);
                completionHandler(true);
            });
        });
    });
}

// MARK: - Removing

void KRTLPLinkMetadataCache::purgeURLKeys(std::vector<std::string> keys, std::function<void(bool)> completionHandler) {
    if (keys.empty()) return completionHandler(true);
    // The index is cleared before the rows, so a lookup cannot be answered from it while the
    // removal is on its way. This happens even when there is no database and the answer is false.
    forgetIndexedKeys(keys);
    if (!metadataDatabase_) return completionHandler(false);
    std::weak_ptr<KRTLPLinkMetadataCache> weakSelf = weak_from_this();
    metadataDatabase_->removeMetadataInfoForURLStrings(std::move(keys), [weakSelf, completionHandler](auto orphans) {
        // The archive removes just the keys that the store hands back; when there are none, the
        // blobs stay and the purge is complete.
        if (orphans.empty()) return completionHandler(true);
        auto cache = weakSelf.lock();
        if (!cache) return completionHandler(false);
        cache->internalQueue_->async([cache, orphans, completionHandler] {
            if (!cache->metadataDiskCache_) return completionHandler(true);
            cache->metadataDiskCache_->removeEntriesForKeyStrings(orphans, [completionHandler] { completionHandler(true); });
        });
    });
}

void KRTLPLinkMetadataCache::removeMetadataWithURLString(std::string urlString, std::function<void(bool)> completionHandler) {
    if (urlString.empty()) {
        linkMetadataCacheLog().error("Failed to remove LP metadata. Specified URL string is empty.");
        completionHandler(false);
        return;
    }
    auto key = lumora_stringByFormattingForFaviconDatabase(urlString);
    // purgeURLKeys() reads the store members, so it is called on the internal queue.
    internalQueue_->async([this, self = shared_from_this(), key = std::move(key), completionHandler] { purgeURLKeys({key}, completionHandler); });
}

void KRTLPLinkMetadataCache::removeAllMetadataWithCompletionHandler(std::function<void(bool)> completionHandler) {
    // Empties the index but keeps it, and leaves the prewarmed flag as it is: a prewarmed cache
    // goes on answering misses without asking the database.
    const auto clearIndex = [this] {
        std::lock_guard lock(indexMutex_);
        if (urlStringsToMetadataInfo_) urlStringsToMetadataInfo_->clear();
    };
    internalQueue_->async([this, self = shared_from_this(), clearIndex, completionHandler] {
        clearIndex();
        if (!metadataDatabase_) return completionHandler(false);
        std::weak_ptr<KRTLPLinkMetadataCache> weakSelf = weak_from_this();
        metadataDatabase_->removeAllMetadataInfoWithCompletionHandler([weakSelf, completionHandler](bool) {
            auto cache = weakSelf.lock();
            if (!cache) return completionHandler(false);
            cache->internalQueue_->async([cache, completionHandler] {
                if (cache->metadataDiskCache_) cache->metadataDiskCache_->reset();
                completionHandler(true);
            });
        });
    });
}

void KRTLPLinkMetadataCache::prewarmInMemoryStoreWithCompletionHandler(std::function<void()> completionHandler) {
    internalQueue_->async([this, self = shared_from_this(), completionHandler] {
        bool prewarmed = false;
        {
            std::lock_guard lock(indexMutex_);
            prewarmed = isInMemoryStorePrewarmed_;
        }
        // A second prewarm is answered at once, and so is one without a database, which leaves the
        // flag unset so that a later call can try again.
        if (prewarmed || !metadataDatabase_) return completionHandler();
        std::weak_ptr<KRTLPLinkMetadataCache> weakSelf = weak_from_this();
        metadataDatabase_->getAllMetadataInfoWithCompletionHandler([weakSelf, completionHandler](auto all) {
            auto cache = weakSelf.lock();
            if (!cache) return completionHandler();
            cache->internalQueue_->async([cache, all = std::move(all), completionHandler] {
                // The rows are split by age. Expired ones stay out of the index and are then
                // purged from the stores.
                Index unexpired;
                std::vector<std::string> expired;
                for (const auto& info : all) {
                    if (cache->isExpired(info)) {
                        expired.push_back(info.urlString());
                    } else {
                        unexpired.insert_or_assign(info.urlString(), info);
                    }
                }
                {
                    std::lock_guard lock(cache->indexMutex_);
                    cache->urlStringsToMetadataInfo_ = std::move(unexpired);
                    // With expired rows left, the flag waits for their purge. Of three rows with
                    // one expired, two are indexed now, and until the purge ends a miss still goes
                    // to the database.
                    if (expired.empty()) cache->isInMemoryStorePrewarmed_ = true;
                }
                if (expired.empty()) return completionHandler();
                std::weak_ptr<KRTLPLinkMetadataCache> weakCache = cache;
                // The result of the purge does not matter for the flag: the expired rows are not
                // in the index, so a lookup for them is a miss either way.
                cache->purgeURLKeys(std::move(expired), [weakCache, completionHandler](bool) {
                    auto again = weakCache.lock();
                    if (!again) return completionHandler();
                    again->internalQueue_->async([again, completionHandler] {
                        {
                            std::lock_guard lock(again->indexMutex_);
                            again->isInMemoryStorePrewarmed_ = true;
                        }
                        completionHandler();
                    });
                });
            });
        });
    });
}
