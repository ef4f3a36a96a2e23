// A KRTDataCache keeping one file per entry in one directory, named by the MD5 of the entry's
// key (never by the key itself, which may be page text or a URL), and its settings in
// "Settings.plist" (a binary property list) in the same directory.
//
// Two serial queues per cache: the disk-access queue performs every file operation in
// submission order (so a removal queued after a write removes the written file), the internal
// queue owns the in-memory state and sends every delegate notification. requestEntryForKeyString,
// settingForKey, entryStateForKeyString and setIsInMemoryCacheEnabled wait on the internal queue,
// so neither they nor anything that calls them may run on it (a delegate must not call them
// back synchronously). Everything else may be called from any thread.
//
// Order of use: create, set the delegate, optionally disable the in-memory copies, setUp() and
// wait for dataCacheDidSetUp, then use entries; savePendingChangesBeforeTearDown() before the
// owner goes away. After that call every operation is a no-op (lookups answer nothing, and
// completion handlers other than getEntryURLForKeyString's are never called).
//
// Create with std::make_shared.
#pragma once

#include <atomic>
#include <limits>
#include <list>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "Outside/Dispatch/Queue.h"
#include "Panemoor/SiteMetadata/KRTDataCache.h"

class KRTCoalescedAsynchronousWriter;

class KRTOnDiskDataCache : public KRTDataCache, public std::enable_shared_from_this<KRTOnDiskDataCache> {
public:
    // The file name of the settings inside the cache directory.
    static constexpr const char* settingsFileName = "Settings.plist";
    // The platform has no cache that gives memory back under pressure, so the in-memory copies
    // are bounded by their bytes instead: past the bound the entries used longest ago are let go
    // (they read from disk again on the next request). An entry larger than the bound is not
    // held in memory at all.
    static constexpr std::size_t inMemoryCacheByteLimit = 32u << 20;
    // Entry files have no size limit: what was written is read back whole, however large
    // (a limit on reading alone would lose every entry written over it).
    static constexpr std::size_t maximumEntrySize = std::numeric_limits<std::size_t>::max();

    explicit KRTOnDiskDataCache(std::filesystem::path cacheDirectoryURL);
    ~KRTOnDiskDataCache() override;

    void setUp() override;
    void savePendingChangesBeforeTearDown() override;
    void reset() override;
    std::optional<outside::Value> settingForKey(const std::string& key) override;
    void setSetting(std::optional<outside::Value> setting, const std::string& key) override;
    KRTDataCacheEntry requestEntryForKeyString(const std::string& keyString) override;
    void getEntryURLForKeyString(const std::string& keyString, EntryURLHandler completionHandler) override;
    void setEntry(KRTDataCacheEntry entry, const std::string& keyString, SetEntryHandler completionHandler) override;
    void removeEntriesForKeyStrings(std::vector<std::string> keyStrings, std::function<void()> completionHandler) override;
    void removeEntriesForKeyStringsNotIncludedIn(std::set<std::string> keyStrings,
                                                 std::function<void()> completionHandler) override;
    KRTOnDiskDataCacheEntryState entryStateForKeyString(const std::string& keyString) override;
    bool isTerminating() const override { return terminating_.load(); }
    std::shared_ptr<KRTDataCacheDelegate> dataCacheDelegate() const override;
    void setDataCacheDelegate(std::weak_ptr<KRTDataCacheDelegate> delegate) override;

    bool isInMemoryCacheEnabled() const { return isInMemoryCacheEnabled_.load(); }
    void setIsInMemoryCacheEnabled(bool enabled);
    const std::filesystem::path& cacheDirectoryURL() const { return cacheDirectoryURL_; }

    // The file an entry of `keyString` lives in.
    std::filesystem::path entryFileURL(const std::string& keyString) const;

private:
    void dispatchDiskAccessBlock(std::function<void()> block);
    // On the internal queue.
    void loadFinished(const KRTDataCacheEntry& entry, const std::string& keyString);
    void storeFailed(const std::string& keyString, const std::optional<outside::Error>& error);
    template <typename F>
    void notifyDelegate(F&& send);

    // The in-memory copies, most recently used first, within a byte bound. Internal queue only.
    class InMemoryEntries {
    public:
        InMemoryEntries() : bytes_(0) {}
        KRTDataCacheEntry find(const std::string& keyString);
        bool contains(const std::string& keyString) const { return entries_.count(keyString) != 0; }
        void put(const std::string& keyString, KRTDataCacheEntry entry);
        void erase(const std::string& keyString);
        void clear();

    private:
        std::size_t bytes_;
        std::list<std::string> recency_;
        std::unordered_map<std::string, std::pair<KRTDataCacheEntry, std::list<std::string>::iterator>> entries_;
    };

    const std::filesystem::path cacheDirectoryURL_;
    const outside::dispatch::QueuePtr internalQueue_;
    const outside::dispatch::QueuePtr diskAccessQueue_;
    std::atomic<bool> terminating_{false};
    std::atomic<bool> isInMemoryCacheEnabled_{true};

    // Everything below is touched on the internal queue only.
    std::shared_ptr<KRTCoalescedAsynchronousWriter> cacheSettingsWriter_;
    // Present exactly while the in-memory copies are enabled.
    std::optional<InMemoryEntries> entriesForKeyStringsCache_;
    // Keys whose disk read is under way: a second request for one starts no second read.
    std::unordered_set<std::string> pendingKeyStringRequests_;
    // Keys known to have no entry file.
    std::unordered_set<std::string> missingEntryKeyStrings_;
    outside::Value::Dictionary cacheSettings_;

    mutable std::mutex delegateMutex_;
    // Guarded by delegateMutex_: the owner may set it from any thread.
    std::weak_ptr<KRTDataCacheDelegate> dataCacheDelegate_;
};
