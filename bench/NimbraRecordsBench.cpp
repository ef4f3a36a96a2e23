// Records saved and fetched per second through the record server's HTTP front (the code
// `nimbrad` runs) on each storage engine, beside the floor in the same run: the bare SQL of the
// same rows in the same engine behind one loopback HTTP exchange carrying the very bytes that
// client and server exchanged for the operation, joined when the path took several (a save:
// bare inserts in a handler answering one POST; a fetch of 1,000 records: a bare select in a
// handler answering one GET); and push latency: from a save on one device to the end of the
// other device's change fetch, beside the same save and fetch alone.
//
// The PostgreSQL cases run on a throwaway cluster the program starts as the record server's
// tests do (initdb and pg_ctl of PostgreSQL 15, a Unix socket only, fsync off; as root, run as
// the user nobody), a fresh database for each case; NIMBRA_BENCH_POSTGRES=<conninfo> of a
// scratch database runs them there instead. Where PostgreSQL cannot start they are skipped.
//
// Then the cost of a save as the zone grows: 50 batches of 100 saved in turn into one new zone,
// the mean of the first five beside the mean of the last five.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

#include "Outside/Nimbra/Client/QSContainer.h"
#include "Outside/Nimbra/Client/QSDatabase.h"
#include "Outside/Nimbra/Client/QSFetchRecordZoneChangesOperation.h"
#include "Outside/Nimbra/Client/QSModifyRecordZonesOperation.h"
#include "Outside/Nimbra/Client/QSModifyRecordsOperation.h"
#include "Outside/Nimbra/Client/QSModifySubscriptionsOperation.h"
#include "Outside/Nimbra/Server/NimbraHTTPServer.h"
#include "Outside/Nimbra/Server/NimbraServer.h"
#include "Outside/Nimbra/Server/NimbraStorageEngines.h"
#include "Outside/Nimbra/Tests/NimbraTestSupport.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "RecordingTransport.h"

using namespace outside::nimbra;

