/*
 * Keeps opaque entries as files, with recent ones also held in memory, and a settings dictionary
 * that is read once and written back in batches. A lookup answers from memory or returns null and
 * queues a read; the result comes back to the internal queue, where the state is updated and the
 * delegate told. Stores and removals take the same path: check the terminating flag, do the file
 * work on the disk-access queue, then hop back to the internal queue. Queued blocks hold a shared
 * pointer to the cache, so it outlives the work it has started.
 */
#include "Panemoor/SiteMetadata/KRTOnDiskDataCache.h"

#include <cstdio>
#include <system_error>

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTCoalescedAsynchronousWriter.h"
#include "Outside/Marrowin/Support/KRTStringRoutines.h"
#include "Outside/Velloway/StartPageBackgrounds/KRTStartPageBackgroundFiles.h"

namespace fs = std::filesystem;
using outside::log::Pub;
using outside::log::Priv;

namespace {

const outside::log::Handle& onDiskDataCacheLog() {
    static const outside::log::Handle handle("com.zantic.Marrowin", "SiteMetadata");
    return handle;
}

// The object's address makes the labels of several caches distinct, and the role tells the two
// queues of one cache apart.
std::string onDiskDataCacheQueueLabel(const void* cache, const char* role) {
    char address[32];
    std::snprintf(address, sizeof address, "%p", cache);
    return std::string("com.zantic.Lumora.KRTOnDiskDataCache.") + address + "." + role;
}

// Domains and codes only: descriptions of file errors quote paths.
std::string onDiskDataCacheErrorText(const outside::Error& error) { return lumora_privacyPreservingDescription(error); }

// Keeps only the numeric code, so the path that a file system error may mention never enters the
// error.
outside::Error onDiskDataCacheFileError(const std::error_code& code) {
    return outside::Error("com.zantic.outside.POSIXError", code.value());
}

}  // namespace

// The in-memory store starts engaged to match isInMemoryCacheEnabled_, which starts true; the two
// must agree. No file is touched here: reading begins with setUp().
KRTOnDiskDataCache::KRTOnDiskDataCache(fs::path cacheDirectoryURL)
    : cacheDirectoryURL_(std::move(cacheDirectoryURL)),
      internalQueue_(outside::dispatch::Queue::makeSerial(onDiskDataCacheQueueLabel(this, "internalQueue"),
                                                          outside::dispatch::QoS::Utility)),
      diskAccessQueue_(outside::dispatch::Queue::makeSerial(onDiskDataCacheQueueLabel(this, "diskAccessQueue"),
                                                            outside::dispatch::QoS::Utility)),
      entriesForKeyStringsCache_(std::in_place) {}

KRTOnDiskDataCache::~KRTOnDiskDataCache() = default;

// A hit counts as a use. Splicing moves the key's node to the front without copying it and without
// invalidating the iterator stored beside the entry.
KRTDataCacheEntry KRTOnDiskDataCache::InMemoryEntries::find(const std::string& keyString) {
    auto found = entries_.find(keyString);
    if (found == entries_.end()) return nullptr;
    recency_.splice(recency_.begin(), recency_, found->second.second);
    return found->second.first;
}

// Replaces any copy already held, so the byte count never includes one key twice. A null or
// oversized entry therefore also drops the older copy. The size must be added before the entry is
// moved into the map.
void KRTOnDiskDataCache::InMemoryEntries::put(const std::string& keyString, KRTDataCacheEntry entry) {
    erase(keyString);
    if (!entry || entry->size() > inMemoryCacheByteLimit) return;
    recency_.push_front(keyString);
    bytes_ += entry->size();
    // With a 32 MiB bound, holding 20 MiB and adding 15 MiB gives 35 MiB, so the older entry goes
    // and 15 MiB remain. The new entry is at the front and fits by itself, so the loop ends before
    // the list is empty.
    entries_.emplace(keyString, std::make_pair(std::move(entry), recency_.begin()));
    while (bytes_ > inMemoryCacheByteLimit) erase(recency_.back());
}

