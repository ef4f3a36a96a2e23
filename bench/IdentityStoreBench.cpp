// The identity store's hot paths, each beside a baseline measured in the same run:
//   fetch by domains across three providers holding 1,000 / 10,000 / 100,000 identities each,
//     beside a bare SQLite indexed lookup of the same rows in the same files;
//   a batch save of 10,000 identities, beside bare SQLite inserts in one transaction.
// The lookups count the CPU time of the whole process, so that work a store does on another
// thread counts as much as the floor's on this one.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Outside/Testing/TemporaryDirectory.h"
#include "Plinthor/IdentityStore/XJExternalCredentialIdentityStore.h"
#include "Plinthor/IdentityStore/XJPasswordCredentialIdentity.h"

namespace {

using Store = XJExternalCredentialIdentityStore;
using List = Store::IdentityList;

// The directory is created on the first call and then shared by the whole process, so each
// benchmark must pick a path of its own inside it.
outside::testing::TemporaryDirectory& tempDir() {
    static outside::testing::TemporaryDirectory dir;
    return dir;
}

// N identities on distinct sites, three of them under the domain the benchmark asks for.
List identities(int count, int provider) {
    // The provider number goes into the user name and nowhere else, so the three providers hold
    // the same sites and record names and differ by user: "user0", "user1", "user2".
    List list;
    list.reserve(count);
    for (int i = 0; i < count; ++i) {
        // From the fourth entry on, the index itself makes the site unique, while i % 97 spreads
        // the sites over 97 parent domains: i = 100 gives "site100.example3.com". A count below 3
        // would leave out some of the target rows that the lookups expect.
        std::string service = i < 3 ? (i == 0 ? "target.co.uk" : i == 1 ? "www.target.co.uk" : "login.target.co.uk")
                                    : "site" + std::to_string(i) + ".example" + std::to_string(i % 97) + ".com";
        list.push_back(std::make_shared<XJPasswordCredentialIdentity>(
            service, XJCredentialServiceIdentifierTypeDomain, std::nullopt, "record" + std::to_string(i),
            "user" + std::to_string(provider), i));
    }
    return list;
}

// Opens the store and blocks until its callback has delivered a status. Any status but 0 ends the
// process, since no figure measured on such a store would mean anything.
std::shared_ptr<Store> openStore(const std::filesystem::path& file) {
    auto store = std::make_shared<Store>(file);
    // The callback holds this local by reference, which works because the function waits for the
    // result before it returns.
    std::promise<std::int64_t> opened;
    store->openAndCheckIntegrity(false, true, false, 0, [&](std::int64_t s) { opened.set_value(s); });
    if (opened.get_future().get() != 0) std::abort();
    return store;
}

// Turns the store's asynchronous replace into a blocking call that returns the callback's verdict.
// The list is taken by value so that a caller can move it in and keep the copy out of the measured
// time.
bool replaceAll(Store& store, List list) {
    std::promise<bool> done;
    store.replaceCredentialIdentitiesWithIdentities(std::move(list), [&](bool ok) { done.set_value(ok); });
    return done.get_future().get();
}

// The two vectors run in parallel: index i is the same provider in both. The fetch benchmark uses
// the open stores, the bare lookup opens the files itself.
struct Providers {
    std::vector<std::shared_ptr<Store>> stores;
    std::vector<std::filesystem::path> files;
};

// Fills three stores for a given size once and keeps them, since the library may call a benchmark
// function several times while it settles on an iteration count. The returned reference stays
// valid when other sizes are added, because std::map does not move its elements. Nothing locks the
// filling, so calls must come from one thread at a time.
const Providers& providers(int count) {
    static std::map<int, Providers> cache;
    auto& p = cache[count];
    if (!p.stores.empty()) return p;
    for (int i = 0; i < 3; ++i) {
        // For 1,000 identities, provider 2 lives in "p1000-2/Identities/Identities.db".
        auto file = tempDir() / ("p" + std::to_string(count) + "-" + std::to_string(i)) / "Identities" / "Identities.db";
        auto store = openStore(file);
        if (!replaceAll(*store, identities(count, i))) std::abort();
        p.stores.push_back(store);
        p.files.push_back(file);
    }
    return p;
}

// Starts the fetch on all three stores before waiting for any, so stores that work on their own
// threads can overlap.
void BM_fetchByDomainsAcrossThreeProviders(benchmark::State& state) {
    const auto& p = providers(int(state.range(0)));
    for (auto _ : state) {
        std::vector<std::future<List>> results;
        for (const auto& store : p.stores) {
            // A promise cannot be copied, so the callback shares ownership of it. That also keeps
            // it alive after this loop body has ended, when the callback may still be pending.
            auto promise = std::make_shared<std::promise<List>>();
            results.push_back(promise->get_future());
            store->fetchPasswordCredentialIdentitiesMatchingDomains({"login.target.co.uk"},
                                                                    [promise](List l) { promise->set_value(std::move(l)); });
        }
        std::size_t found = 0;
        for (auto& r : results) found += r.get().size();
        // Three matching rows in each of three stores make 9. The query names just the login host,
        // so the store has to find the parent domain and its www host by itself.
        if (found != 9) state.SkipWithError("wrong match count");
    }
}

void BM_baselineBareIndexedLookup(benchmark::State& state) {
    const auto& p = providers(int(state.range(0)));
    std::vector<sqlite3*> dbs;
    std::vector<sqlite3_stmt*> statements;
    for (const auto& file : p.files) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* s = nullptr;
        // Prepared once, outside the timed loop. The three hosts are spelled out here, so the
        // floor contains no work of deriving them from the requested domain.
        sqlite3_prepare_v2(db, "SELECT * FROM credential_identities WHERE service_id IN (?, ?, ?) AND identity_type = 1",
                           -1, &s, nullptr);
        dbs.push_back(db);
        statements.push_back(s);
    }
    for (auto _ : state) {
        std::size_t found = 0;
        for (auto* s : statements) {
            sqlite3_bind_text(s, 1, "target.co.uk", -1, SQLITE_STATIC);
            sqlite3_bind_text(s, 2, "www.target.co.uk", -1, SQLITE_STATIC);
            sqlite3_bind_text(s, 3, "login.target.co.uk", -1, SQLITE_STATIC);
            while (sqlite3_step(s) == SQLITE_ROW) {
                // Columns count from 0 but bound parameters from 1, so this is the third column.
                // Reading it makes SQLite hand over the text instead of merely stepping past the
                // row.
                benchmark::DoNotOptimize(sqlite3_column_text(s, 2));
                ++found;
            }
            // A statement that has been stepped refuses new bindings until it is reset, so without
            // this the next iteration could not bind.
            sqlite3_reset(s);
        }
        if (found != 9) state.SkipWithError("wrong match count");
    }
    // Statements go first: sqlite3_close refuses to close a connection that still has unfinalized
    // ones.
    for (auto* s : statements) sqlite3_finalize(s);
    for (auto* db : dbs) sqlite3_close(db);
}