namespace {

constexpr int kBatch = 100;

outside::testing::TemporaryDirectory& tempDir() {
    static outside::testing::TemporaryDirectory dir;
    return dir;
}

// The conninfo of the floors' scratch database: NIMBRA_BENCH_POSTGRES's, else one database of
// the program's own cluster; null where there is none.
const char* postgres() {
    static const std::optional<std::string> conninfo = []() -> std::optional<std::string> {
        const char* c = std::getenv("NIMBRA_BENCH_POSTGRES");
        if (c && *c) return std::string(c);
        return outside::nimbra::testing::PostgresCluster::shared().createDatabase();
    }();
    return conninfo ? conninfo->c_str() : nullptr;
}

// The storage description of a PostgreSQL store for one case: a fresh database of the
// program's cluster, or NIMBRA_BENCH_POSTGRES's database (the rigs' zones keep cases apart).
std::string postgresStorage() {
    const char* c = std::getenv("NIMBRA_BENCH_POSTGRES");
    if (c && *c) return std::string("postgresql:") + c;
    auto fresh = outside::nimbra::testing::PostgresCluster::shared().createDatabase();
    return fresh ? "postgresql:" + *fresh : std::string();
}

template <typename Op, typename Setup>
void runAndWait(QSDatabase& db, std::shared_ptr<Op> op, Setup setup) {
    std::promise<void> done;
    setup(*op, done);
    db.addOperation(op);
    done.get_future().wait();
}

using bench::RecordingTransport;

struct Rig {
    std::shared_ptr<NimbraServer> server;
    std::unique_ptr<NimbraHTTPServer> http;
    std::shared_ptr<QSContainer> phone, laptop;
    std::shared_ptr<RecordingTransport> phoneWire, laptopWire;
    int nextBatch = 0;
    // A zone of its own per rig: the benchmark library makes several rigs on one database, and
    // a PostgreSQL database outlives the run (records saved again in a zone of an earlier run
    // would be refused as conflicts).
    std::string zone = "Bench" + std::to_string(::getpid()) + "-" + std::to_string(counter()++);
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
        auto connect = [&](const std::string& device, std::shared_ptr<RecordingTransport>& wire) {
            auto token = rig->server->provisionDevice("bench", device);
            wire = std::make_shared<RecordingTransport>(*makeHTTPTransport({url, *token}));
            QSContainerOptions options;
            options.assetCacheDirectory = tempDir() / device;
            return QSContainer::make("com.zantic.bench", wire, options);
        };
        rig->phone = connect("phone", rig->phoneWire);
        rig->laptop = connect("laptop", rig->laptopWire);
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
    return postgresStorage();
}

void saveThroughServer(benchmark::State& state, const std::string& engine) {
    auto description = storageFor(engine, "save");
    if (description.empty()) return state.SkipWithError("PostgreSQL cannot run here");
    auto rig = Rig::make(description);
    if (!rig) return state.SkipWithError("the server did not start");
    for (auto _ : state) {
        if (!rig->save(rig->phone, rig->batch())) state.SkipWithError("save failed");
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void fetchThroughServer(benchmark::State& state, const std::string& engine) {
    auto description = storageFor(engine, "fetch");
    if (description.empty()) return state.SkipWithError("PostgreSQL cannot run here");
    auto rig = Rig::make(description);
    if (!rig) return state.SkipWithError("the server did not start");
    for (int i = 0; i < 10; ++i) rig->save(rig->phone, rig->batch());
    std::size_t fetched = 0;
    for (auto _ : state) fetched += rig->fetch(rig->laptop, std::nullopt).first;
    state.SetItemsProcessed(static_cast<std::int64_t>(fetched));
}

// 50 batches of 100 saved in turn into one new zone: the cost of a batch should not grow with
// the records the zone already holds.
void saveAsTheZoneGrows(benchmark::State& state, const std::string& engine) {
    constexpr int kBatches = 50, kEdge = 5;
    double first = 0, last = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto description = storageFor(engine, "grow");
        if (description.empty()) return state.SkipWithError("PostgreSQL cannot run here");
        auto rig = Rig::make(description);
        if (!rig) return state.SkipWithError("the server did not start");
        state.ResumeTiming();
        std::vector<double> batchMs;
        for (int b = 0; b < kBatches; ++b) {
            auto records = rig->batch();
            const auto start = std::chrono::steady_clock::now();
            if (!rig->save(rig->phone, std::move(records))) state.SkipWithError("save failed");
            batchMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        for (int i = 0; i < kEdge; ++i) {
            first += batchMs[i] / kEdge;
            last += batchMs[kBatches - 1 - i] / kEdge;
        }
        state.PauseTiming();
        rig.reset();
        state.ResumeTiming();
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["first5_ms"] = first / n;
    state.counters["last5_ms"] = last / n;
    state.counters["last_over_first"] = first > 0 ? last / first : 0;
    state.SetItemsProcessed(state.iterations() * kBatches * kBatch);
}

// The bare SQL of the floors: the same rows in a table of their own, each batch inserted in one
// transaction with the server's durability, and every row selected back.
class BareTable {
public:
    virtual ~BareTable() = default;
    virtual void insertBatch(int b) = 0;
    // The number of rows read, each row's columns copied out.
    virtual std::size_t selectAll() = 0;

    static std::string name(int b, int i) { return "b" + std::to_string(b) + "-" + std::to_string(i); }
    static std::string body(int i) {
        return R"({"title":"A bookmark title of ordinary length","url":"https://www.example.com/some/path?query=)" + std::to_string(i) + "\"}";
    }
};

class SQLiteTable final : public BareTable {
public:
    explicit SQLiteTable(const std::string& file) {
        std::filesystem::remove(file);
        sqlite3_open(file.c_str(), &db_);
        sqlite3_exec(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; CREATE TABLE r(name TEXT PRIMARY KEY, body TEXT)", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO r VALUES(?1, ?2)", -1, &insert_, nullptr);
        sqlite3_prepare_v2(db_, "SELECT name, body FROM r", -1, &select_, nullptr);
    }
    ~SQLiteTable() override {
        sqlite3_finalize(insert_);
        sqlite3_finalize(select_);
        sqlite3_close(db_);
    }
    void insertBatch(int b) override {
        sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
        for (int i = 0; i < kBatch; ++i) {
            auto n = name(b, i);
            auto t = body(i);
            sqlite3_bind_text(insert_, 1, n.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert_, 2, t.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(insert_);
            sqlite3_reset(insert_);
        }
        sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    }
    std::size_t selectAll() override {
        std::size_t rows = 0;
        while (sqlite3_step(select_) == SQLITE_ROW) {
            std::string n(reinterpret_cast<const char*>(sqlite3_column_text(select_, 0)));
            std::string t(reinterpret_cast<const char*>(sqlite3_column_text(select_, 1)));
            benchmark::DoNotOptimize(n);
            benchmark::DoNotOptimize(t);
            ++rows;
        }
        sqlite3_reset(select_);
        return rows;
    }

private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* select_ = nullptr;
};

class PostgreSQLTable final : public BareTable {
public:
    PostgreSQLTable() : c_(PQconnectdb(postgres())) {
        PQclear(PQexec(c_, "DROP TABLE IF EXISTS bare_r"));
        PQclear(PQexec(c_, "CREATE TABLE bare_r(name TEXT PRIMARY KEY, body TEXT)"));
    }
    ~PostgreSQLTable() override { PQfinish(c_); }
    bool ok() const { return PQstatus(c_) == CONNECTION_OK; }
    void insertBatch(int b) override {
        PQclear(PQexec(c_, "BEGIN"));
        for (int i = 0; i < kBatch; ++i) {
            auto n = name(b, i);
            auto t = body(i);
            const char* values[] = {n.c_str(), t.c_str()};
            PQclear(PQexecParams(c_, "INSERT INTO bare_r VALUES($1, $2) ON CONFLICT(name) DO UPDATE SET body = EXCLUDED.body", 2, nullptr,
                                 values, nullptr, nullptr, 0));
        }
        PQclear(PQexec(c_, "COMMIT"));
    }
    std::size_t selectAll() override {
        PGresult* r = PQexec(c_, "SELECT name, body FROM bare_r");
        const int rows = PQntuples(r);
        for (int i = 0; i < rows; ++i) {
            std::string n(PQgetvalue(r, i, 0));
            std::string t(PQgetvalue(r, i, 1));
            benchmark::DoNotOptimize(n);
            benchmark::DoNotOptimize(t);
        }
        PQclear(r);
        return static_cast<std::size_t>(rows);
    }

private:
    PGconn* c_;
};

std::unique_ptr<BareTable> bareTable(const std::string& engine) {
    if (engine == "sqlite") return std::make_unique<SQLiteTable>((tempDir() / "bare.db").string());
    auto table = std::make_unique<PostgreSQLTable>();
    return table->ok() ? std::move(table) : nullptr;
}

// What went over the wire for one operation of the path, joined into one request and one answer.
struct Wire {
    std::string request, answer;
    std::size_t exchanges = 0;
};

Wire joined(const std::vector<RecordingTransport::Exchange>& exchanges) {
    Wire w;
    for (const auto& e : exchanges) {
        w.request += e.request;
        w.answer += e.answer;
        ++w.exchanges;
    }
    return w;
}

// A bare HTTP server on loopback whose one route runs `work` and answers `answer`.
struct BareHTTP {
    httplib::Server server;
    std::thread thread;
    int port = -1;

    template <typename Work>
    BareHTTP(const char* method, Work work, std::string answer) {
        auto handler = [work, answer](const httplib::Request&, httplib::Response& res) {
            work();
            res.set_content(answer, "application/json");
        };
        server.set_tcp_nodelay(true);  // as the record server's front does
        if (std::string(method) == "POST") server.Post("/v1/records", handler);
        else server.Get("/v1/records", handler);
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
    }
    ~BareHTTP() {
        server.stop();
        thread.join();
    }
    std::unique_ptr<httplib::Client> client() const {
        auto c = std::make_unique<httplib::Client>("127.0.0.1", port);
        c->set_keep_alive(true);
        c->set_tcp_nodelay(true);
        c->set_connection_timeout(std::chrono::seconds(5));
        c->set_read_timeout(std::chrono::seconds(60));
        return c;
    }
};

const httplib::Headers& headers() {
    static const httplib::Headers h{{"Authorization", "Bearer 0123456789abcdef0123456789abcdef"}, {"X-Nimbra-Identity-Generation", "0"}};
    return h;
}

// The floor of a save: per batch, one loopback POST of the bytes the path sent for a batch, to
// a handler that does the batch's bare inserts and answers the bytes the server answered.
void floorSave(benchmark::State& state, const std::string& engine) {
    auto description = storageFor(engine, "capture-save");
    if (description.empty()) return state.SkipWithError("PostgreSQL cannot run here");
    Wire wire;
    {
        auto rig = Rig::make(description);
        if (!rig) return state.SkipWithError("the server did not start");
        rig->phoneWire->take();
        if (!rig->save(rig->phone, rig->batch())) return state.SkipWithError("save failed");
        wire = joined(rig->phoneWire->take());
    }
    auto table = bareTable(engine);
    if (!table) return state.SkipWithError("no database");
    int b = 0;
    BareHTTP http("POST", [&] { table->insertBatch(b++); }, wire.answer);
    auto client = http.client();
    for (auto _ : state) {
        auto res = client->Post("/v1/records", headers(), wire.request, "application/json");
        if (!res || res->status != 200 || res->body.size() != wire.answer.size()) state.SkipWithError("the POST failed");
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters["request_bytes"] = static_cast<double>(wire.request.size());
    state.counters["answer_bytes"] = static_cast<double>(wire.answer.size());
    state.counters["path_exchanges"] = static_cast<double>(wire.exchanges);
}

// The floor of a fetch of the same 1,000 records: one loopback GET to a handler that selects
// the rows and answers the bytes the server answered for them.
void floorFetch(benchmark::State& state, const std::string& engine) {
    auto description = storageFor(engine, "capture-fetch");
    if (description.empty()) return state.SkipWithError("PostgreSQL cannot run here");
    Wire wire;
    {
        auto rig = Rig::make(description);
        if (!rig) return state.SkipWithError("the server did not start");
        for (int i = 0; i < 10; ++i) rig->save(rig->phone, rig->batch());
        rig->laptopWire->take();
        if (rig->fetch(rig->laptop, std::nullopt).first != 10 * kBatch) return state.SkipWithError("the fetch missed records");
        wire = joined(rig->laptopWire->take());
    }
    auto table = bareTable(engine);
    if (!table) return state.SkipWithError("no database");
    for (int b = 0; b < 10; ++b) table->insertBatch(b);
    std::size_t selected = 0;
    BareHTTP http("GET", [&] { selected = table->selectAll(); }, wire.answer);
    auto client = http.client();
    std::size_t fetched = 0;
    for (auto _ : state) {
        auto res = client->Get("/v1/records", headers());
        if (!res || res->status != 200 || res->body.size() != wire.answer.size() || selected != 10 * kBatch)
            state.SkipWithError("the GET failed");
        fetched += selected;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(fetched));
    state.counters["answer_bytes"] = static_cast<double>(wire.answer.size());
    state.counters["path_exchanges"] = static_cast<double>(wire.exchanges);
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
BENCHMARK_CAPTURE(floorSave, sqlite, std::string("sqlite"))->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(saveThroughServer, postgresql, std::string("postgresql"))->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(floorSave, postgresql, std::string("postgresql"))->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fetchThroughServer, sqlite, std::string("sqlite"))->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(floorFetch, sqlite, std::string("sqlite"))->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fetchThroughServer, postgresql, std::string("postgresql"))->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(floorFetch, postgresql, std::string("postgresql"))->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(saveAsTheZoneGrows, sqlite, std::string("sqlite"))->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(saveAsTheZoneGrows, postgresql, std::string("postgresql"))->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(pushLatency)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(saveThenFetch)->UseRealTime()->Unit(benchmark::kMillisecond);
