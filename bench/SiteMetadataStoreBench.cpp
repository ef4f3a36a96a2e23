// Site metadata lookups for 10,000 sites: the favicon database answering which icon each page
// uses (two indexed lookups per page, queued on the store's database queue), and link metadata
// cache hits (a prewarmed cache answering from memory). Beside each, in the same run, its
// floor: for the favicons bare indexed SQLite selects of the same rows with prepared statements
// reused; for the cache hits a hash-map lookup of the same keys. Each reports its cost per site
// ("ns_per_site").
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <unordered_map>

#include "Outside/SQLite/KRTSQLiteDatabase.h"
#include "Outside/SQLite/KRTSQLiteExecute.h"
#include "Panemoor/SiteMetadata/Favicons/KRTFaviconProviderDatabaseController.h"
#include "Panemoor/SiteMetadata/LinkMetadata/KRTLPLinkMetadataCache.h"
#include "Panemoor/SiteMetadata/LinkMetadata/KRTLPLinkMetadataSQLiteStore.h"

namespace {

namespace fs = std::filesystem;
constexpr int kSites = 10000;

// This form ends in a slash and siteKey's does not. The favicon rows are stored under this one,
// the link metadata rows under siteKey, so the two cannot be swapped when filling a table.
std::string sitePage(int i) { return "https://www.site" + std::to_string(i) + ".example/"; }
std::string siteKey(int i) { return "https://www.site" + std::to_string(i) + ".example"; }

template <typename Store>
void openStore(Store& store) {
    // The callback captures this promise by reference, which holds because the function does not
    // return until the callback has delivered a status. Any status but 0 ends the process, so no
    // benchmark runs on a store that failed to open.
    std::promise<std::int64_t> opened;
    store.openAndCheckIntegrity(true, true, false, 0, [&](std::int64_t status) { opened.set_value(status); });
    if (opened.get_future().get() != 0) std::abort();
}

// Runs SQL statements on a store's own connection, in one transaction.
template <typename Store>
void fill(Store& store, const std::function<void(const std::shared_ptr<KRTSQLiteDatabase>&)>& work) {
    // The sync call returns only after the work has run, so callers may use the rows at once.
    // Outside a transaction, SQLite would commit each of the 20,000 inserts on its own.
    store.databaseQueue()->sync([&] { store.database()->tryToPerformTransactionInBlock([&] { work(store.database()); return true; }); });
}

struct Fixture {
    // The process id keeps runs that overlap in separate directories. A leftover directory with
    // the same id is removed before filling.
    fs::path dir = fs::temp_directory_path() / ("lumora-bench-sitemetadata-" + std::to_string(::getpid()));
    std::shared_ptr<KRTFaviconProviderDatabaseController> favicons;
    std::shared_ptr<KRTLPLinkMetadataCache> linkCache;