// The argument may refer to the very list node removed here, as it does when put() trims the
// oldest entry. After the node is gone the key must not be read again, which is why the map entry
// is erased by iterator and not by key.
void KRTOnDiskDataCache::InMemoryEntries::erase(const std::string& keyString) {
    auto found = entries_.find(keyString);
    if (found == entries_.end()) return;
    bytes_ -= found->second.first->size();
    recency_.erase(found->second.second);
    entries_.erase(found);
}

void KRTOnDiskDataCache::InMemoryEntries::clear() {
    entries_.clear();
    recency_.clear();
    bytes_ = 0;
}

// Reads only a constant member, so it needs neither queue. The result says nothing about whether
// the file exists.
fs::path KRTOnDiskDataCache::entryFileURL(const std::string& keyString) const {
    return cacheDirectoryURL_ / lumora_md5Hash(keyString);
}

// The strong pointer returned keeps the delegate alive for the length of a notification; it is
// null once the delegate is gone or if none was set.
std::shared_ptr<KRTDataCacheDelegate> KRTOnDiskDataCache::dataCacheDelegate() const {
    std::lock_guard lock(delegateMutex_);
    return dataCacheDelegate_.lock();
}

void KRTOnDiskDataCache::setDataCacheDelegate(std::weak_ptr<KRTDataCacheDelegate> delegate) {
    std::lock_guard lock(delegateMutex_);
    dataCacheDelegate_ = std::move(delegate);
}

// The mutex is already released when the callback runs, so a delegate may replace itself from
// inside a notification without deadlock.
template <typename F>
void KRTOnDiskDataCache::notifyDelegate(F&& send) {
    if (auto delegate = dataCacheDelegate()) send(*delegate);
}

void KRTOnDiskDataCache::setUp() {
    std::weak_ptr<KRTOnDiskDataCache> weakSelf = weak_from_this();
    internalQueue_->async([this, self = shared_from_this(), weakSelf] {
        pendingKeyStringRequests_.clear();
        // The cache owns the writer and the writer keeps this callback, so the callback holds the
        // cache weakly; a strong pointer would form a cycle and neither would be freed.
        cacheSettingsWriter_ = std::make_shared<KRTCoalescedAsynchronousWriter>(
            "SiteMetadataCacheSetting", cacheDirectoryURL_ / settingsFileName, internalQueue_,
            [weakSelf]() -> std::optional<outside::Data> {
                auto cache = weakSelf.lock();
                if (!cache) return std::nullopt;
                auto bytes = outside::plist::encode(outside::Value(cache->cacheSettings_), outside::plist::Format::Binary);
                if (!bytes) {
                    // The settings themselves, as a private argument (shown only where private data is).
                    auto settingsText = outside::json::encode(outside::Value(cache->cacheSettings_));
                    onDiskDataCacheLog().error("Could not generate plist data with cache settings: {}, error: {}",
                                               {Priv(settingsText ? *settingsText : std::string("?")),
                                                Pub(onDiskDataCacheErrorText(bytes.error()))});
                    return std::nullopt;
                }
                return std::move(*bytes);
            });
        dispatchDiskAccessBlock([this, self] {
            // A settings file that is absent, unreadable or not a dictionary leaves this empty,
            // and setup still completes with its notification.
            outside::Value::Dictionary settings;
            if (auto bytes = outside::readFile(cacheDirectoryURL_ / settingsFileName, maximumEntrySize)) {
                if (auto value = outside::plist::decode(*bytes); value && value->isDictionary())
                    settings = *value->asDictionary();
            }
            internalQueue_->async([this, self, settings = std::move(settings)]() mutable {
                // Replaces the whole dictionary, so a setting made before this point is lost; that
                // is why callers wait for dataCacheDidSetUp.
                cacheSettings_ = std::move(settings);
                notifyDelegate([&](KRTDataCacheDelegate& delegate) { delegate.dataCacheDidSetUp(*this); });
            });
        });
    });
}

