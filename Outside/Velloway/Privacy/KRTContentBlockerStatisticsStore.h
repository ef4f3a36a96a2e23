// The browser's record of loads its content blockers blocked: for each third party domain, the
// first party domains it was blocked on, how often and when last. One SQLite file,
// "<data home>/lumora/ContentBlockerStatistics.db"; nothing in it leaves the device.
//
// Thread-safe: every statement runs on the store's serial queue, and completions run there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Dispatch/Date.h"
#include "Outside/Dispatch/Queue.h"

class KRTSQLiteDatabase;

struct KRTContentBlockerStatisticsRecord {
    std::string firstPartyDomain;
    outside::Date lastSeen;
    std::uint64_t count = 0;
    bool operator==(const KRTContentBlockerStatisticsRecord&) const = default;
};

// Third party domains in ascending order, each with its records in the order they were first
// recorded.
using KRTBlockedThirdParties = std::vector<std::pair<std::string, std::vector<KRTContentBlockerStatisticsRecord>>>;

class KRTContentBlockerStatisticsStore {
public:
    // The browser's store, opened on first use ("$XDG_DATA_HOME/lumora/ContentBlockerStatistics.db"
    // unless the process chose another file); in memory when its file cannot be opened.
    static std::shared_ptr<KRTContentBlockerStatisticsStore> sharedStore();
    // The file the browser's store keeps from now on (empty: the data folder's again), for a
    // browser whose profile lives in a folder of its own. The next `sharedStore` opens it; a
    // store already handed out keeps its file.
    static void setSharedStoreURL(std::filesystem::path url);
    static outside::Result<std::shared_ptr<KRTContentBlockerStatisticsStore>> openAtURL(const std::filesystem::path& url);
    ~KRTContentBlockerStatisticsStore();

    // Counts one blocked load of `thirdPartyDomain` on a page of `firstPartyDomain` at `time`.
    void recordBlockedLoad(std::string thirdPartyDomain, std::string firstPartyDomain, outside::Date time,
                           std::function<void(outside::Status)> completionHandler = {});

    // The third parties blocked at least once from `startDate` to `endDate` (inclusive), on
    // `firstPartyDomain` only when given, each with all its records (on that first party only
    // when given), whenever they were last seen.
    void getBlockedThirdPartiesFromStartDate(outside::Date startDate, outside::Date endDate, std::optional<std::string> firstPartyDomain,
                                             std::function<void(outside::Result<KRTBlockedThirdParties>)> completionHandler);

private:
    explicit KRTContentBlockerStatisticsStore(std::shared_ptr<KRTSQLiteDatabase> database);

    outside::dispatch::QueuePtr queue_;
    std::shared_ptr<KRTSQLiteDatabase> database_;  // used on queue_ only
};
