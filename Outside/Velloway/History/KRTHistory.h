// The browsing history of one profile: the pages visited, every visit, and the topic tags of
// pages, kept in one SQLite file in the profile's folder.
//
// The items live in memory once loaded; every visit and tag is written to the file as it is
// recorded. Loading starts on the history's queue when the history opens; any call that needs
// the items (waitUntilHistoryHasLoaded, enumeration, lookups) finishes it first on the calling
// thread if it has not finished yet, so nothing waits for a queue to be run.
//
// Thread-safe. The synchronous calls may be made from any thread except
// KRTHistoryItemSynchronizationQueue(); the asynchronous ones run on historyQueue() and call
// their completions there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Base/URL.h"
#include "Outside/Dispatch/Date.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Velloway/History/KRTHistoryItem.h"
#include "Outside/Velloway/History/KRTHistoryTag.h"
#include "Outside/Velloway/History/KRTHistoryVisit.h"

inline constexpr const char* KRTHistoryErrorDomain = "com.zantic.Velloway.KRTHistory";
enum class KRTHistoryErrorCode : std::int64_t {
    // The file could not be opened, read or written.
    databaseError = 1,
    // A tag was asked for a URL the history has no item for.
    noItemForURL = 2,
};

// How fetchTopics orders the tags it answers.
enum class KRTHistoryTopicSortOrder : std::int64_t {
    byIdentifier = 0,
    byNumberOfItems = 1,  // most items first
    byLastVisit = 2,      // newest last visit among the tag's items first
};

class KRTHistory : public std::enable_shared_from_this<KRTHistory> {
public:
    // The file in the profile folder.
    inline static constexpr const char* databaseFileName = "History.db";

    // Opens (creating when needed) the history of the profile whose folder is given; the folder
    // is made (0700) when missing. A file that is not a database, or that fails its integrity
    // check, is set aside as "History.db.corrupt" (".corrupt-2", ...) and a fresh one started.
    static outside::Result<std::shared_ptr<KRTHistory>> openInProfileFolder(const std::filesystem::path& profileFolder);

    // The history of the default profile, once the browser has set it; null before.
    static std::shared_ptr<KRTHistory> existingSharedHistory();
    static void setExistingSharedHistory(std::shared_ptr<KRTHistory> history);

    ~KRTHistory();
    KRTHistory(const KRTHistory&) = delete;
    KRTHistory& operator=(const KRTHistory&) = delete;

    const std::filesystem::path& databaseURL() const { return databaseURL_; }
    // Labelled "com.zantic.Velloway.KRTHistory".
    const outside::dispatch::QueuePtr& historyQueue() const { return queue_; }

    // Returns once the items are in memory.
    void waitUntilHistoryHasLoaded();
    std::size_t numberOfItems();
    // Every item, in the order of first visit; set `stop` to end early. The block runs on the
    // calling thread with no lock held, so it may call back into the history.
    void enumerateItemsUsingBlock(const std::function<void(const std::shared_ptr<KRTHistoryItem>& item, bool& stop)>& block);
    // The item of exactly this URL, or null.
    std::shared_ptr<KRTHistoryItem> itemForURL(const outside::URL& url);

    // Records a visit (now when no time is given) and answers the item, made on the first visit
    // of its URL. A non-empty title replaces the item's title. Fails only when the file cannot
    // be written; the memory is then left as it was.
    outside::Result<std::shared_ptr<KRTHistoryItem>> recordVisit(const outside::URL& url, const std::string& title,
                                                                 std::optional<outside::Date> visitTime = std::nullopt,
                                                                 KRTHistoryVisitAttributes attributes = {});

    // Tags the item of `url` with a topic; a tag of the same identifier gets the newer title and
    // level. Fails with noItemForURL when the URL has no item. On historyQueue().
    void addTagWithIdentifier(std::string identifier, std::string title, outside::URL url, std::int64_t level,
                              std::function<void(outside::Status)> completionHandler);
    // The tags whose items were last visited from `startDate` to `endDate` (inclusive), each
    // with those items; tags with fewer than `minimumItemCount` such items are left out. At most
    // `limit` tags (0: no limit), in `sortOrder` (a KRTHistoryTopicSortOrder; an unknown value
    // orders by identifier). The error is set only when the file could not be read. On
    // historyQueue().
    void fetchTopicsFromStartDate(outside::Date startDate, outside::Date endDate, std::uint64_t limit,
                                  std::uint64_t minimumItemCount, std::int64_t sortOrder,
                                  std::function<void(std::vector<KRTHistoryTag> tags, std::optional<outside::Error> error)>
                                      completionHandler);

    // The high-level domains of the http and https pages visited after `startDate` and before
    // `endDate` (both exclusive), only from visits of this device when asked. None when the file
    // could not be read. On historyQueue().
    void getHighLevelDomainsVisitedFromStartDate(outside::Date startDate, outside::Date endDate, bool onlyFromThisDevice,
                                                 std::function<void(std::optional<std::set<std::string>>)> completionHandler);
    // The same, read from the history file in `profileFolder` without opening the history:
    // the file is opened for reading only, so another process (the password manager) may ask
    // while the browser writes it. No file answers an empty set (nothing was visited yet); a
    // file that cannot be read answers none.
    static std::optional<std::set<std::string>> highLevelDomainsVisitedInProfileFolder(const std::filesystem::path& profileFolder,
                                                                                       outside::Date startDate, outside::Date endDate,
                                                                                       bool onlyFromThisDevice);
    // The latest visit of any http or https page under the high-level domain, or none. On
    // historyQueue().
    void getLatestVisitOfHighLevelDomain(std::string highLevelDomain,
                                         std::function<void(std::optional<KRTHistoryVisit>)> completionHandler);

    struct Impl;

private:
    KRTHistory(std::filesystem::path databaseURL, std::unique_ptr<Impl> impl);

    const std::filesystem::path databaseURL_;
    const outside::dispatch::QueuePtr queue_;
    std::unique_ptr<Impl> impl_;
};