// Once termination has begun the block is dropped, and with it any completion handler it would
// have called.
void KRTOnDiskDataCache::dispatchDiskAccessBlock(std::function<void()> block) {
    if (terminating_.load()) return;
    // Every queued disk operation keeps the process from being ended abruptly until it is over.
    auto guard = std::make_shared<Velloway::SuddenTerminationDisabler>("com.zantic.Velloway.KRTOnDiskDataCache");
    diskAccessQueue_->async([block = std::move(block), guard]() mutable {
        block();
        // Releases the guard as soon as the work is over, without depending on when the queue
        // destroys the closure.
        guard.reset();
    });
}

// Null means "not in memory", not "no such entry": the answer follows through the delegate. While
// the in-memory copies are disabled, every request returns null and the entry arrives only that
// way.
KRTDataCacheEntry KRTOnDiskDataCache::requestEntryForKeyString(const std::string& keyString) {
    if (terminating_.load()) return nullptr;
    return internalQueue_->syncResult([&]() -> KRTDataCacheEntry {
        if (entriesForKeyStringsCache_) {
            if (auto found = entriesForKeyStringsCache_->find(keyString)) return found;
        }
        // The insertion succeeds only for the first request of a key; later ones share its read
        // and its single notification. loadFinished() and storeFailed() remove the mark, after
        // which a new request reads the disk again.
        if (pendingKeyStringRequests_.insert(keyString).second) {
            dispatchDiskAccessBlock([this, self = shared_from_this(), keyString] {
                KRTDataCacheEntry entry;
                if (auto bytes = outside::readFile(entryFileURL(keyString), maximumEntrySize))
                    entry = std::make_shared<const outside::Data>(std::move(*bytes));
                internalQueue_->async([this, self, entry, keyString] { loadFinished(entry, keyString); });
            });
        }
        return nullptr;
    });
}

// Ends both reads and successful stores. The state is brought up to date before the delegate is
// told, and a null entry records the key as missing.
void KRTOnDiskDataCache::loadFinished(const KRTDataCacheEntry& entry, const std::string& keyString) {
    if (!entry) {
        missingEntryKeyStrings_.insert(keyString);
    } else {
        if (entriesForKeyStringsCache_) entriesForKeyStringsCache_->put(keyString, entry);
        missingEntryKeyStrings_.erase(keyString);
    }
    pendingKeyStringRequests_.erase(keyString);
    notifyDelegate([&](KRTDataCacheDelegate& delegate) {
        delegate.dataCacheDidLoadEntryForKeyString(*this, entry, keyString);
    });
}

// Clears the pending mark as well, so that a later request for the key can start a read.
void KRTOnDiskDataCache::storeFailed(const std::string& keyString, const std::optional<outside::Error>& error) {
    missingEntryKeyStrings_.insert(keyString);
    pendingKeyStringRequests_.erase(keyString);
    notifyDelegate([&](KRTDataCacheDelegate& delegate) {
        delegate.dataCacheDidFailToLoadEntryForKeyStringError(*this, keyString, error);
    });
}

// A null entry is not a removal: nothing is written and the handler is not called. Otherwise the
// entry becomes visible in memory only after its file has been written.
void KRTOnDiskDataCache::setEntry(KRTDataCacheEntry entry, const std::string& keyString,
                                  SetEntryHandler completionHandler) {
    if (terminating_.load() || !entry) return;
    dispatchDiskAccessBlock([this, self = shared_from_this(), entry, keyString, completionHandler] {
        // Every outcome goes through here, because the bookkeeping belongs to the internal queue.
        // The delegate hears of it first, then the completion handler, both on that queue.
        auto finish = [this, self, keyString, completionHandler](bool success, KRTDataCacheEntry stored,
                                                                 std::optional<outside::Error> error) {
            internalQueue_->async([this, self, keyString, completionHandler, success, stored, error] {
                if (success) {
                    loadFinished(stored, keyString);
                } else {
                    storeFailed(keyString, error);
                }
                if (completionHandler) completionHandler(success, error);
            });
        };
        // Done for each store, since nothing before the first one needs to have created the
        // directory.
        if (auto status = outside::createDirectories(cacheDirectoryURL_); !status) {
            onDiskDataCacheLog().error("Error \"{}\" trying to create entry cache folder.",
                                       {Pub(onDiskDataCacheErrorText(status.error()))});
            finish(false, nullptr, status.error());
            return;
        }
        const auto file = entryFileURL(keyString);
        char entryAddress[32];
        std::snprintf(entryAddress, sizeof entryAddress, "%p", static_cast<const void*>(entry.get()));
        // Only the entry's address and length are logged openly; the location is marked private
        // and the key is not logged.
        onDiskDataCacheLog().debug("Saving entry {} <entry data length = {}> to location {}",
                                   {Pub(std::string(entryAddress)), Pub(entry->size()), Priv(file.string())});
        if (auto status = outside::writeFileAtomically(file, *entry); !status) {
            onDiskDataCacheLog().error("Error \"{}\" trying to write entry cache folder.",
                                       {Pub(onDiskDataCacheErrorText(status.error()))});
            finish(false, nullptr, std::nullopt);
            return;
        }
        finish(true, entry, std::nullopt);
    });
}

