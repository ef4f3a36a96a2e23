#include "Outside/Velloway/Privacy/KRTContentBlockerStatisticsStore.h"

#include <sqlite3.h>

#include <mutex>

#include "Outside/Base/FileSystem.h"
#include "Outside/Log/Log.h"
#include "Outside/SQLite/KRTSQLiteDatabase.h"
#include "Outside/SQLite/KRTSQLiteExecute.h"
#include "Outside/SQLite/KRTSQLiteStatement.h"

using namespace outside;

namespace {

const log::Handle& statisticsLog() {
    static const log::Handle handle("com.zantic.Velloway", "ContentBlockerStatistics");
    return handle;
}

constexpr const char* kContentBlockerStatisticsSchema[] = {
    "CREATE TABLE IF NOT EXISTS blocked_loads ("
    " third_party TEXT NOT NULL,"
    " first_party TEXT NOT NULL,"
    " last_seen REAL NOT NULL,"
    " count INTEGER NOT NULL DEFAULT 0,"
    " PRIMARY KEY (third_party, first_party))",
    "CREATE INDEX IF NOT EXISTS blocked_loads_last_seen ON blocked_loads (last_seen)",
};

Error storeError(const std::shared_ptr<KRTSQLiteDatabase>& database, int code) {
    return Error::withDescription("com.zantic.Velloway.ContentBlockerStatistics", code, database->lastErrorMessage());
}

// The browser's store and the file the process chose for it (empty: the data folder's),
// guarded by the mutex.
std::mutex& sharedStoreMutex() {
    static std::mutex mutex;
    return mutex;
}
std::shared_ptr<KRTContentBlockerStatisticsStore>& sharedStoreSlot() {
    static std::shared_ptr<KRTContentBlockerStatisticsStore> store;
    return store;
}
std::filesystem::path& sharedStoreURL() {
    static std::filesystem::path url;
    return url;
}

}  // namespace

std::shared_ptr<KRTContentBlockerStatisticsStore> KRTContentBlockerStatisticsStore::sharedStore() {
    std::lock_guard lock(sharedStoreMutex());
    auto& shared = sharedStoreSlot();
    if (shared) return shared;
    const auto url = sharedStoreURL().empty() ? xdg::dataHome() / "lumora" / "ContentBlockerStatistics.db" : sharedStoreURL();
    std::error_code error;
    std::filesystem::create_directories(url.parent_path(), error);
    auto store = openAtURL(url);
    if (!store) {
        statisticsLog().error("Could not open the content blocker statistics: {}", {log::Pub(store.error().localizedDescription())});
        store = openAtURL(KRTSQLiteDatabase::inMemoryDatabaseURL());
    }
    shared = *store;
    return shared;
}

void KRTContentBlockerStatisticsStore::setSharedStoreURL(std::filesystem::path url) {
    std::lock_guard lock(sharedStoreMutex());
    sharedStoreURL() = std::move(url);
    sharedStoreSlot() = nullptr;
}

Result<std::shared_ptr<KRTContentBlockerStatisticsStore>> KRTContentBlockerStatisticsStore::openAtURL(const std::filesystem::path& url) {
    auto database = KRTSQLiteDatabase::open(url);
    if (!database) return database.error();
    for (const char* statement : kContentBlockerStatisticsSchema) {
        Error error;
        int code = _KRTSQLiteDatabaseExecuteAndReturnError(*database, &error, statement);
        if (code != SQLITE_DONE) return error.domain.empty() ? storeError(*database, code) : error;
    }
    return std::shared_ptr<KRTContentBlockerStatisticsStore>(new KRTContentBlockerStatisticsStore(std::move(*database)));
}

KRTContentBlockerStatisticsStore::KRTContentBlockerStatisticsStore(std::shared_ptr<KRTSQLiteDatabase> database)
    : queue_(dispatch::Queue::makeSerial("com.zantic.Velloway.KRTContentBlockerStatisticsStore", dispatch::QoS::Utility)),
      database_(std::move(database)) {}

KRTContentBlockerStatisticsStore::~KRTContentBlockerStatisticsStore() = default;

void KRTContentBlockerStatisticsStore::recordBlockedLoad(std::string thirdPartyDomain, std::string firstPartyDomain, Date time,
                                                         std::function<void(Status)> completionHandler) {
    queue_->async([database = database_, third = std::move(thirdPartyDomain), first = std::move(firstPartyDomain), time,
                   completionHandler = std::move(completionHandler)] {
        Error error;
        int code = _KRTSQLiteDatabaseExecuteAndReturnError(
            database, &error,
            "INSERT INTO blocked_loads (third_party, first_party, last_seen, count) VALUES (?, ?, ?, 1)"
            " ON CONFLICT (third_party, first_party) DO UPDATE SET count = count + 1, last_seen = MAX(last_seen, excluded.last_seen)",
            {Value(third), Value(first), Value(time.secondsSinceReferenceDate)});
        if (!completionHandler) return;
        if (code == SQLITE_DONE) completionHandler(Status());
        else completionHandler(error.domain.empty() ? storeError(database, code) : error);
    });
}

void KRTContentBlockerStatisticsStore::getBlockedThirdPartiesFromStartDate(Date startDate, Date endDate, std::optional<std::string> firstPartyDomain,
                                                                           std::function<void(Result<KRTBlockedThirdParties>)> completionHandler) {
    queue_->async([database = database_, startDate, endDate, first = std::move(firstPartyDomain), completionHandler = std::move(completionHandler)] {
        std::vector<Value> values = {Value(startDate.secondsSinceReferenceDate), Value(endDate.secondsSinceReferenceDate)};
        std::string query =
            "SELECT third_party, first_party, last_seen, count FROM blocked_loads WHERE third_party IN"
            " (SELECT third_party FROM blocked_loads WHERE last_seen >= ? AND last_seen <= ?";
        if (first) {
            query += " AND first_party = ?) AND first_party = ?";
            values.emplace_back(*first);
            values.emplace_back(*first);
        } else {
            query += ")";
        }
        query += " ORDER BY third_party, rowid";
        auto rows = KRTSQLiteDatabaseFetch(database, query, values);
        if (!rows.statement()) {
            completionHandler(storeError(database, SQLITE_ERROR));
            return;
        }
        KRTBlockedThirdParties result;
        while (auto row = rows.nextObject()) {
            auto third = row->stringAtIndex(0).value_or("");
            if (result.empty() || result.back().first != third) result.emplace_back(third, std::vector<KRTContentBlockerStatisticsRecord>{});
            result.back().second.push_back({row->stringAtIndex(1).value_or(""), Date{row->doubleAtIndex(2)},
                                            static_cast<std::uint64_t>(row->int64AtIndex(3))});
        }
        const int code = rows.lastResultCode();
        rows.statement()->invalidate();
        if (code != SQLITE_DONE && code != SQLITE_OK) {
            completionHandler(storeError(database, code));
            return;
        }
        completionHandler(std::move(result));
    });
}