    Fixture() {
        fs::remove_all(dir);
        fs::create_directories(dir);
        favicons = std::make_shared<KRTFaviconProviderDatabaseController>(dir / "Favicons.db");
        openStore(*favicons);
        fill(*favicons, [](const auto& db) {
            for (int i = 0; i < kSites; ++i) {
                const auto uuid = "UUID-" + std::to_string(i);
                _KRTSQLiteDatabaseExecuteAndReturnError(db, nullptr, "INSERT INTO page_url (url, uuid) VALUES (?, ?)", {sitePage(i), uuid});
                _KRTSQLiteDatabaseExecuteAndReturnError(
                    db, nullptr, "INSERT INTO icon_info (uuid, url, timestamp, width, height) VALUES (?, ?, 0, 32, 32)",
                    {uuid, sitePage(i) + "favicon.ico"});
            }
        });
        favicons->savePendingChangesBeforeTermination();

        {
            // This store is only there to write the rows. It is closed, and the close waited for,
            // before the cache is opened on the same directory.
            auto rows = std::make_shared<KRTLPLinkMetadataSQLiteStore>(dir / "LPLinkMetadata.db");
            openStore(*rows);
            const double now = outside::dispatch::wallNow().secondsSinceReferenceDate;
            fill(*rows, [&](const auto& db) {
                for (int i = 0; i < kSites; ++i) {
                    const auto uuid = "UUID-" + std::to_string(i);
                    _KRTSQLiteDatabaseExecuteAndReturnError(db, nullptr, "INSERT INTO uuid_info VALUES (?, ?)", {uuid, now});
                    _KRTSQLiteDatabaseExecuteAndReturnError(db, nullptr, "INSERT INTO page_url VALUES (?, ?, ?, 1, 1, 0)",
                                                            {siteKey(i), uuid, now});
                }
            });
            std::promise<void> closed;
            rows->closeWithCompletionHandler([&] { closed.set_value(); });
            closed.get_future().get();
        }
        linkCache = std::make_shared<KRTLPLinkMetadataCache>(dir, 1e9);
        // Opening has to finish before prewarming starts, and prewarming before the constructor
        // returns. Otherwise the timed lookups could include the cost of loading the entries.
        std::promise<std::int64_t> opened;
        linkCache->openWithCompletionHandler([&](std::int64_t status) { opened.set_value(status); });
        if (opened.get_future().get() != 0) std::abort();
        std::promise<void> warmed;
        linkCache->prewarmInMemoryStoreWithCompletionHandler([&] { warmed.set_value(); });
        warmed.get_future().get();
    }
    ~Fixture() { fs::remove_all(dir); }
};

Fixture& fixture() {
    // Built on the first call and shared by the benchmarks, which call it ahead of their timed
    // loops, so filling the stores is not measured. It also survives the library calling a
    // benchmark function again with another iteration count.
    static Fixture f;
    return f;
}

void perSite(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * kSites);
    // The rate flag multiplies the value by the iterations and divides by the elapsed seconds; the
    // invert flag then takes the reciprocal. With 5 ms per iteration, 10,000 * 1e-9 / 0.005 =
    // 0.002, inverted to 500 ns per site.
    state.counters["ns_per_site"] =
        benchmark::Counter(static_cast<double>(kSites) * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void FaviconDatabase_IconInfoForPage_10000Sites(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        std::promise<void> done;
        int found = 0;
        // All requests are issued before any waiting, so an iteration times the whole batch. The
        // plain counter, and ending the wait on the last index, rely on answers arriving one at a
        // time and in request order.
        for (int i = 0; i < kSites; ++i)
            f.favicons->iconInfoForPageURLString(sitePage(i), [&, i](auto info) {
                found += info.has_value();
                if (i == kSites - 1) done.set_value();
            });
        done.get_future().get();
        // A miss may cost less than a hit, so a run with any missing icon is reported as an error
        // instead of a time.
        if (found != kSites) state.SkipWithError("missing icons");
    }
    perSite(state);
}
BENCHMARK(FaviconDatabase_IconInfoForPage_10000Sites)->Unit(benchmark::kMillisecond);

// The same two indexed lookups per page, with nothing around them.
void Floor_FaviconBareIndexedSelects_10000Sites(benchmark::State& state) {
    // Taken before the database is opened, because the first call to fixture() creates and fills
    // the file this separate read-only connection reads.
    auto& f = fixture();
    sqlite3* db = nullptr;
    sqlite3_open_v2((f.dir / "Favicons.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* page = nullptr;
    sqlite3_stmt* icon = nullptr;
    sqlite3_prepare_v2(db, "SELECT uuid FROM page_url WHERE url = ?", -1, &page, nullptr);
    sqlite3_prepare_v2(db, "SELECT url, timestamp, width, height, has_generated_representations FROM icon_info WHERE uuid = ?", -1,
                       &icon, nullptr);
    std::vector<std::string> pages;
    // The page strings are built ahead, so the floor leaves out the string building that the
    // store's benchmark does inside its timed loop.
    for (int i = 0; i < kSites; ++i) pages.push_back(sitePage(i));
    for (auto _ : state) {
        int found = 0;
        for (const auto& url : pages) {
            // SQLITE_STATIC makes SQLite use the string without copying it, which requires the
            // strings in pages to stay unchanged while the statement uses them.
            sqlite3_bind_text(page, 1, url.c_str(), int(url.size()), SQLITE_STATIC);
            if (sqlite3_step(page) == SQLITE_ROW) {
                // The uuid text belongs to the page statement and lasts only until that is stepped
                // or reset, so SQLite is told to take its own copy. The -1 makes it read up to the
                // terminating zero.
                sqlite3_bind_text(icon, 1, reinterpret_cast<const char*>(sqlite3_column_text(page, 0)), -1, SQLITE_TRANSIENT);
                if (sqlite3_step(icon) == SQLITE_ROW) {
                    benchmark::DoNotOptimize(sqlite3_column_text(icon, 0));
                    ++found;
                }
                // A stepped statement must be reset before it can be bound again; without this,
                // the next site's bind would fail.
                sqlite3_reset(icon);
            }
            sqlite3_reset(page);
        }
        if (found != kSites) state.SkipWithError("missing icons");
    }
    // Statements go before the connection: sqlite3_close refuses to close while any are left
    // unfinalized.
    sqlite3_finalize(page);
    sqlite3_finalize(icon);
    sqlite3_close(db);
    perSite(state);
}
BENCHMARK(Floor_FaviconBareIndexedSelects_10000Sites)->Unit(benchmark::kMillisecond);

void LinkMetadataCache_Hits_10000Sites(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        std::promise<void> done;
        int found = 0;
        // The lookups use the form with the trailing slash although the rows were stored without
        // it, so a hit also covers the cache matching the two. The count below fails the run if it
        // does not.
        for (int i = 0; i < kSites; ++i)
            f.linkCache->getMetadataInfoForURLString(sitePage(i), [&, i](auto info) {
                found += info.has_value();
                if (i == kSites - 1) done.set_value();
            });
        done.get_future().get();
        if (found != kSites) state.SkipWithError("missing entries");
    }
    perSite(state);
}
BENCHMARK(LinkMetadataCache_Hits_10000Sites)->Unit(benchmark::kMillisecond);

// The cache answers from memory, so its floor is a hash-map lookup of the same keys (already
// in the stored form) holding the same entries, each hit copied out as the cache hands it over.
void Floor_LinkMetadataHashMapLookup_10000Sites(benchmark::State& state) {
    const outside::Date now = outside::dispatch::wallNow();
    std::unordered_map<std::string, KRTLPLinkMetadataInfo> entries;
    std::vector<std::string> keys;
    for (int i = 0; i < kSites; ++i) {
        keys.push_back(siteKey(i));
        entries.emplace(siteKey(i), KRTLPLinkMetadataInfo(siteKey(i), "UUID-" + std::to_string(i), now, true, true));
    }
    for (auto _ : state) {
        int found = 0;
        for (const auto& key : keys) {
            // A fresh optional for each key makes every hit pay for constructing and destroying a
            // full copy, strings included. DoNotOptimize keeps the compiler from dropping that
            // copy.
            std::optional<KRTLPLinkMetadataInfo> info;
            if (auto it = entries.find(key); it != entries.end()) info = it->second;
            found += info.has_value();
            benchmark::DoNotOptimize(info);
        }
        if (found != kSites) state.SkipWithError("missing entries");
    }
    perSite(state);
}
BENCHMARK(Floor_LinkMetadataHashMapLookup_10000Sites)->Unit(benchmark::kMillisecond);

}  // namespace