void KRTOnDiskDataCache::getEntryURLForKeyString(const std::string& keyString, EntryURLHandler completionHandler) {
    if (terminating_.load()) {
        // Here the handler runs at once on the caller's thread; in the normal case it runs later
        // on the internal queue.
        if (completionHandler) completionHandler(std::nullopt);
        return;
    }
    dispatchDiskAccessBlock([this, self = shared_from_this(), keyString, completionHandler] {
        std::optional<fs::path> url = entryFileURL(keyString);
        std::error_code ignored;
        // The error code overload does not throw, and a failed check counts as "no file". Running
        // on the disk-access queue, the check sees the results of stores and removals queued
        // before it.
        if (!fs::exists(*url, ignored)) url.reset();
        internalQueue_->async([url, completionHandler] {
            if (completionHandler) completionHandler(url);
        });
    });
}

void KRTOnDiskDataCache::removeEntriesForKeyStrings(std::vector<std::string> keyStrings,
                                                    std::function<void()> completionHandler) {
    if (terminating_.load()) return;
    dispatchDiskAccessBlock([this, self = shared_from_this(), keyStrings = std::move(keyStrings), completionHandler] {
        for (const auto& key : keyStrings) {
            std::error_code ignored;
            // A file that is already gone is no error, so unknown or repeated keys do no harm.
            fs::remove(entryFileURL(key), ignored);
        }
        // The in-memory copies go only after the files, so until this block runs a request can
        // still be answered from memory.
        internalQueue_->async([this, self, keyStrings, completionHandler] {
            for (const auto& key : keyStrings) {
                if (entriesForKeyStringsCache_) entriesForKeyStringsCache_->erase(key);
                missingEntryKeyStrings_.insert(key);
            }
            if (completionHandler) completionHandler();
        });
    });
}