void BM_batchSave10000(benchmark::State& state) {
    auto store = openStore(tempDir() / "save" / "Identities" / "Identities.db");
    for (auto _ : state) {
        // Building 10,000 objects is kept off the clock. A fresh list is needed every time because
        // the save consumes it.
        state.PauseTiming();
        auto list = identities(10000, 0);
        state.ResumeTiming();
        if (!replaceAll(*store, std::move(list))) state.SkipWithError("save failed");
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}

void BM_baselineBareInsert10000(benchmark::State& state) {
    auto file = tempDir() / "bare.db";
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    // IF NOT EXISTS matters because the function may be called more than once on the same file.
    // The unique constraint and the index are there so that each insert pays for maintaining both.
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL; CREATE TABLE IF NOT EXISTS t (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                 "identity_type INTEGER, service_id TEXT NOT NULL, service_id_type INTEGER, service_display_name TEXT, "
                 "external_record_id TEXT, user TEXT, rank INTEGER, UNIQUE(service_id, service_id_type, "
                 "external_record_id, user, identity_type) ON CONFLICT REPLACE); CREATE INDEX IF NOT EXISTS i ON t (service_id)",
                 nullptr, nullptr, nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        auto list = identities(10000, 0);
        state.ResumeTiming();
        // Emptying the table in the same transaction mirrors a full replace. Without it, later
        // rounds would run into the unique constraint and measure conflict handling.
        sqlite3_exec(db, "BEGIN; DELETE FROM t", nullptr, nullptr, nullptr);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO t (identity_type, service_id, service_id_type, service_display_name, "
                               "external_record_id, user, rank) VALUES (?, ?, ?, ?, ?, ?, ?)", -1, &s, nullptr);
        for (const auto& i : list) {
            sqlite3_bind_int64(s, 1, 1);
            // SQLITE_STATIC makes SQLite keep the pointer without copying, so the getter must
            // refer to text that stays in place until the step below; a temporary string would not
            // do.
            sqlite3_bind_text(s, 2, i->serviceIdentifier().c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_int64(s, 3, 0);
            sqlite3_bind_null(s, 4);
            // A missing record is bound as empty text, not NULL, because SQLite treats NULLs as
            // distinct in a unique constraint.
            sqlite3_bind_text(s, 5, i->externalRecordIdentifier() ? i->externalRecordIdentifier()->c_str() : "", -1, SQLITE_STATIC);
            sqlite3_bind_text(s, 6, i->user().c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_int64(s, 7, i->rank());
            sqlite3_step(s);
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
        // VACUUM cannot run inside a transaction, so it has to follow the COMMIT. Both count
        // towards the measured time.
        sqlite3_exec(db, "COMMIT; VACUUM", nullptr, nullptr, nullptr);
    }
    state.SetItemsProcessed(state.iterations() * 10000);
    sqlite3_close(db);
}

}  // namespace

BENCHMARK(BM_baselineBareIndexedLookup)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
// The calling thread mostly sleeps on futures here, so wall time decides the iteration count while
// CPU time is still gathered from all threads.
BENCHMARK(BM_fetchByDomainsAcrossThreeProviders)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_baselineBareInsert10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_batchSave10000)->Unit(benchmark::kMillisecond)->UseRealTime();
