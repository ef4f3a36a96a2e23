// A store of opaque data entries addressed by key strings its owner chooses, with a small
// dictionary of settings beside them, and the delegate that hears what happened to entries.
// What thread each call may come from is the implementation's to say (see KRTOnDiskDataCache).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/Value.h"

// An entry's bytes, shared and immutable; null stands for "no entry".
using KRTDataCacheEntry = std::shared_ptr<const outside::Data>;

class KRTDataCache;

// Every notification is optional: the defaults do nothing.
class KRTDataCacheDelegate {
public:
    virtual ~KRTDataCacheDelegate() = default;
    // The settings are loaded; sent once, at the end of setUp().
    virtual void dataCacheDidSetUp(KRTDataCache& /*cache*/) {}
    // A load or a store finished; a null entry means that no entry file exists.
    virtual void dataCacheDidLoadEntryForKeyString(KRTDataCache& /*cache*/, const KRTDataCacheEntry& /*entry*/,
                                                   const std::string& /*keyString*/) {}
    // A store failed.
    virtual void dataCacheDidFailToLoadEntryForKeyStringError(KRTDataCache& /*cache*/,
                                                              const std::string& /*keyString*/,
                                                              const std::optional<outside::Error>& /*error*/) {}
    virtual void dataCacheDidReset(KRTDataCache& /*cache*/) {}
};

enum class KRTOnDiskDataCacheEntryState : std::int64_t {
    KRTOnDiskDataCacheEntryStateNotLoaded = 0,
    KRTOnDiskDataCacheEntryStateMissing = 1,
    KRTOnDiskDataCacheEntryStateLoaded = 2,
};

class KRTDataCache {
public:
    using EntryURLHandler = std::function<void(std::optional<std::filesystem::path>)>;
    using SetEntryHandler = std::function<void(bool success, std::optional<outside::Error> error)>;

    virtual ~KRTDataCache() = default;

    virtual void setUp() = 0;
    virtual void savePendingChangesBeforeTearDown() = 0;
    virtual void reset() = 0;
    virtual std::optional<outside::Value> settingForKey(const std::string& key) = 0;
    virtual void setSetting(std::optional<outside::Value> setting, const std::string& key) = 0;
    virtual KRTDataCacheEntry requestEntryForKeyString(const std::string& keyString) = 0;
    virtual void getEntryURLForKeyString(const std::string& keyString, EntryURLHandler completionHandler) = 0;
    virtual void setEntry(KRTDataCacheEntry entry, const std::string& keyString, SetEntryHandler completionHandler) = 0;
    virtual void removeEntriesForKeyStrings(std::vector<std::string> keyStrings, std::function<void()> completionHandler) = 0;
    virtual void removeEntriesForKeyStringsNotIncludedIn(std::set<std::string> keyStrings,
                                                         std::function<void()> completionHandler) = 0;
    virtual KRTOnDiskDataCacheEntryState entryStateForKeyString(const std::string& keyString) = 0;
    virtual bool isTerminating() const = 0;
    virtual std::shared_ptr<KRTDataCacheDelegate> dataCacheDelegate() const = 0;
    virtual void setDataCacheDelegate(std::weak_ptr<KRTDataCacheDelegate> delegate) = 0;
};