void KRTOnDiskDataCache::removeEntriesForKeyStringsNotIncludedIn(std::set<std::string> keyStrings,
                                                                 std::function<void()> completionHandler) {
    if (terminating_.load()) return;
    dispatchDiskAccessBlock([this, self = shared_from_this(), keyStrings = std::move(keyStrings), completionHandler] {
        std::unordered_set<std::string> kept;
        // A key cannot be recovered from a file name, so the keys to keep are hashed and the names
        // compared. An empty set keeps only the settings and names that begin with a dot.
        for (const auto& key : keyStrings) kept.insert(lumora_md5Hash(key));
        // The settings are not an entry: a purge of entries leaves them alone.
        kept.insert(settingsFileName);
        std::error_code listingError;
        // Paths are collected first and deleted afterwards, because changing a directory while
        // iterating over it leaves unspecified what the iterator still returns. If listing fails
        // midway, what was collected so far is still deleted.
        std::vector<fs::path> doomed;
        for (fs::directory_iterator it(cacheDirectoryURL_, listingError), end; !listingError && it != end;
             it.increment(listingError)) {
            const auto name = it->path().filename().string();
            if (name.empty() || name.front() == '.' || kept.count(name)) continue;
            doomed.push_back(it->path());
        }
        for (const auto& path : doomed) {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
        // This handler runs on the disk-access queue, so slow work in it delays the file
        // operations behind it.
        if (completionHandler) completionHandler();
    });
}

KRTOnDiskDataCacheEntryState KRTOnDiskDataCache::entryStateForKeyString(const std::string& keyString) {
    return internalQueue_->syncResult([&] {
        // The missing set is asked first and wins. "Not loaded" covers the rest: never requested,
        // still being read, or dropped from memory to stay within the bound. Asking does not count
        // as a use of the entry.
        if (missingEntryKeyStrings_.count(keyString)) return KRTOnDiskDataCacheEntryState::KRTOnDiskDataCacheEntryStateMissing;
        if (entriesForKeyStringsCache_ && entriesForKeyStringsCache_->contains(keyString))
            return KRTOnDiskDataCacheEntryState::KRTOnDiskDataCacheEntryStateLoaded;
        return KRTOnDiskDataCacheEntryState::KRTOnDiskDataCacheEntryStateNotLoaded;
    });
}

std::optional<outside::Value> KRTOnDiskDataCache::settingForKey(const std::string& key) {
    if (terminating_.load()) return std::nullopt;
    return internalQueue_->syncResult([&]() -> std::optional<outside::Value> {
        if (auto found = cacheSettings_.find(key); found != cacheSettings_.end()) return found->second;
        return std::nullopt;
    });
}

// An empty setting removes the key. The change is applied asynchronously, but a settingForKey()
// made afterwards from the same thread sees it, because both go through the serial internal queue.
void KRTOnDiskDataCache::setSetting(std::optional<outside::Value> setting, const std::string& key) {
    if (terminating_.load()) return;
    internalQueue_->async([this, self = shared_from_this(), setting = std::move(setting), key] {
        if (setting) {
            cacheSettings_[key] = *setting;
        } else {
            cacheSettings_.erase(key);
        }
        // The flag may have been set while this block waited; the final write has then been made
        // and no other is scheduled.
        if (!terminating_.load() && cacheSettingsWriter_) cacheSettingsWriter_->scheduleWrite();
    });
}

void KRTOnDiskDataCache::setIsInMemoryCacheEnabled(bool enabled) {
    // Repeating the current value stops here; otherwise enabling twice would replace the store
    // with an empty one and lose its copies.
    if (isInMemoryCacheEnabled_.exchange(enabled) == enabled) return;
    internalQueue_->sync([&] {
        if (enabled) {
            entriesForKeyStringsCache_.emplace();
        } else {
            entriesForKeyStringsCache_.reset();
        }
    });
}

// Memory is cleared first, then the whole directory is deleted, settings file included, and
// created again empty.
void KRTOnDiskDataCache::reset() {
    internalQueue_->async([this, self = shared_from_this()] {
        cacheSettings_.clear();
        missingEntryKeyStrings_.clear();
        pendingKeyStringRequests_.clear();
        if (entriesForKeyStringsCache_) entriesForKeyStringsCache_->clear();
        dispatchDiskAccessBlock([this, self] {
            std::error_code removeError;
            fs::remove_all(cacheDirectoryURL_, removeError);
            if (removeError) {
                onDiskDataCacheLog().error("Error \"{}\" trying to delete entry cache folder.",
                                           {Pub(onDiskDataCacheErrorText(onDiskDataCacheFileError(removeError)))});
                return;
            }
            if (auto status = outside::createDirectories(cacheDirectoryURL_); !status)
                onDiskDataCacheLog().error("Error \"{}\" trying to create entry cache folder.",
                                           {Pub(onDiskDataCacheErrorText(status.error()))});
        });
        // Sent once the deletion is queued, not finished. Entries stored in response are still
        // kept, as their writes queue behind the deletion.
        notifyDelegate([&](KRTDataCacheDelegate& delegate) { delegate.dataCacheDidReset(*this); });
    });
}

void KRTOnDiskDataCache::savePendingChangesBeforeTearDown() {
    // Waiting on the internal queue lets settings changes queued earlier be applied before the
    // final write. Neither of the cache's queues may call this method, since it would wait for
    // itself.
    internalQueue_->sync([&] {
        terminating_.store(true);
        if (cacheSettingsWriter_) cacheSettingsWriter_->completePendingWriteSynchronously();
    });
    // Disk work queued before the flag was set still runs; wait for it.
    diskAccessQueue_->sync([] {});
}
