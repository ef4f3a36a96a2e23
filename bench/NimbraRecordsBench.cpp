// Records saved and fetched per second through the record server's HTTP front (the code
// `nimbrad` runs) on each storage engine, beside bare inserts of the same rows into the same
// engine in the same run; and push latency: from a save on one device to the end of the other
// device's change fetch, beside the same fetch alone.
//
// The PostgreSQL cases need NIMBRA_BENCH_POSTGRES=<conninfo> of an empty database (for example
// a cluster started with scripts/nimbra-test-postgres.sh); without it they are skipped.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>

#include "Outside/Nimbra/Client/QSContainer.h"
#include "Outside/Nimbra/Client/QSDatabase.h"
#include "Outside/Nimbra/Client/QSFetchRecordZoneChangesOperation.h"
#include "Outside/Nimbra/Client/QSModifyRecordZonesOperation.h"
#include "Outside/Nimbra/Client/QSModifyRecordsOperation.h"
#include "Outside/Nimbra/Client/QSModifySubscriptionsOperation.h"
#include "Outside/Nimbra/Server/NimbraHTTPServer.h"
#include "Outside/Nimbra/Server/NimbraServer.h"
#include "Outside/Nimbra/Server/NimbraStorageEngines.h"
#include "Outside/Testing/TemporaryDirectory.h"

using namespace outside::nimbra;

namespace {

constexpr int kBatch = 100;

outside::testing::TemporaryDirectory& tempDir() {
    static outside::testing::TemporaryDirectory dir;
    return dir;
}

const char* postgres() {
    const char* c = std::getenv("NIMBRA_BENCH_POSTGRES");
    return c && *c ? c : nullptr;
}

template <typename Op, typename Setup>
void runAndWait(QSDatabase& db, std::shared_ptr<Op> op, Setup setup) {
    std::promise<void> done;
    setup(*op, done);
    db.addOperation(op);
    done.get_future().wait();
}

struct Rig {
    std::shared_ptr<NimbraServer> server;
    std::unique_ptr<NimbraHTTPServer> http;
    std::shared_ptr<QSContainer> phone, laptop;
    int nextBatch = 0;
    // A zone of its own per rig: the benchmark library makes several rigs on one database.
    std::string zone = "Bench" + std::to_string(counter()++);
    static int& counter() {
        static int c = 0;
        return c;
    }

    static std::unique_ptr<Rig> make(const std::string& storageDescription) {
        auto storage = openStorage(storageDescription);
        if (!storage) return nullptr;
        auto rig = std::make_unique<Rig>();
        rig->server = NimbraServer::make(*storage);
        rig->http = std::make_unique<NimbraHTTPServer>(rig->server);
        auto port = rig->http->start(0);
        if (!port) return nullptr;
        const std::string url = "http://127.0.0.1:" + std::to_string(*port);
        auto connect = [&](const std::string& device) {
            auto token = rig->server->provisionDevice("bench", device);
            auto transport = makeHTTPTransport({url, *token});
            QSContainerOptions options;
            options.assetCacheDirectory = tempDir() / device;
            return QSContainer::make("com.zantic.bench", *transport, options);
        };
        rig->phone = connect("phone");
        rig->laptop = connect("laptop");
        auto op = std::make_shared<QSModifyRecordZonesOperation>(std::vector<QSRecordZone>{QSRecordZone(QSRecordZoneID(rig->zone))});
        runAndWait(*rig->phone->privateCloudDatabase(), op, [](QSModifyRecordZonesOperation& o, std::promise<void>& d) {
            o.modifyRecordZonesCompletionBlock = [&d](auto, auto, auto) { d.set_value(); };
        });
        return rig;
    }

    std::vector<QSRecord> batch() {
        std::vector<QSRecord> records;
        const int b = nextBatch++;
        for (int i = 0; i < kBatch; ++i) {
            QSRecord r("Bookmark", QSRecordID("b" + std::to_string(b) + "-" + std::to_string(i), QSRecordZoneID(zone)));
            r.setObject("title", QSRecordValue("A bookmark title of ordinary length"));
            r.setObject("url", QSRecordValue("https://www.example.com/some/path?query=" + std::to_string(i)));
            records.push_back(std::move(r));
        }
        return records;
    }

    bool save(std::shared_ptr<QSContainer> c, std::vector<QSRecord> records) {
        bool ok = false;
        runAndWait(*c->privateCloudDatabase(), std::make_shared<QSModifyRecordsOperation>(std::move(records)),
                   [&](QSModifyRecordsOperation& o, std::promise<void>& d) {
                       o.modifyRecordsCompletionBlock = [&ok, &d](auto, auto, std::optional<outside::Error> e) {
                           ok = !e;
                           d.set_value();
                       };
                   });
        return ok;
    }

    std::pair<std::size_t, std::optional<QSServerChangeToken>> fetch(std::shared_ptr<QSContainer> c, std::optional<QSServerChangeToken> token) {
        std::size_t count = 0;
        std::optional<QSServerChangeToken> next;
        QSRecordZoneID zoneID(zone);
        auto op = std::make_shared<QSFetchRecordZoneChangesOperation>(
            std::vector<QSRecordZoneID>{zoneID}, std::map<QSRecordZoneID, QSFetchRecordZoneChangesConfiguration>{{zoneID, {token, 0}}});
        runAndWait(*c->privateCloudDatabase(), op, [&](QSFetchRecordZoneChangesOperation& o, std::promise<void>& d) {
            o.recordChangedBlock = [&](const QSRecord&) { ++count; };
            o.recordZoneFetchCompletionBlock = [&](auto, std::optional<QSServerChangeToken> t, auto, auto, auto) { next = t; };
            o.fetchRecordZoneChangesCompletionBlock = [&d](auto) { d.set_value(); };
        });
        return {count, next};
    }
};

std::string storageFor(const std::string& engine, const std::string& name) {
    if (engine == "sqlite") {
        auto file = tempDir() / (name + ".db");
        std::filesystem::remove(file);
        return "sqlite:" + file.string();
    }
    return postgres() ? std::string("postgresql:") + postgres() : std::string();
}

void saveThroughServer(benchmark::State& state, const std::string& engine) {
    auto description = storageFor(engine, "save");
    if (description.empty()) return state.SkipWithError("NIMBRA_BENCH_POSTGRES is not set");
    auto rig = Rig::make(description);
    if (!rig) return state.SkipWithError("the server did not start");
    for (auto _ : state) {
        if (!rig->save(rig->phone, rig->batch())) state.SkipWithError("save failed");
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void fetchThroughServer(benchmark::State& state, const std::string& engine) {
    auto description = storageFor(engine, "fetch");
    if (description.empty()) return state.SkipWithError("NIMBRA_BENCH_POSTGRES is not set");
    auto rig = Rig::make(description);
    if (!rig) return state.SkipWithError("the server did not start");
    for (int i = 0; i < 10; ++i) rig->save(rig->phone, rig->batch());
    std::size_t fetched = 0;
    for (auto _ : state) fetched += rig->fetch(rig->laptop, std::nullopt).first;
    state.SetItemsProcessed(static_cast<std::int64_t>(fetched));
}

// The floor: the same rows as bare inserts, one transaction per batch, same durability.
void bareSQLiteInsert(benchmark::State& state) {
    auto file = tempDir() / "bare.db";
    std::filesystem::remove(file);
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; CREATE TABLE r(name TEXT PRIMARY KEY, body TEXT)", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO r VALUES(?1, ?2)", -1, &insert, nullptr);
    int b = 0;
    for (auto _ : state) {
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (int i = 0; i < kBatch; ++i) {
            auto name = "b" + std::to_string(b) + "-" + std::to_string(i);
            std::string body = R"({"title":"A bookmark title of ordinary length","url":"https://www.example.com/some/path?query=)" + std::to_string(i) + "\"}";
            sqlite3_bind_text(insert, 1, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, body.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        ++b;
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void barePostgreSQLInsert(benchmark::State& state) {
    if (!postgres()) return state.SkipWithError("NIMBRA_BENCH_POSTGRES is not set");
    PGconn* c = PQconnectdb(postgres());
    PQclear(PQexec(c, "DROP TABLE IF EXISTS bare_r"));
    PQclear(PQexec(c, "CREATE TABLE bare_r(name TEXT PRIMARY KEY, body TEXT)"));
    int b = 0;
    for (auto _ : state) {
        PQclear(PQexec(c, "BEGIN"));
        for (int i = 0; i < kBatch; ++i) {
            auto name = "b" + std::to_string(b) + "-" + std::to_string(i);
            std::string body = R"({"title":"A bookmark title of ordinary length","url":"https://www.example.com/some/path?query=)" + std::to_string(i) + "\"}";
            const char* values[] = {name.c_str(), body.c_str()};
            PQclear(PQexecParams(c, "INSERT INTO bare_r VALUES($1, $2) ON CONFLICT(name) DO UPDATE SET body = EXCLUDED.body", 2, nullptr,
                                 values, nullptr, nullptr, 0));
        }
        PQclear(PQexec(c, "COMMIT"));
        ++b;
    }
    PQfinish(c);
    state.SetItemsProcessed(state.iterations() * kBatch);
}

// From the start of a save on the phone to the end of the laptop's fetch that the push hint
// started.
void pushLatency(benchmark::State& state) {
    auto rig = Rig::make(storageFor("sqlite", "push"));
    if (!rig) return state.SkipWithError("the server did not start");
    auto subscribe = std::make_shared<QSModifySubscriptionsOperation>(std::vector<QSSubscription>{{"bench", QSSubscription::Kind::Database, {}}});
    runAndWait(*rig->laptop->privateCloudDatabase(), subscribe, [](QSModifySubscriptionsOperation& o, std::promise<void>& d) {
        o.modifySubscriptionsCompletionBlock = [&d](auto, auto, auto) { d.set_value(); };
    });
    std::mutex m;
    std::condition_variable cv;
    int hints = 0;
    auto pushes = rig->laptop->startReceivingPushes([&](const std::string&, const std::string&) {
        std::lock_guard lock(m);
        ++hints;
        cv.notify_all();
    });
    auto token = rig->fetch(rig->laptop, std::nullopt).second;
    // Until the laptop's push connection reaches the server, saves produce no hint.
    for (bool registered = false; !registered;) {
        rig->save(rig->phone, rig->batch());
        std::unique_lock lock(m);
        registered = cv.wait_for(lock, std::chrono::milliseconds(100), [&] { return hints > 0; });
    }
    token = rig->fetch(rig->laptop, token).second;
    for (auto _ : state) {
        int seen;
        {
            std::lock_guard lock(m);
            seen = hints;
        }
        std::vector<QSRecord> one = rig->batch();
        one.resize(1);
        rig->save(rig->phone, one);
        {
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return hints > seen; });
        }
        auto [count, next] = rig->fetch(rig->laptop, token);
        token = next;
        if (count == 0) state.SkipWithError("the hint came without a change");
    }
}

// The floor of push latency: a save and a fetch back to back, no push in between.
void saveThenFetch(benchmark::State& state) {
    auto rig = Rig::make(storageFor("sqlite", "direct"));
    if (!rig) return state.SkipWithError("the server did not start");
    auto token = rig->fetch(rig->laptop, std::nullopt).second;
    for (auto _ : state) {
        std::vector<QSRecord> one = rig->batch();
        one.resize(1);
        rig->save(rig->phone, one);
        token = rig->fetch(rig->laptop, token).second;
    }
}

}  // namespace

BENCHMARK_CAPTURE(saveThroughServer, sqlite, std::string("sqlite"))->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(bareSQLiteInsert)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(saveThroughServer, postgresql, std::string("postgresql"))->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(barePostgreSQLInsert)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fetchThroughServer, sqlite, std::string("sqlite"))->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fetchThroughServer, postgresql, std::string("postgresql"))->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(pushLatency)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(saveThenFetch)->UseRealTime()->Unit(benchmark::kMillisecond);
